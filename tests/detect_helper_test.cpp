/*
 * Tests how face detection picks and runs its strategy. createDetector gives the system-detector
 * strategy from version 7.1 up and the cascade strategy below that, and each strategy fills the
 * caller's list of cv::Rect through faceDetectWithFace. scoped_version sets the process-wide
 * system version for one scope, and detect_with runs one detection under it, so a test can compare
 * both strategies on the same picture. The system strategy flips bottom-up bounds and appends them
 * to the list. The cascade strategy replaces the list with sorted results, logs each call and
 * reuses its loaded classifier. A tavro_test::scoped_bundle supplies the cascade file while it
 * lives.
 */
#include "DetectHelper.h"
#include "resource_paths.h"
#include "test_bundle.h"
#include "test_photos.h"
#include "thread_sanitizer.h"

#include "UIKit/UIDevice.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <string>
#include <thread>
#include <vector>

namespace {

// Sets the device's system version for one test.
class scoped_version {
public:
    // Saves the version in force before replacing it, so the destructor can restore it even when
    // an assertion ends the test early; the version is process-wide, so a leftover value would
    // change which strategy later tests get.
    explicit scoped_version(const std::string& version) : previous_(UIDevice::currentDevice().systemVersion())
    {
        UIDevice::currentDevice().setSystemVersion(version);
    }
    ~scoped_version() { UIDevice::currentDevice().setSystemVersion(previous_); }

private:
    std::string previous_;
};

// Runs one detection with a new detector made while `version` is in force. The list is taken by
// value, so its starting content (empty by default) shows whether a strategy appends to what it is
// given or replaces it.
std::vector<cv::Rect> detect_with(const std::string& version, const cv::Mat& picture,
                                  std::vector<cv::Rect> rects = {})
{
    scoped_version system(version);
    DetectHelper::createDetector()->faceDetectWithFace(&picture, &rects);
    return rects;
}

// Shared area divided by the area of the smallest box holding both: 1 for identical boxes, 0 for
// disjoint ones; two 10 x 10 boxes offset by 5 in x give 50 / 150, about 0.33.
double overlap(const cv::Rect& a, const cv::Rect& b)
{
    return static_cast<double>((a & b).area()) / static_cast<double>((a | b).area());
}

// Counts occurrences of `line` in `text`; searching again from one past each match also counts
// overlapping matches.
size_t count_of(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(CreateDetector, ChoosesTheStrategyBySystemVersion)
{
    struct version_case {
        const char* version;
        bool system_detector;
    };
    // The cases fix 7.1 as the lowest version that gets the system detector; "10.3" shows the
    // version is not compared as text, "7.09" must fall below 7.1, and an empty version gets the
    // cascade.
    const std::vector<version_case> cases = {{"7.1", true},   {"7.1.2", true},  {"8.0", true},
                                             {"10.3", true},  {"7.0.6", false}, {"6.1", false},
                                             {"7.09", false}, {"", false}};
    for (const auto& c : cases) {
        scoped_version system(c.version);
        const std::shared_ptr<DetectHelper> detector = DetectHelper::createDetector();
        EXPECT_EQ(std::dynamic_pointer_cast<iOSDetectHelper>(detector) != nullptr, c.system_detector)
            << c.version;
        EXPECT_EQ(std::dynamic_pointer_cast<CVDetectHelper>(detector) != nullptr, !c.system_detector)
            << c.version;
    }
    // Each call builds a new instance rather than handing back a shared one.
    EXPECT_NE(DetectHelper::createDetector(), DetectHelper::createDetector());
}

TEST(CreateDetector, BaseStrategyFindsNothing)
{
    std::vector<cv::Rect> rects{{1, 2, 3, 4}};
    const cv::Mat picture(10, 10, CV_8UC1, cv::Scalar(0));
    // The base class on its own leaves the list exactly as it was.
    DetectHelper().faceDetectWithFace(&picture, &rects);
    EXPECT_EQ(rects, (std::vector<cv::Rect>{{1, 2, 3, 4}}));
}

TEST(SystemDetector, FlipsBoundsFromTheBottomLeftAndTruncates)
{
    std::vector<cv::Rect> rects{{1, 2, 3, 4}};
    // Bounds are measured up from the bottom of a picture 480 high: 480 - 300 - 80 gives y 100,
    // and the second box gives 480 - 300.2 - 80 = 99.8, cut to 99, with width 79.9 cut to 79. New
    // boxes go after the box the list already held.
    tavro::append_flipped_faces({CGRectMake(100, 300, 80, 80), CGRectMake(10.7, 300.2, 79.9, 80.0)}, 480,
                                &rects);
    const std::vector<cv::Rect> expected{{1, 2, 3, 4}, {100, 100, 80, 80}, {10, 99, 79, 80}};
    EXPECT_EQ(rects, expected);
}

TEST(Strategies, FindNothingInAPictureWithoutFaces)
{
    tavro_test::scoped_bundle bundle;
    const cv::Mat blank(240, 320, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    const std::vector<cv::Rect> kept{{5, 6, 7, 8}};
    // On a blank picture the system strategy adds nothing to a list that already holds a box, the
    // cascade leaves an empty list empty, and an empty picture yields nothing.
    EXPECT_EQ(detect_with("8.0", blank, kept), kept);
    EXPECT_TRUE(detect_with("6.1", blank).empty());
    EXPECT_TRUE(detect_with("8.0", cv::Mat()).empty());
}

TEST(Strategies, BothFindTheFaceInAPhotoAtTheSamePlace)
{
    tavro_test::scoped_bundle bundle;
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    // Version 7.1.2 gets the system detector and 6.1 the cascade; each must find one box, and the
    // two boxes must overlap by more than half.
    const std::vector<cv::Rect> system = detect_with("7.1.2", photo);
    const std::vector<cv::Rect> cascade = detect_with("6.1", photo);
    ASSERT_EQ(system.size(), 1u);
    ASSERT_EQ(cascade.size(), 1u);
    EXPECT_GT(overlap(system[0], cascade[0]), 0.5) << system[0] << " " << cascade[0];

    // The same photo at the top of a tall picture: the system detector's
    // bottom-up bounds must come back measured from the top.
    cv::Mat tall(photo.rows * 3, photo.cols, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    // Pasted into the top third, the face keeps its distance from the top but moves two photo
    // heights further from the bottom, so a flip against the wrong height would fail the 0.7
    // overlap.
    photo.copyTo(tall(cv::Rect(0, 0, photo.cols, photo.rows)));
    const std::vector<cv::Rect> on_tall = detect_with("7.1.2", tall);
    ASSERT_EQ(on_tall.size(), 1u);
    EXPECT_GT(overlap(on_tall[0], system[0]), 0.7) << on_tall[0] << " " << system[0];

    cv::Mat grey;
    // A one-channel picture must work with both strategies too.
    cv::cvtColor(photo, grey, cv::COLOR_RGBA2GRAY);
    EXPECT_EQ(detect_with("7.1.2", grey).size(), 1u);
    EXPECT_EQ(detect_with("6.1", grey).size(), 1u);
}

TEST(CascadeStrategy, ListHoldsExactlyTheCascadeResultAndLogsEachCall)
{
    tavro_test::scoped_bundle bundle;
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    cv::CascadeClassifier reference(tavro::haarcascade_path());
    std::vector<cv::Rect> expected;
    // Reference detection with scale step 1.3, at least 2 neighbours, faces no smaller than 50 x
    // 50 and no upper size; sorted top-down, it is what the strategy's result must equal element
    // by element.
    reference.detectMultiScale(photo, expected, 1.3, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(50, 50),
                               cv::Size());
    tavro::order_top_down(&expected);

    testing::internal::CaptureStderr();
    // Starting the first call with a box in the list checks that the cascade strategy replaces the
    // list instead of appending to it; stderr must hold the log line once per call.
    const std::vector<cv::Rect> first = detect_with("6.1", photo, {{1, 2, 3, 4}});
    const std::vector<cv::Rect> second = detect_with("6.1", photo);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(count_of(log, "opencv detector\n"), 2u) << log;
}

TEST(CascadeStrategy, OrdersFacesByTopThenLeftThenSize)
{
    struct order_case {
        const char* what;
        std::vector<cv::Rect> found;
        std::vector<cv::Rect> ordered;
    };
    // Faces sort by top edge, then left edge, then width, then height; each case adds one more tie
    // to break.
    const std::vector<order_case> cases = {
        {"none", {}, {}},
        {"one", {{5, 6, 7, 8}}, {{5, 6, 7, 8}}},
        {"rows top to bottom",
         {{10, 300, 50, 50}, {400, 20, 60, 60}, {0, 150, 70, 70}},
         {{400, 20, 60, 60}, {0, 150, 70, 70}, {10, 300, 50, 50}}},
        {"one row left to right",
         {{300, 40, 50, 50}, {20, 40, 90, 90}},
         {{20, 40, 90, 90}, {300, 40, 50, 50}}},
        {"same corner, narrower first",
         {{20, 40, 90, 90}, {20, 40, 60, 60}},
         {{20, 40, 60, 60}, {20, 40, 90, 90}}},
        {"same corner and width", {{20, 40, 60, 70}, {20, 40, 60, 65}}, {{20, 40, 60, 65}, {20, 40, 60, 70}}},
    };
    for (const order_case& c : cases) {
        std::vector<cv::Rect> rects = c.found;
        tavro::order_top_down(&rects);
        EXPECT_EQ(rects, c.ordered) << c.what;
    }
}

// The cascade scans on the image library's threads; the faces of a photo
// with many of them must come back in one order however many threads ran
// the scan and however they were scheduled.
TEST(CascadeStrategy, GivesOneOrderWhateverTheThreadCount)
{
    TAVRO_SKIP_UNDER_THREAD_SANITIZER();
    tavro_test::scoped_bundle bundle;
    const cv::Mat face = tavro_test::sample_face_rgbx();
    // Tiling the photo 3 x 3 gives 9 faces in several rows, so their order has to come from
    // sorting and not from which thread finished first.
    const cv::Mat faces = cv::repeat(face, 3, 3);
    const int threads_before = cv::getNumThreads();
    std::vector<cv::Rect> first;
    // The original count runs first and last, with 1, 2 and 4 threads between, 4 runs each; every
    // result must match the first nonempty one.
    for (const int threads : {threads_before, 1, 2, 4, threads_before}) {
        cv::setNumThreads(threads);
        for (int run = 0; run < 4; ++run) {
            const std::vector<cv::Rect> found = detect_with("6.1", faces);
            if (first.empty())
                first = found;
            EXPECT_EQ(found, first) << threads << " threads, run " << run;
        }
    }
    // The thread count is process-wide, so it is set back for later tests.
    cv::setNumThreads(threads_before);
    EXPECT_EQ(first.size(), 9u);
    std::vector<cv::Rect> ordered = first;
    tavro::order_top_down(&ordered);
    // The agreed result must already be in top-down order.
    EXPECT_EQ(first, ordered);
}

TEST(CascadeStrategy, ReadsTheCascadeFileOncePerProcess)
{
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    std::vector<cv::Rect> first;
    {
        tavro_test::scoped_bundle bundle;
        // The first detection, made while the cascade file is available, loads it.
        first = detect_with("6.1", photo);
    }
    ASSERT_EQ(first.size(), 1u);
    // With the file gone the path is empty, yet detection returns the same faces, so the
    // classifier loaded earlier is reused and the file is not read again.
    tavro_test::scoped_bundle without_cascade(false);
    ASSERT_STREQ(tavro::haarcascade_path(), "");
    EXPECT_EQ(detect_with("6.1", photo), first);
}

TEST(SystemDetector, FindsFacesOfAboutFiftyPixelsInAWorkingSizePicture)
{
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    // The face width found at full size sets the scale: for a 200-pixel face and a wanted width of
    // 48, the photo shrinks to 0.24 of its size.
    const double face_width = detect_with("7.1.2", photo).at(0).width;
    for (const double wanted : {48.0, 60.0}) {
        // The photo shrunk so its face is about `wanted` pixels across, in a
        // picture of the conversion's working size (1.2 megapixels).
        cv::Mat small;
        cv::resize(photo, small, cv::Size(), wanted / face_width, wanted / face_width, cv::INTER_AREA);
        cv::Mat picture(949, 1265, CV_8UC4, cv::Scalar(120, 120, 120, 255));
        small.copyTo(picture(cv::Rect(cv::Point(600, 400), small.size())));
        const std::vector<cv::Rect> found = detect_with("7.1.2", picture);
        ASSERT_EQ(found.size(), 1u) << wanted;
        // The width must be within 25% (36 to 60 for 48), and the box must touch the area where
        // the shrunk photo was pasted.
        EXPECT_NEAR(found[0].width, wanted, wanted * 0.25) << wanted;
        EXPECT_TRUE((found[0] & cv::Rect(cv::Point(600, 400), small.size())).area() > 0) << found[0];
    }
}

TEST(Strategies, OverlappingDetectionsOnSeveralThreadsAgree)
{
    tavro_test::scoped_bundle bundle;
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    // The version is process-wide, so each strategy is made directly.
    auto run = [&photo](std::shared_ptr<DetectHelper> (*make)()) {
        std::vector<std::vector<cv::Rect>> results(4);
        std::vector<std::thread> threads;
        for (auto& result : results)
            threads.emplace_back([&photo, &result, make] { make()->faceDetectWithFace(&photo, &result); });
        for (auto& t : threads)
            t.join();
        return results;
    };
    for (auto make :
         {+[]() -> std::shared_ptr<DetectHelper> { return std::make_shared<iOSDetectHelper>(); },
          +[]() -> std::shared_ptr<DetectHelper> { return std::make_shared<CVDetectHelper>(); }}) {
        const auto results = run(make);
        // All four threads must find the one face and agree exactly with the first thread.
        ASSERT_EQ(results[0].size(), 1u);
        for (const auto& result : results)
            EXPECT_EQ(result, results[0]);
    }
}
