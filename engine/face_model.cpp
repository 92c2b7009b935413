/*
 * Builds face records and warps them. A warpable keeps its own copy of the picture and two
 * landmark lists of equal length, and warp hands both lists to the MLS similarity warper, then
 * stores the output as the new picture. A face model also takes a deep copy of a tracker and the
 * index runs of the groups its edits move. merge_face_models gathers every tracked model's lists
 * into one model of the whole picture, shifted into picture coordinates, so that a single warp
 * moves all faces at once.
 */
#include "face_model.h"

#include "ImgWarp_MLS.h"
#include "landmark_groups.h"
#include "tracker_cache.h"

#include <iostream>

namespace tavro {

warpable::warpable(const cv::Mat& picture) : image(picture.clone()) {}

void warpable::set_image(const cv::Mat& src) { image = src.clone(); }

void warpable::add_point_pair(const cv::Point& p)
{
    points.push_back(p);
    edited_points.push_back(p);
}

cv::Mat warpable::warp(int alpha, int grid_size)
{
    if (edited_points.empty())
        throw "Error: cannot warp without editing";
    ImgWarp_MLS_Similarity warper;
    warper.alpha = static_cast<double>(alpha);
    warper.gridSpacing = grid_size;
    // The output has the input's size; points and edited_points are paired by position, which
    // add_point_pair keeps.
    cv::Mat result = warper.warpImage(image, points, edited_points, image.cols, image.rows, 1.0);
    set_image(result);
    return result;
}

namespace {

face_tracker bundled_tracker()
{
    checked_tracker read = load_bundled_tracker();
    if (!read.problem.empty())
        std::cerr << read.problem << std::endl;
    return std::move(read.tracker);
}

} // namespace

// Delegates with a default tracker first so the groups are set up, then replaces it; a reported
// problem is only printed, and whatever the reading gave is kept.
face_model::face_model(const cv::Mat& picture) : face_model(picture, face_tracker())
{
    tracker = bundled_tracker();
}

face_model::face_model(const cv::Mat& picture, const face_tracker& model)
    : warpable(picture), tracker(deep_copy(model))
{
    init_pair_groups();
    init_chain_group();
}

void face_model::init_pair_groups()
{
    pair_a_indices = indices_of(pair_a_group);
    pair_b_indices = indices_of(pair_b_group);
}

void face_model::init_chain_group() { chain_indices = indices_of(chain_group); }

face_model merge_face_models(const cv::Mat& picture, const std::vector<face_model>& models,
                             const std::vector<face_region>& regions)
{
    // The merged model is only warped: it needs no tracker.
    face_model merged(picture, face_tracker());
    std::vector<cv::Point> sources;
    std::vector<cv::Point> targets;
    for (const face_model& m : models) {
        if (m.face_index == -1)
            continue;
        // regions.at throws std::out_of_range when a model's index lies past the region list.
        const cv::Point offset = regions.at(static_cast<size_t>(m.face_index)).rect.tl();
        for (size_t k = 0; k < m.points.size(); ++k) {
            sources.push_back(m.points[k] + offset);
            targets.push_back(m.edited_points[k] + offset);
        }
    }
    merged.points = std::move(sources);
    merged.edited_points = std::move(targets);
    return merged;
}

} // namespace tavro
