/*
 * Checks the drawing layer's geometry, the formats its bitmap contexts and images take or refuse,
 * how drawing moves pixels into a context, and two device-level readings: number parsing and the
 * system version. The helpers wrap OpenCV matrices either as a CGImage or as the memory a bitmap
 * context draws into. Each drawing test then compares the context's bytes with a matrix built in
 * OpenCV. Canvases start with every byte at 7, so any byte a draw leaves alone still reads 7
 * afterwards.
 */
#include "CoreGraphics/CGContext.h"
#include "Foundation/NSString.h"
#include "UIKit/UIDevice.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The image's bits per pixel are eight times the matrix's element size, and its bytes per row are
// the matrix's row step, so a 3-channel byte matrix becomes a 24-bit image.
CGImageRef make_image(const cv::Mat& pixels, const CGColorSpaceRef& space, uint32_t info)
{
    // A clone is continuous, so step[0] is exactly cols times elemSize and total() times elemSize
    // covers every row; a view into a larger matrix would have gaps between its rows.
    const cv::Mat continuous = pixels.clone();
    auto data = NSData::dataWithBytes(continuous.data, continuous.total() * continuous.elemSize());
    return CGImageCreate(continuous.cols, continuous.rows, 8, 8 * continuous.elemSize(), continuous.step[0],
                         space, info, CGDataProviderCreateWithCFData(data), nullptr, false,
                         kCGRenderingIntentDefault);
}

// A 3 x 2 RGB bitmap whose every pixel differs.
cv::Mat small_rgb()
{
    // Pixel (x, y) is (10x + 1, 100 + 10y, 200 + x + y): for x = 2, y = 1 that is (21, 110, 203).
    // The first byte tells the columns apart and the second the rows, so any misplaced pixel
    // shows.
    cv::Mat m(2, 3, CV_8UC3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(10 * x + 1), uchar(100 + 10 * y), uchar(200 + x + y));
    return m;
}

// The context draws straight into canvas.data, so the returned matrix must outlive every use of
// the context. The fourth byte of each pixel is padding.
cv::Mat rgbx_canvas(int rows, int cols, CGContextRef& context)
{
    cv::Mat canvas(rows, cols, CV_8UC4, cv::Scalar::all(7));
    context = CGBitmapContextCreate(canvas.data, cols, rows, 8, canvas.step[0], CGColorSpaceCreateDeviceRGB(),
                                    kCGImageAlphaNoneSkipLast);
    return canvas;
}

// A tolerance of 1e-12 absorbs rounding, since cos(M_PI_2) is not exactly zero.
void expect_point(CGPoint p, double x, double y)
{
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
}

} // namespace

TEST(CGGeometry, TranslateAndScalePrependToTheTransform)
{
    // Translate(Scale(1,-1), 0, -h): first shift, then flip: (x, y) -> (x, h - y).
    const CGAffineTransform flip = CGAffineTransformTranslate(CGAffineTransformMakeScale(1, -1), 0, -480);
    // (100, 300) is first shifted to (100, -180), then flipped to (100, 180).
    expect_point(CGPointApplyAffineTransform(CGPointMake(100, 300), flip), 100, 180);
    // Concat(A, B) applies A first: (1, 1) becomes (6, 1) after the shift, then (12, 3) after the
    // scale.
    const CGAffineTransform t = CGAffineTransformConcat(CGAffineTransformMakeTranslation(5, 0),
                                                        CGAffineTransformMakeScale(2, 3));
    expect_point(CGPointApplyAffineTransform(CGPointMake(1, 1), t), 12, 3);
    expect_point(CGPointApplyAffineTransform(CGPointMake(1, 0), CGAffineTransformMakeRotation(M_PI_2)), 0, 1);
    const CGAffineTransform inverse = CGAffineTransformInvert(t);
    expect_point(CGPointApplyAffineTransform(CGPointMake(12, 3), inverse), 1, 1);
}

