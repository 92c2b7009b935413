#pragma once

#include <opencv2/core/utility.hpp>

// Runs OpenCV's parallel loops on one thread for the life of the scope, or
// leaves them at their count; either way the count before is restored at the
// end, so one benchmark's setting never leaks into the next.
class OpenCvThreadScope {
public:
    explicit OpenCvThreadScope(bool single) : saved_(cv::getNumThreads())
    {
        if (single)
            cv::setNumThreads(1);
    }
    ~OpenCvThreadScope() { cv::setNumThreads(saved_); }
    OpenCvThreadScope(const OpenCvThreadScope&) = delete;
    OpenCvThreadScope& operator=(const OpenCvThreadScope&) = delete;

private:
    int saved_;
};
