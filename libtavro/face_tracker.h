#pragma once

#include "face_detector.h"
#include "patch_model.h"
#include "shape_model.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>  // CV_RGB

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

    face_tracker();

    int track(const cv::Mat& im, const fit_settings& p = fit_settings());
    std::vector<cv::Point2f> fit(const cv::Mat& image, const std::vector<cv::Point2f>& init,
                                 cv::Size ssize = cv::Size(21, 21), bool robust = false,
                                 int itol = 10, float ftol = 1e-3f);
    void draw(cv::Mat& im, const cv::Scalar& pts_color = CV_RGB(255, 0, 0),
              const cv::Scalar& con_color = CV_RGB(0, 255, 0)) const;
    void read(const cv::FileNode& node);
};

// The pieces of the robust fit, exposed for tests and tools.
// Distance of every point from its peak, as an n x 1 CV_32F column.
cv::Mat landmark_residuals(const std::vector<cv::Point2f>& pts,
                           const std::vector<cv::Point2f>& peaks);
// 1.4826 times the median residual (the sorted entry at index n/2), never
// below 0.1.
double robust_sigma(const cv::Mat& residuals);
// Turns residuals into Gaussian weights exp(-r^2 / (2 sigma^2)) in place.
void robust_weights(cv::Mat& residuals, double sigma);

} // namespace tavro
