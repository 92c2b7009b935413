#pragma once

#include <string>

namespace tavro {

class face_tracker;

// The engine's reader of the tracker data file (load_tracker) trusts the
// file: a node of the wrong kind where a map is expected ends the process,
// the parser it uses never returns on some damaged texts, and a missing
// file or one of absurd numbers reads as a tracker that finds no face. The
// callers of the engine (the command-line tool, the app) check the file
// with these first, so that a broken model is reported as such.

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

// Checks the tracker data file at `path`. Requires nothing of the file.
// Gives "" when load_tracker will read a usable tracker from it, else the
// first problem found, a phrase to follow the file's name and ": ": not a
// readable regular file of at most max_tracker_file_bytes; not of the
// form the storage writers give it (tracker_form_problem: only such a text
// reaches the parser); a part that the reader refuses ("n_patches"
// naming no patch maps) or that validate_tracker refuses; a value that
// trained_value_problem refuses.
std::string check_tracker_file(const std::string& path);

// Checks the bundle's tracker data file (tracker_file_path). Gives "" when
// it is usable, else one line naming the file, or the bundle folder when it
// holds none, and the problem.
std::string bundled_tracker_file_problem();

} // namespace tavro
