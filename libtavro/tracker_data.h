#pragma once

#include <opencv2/core.hpp>

#include <climits>
#include <stdexcept>
#include <string>

namespace tavro {

// A tracker data file whose contents cannot be turned into models at all
// (for example a patch count that would not fit in memory). load_tracker
// reports it and falls back to an empty tracker.
class tracker_data_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number node as single precision: absent gives 0, an integer is
// converted, a real narrowed, and any other kind of node gives 1e30.
inline float read_float_or_zero(const cv::FileNode& node)
{
    if (node.empty())
        return 0.f;
    if (node.isInt())
        return static_cast<float>(static_cast<int>(node));
    if (node.isReal())
        return static_cast<float>(static_cast<double>(node));
    return 1e30f;
}

// A number node as int: absent gives 0, an integer is taken as is, a real
// rounded to the nearest integer, and any other kind gives INT_MAX.
inline int read_int_or_zero(const cv::FileNode& node)
{
    if (node.empty())
        return 0;
    if (node.isInt())
        return static_cast<int>(node);
    if (node.isReal())
        return cvRound(static_cast<double>(node));
    return INT_MAX;
}

} // namespace tavro
