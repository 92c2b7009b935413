/*
 * Tests how ShareImageGenerator lays out its composite and how the image contexts draw. Every
 * picture is a plain colour, so each region of the result can be checked pixel by pixel with
 * filled(). The generator() helper swaps the bundle labels for known blue and yellow ones. The
 * ImageContextTest cases check the context stack, upright drawing of turned pictures, blending,
 * and that each thread has its own stack.
 */
#include "app_fixture.h"

#include "ShareImageGenerator.h"
#include "UIKit/UIGraphics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

// Lets EXPECT_EQ and ASSERT_EQ compare sizes and print them when they differ.
inline bool operator==(CGSize a, CGSize b) { return a.width == b.width && a.height == b.height; }
inline void PrintTo(CGSize s, std::ostream* os) { *os << s.width << " x " << s.height; }

namespace {
using tavro_test::AppFixture;
using RGBA = std::array<int, 4>;

// Bytes are R, G, B, A for each pixel, alpha last, at scale 1.
UIImagePtr solid(size_t width, size_t height, RGBA c)
{
    std::vector<uint8_t> bytes(width * height * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            bytes[i + static_cast<size_t>(k)] = static_cast<uint8_t>(c[static_cast<size_t>(k)]);
    return UIImageWithRGBA(std::move(bytes), width, height, kCGImageAlphaLast, 1);
}

// Reads the four bytes at (x, y) through bytesPerRow, so padded rows are read right; x and y must
// lie inside the image.
RGBA pixel(const UIImagePtr& image, int x, int y)
{
    const auto& bitmap = image->CGImage();
    const uint8_t* p = UIImageBytes(*image) + static_cast<size_t>(y) * bitmap->bytesPerRow
        + static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Every pixel of the rectangle (x, y, w, h) has the colour.
::testing::AssertionResult filled(const UIImagePtr& image, int x, int y, int w, int h, RGBA c)
{
    // Stops at the first pixel that differs and names it; an empty rectangle passes.
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (pixel(image, i, j) != c)
                return ::testing::AssertionFailure()
                    << "pixel (" << i << ", " << j << ") is " << ::testing::PrintToString(pixel(image, i, j))
                    << ", expected " << ::testing::PrintToString(c);
    return ::testing::AssertionSuccess();
}

// Distinct colours tell where each pixel came from: black is the band beside the before label,
// clear is canvas nothing painted.
const RGBA kRed{220, 0, 0, 255}, kGreen{0, 180, 0, 255}, kBlue{0, 0, 200, 255}, kYellow{240, 220, 0, 255};
const RGBA kBlack{0, 0, 0, 255}, kClear{0, 0, 0, 0};

class CompositeTest : public AppFixture {
protected:
    // A generator whose labels are plain 320 x 71 colours: blue before,
    // yellow after.
    std::shared_ptr<ShareImageGenerator> generator(UIImagePtr original, UIImagePtr executed,
                                                   CGSize before = {320, 71}, CGSize after = {320, 71})
    {
        auto g = ShareImageGenerator::initWithOrigin(std::move(original), std::move(executed));
        g->setBeforeImage(
            solid(static_cast<size_t>(before.width), static_cast<size_t>(before.height), kBlue));
        g->setAfterImage(solid(static_cast<size_t>(after.width), static_cast<size_t>(after.height), kYellow));
        return g;
    }
};

// The bundle's labels, as the generator loads them, are both 320 x 71.
TEST_F(CompositeTest, TheBundleLabelsShareOneSize)
{
    auto g = ShareImageGenerator::initWithOrigin(solid(4, 4, kRed), solid(4, 4, kGreen));
    ASSERT_NE(g->beforeImage(), nullptr);
    ASSERT_NE(g->afterImage(), nullptr);
    EXPECT_EQ(g->beforeImage()->size(), g->afterImage()->size());
    EXPECT_EQ(g->beforeImage()->size(), CGSizeMake(320, 71));
}

// 1000 x 600 images stack: 1000 wide and 600 + 600 + 71 + 71 = 1342 high, with the before label at
// row 0, the original at 71, the after label at 671 and the converted image at 742.
TEST_F(CompositeTest, AWideConvertedImageStacksEverythingInOneColumn)
{
    auto g = generator(solid(1000, 600, kRed), solid(1000, 600, kGreen));
    ASSERT_TRUE(g->isWide());
    const auto c = g->generate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, g->compareImage());
    ASSERT_EQ(c->size(), CGSizeMake(1000, 1342));
    EXPECT_TRUE(filled(c, 0, 0, 320, 71, kBlue));
    // Right of the before label, 1000 - 320 = 680 columns of black band.
    EXPECT_TRUE(filled(c, 320, 0, 680, 71, kBlack));
    EXPECT_TRUE(filled(c, 0, 71, 1000, 600, kRed));
    EXPECT_TRUE(filled(c, 0, 671, 320, 71, kYellow));
    EXPECT_TRUE(filled(c, 320, 671, 680, 71, kClear)) << "the after label's row stays transparent";
    EXPECT_TRUE(filled(c, 0, 742, 1000, 600, kGreen));
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr) << "every context is closed";
}

// 600 x 800 images sit side by side: 1200 wide and 800 + 71 = 871 high, each label heading its own
// column at x 0 and 600.
TEST_F(CompositeTest, ANarrowConvertedImageSetsTheTwoSideBySide)
{
    auto g = generator(solid(600, 800, kRed), solid(600, 800, kGreen));
    ASSERT_FALSE(g->isWide());
    const auto c = g->generate();
    ASSERT_EQ(c->size(), CGSizeMake(1200, 871));
    EXPECT_TRUE(filled(c, 0, 0, 320, 71, kBlue));
    // In the before column the band fills 600 - 320 = 280 columns; in the after column the same
    // strip at 920 stays clear.
    EXPECT_TRUE(filled(c, 320, 0, 280, 71, kBlack));
    EXPECT_TRUE(filled(c, 600, 0, 320, 71, kYellow));
    EXPECT_TRUE(filled(c, 920, 0, 280, 71, kClear));
    EXPECT_TRUE(filled(c, 0, 71, 600, 800, kRed));
    EXPECT_TRUE(filled(c, 600, 71, 600, 800, kGreen));
}

TEST_F(CompositeTest, ASquareIsNarrowAndALargerPhotoIsScaledToTheConvertedSize)
{
    // A photo twice the converted size, left half red and right half blue.
    std::vector<uint8_t> bytes(800 * 800 * 4);
    for (size_t y = 0; y < 800; ++y)
        for (size_t x = 0; x < 800; ++x) {
            const RGBA c = x < 400 ? kRed : kBlue;
            for (size_t k = 0; k < 4; ++k)
                bytes[(y * 800 + x) * 4 + k] = static_cast<uint8_t>(c[k]);
        }
    const auto photo = UIImageWithRGBA(std::move(bytes), 800, 800, kCGImageAlphaLast, 1);
    auto g = generator(photo, solid(400, 400, kGreen));
    EXPECT_FALSE(g->isWide());
    const auto c = g->generate();
    // The photo is drawn at the converted image's 400 x 400: the canvas is 800 wide and 400 + 71 =
    // 471 high.
    ASSERT_EQ(c->size(), CGSizeMake(800, 471));
    // Columns 199 and 200 sit where red meets blue in the scaled photo and may blend, so they are
    // left out.
    EXPECT_TRUE(filled(c, 0, 71, 199, 400, kRed));
    EXPECT_TRUE(filled(c, 201, 71, 199, 400, kBlue));
    EXPECT_TRUE(filled(c, 400, 71, 400, 400, kGreen));
}

TEST_F(CompositeTest, UnequalLabelHeightsApplyTheRectanglesAsTheyAre)
{
    // A taller after label: in the wide layout the converted image covers
    // its lower part; in the narrow one the converted image starts under it
    // and runs past the canvas bottom.
    auto wide = generator(solid(1000, 600, kRed), solid(1000, 600, kGreen), {320, 71}, {320, 100});
    auto c = wide->generate();
    ASSERT_EQ(c->size(), CGSizeMake(1000, 1342));
    // The after label runs from 671 to 771, but the converted image drawn from 742 covers its last
    // 29 rows.
    EXPECT_TRUE(filled(c, 0, 671, 320, 71, kYellow));
    EXPECT_TRUE(filled(c, 0, 742, 320, 600, kGreen));

    auto narrow = generator(solid(600, 800, kRed), solid(600, 800, kGreen), {320, 71}, {320, 100});
    c = narrow->generate();
    ASSERT_EQ(c->size(), CGSizeMake(1200, 871));
    // The after label fills rows 0 to 100 and the converted image starts at 100, so its 800 rows
    // would end at 900; the 871-high canvas keeps 771 of them.
    EXPECT_TRUE(filled(c, 600, 0, 320, 100, kYellow));
    EXPECT_TRUE(filled(c, 600, 100, 600, 771, kGreen));
    EXPECT_TRUE(filled(c, 0, 71, 600, 800, kRed));
}

TEST_F(CompositeTest, LabelsWiderThanTheConvertedImageAreRedrawnAtItsWidth)
{
    // 180 wide: labels become 180 x 40 (2/9 of the width), so the band is
    // empty and nothing sticks out of the canvas.
    auto g = generator(solid(180, 300, kRed), solid(180, 300, kGreen));
    // 2/9 of 180 is 40, so the labels are 180 x 40 and the canvas is 2 x 180 = 360 wide and 300 +
    // 40 = 340 high.
    const auto c = g->generate();
    ASSERT_EQ(g->beforeImage()->size(), CGSizeMake(180, 40));
    ASSERT_EQ(g->afterImage()->size(), CGSizeMake(180, 40));
    ASSERT_EQ(c->size(), CGSizeMake(360, 340));
    EXPECT_TRUE(filled(c, 0, 0, 180, 40, kBlue));
    EXPECT_TRUE(filled(c, 180, 0, 180, 40, kYellow));
    EXPECT_TRUE(filled(c, 0, 40, 180, 300, kRed));
    EXPECT_TRUE(filled(c, 180, 40, 180, 300, kGreen));

    // A wide one: the canvas is only the converted image wide.
    auto w = generator(solid(270, 90, kRed), solid(270, 90, kGreen));
    // 2/9 of 270 is 60; stacked, the canvas is 270 wide and 90 + 90 + 60 + 60 = 300 high, the
    // converted image starting at 60 + 90 + 60 = 210.
    const auto d = w->generate();
    ASSERT_EQ(d->size(), CGSizeMake(270, 2 * 90 + 2 * 60));
    EXPECT_TRUE(filled(d, 0, 0, 270, 60, kBlue));
    EXPECT_TRUE(filled(d, 0, 150, 270, 60, kYellow));
    EXPECT_TRUE(filled(d, 0, 210, 270, 90, kGreen));

    // Exactly as wide as the label: nothing is redrawn.
    auto same = generator(solid(320, 400, kRed), solid(320, 400, kGreen));
    same->generate();
    EXPECT_EQ(same->beforeImage()->size(), CGSizeMake(320, 71));
}

// 200 wide: 2/9 of it is 44.4, which would leave the canvas a row the
// labels only partly cover. Labels get whole rows, and the header is
// covered edge to edge.
TEST_F(CompositeTest, RedrawnLabelsTakeWholeRowsSoTheHeaderHasNoTransparentRow)
{
    auto g = generator(solid(200, 300, kRed), solid(200, 300, kGreen));
    const auto c = g->generate();
    // 44.4 is rounded up to 45 rows, so the label covers the whole header: the canvas is 400 x
    // (300 + 45).
    ASSERT_EQ(g->beforeImage()->size(), CGSizeMake(200, 45));
    ASSERT_EQ(g->afterImage()->size(), CGSizeMake(200, 45));
    ASSERT_EQ(c->size(), CGSizeMake(400, 345));
    EXPECT_TRUE(filled(c, 0, 0, 200, 45, kBlue));
    EXPECT_TRUE(filled(c, 200, 0, 200, 45, kYellow));
    EXPECT_TRUE(filled(c, 0, 45, 200, 300, kRed));
    EXPECT_TRUE(filled(c, 200, 45, 200, 300, kGreen));
}

// The bundle's own labels: at every converted width the header rows are
// opaque, and the pictures are painted to their edges (no margin that
// would read as a strip beside the black band).
TEST_F(CompositeTest, TheBundleLabelsSpanTheirBoxAndLeaveNoTransparentHeaderRow)
{
    auto g = ShareImageGenerator::initWithOrigin(solid(4, 4, kRed), solid(4, 4, kGreen));
    // Only the border pixels are checked: each must be opaque and have some channel of at least
    // 100.
    for (const auto& label : {g->beforeImage(), g->afterImage()}) {
        ASSERT_NE(label, nullptr);
        const int w = static_cast<int>(label->size().width), h = static_cast<int>(label->size().height);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                if (x != 0 && x != w - 1 && y != 0 && y != h - 1)
                    continue;
                const RGBA p = pixel(label, x, y);
                ASSERT_EQ(p[3], 255) << "(" << x << ", " << y << ")";
                ASSERT_GE(std::max({p[0], p[1], p[2]}), 100) << "a dark margin at (" << x << ", " << y << ")";
            }
    }

