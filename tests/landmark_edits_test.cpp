/*
 * Checks the landmark edit helpers against hand-worked integer results: point scaling about a
 * truncated centre, bounding boxes, index replacement on a copy of the model, scaling of the
 * paired groups 32..39 and 40..47, and chain scaling that first inserts midpoints into gaps longer
 * than 30 pixels. Each test builds a fresh model with model_with and moves only the landmarks it
 * checks through place. Most tests also check what the edits leave alone, such as the tracked
 * points, points outside the edited groups, and the model when it is given bad input.
 */
#include "face_model.h"
#include "landmark_edits.h"
#include "test_bundle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

using points = std::vector<cv::Point>;

// A model with n landmarks laid out so that no two chain neighbours are more
// than 30 pixels apart; tests move the points they care about.
class edits : public testing::Test {
protected:
    tavro_test::scoped_bundle bundle{false};

    // Pair k sits at (200 + 2k, 300 + k % 5), so neighbours differ by 2 in x and at most 4 in y; k
    // = 4 is (208, 304) and k = 5 is (210, 300).
    static tavro::face_model model_with(int n)
    {
        tavro::face_model model(cv::Mat(8, 8, CV_8UC4, cv::Scalar::all(0)));
        for (int k = 0; k < n; ++k)
            model.add_point_pair(cv::Point(200 + 2 * k, 300 + k % 5));
        return model;
    }

    // Writes both vectors so the tracked and edited positions agree; scale_chain's inserted
    // midpoint is checked in both.
    static void place(tavro::face_model& model, int index, cv::Point p)
    {
        model.points[index] = p;
        model.edited_points[index] = p;
    }
};

// One scale_points call: the input points, the two factors and the exact integer result.
struct scale_case {
    points in;
    double sx;
    double sy;
    points out;
};

TEST_F(edits, scale_points_truncates_offsets_toward_the_centre)
{
    // First case: the centre is 100 and the offsets are ±10, and ±8.5 truncates to ±8, giving 92
    // and 108. Second case: the centre 15.5 truncates to 15, so the offsets are -5 and +6, which
    // scale to -2.5 → -2 and 3, giving 13 and 18.
    const std::vector<scale_case> cases = {
        {{{90, 0}, {110, 0}}, 0.85, 1.0, {{92, 0}, {108, 0}}},
        {{{10, 0}, {21, 0}}, 0.5, 1.0, {{13, 0}, {18, 0}}},
        // Negative coordinates: the centre -15.5 truncates to -15, not -16.
        {{{-21, 0}, {-10, 0}}, 0.5, 1.0, {{-18, 0}, {-13, 0}}},
        {{{0, 10}, {0, 21}, {0, 15}}, 1.0, 2.0, {{0, 5}, {0, 27}, {0, 15}}},
        {{{7, 9}}, 3.0, 0.1, {{7, 9}}},
        {{}, 0.5, 0.5, {}},
    };
    for (const scale_case& c : cases)
        EXPECT_EQ(tavro::scale_points(c.in, c.sx, c.sy), c.out) << "first of " << c.in.size();
}

TEST_F(edits, bounding_box_is_min_x_max_x_min_y_max_y)
{
    // The result is ordered min x, max x, min y, max y, not two corner points.
    const std::array<int, 4> box = tavro::bounding_box({{5, -2}, {-3, 8}, {9, 1}});
    EXPECT_EQ(box, (std::array<int, 4>{-3, 9, -2, 8}));
}

TEST_F(edits, tranformed_face_replaces_the_indexed_entries_of_a_copy)
{
    tavro::face_model model = model_with(4);
    const points before = model.edited_points;
    // The indices and points pair up by position: index 3 gets (1,1) and index 1 gets (2,2).
    const points face = tavro::tranformed_face(model, {3, 1}, {{1, 1}, {2, 2}});
    EXPECT_EQ(face, (points{before[0], {2, 2}, before[2], {1, 1}}));
    EXPECT_EQ(model.edited_points, before);
    // Two indices with one point is a length mismatch, and it throws with this exact message.
    try {
        tavro::tranformed_face(model, {0, 1}, {{1, 1}});
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "tranformed_face: bad arguments");
    }
}

