#include "shape_model.h"

#include "tracker_assert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tavro {

namespace {

// A list of n points seen as the 2n x 1 float column x0, y0, x1, y1, ...
// without copying it.
cv::Mat point_column(const std::vector<cv::Point2f>& pts)
{
    return cv::Mat(pts).reshape(1, 2 * static_cast<int>(pts.size()));
}

} // namespace

void shape_model::calc_params(const std::vector<cv::Point2f>& pts, const cv::Mat& weight, float c_factor)
{
    const int n = static_cast<int>(pts.size());
    // The failure message quotes the condition as written here.
    // clang-format off
    TAVRO_ASSERT(V.rows == 2*n);
    // clang-format on
    if (n == 0) {
        p = cv::Mat::zeros(V.cols, 1, CV_32F);
        return;
    }
    const cv::Mat s = point_column(pts);
    if (weight.empty()) {
        p = V.t() * s;
    } else {
        if (weight.rows != n) {
            std::cout << "Invalid weighting matrix" << std::endl;
            std::abort();
        }
        const int K = V.cols;
        cv::Mat H = cv::Mat::zeros(K, K, CV_32F);
        cv::Mat g = cv::Mat::zeros(K, 1, CV_32F);
        for (int i = 0; i < n; i++) {
            const cv::Mat v = V.rowRange(2 * i, 2 * i + 2);
            const float w = weight.at<float>(i);
            H += w * v.t() * v;
            g += w * v.t() * s.rowRange(2 * i, 2 * i + 2);
        }
        cv::solve(H, g, p, cv::DECOMP_SVD);
    }
    limit_params(c_factor);
}

void shape_model::limit_params(float c_factor)
{
    // p may be shorter than e when the model was built by hand; never index
    // past either of them.
    const int K = std::min(e.rows, p.rows);
    if (K <= 0)
        return;
    const float scale = p.at<float>(0);
    for (int i = 0; i < K; i++) {
        const float variance = e.at<float>(i);
        if (variance < 0)
            continue;
        const float limit = std::sqrt(variance) * c_factor;
        float& value = p.at<float>(i);
        if (std::fabs(static_cast<double>(value) / scale) > limit)
            value = value > 0 ? scale * limit : -(scale * limit);
    }
}

std::vector<cv::Point2f> shape_model::calc_points() const
{
    std::vector<cv::Point2f> pts;
    if (V.rows < 2 || p.empty())
        return pts;
    const cv::Mat s = V * p;
    const int n = s.rows / 2;
    pts.reserve(n);
    for (int i = 0; i < n; i++)
        pts.emplace_back(s.at<float>(2 * i), s.at<float>(2 * i + 1));
    return pts;
}

void shape_model::read(const cv::FileNode& node)
{
    using cv::FileNode;
    TAVRO_ASSERT(node.type() == FileNode::MAP);
    node["V"] >> V;
    node["e"] >> e;
    node["C"] >> C;
    p = cv::Mat::zeros(e.rows, 1, CV_32F);
}

} // namespace tavro
