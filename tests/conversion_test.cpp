/*
 * Tests the photo conversion from its pieces up: the pixel limit that shrinks large pictures, the
 * sharpening filter checked against a hand-computed cross kernel, the per-face loop with its
 * cancel flag, and whole conversions of sample photos. The per-face tests pass a track_step lambda
 * in place of the real tracker, so the model points are known and the edits scale_pairs then
 * scale_chain can be recomputed. Whole conversions run once per detection strategy, which the
 * system version selects. They check what the conversion prints to standard output: the people
 * count and one flag line per face.
 */
#include "TavroIO.h"
#include "conversion_steps.h"
#include "face_model.h"
#include "landmark_edits.h"
#include "UIKit/UIDevice.h"
#include "test_bundle.h"
#include "test_photos.h"
#include "tracker_file_check.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// ---- size limit -------------------------------------------------------------

struct size_case {
    // The size given to limit_size and the size it must return; cv::Size is width then height.
    cv::Size in;
    cv::Size out;
};

TEST(size_limit, scales_to_at_most_1200000_pixels_truncating_both_sides)
{
    // All expected sizes fit one factor, the square root of the limit over the pixel count,
    // applied to both sides and truncated. For 3264x2448 (7990272 pixels) the factor is about
    // 0.3875, giving 1264.9 and 948.7, so 1264x948. For 1201x1000 it is about 0.99958, giving
    // 1200.5 and 999.6, so 1200x999.
    const std::vector<size_case> cases = {
        {{3264, 2448}, {1264, 948}}, // 1264.91 truncates, never rounds up
        {{2448, 3264}, {948, 1264}},  {{1201, 1000}, {1200, 999}},
        {{1200, 1000}, {1200, 1000}}, // exactly at the limit
        {{640, 480}, {640, 480}},
    };
    for (const size_case& c : cases) {
        const cv::Mat picture(c.in, CV_8UC4, cv::Scalar(10, 20, 30, 255));
        const cv::Mat limited = tavro::limit_size(picture);
        EXPECT_EQ(limited.size(), c.out) << c.in;
        // The limit keeps the four-channel type.
        EXPECT_EQ(limited.type(), CV_8UC4);
        // The limit counts pixels, not the length of a side; total() is rows times columns.
        EXPECT_LE(limited.total(), 1200000u);
    }
}

TEST(size_limit, interpolates_bilinearly)
{
    // A two-value picture scaled down keeps intermediate values only when
    // neighbours are blended.
    cv::Mat picture(1000, 1300, CV_8UC4);
    // Columns alternate 0 and 200, and at 1300x1000 the picture is over the limit. A
    // nearest-neighbour shrink could only give those two values.
    for (int x = 0; x < picture.cols; ++x)
        picture.col(x).setTo(cv::Scalar::all(x % 2 ? 200 : 0));
    const cv::Mat limited = tavro::limit_size(picture);
    double low = 0, high = 0;
    cv::minMaxLoc(limited.reshape(1), &low, &high);
    EXPECT_GT(high, 0);
    // Mask of the values strictly between 0 and 200, which only blending can make.
    cv::Mat blended = (limited.reshape(1) > 0) & (limited.reshape(1) < 200);
    EXPECT_GT(cv::countNonZero(blended), 0);
}

TEST(size_limit, a_picture_scaled_to_no_rows_fails_with_the_image_library_error)
{
    tavro_test::scoped_bundle bundle;
    bundle.put("face_tracker_file_tavro_v1.tracker", tavro_test::synthetic_tracker_document());
    // One pixel over the limit: the factor is just under 1, so the single row truncates to 0 rows
    // and the image library's resize fails before detection prints anything.
    const cv::Mat strip(1, 1200001, CV_8UC4, cv::Scalar::all(90));
    const std::atomic<bool> cancel{false};
    CaptureStdout();
    const cv::Mat result = TavroIO::ExecuteTavroOnMat(strip, &cancel);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(result.empty());
    EXPECT_NE(out.find("OpenCV"), std::string::npos) << out;
    EXPECT_EQ(out.find("people:"), std::string::npos) << "detection ran: " << out;
    // Whatever is printed ends with a newline.
    EXPECT_EQ(out.back(), '\n');
}