TEST_F(edits, pair_edit_scales_each_group_about_its_own_centre)
{
    tavro::face_model model = model_with(48);
    // Group a (40..47) spans x 100..120, group b (32..39) spans x 300..340.
    for (int k = 0; k < 8; ++k) {
        // Group a alternates x 100/120 (centre 110); group b alternates x 300/340 (centre 320) on
        // one row.
        place(model, 40 + k, {100 + (k % 2) * 20, 50 + k});
        place(model, 32 + k, {300 + (k % 2) * 40, 60});
    }
    const points before = model.edited_points;
    const points result = tavro::scale_pairs(model, 0.5, 1.0);

    ASSERT_EQ(result.size(), before.size());
    for (int k = 0; k < 8; ++k) {
        // With sx = 0.5: group a's offsets ±10 become ±5, giving 105/115; group b's ±20 become
        // ±10, giving 310/330. sy = 1 keeps y.
        EXPECT_EQ(result[40 + k], cv::Point(k % 2 ? 115 : 105, 50 + k));
        EXPECT_EQ(result[32 + k], cv::Point(k % 2 ? 330 : 310, 60));
    }
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(result[k], before[k]);
    // scale_pairs returns a new vector and leaves the model's edited points as they were.
    EXPECT_EQ(model.edited_points, before);
    // A unit scale is an identity on every point.
    EXPECT_EQ(tavro::scale_pairs(model, 1.0, 1.0), before);
}

TEST_F(edits, pair_edit_reads_the_edited_points_not_the_tracked_ones)
{
    tavro::face_model model = model_with(48);
    for (int k = 0; k < 8; ++k)
        model.edited_points[40 + k] = {k % 2 ? 10 : 30, 0};
    const points result = tavro::scale_pairs(model, 0.5, 1.0);
    // The edited x values 30/10 centre on 20, and half of ±10 gives 25 and 15. The tracked layout
    // would give other values.
    EXPECT_EQ(result[40], cv::Point(25, 0));
    EXPECT_EQ(result[41], cv::Point(15, 0));
}

struct gap_case {
    cv::Point p;
    cv::Point q;
    bool inserted;
    cv::Point midpoint;
};

TEST_F(edits, chain_gets_a_midpoint_only_for_gaps_longer_than_30)
{
    // A gap of 31 inserts (15, 0), because 15.5 truncates. A gap of exactly 30 inserts nothing.
    // (22, 22) is about 31.1 long. (-15.5, -0.5) truncates toward zero to (-15, 0).
    const std::vector<gap_case> cases = {
        {{0, 0}, {31, 0}, true, {15, 0}},
        {{0, 0}, {30, 0}, false, {}},
        {{0, 0}, {22, 22}, true, {11, 11}},
        {{0, 0}, {-31, -1}, true, {-15, 0}}, // truncation toward zero
    };
    for (const gap_case& c : cases) {
        tavro::face_model model = model_with(48);
        // Chain points 1..18 sit one pixel apart after q, so only the first gap counts.
        place(model, 0, c.p);
        for (int k = 1; k < 19; ++k)
            place(model, k, c.q + cv::Point(k - 1, 0));
        const points result = tavro::scale_chain(model, 1.0, 1.0);

        // The chain starts with the 19 indices 0..18. One insertion appends landmark 48 to the
        // points, the edited points and the chain.
        const size_t expected = c.inserted ? 49 : 48;
        ASSERT_EQ(model.points.size(), expected) << c.q;
        ASSERT_EQ(model.edited_points.size(), expected);
        ASSERT_EQ(model.chain_indices.size(), c.inserted ? 20u : 19u);
        // At unit scale the returned points are the model's edited points, including the inserted
        // one.
        EXPECT_EQ(result, model.edited_points);
        if (c.inserted) {
            EXPECT_EQ(model.chain_indices.back(), 48);
            EXPECT_EQ(model.points.back(), c.midpoint);
            EXPECT_EQ(model.edited_points.back(), c.midpoint);
        }
    }
}

