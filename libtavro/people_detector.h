#pragma once

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <vector>

namespace tavro {

// One detected face: a view into the people detector's copy of the picture
// and its rectangle in whole-picture coordinates.
struct face_region {
    cv::Mat view;
    cv::Rect rect{0, 0, 0, 0};
};

// Finds every face in the whole picture and cuts one region per face.
class people_detector {
public:
    cv::Mat image;
    cv::CascadeClassifier cascade;

    // Requires: the bundle holds the Haar cascade (haarcascade_path), which
    // a conversion needs whichever detection strategy runs.
    // Gives: a detector holding its own copy of picture; throws the C string
    // "failed to load cascade" when the cascade does not load.
    explicit people_detector(const cv::Mat& picture);

    // Detects the faces of image with the running system's strategy and
    // prints "people: N" (the count) on standard output.
    // Gives: split_face_regions(image, the faces found), in detection order.
    std::vector<face_region> detect_people();

    // Requires: rects inside picture.
    // Gives: one region per rectangle, in rects' order: the rectangle's face
    // with the picture around it up to the neighbouring faces (a face apart
    // from it bounds the region at its near edge; one overlapping it on both
    // axes, at its centre line when that lies outside the face). Each view
    // shares picture's pixels.
    std::vector<face_region> split_face_regions(const cv::Mat& picture, const std::vector<cv::Rect>& rects);
};

} // namespace tavro
