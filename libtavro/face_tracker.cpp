#include "face_tracker.h"

#include "tracker_assert.h"
#include "tracker_data.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace tavro {

namespace {

bool all_finite(const std::vector<cv::Point2f>& pts)
{
    for (const cv::Point2f& q : pts)
        if (!std::isfinite(q.x) || !std::isfinite(q.y))
            return false;
    return true;
}

} // namespace

face_tracker::face_tracker() { timer.reset(); }

int face_tracker::track(const cv::Mat& im, const fit_settings& p)
{
    cv::Mat gray;
    if (im.channels() > 1)
        cv::cvtColor(im, gray, cv::COLOR_RGB2GRAY);
    else
        gray = im;

    if (!tracking)
        points = detector.detect(gray, p.scale_factor, p.min_neighbours, p.min_size);

    // An empty shape model matches an empty list of points, but it cannot
    // place a single landmark; treat it like any other mismatch.
    const int n = smodel.V.rows / 2;
    if (static_cast<int>(points.size()) != n || n == 0) {
        std::printf("points size: %ld, smodel size: %d", static_cast<long>(points.size()), n);
        std::fflush(stdout);
        return 0;
    }
    for (const cv::Size& ssize : p.search_sizes)
        points = fit(gray, points, ssize, p.robust_fit, p.max_iterations, p.min_change);
    // A degenerate alignment (all points on one spot) divides by zero and
    // fills the points with NaN; callers turn points into pixel indices, so
    // such a fit is a failure, not a result, and the next track starts
    // from the initialiser again.
    if (!all_finite(points)) {
        points.clear();
        tracking = false;
        return 0;
    }
    tracking = true;
    timer.increment();
    return 1;
}

std::vector<cv::Point2f> face_tracker::fit(const cv::Mat& image, const std::vector<cv::Point2f>& init,
                                           cv::Size ssize, bool robust, int itol, float ftol)
{
    const int n = smodel.V.rows / 2;
    // The failure message quotes the condition as written here.
    // clang-format off
    TAVRO_ASSERT((int(init.size())==n) && (pmodel.n_patches()==n));
    // clang-format on
    if (n == 0)
        return {};

    smodel.calc_params(init, cv::Mat(), 3.0f);
    std::vector<cv::Point2f> pts = smodel.calc_points();
    const std::vector<cv::Point2f> peaks = pmodel.calc_peaks(image, pts, ssize);
    if (!robust) {
        smodel.calc_params(peaks, cv::Mat(), 3.0f);
        return smodel.calc_points();
    }

    std::vector<cv::Point2f> old = pts;
    for (int iter = 0; iter < itol; iter++) {
        cv::Mat weight = landmark_residuals(pts, peaks);
        robust_weights(weight, robust_sigma(weight));
        smodel.calc_params(peaks, weight, 3.0f);
        pts = smodel.calc_points();

        float moved = 0.f;
        for (int i = 0; i < n; i++) {
            const float dx = pts[i].x - old[i].x;
            const float dy = pts[i].y - old[i].y;
            const double sq = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
            moved = static_cast<float>(moved + std::sqrt(sq));
        }
        if (moved < ftol)
            break;
        old = pts;
    }
    return pts;
}

void face_tracker::draw(cv::Mat& im, const cv::Scalar& pts_color, const cv::Scalar& con_color) const
{
    if (points.empty())
        return;
    const auto pixel = [](const cv::Point2f& q) {
        return cv::Point(static_cast<int>(std::lrint(q.x)), static_cast<int>(std::lrint(q.y)));
    };
    // A connection to a landmark that does not exist is skipped rather than
    // read from past the end of the list.
    const int n = static_cast<int>(points.size());
    for (int i = 0; i < smodel.C.rows; i++) {
        const int a = smodel.C.at<int>(i, 0);
        const int b = smodel.C.at<int>(i, 1);
        if (a < 0 || a >= n || b < 0 || b >= n)
            continue;
        cv::line(im, pixel(points[a]), pixel(points[b]), con_color, 1, 8, 0);
    }
    for (const cv::Point2f& q : points)
        cv::circle(im, pixel(q), 1, pts_color, 2, cv::LINE_AA, 0);
}

void face_tracker::read(const cv::FileNode& node)
{
    using cv::FileNode;
    TAVRO_ASSERT(node.type() == FileNode::MAP);
    read_or_default(node["detector"], detector, face_detector());
    read_or_default(node["smodel"], smodel, shape_model());
    read_or_default(node["pmodel"], pmodel, patch_bank());
}

cv::Mat landmark_residuals(const std::vector<cv::Point2f>& pts, const std::vector<cv::Point2f>& peaks)
{
    const int n = static_cast<int>(pts.size());
    cv::Mat W(n, 1, CV_32F);
    for (int i = 0; i < n; i++) {
        const float dx = pts[i].x - peaks[i].x;
        const float dy = pts[i].y - peaks[i].y;
        const double sq = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        W.at<float>(i) = static_cast<float>(std::sqrt(sq));
    }
    return W;
}

double robust_sigma(const cv::Mat& residuals)
{
    cv::Mat sorted;
    cv::sort(residuals, sorted, cv::SORT_EVERY_COLUMN | cv::SORT_ASCENDING);
    // rows / 2 is the upper middle entry for an even count.
    const double sigma = 1.4826 * sorted.at<float>(residuals.rows / 2);
    return sigma < 0.1 ? 0.1 : sigma;
}

void robust_weights(cv::Mat& residuals, double sigma)
{
    cv::pow(residuals, 2, residuals);
    residuals.convertTo(residuals, -1, -0.5 / (sigma * sigma));
    cv::exp(residuals, residuals);
}

} // namespace tavro
