#pragma once

#include <opencv2/core.hpp>

#include <climits>
#include <stdexcept>
#include <string>

// The tracker data file: an OpenCV storage document (YAML) whose "ft
// object" map holds the initialiser, the shape model and the patch experts.
// Checking what was read, and the helpers the models' read functions share.
// The models' readers trust the document they are given; the file is read
// only through the engine's read_checked_tracker (tracker_file_check.h),
// which checks the bytes it read before it parses those same bytes.
namespace tavro {

class face_tracker;

// The fewest landmarks a usable model may have: the face edits address
// landmarks up to index 47.
constexpr int min_tracker_landmarks = 48;

// Checks that the parts of a tracker agree with each other (landmark count,
// matrix shapes and element types, connection indices, templates).
// Gives: "" for a sound tracker, otherwise a short description of the first
// agreement that is broken. read_checked_tracker refuses trackers that
// fail it.
std::string validate_tracker(const face_tracker& tracker);

// Requires: T has read(const cv::FileNode&).
// Gives: x read from node, or x = default_value when the node is absent.
template <class T>
void read_or_default(const cv::FileNode& node, T& x, const T& default_value)
{
    if (node.empty())
        x = default_value;
    else
        x.read(node);
}

// A tracker data file whose contents cannot be turned into models at all
// (for example a patch count that would not fit in memory).
// read_checked_tracker reports it and gives the default tracker.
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
