#include "patch_model.h"

#include "face_tracker.h"
#include "tracker_assert.h"
#include "tracker_data.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/tls.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tavro {

namespace {

// ln(1 + gray) of image into out. out never shares the caller's pixels, so
// a float image handed in is left as it was; its buffer is reused between
// calls of the same size.
void log_gray_into(const cv::Mat& image, cv::Mat& out)
{
    if (image.channels() == 3) {
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_RGB2GRAY);
        gray.convertTo(out, CV_32F);
    } else if (image.channels() == 1) {
        image.convertTo(out, CV_32F);
    } else {
        std::cout << "Unsupported image type!" << std::endl;
        std::abort();
    }
    cv::add(out, cv::Scalar::all(1.0), out);
    cv::log(out, out);
}

// Working buffers of one worker's peak searches, kept across its landmarks
// so that it allocates only when the window size changes.
struct match_buffers {
    cv::Mat window;
    cv::Mat log_window;
    cv::Mat response;
};

void match_into(const cv::Mat& window, const cv::Mat& templ, cv::Mat& log_window, cv::Mat& response)
{
    log_gray_into(window, log_window);
    cv::matchTemplate(log_window, templ, response, cv::TM_CCOEFF_NORMED);
}

float at(const cv::Mat& S, int r, int c) { return S.at<float>(r, c); }

// The best placement of templ in the window of ssize plus the template's
// size centred on point, sampled along S's axes (one window pixel per
// reference unit): the first maximum of the correlation in row-major order.
cv::Point best_match(const cv::Mat& im, const cv::Mat& S, const cv::Point2f& point, const cv::Mat& templ,
                     cv::Size ssize, match_buffers& buf)
{
    const int W = ssize.width + templ.cols;
    const int H = ssize.height + templ.rows;
    const float a00 = at(S, 0, 0), a01 = at(S, 0, 1);
    const float a10 = at(S, 1, 0), a11 = at(S, 1, 1);
    const cv::Mat A = (cv::Mat_<float>(2, 3) << a00, a01,
                       static_cast<float>(point.x - ((W - 1) * a00 * 0.5 + (H - 1) * a01 * 0.5)), a10, a11,
                       static_cast<float>(point.y - ((W - 1) * a10 * 0.5 + (H - 1) * a11 * 0.5)));
    cv::warpAffine(im, buf.window, A, cv::Size(W, H), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_CONSTANT, cv::Scalar::all(0));
    match_into(buf.window, templ, buf.log_window, buf.response);
    cv::Point m;
    cv::minMaxLoc(buf.response, nullptr, nullptr, nullptr, &m);
    return m;
}

// The number of patch experts. Every expert is a map of its own, so a
// count above the number of entries of the "pmodel" map cannot describe a
// usable model; refusing it here keeps a damaged count (a string reads as
// INT_MAX) from reserving gigabytes of empty experts.
int read_patch_count(const cv::FileNode& pmodel)
{
    const int count = read_int_or_zero(pmodel["n_patches"]);
    if (count < 0)
        throw tracker_data_error("n_patches is negative");
    if (static_cast<size_t>(count) > pmodel.size())
        throw tracker_data_error("n_patches is larger than the number of patch maps");
    return count;
}

} // namespace

cv::Mat patch_model::log_gray(const cv::Mat& image) const
{
    cv::Mat res;
    log_gray_into(image, res);
    return res;
}

cv::Mat patch_model::calc_match(const cv::Mat& window, bool sum2one) const
{
    cv::Mat I;
    cv::Mat R;
    match_into(window, P, I, R);
    if (sum2one) {
        cv::normalize(R, R, 0, 1, cv::NORM_MINMAX);
        R *= 1.0 / cv::sum(R)[0];
    }
    return R;
}

void patch_model::read(const cv::FileNode& node)
{
    using cv::FileNode;
    TAVRO_ASSERT(node.type() == FileNode::MAP);
    node["P"] >> P;
}