TEST(CGGeometry, RectApplyGivesTheBoundingBoxOfTheCorners)
{
    const CGAffineTransform flip = CGAffineTransformTranslate(CGAffineTransformMakeScale(1, -1), 0, -480);
    // The corners' y values 300 and 380 flip to 180 and 100, so the box starts at y = 100 and
    // keeps its 80 by 80 size.
    const CGRect r = CGRectApplyAffineTransform(CGRectMake(100, 300, 80, 80), flip);
    EXPECT_DOUBLE_EQ(r.origin.x, 100);
    EXPECT_DOUBLE_EQ(r.origin.y, 100);
    EXPECT_DOUBLE_EQ(r.size.width, 80);
    EXPECT_DOUBLE_EQ(r.size.height, 80);
    // The corners (0,0), (4,0), (4,2) and (0,2) turn to (0,0), (0,4), (-2,4) and (-2,0), whose box
    // runs from x = -2 with width 2 and height 4.
    const CGRect turned = CGRectApplyAffineTransform(CGRectMake(0, 0, 4, 2),
                                                     CGAffineTransformMakeRotation(M_PI_2));
    EXPECT_NEAR(turned.origin.x, -2, 1e-12);
    EXPECT_NEAR(turned.size.width, 2, 1e-12);
    EXPECT_NEAR(turned.size.height, 4, 1e-12);
}