TEST(conversion_input, a_picture_that_is_not_four_channel_is_refused)
{
    tavro_test::scoped_bundle bundle;
    bundle.put("face_tracker_file_tavro_v1.tracker", tavro_test::synthetic_tracker_document());
    const std::atomic<bool> cancel{false};
    CaptureStdout();
    // A three-channel picture is refused with an image-library message and an empty result.
    const cv::Mat result = TavroIO::ExecuteTavroOnMat(cv::Mat(50, 50, CV_8UC3, cv::Scalar::all(1)), &cancel);
    const std::string out = GetCapturedStdout();
    EXPECT_TRUE(result.empty());
    EXPECT_NE(out.find("OpenCV"), std::string::npos) << out;
}

TEST(conversion_input, a_nil_picture_gives_nil)
{
    tavro_test::scoped_bundle bundle;
    bundle.put("face_tracker_file_tavro_v1.tracker", tavro_test::synthetic_tracker_document());
    const std::atomic<bool> cancel{false};
    CaptureStdout();
    // The UIImage entry gives null for a null picture and still prints an image-library message.
    EXPECT_FALSE(TavroIO::ExecuteTavro(nullptr, &cancel));
    EXPECT_NE(GetCapturedStdout().find("OpenCV"), std::string::npos);
}

// ---- sharpening ---------------------------------------------------------------

// The 3 x 3 cross of the filter worked out by hand: -8/9 on the four
// neighbours, 41/9 in the centre, mirrored at the border without repeating
// the edge pixel.
uchar expected_sharpened(const cv::Mat& m, int y, int x, int channel)
{
    const float k = -8.0f / 9.0f;
    const float c = 41.0f / 9.0f;
    // Reflects without repeating the edge: with n = 7, index -1 maps to 1 and index 7 maps to 5.
    auto mirror = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); };
    auto at = [&](int yy, int xx) {
        return static_cast<double>(m.at<cv::Vec4b>(mirror(yy, m.rows), mirror(xx, m.cols))[channel]);
    };
    const double sum = c * at(y, x) + k * (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1));
    // saturate_cast rounds and clamps to 0..255.
    return cv::saturate_cast<uchar>(sum);
}

TEST(sharpening, filters_all_four_channels_with_the_cross_kernel)
{
    cv::Mat picture(6, 7, CV_8UC4);
    cv::randu(picture, cv::Scalar::all(60), cv::Scalar::all(140));
    // The corner values push the sums out of range. In channel 0, 41/9 of 250 is about 1139, far
    // above 255 after the neighbours are taken off. In channel 1, 41/9 of 3 is about 14, below 0
    // once the neighbours of 60 or more are subtracted. Both ends of the saturation are therefore
    // exercised.
    picture.at<cv::Vec4b>(0, 0) = {250, 3, 128, 77}; // corner: shows the border rule
    // clone gives an independent copy; a plain cv::Mat copy would share the pixels and could not
    // show a change to the input.
    const cv::Mat before = picture.clone();

    const cv::Mat sharpened = tavro::sharpen(picture);

    ASSERT_EQ(sharpened.type(), CV_8UC4);
    ASSERT_EQ(sharpened.size(), picture.size());
    EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0) << "the input was changed";
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(sharpened.at<cv::Vec4b>(y, x)[ch], expected_sharpened(picture, y, x, ch), 1)
                    << y << "," << x << " ch " << ch;
}

TEST(sharpening, a_flat_picture_stays_flat)
{
    // The kernel sums to just under 1; saturation rounds it back.
    const cv::Mat flat(5, 5, CV_8UC4, cv::Scalar(200, 0, 255, 17));
    EXPECT_EQ(cv::norm(tavro::sharpen(flat), flat, cv::NORM_INF), 0);
}

