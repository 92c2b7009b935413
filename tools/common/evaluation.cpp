/*
 * Measures how well a tracker fits labelled photos, taking each photo through the conversion's own
 * path and dividing every landmark distance by the labelled outer-eye-corner distance.
 * evaluate_photo loads the photo and shrinks it with working_image. It finds the face region with
 * find_face_like_conversion, moves the labels into region coordinates and tracks with a deep copy
 * of the model. evaluate_photos spreads that over threads, and summarise reduces the results to
 * means and medians.
 */
#include "evaluation.h"

#include "conversion_path.h"
#include "initialiser_offsets.h"
#include "landmark_layout.h"
#include "progress.h"
#include "tracker_cache.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace tavro_training {
namespace {

double eye_distance(const std::vector<cv::Point2f>& labels)
{
    return cv::norm(labels[size_t(outer_eye_label_a)] - labels[size_t(outer_eye_label_b)]);
}

void check(const std::vector<cv::Point2f>& model_points, const std::vector<cv::Point2f>& labels)
{
    // Every metric needs exactly model_landmark_count fitted points and label_count labels; any
    // other count throws before indexing.
    if (model_points.size() != size_t(model_landmark_count) || labels.size() != size_t(label_count))
        throw std::invalid_argument("error metric: wrong point counts");
}

double mean(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    // v is taken by value, so sorting leaves the caller's vector alone. An even count averages the
    // two middle values: {1, 2, 4, 9} gives 3.
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

std::vector<cv::Point2f> shifted(std::vector<cv::Point2f> points, cv::Point2f by)
{
    for (auto& p : points)
        p += by;
    return points;
}

// What bounds the fit on this face: the labels projected onto the shape
// model (the best the model can express), and the fit started from the
// labels instead of the initialiser (what the patch experts do to a
// perfect start).
void measure_limits(tavro::face_tracker& tracker, const cv::Mat& region,
                    const std::vector<cv::Point2f>& labels, photo_result& r)
{
    // calc_params sets the shape model's parameters from the labels in model layout, and
    // calc_points gives back the points those parameters express.
    const std::vector<cv::Point2f> truth = model_from_labels(labels);
    tracker.smodel.calc_params(truth, cv::Mat(), 3.0f);
    r.projected_anchor = anchor_error(tracker.smodel.calc_points(), labels);
    cv::Mat grey;
    cv::cvtColor(region, grey, cv::COLOR_RGB2GRAY);
    std::vector<cv::Point2f> points = truth;
    // Each search size, in fit_settings' order, refines the previous result, starting from the
    // labels instead of the initialiser's placement.
    for (const cv::Size& size : tavro::fit_settings().search_sizes)
        points = tracker.fit(grey, points, size);
    r.from_labels_anchor = anchor_error(points, labels);
}

} // namespace

std::vector<double> anchor_distances(const std::vector<cv::Point2f>& model_points,
                                     const std::vector<cv::Point2f>& labels)
{
    check(model_points, labels);
    const double d = eye_distance(labels);
    std::vector<double> out;
    for (const anchor& a : anchors)
        out.push_back(cv::norm(model_points[size_t(a.model_index)] - labels[size_t(a.label)]) / d);
    return out;
}

double anchor_error(const std::vector<cv::Point2f>& model_points, const std::vector<cv::Point2f>& labels)
{
    return mean(anchor_distances(model_points, labels));
}

double all_points_error(const std::vector<cv::Point2f>& model_points, const std::vector<cv::Point2f>& labels)
{
    check(model_points, labels);
    const std::vector<cv::Point2f> truth = model_from_labels(labels);
    double sum = 0;
    for (size_t i = 0; i < truth.size(); ++i)
        sum += cv::norm(model_points[i] - truth[i]);
    return sum / double(truth.size()) / eye_distance(labels);
}

photo_result evaluate_photo(const labelled_photo& photo, const tavro::face_tracker& model, bool draw)
{
    photo_result r;
    r.name = photo.name;
    double scale = 1.0;
    const cv::Mat photo_pixels = load_rgbx(photo.image_path);
    check_labels_on_photo(photo, photo_pixels.size());
    const cv::Mat working = working_image(photo_pixels, scale);
    std::vector<cv::Point2f> labels = photo.labels;
    // The labels are scaled by the photo's own factor, so they sit in working-image coordinates,
    // and their centroid is the point whose region is sought.
    for (auto& p : labels)
        p *= float(scale);
    const found_face found = find_face_like_conversion(working, centroid(labels));
    r.found = found.face_found;
    if (!r.found)
        return r;
    // From here on the labels are in region coordinates, like the face rectangle and the tracker's
    // points.
    labels = shifted(labels, -cv::Point2f(found.region.rect.tl()));

    // The fit writes into the shape model's parameters, and other photos
    // are measured from the same model at once: this photo's own copy.
    tavro::face_tracker tracker = tavro::deep_copy(model);
    // Scores the initialiser's start before any fit: the reference shape placed in the detected
    // face rectangle.
    r.initial_anchor = anchor_error(
        place_reference(tracker.detector.reference, tracker.detector.offset, found.face), labels);
    // track works on a copy of the region, so the drawing lands on that copy and the region's own
    // view stays as it was for measure_limits.
    cv::Mat image = found.region.view.clone();
    r.tracked = tracker.track(image, tavro::fit_settings()) != 0;
    if (!r.tracked)
        return r;
    r.per_anchor = anchor_distances(tracker.points, labels);
    r.anchor = mean(r.per_anchor);
    r.all_points = all_points_error(tracker.points, labels);
    if (draw) {
        tracker.draw(image, cv::Scalar(255, 0, 0, 255), cv::Scalar(0, 255, 0, 255));
        r.drawn = image;
    }
    // Runs last because it rewrites the copy's shape model parameters, so the fitted figures must
    // be taken before it.
    measure_limits(tracker, found.region.view, labels, r);
    return r;
}

tavro::face_tracker read_evaluated_model(const std::string& tracker_path)
{
    tavro::checked_tracker checked = tavro::read_checked_tracker(tracker_path);
    if (!checked.problem.empty())
        throw std::runtime_error(tracker_path + ": " + checked.problem);
    return std::move(checked.tracker);
}

std::vector<photo_result> evaluate_photos(const std::vector<labelled_photo>& photos,
                                          const tavro::face_tracker& model, bool draw, std::FILE* progress_to)
{
    std::unique_ptr<progress> shown;
    if (progress_to)
        shown = std::make_unique<progress>("measuring photos", long(photos.size()), progress_to);
    // Sized in advance so that each parallel iteration writes only its own slot, which keeps the
    // results in the photos' order whatever order the threads run in.
    std::vector<photo_result> results(photos.size());
    cv::parallel_for_(cv::Range(0, int(photos.size())), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k) {
            results[size_t(k)] = evaluate_photo(photos[size_t(k)], model, draw);
            if (shown)
                shown->advance();
        }
    });
    return results;
}

