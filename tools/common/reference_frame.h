#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro_training {

// The similarity transform (2 x 3, CV_32F, [[a, -b, tx], [b, a, ty]]) that
// maps the reference shape (2n x 1, as stored) onto the points by least
// squares, translating to the points' centroid: the tracker's alignment.
cv::Mat similarity_onto(const cv::Mat& reference, const std::vector<cv::Point2f>& points);

// The window of size x size reference units centred on `point`, sampled
// from a one-channel image in the frame of S the way the tracker samples
// its search windows, as ln(1 + grey) in CV_32F.
cv::Mat sample_log_window(const cv::Mat& grey, const cv::Mat& S, cv::Point2f point, int size);

} // namespace tavro_training
