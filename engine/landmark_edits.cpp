/*
 * Computes the landmark edits of a face model as new edited_points lists. Each edit picks a
 * group's entries from edited_points by index, scales them about the truncated centre of their
 * bounding box, and writes them back into a copy of the full list. scale_pairs does this for
 * groups a and b separately and merges the two copies. scale_chain first inserts midpoints into
 * long gaps of the outline, appending each as a new landmark pair and chain index, then scales the
 * grown chain. Scale and range checks run before any change, so a refused edit leaves the model
 * untouched.
 */
#include "landmark_edits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tavro {

namespace {

// A longer gap between chain neighbours would warp as a visible kink.
constexpr double max_chain_gap = 30.0;

void require_positive_scales(double sx, double sy)
{
    // Written so that NaN is rejected too.
    if (!(sx > 0) || !(sy > 0))
        throw std::invalid_argument("scale must be larger than 0");
}

// A tracker data file with fewer landmarks than the groups name would make
// the edits read past the lists; refuse before anything changes.
void require_group_in_range(const face_model& model, const std::vector<int>& group)
{
    const size_t size = std::min(model.points.size(), model.edited_points.size());
    for (int index : group) {
        if (index < 0 || static_cast<size_t>(index) >= size)
            throw std::invalid_argument("landmark group reaches past the points");
    }
}

// Truncates toward zero: low 3 and high 8 give 5.5, kept as 5; low -8 and high -3 give -5.5, kept
// as -5.
int truncated_centre(int low, int high) { return static_cast<int>(static_cast<double>(low + high) * 0.5); }

int scaled_about(int value, int centre, double scale)
{
    // The offset is truncated before the centre is added back: value 13, centre 10, scale 1.5 give
    // 4.5, so 14; value 7 gives -4.5, so 6; both end 4 away from the centre.
    return static_cast<int>(static_cast<double>(value - centre) * scale) + centre;
}

cv::Point midpoint(const cv::Point& p, const cv::Point& q)
{
    // Halves in double and truncates each coordinate: (0,0) and (5,-5) give (2,-2).
    return {static_cast<int>((static_cast<double>(p.x) + q.x) / 2.0),
            static_cast<int>((static_cast<double>(p.y) + q.y) / 2.0)};
}

double distance(const cv::Point& p, const cv::Point& q)
{
    const double dx = static_cast<double>(p.x) - q.x;
    const double dy = static_cast<double>(p.y) - q.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Each gap of the snapshot gets at most one midpoint: inserted points are
// never paired again.
void densify_chain(face_model& model)
{
    // A copy, because add_point_pair grows the lists while the loop runs. New indices go at the
    // end of chain_indices, not between the neighbours they split, and each new pair starts with
    // its point and edited point both at the midpoint.
    const std::vector<cv::Point> chain = chain_points(model);
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
        // A gap of exactly 30 gets no midpoint; (0,0) to (40,0) is 40 apart, so (20,0) is added.
        if (distance(chain[k], chain[k + 1]) > max_chain_gap) {
            model.add_point_pair(midpoint(chain[k], chain[k + 1]));
            model.chain_indices.push_back(static_cast<int>(model.points.size()) - 1);
        }
    }
}

} // namespace

std::array<int, 4> bounding_box(const std::vector<cv::Point>& points)
{
    if (points.empty())
        throw std::invalid_argument("bounding_box: empty list");
    // Starts from the first point so no sentinel is needed; a single point gives a box of zero
    // size.
    std::array<int, 4> box{points[0].x, points[0].x, points[0].y, points[0].y};
    for (const cv::Point& p : points) {
        box[0] = std::min(box[0], p.x);
        box[1] = std::max(box[1], p.x);
        box[2] = std::min(box[2], p.y);
        box[3] = std::max(box[3], p.y);
    }
    return box;
}

std::vector<cv::Point> scale_points(const std::vector<cv::Point>& points, double sx, double sy)
{
    if (points.empty())
        return {};
    const std::array<int, 4> box = bounding_box(points);
    const int cx = truncated_centre(box[0], box[1]);
    const int cy = truncated_centre(box[2], box[3]);
    std::vector<cv::Point> scaled;
    scaled.reserve(points.size());
    for (const cv::Point& p : points)
        scaled.emplace_back(scaled_about(p.x, cx, sx), scaled_about(p.y, cy, sy));
    return scaled;
}

std::vector<cv::Point> points_of(const face_model& model, const std::vector<int>& indices)
{
    std::vector<cv::Point> picked;
    picked.reserve(indices.size());
    for (int index : indices)
        picked.push_back(model.edited_points.at(static_cast<size_t>(index)));
    return picked;
}

std::vector<cv::Point> tranformed_face(const face_model& model, const std::vector<int>& indices,
                                       const std::vector<cv::Point>& points)
{
    if (indices.size() != points.size())
        throw std::invalid_argument("tranformed_face: bad arguments");
    // Entries outside indices keep their edited values; an index past the list throws
    // std::out_of_range from at.
    std::vector<cv::Point> face = model.edited_points;
    for (size_t k = 0; k < indices.size(); ++k)
        face.at(static_cast<size_t>(indices[k])) = points[k];
    return face;
}

std::vector<cv::Point> pair_a_points(const face_model& model)
{
    const std::vector<int> indices = model.pair_a_indices;
    return points_of(model, indices);
}

std::vector<cv::Point> pair_b_points(const face_model& model)
{
    const std::vector<int> indices = model.pair_b_indices;
    return points_of(model, indices);
}

std::vector<cv::Point> chain_points(const face_model& model)
{
    const std::vector<int> indices = model.chain_indices;
    return points_of(model, indices);
}

std::vector<cv::Point> face_with_pair_a(const face_model& model, const std::vector<cv::Point>& points)
{
    const std::vector<int> indices = model.pair_a_indices;
    return tranformed_face(model, indices, points);
}

std::vector<cv::Point> face_with_pair_b(const face_model& model, const std::vector<cv::Point>& points)
{
    const std::vector<int> indices = model.pair_b_indices;
    return tranformed_face(model, indices, points);
}

std::vector<cv::Point> face_with_chain(const face_model& model, const std::vector<cv::Point>& points)
{
    const std::vector<int> indices = model.chain_indices;
    return tranformed_face(model, indices, points);
}

std::vector<cv::Point> scale_pairs(const face_model& model, double sx, double sy)
{
    require_positive_scales(sx, sy);
    require_group_in_range(model, model.pair_a_indices);
    require_group_in_range(model, model.pair_b_indices);
    // Each call replaces only its own group in a fresh copy, so the group b entries are copied
    // over from the second list; an index in both groups ends with the b value.
    std::vector<cv::Point> result = face_with_pair_a(model, scale_points(pair_a_points(model), sx, sy));
    const std::vector<cv::Point> with_b = face_with_pair_b(model, scale_points(pair_b_points(model), sx, sy));
    for (int index : model.pair_b_indices)
        result[static_cast<size_t>(index)] = with_b[static_cast<size_t>(index)];
    return result;
}

std::vector<cv::Point> scale_chain(face_model& model, double sx, double sy)
{
    require_positive_scales(sx, sy);
    require_group_in_range(model, model.chain_indices);
    // Runs after the checks so a refused call adds no midpoints; each midpoint lies between its
    // two neighbours, so the chain's box and scale centre stay the same.
    densify_chain(model);
    return face_with_chain(model, scale_points(chain_points(model), sx, sy));
}

} // namespace tavro
