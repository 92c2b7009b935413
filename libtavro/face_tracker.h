#pragma once

#include "face_detector.h"
#include "patch_model.h"
#include "shape_model.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp> // CV_RGB

#include <cstdint>
#include <string>
#include <vector>

namespace tavro {

struct fit_settings {
    std::vector<cv::Size> search_sizes{cv::Size(21, 21), cv::Size(11, 11), cv::Size(5, 5)};
    bool robust_fit = false;
    int max_iterations = 20;
    float min_change = 0.001f;
    float scale_factor = 1.1f;
    int min_neighbours = 2;
    cv::Size min_size{30, 30};
};

// Frame-rate counter; nothing in the system reads the rate.
struct frame_timer {
    int64_t start_ticks = 0;
    int64_t end_ticks = 0;
    float frames_per_second = 0.f;
    int frame_count = 0;

    void reset();
    void increment();
};

class face_tracker {
public:
    bool tracking = false;
    frame_timer timer;
    std::vector<cv::Point2f> points;
    face_detector detector;
    shape_model smodel;
    patch_bank pmodel;

    // Gives: a tracker with empty models, which cannot fit (track gives 0).
    face_tracker();

    // Requires: im grey or RGB, 8-bit.
    // Gives: 1 with points fitted to the face in im, and tracking set, so
    // the next call starts from these points instead of the initialiser;
    // each of p's search sizes is one fit pass, largest first. 0 when
    // there is nothing to fit: no face found, or points that do not match
    // the shape model's landmark count ("points size: ..." on standard
    // output); also 0, with points cleared and tracking reset, when the fit
    // degenerates to non-finite points.
    int track(const cv::Mat& im, const fit_settings& p = fit_settings());
    // Requires: init.size() equal to the shape model's and the patch bank's
    // landmark count (the process stops otherwise).
    // Gives: the shape fitted from init: init projected onto the shape
    // model, each landmark's best template match within ssize, and the
    // shape model's nearest shape to those peaks. With robust, the last
    // step is repeated (at most itol times, until the points move less than
    // ftol in total) with each peak weighted by its distance from the
    // current shape. The shape model's p holds the result's parameters.
    std::vector<cv::Point2f> fit(const cv::Mat& image, const std::vector<cv::Point2f>& init,
                                 cv::Size ssize = cv::Size(21, 21), bool robust = false, int itol = 10,
                                 float ftol = 1e-3f);
    // Gives: im with the shape model's connections between the tracked
    // points drawn as lines (connections naming no point are skipped) and
    // every point as a dot; nothing when there are no points.
    void draw(cv::Mat& im, const cv::Scalar& pts_color = CV_RGB(255, 0, 0),
              const cv::Scalar& con_color = CV_RGB(0, 255, 0)) const;
    // Requires: node is a map (the process stops otherwise).
    // Gives: the initialiser ("detector"), shape model ("smodel") and patch
    // bank ("pmodel") read from it, each default when absent. Throws what
    // the parts' readers throw; the parts are not checked against each
    // other (validate_tracker does that).
    void read(const cv::FileNode& node);
};

// The pieces of the robust fit, exposed for tests and tools.
// Distance of every point from its peak, as an n x 1 CV_32F column.
cv::Mat landmark_residuals(const std::vector<cv::Point2f>& pts, const std::vector<cv::Point2f>& peaks);
// 1.4826 times the median residual (the sorted entry at index n/2), never
// below 0.1.
double robust_sigma(const cv::Mat& residuals);
// Turns residuals into Gaussian weights exp(-r^2 / (2 sigma^2)) in place.
void robust_weights(cv::Mat& residuals, double sigma);

} // namespace tavro
