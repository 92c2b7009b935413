#pragma once

// The landmark layout of the tracker model, shared by the trainer, the
// evaluator and the tests, and its relation to the 68-point labels of the
// annotated photos.
//
// Model indices (the outline and the eyes stand where the engine's face
// model reads its groups, landmark_groups.h):
//   0-18   face outline (tavro::chain_group), from the side of label 0 round
//          the chin (9) to the side of label 14, resampled evenly along the
//          labelled outline
//   19-24  brow on the side of outline 0 (labels 21-26, round the brow)
//   25-30  the other brow (labels 15-20)
//   31     nose tip (label 67)
//   32-39  eye on the side of outline 0 (tavro::pair_b_group): outer corner
//          (label 27), three points along the upper lid, inner corner
//          (label 29), three along the lower lid
//   40-47  the other eye (tavro::pair_a_group), the same way (corners labels
//          32 and 34)
//   48-49  pupils (labels 31, 36)
//   50-60  nose (labels 37-47)
//   61-72  outer lip line (labels 48-59)
//   73-79  inner lip line (labels 60-66)

#include "landmark_groups.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace tavro_training {

constexpr int label_count = 68;
constexpr int model_landmark_count = 80;

using tavro::chain_group;
using tavro::pair_a_group;
using tavro::pair_b_group;
// The outline's middle point, on the chin label.
constexpr int chin_index = chain_group.first + chain_group.count / 2;

// The eight labelled points every layout keeps exactly, with their model
// indices: outer and inner eye corners, the nose's lower centre, the mouth
// corners and the chin.
struct anchor {
    int label;
    int model_index;
};
constexpr std::array<anchor, 8> anchors{{
    {27, pair_b_group.first},
    {29, pair_b_group.first + 4},
    {32, pair_a_group.first},
    {34, pair_a_group.first + 4},
    {41, 54},
    {48, 61},
    {54, 67},
    {7, chin_index},
}};
// The outer eye corners, whose distance normalises every error.
constexpr int outer_eye_label_a = 27;
constexpr int outer_eye_label_b = 32;
constexpr int outer_eye_model_a = pair_b_group.first;
constexpr int outer_eye_model_b = pair_a_group.first;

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
