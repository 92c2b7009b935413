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

// The initialiser's data: the reference shape it places and its offsets.
struct initialiser_fit {
    cv::Vec3f offset;
    cv::Mat reference; // 2n x 1, CV_32F, centred
};

// The typical face inside a detected rectangle: every landmark coordinate
// is the median over the samples of its offset from the rectangle's centre
// (x by the rectangle's width, y from the centre given by its height, both
// in rectangle widths, as the initialiser places them). That shape,
// centred and scaled to `width` units, is the reference; its centroid gives
// the x and y offsets and its scale the z offset. Placing it needs no
// further alignment, so the detector's own framing habits (where it puts
// the brows and the chin) are learnt too. Medians, because a few detections
// frame a face oddly. Throws std::invalid_argument without samples.
initialiser_fit estimate_initialiser(const std::vector<placement_sample>& samples, double width);

// The initialiser's placement of the reference in a rectangle with the
// offsets, as the tracker computes it.
std::vector<cv::Point2f> place_reference(const cv::Mat& reference, const cv::Vec3f& offset,
                                         const cv::Rect& face);

} // namespace tavro_training
