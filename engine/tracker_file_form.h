#pragma once

#include <cstddef>
#include <string>

namespace tavro {

// The tracker data file is read by OpenCV's storage parser, which never
// returns on some damaged texts and recurses as deep as a text nests. No
// list of bad shapes can be complete, so the text is first held to the one
// form that a sound file has: what OpenCV's storage writer (and the
// training tool, which writes the same form) produce for the engine's
// model, and nothing else.

// The longest line accepted; the writers' lines are under 300 bytes.
constexpr std::size_t max_tracker_line_bytes = 4096;

// The largest model admitted, so that no file costs more than a moment to
// refuse and none that passes asks more memory than a model can want.
// Training (tools/train_tracker) gives 80 landmarks and square templates of
// 3 to 101 pixels a side (15 by default).
constexpr int max_tracker_landmarks = 1000;
constexpr int max_template_side = 255;
// The pairs of landmarks the tracker joins when it draws them ("C"; the
// trained model: 74).
constexpr int max_tracker_connections = 2 * max_tracker_landmarks;
// The numbers of all matrices together, which bounds what parsing a file
// that passes costs (about a second per 2 million numbers on a loaded
// machine); the largest templates training gives come to about 850,000.
constexpr long long max_tracker_numbers = 2'000'000;

// Checks `text` against the writers' form:
// - the first line "%YAML:1.0", the second "---" (lines that end in a
//   carriage return too are reported as Windows line endings);
// - then block maps, indented with spaces, whose children are indented
//   deeper than their key, holding only the keys the engine reads:
//   "ft object" at the top; in it "detector", "smodel" and "pmodel"; in
//   "detector" "fname" (a string: double-quoted, or bare as the writer
//   leaves a string of letters, digits and "_ -()/+;" that begins with
//   none of a digit, "+", "-", "." or a space), "x offset", "y offset",
//   "z offset" (numbers) and "reference"; in "smodel" "V", "e" and "C"; in
//   "pmodel" "reference", "n_patches" (a finite number) and "patch 0", "patch
//   1", ... (decimal, no leading zero), each holding "P"; no key twice;
// - every matrix ("reference", "V", "e", "C", "P") tagged
//   "!!opencv-matrix" and holding "rows" and "cols" (whole numbers), "dt"
//   (a channel count of 1 to 4, if any, and one element type letter) and
//   "data", a bracketed list of numbers, which may go on (after the
//   bracket or a comma) over lines indented deeper than its key, of exactly rows x cols x channels
//   numbers;
// - numbers as the writers print them (an optional sign, digits with an
//   optional point, an optional exponent; ".Nan", ".Inf", "-.Inf");
// - each entry "key: value" with one space, or "key:" when a map follows;
//   no tab, carriage return, control character, comment, blank line or
//   trailing space, lines of at most max_tracker_line_bytes; bytes above
//   127 only inside a quoted string;
// - "n_patches", rounded as the reader rounds it, the number of patch maps,
//   with a patch map for every index below it and none beyond;
// - sizes within the bounds above: the references ("reference") and "e"
//   single columns, "V" and the references at most 2 x
//   max_tracker_landmarks rows, "V" at most as many columns, "e" at most as
//   many rows; "C" at most max_tracker_connections rows of 2; each template
//   ("P") at most max_template_side a side; no patch map numbered
//   max_tracker_landmarks or more; at most max_tracker_numbers numbers in
//   all the lists. Each size is checked where it is read, and the total
//   where it is passed, so that a file is refused at its first size out
//   of bounds;
// - when "V" is there with an even number of rows, one patch map for each
//   of its landmarks (half its rows).
// A document that passes is nested 5 levels deep at most.
// Requires nothing of `text`.
// Gives: "" when `text` has that form; otherwise the first departure, as
// "line N: " and what is wrong there (or, for a whole-document rule, what
// is wrong).
std::string tracker_form_problem(const std::string& text);

} // namespace tavro