// ---- the per-face loop -------------------------------------------------------------

class face_loop : public testing::Test {
protected:
    tavro_test::scoped_bundle bundle{false};
    // A uniform grey 400x300 picture; the regions below are views into it, each with the rectangle
    // it was cut from.
    cv::Mat whole = cv::Mat(300, 400, CV_8UC4, cv::Scalar::all(128));
    std::vector<tavro::face_region> regions = {
        {whole(cv::Rect(10, 20, 100, 100)), cv::Rect(10, 20, 100, 100)},
        {whole(cv::Rect(200, 150, 120, 120)), cv::Rect(200, 150, 120, 120)},
    };
    std::atomic<bool> cancel{false};
    // Each image size the tracker step is given, in call order.
    std::vector<cv::Size> seen;

    // Tracks faces whose region is at least min_side wide, with a 48-point
    // face that has no long chain gaps.
    tavro::track_step tracker_for(int min_side)
    {
        // Fails for regions narrower than min_side. Otherwise it sets 48 points with x from 10 to
        // 245 and y from 10 to 12, and copies them to edited_points so the edits start from the
        // tracked points.
        return [this, min_side](tavro::face_model& model) {
            seen.push_back(model.image.size());
            if (model.image.cols < min_side)
                return false;
            for (int k = 0; k < 48; ++k)
                model.points.emplace_back(10 + 5 * k, 10 + k % 3);
            model.edited_points = model.points;
            return true;
        };
    }
};

TEST_F(face_loop, prints_the_flag_before_each_face_and_keeps_region_indices)
{
    CaptureStdout();
    // With min_side 110, the first region (100 wide) fails and the second (120 wide) is tracked.
    // One flag line is printed before each face, and it is 0 because the flag is never set.
    const auto tracked = tavro::track_regions(regions, tavro::face_tracker(), &cancel, tracker_for(110));
    EXPECT_EQ(GetCapturedStdout(), "0\n0\n");

    ASSERT_TRUE(tracked.has_value());
    ASSERT_EQ(tracked->size(), 1u);
    const tavro::face_model& model = tracked->front();
    // face_index is the region's position in the input, not in the result.
    EXPECT_EQ(model.face_index, 1);
    EXPECT_EQ(seen, (std::vector<cv::Size>{{100, 100}, {120, 120}}));
    // Both edits ran: the pair groups moved, the chain widened.
    EXPECT_NE(model.edited_points[40], model.points[40]);
    EXPECT_NE(model.edited_points[0], model.points[0]);
    EXPECT_EQ(model.points.size(), model.edited_points.size());

    const tavro::face_model merged = tavro::merge_face_models(whole, *tracked, regions);
    ASSERT_EQ(merged.points.size(), model.points.size());
    // Merging moves each point by its region's top-left corner, here 200,150.
    EXPECT_EQ(merged.points[0], model.points[0] + cv::Point(200, 150));
    EXPECT_EQ(merged.edited_points[40], model.edited_points[40] + cv::Point(200, 150));
}

TEST_F(face_loop, applies_the_fixed_edits_in_order)
{
    tavro::face_model expected(regions[0].view);
    tracker_for(0)(expected);
    // The direct call above must not count as a face the loop saw.
    seen.clear();
    expected.edited_points = tavro::scale_pairs(expected, 0.85, 0.6);
    // The edits are applied to the same model in this order and with these factors, so
    // track_regions matches only if it applies the same edits in the same order.
    expected.edited_points = tavro::scale_chain(expected, 1.1, 1.05);

    CaptureStdout();
    const auto tracked = tavro::track_regions({regions[0]}, tavro::face_tracker(), &cancel, tracker_for(0));
    GetCapturedStdout();
    ASSERT_TRUE(tracked.has_value());
    ASSERT_EQ(tracked->size(), 1u);
    EXPECT_EQ(tracked->front().points, expected.points);
    EXPECT_EQ(tracked->front().edited_points, expected.edited_points);
    EXPECT_EQ(tracked->front().chain_indices, expected.chain_indices);
}

