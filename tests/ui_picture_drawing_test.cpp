// The window's drawing of the pictures the app holds: the engine's 24-bit
// RGB results, grey photos and photos carrying an EXIF orientation all show
// upright and in their true colours; a photo larger than the screen is kept
// at the device pixels it covers, made once per picture and scale, and
// shows as the photo reduced.
#include "Foundation/NSRunLoop.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UISurfaceCache.h"
#include "UIKit/UIWindow.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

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

// A photo's worth of detail: red across, green down, blue in large blocks,
// and a one-pixel checkerboard in the top left quarter that only averaging
// turns into an even grey (a filter that picks pixels shows black or white).
// The picture holds the only copy of its pixels.
UIImagePtr detailed(int width, int height, UIImageOrientation orientation = UIImageOrientation::Up)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::vector<uchar> red(static_cast<std::size_t>(width)), blockColumn(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        red[static_cast<std::size_t>(x)] = uchar(x * 255 / width);
        blockColumn[static_cast<std::size_t>(x)] = uchar(x * 6 / width);
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* p = &bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3];
        const auto green = uchar(y * 255 / height);
        const int blockRow = y * 4 / height;
        for (int x = 0; x < width; ++x, p += 3) {
            const bool fine = x < width / 4 && y < height / 4;
            p[0] = red[static_cast<std::size_t>(x)];
            p[1] = green;
            p[2] = fine ? uchar((x + y) % 2 * 255)
                        : uchar((blockColumn[static_cast<std::size_t>(x)] + blockRow) % 2 * 200);
        }
    }
    const auto bitmap = CGImageCreate(
        width, height, 8, 24, static_cast<std::size_t>(width) * 3, CGColorSpaceCreateDeviceRGB(),
        kCGImageAlphaNone, CGDataProviderCreateWithCFData(NSData::dataWithVector(std::move(bytes))), nullptr,
        false, kCGRenderingIntentDefault);
    return UIImage::imageWithCGImage(bitmap, 1, orientation);
}

// The stored pixels of a picture made by `detailed`, without a copy.
cv::Mat storedPixels(const UIImage& image)
{
    return cv::Mat(static_cast<int>(image.CGImage()->height), static_cast<int>(image.CGImage()->width),
                   CV_8UC3, const_cast<uint8_t*>(UIImageBytes(image)));
}

// 6000 x 6000 pixels: its full surface (144 MB) is over the cache's
// budget. Made once for the tests that show it.
constexpr int kHugeSide = 6000;
static_assert(std::size_t{kHugeSide} * kHugeSide * 4 > UISurfaceCache::kBudgetBytes);
const UIImagePtr& hugePicture()
{
    static const UIImagePtr picture = detailed(kHugeSide, kHugeSide);
    return picture;
}

// A window with one image view showing the picture fitted into a frame of
// whole points, and the window drawn at a scale.
class LargePictureTest : public PictureDrawingTest {
protected:
    void show(const UIImagePtr& image, CGRect frame)
    {
        view_ = std::make_shared<UIImageView>(frame);
        view_->setContentMode(UIViewContentMode::ScaleAspectFit);
        view_->setImage(image);
        window_->addSubview(view_);
    }
    cv::Mat snapshot(double scale)
    {
        const auto shot = UIWindowSnapshot(*window_, scale);
        const cv::Mat rgba(static_cast<int>(shot->CGImage()->height),
                           static_cast<int>(shot->CGImage()->width), CV_8UC4,
                           const_cast<uint8_t*>(UIImageBytes(*shot)));
        cv::Mat rgb;
        cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
        return rgb;
    }
    std::shared_ptr<UIWindow> window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
    std::shared_ptr<UIImageView> view_;
};

TEST_F(LargePictureTest, AHugePictureIsKeptAtTheDevicePixelsItCoversAndMadeOncePerPictureAndScale)
{
    const auto& image = hugePicture();
    show(image, CGRectMake(15, 60, 290, 290));
    auto& cache = UISurfaceCache::shared();
    cache.clear();
    const std::size_t before = cache.surfacesMade();
    std::vector<std::uint8_t> pixels(640 * 1136 * 4);
    for (int frame = 0; frame < 3; ++frame)
        UIWindowDraw(*window_, 2, pixels.data(), 640, 1136, 640 * 4);
    EXPECT_EQ(cache.surfacesMade() - before, 1u) << "drawn again at the same scale, it is made again";
    EXPECT_EQ(cache.keptSizes(image->CGImage()), (std::vector<std::pair<int, int>>{{580, 580}}));

    snapshot(1);
    snapshot(1);
    UIWindowDraw(*window_, 2, pixels.data(), 640, 1136, 640 * 4);
    EXPECT_EQ(cache.surfacesMade() - before, 2u) << "one more for the second scale, none for the first again";
    auto kept = cache.keptSizes(image->CGImage());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{290, 290}, {580, 580}}));
    cache.clear();
}

