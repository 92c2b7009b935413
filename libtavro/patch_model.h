#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace tavro {

// One landmark's appearance template, matched by normalised correlation
// on log-grey windows.
class patch_model {
public:
    cv::Mat P; // h x w, CV_32F

    // Requires: image with one channel or three (RGB); other channel counts
    // stop the process.
    // Gives: ln(1 + grey) of image as a new CV_32F matrix; image is unchanged.
    cv::Mat log_gray(const cv::Mat& image) const;
    // Requires: window at least as large as P, one or three channels.
    // Gives: the normalised correlation of P with log_gray(window) at every
    // placement, (window - P + 1) in size, CV_32F in [-1, 1]; with sum2one,
    // stretched to [0, 1] and scaled to sum to 1.
    cv::Mat calc_match(const cv::Mat& window, bool sum2one = false) const;
    // Requires: node is a map (the process stops otherwise).
    // Gives: P read from it (empty when absent).
    void read(const cv::FileNode& node);
};

// The reference shape and one template per landmark.
class patch_bank {
public:
    cv::Mat reference; // 2n x 1, CV_32F
    std::vector<patch_model> patches;

    // Requires: points.size() == n_patches() (the process stops otherwise);
    // im grey or RGB, as log_gray takes it.
    // Gives: for each landmark, the point where its template matches best
    // within an ssize search window around it, searched in the frame of the
    // reference shape (the similarity that takes reference onto points) and
    // mapped back into image coordinates. Points outside the picture search
    // black. The landmarks are searched on OpenCV's threads; the result is
    // the same to the bit whatever their number.
    std::vector<cv::Point2f> calc_peaks(const cv::Mat& im, const std::vector<cv::Point2f>& points,
                                        cv::Size ssize = cv::Size(21, 21)) const;
    // Requires: pts a 2n x 1 CV_32F column (x0, y0, x1, ...) with the
    // reference's n, and a reference not all at its centre.
    // Gives: the 2 x 3 CV_32F similarity (scale, rotation, then the shift to
    // pts' centre) that takes the reference shape nearest to pts in the
    // least-squares sense.
    cv::Mat calc_alignment(const cv::Mat& pts) const;
    // Requires: S a 2 x 3 CV_32F affine map with an invertible 2 x 2 part.
    // Gives: the 2 x 3 map that undoes S.
    cv::Mat invert_alignment(const cv::Mat& S) const;
    // Requires: S a 2 x 3 CV_32F affine map.
    // Gives: every point mapped by S, in order.
    std::vector<cv::Point2f> apply_alignment(const cv::Mat& S, const std::vector<cv::Point2f>& points) const;
    int n_patches() const { return static_cast<int>(patches.size()); }
    // Requires: node is a map (the process stops otherwise).
    // Gives: the reference and "n_patches" templates ("patch 0", "patch 1",
    // ...; an absent one is empty). Throws tracker_data_error when n_patches
    // is negative or larger than the map could hold, before any memory is
    // taken for it.
    void read(const cv::FileNode& node);
};

} // namespace tavro
