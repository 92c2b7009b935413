#include "landmark_layout.h"

#include "curves.h"

#include <stdexcept>

namespace tavro_training {
namespace {

// Samples per labelled span of the dense curves that are resampled.
constexpr int curve_steps = 32;

// model_from_labels lays the points out in this order: the outline, two
// brows of 6, the nose tip, then the eye on the outline's first side and the
// other eye, 8 points each (add_eye). The engine reads its groups there.
constexpr int brow_count = 6;
constexpr int eye_point_count = 8;
static_assert(chain_group.first == 0, "the outline comes first");
static_assert(pair_b_group.first == chain_group.count + 2 * brow_count + 1
                  && pair_b_group.count == eye_point_count,
              "the first eye follows the outline, the brows and the nose tip");
static_assert(pair_a_group.first == pair_b_group.first + eye_point_count
                  && pair_a_group.count == eye_point_count,
              "the other eye follows the first");

int last_of(tavro::landmark_group group) { return group.first + group.count - 1; }

std::vector<cv::Point2f> pick(const std::vector<cv::Point2f>& labels, int first, int last)
{
    return std::vector<cv::Point2f>(labels.begin() + first, labels.begin() + last + 1);
}

std::vector<cv::Point2f> slice(const std::vector<cv::Point2f>& dense, int first, int last)
{
    return std::vector<cv::Point2f>(dense.begin() + first, dense.begin() + last + 1);
}

// 19 outline points: each half from the ends to the chin resampled on its
// own, so that the chin label stays exactly at the middle index.
void add_outline(const std::vector<cv::Point2f>& labels, std::vector<cv::Point2f>& out)
{
    const auto dense = catmull_rom(pick(labels, 0, 14), curve_steps, false);
    const int chin = 7 * curve_steps;
    const auto first = resample_evenly(slice(dense, 0, chin), chin_index + 1);
    const auto second = resample_evenly(slice(dense, chin, int(dense.size()) - 1),
                                        chain_group.count - chin_index);
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin() + 1, second.end());
}

// 8 eye points from the closed curve through outer corner, upper lid,
// inner corner and lower lid (labels first .. first + 3).
void add_eye(const std::vector<cv::Point2f>& labels, int first, std::vector<cv::Point2f>& out)
{
    const auto dense = catmull_rom(pick(labels, first, first + 3), curve_steps, true);
    const int inner = 2 * curve_steps;
    const auto upper = resample_evenly(slice(dense, 0, inner), 5);
    const auto lower = resample_evenly(slice(dense, inner, 4 * curve_steps), 5);
    out.insert(out.end(), upper.begin(), upper.end());
    out.insert(out.end(), lower.begin() + 1, lower.end() - 1);
}

void add_labels(const std::vector<cv::Point2f>& labels, int first, int last, std::vector<cv::Point2f>& out)
{
    out.insert(out.end(), labels.begin() + first, labels.begin() + last + 1);
}

std::array<int, model_landmark_count> make_mirror_partner()
{
    std::array<int, model_landmark_count> m{};
    for (int i = 0; i < model_landmark_count; ++i)
        m[size_t(i)] = i;
    auto pair = [&](int a, int b) {
        m[size_t(a)] = b;
        m[size_t(b)] = a;
    };
    for (int i = 0; i < chain_group.count / 2; ++i)
        pair(chain_group.first + i, last_of(chain_group) - i);
    for (int k = 0; k < brow_count; ++k)
        pair(19 + k, 25 + k);
    for (int k = 0; k < eye_point_count; ++k)
        pair(pair_b_group.first + k, pair_a_group.first + k);
    pair(48, 49);
    for (int k = 0; k < 4; ++k) // nose sides, labels 37-40 against 45-42
        pair(50 + k, 58 - k);
    pair(59, 60);
    for (int k = 0; k < 3; ++k) { // lips: 48-50 against 54-52, 55-56 against 59-58
        pair(61 + k, 67 - k);
        if (k < 2)
            pair(68 + k, 72 - k);
    }
    pair(73, 75); // inner lip corners, labels 60 and 62
    pair(76, 78); // labels 63 and 65
    return m;
}

void add_chain(std::vector<std::array<int, 2>>& c, int first, int last, bool closed)
{
    for (int i = first; i < last; ++i)
        c.push_back({i, i + 1});
    if (closed)
        c.push_back({last, first});
}

} // namespace

std::vector<cv::Point2f> model_from_labels(const std::vector<cv::Point2f>& labels)
{
    if (labels.size() != size_t(label_count))
        throw std::invalid_argument("model_from_labels: expected 68 labelled points");
    std::vector<cv::Point2f> out;
    out.reserve(size_t(model_landmark_count));
    add_outline(labels, out);
    add_labels(labels, 21, 26, out);
    add_labels(labels, 15, 20, out);
    add_labels(labels, 67, 67, out);
    add_eye(labels, 27, out);
    add_eye(labels, 32, out);
    add_labels(labels, 31, 31, out);
    add_labels(labels, 36, 36, out);
    add_labels(labels, 37, 47, out);
    add_labels(labels, 48, 59, out);
    add_labels(labels, 60, 66, out);
    return out;
}

const std::array<int, model_landmark_count>& mirror_partner()
{
    static const std::array<int, model_landmark_count> partner = make_mirror_partner();
    return partner;
}

std::vector<cv::Point2f> mirror_shape(const std::vector<cv::Point2f>& model_points, int width)
{
    if (model_points.size() != size_t(model_landmark_count))
        throw std::invalid_argument("mirror_shape: not a model shape");
    std::vector<cv::Point2f> out(model_points.size());
    const auto& partner = mirror_partner();
    for (size_t i = 0; i < model_points.size(); ++i) {
        const cv::Point2f& p = model_points[i];
        out[size_t(partner[i])] = cv::Point2f(float(width - 1) - p.x, p.y);
    }
    return out;
}

std::vector<std::array<int, 2>> connections()
{
    std::vector<std::array<int, 2>> c;
    add_chain(c, chain_group.first, last_of(chain_group), false);
    add_chain(c, 19, 24, true);
    add_chain(c, 25, 30, true);
    add_chain(c, pair_b_group.first, last_of(pair_b_group), true);
    add_chain(c, pair_a_group.first, last_of(pair_a_group), true);
    add_chain(c, 50, 58, false);
    c.push_back({59, 31});
    c.push_back({31, 60});
    add_chain(c, 61, 72, true);
    add_chain(c, 73, 78, true);
    return c;
}

} // namespace tavro_training