cv::Mat patch_bank::calc_alignment(const cv::Mat& pts) const
{
    const int n = pts.rows / 2;
    float mx = 0.f;
    float my = 0.f;
    for (int i = 0; i < n; i++) {
        mx += pts.at<float>(2 * i);
        my += pts.at<float>(2 * i + 1);
    }
    mx /= static_cast<float>(n);
    my /= static_cast<float>(n);
    float D = 0.f;
    float E = 0.f;
    float F = 0.f;
    for (int i = 0; i < n; i++) {
        const float px = pts.at<float>(2 * i) - mx;
        const float py = pts.at<float>(2 * i + 1) - my;
        const float rx = reference.at<float>(2 * i);
        const float ry = reference.at<float>(2 * i + 1);
        D += rx * rx + ry * ry;
        E += rx * px + ry * py;
        F += rx * py - ry * px;
    }
    const float b = E / D;
    const float c = F / D;
    const float theta = std::atan2(c, b);
    const float s = std::sqrt(b * b + c * c);
    const float ct = std::cos(theta);
    const float st = std::sin(theta);
    return (cv::Mat_<float>(2, 3) << s * ct, -s * st, mx, s * st, s * ct, my);
}

cv::Mat patch_bank::invert_alignment(const cv::Mat& S) const
{
    const float d = at(S, 0, 0) * at(S, 1, 1) - at(S, 1, 0) * at(S, 0, 1);
    const float r00 = at(S, 1, 1) / d;
    const float r01 = -at(S, 0, 1) / d;
    const float r10 = -at(S, 1, 0) / d;
    const float r11 = at(S, 0, 0) / d;
    const float tx = -(r00 * at(S, 0, 2) + r01 * at(S, 1, 2));
    const float ty = -(r10 * at(S, 0, 2) + r11 * at(S, 1, 2));
    return (cv::Mat_<float>(2, 3) << r00, r01, tx, r10, r11, ty);
}

std::vector<cv::Point2f> patch_bank::apply_alignment(const cv::Mat& S,
                                                     const std::vector<cv::Point2f>& points) const
{
    const float s00 = at(S, 0, 0), s01 = at(S, 0, 1), s02 = at(S, 0, 2);
    const float s10 = at(S, 1, 0), s11 = at(S, 1, 1), s12 = at(S, 1, 2);
    std::vector<cv::Point2f> out;
    out.reserve(points.size());
    for (const cv::Point2f& q : points)
        out.emplace_back(s02 + (s00 * q.x + s01 * q.y), s12 + (s10 * q.x + s11 * q.y));
    return out;
}

std::vector<cv::Point2f> patch_bank::calc_peaks(const cv::Mat& im, const std::vector<cv::Point2f>& points,
                                                cv::Size ssize) const
{
    const int n = static_cast<int>(points.size());
    TAVRO_ASSERT(n == int(patches.size()));
    if (n == 0)
        return {};
    const cv::Mat pt = cv::Mat(points).reshape(1, 2 * n);
    const cv::Mat S = calc_alignment(pt);
    const cv::Mat Si = invert_alignment(S);
    std::vector<cv::Point2f> q = apply_alignment(Si, points);

    // Each landmark reads only the picture and its own template and writes
    // only its own slot, so the order in which the workers take them cannot
    // change any result.
    std::vector<cv::Point> best(static_cast<size_t>(n));
    cv::TLSData<match_buffers> buffers;
    cv::parallel_for_(cv::Range(0, n), [&](const cv::Range& range) {
        match_buffers& buf = buffers.getRef();
        for (int i = range.start; i < range.end; i++)
            best[i] = best_match(im, S, points[i], patches[i].P, ssize, buf);
    });
    for (int i = 0; i < n; i++) {
        q[i].x = static_cast<float>((q[i].x + best[i].x) - 0.5 * ssize.width);
        q[i].y = static_cast<float>((q[i].y + best[i].y) - 0.5 * ssize.height);
    }
    return apply_alignment(S, q);
}

void patch_bank::read(const cv::FileNode& node)
{
    using cv::FileNode;
    TAVRO_ASSERT(node.type() == FileNode::MAP);
    node["reference"] >> reference;
    const int count = read_patch_count(node);
    patches.clear();
    patches.resize(static_cast<size_t>(count));
    char name[32];
    for (int i = 0; i < count; i++) {
        std::snprintf(name, sizeof name, "patch %d", i);
        read_or_default(node[static_cast<const char*>(name)], patches[i], patch_model());
    }
}

} // namespace tavro
