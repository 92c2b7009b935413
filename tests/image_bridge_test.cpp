/*
 * Tests the bridge between OpenCV matrices and the platform's picture type. UIImageFromCVMat
 * copies byte pixels into a device bitmap, and cvMatFromUIImage draws a picture back into an
 * upright four-channel matrix, sized in points, with alpha 255. Pixels are checked with random or
 * position-coded bitmaps and compared exactly once three_channel has dropped the fourth channel.
 * The helpers rewrap one stored bitmap at a chosen scale and orientation, and turn or flip the
 * expected matrix with OpenCV, so each orientation's upright result is stated directly.
 */
#include "TavroIO.h"

#include "CoreGraphics/CGContext.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <vector>

namespace {

// An RGB bitmap whose every pixel tells its own position.
cv::Mat position_coded(int cols, int rows)
{
    cv::Mat m(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), uchar((7 * x + 13 * y) % 251));
    return m;
}

UIImagePtr picture_of(const cv::Mat& pixels, CGFloat scale = 1,
                      UIImageOrientation orientation = UIImageOrientation::Up)
{
    // The picture is built upright at scale 1 first, then its bitmap is rewrapped, so every scale
    // and orientation views the same stored pixels.
    const UIImagePtr flat = TavroIO::UIImageFromCVMat(pixels);
    return UIImage::imageWithCGImage(flat->CGImage(), scale, orientation);
}

// Dropping the fourth channel lets the four-channel results compare with three-channel sources.
cv::Mat rgb_of(const cv::Mat& rgbx) { return TavroIO::three_channel(rgbx); }

bool same_pixels(const cv::Mat& a, const cv::Mat& b)
{
    // NORM_INF is the largest absolute element difference, so zero means every element matches;
    // size and type are compared first because norm needs them equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

cv::Mat turned(const cv::Mat& m, int code)
{
    cv::Mat out;
    cv::rotate(m, out, code);
    return out;
}

// Code 1 mirrors left to right and code 0 top to bottom, as the mirrored orientation cases use.
cv::Mat flipped(const cv::Mat& m, int code)
{
    cv::Mat out;
    cv::flip(m, out, code);
    return out;
}

} // namespace

TEST(CvMatFromUIImage, UprightPictureRoundTripsExactly)
{
    cv::Mat rgb(480, 640, CV_8UC3);
    cv::randu(rgb, 0, 256);
    const cv::Mat mat = TavroIO::cvMatFromUIImage(TavroIO::UIImageFromCVMat(rgb));
    ASSERT_EQ(mat.rows, 480);
    ASSERT_EQ(mat.cols, 640);
    ASSERT_EQ(mat.type(), CV_8UC4);
    ASSERT_TRUE(mat.isContinuous());
    const cv::Vec3b first = rgb.at<cv::Vec3b>(0, 0);
    // The source's channel order is kept and alpha is added as 255.
    EXPECT_EQ(mat.at<cv::Vec4b>(0, 0), cv::Vec4b(first[0], first[1], first[2], 255));
    EXPECT_TRUE(same_pixels(rgb_of(mat), rgb));

    const UIImagePtr back = TavroIO::UIImageFromCVMat(rgb_of(mat));
    EXPECT_EQ(back->size().width, 640);
    EXPECT_EQ(back->size().height, 480);
    EXPECT_TRUE(same_pixels(rgb_of(TavroIO::cvMatFromUIImage(back)), rgb));
}

TEST(CvMatFromUIImage, SizeInPointsIsTruncated)
{
    // 1007 x 509 pixels at scale 10 is 100.7 x 50.9 points.
    const cv::Mat mat = TavroIO::cvMatFromUIImage(
        picture_of(cv::Mat(509, 1007, CV_8UC3, cv::Scalar(9, 8, 7)), 10));
    EXPECT_EQ(mat.rows, 50);
    EXPECT_EQ(mat.cols, 100);
    // The bottom-right pixel of the truncated 100 x 50 result still holds the fill colour.
    EXPECT_EQ(mat.at<cv::Vec4b>(49, 99), cv::Vec4b(9, 8, 7, 255));
}

TEST(CvMatFromUIImage, ScaleTwoGivesTheBitmapAtHalfSize)
{
    // 2 x 2 blocks of one colour halve to exactly that colour.
    cv::Mat half = position_coded(640, 480);
    cv::Mat bitmap;
    // Nearest-neighbour doubling makes each source pixel a 2 x 2 block, so halving gives back the
    // source exactly.
    cv::resize(half, bitmap, cv::Size(1280, 960), 0, 0, cv::INTER_NEAREST);
    const cv::Mat mat = TavroIO::cvMatFromUIImage(picture_of(bitmap, 2));
    EXPECT_TRUE(same_pixels(rgb_of(mat), half));
}

