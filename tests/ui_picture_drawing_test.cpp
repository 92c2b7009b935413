// The window's drawing of the pictures the app holds: the engine's 24-bit
// RGB results, grey photos and photos carrying an EXIF orientation all show
// upright and in their true colours.
#include "Foundation/NSRunLoop.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIWindow.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

UIImagePtr picture(const cv::Mat& pixels, const CGColorSpaceRef& space, uint32_t info,
                   UIImageOrientation orientation = UIImageOrientation::Up)
{
    const cv::Mat continuous = pixels.clone();
    auto data = NSData::dataWithBytes(continuous.data, continuous.total() * continuous.elemSize());
    auto bitmap = CGImageCreate(continuous.cols, continuous.rows, 8, 8 * continuous.elemSize(),
                                continuous.step[0], space, info, CGDataProviderCreateWithCFData(data),
                                nullptr, false, kCGRenderingIntentDefault);
    return UIImage::imageWithCGImage(bitmap, 1, orientation);
}

// The picture stretched over a window of kBlock points per shown pixel;
// the colour at the middle of each shown pixel, as R, G, B. (The drawing
// smooths as it scales, so only the middles keep the pixels' colours.)
constexpr int kBlock = 40;

cv::Mat drawn(const UIImagePtr& image)
{
    const CGSize size = image->size();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, kBlock * w, kBlock * h));
    auto view = std::make_shared<UIImageView>(window->bounds());
    view->setImage(image);
    window->addSubview(view);
    const auto shot = UIWindowSnapshot(*window);
    const uint8_t* bytes = UIImageBytes(*shot);
    const auto stride = static_cast<std::size_t>(kBlock * w) * 4;
    cv::Mat samples(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = bytes + static_cast<std::size_t>(kBlock * y + kBlock / 2) * stride
                + (kBlock * x + kBlock / 2) * 4;
            samples.at<cv::Vec3b>(y, x) = cv::Vec3b(p[0], p[1], p[2]);
        }
    return samples;
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) <= 12;
}

// Four distinct colours in a 3 x 2 bitmap: any turn or mirror shows.
cv::Mat corners()
{
    cv::Mat m(2, 3, CV_8UC3);
    const cv::Vec3b colours[6] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                  {255, 255, 255}, {0, 0, 0},   {255, 255, 0}};
    for (int i = 0; i < 6; ++i)
        m.at<cv::Vec3b>(i / 3, i % 3) = colours[i];
    return m;
}

class PictureDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { NSRunLoop::mainRunLoop().resetWithVirtualClock(); }
};

TEST_F(PictureDrawingTest, ThreeByteRGBShowsInItsOwnColours)
{
    const cv::Mat rgb = corners();
    EXPECT_TRUE(same(drawn(picture(rgb, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone)), rgb));
}

TEST_F(PictureDrawingTest, GreyShowsAsEqualRedGreenAndBlue)
{
    cv::Mat grey(2, 2, CV_8UC1);
    grey.at<uchar>(0, 0) = 0;
    grey.at<uchar>(0, 1) = 80;
    grey.at<uchar>(1, 0) = 170;
    grey.at<uchar>(1, 1) = 255;
    cv::Mat expected;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, expected);
    EXPECT_TRUE(same(drawn(picture(grey, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone)), expected));
}

TEST_F(PictureDrawingTest, FourBytePixelsWithAlphaFirstOrPaddingKeepTheirColours)
{
    const cv::Mat rgb = corners();
    cv::Mat argb(rgb.size(), CV_8UC4), rgbx(rgb.size(), CV_8UC4);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x) {
            const auto c = rgb.at<cv::Vec3b>(y, x);
            argb.at<cv::Vec4b>(y, x) = cv::Vec4b(255, c[0], c[1], c[2]);
            rgbx.at<cv::Vec4b>(y, x) = cv::Vec4b(c[0], c[1], c[2], 0);
        }
    EXPECT_TRUE(
        same(drawn(picture(argb, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedFirst)), rgb));
    EXPECT_TRUE(same(drawn(picture(rgbx, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast)), rgb));
}

class OrientationDrawingTest : public PictureDrawingTest,
                               public ::testing::WithParamInterface<UIImageOrientation> {};

// The drawing turns a photo exactly as the file writer turns its pixels.
TEST_P(OrientationDrawingTest, APhotoShowsUprightAsTheWriterWouldStoreIt)
{
    const auto image = picture(corners(), CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone, GetParam());
    const cv::Mat upright = ImageIO::uprightPixels(*image);
    const cv::Mat shown = drawn(image);
    EXPECT_EQ(shown.cols, upright.cols);
    EXPECT_TRUE(same(shown, upright)) << "shown:\n" << shown << "\nupright:\n" << upright;
}

INSTANTIATE_TEST_SUITE_P(AllEight, OrientationDrawingTest,
                         ::testing::Values(UIImageOrientation::Up, UIImageOrientation::Down,
                                           UIImageOrientation::Left, UIImageOrientation::Right,
                                           UIImageOrientation::UpMirrored, UIImageOrientation::DownMirrored,
                                           UIImageOrientation::LeftMirrored,
                                           UIImageOrientation::RightMirrored));
} // namespace
