#pragma once

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <string>
#include <vector>

namespace tavro {

// The landmark initialiser: finds the face with the running system's
// detection strategy and places the reference shape in the first rectangle.
class face_detector {
public:
    std::string fname;
    cv::Vec3f offset{0.f, 0.f, 0.f};
    cv::Mat reference;              // 2n x 1, CV_32F
    cv::CascadeClassifier detector; // carried with the record, never consulted

    // Requires: im 8-bit, one or four channels, as the detection strategies
    // take it.
    // Gives: place(the first face the running system's strategy finds), or
    // no points when it finds none. The strategy applies its own detection
    // settings; the three parameters are not used.
    std::vector<cv::Point2f> detect(const cv::Mat& im, float scaleFactor = 1.1f, int minNeighbours = 2,
                                    cv::Size minSize = cv::Size(30, 30));
    // Requires: node is a map (the process stops otherwise).
    // Gives: fname, the offsets (absent ones 0) and the reference read from it.
    void read(const cv::FileNode& node);

    // The reference shape placed in a face rectangle: the points detect
    // gives when face is the first rectangle found.
    std::vector<cv::Point2f> place(const cv::Rect& face) const;
};

} // namespace tavro
