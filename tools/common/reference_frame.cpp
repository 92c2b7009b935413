/*
 * Places the tracker's reference frame in a picture: one helper fits a similarity from the
 * reference shape to labelled points, and the other samples a log-grey window through such a
 * transform.
 */
#include "reference_frame.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>

namespace tavro_training {

cv::Mat similarity_onto(const cv::Mat& reference, const std::vector<cv::Point2f>& points)
{
    const int n = int(points.size());
    // The fit centres only the points, so it is least squares only for a reference centred on the
    // origin, as the stored one is.
    if (n == 0 || reference.total() < size_t(2 * n) || reference.type() != CV_32F)
        throw std::invalid_argument("similarity_onto: reference does not fit the points");
    double mx = 0, my = 0;
    for (const auto& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= n;
    my /= n;
    const float* r = reference.ptr<float>();
    double d = 0, a = 0, b = 0;
    for (int i = 0; i < n; ++i) {
        const double rx = r[2 * i], ry = r[2 * i + 1];
        const double px = points[size_t(i)].x - mx, py = points[size_t(i)].y - my;
        d += rx * rx + ry * ry;
        a += rx * px + ry * py;
        b += rx * py - ry * px;
    }
    // a and b become s cos θ and s sin θ of the best scale s and turn θ.
    a /= d;
    b /= d;
    return (cv::Mat_<float>(2, 3) << float(a), float(-b), float(mx), float(b), float(a), float(my));
}

cv::Mat sample_log_window(const cv::Mat& grey, const cv::Mat& S, cv::Point2f point, int size)
{
    const float half = 0.5f * float(size - 1);
    cv::Mat A = S.clone();
    // Shifts the translation so that the window's centre pixel (half, half) lands on `point`: for
    // size 15, half is 7. With WARP_INVERSE_MAP, A maps window coordinates into the picture.
    A.at<float>(0, 2) = point.x - (half * S.at<float>(0, 0) + half * S.at<float>(0, 1));
    A.at<float>(1, 2) = point.y - (half * S.at<float>(1, 0) + half * S.at<float>(1, 1));
    cv::Mat window;
    cv::warpAffine(grey, window, A, cv::Size(size, size), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat out;
    window.convertTo(out, CV_32F);
    // Adding 1 puts black pixels, including the zero border outside the picture, at ln 1 = 0
    // rather than minus infinity.
    out += 1.0f;
    cv::log(out, out);
    return out;
}

} // namespace tavro_training