    // Sizes below 320 wide make the labels be redrawn, 301 gives a label height that is not whole,
    // and the list holds both wider-than-high and taller sizes.
    for (const CGSize e : {CGSizeMake(200, 300), CGSizeMake(100, 100), CGSizeMake(301, 500),
                           CGSizeMake(200, 150), CGSizeMake(640, 480)}) {
        SCOPED_TRACE(::testing::PrintToString(e));
        const auto executed = solid(static_cast<size_t>(e.width), static_cast<size_t>(e.height), kGreen);
        auto generator = ShareImageGenerator::initWithOrigin(solid(4, 4, kRed), executed);
        const auto c = generator->generate();
        // Rounded up so a partly covered last row is checked too.
        const int labelHeight = static_cast<int>(std::ceil(generator->beforeImage()->size().height));
        // The before label's row: the label and the black band cover it
        // all, whichever the layout.
        for (int y = 0; y < labelHeight; ++y)
            for (int x = 0; x < static_cast<int>(e.width); ++x)
                ASSERT_EQ(pixel(c, x, y)[3], 255) << "(" << x << ", " << y << ")";
    }
}

TEST_F(CompositeTest, NoConvertedImageGivesNoComposite)
{
    auto g = generator(solid(10, 10, kRed), nullptr);
    EXPECT_EQ(g->generate(), nullptr);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
}

