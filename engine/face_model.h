#pragma once

#include <opencv2/core.hpp>

#include "face_tracker.h"
#include "people_detector.h"

#include <vector>

namespace tavro {

// A picture with the landmarks fitted on it and their edited targets; the
// warp moves the picture's content from the one list to the other.
class warpable {
public:
    std::vector<cv::Point> points;
    std::vector<cv::Point> edited_points;
    cv::Mat image;

    // Keeps a deep copy of the picture, so a model cut from a view never
    // sees later changes of the whole picture.
    explicit warpable(const cv::Mat& picture);
    warpable(const warpable& other) = default;
    warpable& operator=(const warpable& other) = default;
    virtual ~warpable() = default;

    void set_image(const cv::Mat& src);
    // Both lists grow together, so a position always names one landmark.
    void add_point_pair(const cv::Point& p);
    // Warps image from points to edited_points and keeps the result as the
    // new image. Throws "Error: cannot warp without editing" (a C string)
    // when there is nothing to move.
    cv::Mat warp(int alpha, int grid_size);
};

// The face record: a warpable with the landmark groups that the edits move,
// its own tracker and the index of the face region it was tracked in.
class face_model : public warpable {
public:
    std::vector<int> pair_a_indices;
    std::vector<int> pair_b_indices;
    std::vector<int> chain_indices;
    face_tracker tracker;
    int face_index = -1;

    // Copies the picture and takes a tracker of its own, as the bundle's
    // tracker data file holds it now (load_bundled_tracker); when the file
    // is missing or refused, the default tracker, which fits nothing, after
    // one line on standard error saying why.
    explicit face_model(const cv::Mat& picture);
    // Copies the picture and takes a copy of `tracker` that shares no
    // matrix with it.
    face_model(const cv::Mat& picture, const face_tracker& tracker);
    face_model(const face_model& other) = default;
    face_model& operator=(const face_model& other) = default;
    ~face_model() override = default;

private:
    void init_pair_groups();
    void init_chain_group();
};

// One model of the whole picture holding every tracked model's landmarks,
// shifted by the top-left corner of the region each was tracked in. Models
// that were never tracked (face_index -1) add nothing.
face_model merge_face_models(const cv::Mat& picture, const std::vector<face_model>& models,
                             const std::vector<face_region>& regions);

} // namespace tavro
