#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

// A face-detection strategy. The factory picks the strategy for the running
// system version: the system face detector from 7.1 on, the Haar cascade
// before. A fresh strategy object is made for every detection.
class DetectHelper : public NSObject {
public:
    static std::shared_ptr<DetectHelper> createDetector();

    // Appends the faces found in picture (8-bit, one or four channels) to
    // rects, in pixel coordinates with the origin at the top-left corner.
    // The base strategy finds nothing.
    virtual void faceDetectWithFace(const cv::Mat* picture, std::vector<cv::Rect>* rects);
};

// The system face detector (CIDetector, high accuracy).
class iOSDetectHelper : public DetectHelper {
public:
    void faceDetectWithFace(const cv::Mat* picture, std::vector<cv::Rect>* rects) override;
};

// The image library's frontal-face Haar cascade, shared by the process.
// Its faces come top to bottom (see order_top_down): the cascade scans in
// parallel and would otherwise give them in an order that changes from run
// to run, and with it which face is edited first.
class CVDetectHelper : public DetectHelper {
public:
    void faceDetectWithFace(const cv::Mat* picture, std::vector<cv::Rect>* rects) override;
};

namespace tavro {

// Appends the system detector's face bounds (origin at the bottom-left
// corner of a picture pictureHeight pixels high) to rects as top-left-origin
// pixel rectangles, each value narrowed to single precision and truncated.
void append_flipped_faces(const std::vector<CGRect>& bounds, CGFloat pictureHeight,
                          std::vector<cv::Rect>* rects);

// Sorts rects by their top edge, then left edge, then width, then height:
// a fixed order that depends on nothing but the rectangles themselves.
void order_top_down(std::vector<cv::Rect>* rects);

} // namespace tavro
