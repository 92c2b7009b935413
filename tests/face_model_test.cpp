/*
 * Tests tavro::face_model. Every new model gets its own deep copy of the tracker in the bundle's
 * tracker file. The file's current contents are read for each model, and a broken file gives an
 * empty tracker with a message on standard error. Models built on several threads at once each get
 * the whole tracker. The other tests cover what a new model holds, copying, point pairs and
 * set_image. They also check that merge_face_models shifts each tracked region's points into the
 * whole picture, and that warp replaces the image.
 */
#include "face_model.h"
#include "resource_paths.h"
#include "test_bundle.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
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
        // The upper bound is exclusive, so every channel gets values 0 to 255.
        cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
        return m;
    }

    static bool same_pixels(const cv::Mat& a, const cv::Mat& b)
    {
        // Size and type are compared first, because norm needs both to match; a zero NORM_INF
        // means every channel of every pixel is equal.
        return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
    }

    static tavro::face_model tracked_model(int index, const points& tracked, const points& edited)
    {
        // A small black picture: only the point lists and the index matter to these tests.
        tavro::face_model model(cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(0)));
        model.points = tracked;
        model.edited_points = edited;
        model.face_index = index;
        return model;
    }
};

bool same_bits(const cv::Mat& a, const cv::Mat& b)
{
    // Bytes are compared, so this is equality to the bit; empty matrices match without reading
    // data.
    return a.size() == b.size() && a.type() == b.type()
        && (a.empty() || std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0);
}

// Every matrix and value a fit reads, compared to the bit.
::testing::AssertionResult same_tracker(const tavro::face_tracker& a, const tavro::face_tracker& b)
{
    bool same = a.detector.fname == b.detector.fname && a.detector.offset == b.detector.offset
        && same_bits(a.detector.reference, b.detector.reference) && same_bits(a.smodel.p, b.smodel.p)
        && same_bits(a.smodel.V, b.smodel.V) && same_bits(a.smodel.e, b.smodel.e)
        && same_bits(a.smodel.C, b.smodel.C) && same_bits(a.pmodel.reference, b.pmodel.reference)
        && a.pmodel.patches.size() == b.pmodel.patches.size() && a.tracking == b.tracking
        && a.points == b.points;
    // Runs only while everything so far matched, which includes equal patch counts, so both patch
    // lists can be indexed.
    for (size_t i = 0; same && i < a.pmodel.patches.size(); ++i)
        same = same_bits(a.pmodel.patches[i].P, b.pmodel.patches[i].P);
    return same ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the trackers differ";
}

std::string committed_tracker_text()
{
    // Read from the source tree, not the bundle; an absent file gives an empty string, which the
    // check of the text below catches.
    std::ifstream in(std::string(TAVRO_SOURCE_DIR) + "/resources/face_tracker_file_tavro_v1.tracker");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tracker file is parsed once and copied to every model after; each copy
// must be the file's tracker as it is now, and no two models may share a matrix.
TEST(face_model_tracker, each_model_has_its_own_copy_of_the_tracker_file_as_it_is_now)
{
    tavro_test::scoped_bundle bundle(false);
    const std::string name = "face_tracker_file_tavro_v1.tracker";
    const std::string text = committed_tracker_text();
    // The test later swaps this exact text for another value, so it must be present.
    ASSERT_NE(text.find("x offset: 0.006031406"), std::string::npos);
    bundle.put(name, text);
    const cv::Mat picture(8, 8, CV_8UC4, cv::Scalar::all(0));
    // The reference tracker is read on its own through the checked reader, not through a
    // face_model.
    const tavro::face_tracker read = tavro::read_checked_tracker(tavro::tracker_file_path()).tracker;
    // One patch per point, since V holds an x and a y row for each point.
    ASSERT_EQ(read.pmodel.n_patches(), read.smodel.V.rows / 2);

    tavro::face_model first(picture);
    tavro::face_model second(picture);
    EXPECT_TRUE(same_tracker(first.tracker, read));
    EXPECT_TRUE(same_tracker(second.tracker, read));
    // cv::Mat copies share data by default, so changing the first model's matrices and seeing the
    // second unchanged shows each model holds its own.
    first.tracker.smodel.p += 1.f;
    first.tracker.smodel.V *= 2.f;
    first.tracker.pmodel.patches[0].P.setTo(0.f);
    first.tracker.detector.reference.setTo(0.f);
    EXPECT_TRUE(same_tracker(second.tracker, read));
    EXPECT_TRUE(same_tracker(tavro::face_model(picture).tracker, read));

    // The same length, another value: the next model reads the new file.
    bundle.put(name, std::regex_replace(text, std::regex("x offset: 0.006031406"), "x offset: 0.106031406"));
    EXPECT_FLOAT_EQ(tavro::face_model(picture).tracker.detector.offset[0], 0.106031406f);
    // A broken file gives the empty tracker each time, and the sound one after.
    bundle.put(name, text.substr(0, text.size() / 2));
    // Twice, so a broken file's result is shown to be read again each time, not cached.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(tavro::face_model(picture).tracker.smodel.V.empty());
        // The message on standard error must name the tracker file.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(name), std::string::npos) << i;
    }
    bundle.put(name, text);
    EXPECT_TRUE(same_tracker(tavro::face_model(picture).tracker, read));
}

