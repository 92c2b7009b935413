#include "face_model.h"
#include "test_bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using points = std::vector<cv::Point>;

class face_model_test : public testing::Test {
protected:
    tavro_test::scoped_bundle bundle{false};

    static cv::Mat noise(int rows, int cols, int type)
    {
        cv::Mat m(rows, cols, type);
        cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
        return m;
    }

    static bool same_pixels(const cv::Mat& a, const cv::Mat& b)
    {
        return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
    }

    static tavro::face_model tracked_model(int index, const points& tracked, const points& edited)
    {
        tavro::face_model model(cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(0)));
        model.points = tracked;
        model.edited_points = edited;
        model.face_index = index;
        return model;
    }
};

TEST_F(face_model_test, a_new_model_has_its_groups_and_no_landmarks)
{
    const tavro::face_model model(noise(6, 5, CV_8UC4));
    std::vector<int> chain(19);
    std::iota(chain.begin(), chain.end(), 0);
    EXPECT_EQ(model.face_index, -1);
    EXPECT_TRUE(model.points.empty());
    EXPECT_TRUE(model.edited_points.empty());
    EXPECT_EQ(model.pair_a_indices, (std::vector<int>{40, 41, 42, 43, 44, 45, 46, 47}));
    EXPECT_EQ(model.pair_b_indices, (std::vector<int>{32, 33, 34, 35, 36, 37, 38, 39}));
    EXPECT_EQ(model.chain_indices, chain);
}

TEST_F(face_model_test, a_model_of_a_region_view_holds_its_own_compact_copy)
{
    cv::Mat whole = noise(40, 60, CV_8UC4);
    const cv::Mat view = whole(cv::Rect(10, 5, 20, 15));
    const cv::Mat original = view.clone();
    const tavro::face_model model(view);

    whole.setTo(cv::Scalar::all(7));
    EXPECT_EQ(model.image.size(), cv::Size(20, 15));
    EXPECT_TRUE(model.image.isContinuous());
    EXPECT_TRUE(same_pixels(model.image, original));
}

TEST_F(face_model_test, a_copy_shares_pixels_but_not_lists)
{
    tavro::face_model model(noise(8, 8, CV_8UC4));
    model.add_point_pair({1, 2});
    model.face_index = 3;
    tavro::face_model copy(model);

    EXPECT_EQ(copy.image.data, model.image.data);
    EXPECT_EQ(copy.face_index, 3);
    copy.points[0] = {9, 9};
    copy.edited_points.push_back({5, 5});
    copy.chain_indices.push_back(99);
    EXPECT_EQ(model.points, (points{{1, 2}}));
    EXPECT_EQ(model.edited_points, (points{{1, 2}}));
    EXPECT_EQ(model.chain_indices.size(), 19u);
}

TEST_F(face_model_test, add_point_pair_grows_both_lists_alike)
{
    tavro::face_model model(noise(4, 4, CV_8UC4));
    model.add_point_pair({3, 4});
    model.add_point_pair({-1, 7});
    EXPECT_EQ(model.points, (points{{3, 4}, {-1, 7}}));
    EXPECT_EQ(model.edited_points, model.points);
}

TEST_F(face_model_test, set_image_keeps_an_independent_three_channel_copy)
{
    tavro::face_model model(noise(8, 8, CV_8UC4));
    cv::Mat rgb = noise(5, 7, CV_8UC3);
    const cv::Mat original = rgb.clone();
    model.set_image(rgb);
    rgb.setTo(cv::Scalar::all(1));
    EXPECT_EQ(model.image.type(), CV_8UC3);
    EXPECT_TRUE(same_pixels(model.image, original));
}

TEST_F(face_model_test, merge_shifts_each_tracked_model_by_its_regions_corner)
{
    const cv::Mat whole = noise(200, 300, CV_8UC4);
    const std::vector<tavro::face_region> regions = {
        {whole(cv::Rect(100, 0, 50, 50)), cv::Rect(100, 0, 50, 50)},
        {whole(cv::Rect(0, 50, 60, 60)), cv::Rect(0, 50, 60, 60)},
    };
    const std::vector<tavro::face_model> models = {
        tracked_model(0, {{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}),
        tracked_model(-1, {{100, 100}}, {{100, 100}}), // never tracked
        tracked_model(1, {{10, 20}}, {{30, 40}}),
    };
    const tavro::face_model merged = tavro::merge_face_models(whole, models, regions);

    EXPECT_EQ(merged.points, (points{{101, 2}, {103, 4}, {10, 70}}));
    EXPECT_EQ(merged.edited_points, (points{{105, 6}, {107, 8}, {30, 90}}));
    EXPECT_EQ(merged.face_index, -1);
    EXPECT_NE(merged.image.data, whole.data);
    EXPECT_TRUE(same_pixels(merged.image, whole));
}

TEST_F(face_model_test, merging_no_tracked_face_leaves_nothing_to_warp)
{
    const cv::Mat whole = noise(30, 30, CV_8UC3);
    const std::vector<std::vector<tavro::face_model>> lists = {{}, {tracked_model(-1, {{1, 1}}, {{2, 2}})}};
    for (const auto& models : lists) {
        tavro::face_model merged = tavro::merge_face_models(whole, models, {});
        EXPECT_TRUE(merged.points.empty());
        try {
            merged.warp(0, 10);
            FAIL() << "warp without edits";
        } catch (const char* message) {
            EXPECT_STREQ(message, "Error: cannot warp without editing");
        }
        EXPECT_TRUE(same_pixels(merged.image, whole));
    }
}

TEST_F(face_model_test, warp_replaces_the_image_by_its_result)
{
    tavro::face_model model(noise(40, 50, CV_8UC3));
    const points corners = {{0, 0}, {49, 0}, {0, 39}, {49, 39}};
    model.points = corners;
    model.edited_points = corners;
    const cv::Mat result = model.warp(0, 10);
    EXPECT_EQ(result.size(), cv::Size(50, 40));
    EXPECT_EQ(result.type(), CV_8UC3);
    EXPECT_TRUE(same_pixels(model.image, result));
    EXPECT_NE(model.image.data, result.data);
}

} // namespace
