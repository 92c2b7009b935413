#pragma once

#include <opencv2/core.hpp>

#include <vector>

// The face finding behind the system face detector. Not a platform
// interface: the framework keeps it inside.
namespace ci_faces {

// How much a picture of the given size is enlarged before the search, so
// that faces smaller than the detector's 80-pixel window are found. The
// enlargement shrinks for large pictures to bound the work.
double enlargement_for(cv::Size size, bool highAccuracy);

// Faces in pixels (CV_8UC1 grey or CV_8UC3 R, G, B), strongest first, as
// rectangles in pixel coordinates with the origin at the top-left corner.
// The picture is enlarged by the given factor for the search; the
// rectangles are in the picture's own pixels.
std::vector<cv::Rect2d> find_faces(const cv::Mat& pixels, double enlargement);

} // namespace ci_faces
