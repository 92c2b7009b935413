#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro {

// One landmark's appearance template, matched by normalised correlation
// on log-grey windows.
class patch_model {
public:
    cv::Mat P;  // h x w, CV_32F

    cv::Mat log_gray(const cv::Mat& image) const;
    cv::Mat calc_match(const cv::Mat& window, bool sum2one = false) const;
    void read(const cv::FileNode& node);
};

// The reference shape and one template per landmark.
class patch_bank {
public:
    cv::Mat reference;                 // 2n x 1, CV_32F
    std::vector<patch_model> patches;

    std::vector<cv::Point2f> calc_peaks(const cv::Mat& im, const std::vector<cv::Point2f>& points,
                                        cv::Size ssize = cv::Size(21, 21)) const;
    cv::Mat calc_alignment(const cv::Mat& pts) const;
    cv::Mat invert_alignment(const cv::Mat& S) const;
    std::vector<cv::Point2f> apply_alignment(const cv::Mat& S,
                                             const std::vector<cv::Point2f>& points) const;
    int n_patches() const { return static_cast<int>(patches.size()); }
    void read(const cv::FileNode& node);
};

} // namespace tavro
