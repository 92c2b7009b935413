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
// region that holds the labelled face, a copy of the model, and `track`
// with the conversion's settings.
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

// Requires: `model` a tracker that read_checked_tracker gave with no
// problem.
// Gives the photo measured with a deep copy of `model` (the fit writes into
// the shape model's parameters), so `model` is left as it was and may be
// shared by photos measured at once on other threads.
photo_result evaluate_photo(const labelled_photo& photo, const tavro::face_tracker& model, bool draw);

// Requires nothing of the path.
// Gives the tracker in the file at `tracker_path`, read once through
// read_checked_tracker; throws std::runtime_error "PATH: problem" when it
// is refused.
tavro::face_tracker read_evaluated_model(const std::string& tracker_path);

// evaluate_photo over many photos at once, results in the photos' order,
// every photo measured from the one `model`. Progress goes to
// `progress_to` when given (see progress.h).
std::vector<photo_result> evaluate_photos(const std::vector<labelled_photo>& photos,
                                          const tavro::face_tracker& model, bool draw,
                                          std::FILE* progress_to = nullptr);

// The same with the model in the file at `tracker_path`, read and checked
// once for the whole run (read_evaluated_model, whose error it throws): a
// file replaced while the photos are measured changes nothing, and the
// figures are never of two models.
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