// Conversions run on workers of their own: models made at once on several
// threads each get the whole tracker, none sharing another's matrices.
TEST(face_model_tracker, models_made_on_several_threads_at_once_each_get_the_whole_tracker)
{
    tavro_test::scoped_bundle bundle(false);
    bundle.put("face_tracker_file_tavro_v1.tracker", committed_tracker_text());
    const tavro::face_tracker read = tavro::read_checked_tracker(tavro::tracker_file_path()).tracker;
    const cv::Mat picture(8, 8, CV_8UC4, cv::Scalar::all(0));
    std::vector<std::vector<tavro::face_model>> made(4);
    std::vector<std::thread> workers;
    for (auto& models : made)
        workers.emplace_back([&models, &picture] {
            for (int i = 0; i < 3; ++i) {
                // Each thread constructs its models itself, so constructions run at once across
                // the four threads.
                models.emplace_back(picture);
                // The fit writes p (0 after a read): a matrix shared with
                // another thread's model would be a race.
                models.back().tracker.smodel.p.setTo(0.f);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const auto& models : made)
        for (const tavro::face_model& model : models)
            EXPECT_TRUE(same_tracker(model.tracker, read));
}

TEST_F(face_model_test, a_new_model_has_its_groups_and_no_landmarks)
{
    const tavro::face_model model(noise(6, 5, CV_8UC4));
    std::vector<int> chain(19);
    std::iota(chain.begin(), chain.end(), 0);
    // A face_index of −1 marks a model that was never tracked.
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
    // The view is not continuous, being a region of a wider matrix.
    const cv::Mat view = whole(cv::Rect(10, 5, 20, 15));
    const cv::Mat original = view.clone();
    const tavro::face_model model(view);

    // Overwriting the whole picture after construction shows the model copied the view's pixels.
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

    // The image buffer is shared by the copy, while every vector is copied.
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
    // Trace: the model with index 0 uses region (100,0), so (1,2) becomes (101,2); the −1 model
    // adds nothing; index 1 uses region (0,50), so (10,20) becomes (10,70) and (30,40) becomes
    // (30,90).
    const std::vector<tavro::face_model> models = {
        tracked_model(0, {{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}),
        tracked_model(-1, {{100, 100}}, {{100, 100}}), // never tracked
        tracked_model(1, {{10, 20}}, {{30, 40}}),
    };
    const tavro::face_model merged = tavro::merge_face_models(whole, models, regions);

    EXPECT_EQ(merged.points, (points{{101, 2}, {103, 4}, {10, 70}}));
    EXPECT_EQ(merged.edited_points, (points{{105, 6}, {107, 8}, {30, 90}}));
    EXPECT_EQ(merged.face_index, -1);
    // The merged image has its own buffer with the whole picture's pixels.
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
    // Edited points equal to the tracked ones at the four corners, so warp has edits to work on.
    const points corners = {{0, 0}, {49, 0}, {0, 39}, {49, 39}};
    model.points = corners;
    model.edited_points = corners;
    const cv::Mat result = model.warp(0, 10);
    EXPECT_EQ(result.size(), cv::Size(50, 40));
    EXPECT_EQ(result.type(), CV_8UC3);
    EXPECT_TRUE(same_pixels(model.image, result));
    // The model keeps its own buffer, not the one returned to the caller.
    EXPECT_NE(model.image.data, result.data);
}

} // namespace