// A flip turns a screen edge-on: its photo changes width at every frame.
// Those frames are drawn from the copy kept for the screen at rest, not
// made from the whole photo each.
TEST_F(LargePictureTest, AFlipAwayFromAHugePictureMakesNoCopyPerFrame)
{
    UIApplication::resetSharedApplication();
    auto root = std::make_shared<UIViewController>();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    const auto& image = hugePicture();
    view_ = std::make_shared<UIImageView>(CGRectMake(15, 60, 290, 290));
    view_->setContentMode(UIViewContentMode::ScaleAspectFit);
    view_->setImage(image);
    root->view()->addSubview(view_);
    auto& cache = UISurfaceCache::shared();
    cache.clear();
    std::vector<std::uint8_t> pixels(640 * 1136 * 4);
    UIWindowDraw(*window_, 2, pixels.data(), 640, 1136, 640 * 4); // at rest
    const std::size_t atRest = cache.surfacesMade();

    auto next = std::make_shared<UIViewController>();
    next->setModalTransitionStyle(UIModalTransitionStyle::FlipHorizontal);
    root->presentViewController(next, true, nullptr);
    ASSERT_TRUE(window_->transition());
    int frames = 0;
    for (double t = 1.0 / 60; window_->transition(); t += 1.0 / 60, ++frames) {
        NSRunLoop::mainRunLoop().runUntil(t);
        UIWindowDraw(*window_, 2, pixels.data(), 640, 1136, 640 * 4);
    }
    EXPECT_GT(frames, 20);
    EXPECT_EQ(cache.surfacesMade(), atRest);
    cache.clear();
    UIApplication::resetSharedApplication();
}

struct ReducedCase {
    const char* name;
    int width, height; // stored
    UIImageOrientation orientation;
    CGRect frame; // in the shown picture's aspect, so that it lands on whole device pixels
};

class ReducedPictureTest : public LargePictureTest, public ::testing::WithParamInterface<ReducedCase> {};

// The window drawn with the picture matches the window drawn with the
// picture turned upright and reduced to the device pixels beforehand (by
// OpenCV's area averaging), shown at its own size.
TEST_P(ReducedPictureTest, ShowsAsThePictureReducedByAveraging)
{
    const ReducedCase& c = GetParam();
    const UIImagePtr image = c.width == kHugeSide
        ? UIImage::imageWithCGImage(hugePicture()->CGImage(), 1, c.orientation)
        : detailed(c.width, c.height, c.orientation);
    show(image, c.frame);
    const cv::Mat drawn = snapshot(2);

    cv::Mat reduced;
    cv::resize(ImageIO::orientedPixels(storedPixels(*image), c.orientation), reduced,
               cv::Size(static_cast<int>(c.frame.size.width * 2), static_cast<int>(c.frame.size.height * 2)),
               0, 0, cv::INTER_AREA);
    view_->setImage(UIImage::imageWithCGImage(
        picture(reduced, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone)->CGImage(), 2,
        UIImageOrientation::Up));
    const cv::Mat reference = snapshot(2);

    const cv::Rect region(static_cast<int>(c.frame.origin.x * 2), static_cast<int>(c.frame.origin.y * 2),
                          reduced.cols, reduced.rows);
    cv::Mat difference;
    cv::absdiff(drawn, reference, difference);
    EXPECT_LE(cv::norm(difference, cv::NORM_INF), 2) << "largest difference in a channel";
    EXPECT_EQ(cv::countNonZero(difference.reshape(1)),
              cv::countNonZero(difference(region).clone().reshape(1)))
        << "pixels outside the picture changed";
    // The checkerboard's quarter averages to grey, as in the reference.
    const cv::Scalar fine = cv::mean(drawn(region)(cv::Rect(0, 0, region.width / 8, region.height / 8)));
    EXPECT_NEAR(fine[2], cv::mean(reference(region)(cv::Rect(0, 0, region.width / 8, region.height / 8)))[2],
                1);
    UISurfaceCache::shared().clear();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReducedPictureTest,
    ::testing::Values(ReducedCase{"HugeUpright", kHugeSide, kHugeSide, UIImageOrientation::Up,
                                  CGRectMake(15, 60, 290, 290)},
                      ReducedCase{"QuarterTurned", 1800, 1200, UIImageOrientation::Right,
                                  CGRectMake(60, 100, 200, 300)},
                      ReducedCase{"TurnedAndMirrored", 1800, 1200, UIImageOrientation::LeftMirrored,
                                  CGRectMake(60, 100, 200, 300)},
                      ReducedCase{"UpsideDownUnevenRatio", 1204, 903, UIImageOrientation::Down,
                                  CGRectMake(20, 40, 280, 210)}),
    [](const ::testing::TestParamInfo<ReducedCase>& info) { return std::string(info.param.name); });
} // namespace
