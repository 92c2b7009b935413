#pragma once

#include "face_tracker.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavro {

// The models' readers (face_tracker::read) trust what they read: a node of
// the wrong kind where a map is expected ends the process, the storage
// parser never returns on some damaged texts, and a file of absurd numbers
// reads as a tracker that finds no face. So the tracker data file is read
// only through read_checked_tracker (or the cache, load_tracker_once): its
// bytes are read once, checked, and the very bytes checked are parsed. A
// file replaced between two readings cannot slip a text past the check.

// The largest file accepted; the trained file is under 1 MiB.
constexpr long long max_tracker_file_bytes = 64ll << 20;

// The values a trained model holds. Training (tools/train_tracker) gives:
// - "x offset" and "y offset": where the typical face's centre lies from
//   the detected rectangle's centre, in rectangle widths (the committed
//   model: 0.006 and 0.016); at most max_centre_offset either way.
constexpr double max_centre_offset = 1.0;
// - the detector's and the patch experts' "reference": a centred mean
//   shape, as wide as the training's reference width (70 units by default;
//   the x coordinates of the committed model span 70 units); every
//   coordinate within ±max_reference_coordinate units and the x
//   coordinates spanning at least min_reference_width units.
constexpr double max_reference_coordinate = 1e4;
constexpr double min_reference_width = 0.01;
// - "z offset": the typical face's width in rectangle widths over the
//   reference's width, so that the placed shape is z offset x the
//   reference's width face widths wide (the committed model: 0.95);
//   between min_placed_width and max_placed_width.
constexpr double min_placed_width = 0.25;
constexpr double max_placed_width = 4.0;
// - "V": an orthonormal basis; every column of unit length, within
//   max_basis_length_error.
constexpr double max_basis_length_error = 0.01;
// - "e": -1 for the first similarity_parameters rows (scale, rotation and
//   the two translations, unlimited: any negative value), then the
//   variance of each deformation relative to the face's scale, above 0 and
//   at most max_shape_variance (the committed model: 2.6e-5 to 0.0063; 1
//   would be a deformation as large as the face itself).
constexpr int similarity_parameters = 4;
constexpr double max_shape_variance = 1.0;
// - each patch's "P": a template scaled so that its largest magnitude is
//   1000, so no element beyond ±max_template_magnitude.
constexpr double max_template_magnitude = 1000.0;

// Requires: a tracker that validate_tracker passes.
// Gives: "" when every value is finite and within the ranges above; else
// the first one that is not, naming its field and the range.
std::string trained_value_problem(const face_tracker& tracker);

// A tracker read from a tracker data file, or why there is none.
struct checked_tracker {
    // Usable (it may fit) exactly when `problem` is empty; otherwise the
    // default tracker, which fits nothing.
    face_tracker tracker;
    // "" or the first problem found, a phrase to follow the file's name and
    // ": ".
    std::string problem;
};

// Requires nothing of `text`.
// Gives the tracker that `text` holds, parsed from `text` itself, when it
// passes every check in turn; else the default tracker and the first
// problem: not of the form the storage writers give it
// (tracker_form_problem: only such a text reaches the parser); a part that
// the reader refuses ("n_patches" naming no patch maps), or that
// validate_tracker refuses; a value that trained_value_problem refuses;
// memory running out while it is read or held (memory_problem: a model too
// large for the memory there is is the model's fault, never what the
// caller works on next). Never ends the process and never blocks. Safe
// from any thread.
checked_tracker parse_checked_tracker(const std::string& text);

// Requires: means_out_of_memory(cause) (memory_limits.h).
// Gives the problem of a model that memory ran out reading or holding:
// "cannot be held: memory ran out (" and what the cause said ")".
std::string memory_problem(const std::exception& cause);

// Requires nothing of the path.
// Gives: the bytes of the file at `path`, read once; nothing when it is
// missing, unreadable, not a regular file or larger than
// max_tracker_file_bytes (NSReadRegularFile), the reason then in
// `problem`. A FIFO or a device put in its place never blocks the caller.
std::optional<std::string> read_tracker_file_bytes(const std::string& path, std::string& problem);

// For tests: `hook` runs after every reading of a tracker data file's
// bytes (read_tracker_file_bytes), with the file's path, before the bytes
// are checked; an empty function removes it. A test replaces or rewrites
// the file there, between the reading and the parse, to show that what is
// parsed is what was read. Safe from any thread.
void set_tracker_file_read_hook(std::function<void(const std::string& path)> hook);

// Requires nothing of the path.
// Gives parse_checked_tracker of the bytes of the file at `path`, read once,
// or the default tracker and "cannot be opened: ...", "cannot be read:
// ...", "not a regular file" or "larger than 64 MiB" (NSReadRegularFile),
// or memory_problem when memory runs out reading them:
// only a regular file of at most max_tracker_file_bytes is read, so a FIFO
// or a device put in its place never blocks the caller.
checked_tracker read_checked_tracker(const std::string& path);

// read_checked_tracker(path).problem: "" when the file holds a usable
// tracker now.
std::string check_tracker_file(const std::string& path);

// The bundle's tracker data file is missing or refused: its message is one
// line naming the file, or the bundle folder when it holds none, and the
// problem, as bundled_tracker_file_problem gives it.
class tracker_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks the bundle's tracker data file (tracker_file_path), through the
// cache (load_bundled_tracker). Gives "" when
// it is usable, else one line naming the file, or the bundle folder when it
// holds none, and the problem.
std::string bundled_tracker_file_problem();

} // namespace tavro