std::vector<photo_result> evaluate_photos(const std::vector<labelled_photo>& photos,
                                          const std::string& tracker_path, bool draw, std::FILE* progress_to)
{
    return evaluate_photos(photos, read_evaluated_model(tracker_path), draw, progress_to);
}

evaluation_summary summarise(const std::vector<photo_result>& results)
{
    evaluation_summary s;
    std::vector<double> anchor, all, initial, projected, from_labels;
    s.per_anchor_mean.assign(anchors.size(), 0.0);
    for (const photo_result& r : results) {
        ++s.photos;
        // found counts photos whose face was found even when tracking then failed. The initial
        // figures cover found photos; every other figure covers only tracked ones.
        s.found += r.found;
        if (r.found)
            initial.push_back(r.initial_anchor);
        if (!r.tracked)
            continue;
        ++s.tracked;
        anchor.push_back(r.anchor);
        projected.push_back(r.projected_anchor);
        from_labels.push_back(r.from_labels_anchor);
        all.push_back(r.all_points);
        for (size_t k = 0; k < anchors.size(); ++k)
            s.per_anchor_mean[k] += r.per_anchor[k];
    }
    // With no tracked photo the sums stay 0, and max(1, ...) keeps the divisor from being zero.
    // mean and median likewise give 0 for empty lists.
    for (double& v : s.per_anchor_mean)
        v /= std::max(1, s.tracked);
    s.anchor_mean = mean(anchor);
    s.anchor_median = median(anchor);
    s.all_points_mean = mean(all);
    s.all_points_median = median(all);
    s.initial_mean = mean(initial);
    s.initial_median = median(initial);
    s.projected_mean = mean(projected);
    s.projected_median = median(projected);
    s.from_labels_mean = mean(from_labels);
    s.from_labels_median = median(from_labels);
    return s;
}

} // namespace tavro_training
