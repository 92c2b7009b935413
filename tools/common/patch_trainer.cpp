#include "patch_trainer.h"

#include "reference_frame.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavro_training {
namespace {

// The shifts the response is trained on: every shift near the true
// position, where the peak's shape is decided, and every other one farther
// out, where the response only has to stay low. Row-major over the window.
std::vector<cv::Point> training_shifts(int max_shift, int dense_radius)
{
    std::vector<cv::Point> shifts;
    for (int dy = -max_shift; dy <= max_shift; ++dy)
        for (int dx = -max_shift; dx <= max_shift; ++dx) {
            const bool near = std::max(std::abs(dx), std::abs(dy)) <= dense_radius;
            if (near || ((dx - max_shift) % 2 == 0 && (dy - max_shift) % 2 == 0))
                shifts.emplace_back(dx, dy);
        }
    return shifts;
}

// Each row of X: the template-sized patch at one shift, zero-mean and of
// unit norm (a flat patch stays zero and so teaches nothing).
cv::Mat normalised_patches(const cv::Mat& window, int side, int max_shift,
                           const std::vector<cv::Point>& shifts)
{
    cv::Mat X(int(shifts.size()), side * side, CV_32F);
    for (size_t k = 0; k < shifts.size(); ++k) {
        cv::Mat row = X.row(int(k));
        const cv::Rect at(shifts[k].x + max_shift, shifts[k].y + max_shift, side, side);
        window(at).clone().reshape(1, 1).copyTo(row);
        row -= cv::mean(row)[0];
        const double norm = cv::norm(row);
        if (norm > 1e-6)
            row /= norm;
        else
            row.setTo(0);
    }
    return X;
}

// The wanted response over the shifts: a Gaussian peak at `peak` (in units;
// the origin when the landmark sits on the window's centre pixel).
cv::Mat gaussian_target(const std::vector<cv::Point>& shifts, double sigma,
                        cv::Point2d peak = cv::Point2d(0, 0))
{
    cv::Mat y(int(shifts.size()), 1, CV_32F);
    for (size_t k = 0; k < shifts.size(); ++k) {
        const double dx = shifts[k].x - peak.x, dy = shifts[k].y - peak.y;
        const double r2 = dx * dx + dy * dy;
        y.at<float>(int(k)) = float(std::exp(-0.5 * r2 / (sigma * sigma)));
    }
    return y;
}

// The upper triangle of X^T X, added to `gram`. A plain loop over rows
// runs several times faster here than the library's general product and
// does half the work.
void add_upper_gram(const cv::Mat& X, cv::Mat& gram)
{
    const int d = X.cols;
    cv::Mat partial(d, d, CV_32F, cv::Scalar(0));
    for (int r = 0; r < X.rows; ++r) {
        const float* x = X.ptr<float>(r);
        for (int a = 0; a < d; ++a) {
            const float xa = x[a];
            if (xa == 0.f)
                continue;
            float* g = partial.ptr<float>(a);
            for (int b = a; b < d; ++b)
                g[b] += xa * x[b];
        }
    }
    for (int a = 0; a < d; ++a) {
        const float* src = partial.ptr<float>(a);
        double* dst = gram.ptr<double>(a);
        for (int b = a; b < d; ++b)
            dst[b] += src[b];
    }
}

cv::Mat compact(const cv::Mat& solution, int side)
{
    cv::Mat t = solution.reshape(1, side).clone();
    t -= cv::mean(t)[0];
    double lo = 0, hi = 0;
    cv::minMaxLoc(t, &lo, &hi);
    const double peak = std::max(std::abs(lo), std::abs(hi));
    if (peak > 0)
        t *= 1000.0 / peak;
    cv::Mat out(side, side, CV_32F);
    for (int k = 0; k < side * side; ++k)
        out.at<float>(k) = float(std::nearbyint(t.at<double>(k)));
    return out;
}

} // namespace

patch_trainer::patch_trainer(cv::Mat reference, const patch_training_settings& settings)
    : reference_(std::move(reference)), settings_(settings),
      shifts_(training_shifts(settings.max_shift, settings.dense_radius)),
      target_(gaussian_target(shifts_, settings.sigma)), rng_(settings.seed)
{
    if (reference_.type() != CV_32F || reference_.cols != 1 || reference_.rows < 2)
        throw std::invalid_argument("patch_trainer: reference must be a 2n x 1 float column");
    const int d = settings_.template_size * settings_.template_size;
    for (int i = 0; i < reference_.rows / 2; ++i) {
        gram_.emplace_back(d, d, CV_64F, cv::Scalar(0));
        cross_.emplace_back(d, 1, CV_64F, cv::Scalar(0));
    }
}

