/*
 * Checks fitting and tracking with the synthetic model. With flat patch experts every landmark
 * moves by a fixed amount set by the search window; with dot experts the shape is pulled onto
 * rendered dots. Other tests cover the robust weights, track with no face, track from held points,
 * track on a real photo, degenerate alignment, drawing and the frame timer. synthetic_tracker
 * loads the fixture through the checked loader, and placed_shape puts the shape in a 200-pixel
 * face, where one reference unit is 2 pixels.
 */
#include "face_tracker.h"
#include "test_bundle.h"
#include "test_photos.h"
#include "tracker_data.h"
#include "tracker_file_check.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The synthetic model, read from its data document through
// read_checked_tracker.
tavro::face_tracker synthetic_tracker(bool trivial_patches)
{
    tavro_test::tracker_fixture_options options;
    // true gives flat experts, false gives experts that respond to dots.
    options.trivial_patches = trivial_patches;
    // The name depends only on the process id, so calls in one process reuse one path; the file is
    // removed right after it is read.
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("tavro-tracker-test-" + std::to_string(::getpid()) + ".yml"))
                                 .string();
    tavro_test::write_synthetic_tracker(path, options);
    tavro::face_tracker t = tavro::read_checked_tracker(path).tracker;
    std::remove(path.c_str());
    return t;
}

// The synthetic shape as the initialiser places it in a face rectangle of
// the given width centred at centre.
std::vector<cv::Point2f> placed_shape(cv::Point2f centre, float width, float scale = 1.f)
{
    // Each point is centre + q × width × scale; for example, q = (0.1, -0.2) at width 200 lands at
    // centre + (20, -40).
    std::vector<cv::Point2f> pts;
    for (const cv::Point2f& q : tavro_test::synthetic_shape())
        pts.push_back(centre + q * (width * scale));
    return pts;
}

double mean_distance(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
    double sum = 0;
    // Points are paired by index, and the result is the mean Euclidean distance.
    for (size_t i = 0; i < a.size(); i++)
        sum += cv::norm(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

void expect_shifted(const std::vector<cv::Point2f>& got, const std::vector<cv::Point2f>& from,
                    cv::Point2f shift, float tol = 0.02f)
{
    // ASSERT stops the check on a size mismatch before any indexing.
    ASSERT_EQ(got.size(), from.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].x, from[i].x + shift.x, tol) << "landmark " << i;
        EXPECT_NEAR(got[i].y, from[i].y + shift.y, tol) << "landmark " << i;
    }
}

// Face 200 pixels wide: one reference unit of the patch experts is 2 pixels.
const cv::Point2f face_centre(160.f, 150.f);
constexpr float face_width = 200.f;

TEST(TrackerFit, FlatExpertsMoveTheShapeByHalfTheSearchWindow)
{
    tavro::face_tracker t = synthetic_tracker(true);
    ASSERT_EQ(tavro::validate_tracker(t), "");
    const cv::Mat gray(300, 320, CV_8U, cv::Scalar(120));
    const std::vector<cv::Point2f> init = placed_shape(face_centre, face_width);

    // The shift is minus half the window in reference units, times 2 pixels: 21 gives -10.5 units,
    // or -21 px, while 5 and 11 give -5 and -11 px.
    expect_shifted(t.fit(gray, init, {21, 21}), init, {-21.f, -21.f});
    expect_shifted(t.fit(gray, init, {5, 11}), init, {-5.f, -11.f});
}

TEST(TrackerFit, DotExpertsPullTheShapeOntoTheDots)
{
    tavro::face_tracker t = synthetic_tracker(false);
    const std::vector<cv::Point2f> init = placed_shape(face_centre, face_width);
    const std::vector<cv::Point2f> truth = placed_shape(face_centre + cv::Point2f(6.f, -5.f), face_width,
                                                        1.04f);
    const cv::Mat gray = tavro_test::render_landmark_dots({320, 300}, truth, 4.f);

    for (const bool robust : {false, true}) {
        std::vector<cv::Point2f> pts = init;
        // Search windows go from coarse to fine, and each fit starts from the previous result.
        for (const cv::Size ssize : {cv::Size(21, 21), cv::Size(11, 11), cv::Size(5, 5)})
            pts = t.fit(gray, pts, ssize, robust);
        EXPECT_LT(mean_distance(pts, truth), 1.0) << "robust " << robust;
    }
    EXPECT_GT(mean_distance(init, truth), 6.0);
}

