#pragma once

// The landmark layout of the tracker model, shared by the trainer, the
// evaluator and the tests, and its relation to the 68-point labels of the
// annotated photos.
//
// Model indices:
//   0-18   face outline, from the side of label 0 round the chin (9) to the
//          side of label 14, resampled evenly along the labelled outline
//   19-24  brow on the side of outline 0 (labels 21-26, round the brow)
//   25-30  the other brow (labels 15-20)
//   31     nose tip (label 67)
//   32-39  eye on the side of outline 0: outer corner (label 27), three
//          points along the upper lid, inner corner (label 29), three along
//          the lower lid
//   40-47  the other eye, the same way (corners labels 32 and 34)
//   48-49  pupils (labels 31, 36)
//   50-60  nose (labels 37-47)
//   61-72  outer lip line (labels 48-59)
//   73-79  inner lip line (labels 60-66)

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace tavro_training {

constexpr int label_count = 68;
constexpr int model_landmark_count = 80;

constexpr int outline_first = 0;
constexpr int outline_count = 19;
constexpr int chin_index = 9;
constexpr int eye_a_first = 32;
constexpr int eye_b_first = 40;
constexpr int eye_point_count = 8;

// The eight labelled points every layout keeps exactly, with their model
// indices: outer and inner eye corners, the nose's lower centre, the mouth
// corners and the chin.
struct anchor {
    int label;
    int model_index;
};
constexpr std::array<anchor, 8> anchors{{
    {27, 32},
    {29, 36},
    {32, 40},
    {34, 44},
    {41, 54},
    {48, 61},
    {54, 67},
    {7, 9},
}};
// The outer eye corners, whose distance normalises every error.
constexpr int outer_eye_label_a = 27;
constexpr int outer_eye_label_b = 32;
constexpr int outer_eye_model_a = 32;
constexpr int outer_eye_model_b = 40;

// Maps 68 labelled points to the model's layout (model_landmark_count
// points). Throws std::invalid_argument for any other count.
std::vector<cv::Point2f> model_from_labels(const std::vector<cv::Point2f>& labels);

// mirror_partner()[i] is the model landmark that i becomes in a mirrored
// picture.
const std::array<int, model_landmark_count>& mirror_partner();

// The same points seen in the picture mirrored about a vertical axis: x
// becomes (width - 1 - x) and every landmark swaps with its partner.
std::vector<cv::Point2f> mirror_shape(const std::vector<cv::Point2f>& model_points, int width);

// Pairs of landmarks joined when the tracker draws its landmarks.
std::vector<std::array<int, 2>> connections();

} // namespace tavro_training
