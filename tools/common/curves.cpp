/*
 * Samples centripetal Catmull-Rom splines through control points and respaces a polyline evenly by
 * arc length. Each span is evaluated by span_point. It spaces knots by the square root of the
 * chord length (knot_step) and blends four neighbouring points through three levels of lerp.
 */
#include "curves.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavro_training {
namespace {

// Knot spacing of the centripetal parameterisation; never zero, so that
// repeated points do not divide by zero.
double knot_step(const cv::Point2d& a, const cv::Point2d& b)
{
    return std::max(std::sqrt(std::hypot(b.x - a.x, b.y - a.y)), 1e-6);
}

cv::Point2d lerp(const cv::Point2d& a, const cv::Point2d& b, double ta, double tb, double t)
{
    return a * ((tb - t) / (tb - ta)) + b * ((t - ta) / (tb - ta));
}

// Barry and Goldman's pyramid for the span p1 -> p2 at fraction u.
cv::Point2d span_point(const cv::Point2d& p0, const cv::Point2d& p1, const cv::Point2d& p2,
                       const cv::Point2d& p3, double u)
{
    const double t0 = 0, t1 = t0 + knot_step(p0, p1), t2 = t1 + knot_step(p1, p2),
                 t3 = t2 + knot_step(p2, p3);
    // u = 0 gives p1 and u = 1 gives p2, because the span runs between knots t1 and t2.
    const double t = t1 + u * (t2 - t1);
    const cv::Point2d a1 = lerp(p0, p1, t0, t1, t), a2 = lerp(p1, p2, t1, t2, t),
                      a3 = lerp(p2, p3, t2, t3, t);
    const cv::Point2d b1 = lerp(a1, a2, t0, t2, t), b2 = lerp(a2, a3, t1, t3, t);
    return lerp(b1, b2, t1, t2, t);
}

} // namespace

std::vector<cv::Point2f> catmull_rom(const std::vector<cv::Point2f>& control, int steps, bool closed)
{
    const int n = static_cast<int>(control.size());
    if (n < 2 || steps < 1)
        throw std::invalid_argument("catmull_rom: needs two points and one step");
    auto at = [&](int k) -> cv::Point2d {
        if (closed)
            return cv::Point2d(control[static_cast<size_t>((k % n + n) % n)]);
        if (k < 0) // phantom ends continue the first and last spans
            return 2.0 * cv::Point2d(control[0]) - cv::Point2d(control[1]);
        if (k >= n)
            return 2.0 * cv::Point2d(control[n - 1]) - cv::Point2d(control[n - 2]);
        return cv::Point2d(control[static_cast<size_t>(k)]);
    };
    const int spans = closed ? n : n - 1;
    std::vector<cv::Point2f> out;
    out.reserve(static_cast<size_t>(spans * steps + 1));
    // Each span starts with its control point exactly and adds steps - 1 interior samples, so the
    // output holds spans * steps + 1 points. With steps 4, three open points give 9 samples and
    // three closed points give 13, the last repeating the first.
    for (int s = 0; s < spans; ++s) {
        out.push_back(control[static_cast<size_t>(s % n)]);
        for (int j = 1; j < steps; ++j)
            out.push_back(cv::Point2f(span_point(at(s - 1), at(s), at(s + 1), at(s + 2), double(j) / steps)));
    }
    out.push_back(closed ? control[0] : control[static_cast<size_t>(n - 1)]);
    return out;
}

std::vector<cv::Point2f> resample_evenly(const std::vector<cv::Point2f>& polyline, int count)
{
    if (polyline.size() < 2 || count < 2)
        throw std::invalid_argument("resample_evenly: needs two points in and out");
    std::vector<double> length(polyline.size(), 0.0);
    for (size_t k = 1; k < polyline.size(); ++k)
        length[k] = length[k - 1] + cv::norm(polyline[k] - polyline[k - 1]);
    std::vector<cv::Point2f> out;
    out.reserve(static_cast<size_t>(count));
    out.push_back(polyline.front());
    size_t k = 1;
    // Targets only grow, so k only moves forward and the pass is linear. For (0,0), (10,0),
    // (10,10) and count 3, the length is 20. The middle target 10 stops k at 1, and u = 1 gives
    // (10,0).
    for (int j = 1; j < count - 1; ++j) {
        const double target = length.back() * j / (count - 1);
        while (k + 1 < polyline.size() && length[k] < target)
            ++k;
        const double span = length[k] - length[k - 1];
        // A zero-length segment from repeated points gives its start instead of dividing by zero.
        const double u = span > 0 ? (target - length[k - 1]) / span : 0.0;
        out.push_back(polyline[k - 1] + (polyline[k] - polyline[k - 1]) * static_cast<float>(u));
    }
    out.push_back(polyline.back());
    return out;
}

} // namespace tavro_training
