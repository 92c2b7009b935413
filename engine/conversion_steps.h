#pragma once

#include "face_model.h"
#include "people_detector.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The stretch of a conversion between the picture bridge's two ends, split
// into the steps that can be checked one by one.
namespace tavro {

// The message thrown when the picture shows no face.
extern const char* const no_face_message;

// Pictures above this many pixels are scaled down before anything else.
constexpr int max_working_pixels = 1200000;

// The picture itself when it holds at most max_working_pixels, otherwise a
// bilinear copy whose sides are scaled by sqrt(max / pixels) and truncated.
cv::Mat limit_size(const cv::Mat& picture);

// A 3 x 3 sharpening filter applied to a copy of the picture.
cv::Mat sharpen(const cv::Mat& picture);

// Fits the model's own tracker to its picture with the conversion's
// settings. Gives: true with the fitted landmarks (rounded towards zero) as
// both the model's points and its edited points; false, after the line
// "failed to track face" on standard output, when no face was found or the
// fit failed.
bool track_face(face_model& model);

// The two edits of a tracked model (requires: track_face gave true), each
// leaving its result in edited_points. apply_pair_edit scales the two pair
// groups (the eyes) each about its own centre; apply_chain_edit densifies
// the chain (the face outline, adding midpoints to the model) and scales it
// about its centre. Both throw std::invalid_argument unless sx and sy are
// larger than 0.
void apply_pair_edit(face_model& model, double sx, double sy);
void apply_chain_edit(face_model& model, double sx, double sy);

using track_step = std::function<bool(face_model&)>;

// Builds, tracks and edits one model per region, in region order, each with
// its own copy of `tracker`; a region whose face cannot be tracked is
// skipped but keeps its index. The cancel flag is printed and tested before
// each region; nullopt when it was set.
std::optional<std::vector<face_model>> track_regions(const std::vector<face_region>& regions,
                                                     const face_tracker& tracker,
                                                     const std::atomic<bool>* cancel,
                                                     const track_step& track = track_step());

// Steps 2 to 11 of a conversion on an 8-bit four-channel picture: the warped
// three-channel picture, or an empty matrix when the run was cancelled.
// The bundle's tracker data file is read once, before the picture is looked
// at (load_bundled_tracker), and every face is tracked with what that
// reading gave; a missing or refused file throws tracker_file_error. Other
// failures are thrown as C strings or cv::Exception. The picture is taken by
// value and released once the working copy is made, so that a caller passing
// its only reference (a temporary) does not keep it through the conversion.
cv::Mat convert_picture(cv::Mat rgbx, const std::atomic<bool>* cancel);

} // namespace tavro