void patch_trainer::add(const cv::Mat& grey, const std::vector<cv::Point2f>& shape,
                        const std::vector<cv::Mat>& more_frames)
{
    if (grey.type() != CV_8UC1 || shape.size() != gram_.size())
        throw std::invalid_argument("patch_trainer::add: needs 8-bit grey and a model shape");
    std::vector<cv::Mat> frames{similarity_onto(reference_, shape)};
    for (int k = 0; k < settings_.jittered_copies; ++k)
        frames.push_back(jittered(frames.front()));
    frames.insert(frames.end(), more_frames.begin(), more_frames.end());
    // Where the landmarks sit between the window's pixels, per frame: on
    // the centre pixel, or, with sub_unit_phase, anywhere within half a
    // unit of it, as they do in the tracker's windows.
    std::vector<cv::Point2d> phases(frames.size(), cv::Point2d(0, 0));
    std::vector<cv::Mat> targets(frames.size(), target_);
    if (settings_.sub_unit_phase)
        for (size_t f = 0; f < frames.size(); ++f) {
            phases[f] = cv::Point2d(rng_.uniform(-0.5, 0.5), rng_.uniform(-0.5, 0.5));
            targets[f] = gaussian_target(shifts_, settings_.sigma, phases[f]);
        }
    const int size = settings_.template_size + 2 * settings_.max_shift;
    cv::parallel_for_(cv::Range(0, int(shape.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            for (size_t f = 0; f < frames.size(); ++f) {
                const cv::Mat& S = frames[f];
                // The window's centre moves by -phase, so the landmark lies
                // at +phase from it.
                const cv::Point2f centre(
                    shape[size_t(i)].x
                        - float(S.at<float>(0, 0) * phases[f].x + S.at<float>(0, 1) * phases[f].y),
                    shape[size_t(i)].y
                        - float(S.at<float>(1, 0) * phases[f].x + S.at<float>(1, 1) * phases[f].y));
                accumulate(i, sample_log_window(grey, S, centre, size), targets[f]);
            }
    });
    ++samples_;
}

// The frame scaled and turned a little, as the tracker's frame is when its
// estimates are not yet right. Drawn in call order from a fixed seed, so
// the training stays reproducible.
cv::Mat patch_trainer::jittered(const cv::Mat& S)
{
    const double scale = std::exp(rng_.gaussian(settings_.jitter_scale));
    const double angle = rng_.gaussian(settings_.jitter_angle);
    const cv::Matx22d turn(std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle));
    const cv::Matx22d linear(S.at<float>(0, 0), S.at<float>(0, 1), S.at<float>(1, 0), S.at<float>(1, 1));
    const cv::Matx22d out = linear * turn * scale;
    cv::Mat J = S.clone();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            J.at<float>(r, c) = float(out(r, c));
    return J;
}

void patch_trainer::accumulate(int landmark, const cv::Mat& window, const cv::Mat& target)
{
    const cv::Mat X = normalised_patches(window, settings_.template_size, settings_.max_shift, shifts_);
    add_upper_gram(X, gram_[size_t(landmark)]);
    cv::Mat cross = X.t() * target;
    cv::Mat c64;
    cross.convertTo(c64, CV_64F);
    cross_[size_t(landmark)] += c64;
}

std::vector<cv::Mat> patch_trainer::templates() const
{
    std::vector<cv::Mat> out;
    for (size_t i = 0; i < gram_.size(); ++i) {
        cv::Mat gram = gram_[i].clone();
        cv::completeSymm(gram);
        const double energy = cv::trace(gram)[0] / gram.rows;
        cv::Mat A = gram + cv::Mat::eye(gram_[i].size(), CV_64F) * (settings_.ridge * energy + 1e-12);
        cv::Mat solution;
        cv::solve(A, cross_[i], solution, cv::DECOMP_CHOLESKY);
        out.push_back(compact(solution, settings_.template_size));
    }
    return out;
}

} // namespace tavro_training
