#pragma once

#include "people_detector.h"

#include <opencv2/core.hpp>

#include <vector>

namespace tavro_training {

// The working image the conversion makes of a photo: at most 1,200,000
// pixels, scaled down bilinearly when larger. `scale` receives the factor
// applied to both sides (1 when unchanged).
cv::Mat working_image(const cv::Mat& rgbx, double& scale);

// A labelled face found the way a conversion finds it.
struct found_face {
    bool region_found = false; // the people detector gave a region holding the face
    bool face_found = false;   // the initialiser's detection found a face in that region
    tavro::face_region region;
    cv::Rect face; // first rectangle found in the region, region coordinates
};

// Runs the people detector on the working image, takes the first region
// whose rectangle holds `centre` (the labelled face's centre in working
// image coordinates) and repeats the initialiser's detection inside it: the
// default detection strategy on the region's grey copy, first rectangle.
found_face find_face_like_conversion(const cv::Mat& working_rgbx, cv::Point2f centre);

// The centroid of a shape.
cv::Point2f centroid(const std::vector<cv::Point2f>& shape);

} // namespace tavro_training
