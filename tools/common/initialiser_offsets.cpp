#include "initialiser_offsets.h"

#include <algorithm>
#include <stdexcept>

namespace tavro_training {
namespace {

float median(std::vector<float> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5f * (v[m - 1] + v[m]);
}

} // namespace

cv::Vec3f estimate_offsets(const std::vector<placement_sample>& samples, const cv::Mat& reference)
{
    if (samples.empty())
        throw std::invalid_argument("estimate_offsets: no detected faces to learn from");
    std::vector<float> xs, ys, zs;
    for (const placement_sample& s : samples) {
        const int n = int(s.shape.size());
        if (reference.rows != 2 * n || s.face.width <= 0)
            throw std::invalid_argument("estimate_offsets: sample does not fit the reference");
        cv::Point2d c(0, 0);
        for (const auto& p : s.shape)
            c += cv::Point2d(p);
        c /= double(n);
        double along = 0, energy = 0;
        for (int i = 0; i < n; ++i) {
            const double rx = reference.at<float>(2 * i), ry = reference.at<float>(2 * i + 1);
            along += rx * (s.shape[size_t(i)].x - c.x) + ry * (s.shape[size_t(i)].y - c.y);
            energy += rx * rx + ry * ry;
        }
        const double w = s.face.width;
        xs.push_back(float((c.x - s.face.x - 0.5 * w) / w));
        ys.push_back(float((c.y - s.face.y - 0.5 * s.face.height) / w));
        zs.push_back(float(along / energy / w));
    }
    return {median(xs), median(ys), median(zs)};
}

std::vector<cv::Point2f> place_reference(const cv::Mat& reference, const cv::Vec3f& offset,
                                         const cv::Rect& face)
{
    const float w = float(face.width), h = float(face.height);
    const cv::Vec3f s = offset * w;
    std::vector<cv::Point2f> out;
    for (int i = 0; i + 1 < reference.rows; i += 2) {
        const float x = float(face.x) + s[2] * reference.at<float>(i);
        const float y = float(face.y) + s[2] * reference.at<float>(i + 1);
        out.emplace_back(float(s[0] + (0.5 * w + x)), float(s[1] + (0.5 * h + y)));
    }
    return out;
}

} // namespace tavro_training