TEST(CGBitmapContext, RefusesFormatsThePlatformRefuses)
{
    // 16 by 16 pixels of four bytes each, at 64 bytes per row, fit every case below.
    std::vector<uint8_t> memory(16 * 16 * 4);
    struct format_case {
        CGColorSpaceRef space;
        size_t bits;
        uint32_t info;
        bool accepted;
    };
    // Going by the table, contexts take 8-bit RGB with a skipped or premultiplied fourth byte,
    // grey without alpha, and alpha-only with no colour space. They refuse RGB without a fourth
    // byte, unpremultiplied alpha, 16-bit components, grey with padding and indexed colour.
    const std::vector<format_case> cases = {
        {CGColorSpaceCreateDeviceRGB(), 8, kCGImageAlphaNoneSkipLast, true},
        {CGColorSpaceCreateDeviceRGB(), 8, kCGImageAlphaPremultipliedLast, true},
        {CGColorSpaceCreateDeviceRGB(), 8, kCGImageAlphaNoneSkipFirst, true},
        {CGColorSpaceCreateDeviceRGB(), 8, kCGImageAlphaNone, false},
        {CGColorSpaceCreateDeviceRGB(), 8, kCGImageAlphaLast, false},
        {CGColorSpaceCreateDeviceRGB(), 16, kCGImageAlphaNoneSkipLast, false},
        {CGColorSpaceCreateDeviceGray(), 8, kCGImageAlphaNone, true},
        {CGColorSpaceCreateDeviceGray(), 8, kCGImageAlphaNoneSkipLast, false},
        {CGColorSpaceCreateIndexed(), 8, kCGImageAlphaNoneSkipLast, false},
        {nullptr, 8, kCGImageAlphaOnly, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const bool made = CGBitmapContextCreate(memory.data(), 16, 16, c.bits, 64, c.space, c.info)
            != nullptr;
        EXPECT_EQ(made, c.accepted) << "case " << i;
    }
    // 32 bytes per row cannot hold 16 four-byte pixels, which need 64.
    EXPECT_EQ(CGBitmapContextCreate(memory.data(), 16, 16, 8, 32, CGColorSpaceCreateDeviceRGB(),
                                    kCGImageAlphaNoneSkipLast),
              nullptr)
        << "rows shorter than the pixels";
}

TEST(CGImageCreate, RefusesBitmapsItCannotHold)
{
    const cv::Mat rgb = small_rgb();
    // Images, unlike contexts, take 3-byte RGB pixels.
    EXPECT_NE(make_image(rgb, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone), nullptr);
    // A grey space does not match 24-bit pixels, and an alpha flag does not fit three bytes.
    EXPECT_EQ(make_image(rgb, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone), nullptr);
    EXPECT_EQ(make_image(rgb, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast), nullptr);
    EXPECT_EQ(make_image(cv::Mat(), CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone), nullptr);
    // Two rows of 9 bytes need 18 bytes; the data provider holds only 10.
    auto short_data = NSData::dataWithBytes(rgb.data, 10);
    EXPECT_EQ(CGImageCreate(3, 2, 8, 24, 9, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone,
                            CGDataProviderCreateWithCFData(short_data), nullptr, false,
                            kCGRenderingIntentDefault),
              nullptr);
}

TEST(CGContextDrawImage, IdentityDrawCopiesPixelsAndSetsThePaddingByte)
{
    CGContextRef context;
    cv::Mat canvas = rgbx_canvas(2, 3, context);
    const cv::Mat rgb = small_rgb();
    // An info value of 0 is kCGImageAlphaNone, so the image has three bytes per pixel.
    CGContextDrawImage(context, CGRectMake(0, 0, 3, 2), make_image(rgb, CGColorSpaceCreateDeviceRGB(), 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const cv::Vec3b s = rgb.at<cv::Vec3b>(y, x);
            // The colour bytes are copied in place, and the padding byte, which started at 7,
            // becomes 255.
            EXPECT_EQ(canvas.at<cv::Vec4b>(y, x), cv::Vec4b(s[0], s[1], s[2], 255)) << x << "," << y;
        }
}

// Four-byte pixels: the colour bytes move to the context's places, its alpha
// byte takes the image's alpha (255 when the image has none), and a padding
// byte is always 255.
TEST(CGContextDrawImage, FourBytePixelsKeepColourAndAlphaInTheContextsLayout)
{
    struct Case {
        uint32_t image_info, context_info;
        cv::Vec4b expected;
    };
    // The image pixel's bytes are 1, 2, 3, 4 in memory order.
    const Case cases[] = {
        {kCGImageAlphaNoneSkipLast, kCGImageAlphaNoneSkipLast, {1, 2, 3, 255}},
        {kCGImageAlphaLast, kCGImageAlphaNoneSkipLast, {1, 2, 3, 255}},
        {kCGImageAlphaLast, kCGImageAlphaPremultipliedLast, {1, 2, 3, 4}},
        {kCGImageAlphaNoneSkipFirst, kCGImageAlphaPremultipliedLast, {2, 3, 4, 255}},
        {kCGImageAlphaFirst, kCGImageAlphaPremultipliedFirst, {1, 2, 3, 4}},
        {kCGImageAlphaFirst, kCGImageAlphaNoneSkipFirst, {255, 2, 3, 4}},
        {kCGImageAlphaLast, kCGImageAlphaPremultipliedFirst, {4, 1, 2, 3}},
    };
    // As an example, an AlphaLast image drawn into a PremultipliedFirst context puts the alpha
    // byte 4 first, giving 4, 1, 2, 3. A SkipFirst image drawn into a PremultipliedLast context
    // drops its first byte, 1, and gets alpha 255.
    for (const Case& c : cases) {
        const cv::Mat pixels(2, 3, CV_8UC4, cv::Scalar(1, 2, 3, 4));
        const CGImageRef image = make_image(pixels, CGColorSpaceCreateDeviceRGB(), c.image_info);
        cv::Mat canvas(2, 3, CV_8UC4, cv::Scalar::all(7));
        const CGContextRef context = CGBitmapContextCreate(canvas.data, 3, 2, 8, canvas.step[0],
                                                           CGColorSpaceCreateDeviceRGB(), c.context_info);
        CGContextDrawImage(context, CGRectMake(0, 0, 3, 2), image);
        // An infinity norm of zero means every byte of every pixel matches.
        EXPECT_EQ(cv::norm(canvas, cv::Mat(2, 3, CV_8UC4, cv::Scalar(c.expected)), cv::NORM_INF), 0)
            << "image " << c.image_info << " into context " << c.context_info;
    }
}

TEST(CGContextDrawImage, GreyIsSpreadOverTheThreeComponents)
{
    CGContextRef context;
    cv::Mat canvas = rgbx_canvas(2, 2, context);
    const cv::Mat grey = (cv::Mat_<uchar>(2, 2) << 1, 2, 3, 4);
    CGContextDrawImage(context, CGRectMake(0, 0, 2, 2), make_image(grey, CGColorSpaceCreateDeviceGray(), 0));
    // Grey matrix row 0, column 1 holds 2, so that pixel becomes (2, 2, 2) plus the padding byte
    // 255. Image row 0 lands in memory row 0.
    EXPECT_EQ(canvas.at<cv::Vec4b>(0, 1), cv::Vec4b(2, 2, 2, 255));
    EXPECT_EQ(canvas.at<cv::Vec4b>(1, 0), cv::Vec4b(3, 3, 3, 255));
}

TEST(CGContextDrawImage, DrawsIntoTheRectangleFromTheBottomLeftAndLeavesTheRest)
{
    CGContextRef context;
    cv::Mat canvas = rgbx_canvas(6, 8, context);
    const cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(200));
    // User space origin is the bottom-left corner: rows 1-2 from the bottom are memory rows 3-4.
    CGContextDrawImage(context, CGRectMake(4, 1, 2, 2), make_image(grey, CGColorSpaceCreateDeviceGray(), 0));
    // In a 6-row canvas, rows 1 and 2 counted from the bottom are memory rows 6 - 1 - 2 = 3 and 4.
    // Columns 4 and 5 come from the rectangle's x.
    cv::Mat expected(6, 8, CV_8UC4, cv::Scalar::all(7));
    expected(cv::Rect(4, 3, 2, 2)).setTo(cv::Scalar(200, 200, 200, 255));
    EXPECT_EQ(cv::norm(canvas, expected, cv::NORM_INF), 0);
}

TEST(CGContextDrawImage, FollowsTheTransformThroughQuarterTurnsAndMirrors)
{
    const cv::Mat rgb = small_rgb();
    const CGImageRef image = make_image(rgb, CGColorSpaceCreateDeviceRGB(), 0);
    CGContextRef context;
    cv::Mat canvas = rgbx_canvas(3, 2, context);
    // A quarter turn counter-clockwise about the origin, shifted back into the bitmap.
    CGContextTranslateCTM(context, 2, 0);
    CGContextRotateCTM(context, M_PI_2);
    CGContextDrawImage(context, CGRectMake(0, 0, 3, 2), image);
    cv::Mat turned;
    cv::rotate(rgb, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) {
            const cv::Vec3b s = turned.at<cv::Vec3b>(y, x);
            EXPECT_EQ(canvas.at<cv::Vec4b>(y, x), cv::Vec4b(s[0], s[1], s[2], 255)) << x << "," << y;
        }

    // The context variable now refers to a new context on the new canvas; the first one is not
    // used again.
    cv::Mat mirrored_canvas = rgbx_canvas(2, 3, context);
    // Scale prepends to the translation, so x maps to 3 - x and canvas column 0 shows image column
    // 2, whose first byte is 21.
    CGContextConcatCTM(context, CGAffineTransformScale(CGAffineTransformMakeTranslation(3, 0), -1, 1));
    CGContextDrawImage(context, CGRectMake(0, 0, 3, 2), image);
    EXPECT_EQ(mirrored_canvas.at<cv::Vec4b>(0, 0)[0], rgb.at<cv::Vec3b>(0, 2)[0]);
    EXPECT_EQ(mirrored_canvas.at<cv::Vec4b>(1, 2)[0], rgb.at<cv::Vec3b>(1, 0)[0]);
}

TEST(CGContextDrawImage, ScalesIntoLargerAndSmallerRectangles)
{
    CGContextRef context;
    cv::Mat canvas = rgbx_canvas(4, 4, context);
    const cv::Mat grey = (cv::Mat_<uchar>(2, 2) << 10, 20, 30, 40);
    CGContextDrawImage(context, CGRectMake(0, 0, 4, 4), make_image(grey, CGColorSpaceCreateDeviceGray(), 0));
    // Each source pixel covers a 2 by 2 block, so the corners keep 10 and 40.
    EXPECT_EQ(canvas.at<cv::Vec4b>(0, 0)[0], 10);
    EXPECT_EQ(canvas.at<cv::Vec4b>(3, 3)[0], 40);

    cv::Mat small = rgbx_canvas(1, 1, context);
    CGContextDrawImage(context, CGRectMake(0, 0, 1, 1), make_image(grey, CGColorSpaceCreateDeviceGray(), 0));
    // Shrinking to one pixel averages all four: (10 + 20 + 30 + 40) / 4 = 25.
    EXPECT_EQ(small.at<cv::Vec4b>(0, 0), cv::Vec4b(25, 25, 25, 255)) << "area average";
}

TEST(CGContextDrawImage, AnyOtherTurnIsResampled)
{
    CGContextRef context;
    cv::Mat canvas = rgbx_canvas(40, 40, context);
    const cv::Mat grey(20, 20, CV_8UC1, cv::Scalar(90));
    // The 20 by 20 square is centred on the origin, then turned 30 degrees about (20, 20).
    CGContextTranslateCTM(context, 20, 20);
    CGContextRotateCTM(context, M_PI / 6);
    CGContextDrawImage(context, CGRectMake(-10, -10, 20, 20),
                       make_image(grey, CGColorSpaceCreateDeviceGray(), 0));
    EXPECT_EQ(canvas.at<cv::Vec4b>(20, 20), cv::Vec4b(90, 90, 90, 255));
    // The corner pixel is about 28 points from the centre, beyond the square's half-diagonal of
    // about 14. Every byte, the fourth included, stays 7.
    EXPECT_EQ(canvas.at<cv::Vec4b>(0, 0), cv::Vec4b(7, 7, 7, 7)) << "outside the turned square";
    // Memory row 7, column 23 has its centre at (3.5, 12.5) from the square's centre. That is
    // outside the unturned square, since 12.5 > 10, but turning it back by 30 degrees gives about
    // (9.3, 9.1), which is inside.
    EXPECT_EQ(canvas.at<cv::Vec4b>(7, 23), cv::Vec4b(90, 90, 90, 255)) << "inside a turned corner";
}

TEST(NSStringFloatValue, ReadsTheLongestNumericPrefix)
{
    struct value_case {
        const char* text;
        float value;
    };
    const std::vector<value_case> cases = {
        {"7.1.2", 7.1f}, {"7.1", 7.1f},   {"10.3", 10.3f}, {"  8.0abc", 8.0f}, {"-2.5e1x", -25.f},
        {"abc", 0.f},    {"", 0.f},       {".5", 0.5f},    {"3.", 3.f},        {"1e", 1.f},
        {"+6.1", 6.1f},  {"\t\n 4", 4.f}, {"-", 0.f},      {".", 0.f},         {"1e-60", 0.f},
    };
    // The parse stops at the first character that cannot continue a number and gives 0 when there
    // is no number at all. "1e" reads as 1, and "1e-60" falls below float's range and reads as 0.
    for (const auto& c : cases)
        EXPECT_EQ(NSStringFloatValue(c.text), c.value) << '"' << c.text << '"';
    // 1e60 is above float's range.
    EXPECT_TRUE(std::isinf(NSStringFloatValue("1e60")));
}

TEST(UIDevice, SystemVersionIsASetting)
{
    UIDevice& device = UIDevice::currentDevice();
    const std::string before = device.systemVersion();
    // The setting is process-wide, so it is put back below for the tests that follow.
    device.setSystemVersion("6.1");
    EXPECT_EQ(UIDevice::currentDevice().systemVersion(), "6.1");
    device.setSystemVersion(before);
}

TEST(UIDeviceDeathTest, DefaultComesFromTheEnvironmentOr712)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each EXPECT_EXIT body runs in a child process, so setenv and unsetenv change only that
    // child, and the version read there follows the variable. With the variable unset, the version
    // is "7.1.2".
    EXPECT_EXIT(
        {
            ::setenv("TAVRO_SYSTEM_VERSION", "10.3", 1);
            std::exit(UIDevice::currentDevice().systemVersion() == "10.3" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            ::unsetenv("TAVRO_SYSTEM_VERSION");
            std::exit(UIDevice::currentDevice().systemVersion() == "7.1.2" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