TEST(CvMatFromUIImage, EveryOrientationGivesTheUprightPicture)
{
    const cv::Mat stored = position_coded(5, 3);
    struct orientation_case {
        UIImageOrientation orientation;
        cv::Mat upright;
    };
    // Each entry is the stored bitmap turned or flipped to how it should look upright; Right, for
    // example, is turned clockwise, so the 5 x 3 bitmap comes out 3 wide and 5 tall.
    const std::vector<orientation_case> cases = {
        {UIImageOrientation::Up, stored},
        {UIImageOrientation::Down, turned(stored, cv::ROTATE_180)},
        {UIImageOrientation::Left, turned(stored, cv::ROTATE_90_COUNTERCLOCKWISE)},
        {UIImageOrientation::Right, turned(stored, cv::ROTATE_90_CLOCKWISE)},
        {UIImageOrientation::UpMirrored, flipped(stored, 1)},
        {UIImageOrientation::DownMirrored, flipped(stored, 0)},
        {UIImageOrientation::LeftMirrored, stored.t()},
        {UIImageOrientation::RightMirrored, turned(stored.t(), cv::ROTATE_180)},
    };
    for (const auto& c : cases) {
        const UIImagePtr picture = picture_of(stored, 1, c.orientation);
        const cv::Mat mat = TavroIO::cvMatFromUIImage(picture);
        // The matrix follows the picture's reported size, which swaps width and height for the
        // quarter-turn orientations.
        EXPECT_EQ(mat.cols, static_cast<int>(picture->size().width));
        EXPECT_EQ(mat.rows, static_cast<int>(picture->size().height));
        EXPECT_TRUE(same_pixels(rgb_of(mat), c.upright))
            << "orientation " << static_cast<int>(c.orientation) << "\n"
            << rgb_of(mat) << "\n"
            << c.upright;
    }
}

TEST(CvMatFromUIImage, TurnedPictureAtScaleTwoIsUprightAtItsSizeInPoints)
{
    // A camera portrait: the bitmap is stored landscape, 1280 x 960.
    cv::Mat small = position_coded(640, 480);
    cv::Mat bitmap;
    cv::resize(small, bitmap, cv::Size(1280, 960), 0, 0, cv::INTER_NEAREST);
    const cv::Mat mat = TavroIO::cvMatFromUIImage(picture_of(bitmap, 2, UIImageOrientation::Right));
    // 1280 x 960 pixels at scale 2 is 640 x 480 points, and Right swaps these to 480 wide and 640
    // tall.
    ASSERT_EQ(mat.rows, 640);
    ASSERT_EQ(mat.cols, 480);
    EXPECT_TRUE(same_pixels(rgb_of(mat), turned(small, cv::ROTATE_90_CLOCKWISE)));
}

TEST(CvMatFromUIImage, GreyPictureIsSpreadOverRgb)
{
    const cv::Mat grey = (cv::Mat_<uchar>(2, 3) << 0, 50, 100, 150, 200, 250);
    const cv::Mat mat = TavroIO::cvMatFromUIImage(TavroIO::UIImageFromCVMat(grey));
    ASSERT_EQ(mat.size(), grey.size());
    // Each grey byte is repeated in all three colour channels, with alpha 255.
    EXPECT_EQ(mat.at<cv::Vec4b>(1, 2), cv::Vec4b(250, 250, 250, 255));
    EXPECT_EQ(mat.at<cv::Vec4b>(0, 1), cv::Vec4b(50, 50, 50, 255));
}

TEST(CvMatFromUIImage, NilPictureGivesAnEmptyMatrix)
{
    // A null picture gives an empty matrix from both conversions.
    EXPECT_TRUE(TavroIO::cvMatFromUIImage(nullptr).empty());
    EXPECT_TRUE(TavroIO::MatFromUIImage(nullptr).empty());
}