TEST_F(face_loop, a_flag_set_before_the_first_face_builds_no_model)
{
    // With the flag set before the first face, the loop prints 1, reports io cancel on standard
    // error and returns no value; the tracker is never called.
    cancel = true;
    CaptureStdout();
    CaptureStderr();
    const auto tracked = tavro::track_regions(regions, tavro::face_tracker(), &cancel, tracker_for(0));
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "1\n");
    EXPECT_NE(err.find("io cancel"), std::string::npos) << err;
    EXPECT_FALSE(tracked.has_value());
    EXPECT_TRUE(seen.empty());
}

TEST_F(face_loop, a_flag_set_during_a_face_stops_at_the_next_check_only)
{
    auto track = tracker_for(0);
    // Sets the flag while a face is being tracked. That face still finishes, and only the check
    // before the next face sees the flag.
    auto set_then_track = [&](tavro::face_model& model) {
        cancel = true;
        return track(model);
    };

    CaptureStdout();
    CaptureStderr();
    // With two regions, the first flag reads 0 and the second reads 1, so the whole result is
    // dropped.
    const auto first = tavro::track_regions(regions, tavro::face_tracker(), &cancel, set_then_track);
    GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "0\n1\n");
    EXPECT_FALSE(first.has_value());

    cancel = false;
    CaptureStdout();
    // With one region there is no check after the last face, so its model is kept.
    const auto last = tavro::track_regions({regions[0]}, tavro::face_tracker(), &cancel, set_then_track);
    EXPECT_EQ(GetCapturedStdout(), "0\n");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->size(), 1u);
}

TEST_F(face_loop, a_face_the_tracker_cannot_fit_is_reported_and_skipped)
{
    // The default tracker (what a conversion never gets) cannot fit.
    CaptureStdout();
    // Without a track step, the default tracker is used; the face is skipped, and the result holds
    // a value that is empty.
    const auto tracked = tavro::track_regions({regions[0]}, tavro::face_tracker(), &cancel);
    const std::string out = GetCapturedStdout();
    ASSERT_TRUE(tracked.has_value());
    EXPECT_TRUE(tracked->empty());
    EXPECT_EQ(out.rfind("0\n", 0), 0u) << out;
    EXPECT_GE(out.size(), 21u);
    // "failed to track face\n" is 21 characters, so the output must end with exactly that line.
    EXPECT_EQ(out.substr(out.size() - 21), "failed to track face\n");
}

} // namespace

// ---- whole conversions on real photos ---------------------------------------------

namespace whole {

// The exact bytes printed after the people count when no face is found; they are compared byte for
// byte.
const std::string no_face_line = "\xE9\xA1\x94\xE8\xAA\x8D\xE8\xAD\x98\xE5\xA4\xB1\xE6\x95\x97"
                                 "(\xC2\xB4\xE3\x83\xBB\xCF\x89:;.:...\n";

// The detection strategy follows the system version: the system face
// detector from 7.1 on, the Haar cascade before.
class conversion : public testing::TestWithParam<std::string> {
protected:
    tavro_test::scoped_bundle bundle;
    // The device object outlives each test, so its version is saved here and restored in TearDown.
    std::string previous_version = UIDevice::currentDevice().systemVersion();
    std::atomic<bool> cancel{false};

    // The parameter picks the detection strategy through the system version.
    void SetUp() override { UIDevice::currentDevice().setSystemVersion(GetParam()); }
    void TearDown() override { UIDevice::currentDevice().setSystemVersion(previous_version); }

    void add_tracker() const
    {
        bundle.put("face_tracker_file_tavro_v1.tracker", tavro_test::synthetic_tracker_document());
    }

