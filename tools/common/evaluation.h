#pragma once

#include "labelled_photos.h"

#include "face_tracker.h"

#include <opencv2/core.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace tavro_training {

// Mean distance of the 8 anchor landmarks from their labels, divided by the
// distance between the labelled outer eye corners.
double anchor_error(const std::vector<cv::Point2f>& model_points, const std::vector<cv::Point2f>& labels);

// The same over every model landmark, against the labels mapped into the
// model's layout.
double all_points_error(const std::vector<cv::Point2f>& model_points, const std::vector<cv::Point2f>& labels);

// Per anchor, the distance from its label over the outer-eye-corner distance.
std::vector<double> anchor_distances(const std::vector<cv::Point2f>& model_points,
                                     const std::vector<cv::Point2f>& labels);

// One photo run through the conversion's own path: people detector, the
// region that holds the labelled face, a tracker freshly loaded from the
// file, and `track` with the conversion's settings.
struct photo_result {
    std::string name;
    bool found = false;   // region and initialiser detection both found the face
    bool tracked = false; // track returned 1
    double anchor = 0, all_points = 0, initial_anchor = 0;
    double projected_anchor = 0;   // labels projected onto the shape model
    double from_labels_anchor = 0; // the fit started from the labels
    std::vector<double> per_anchor;
    cv::Mat drawn; // region with the fitted landmarks (RGBX), when asked
};

photo_result evaluate_photo(const labelled_photo& photo, const std::string& tracker_path, bool draw);

// evaluate_photo over many photos at once, results in the photos' order.
// Progress goes to `progress_to` when given (see progress.h).
std::vector<photo_result> evaluate_photos(const std::vector<labelled_photo>& photos,
                                          const std::string& tracker_path, bool draw,
                                          std::FILE* progress_to = nullptr);

// Summary statistics of the tracked photos.
struct evaluation_summary {
    int photos = 0, found = 0, tracked = 0;
    double anchor_mean = 0, anchor_median = 0;
    double all_points_mean = 0, all_points_median = 0;
    double initial_mean = 0, initial_median = 0;
    double projected_mean = 0, projected_median = 0;
    double from_labels_mean = 0, from_labels_median = 0;
    std::vector<double> per_anchor_mean; // in the order of `anchors`
};

evaluation_summary summarise(const std::vector<photo_result>& results);

} // namespace tavro_training
