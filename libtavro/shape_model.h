#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro {

// The linear shape model: points = V * p, with every parameter limited to a
// number of trained standard deviations relative to the scale p[0].
class shape_model {
public:
    cv::Mat p; // K x 1, CV_32F
    cv::Mat V; // 2n x K, CV_32F
    cv::Mat e; // K x 1, CV_32F
    cv::Mat C; // m x 2, CV_32S

    // Requires: pts.size() == n (the process stops otherwise); weight empty
    // or an n x 1 CV_32F column of per-landmark weights (other lengths stop
    // the process).
    // Gives: p, the parameters whose shape V * p is nearest pts (projected
    // onto V, or by weighted least squares with weight), then limited by
    // limit_params(c_factor). No landmarks give p = 0.
    void calc_params(const std::vector<cv::Point2f>& pts, const cv::Mat& weight = cv::Mat(),
                     float c_factor = 3.0f);
    // Gives: each p[i] (for i below both e's and p's length, e[i] >= 0)
    // clamped so that |p[i] / p[0]| <= c_factor * sqrt(e[i]); the scale p[0]
    // itself is the bound's unit.
    void limit_params(float c_factor = 3.0f);
    // Gives: the n points of V * p; none when V has fewer than 2 rows or p
    // is empty.
    std::vector<cv::Point2f> calc_points() const;
    // Requires: node is a map (the process stops otherwise).
    // Gives: V, e and C read from it (absent entries empty) and p = 0 with
    // e's length. Nothing is checked here; validate_tracker does that.
    void read(const cv::FileNode& node);
};

} // namespace tavro