TEST_F(edits, chain_with_two_long_gaps_grows_by_two_and_scales_the_midpoints)
{
    const int n = 50;
    tavro::face_model model = model_with(n);
    for (int k = 0; k < 19; ++k)
        place(model, k, {k, 0});
    place(model, 0, {-60, 0});  // gap 0-1: 61 long, midpoint (-29, 0)
    place(model, 18, {100, 0}); // gap 17-18: 83 long, midpoint (58, 0)
    const points tracked = model.points;

    // Only x is doubled about the chain box centre 20. For example, -29 has offset -49, which
    // becomes -98, giving -78.
    const points result = tavro::scale_chain(model, 2.0, 1.0);

    ASSERT_EQ(model.points.size(), static_cast<size_t>(n + 2));
    ASSERT_EQ(model.edited_points.size(), static_cast<size_t>(n + 2));
    ASSERT_EQ(model.chain_indices.size(), 21u);
    EXPECT_EQ(model.chain_indices[19], n);
    EXPECT_EQ(model.chain_indices[20], n + 1);
    EXPECT_EQ(model.points[n], cv::Point(-29, 0));
    EXPECT_EQ(model.points[n + 1], cv::Point(58, 0));
    // Box -60..100, centre 20: the midpoints move with the chain.
    EXPECT_EQ(result[n], cv::Point(-78, 0));
    EXPECT_EQ(result[n + 1], cv::Point(96, 0));
    EXPECT_EQ(result[0], cv::Point(-140, 0));
    EXPECT_EQ(result[18], cv::Point(180, 0));
    // Landmark 19 is outside the chain, so it keeps its tracked position.
    EXPECT_EQ(result[19], tracked[19]);
    // The tracked points keep the unscaled positions.
    EXPECT_EQ(model.points[0], cv::Point(-60, 0));
}

TEST_F(edits, a_one_point_chain_stays_where_it_is)
{
    tavro::face_model model = model_with(48);
    // A chain with a single index has no gaps to fill and no extent to scale.
    model.chain_indices = {5};
    const points before = model.edited_points;
    EXPECT_EQ(tavro::scale_chain(model, 1.1, 1.05), before);
    EXPECT_EQ(model.points.size(), 48u);
    EXPECT_EQ(model.chain_indices, std::vector<int>{5});
}

TEST_F(edits, a_scale_not_above_zero_is_refused_before_anything_changes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN fails any "> 0" comparison, so it must be refused like zero and negative factors.
    const std::vector<std::pair<double, double>> scales = {{0.0, 1.0},  {1.0, 0.0}, {-0.5, 1.0},
                                                           {1.0, -2.0}, {nan, 1.0}, {1.0, nan}};
    for (const auto& [sx, sy] : scales) {
        tavro::face_model model = model_with(48);
        place(model, 18, {900, 900}); // a long gap that a started edit would fill
        const points tracked = model.points;
        const points edited = model.edited_points;
        // Runs scale_pairs and then scale_chain on the same model; both must throw before making
        // any change.
        for (int edit = 0; edit < 2; ++edit) {
            try {
                if (edit == 0)
                    tavro::scale_pairs(model, sx, sy);
                else
                    tavro::scale_chain(model, sx, sy);
                ADD_FAILURE() << "no error for " << sx << ", " << sy;
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "scale must be larger than 0");
            }
        }
        EXPECT_EQ(model.points, tracked);
        EXPECT_EQ(model.edited_points, edited);
        // The long gap at 18 was not filled, so the chain still has its 19 original indices.
        EXPECT_EQ(model.chain_indices.size(), 19u);
    }
}

TEST_F(edits, groups_past_the_landmarks_are_refused_before_editing)
{
    tavro::face_model model = model_with(40); // groups reach landmark 47
    // A 40-landmark model lacks indices 40..47 used by the pair groups.
    EXPECT_THROW(tavro::scale_pairs(model, 0.85, 0.6), std::invalid_argument);
    // The chain uses indices 0..18, so ten landmarks are too few. The point count must stay at 10,
    // which shows nothing was inserted before the refusal.
    tavro::face_model short_chain = model_with(10);
    EXPECT_THROW(tavro::scale_chain(short_chain, 1.1, 1.05), std::invalid_argument);
    EXPECT_EQ(short_chain.points.size(), 10u);
}

} // namespace
