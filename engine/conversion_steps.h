#pragma once

#include "face_detector.h"
#include "face_model.h"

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

using track_step = std::function<bool(face_model&)>;

// Builds, tracks and edits one model per region, in region order; a region
// whose face cannot be tracked is skipped but keeps its index. The cancel
// flag is printed and tested before each region; nullopt when it was set.
std::optional<std::vector<face_model>> track_regions(const std::vector<face_region>& regions,
                                                     const std::atomic<bool>* cancel,
                                                     const track_step& track = track_step());

// Steps 2 to 11 of a conversion on an 8-bit four-channel picture: the warped
// three-channel picture, or an empty matrix when the run was cancelled.
// Failures are thrown as C strings or cv::Exception. The picture is taken by
// value and released once the working copy is made, so that a caller passing
// its only reference (a temporary) does not keep it through the conversion.
cv::Mat convert_picture(cv::Mat rgbx, const std::atomic<bool>* cancel);

} // namespace tavro
