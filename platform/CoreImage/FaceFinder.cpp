#include "CoreImage/FaceFinder.h"

#include "CoreImage/FaceDetectorFile.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

namespace ci_faces {
namespace {

// dlib's generic image interface over an 8-bit matrix, so the search reads
// the pixels in place.
template <typename Pixel>
struct mat_view {
    const cv::Mat* mat;
};

template <typename Pixel>
long num_rows(const mat_view<Pixel>& view)
{
    return view.mat->rows;
}
template <typename Pixel>
long num_columns(const mat_view<Pixel>& view)
{
    return view.mat->cols;
}
template <typename Pixel>
const void* image_data(const mat_view<Pixel>& view)
{
    return view.mat->data;
}
template <typename Pixel>
long width_step(const mat_view<Pixel>& view)
{
    return static_cast<long>(view.mat->step[0]);
}

} // namespace
} // namespace ci_faces

namespace dlib {
template <typename Pixel>
struct image_traits<ci_faces::mat_view<Pixel>> {
    typedef Pixel pixel_type;
};
} // namespace dlib

namespace ci_faces {
namespace {

using detector_type = dlib::frontal_face_detector;

// The cut-off sits 0.3 above dlib's default. A false face costs more than a
// missed one (the conversion warps whatever it takes for a face), and
// dlib's default is not enough here: the search on an enlarged picture
// scores the round mission badge on the sample's suit as a face at every
// size tried (0.02 to 0.22 above the default cut-off, the sample at 512,
// 1095 and 3464 pixels a side), while no face of the sample scores below
// 1.1. On the 821 FG-NET photos the raised cut-off finds the labelled face
// in 778 of them (798 at the default, 803 at 0.1 below it) and, as at
// every cut-off from 0.1 below the default upwards, no other rectangle.
constexpr double detection_threshold_shift = 0.3;

// Each level of the image pyramid is searched on its own, so the levels
// can be searched at the same time; the detectors built here search
// exactly the one picture they are given, at one scale.
detector_type single_level_detector(const detector_type& full)
{
    detector_type::image_scanner_type scanner;
    scanner.copy_configuration(full.get_scanner());
    scanner.set_max_pyramid_levels(1);
    std::vector<detector_type::feature_vector_type> weights;
    for (unsigned long i = 0; i < full.num_detectors(); ++i)
        weights.push_back(full.get_w(i));
    return detector_type(scanner, full.get_overlap_tester(), weights);
}

// The detector is built once per process, from the bundle's copy of the
// model (dlib's built-in one, the slow way, when that is missing); a
// detector object must not be used by two threads at once, so every search
// works on its own copy.
const detector_type& level_prototype()
{
    static const detector_type prototype = single_level_detector(
        bundled_or_built_in_face_detector(std::cerr));
    return prototype;
}

detector_type detector_copy()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    return level_prototype();
}

struct scored_face {
    double confidence = 0;
    cv::Rect2d rect;
};

// The pyramid of dlib's frontal-face detector: each level 5/6 of the one
// before, down to the size of the detection window.
std::vector<double> level_scales(cv::Size size, double enlargement)
{
    const double window_w = static_cast<double>(level_prototype().get_scanner().get_detection_window_width());
    const double window_h = static_cast<double>(
        level_prototype().get_scanner().get_detection_window_height());
    std::vector<double> scales;
    for (double s = enlargement; size.width * s >= window_w && size.height * s >= window_h; s *= 5.0 / 6.0)
        scales.push_back(s);
    return scales;
}

std::vector<scored_face> search_level(detector_type& detector, const cv::Mat& pixels, double scale)
{
    cv::Mat level;
    cv::resize(pixels, level, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    std::vector<dlib::rect_detection> found;
    if (level.channels() == 1)
        detector(mat_view<unsigned char>{&level}, found, detection_threshold_shift);
    else
        detector(mat_view<dlib::rgb_pixel>{&level}, found, detection_threshold_shift);
    const double fx = static_cast<double>(pixels.cols) / level.cols;
    const double fy = static_cast<double>(pixels.rows) / level.rows;
    std::vector<scored_face> faces;
    for (const dlib::rect_detection& d : found) {
        const dlib::rectangle& r = d.rect;
        faces.push_back({d.detection_confidence,
                         cv::Rect2d(r.left() * fx, r.top() * fy, r.width() * fx, r.height() * fy)});
    }
    return faces;
}

// The largest level is about a third of the whole search (each level has
// 25/36 of the area of the one before), so it bounds the search's time
// whatever the number of workers: from four workers on, the others finish
// the rest of the levels before it ends. Every concurrent level holds its
// own enlarged copy and feature planes (about 10 MB each for the largest
// levels of a working picture), so further workers only add memory.
constexpr size_t most_workers = 4;

// Spreads the levels (indices into scales, largest first) over the
// workers, each to the worker with the least area so far.
std::vector<std::vector<size_t>> share_levels(const std::vector<double>& scales, size_t workers)
{
    std::vector<std::vector<size_t>> shares(workers);
    std::vector<double> load(workers, 0.0);
    for (size_t level = 0; level < scales.size(); ++level) {
        const size_t least = static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        shares[least].push_back(level);
        load[least] += scales[level] * scales[level];
    }
    return shares;
}

dlib::rectangle to_dlib(const cv::Rect2d& r)
{
    return dlib::rectangle(std::lround(r.x), std::lround(r.y), std::lround(r.x + r.width) - 1,
                           std::lround(r.y + r.height) - 1);
}

// The detector's own non-maximum suppression, across all levels: the
// strongest face wins over every face it overlaps.
std::vector<cv::Rect2d> suppress_overlaps(std::vector<scored_face> faces)
{
    std::stable_sort(faces.begin(), faces.end(),
                     [](const scored_face& a, const scored_face& b) { return a.confidence > b.confidence; });
    const dlib::test_box_overlap& overlaps = level_prototype().get_overlap_tester();
    std::vector<cv::Rect2d> kept;
    std::vector<dlib::rectangle> kept_boxes;
    for (const scored_face& face : faces) {
        const dlib::rectangle box = to_dlib(face.rect);
        const bool hidden = std::any_of(kept_boxes.begin(), kept_boxes.end(),
                                        [&](const dlib::rectangle& k) { return overlaps(k, box); });
        if (hidden)
            continue;
        kept.push_back(face.rect);
        kept_boxes.push_back(box);
    }
    return kept;
}

} // namespace

double enlargement_for(cv::Size size, bool highAccuracy)
{
    if (!highAccuracy)
        return 1.0;
    // Twice the size finds faces of about 40 pixels; the largest searched
    // level is kept to about 3 megapixels, so a picture of the working size
    // (1.2 megapixels) is enlarged about 1.6 times (faces from about 50
    // pixels).
    constexpr double most_pixels = 3.0e6;
    const double area = static_cast<double>(size.width) * size.height;
    if (area <= 0)
        return 1.0;
    return std::clamp(std::sqrt(most_pixels / area), 1.0, 2.0);
}

std::vector<cv::Rect2d> find_faces(const cv::Mat& pixels, double enlargement)
{
    CV_Assert(pixels.depth() == CV_8U && (pixels.channels() == 1 || pixels.channels() == 3));
    const std::vector<double> scales = level_scales(pixels.size(), enlargement);
    if (scales.empty())
        return {};
    const size_t workers = std::clamp<size_t>(
        std::min<size_t>(std::thread::hardware_concurrency(), most_workers), 1, scales.size());
    // Each level's faces are kept in their level's slot, so that the faces
    // reach the suppression in level order however the levels were shared.
    std::vector<std::vector<scored_face>> per_level(scales.size());
    std::vector<std::future<void>> searches;
    for (const std::vector<size_t>& share : share_levels(scales, workers)) {
        searches.push_back(std::async(std::launch::async, [&pixels, &scales, &per_level, share] {
            detector_type detector = detector_copy();
            for (size_t level : share)
                per_level[level] = search_level(detector, pixels, scales[level]);
        }));
    }
    for (auto& search : searches)
        search.get();
    std::vector<scored_face> all;
    for (const std::vector<scored_face>& faces : per_level)
        all.insert(all.end(), faces.begin(), faces.end());
    return suppress_overlaps(std::move(all));
}

} // namespace ci_faces
