#pragma once

#include "face_tracker.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tavro_test {

// A small, consistent tracker model for tests that need a tracker without
// the trained resource.
//
// Layout: a face-like shape of `landmarks` points (0-16 jaw, 17-26 brows,
// 27-35 nose, 36-47 eyes, further points round the mouth), centred on the
// origin. The initialiser's reference is that shape in units of the face
// rectangle's width (offsets 0, 0, 1), so detect() places every point
// inside the detected rectangle. The patch experts' reference is the same
// shape `reference_width` units wide; the shape model has the four
// similarity modes (unlimited) and two small deformation modes; C joins
// consecutive landmarks.
struct tracker_fixture_options {
    int landmarks = 48;
    // Constant templates: every response is flat, every peak sits at the
    // window's top-left corner, and each fit at search size w x h moves the
    // whole shape by exactly (-w/2, -h/2) reference units (a pure
    // translation, which the shape model keeps). Otherwise the templates are
    // dark Gaussian dots, which render_landmark_dots() draws.
    bool trivial_patches = false;
    int patch_size = 11;
    float reference_width = 100.f;
};

// The shape described above, in units of the face width (x and y roughly
// within -0.45..0.45), centroid at the origin.
std::vector<cv::Point2f> synthetic_shape(int landmarks = 48);

// The tracker data document (YAML; keys such as "ft object" contain
// spaces, which the library's XML form cannot carry).
std::string synthetic_tracker_document(const tracker_fixture_options& options = {});

// The tracker's models as OpenCV's storage writer writes them: the
// tracker data document of that tracker.
std::string tracker_document(const tavro::face_tracker& tracker);

// Writes synthetic_tracker_document() to path; throws std::runtime_error
// when the file cannot be written.
void write_synthetic_tracker(const std::string& path, const tracker_fixture_options& options = {});

// An 8-bit grey picture, light background, with one dark Gaussian dot
// (standard deviation sigma pixels) at each point: what the non-trivial
// patch experts look for when the shape is sigma_units = 2 reference units
// per sigma, i.e. sigma = 2 * (shape width in pixels) / reference_width.
cv::Mat render_landmark_dots(cv::Size size, const std::vector<cv::Point2f>& points, float sigma);

} // namespace tavro_test
