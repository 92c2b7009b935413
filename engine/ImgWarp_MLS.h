#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Moving-least-squares image deformation, solved at the nodes of a square
// grid and interpolated bilinearly in between. The mapping runs backwards:
// each output pixel samples the source where the deformation sends it.
class ImgWarp_MLS {
public:
    ImgWarp_MLS() = default;
    ImgWarp_MLS(const ImgWarp_MLS&) = default;
    ImgWarp_MLS(ImgWarp_MLS&&) = default;
    ImgWarp_MLS& operator=(const ImgWarp_MLS&) = default;
    ImgWarp_MLS& operator=(ImgWarp_MLS&&) = default;
    // Leaves the displacement matrices, when no one else holds them, for the
    // next warper of the same output size in the process.
    virtual ~ImgWarp_MLS();
    virtual void computeDeltas() = 0;

    double alpha = 0;
    int gridSpacing = 5;

    std::vector<cv::Point2d> targetPoints;
    std::vector<cv::Point2d> sourcePoints;
    int pointCount = 0;
    cv::Mat_<double> deltaX;
    cv::Mat_<double> deltaY;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int outputWidth = 0;
    int outputHeight = 0;

    // The source is 8-bit with one or three channels; the two lists pair up
    // element by element. Anything else, an empty source for a non-empty
    // output, or a gridSpacing below 1 is refused with
    // std::invalid_argument.
    cv::Mat warpImage(const cv::Mat& source, const std::vector<cv::Point>& sourcePositions,
                      const std::vector<cv::Point>& targetPositions, int outWidth, int outHeight,
                      double transRatio = 1.0);
    void setSourcePoints(const std::vector<cv::Point>& points);
    void setTargetPoints(const std::vector<cv::Point>& points);
    // Needs a source of sourceWidth x sourceHeight (std::invalid_argument)
    // and displacements of the output's size (std::logic_error).
    cv::Mat renderWarped(const cv::Mat& source, double transRatio) const;
};

// The similarity variant, with inverse-square-distance weights.
class ImgWarp_MLS_Similarity : public ImgWarp_MLS {
public:
    void computeDeltas() override;
};