TEST(TrackerFit, RobustFitWithoutIterationsIsTheProjectionOfTheStart)
{
    tavro::face_tracker t = synthetic_tracker(true);
    const cv::Mat gray(300, 320, CV_8U, cv::Scalar(120));
    const std::vector<cv::Point2f> init = placed_shape(face_centre, face_width);
    // With no iterations the result is the start's projection onto the model, and init is an exact
    // model shape, so nothing moves.
    expect_shifted(t.fit(gray, init, {21, 21}, true, 0), init, {0.f, 0.f});
    // One weighted projection of peaks that all moved alike.
    expect_shifted(t.fit(gray, init, {21, 21}, true, 1, 1e6f), init, {-21.f, -21.f});
}

TEST(TrackerRobust, SigmaIsTheScaledMedianWithAFloor)
{
    const auto sigma = [](std::vector<float> r) { return tavro::robust_sigma(cv::Mat(r, true)); };
    EXPECT_DOUBLE_EQ(sigma({5, 1, 7, 3, 2, 6, 4}), 1.4826 * 4);    // index 3 of 7
    EXPECT_DOUBLE_EQ(sigma({8, 1, 7, 3, 2, 6, 4, 5}), 1.4826 * 5); // index 4 of 8
    EXPECT_DOUBLE_EQ(sigma({0, 0, 0}), 0.1);
    EXPECT_DOUBLE_EQ(sigma({0.05f, 0.05f, 0.05f}), 0.1);

    const std::vector<cv::Point2f> pts{{0.f, 0.f}, {1.f, 1.f}};
    const std::vector<cv::Point2f> peaks{{0.f, 0.f}, {4.f, 5.f}};
    // The residual is the distance from (1, 1) to (4, 5), which is sqrt(9 + 16) = 5. With sigma 5
    // the weight is exp(-25 / 50) = exp(-0.5), and a zero residual keeps weight 1.
    cv::Mat w = tavro::landmark_residuals(pts, peaks);
    EXPECT_FLOAT_EQ(w.at<float>(1), 5.f);
    tavro::robust_weights(w, 5.0);
    EXPECT_FLOAT_EQ(w.at<float>(0), 1.f);
    EXPECT_NEAR(w.at<float>(1), std::exp(-0.5), 1e-6);
}

TEST(TrackerTrack, NoFaceReportsTheCountAndKeepsTracking)
{
    tavro::face_tracker t = synthetic_tracker(true);
    const cv::Mat blank(240, 240, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.track(blank), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "points size: 0, smodel size: 48");
    EXPECT_FALSE(t.tracking);
}

