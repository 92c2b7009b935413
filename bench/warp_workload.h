#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

// The warp's benchmarks measure it on one workload: a picture of the working
// size and control points shaped like the face edit.

constexpr int kWidth = 1264;
constexpr int kHeight = 948;

// A smooth random picture of the working size, three channels; the same
// pixels every call.
inline cv::Mat warpPicture()
{
    cv::Mat img(kHeight, kWidth, CV_8UC3);
    cv::RNG rng(1);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 3);
    return img;
}

struct FaceEdit {
    std::vector<cv::Point> from, to;
};

// Points on an ellipse arc scaled about the arc's centre.
inline void addArc(FaceEdit& e, cv::Point2d centre, cv::Point2d radii, double from, double to, int count,
                   double sx, double sy)
{
    for (int k = 0; k < count; ++k) {
        const double a = from + (to - from) * k / (count - 1);
        const cv::Point2d off(radii.x * std::cos(a), radii.y * std::sin(a));
        const cv::Point2d p = centre + off, q = centre + cv::Point2d(off.x * sx, off.y * sy);
        e.from.emplace_back(cvRound(p.x), cvRound(p.y));
        e.to.emplace_back(cvRound(q.x), cvRound(q.y));
    }
}

// About a hundred control points shaped like the face edit: a jaw chain of
// 19 points densified to 37 and enlarged, two 8-point eye rings shrunk,
// every other landmark held in place.
inline FaceEdit faceEdit()
{
    const double pi = 3.14159265358979;
    FaceEdit e;
    addArc(e, {632, 500}, {260, 330}, 0.05 * pi, 0.95 * pi, 37, 1.1, 1.05);
    addArc(e, {530, 420}, {45, 20}, 0, 2 * pi * 7 / 8, 8, 0.85, 0.6);
    addArc(e, {734, 420}, {45, 20}, 0, 2 * pi * 7 / 8, 8, 0.85, 0.6);
    addArc(e, {530, 370}, {70, 25}, pi, 2 * pi, 10, 1, 1); // brows
    addArc(e, {734, 370}, {70, 25}, pi, 2 * pi, 10, 1, 1);
    addArc(e, {632, 480}, {10, 90}, -0.5 * pi, 0.5 * pi, 9, 1, 1);  // nose
    addArc(e, {632, 640}, {80, 30}, 0, 2 * pi * 17 / 18, 18, 1, 1); // mouth
    return e;
}