TEST(UIImageFromCVMat, CopiesThePixelsIntoAnUprightDeviceBitmap)
{
    cv::Mat rgb(480, 640, CV_8UC3, cv::Scalar(1, 2, 3));
    const UIImagePtr picture = TavroIO::UIImageFromCVMat(rgb);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size().width, 640);
    EXPECT_EQ(picture->size().height, 480);
    EXPECT_EQ(picture->scale(), 1);
    EXPECT_EQ(picture->imageOrientation(), UIImageOrientation::Up);
    const CGImageRef& bitmap = picture->CGImage();
    // Three byte channels give 24 bits per pixel in an RGB colour space with no alpha.
    EXPECT_EQ(CGImageGetBitsPerPixel(bitmap), 24u);
    EXPECT_EQ(CGColorSpaceGetModel(CGImageGetColorSpace(bitmap)), CGColorSpaceModel::RGB);
    EXPECT_EQ(CGImageGetBitmapInfo(bitmap), static_cast<uint32_t>(kCGImageAlphaNone));

    // Overwriting the source afterwards leaves the bitmap's bytes at 1 and 3, so the pixels were
    // copied, not shared.
    rgb.setTo(cv::Scalar(9, 9, 9));
    EXPECT_EQ(bitmap->bytes()[0], 1);
    EXPECT_EQ(bitmap->bytes()[2], 3);

    // The channel count sets the bitmap format: one channel gives 8 bits and a monochrome colour
    // space, four give 32 bits.
    const UIImagePtr grey = TavroIO::UIImageFromCVMat(cv::Mat(4, 4, CV_8UC1, cv::Scalar(5)));
    EXPECT_EQ(CGImageGetBitsPerPixel(grey->CGImage()), 8u);
    EXPECT_EQ(CGColorSpaceGetModel(CGImageGetColorSpace(grey->CGImage())), CGColorSpaceModel::Monochrome);
    EXPECT_EQ(CGImageGetBitsPerPixel(TavroIO::UIImageFromCVMat(cv::Mat(4, 4, CV_8UC4))->CGImage()), 32u);
}

TEST(UIImageFromCVMat, EmptyOrNonBytePixelsGiveNoPicture)
{
    // Empty matrices and float pixels give a null picture instead of a converted one.
    EXPECT_EQ(TavroIO::UIImageFromCVMat(cv::Mat()), nullptr);
    EXPECT_EQ(TavroIO::UIImageFromCVMat(cv::Mat(4, 4, CV_32FC1, cv::Scalar(1))), nullptr);
}

TEST(UIImageFromCVMat, ViewIntoALargerMatrixKeepsItsOwnRows)
{
    const cv::Mat whole = position_coded(10, 8);
    // The view starts at column 2, row 3, and its rows lie 10 pixels apart in memory, so matching
    // pixels show the row step is followed rather than rows read end to end.
    const cv::Mat view = whole(cv::Rect(2, 3, 4, 4));
    const cv::Mat mat = TavroIO::cvMatFromUIImage(TavroIO::UIImageFromCVMat(view));
    EXPECT_TRUE(same_pixels(rgb_of(mat), view));
}

TEST(ThreeChannel, KeepsTheFirstThreeChannels)
{
    cv::Mat rgbx(2, 2, CV_8UC4, cv::Scalar(10, 20, 30, 40));
    const cv::Mat rgb = TavroIO::three_channel(rgbx);
    EXPECT_EQ(rgb.type(), CV_8UC3);
    EXPECT_EQ(rgb.at<cv::Vec3b>(1, 1), cv::Vec3b(10, 20, 30));
    // The four-channel source keeps its type.
    EXPECT_EQ(rgbx.type(), CV_8UC4);

    // A three-channel source is copied, not shared.
    cv::Mat source(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat copy = TavroIO::three_channel(source);
    source.setTo(cv::Scalar(0, 0, 0));
    EXPECT_EQ(copy.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));

    // One or two channels throw instead of being padded to three.
    EXPECT_THROW(TavroIO::three_channel(cv::Mat(2, 2, CV_8UC1)), cv::Exception);
    EXPECT_THROW(TavroIO::three_channel(cv::Mat(2, 2, CV_8UC2)), cv::Exception);
}

TEST(MatFromUIImage, GivesBlueGreenRed)
{
    const cv::Mat bgr = TavroIO::MatFromUIImage(
        TavroIO::UIImageFromCVMat(cv::Mat(3, 4, CV_8UC3, cv::Scalar(10, 20, 30))));
    ASSERT_EQ(bgr.type(), CV_8UC3);
    ASSERT_EQ(bgr.size(), cv::Size(4, 3));
    // The channel order is reversed, so 10, 20, 30 reads back as 30, 20, 10 at the last row and
    // column of the 4 x 3 matrix.
    EXPECT_EQ(bgr.at<cv::Vec3b>(2, 3), cv::Vec3b(30, 20, 10));
}
