#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro {

// The linear shape model: points = V * p, with every parameter limited to a
// number of trained standard deviations relative to the scale p[0].
class shape_model {
public:
    cv::Mat p;  // K x 1, CV_32F
    cv::Mat V;  // 2n x K, CV_32F
    cv::Mat e;  // K x 1, CV_32F
    cv::Mat C;  // m x 2, CV_32S

    void calc_params(const std::vector<cv::Point2f>& pts, const cv::Mat& weight = cv::Mat(),
                     float c_factor = 3.0f);
    void limit_params(float c_factor = 3.0f);
    std::vector<cv::Point2f> calc_points() const;
    void read(const cv::FileNode& node);
};

} // namespace tavro
