#pragma once

#include "face_model.h"

#include <opencv2/core.hpp>

#include <array>
#include <vector>

// Edits that move landmark groups of a face model. They read and build on
// the model's edited_points (never points) and return the new list for the
// caller to store; only the chain edit changes the model (the midpoints it
// inserts).
namespace tavro {

// min x, max x, min y, max y of a non-empty list.
std::array<int, 4> bounding_box(const std::vector<cv::Point>& points);

// Scales the list about the centre of its bounding box; offsets are
// truncated toward zero, so both sides shrink alike.
std::vector<cv::Point> scale_points(const std::vector<cv::Point>& points, double sx, double sy);

std::vector<cv::Point> points_of(const face_model& model, const std::vector<int>& indices);

// A copy of edited_points with entry indices[k] replaced by points[k].
// Throws std::invalid_argument when the two lists differ in length.
std::vector<cv::Point> tranformed_face(const face_model& model, const std::vector<int>& indices,
                                       const std::vector<cv::Point>& points);

std::vector<cv::Point> pair_a_points(const face_model& model);
std::vector<cv::Point> pair_b_points(const face_model& model);
std::vector<cv::Point> chain_points(const face_model& model);
std::vector<cv::Point> face_with_pair_a(const face_model& model, const std::vector<cv::Point>& points);
std::vector<cv::Point> face_with_pair_b(const face_model& model, const std::vector<cv::Point>& points);
std::vector<cv::Point> face_with_chain(const face_model& model, const std::vector<cv::Point>& points);

// The two pair groups, each scaled about its own centre. Throws
// std::invalid_argument unless both scales are larger than 0.
std::vector<cv::Point> scale_pairs(const face_model& model, double sx, double sy);

// Densifies the chain (a midpoint into every gap longer than 30 pixels,
// added to the model) and scales it about its centre. Throws
// std::invalid_argument unless both scales are larger than 0.
std::vector<cv::Point> scale_chain(face_model& model, double sx, double sy);

} // namespace tavro
