#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace tavro_training {

struct patch_training_settings {
    int template_size = 15;     // side of every template, in reference units
    int max_shift = 10;         // the response is trained over shifts up to this far
    int dense_radius = 3;       // every shift this near is trained on, every other one beyond
    double sigma = 0.8;         // width of the wanted response peak, in units
    double ridge = 0.1;         // ridge weight relative to the mean feature energy
    int jittered_copies = 1;    // extra samples per face in a slightly scaled and turned frame
    double jitter_scale = 0.05; // standard deviation of the log scale
    double jitter_angle = 0.05; // standard deviation of the turn, in radians
    uint64_t seed = 20261214;   // of the jitter
    // Sample every window with the landmark at a random place within half
    // a unit of its centre pixel, the wanted peak moved with it, instead of
    // exactly on it.
    bool sub_unit_phase = false;
};

// Trains one template per landmark by ridge regression: over every shift
// of up to max_shift units around the labelled point, the template's dot
// product with the zero-mean, unit-norm log-grey patch there should match a
// Gaussian peak at the true position. Those normalised patches are what the
// tracker's normalised correlation compares, so the trained template ranks
// the shifts the way the tracker's search does.
class patch_trainer {
public:
    patch_trainer(cv::Mat reference, const patch_training_settings& settings);

    // Adds one labelled face: a one-channel 8-bit picture and its points in
    // the model's layout, sampled in its labelled frame, in the jittered
    // copies of it and in `more_frames` (2 x 3 CV_32F similarity transforms
    // from the reference frame into the picture). Landmarks are processed
    // in parallel; the result does not depend on the scheduling.
    void add(const cv::Mat& grey, const std::vector<cv::Point2f>& shape,
             const std::vector<cv::Mat>& more_frames = {});
    int samples() const { return samples_; }

    // The templates (template_size square, CV_32F), zero-mean and scaled so
    // that their largest magnitude is 1000, rounded to integers: the
    // normalised correlation ignores offset and scale, and integers keep
    // the data file short.
    std::vector<cv::Mat> templates() const;

private:
    void accumulate(int landmark, const cv::Mat& window, const cv::Mat& target);
    cv::Mat jittered(const cv::Mat& S);

    cv::Mat reference_;
    patch_training_settings settings_;
    std::vector<cv::Point> shifts_; // the shifts trained on
    cv::Mat target_;                // one wanted response per shift, CV_32F column
    std::vector<cv::Mat> gram_;     // per landmark: sum of X^T X, CV_64F
    std::vector<cv::Mat> cross_;    // per landmark: sum of X^T y, CV_64F
    cv::RNG rng_;
    int samples_ = 0;
};

} // namespace tavro_training