TEST(ImageContextTest, ContextsStackAndDrawUprightAtTheTopLeft)
{
    UIGraphicsBeginImageContext(CGSizeMake(4, 3));
    const auto outer = UIGraphicsGetCurrentContext();
    UIGraphicsBeginImageContext(CGSizeMake(2, 2));
    EXPECT_NE(UIGraphicsGetCurrentContext(), outer);
    UIGraphicsEndImageContext();
    ASSERT_EQ(UIGraphicsGetCurrentContext(), outer);

    // A picture stored 1 wide and 2 high, top red and bottom green, and the
    // same bitmap turned a quarter clockwise (shown 2 x 1).
    std::vector<uint8_t> bytes{255, 0, 0, 255, 0, 255, 0, 255};
    const auto stored = UIImageWithRGBA(bytes, 1, 2, kCGImageAlphaLast, 1);
    const auto turned = UIImage::imageWithCGImage(stored->CGImage(), 1, UIImageOrientation::Right);
    ASSERT_EQ(turned->size(), CGSizeMake(2, 1));
    stored->drawInRect(CGRectMake(0, 0, 1, 2));
    turned->drawInRect(CGRectMake(2, 0, 2, 1));
    CGContextSetRGBFillColor(outer, 0, 0, 1, 1);
    CGContextFillRect(outer, CGRectMake(4, 3, -2, -1)); // normalised to (2, 2, 2, 1)
    const auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    UIGraphicsEndImageContext(); // nothing open: nothing happens

    ASSERT_EQ(image->size(), CGSizeMake(4, 3));
    EXPECT_EQ(pixel(image, 0, 0), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 0, 1), (RGBA{0, 255, 0, 255}));
    // Turned clockwise, the stored top row (red) ends up on the right.
    EXPECT_EQ(pixel(image, 2, 0), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(pixel(image, 3, 0), (RGBA{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 2, 2), (RGBA{0, 0, 255, 255}));
    EXPECT_EQ(pixel(image, 3, 2), (RGBA{0, 0, 255, 255}));
    // (1, 2) lies outside everything drawn, so it stays transparent.
    EXPECT_EQ(pixel(image, 1, 2), kClear);
}

TEST(ImageContextTest, DrawingBlendsOverWhatIsThere)
{
    // Red 200 covers x 0 and 1, a half-transparent blue covers x 1 and 2, then a half green fill
    // goes over x 0.
    UIGraphicsBeginImageContext(CGSizeMake(3, 1));
    solid(3, 1, {200, 0, 0, 255})->drawInRect(CGRectMake(0, 0, 2, 1));
    solid(1, 1, {0, 0, 255, 128})->drawInRect(CGRectMake(1, 0, 2, 1));
    const auto context = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(context, 0, 1, 0, 0.5);
    CGContextFillRect(context, CGRectMake(0, 0, 1, 1));
    const auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const RGBA overRed = pixel(image, 1, 0), alone = pixel(image, 2, 0), filled = pixel(image, 0, 0);
    // At x = 1, about half of the red 200 shows under blue of alpha 128: red about 100, blue about
    // 128, fully opaque.
    EXPECT_NEAR(overRed[0], 100, 1);
    EXPECT_NEAR(overRed[2], 128, 1);
    EXPECT_EQ(overRed[3], 255);
    EXPECT_EQ(alone[2], 255) << "over transparency a colour keeps its own value";
    EXPECT_NEAR(alone[3], 128, 1);
    // The 0.5 green fill over red 200 gives red about 100 and green about 0.5 x 255 = 128.
    EXPECT_NEAR(filled[0], 100, 1);
    EXPECT_NEAR(filled[1], 128, 1);
}

TEST(ImageContextTest, EachThreadHasItsOwnStack)
{
    UIGraphicsBeginImageContext(CGSizeMake(2, 2));
    CGContextRef seen = UIGraphicsGetCurrentContext();
    // A fresh thread starts with no open context even while this one holds one.
    std::thread([&seen] { seen = UIGraphicsGetCurrentContext(); }).join();
    EXPECT_EQ(seen, nullptr);
    UIGraphicsEndImageContext();
}
} // namespace
