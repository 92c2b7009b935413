#include "TavroIO.h"

#include "Foundation/NSLog.h"
#include "conversion_steps.h"
#include "face_model.h"
#include "landmark_edits.h"
#include "memory_limits.h"
#include "people_detector.h"
#include "tracker_cache.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <iostream>
#include <utility>

namespace tavro {

const char* const no_face_message = "顔認識失敗(´・ω:;.:...";

namespace {

// Scales of the edits: narrower, flatter eyes and a slightly wider chin line.
constexpr double pair_scale_x = 0.85;
constexpr double pair_scale_y = 0.6;
constexpr double chain_scale_x = 1.1;
constexpr double chain_scale_y = 1.05;

constexpr int warp_alpha = 0;
constexpr int warp_grid = 10;

void print_line(const char* text) { std::cout << text << '\n' << std::flush; }

// A missing flag can never be set.
bool is_set(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// Runs one conversion body; a thrown message string or image-library error
// is printed and turns into the fallback. Memory running out, whoever
// finds it, is no fault of the photo: it leaves as out_of_memory. Anything
// else passes through.
template <class Result, class Body>
Result guarded(Body&& body, Result fallback)
{
    try {
        return body();
    } catch (const char* message) {
        print_line(message);
    } catch (const std::exception& error) {
        if (means_out_of_memory(error))
            throw memory_ran_out(error);
        if (const auto* opencv = dynamic_cast<const cv::Exception*>(&error))
            print_line(opencv->what());
        else
            throw;
    }
    return fallback;
}

} // namespace

cv::Mat limit_size(const cv::Mat& picture)
{
    const double pixels = static_cast<double>(picture.rows) * picture.cols;
    if (pixels <= max_working_pixels)
        return picture;
    const double s = std::sqrt(static_cast<double>(max_working_pixels) / pixels);
    const int width = static_cast<int>(s * picture.cols);
    const int height = static_cast<int>(s * picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return scaled;
}

cv::Mat sharpen(const cv::Mat& picture)
{
    const float k = -8.0f / 9.0f;
    const float c = 41.0f / 9.0f;
    float weights[9] = {0, k, 0, k, c, k, 0, k, 0};
    const cv::Mat kernel(3, 3, CV_32F, weights);
    const cv::Mat copy = picture.clone();
    cv::Mat sharpened;
    cv::filter2D(copy, sharpened, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    return sharpened;
}

bool track_face(face_model& model)
{
    fit_settings settings;
    settings.search_sizes = {cv::Size(21, 21), cv::Size(11, 11), cv::Size(5, 5)};
    settings.robust_fit = false;
    if (model.tracker.track(model.image, settings) == 0) {
        print_line("failed to track face");
        return false;
    }
    std::vector<cv::Point> fitted;
    fitted.reserve(model.tracker.points.size());
    for (const cv::Point2f& p : model.tracker.points)
        fitted.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    model.points = fitted;
    model.edited_points = std::move(fitted);
    return true;
}

void apply_pair_edit(face_model& model, double sx, double sy)
{
    model.edited_points = scale_pairs(model, sx, sy);
}

void apply_chain_edit(face_model& model, double sx, double sy)
{
    model.edited_points = scale_chain(model, sx, sy);
}

std::optional<std::vector<face_model>> track_regions(const std::vector<face_region>& regions,
                                                     const face_tracker& tracker,
                                                     const std::atomic<bool>* cancel, const track_step& track)
{
    const track_step& run_track = track ? track : track_step(track_face);
    std::vector<face_model> tracked;
    for (size_t i = 0; i < regions.size(); ++i) {
        print_line(is_set(cancel) ? "1" : "0");
        if (is_set(cancel)) {
            NSLog("io cancel");
            return std::nullopt;
        }
        face_model model(regions[i].view, tracker);
        if (!run_track(model))
            continue;
        model.face_index = static_cast<int>(i);
        apply_pair_edit(model, pair_scale_x, pair_scale_y);
        apply_chain_edit(model, chain_scale_x, chain_scale_y);
        tracked.push_back(model);
    }
    return tracked;
}

namespace {

// Steps 2 to 8: the faces found, tracked, edited and merged into one model of
// the working picture, or nullopt when the run was cancelled. The picture,
// its working copy, the detector's copy and the per-face models all end
// here, so that none of them is held through the sharpening and the warp.
std::optional<face_model> merged_faces(cv::Mat rgbx, const face_tracker& tracker,
                                       const std::atomic<bool>* cancel)
{
    const cv::Mat working = limit_size(rgbx);
    // A large picture is not needed past its working copy; when the caller
    // handed over its only reference, this frees it for the detection.
    rgbx.release();
    people_detector detector(working);
    const std::vector<face_region> regions = detector.detect_people();
    if (regions.empty())
        throw no_face_message;
    const std::optional<std::vector<face_model>> tracked = track_regions(regions, tracker, cancel);
    if (!tracked)
        return std::nullopt;
    return merge_face_models(working, *tracked, regions);
}

} // namespace

cv::Mat convert_picture(cv::Mat rgbx, const std::atomic<bool>* cancel)
{
    // The model is read once for the whole conversion, so that every face
    // is tracked with the same checked model, and a broken one is reported
    // as such rather than as a photo without a face.
    const checked_tracker model = load_bundled_tracker();
    if (!model.problem.empty())
        throw tracker_file_error(model.problem);
    CV_CheckTypeEQ(rgbx.type(), CV_8UC4, "the picture must be 8-bit with four channels");
    std::optional<face_model> merged = merged_faces(std::move(rgbx), model.tracker, cancel);
    if (!merged)
        return cv::Mat();
    merged->set_image(TavroIO::three_channel(sharpen(merged->image)));
    return merged->warp(warp_alpha, warp_grid);
}

} // namespace tavro

cv::Mat TavroIO::ExecuteTavroOnMat(const cv::Mat& rgbx, const std::atomic<bool>* isCancelled)
{
    return tavro::guarded([&] { return tavro::convert_picture(rgbx, isCancelled); }, cv::Mat());
}

UIImagePtr TavroIO::ExecuteTavro(const UIImagePtr& image, const std::atomic<bool>* isCancelled)
{
    // Keeps the picture alive for the whole call, whatever the caller does.
    const UIImagePtr held = image;
    return tavro::guarded(
        [&]() -> UIImagePtr {
            const cv::Mat result = tavro::convert_picture(cvMatFromUIImage(held), isCancelled);
            if (result.empty())
                return nullptr;
            return UIImageFromCVMat(result);
        },
        UIImagePtr());
}
