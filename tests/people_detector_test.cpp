/*
 * Tests how people_detector splits a picture among faces. split_face_regions gives each face the
 * picture area that reaches up to its neighbours' boxes but not into them, and returns views into
 * the detector's own deep copy of the picture. Building a detector throws "failed to load cascade"
 * when the bundle has no cascade, under either system version. detect_people prints the number of
 * people and returns one region per face. Each test creates a scoped_bundle before it builds a
 * detector.
 */
#include "DetectHelper.h"
#include "people_detector.h"
#include "test_bundle.h"
#include "test_photos.h"

#include "UIKit/UIDevice.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<cv::Rect> regions_of(cv::Size picture, const std::vector<cv::Rect>& faces)
{
    // The faces are passed in rather than detected, so only their rectangles decide each split,
    // and a blank picture is enough.
    tavro_test::scoped_bundle bundle;
    const cv::Mat image(picture, CV_8UC4, cv::Scalar::all(0));
    tavro::people_detector people(image);
    std::vector<cv::Rect> rects;
    for (const tavro::face_region& region : people.split_face_regions(people.image, faces))
        rects.push_back(region.rect);
    return rects;
}

} // namespace

TEST(SplitFaceRegions, NeighboursBoundEachRegion)
{
    struct split_case {
        const char* what;
        cv::Size picture;
        std::vector<cv::Rect> faces;
        std::vector<cv::Rect> regions;
    };
    // In "side by side" the faces span x 10 to 60 and x 100 to 150. The first region ends at 100,
    // where the second face starts. The second region starts at 60, where the first face ends, and
    // runs to 200, so its width is 140. In "above, sharing columns" the faces share columns, so
    // the cut is vertical instead: one region starts at y 50 and the other stops at y 120.
    // Identical faces do not bound each other.
    const std::vector<split_case> cases = {
        {"one face", {200, 100}, {{50, 20, 40, 40}}, {{0, 0, 200, 100}}},
        {"side by side",
         {200, 100},
         {{10, 10, 50, 50}, {100, 20, 50, 50}},
         {{0, 0, 100, 100}, {60, 0, 140, 100}}},
        {"overlapping",
         {300, 200},
         {{0, 0, 100, 100}, {60, 20, 100, 100}},
         {{0, 0, 110, 200}, {50, 0, 250, 200}}},
        {"diagonal",
         {300, 300},
         {{100, 100, 50, 50}, {10, 10, 50, 50}},
         {{60, 60, 240, 240}, {0, 0, 100, 100}}},
        {"identical", {200, 100}, {{20, 20, 30, 30}, {20, 20, 30, 30}}, {{0, 0, 200, 100}, {0, 0, 200, 100}}},
        {"past the edge", {200, 100}, {{150, 50, 80, 80}}, {{0, 0, 200, 100}}},
        {"above, sharing columns",
         {200, 200},
         {{50, 120, 40, 40}, {60, 10, 40, 40}},
         {{0, 50, 200, 150}, {0, 0, 200, 120}}},
        {"touching", {200, 100}, {{0, 0, 50, 50}, {50, 0, 50, 50}}, {{0, 0, 50, 100}, {50, 0, 150, 100}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(regions_of(c.picture, c.faces), c.regions) << c.what;
}

TEST(SplitFaceRegions, RegionsAreViewsIntoTheDetectorsCopy)
{
    tavro_test::scoped_bundle bundle;
    cv::Mat picture(100, 200, CV_8UC4, cv::Scalar::all(1));
    tavro::people_detector people(picture);
    picture.setTo(cv::Scalar::all(2));
    // The caller's later setTo does not reach the detector's pixels.
    EXPECT_EQ(people.image.at<cv::Vec4b>(0, 0), cv::Vec4b(1, 1, 1, 1)) << "the detector holds a deep copy";
    const auto regions = people.split_face_regions(people.image, {{10, 10, 50, 50}, {100, 20, 50, 50}});
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1].view.size(), cv::Size(140, 100));
    // The second region starts at column 60 of the detector's image, and its data pointer is that
    // pixel, so the view shares memory rather than copying.
    EXPECT_EQ(regions[1].view.data, people.image.ptr(0, 60));
}

TEST(PeopleDetector, MissingCascadeFailsWhicheverStrategyDetects)
{
    tavro_test::scoped_bundle without_cascade(false);
    // The constructor must throw the same const char* message under both versions.
    for (const char* version : {"7.1.2", "6.1"}) {
        UIDevice::currentDevice().setSystemVersion(version);
        try {
            tavro::people_detector people(cv::Mat(10, 10, CV_8UC4));
            ADD_FAILURE() << "no exception with " << version;
        } catch (const char* message) {
            EXPECT_STREQ(message, "failed to load cascade");
        }
    }
}

TEST(PeopleDetector, ReportsTheFacesFoundAndSplitsAmongThem)
{
    tavro_test::scoped_bundle bundle;
    const cv::Mat three = tavro_test::tiled_side_by_side(tavro_test::sample_face_rgbx(), 3);

    for (const char* version : {"7.1.2", "6.1"}) {
        UIDevice::currentDevice().setSystemVersion(version);
        tavro::people_detector people(three);
        testing::internal::CaptureStdout();
        const std::vector<tavro::face_region> regions = people.detect_people();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "people: 3\n") << version;
        ASSERT_EQ(regions.size(), 3u) << version;
        // Each region holds its own face and stops at its neighbours.
        std::vector<cv::Rect> faces;
        // A fresh detection on the same image gives the face boxes that the regions are checked
        // against.
        DetectHelper::createDetector()->faceDetectWithFace(&people.image, &faces);
        ASSERT_EQ(faces.size(), 3u);
        // The cascade searches on several threads, so two detections may
        // list the same faces in different orders: compare left to right.
        const auto by_left = [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; };
        std::vector<tavro::face_region> sorted_regions = regions;
        std::sort(sorted_regions.begin(), sorted_regions.end(),
                  [&](const tavro::face_region& a, const tavro::face_region& b) {
                      return by_left(a.rect, b.rect);
                  });
        std::sort(faces.begin(), faces.end(), by_left);
        const cv::Rect whole(0, 0, three.cols, three.rows);
        for (size_t i = 0; i < 3; ++i) {
            // A region holds its own face, clipped to the picture, and meets no other face.
            EXPECT_EQ(sorted_regions[i].rect & faces[i], faces[i] & whole) << version;
            for (size_t j = 0; j < 3; ++j) {
                if (j != i) {
                    EXPECT_TRUE((sorted_regions[i].rect & faces[j]).empty())
                        << version << " " << i << " " << j;
                }
            }
        }
    }

    // A uniform grey picture has no faces, but the count line is still printed.
    tavro::people_detector nobody(cv::Mat(100, 100, CV_8UC4, cv::Scalar::all(128)));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(nobody.detect_people().empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "people: 0\n");
}