    // A colour photo with one clear frontal face, as R, G, B, X.
    static cv::Mat face_photo() { return tavro_test::sample_face_rgbx(); }

    // Runs the matrix entry while capturing both streams, and hands back the result with what was
    // printed.
    cv::Mat run(const cv::Mat& rgbx, std::string& out, std::string& err)
    {
        CaptureStdout();
        CaptureStderr();
        cv::Mat result = TavroIO::ExecuteTavroOnMat(rgbx, &cancel);
        err = GetCapturedStderr();
        out = GetCapturedStdout();
        return result;
    }
};

TEST_P(conversion, no_face_prints_the_count_and_the_no_face_message)
{
    add_tracker();
    std::string out, err;
    const cv::Mat result = run(cv::Mat(240, 320, CV_8UC4, cv::Scalar(90, 120, 150, 255)), out, err);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(out, "people: 0\n" + no_face_line);
}

TEST_P(conversion, a_flag_set_before_the_call_stops_after_detection)
{
    const cv::Mat photo = face_photo();
    add_tracker();
    // A flag set beforehand does not stop detection: the count is printed, then the first face's
    // flag reads 1 and the run stops with io cancel.
    cancel = true;
    std::string out, err;
    const cv::Mat result = run(photo, out, err);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(out, "people: 1\n1\n");
    EXPECT_NE(err.find("io cancel"), std::string::npos) << err;
}

// Before, a conversion went on without a usable model and ended as if the
// face could not be tracked ("failed to track face", then the warp's
// message): the photo was blamed for the model. The model is read and
// checked before the photo is looked at.
TEST_P(conversion, a_missing_or_refused_model_is_reported_before_the_photo_is_looked_at)
{
    const cv::Mat photo = face_photo();
    const std::string half = tavro_test::synthetic_tracker_document();
    struct Case {
        const char* name;
        std::string model; // "" for none
        std::string says;
    };
    // The half-written case is the first half of a valid document, and its error names the file
    // and a line.
    const Case cases[] = {
        {"missing", "", "the bundle " + bundle.path() + " holds no tracker data file"},
        {"half-written", half.substr(0, half.size() / 2),
         "tracker data file " + bundle.path() + "/face_tracker_file_tavro_v1.tracker: line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing case must come first, since a put file stays in the bundle for the later
        // cases.
        if (!c.model.empty())
            bundle.put("face_tracker_file_tavro_v1.tracker", c.model);
        CaptureStdout();
        try {
            TavroIO::ExecuteTavroOnMat(photo, &cancel);
            ADD_FAILURE() << "converted without a model";
        } catch (const tavro::tracker_file_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.says, 0), 0u) << error.what();
        }
        // Empty output means not even the people count was printed.
        EXPECT_EQ(GetCapturedStdout(), "") << "the photo was looked at";
    }
}

TEST_P(conversion, a_tracked_face_gives_a_three_channel_picture_of_the_working_size)
{
    const cv::Mat photo = face_photo();
    add_tracker();
    std::string out, err;
    const cv::Mat result = run(photo, out, err);
    // One face, with its flag line reading 0.
    EXPECT_EQ(out, "people: 1\n0\n");
    ASSERT_FALSE(result.empty());
    // Four channels in, three out.
    EXPECT_EQ(result.type(), CV_8UC3);
    EXPECT_EQ(result.size(), photo.size());
}

