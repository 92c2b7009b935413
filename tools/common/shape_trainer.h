#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro_training {

// A linear shape model in the tracker's form: an orthonormal basis whose
// first four columns span the similarity transforms of the mean shape
// (scale, rotation, x and y translation), so that the plain projection is
// exact and p[0] measures the shape's scale; then the main modes of the
// non-rigid variation.
struct trained_shape {
    cv::Mat V;         // 2n x K, CV_32F, orthonormal columns
    cv::Mat e;         // K x 1, CV_32F: -1 for the four rigid parameters,
                       // else the variance of p[k] / p[0] over the aligned shapes
    cv::Mat reference; // 2n x 1, CV_32F: the mean shape, centred, `width` units wide
};

struct shape_training_settings {
    double kept_variance = 0.95; // share of the non-rigid variance the modes keep
    double reference_width = 70; // width of the reference shape in units
    int procrustes_iterations = 30;
    // Multiplies the stored variances. Below 1 the tracker holds shapes
    // closer to the mean (its limit of 3 standard deviations shrinks
    // accordingly); 1 stores the variances as measured.
    double variance_scale = 1.0;
};

// Trains on shapes of equal point count (at least 3 points, at least two
// shapes). Deterministic: the same shapes give the same model.
trained_shape train_shape_model(const std::vector<std::vector<cv::Point2f>>& shapes,
                                const shape_training_settings& settings = {});

// Each shape aligned by a similarity transform onto the unit-norm mean:
// the shapes the model's statistics are taken on, as 2n x 1 CV_64F
// columns. Exposed for checking how well the model can express a shape.
std::vector<cv::Mat> procrustes_align(const std::vector<std::vector<cv::Point2f>>& shapes, cv::Mat& mean,
                                      int iterations);

} // namespace tavro_training
