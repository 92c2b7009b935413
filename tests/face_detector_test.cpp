/*
 * Tests tavro::face_detector. place turns a face rectangle into landmark points from offset and
 * reference. read fills the fields from an OpenCV FileNode and keeps the library's type
 * conversions. detect finds faces through DetectHelper and places the shape in the first face
 * found. The helpers build detectors directly or from YAML held in a string.
 */
#include "DetectHelper.h"
#include "face_detector.h"
#include "test_bundle.h"
#include "test_photos.h"

#include "UIKit/UIDevice.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

tavro::face_detector initialiser(cv::Vec3f offset, std::vector<float> reference)
{
    tavro::face_detector d;
    d.offset = offset;
    // The true flag copies the vector's data, so the detector does not point into the temporary
    // argument.
    d.reference = cv::Mat(reference, true);
    return d;
}

tavro::face_detector read_from(const std::string& yaml)
{
    // MEMORY makes FileStorage parse the string itself as YAML, not treat it as a file name.
    cv::FileStorage storage(yaml, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::face_detector d;
    d.read(storage["detector"]);
    return d;
}

std::vector<cv::Rect> faces_found(const cv::Mat& picture)
{
    std::vector<cv::Rect> rects;
    DetectHelper::createDetector()->faceDetectWithFace(&picture, &rects);
    return rects;
}

} // namespace

TEST(FaceDetectorPlace, WorkedExample)
{
    // Trace for the rectangle (10,20,100,80), with w = 100: x = 0·100 + 0.5·100 + 10 + (1·100)·0.5
    // = 110, and y = 0.1·100 + 0.5·80 + 20 + (1·100)·(−0.25) = 45.
    const auto d = initialiser({0.f, 0.1f, 1.f}, {0.5f, -0.25f});
    const std::vector<cv::Point2f> points = d.place(cv::Rect(10, 20, 100, 80));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_FLOAT_EQ(points[0].x, 110.f);
    EXPECT_FLOAT_EQ(points[0].y, 45.f);
}

TEST(FaceDetectorPlace, ZeroOffsetsPutEveryPointAtTheCentre)
{
    // Each point takes two rows, so five rows give two points and the fifth row is ignored; with
    // zero offsets each point is the centre, 11 + 31/2 and 21 + 41/2.
    const auto d = initialiser({0.f, 0.f, 0.f}, {0.3f, 0.7f, -2.f, 5.f, 9.f});
    const std::vector<cv::Point2f> points = d.place(cv::Rect(11, 21, 31, 41));
    ASSERT_EQ(points.size(), 2u) << "five rows place two points";
    for (const cv::Point2f& p : points)
        EXPECT_EQ(p, cv::Point2f(26.5f, 41.5f));
}

TEST(FaceDetectorPlace, KeepsTheMixedPrecisionArithmetic)
{
    // The inner sum is single precision; the rest double, stored as float.
    const auto d = initialiser({0.013f, -0.021f, 0.37f}, {0.123457f, -0.654321f});
    const cv::Rect r(17, 29, 133, 121);
    const float w = 133.f;
    const float inner_x = 17.f + (0.37f * w) * 0.123457f;
    const float inner_y = 29.f + (0.37f * w) * -0.654321f;
    const float x = static_cast<float>(static_cast<double>(0.013f * w)
                                       + (0.5 * 133 + static_cast<double>(inner_x)));
    const float y = static_cast<float>(static_cast<double>(-0.021f * w)
                                       + (0.5 * 121 + static_cast<double>(inner_y)));
    const std::vector<cv::Point2f> points = d.place(r);
    ASSERT_EQ(points.size(), 1u);
    // Exact equality, so any change to the order or precision of the operations in place shows
    // here.
    EXPECT_EQ(points[0].x, x);
    EXPECT_EQ(points[0].y, y);
}

TEST(FaceDetectorPlace, ReferenceOfFewerThanTwoRowsPlacesNothing)
{
    // A one-row reference, or the empty one of a default detector, gives no points.
    EXPECT_TRUE(initialiser({0, 0, 1}, {0.5f}).place(cv::Rect(0, 0, 10, 10)).empty());
    EXPECT_TRUE(tavro::face_detector().place(cv::Rect(0, 0, 10, 10)).empty());
}

TEST(FaceDetectorRead, FollowsTheLibraryConversions)
{
    const auto d = read_from("%YAML:1.0\n"
                             "detector:\n"
                             "  fname: \"frontal\"\n"
                             "  y offset: 2\n"
                             "  z offset: 0.25\n"
                             "  reference: !!opencv-matrix\n"
                             "    rows: 2\n    cols: 1\n    dt: f\n    data: [ 1.5, -2.5 ]\n");
    EXPECT_EQ(d.fname, "frontal");
    // The absent "x offset" reads as 0.
    EXPECT_EQ(d.offset, cv::Vec3f(0.f, 2.f, 0.25f));
    ASSERT_EQ(d.reference.rows, 2);
    EXPECT_EQ(d.reference.type(), CV_32F);
    EXPECT_EQ(d.reference.at<float>(1), -2.5f);

    // A number where a string is wanted gives an empty name, text where a float is wanted gives
    // 1e30, and an absent reference stays empty.
    const auto odd = read_from("%YAML:1.0\ndetector:\n  fname: 12\n  x offset: \"wide\"\n  y offset: 0.1\n");
    EXPECT_EQ(odd.fname, "");
    EXPECT_EQ(odd.offset[0], 1e30f);
    EXPECT_EQ(odd.offset[1], 0.1f);
    EXPECT_TRUE(odd.reference.empty());
}

TEST(FaceDetectorReadDeathTest, NodeThatIsNoMapEndsTheProcess)
{
    // The pattern matches the assertion text that read fails with when the node is a scalar.
    EXPECT_DEATH(read_from("%YAML:1.0\ndetector: 3\n"), "node.type\\(\\) == FileNode::MAP");
}

TEST(FaceDetectorDetect, PlacesTheShapeInTheFirstFaceOfEitherStrategy)
{
    tavro_test::scoped_bundle bundle;
    const cv::Mat photo = tavro_test::sample_face_rgbx();
    // Two faces side by side, the second one smaller.
    cv::Mat pair(photo.rows, photo.cols * 2, CV_8UC4, cv::Scalar::all(255));
    photo.copyTo(pair(cv::Rect(0, 0, photo.cols, photo.rows)));
    cv::Mat half;
    cv::resize(photo, half, cv::Size(), 0.7, 0.7, cv::INTER_AREA);
    half.copyTo(pair(cv::Rect(photo.cols, 0, half.cols, half.rows)));
    cv::Mat grey;
    cv::cvtColor(pair, grey, cv::COLOR_RGBA2GRAY);

    auto d = initialiser({0.f, 0.1f, 1.f}, {0.f, 0.f, -0.25f, 0.25f});
    // Each system version chooses one of the two detection strategies, and both must find the two
    // faces.
    for (const char* version : {"7.1.2", "6.1"}) {
        UIDevice::currentDevice().setSystemVersion(version);
        const std::vector<cv::Rect> faces = faces_found(grey);
        ASSERT_EQ(faces.size(), 2u) << version;
        // The cascade's order of equal faces varies from run to run (it
        // searches in parallel), so the points must sit in one of the two.
        const std::vector<cv::Point2f> points = d.detect(grey);
        EXPECT_TRUE(points == d.place(faces[0]) || points == d.place(faces[1])) << version;
    }
    // A flat grey picture has no face, so detect places nothing.
    EXPECT_TRUE(d.detect(cv::Mat(200, 200, CV_8UC1, cv::Scalar(90))).empty());
}