TEST_P(conversion, a_large_picture_is_converted_at_the_limited_size)
{
    const cv::Mat photo = face_photo();
    add_tracker();
    cv::Mat large;
    cv::resize(photo, large, cv::Size(), 3.0, 3.0, cv::INTER_LINEAR);
    // Enlarging three times pushes the sample over the pixel limit.
    ASSERT_GT(large.total(), 1200000u);
    cv::Mat rgb;
    // Drops the fourth channel so the UIImage is built from an RGB matrix.
    cv::cvtColor(large, rgb, cv::COLOR_RGBA2RGB);
    const UIImagePtr picture = TavroIO::UIImageFromCVMat(rgb);
    ASSERT_TRUE(picture);

    CaptureStdout();
    const UIImagePtr converted = TavroIO::ExecuteTavro(picture, &cancel);
    const std::string out = GetCapturedStdout();

    ASSERT_TRUE(converted) << out;
    // The expected size comes from the same limit applied to the enlarged picture.
    const cv::Size limited = tavro::limit_size(large).size();
    EXPECT_EQ(converted->size().width, limited.width);
    EXPECT_EQ(converted->size().height, limited.height);
    EXPECT_EQ(TavroIO::cvMatFromUIImage(converted).size(), limited);
}

TEST_P(conversion, the_picture_entry_returns_nil_when_no_face_is_found)
{
    add_tracker();
    const cv::Mat grey(100, 100, CV_8UC3, cv::Scalar::all(128));
    CaptureStdout();
    // The UIImage entry prints the same no-face lines as the matrix entry and returns null.
    const UIImagePtr converted = TavroIO::ExecuteTavro(TavroIO::UIImageFromCVMat(grey), &cancel);
    EXPECT_EQ(GetCapturedStdout(), "people: 0\n" + no_face_line);
    EXPECT_FALSE(converted);
}

// The cascade scans on the image library's threads, and the faces are edited
// one after the other in the order it gives them: a photo of several
// detections must convert to the same bytes on every run and with any number of threads.
TEST(conversion_repeatability,
     several_detections_by_the_cascade_give_the_same_bytes_whatever_the_thread_count)
{
    tavro_test::scoped_bundle bundle;
    // Uses the real tracker file rather than the synthetic document.
    bundle.copy_in(std::string(TAVRO_SOURCE_DIR) + "/resources/face_tracker_file_tavro_v1.tracker",
                   "face_tracker_file_tavro_v1.tracker");
    const std::string previous_version = UIDevice::currentDevice().systemVersion();
    // 7.0.6 selects the Haar cascade.
    UIDevice::currentDevice().setSystemVersion("7.0.6");
    const int threads_before = cv::getNumThreads();
    // The sample enlarged as a camera photo would be: the cascade finds the
    // face and two of the suit's badges, whose regions overlap.
    cv::Mat photo;
    cv::resize(tavro_test::sample_photo_rgbx(), photo, cv::Size(1095, 1095), 0, 0, cv::INTER_LINEAR);

    cv::Mat first;
    std::string first_out;
    // The first run at the default thread count is the reference; runs with 1 thread, 3 threads
    // and the default again must match it.
    for (const int threads : {threads_before, 1, 3, threads_before}) {
        cv::setNumThreads(threads);
        CaptureStdout();
        // No cancel flag is passed here.
        const cv::Mat converted = TavroIO::ExecuteTavroOnMat(photo, nullptr);
        const std::string out = GetCapturedStdout();
        ASSERT_FALSE(converted.empty()) << out;
        if (first.empty()) {
            first = converted;
            first_out = out;
            continue;
        }
        EXPECT_EQ(out, first_out) << threads << " threads";
        // NORM_INF of 0 means every byte is equal.
        EXPECT_EQ(cv::norm(converted, first, cv::NORM_INF), 0.0) << threads << " threads";
    }
    cv::setNumThreads(threads_before);
    UIDevice::currentDevice().setSystemVersion(previous_version);
    // Three detections: the face and two badges.
    EXPECT_EQ(first_out.rfind("people: 3\n", 0), 0u) << first_out;
}

// One version on each side of 7.1, with readable names for the test output.
INSTANTIATE_TEST_SUITE_P(strategies, conversion, testing::Values("7.0.6", "7.1.2"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "7.0.6" ? std::string("cascade")
                                                          : std::string("system_detector");
                         });

} // namespace whole
