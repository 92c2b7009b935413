#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIImage.h"

#include <opencv2/core.hpp>

#include <atomic>

namespace tavro {
class face_model;
}

// The conversion entry and the image bridge. Class methods only.
class TavroIO {
public:
    TavroIO() = delete;

    // Converts a picture from end to end: the converted picture (8-bit RGB,
    // the working image's size, scale 1, upright), or nullptr when no face
    // was found, none could be tracked, the run was cancelled through
    // *isCancelled, or a step failed (its message is written to standard
    // output). Throws tavro::out_of_memory (memory_limits.h) when memory
    // runs out, and tavro::tracker_file_error (tracker_file_check.h) when
    // the bundle's tracker data file is missing or refused: the model is
    // read once a conversion, checked, and used as read.
    static UIImagePtr ExecuteTavro(const UIImagePtr& image, const std::atomic<bool>* isCancelled);

    // The same conversion for callers without the platform picture: takes an
    // 8-bit four-channel matrix (R, G, B, X; row 0 at the top) and returns
    // the converted 8-bit three-channel matrix (R, G, B), or an empty matrix
    // where ExecuteTavro returns nullptr; throws as ExecuteTavro does.
    static cv::Mat ExecuteTavroOnMat(const cv::Mat& rgbx, const std::atomic<bool>* isCancelled);

    // The image bridge.
    static cv::Mat cvMatFromUIImage(const UIImagePtr& image);
    static UIImagePtr UIImageFromCVMat(const cv::Mat& mat);
    static cv::Mat three_channel(cv::Mat src);
    static cv::Mat MatFromUIImage(const UIImagePtr& image);
    static void cvRectFromFaceFeature(CGRect rect);
};
