/*
 * Learns where an initialiser should place a reference shape inside a detected face rectangle,
 * then places it. estimate_initialiser expresses each sample's shape in rectangle widths from the
 * rectangle's centre and takes the median of every coordinate. It splits that typical shape into
 * an offset (centre shift and scale) and a centred reference. place_reference maps the two back
 * onto a new rectangle.
 */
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

// Every sample's shape in rectangle widths from the rectangle's centre, one
// row per sample (x0, y0, x1, y1, ...).
cv::Mat normalised_shapes(const std::vector<placement_sample>& samples)
{
    const size_t n = samples.front().shape.size();
    cv::Mat out(int(samples.size()), int(2 * n), CV_32F);
    for (size_t j = 0; j < samples.size(); ++j) {
        const placement_sample& s = samples[j];
        if (s.shape.size() != n || s.face.width <= 0)
            throw std::invalid_argument("estimate_initialiser: inconsistent sample");
        // Both coordinates are divided by the width, so y is also measured in rectangle widths,
        // while the centre itself uses the height.
        const float w = float(s.face.width);
        const cv::Point2f centre(float(s.face.x) + 0.5f * w, float(s.face.y) + 0.5f * float(s.face.height));
        for (size_t i = 0; i < n; ++i) {
            const cv::Point2f u = (s.shape[i] - centre) / w;
            out.at<float>(int(j), int(2 * i)) = u.x;
            out.at<float>(int(j), int(2 * i + 1)) = u.y;
        }
    }
    return out;
}

} // namespace

initialiser_fit estimate_initialiser(const std::vector<placement_sample>& samples, double width)
{
    if (samples.empty())
        throw std::invalid_argument("estimate_initialiser: no detected faces to learn from");
    const cv::Mat u = normalised_shapes(samples);
    cv::Mat typical(u.cols, 1, CV_32F);
    for (int k = 0; k < u.cols; ++k) {
        const cv::Mat column = u.col(k).clone();
        typical.at<float>(k) = median(std::vector<float>(column.begin<float>(), column.end<float>()));
    }
    const cv::Mat points = typical.reshape(1, u.cols / 2); // n x 2
    cv::Mat centre;
    cv::reduce(points, centre, 0, cv::REDUCE_AVG);
    double min_x = 0, max_x = 0;
    cv::minMaxLoc(points.col(0), &min_x, &max_x);
    // For a typical shape 0.8 rectangle widths across and width 100, scale is 0.008. Dividing the
    // centred points by it makes the reference 100 units across.
    const double scale = (max_x - min_x) / width; // rectangle widths per reference unit

    initialiser_fit fit;
    fit.offset = cv::Vec3f(centre.at<float>(0), centre.at<float>(1), float(scale));
    const cv::Mat centred = (points - cv::repeat(centre, points.rows, 1)) / scale;
    fit.reference = centred.reshape(1, u.cols).clone();
    return fit;
}

std::vector<cv::Point2f> place_reference(const cv::Mat& reference, const cv::Vec3f& offset,
                                         const cv::Rect& face)
{
    const float w = float(face.width), h = float(face.height);
    // Multiplying the offset by the width turns rectangle widths back into pixels. A point lands
    // at face.x + w/2 + offset[0]*w + offset[2]*w*ref_x, and likewise in y with h/2 but the same
    // w.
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
