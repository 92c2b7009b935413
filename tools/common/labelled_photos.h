#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tavro_training {

// One annotated photo: the image file and its 68 labelled points.
struct labelled_photo {
    std::string name; // file stem, e.g. "001A02"
    int subject = 0;  // the stem's leading number
    std::string image_path;
    std::string label_path;
    std::vector<cv::Point2f> labels;
};

// An inclusive range of subject numbers.
struct subject_range {
    int first = 1;
    int last = 999;
    bool contains(int subject) const { return subject >= first && subject <= last; }
};

// Parses "60-69" or "7"; throws std::invalid_argument otherwise.
subject_range parse_subject_range(const std::string& text);

// A union of subject ranges, e.g. the training subjects of one fold of a
// cross-validation ("1-14,29-69").
struct subject_set {
    std::vector<subject_range> ranges;

    subject_set() = default;
    subject_set(subject_range range) : ranges{range} {} // NOLINT: a range is a set
    bool contains(int subject) const;
    // "1-14,29-69": what parse_subject_set reads back.
    std::string text() const;
};

// Parses ranges separated by commas ("1-14,29-69", "7"); throws
// std::invalid_argument for anything else.
subject_set parse_subject_set(const std::string& text);

// Reads a label file: one "x y" line per point, exactly 68 of them.
// Throws std::runtime_error naming the file when it is missing, not a
// regular file (a FIFO is not waited on), over 1 MiB, holds a different
// count or a number that is not finite.
std::vector<cv::Point2f> read_labels(const std::string& path);

// Gives "" when the labels can measure and train a face, else why not (a
// phrase to follow the label file's name): errors are measured in the
// distance between the outer eye corners, which must not be 0.
std::string label_problem(const std::vector<cv::Point2f>& labels);

// Requires the photo's size in pixels, as decoded upright.
// Gives nothing when every label point lies on the photo or near it: no
// farther beyond its edges than the photo's own width (sideways) and
// height (up and down), as a face cut off by the edge may have them.
// Throws std::runtime_error naming the label file, the first point beyond
// that and the photo's size otherwise: such a point is a damaged or
// mismatched file, which would train (or be measured) as a face far off
// the photo, or, near the float range's end, break the shape model.
void check_labels_on_photo(const labelled_photo& photo, cv::Size size);

// Every photo in images_dir (.jpg/.png of any case) that has a label file
// of the same stem in labels_dir and whose subject lies in the range,
// sorted by name so that every run sees them in the same order.
std::vector<labelled_photo> list_labelled_photos(const std::string& images_dir, const std::string& labels_dir,
                                                 const subject_set& subjects);

// The photo as the conversion sees it, read as tavro_convert reads its
// input (ImageIO, its limits: at most 100 megapixels and 32768 pixels a
// side, refused from the header; upright; transparency on white): 8-bit R,
// G, B and an opaque fourth byte. Throws ImageIOError (a std::runtime_error
// naming the file and the reason) when it cannot be read, and
// tavro::out_of_memory ("PATH: memory ran out (...)") when memory ran out.
cv::Mat load_rgbx(const std::string& path);

} // namespace tavro_training
