// Screenshots of the photo-choice screen's road as a person sees it: the
// picked photo in its white border, the waiting show with its sprites, and
// the result screen with the converted picture.
#include "UIKit/UIRendering.h"
#include "photo_screen_fixture.h"

#include <cmath>

namespace {
using tavro_test::PhotoScreenFixture;

struct Shot {
    explicit Shot(UIImagePtr image)
        : width(static_cast<int>(CGImageGetWidth(image->CGImage()))), bytes(UIImageBytes(*image)),
          keep(std::move(image))
    {
    }
    const uint8_t* at(double x, double y) const
    {
        return bytes + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    }
    // Whether the pixel is within `tolerance` of the colour.
    bool is(double x, double y, int r, int g, int b, int tolerance = 12) const
    {
        const uint8_t* p = at(x, y);
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance
            && std::abs(p[2] - b) <= tolerance;
    }
    int width;
    const uint8_t* bytes;
    UIImagePtr keep;
};

// A 24-bit RGB picture, as the engine returns it.
UIImagePtr rgbPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        bytes[i] = r;
        bytes[i + 1] = g;
        bytes[i + 2] = b;
    }
    auto provider = CGDataProviderCreateWithCFData(NSData::dataWithVector(std::move(bytes)));
    return UIImage::imageWithCGImage(CGImageCreate(w, h, 8, 24, static_cast<std::size_t>(w) * 3,
                                                   CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNone, provider,
                                                   nullptr, false, kCGRenderingIntentDefault));
}

class PhotoScreenshotTest : public PhotoScreenFixture {
protected:
    Shot shoot() const { return Shot(UIWindowSnapshot(*window())); }
};

TEST_F(PhotoScreenshotTest, ThePickedPhotoShowsInsideItsWhiteBorder)
{
    const auto s = openPhotoScreen();
    const Shot before = shoot();
    EXPECT_FALSE(before.is(160, 235, 200, 60, 40)) << "no photo yet";
    const double p = pick(s);
    runUntil(p + 1.0);
    const Shot shot = shoot();
    // The 3:4 photo fills 240 x 320 points in the middle of the photo area;
    // the border is 10 points wider on each side; the page shows around it.
    EXPECT_TRUE(shot.is(80, 350, 200, 60, 40)) << "the photo in its own colours";
    EXPECT_TRUE(shot.is(270, 100, 200, 60, 40));
    EXPECT_TRUE(shot.is(35, 200, 255, 255, 255, 3)) << "the white border left of the photo";
    EXPECT_TRUE(shot.is(160, 400, 255, 255, 255, 3)) << "and below it";
    EXPECT_FALSE(shot.is(5, 200, 255, 255, 255, 3)) << "the page beyond the border";
    EXPECT_FALSE(shot.is(160, 440, 255, 255, 255, 3));
}

TEST_F(PhotoScreenshotTest, TheWaitingShowDrawsItsSpritesOverTheFadingPhoto)
{
    const auto s = openPhotoScreen();
    const double start = startRun(s);
    // Late in the flights of the sixth tick, when they have come in.
    runUntil(start + 3.5 + 0.35);
    const Shot show = shoot();
    for (const char* name : {"light_00", "light_01", "light_02", "light_03", "light_04"})
        s->outlet(name)->setHidden(true);
    const Shot without = shoot();
    // light_00 is three quarters of the way in, so at least it shows.
    int shown = 0, changed = 0;
    for (const char* name : {"light_00", "light_01", "light_02", "light_03", "light_04"}) {
        const CGPoint c = s->outlet(name)->presentedCenter();
        if (c.x < 25 || c.x > 295 || c.y < 5 || c.y > 563 || s->outlet(name)->presentedAlpha() < 0.2)
            continue;
        ++shown;
        bool differs = false;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -20; dx <= 20; ++dx)
                differs = differs
                    || std::abs(show.at(c.x + dx, c.y + dy)[1] - without.at(c.x + dx, c.y + dy)[1]) > 25;
        changed += differs;
    }
    EXPECT_GE(shown, 1);
    EXPECT_EQ(changed, shown) << "every sprite on screen is drawn";
    // The "converting" picture has come in where the buttons were.
    int magenta = 0;
    for (int y = 475; y < 540; ++y)
        for (int x = 40; x < 280; ++x) {
            const uint8_t* px = show.at(x, y);
            magenta += px[0] > 180 && px[1] < 140 && px[2] > 100;
        }
    EXPECT_GT(magenta, 300);
}

TEST_F(PhotoScreenshotTest, TheResultScreenShowsTheConvertedPictureInItsColours)
{
    const auto s = openPhotoScreen();
    const double start = startRun(s);
    ASSERT_TRUE(converter_->waitForCalls(1));
    finishConversion(rgbPicture(300, 400, 30, 180, 60));
    advance(start + 5.0);
    ASSERT_NE(resultScreen(), nullptr);
    runUntil(start + 8.0);
    const Shot shot = shoot();
    const CGRect frame = resultScreen()->imageView()->frame();
    const double x = frame.origin.x + frame.size.width / 2, y = frame.origin.y + frame.size.height / 2;
    EXPECT_TRUE(shot.is(x, y, 30, 180, 60)) << "green, not its channels swapped or a blank";
}
} // namespace