TEST(TrackerTrack, TrackingTrackerStartsFromItsPointsWithoutTheInitialiser)
{
    tavro::face_tracker t = synthetic_tracker(true);
    // A blank picture: the initialiser would find no face here.
    const cv::Mat blank(300, 320, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    const std::vector<cv::Point2f> start = placed_shape(face_centre, face_width);
    // A tracking tracker with points skips the initialiser, and with no search sizes its points
    // stay exactly where they were.
    t.tracking = true;
    t.points = start;

    tavro::fit_settings none;
    none.search_sizes.clear();
    EXPECT_EQ(t.track(blank, none), 1);
    EXPECT_EQ(t.points, start);
    EXPECT_EQ(t.timer.frame_count, 1);

    EXPECT_EQ(t.track(blank), 1); // 21, 11 and 5: -(10.5 + 5.5 + 2.5) units of 2 pixels
    // The tolerance is wider here because three fits add their rounding.
    expect_shifted(t.points, start, {-37.f, -37.f}, 0.05f);
}

TEST(TrackerTrackPhoto, StartsFromTheInitialiserOnARealFace)
{
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    const tavro_test::scoped_bundle bundle;
    tavro::face_tracker t = synthetic_tracker(true);
    cv::Mat gray;
    cv::cvtColor(photo, gray, cv::COLOR_RGB2GRAY);
    // With no search sizes, track keeps the start unchanged, so equal points show that track began
    // from the initialiser.
    const std::vector<cv::Point2f> placed = t.detector.detect(gray);
    ASSERT_EQ(placed.size(), 48u);

    tavro::fit_settings none;
    none.search_sizes.clear();
    EXPECT_EQ(t.track(photo, none), 1);
    EXPECT_EQ(t.points, placed);
    EXPECT_TRUE(t.tracking);

    // A fresh tracker runs the built-in parameters from the same start.
    tavro::face_tracker fresh = synthetic_tracker(false);
    EXPECT_EQ(fresh.track(photo), 1);
    ASSERT_EQ(fresh.points.size(), 48u);
    EXPECT_LT(mean_distance(fresh.points, placed), 40.0);
}

TEST(TrackerTrack, DegenerateAlignmentIsAFailureNotNaNPoints)
{
    tavro::face_tracker t = synthetic_tracker(true);
    // An all-zero reference makes alignment degenerate, so track must report failure and clear its
    // tracking state and points.
    t.pmodel.reference = cv::Mat::zeros(t.pmodel.reference.size(), CV_32F);
    const cv::Mat gray(300, 320, CV_8U, cv::Scalar(120));
    t.tracking = true;
    t.points = placed_shape(face_centre, face_width);
    EXPECT_EQ(t.track(gray), 0);
    EXPECT_FALSE(t.tracking);
    EXPECT_TRUE(t.points.empty());
}

TEST(TrackerDeathTest, FitWithTheWrongCountEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tavro::face_tracker t = synthetic_tracker(true);
    const cv::Mat gray(100, 100, CV_8U, cv::Scalar(0));
    const std::vector<cv::Point2f> few(47);
    // fit requires both the start and the patch bank to hold n landmarks; 47 points break the
    // first rule, and popping a patch breaks the second.
    EXPECT_DEATH(t.fit(gray, few), "\\(int\\(init.size\\(\\)\\)==n\\) && \\(pmodel.n_patches\\(\\)==n\\)");
    t.pmodel.patches.pop_back();
    EXPECT_DEATH(t.fit(gray, placed_shape(face_centre, 50.f)), "pmodel.n_patches");
}

TEST(TrackerDraw, RoundsHalvesToEvenAndDrawsLinesThenPoints)
{
    tavro::face_tracker t;
    cv::Mat canvas(20, 20, CV_8UC3, cv::Scalar::all(0));
    // A default tracker has no points, so nothing is drawn.
    t.draw(canvas);
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);

    t.smodel.C = (cv::Mat_<int>(2, 2) << 0, 1, 1, 7); // the second names a missing point
    // Halves round to even: 2.5 → 2, 3.5 → 4, 12.5 → 12, 15.5 → 16. The connection to point 7 is
    // skipped, and circles are drawn after lines, so they lie on top.
    t.points = {{2.5f, 3.5f}, {12.5f, 15.5f}};
    t.draw(canvas, cv::Scalar(0, 0, 255), cv::Scalar(0, 255, 0));

    cv::Mat want(20, 20, CV_8UC3, cv::Scalar::all(0));
    cv::line(want, {2, 4}, {12, 16}, cv::Scalar(0, 255, 0), 1, 8, 0);
    cv::circle(want, {2, 4}, 1, cv::Scalar(0, 0, 255), 2, cv::LINE_AA, 0);
    cv::circle(want, {12, 16}, 1, cv::Scalar(0, 0, 255), 2, cv::LINE_AA, 0);
    EXPECT_EQ(cv::norm(canvas, want, cv::NORM_INF), 0.0);
}

TEST(TrackerTimer, CountsWindowsOfThirtyFrames)
{
    tavro::frame_timer timer;
    timer.reset();
    // Within a window the count rises while fps stays 0; the 30th increment sets fps, resets the
    // count, and starts the new window at the old one's end ticks.
    for (int i = 0; i < 29; i++)
        timer.increment();
    EXPECT_EQ(timer.frame_count, 29);
    EXPECT_EQ(timer.frames_per_second, 0.f);
    timer.increment();
    EXPECT_EQ(timer.frame_count, 0);
    EXPECT_GT(timer.frames_per_second, 0.f);
    EXPECT_EQ(timer.start_ticks, timer.end_ticks);
}

} // namespace
