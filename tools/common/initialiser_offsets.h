#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro_training {

// A face rectangle as the initialiser's detection found it, and the
// labelled shape of that face, in the same coordinates.
struct placement_sample {
    cv::Rect face;
    std::vector<cv::Point2f> shape;
};

// The initialiser's offsets (x, y, z) for a centred reference shape: the
// median over the samples of the shape's centroid offset from the
// rectangle's centre (x and y, in rectangle widths) and of the shape's
// least-squares scale against the unrotated reference (z, per rectangle
// width). Medians, because a few detections frame a face oddly.
// Throws std::invalid_argument without samples.
cv::Vec3f estimate_offsets(const std::vector<placement_sample>& samples, const cv::Mat& reference);

// The initialiser's placement of the reference in a rectangle with the
// offsets, as the tracker computes it.
std::vector<cv::Point2f> place_reference(const cv::Mat& reference, const cv::Vec3f& offset,
                                         const cv::Rect& face);

} // namespace tavro_training
