#pragma once

#include <string>

namespace tavro {

// The engine's reader of the tracker data file (load_tracker) trusts the
// file's shape: a node of the wrong kind where a map is expected ends the
// process, a file nested deeply enough overflows the parser's stack, and a
// missing file or one of non-finite numbers reads as a tracker that finds
// no face. The callers of the engine (the command-line tool, the app) check
// the file with these first, so that a broken model is reported as such.

// The deepest nesting accepted, counted before any parser sees the text;
// the file needs 5 levels.
constexpr int max_tracker_file_nesting = 32;
// The largest file accepted; the trained file is under 1 MiB.
constexpr long long max_tracker_file_bytes = 64ll << 20;

// Checks the tracker data file at `path`. Requires nothing of the file.
// Gives "" when load_tracker will read a usable tracker from it, else the
// first problem found, a phrase to follow the file's name and ": ": not a
// readable regular file of at most max_tracker_file_bytes; not a YAML
// storage document (the only form that can hold its key names); nested
// deeper than max_tracker_file_nesting; a "-" outside a quoted string that
// is neither in the marker "---", a minus sign nor a hyphen between two
// letters or digits (the parser never returns on some such texts); not
// parseable; "ft object",
// "detector", "smodel", "pmodel" or a patch map missing or not a map; an
// offset or "n_patches" present but not a number, or a count outside the
// patch maps (what the reader reads by its own rules, an absent offset or a
// real count, passes); a matrix whose elements do not match the size it
// claims (checked before any memory is taken for it); a part that
// validate_tracker refuses; a NaN or an infinity in a matrix or an offset.
std::string check_tracker_file(const std::string& path);

// Checks the bundle's tracker data file (tracker_file_path). Gives "" when
// it is usable, else one line naming the file, or the bundle folder when it
// holds none, and the problem.
std::string bundled_tracker_file_problem();

} // namespace tavro
