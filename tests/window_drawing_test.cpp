// Drawing the window into a display's own pixels gives the screenshot's
// picture, and a picture drawn at its own size leaves nothing behind that a
// later fill (an alert's box) would paint.
#include "Foundation/NSRunLoop.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UISurfaceCache.h"
#include "UIKit/UIWindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
class WindowDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        UIApplication::resetSharedApplication();
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        auto screen = UIView::viewWithFrame(CGRectMake(0, 0, 320, 568));
        screen->setBackgroundColor(UIColor::colorWithRed(0.2, 0.6, 0.3, 1));
        window_->addSubview(screen);
        // A button whose small green picture sits in its middle at its own size.
        std::vector<uint8_t> green(20 * 10 * 4);
        for (std::size_t i = 0; i < green.size(); i += 4) {
            green[i + 1] = 200;
            green[i + 3] = 255;
        }
        button_ = std::make_shared<UIButton>(CGRectMake(100, 400, 120, 40));
        button_->setImage(UIImageWithRGBA(green, 20, 10, kCGImageAlphaLast, 1), UIControlStateNormal);
        window_->addSubview(button_);
    }
    void TearDown() override { UIApplication::resetSharedApplication(); }

    // The red, green and blue of a pixel of the window drawn into 32-bit
    // words at scale 2.
    std::array<int, 3> drawnPixel(int x, int y)
    {
        std::vector<std::uint8_t> pixels(640 * 1136 * 4);
        UIWindowDraw(*window_, 2, pixels.data(), 640, 1136, 640 * 4);
        std::uint32_t word = 0;
        std::memcpy(&word, &pixels[(static_cast<std::size_t>(y) * 640 + x) * 4], 4);
        return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                static_cast<int>(word & 0xFF)};
    }

    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UIButton> button_;
};
} // namespace

TEST_F(WindowDrawing, TheDisplaysPixelsHoldTheScreenshotsPicture)
{
    const auto shot = UIWindowSnapshot(*window_, 2);
    ASSERT_TRUE(shot);
    const uint8_t* rgba = UIImageBytes(*shot);
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{320, 840}, std::pair{639, 1135}}) {
        const auto drawn = drawnPixel(x, y);
        const uint8_t* p = rgba + (static_cast<std::size_t>(y) * 640 + x) * 4;
        EXPECT_EQ(drawn, (std::array<int, 3>{p[0], p[1], p[2]})) << x << "," << y;
    }
    EXPECT_EQ(drawnPixel(320, 840), (std::array<int, 3>{0, 200, 0})); // the button's picture
}

TEST_F(WindowDrawing, AnAlertDimsAButtonWithACentredPictureLikeEverythingElse)
{
    const auto before = drawnPixel(220, 810); // inside the button, beside its picture
    UIAlertView::initWithTitle(std::string("title"), std::string("message"), nullptr, std::string("OK"), {})
        ->show();
    const auto after = drawnPixel(220, 810);
    const auto outside = drawnPixel(20, 810); // the screen's background, dimmed
    EXPECT_EQ(after, outside) << "the button's box was painted by the alert";
    EXPECT_LT(after[1], before[1]);
}

TEST(SurfaceCache, KeepsOneSurfacePerPictureAndSizeAndNoneOverTheBudget)
{
    auto& cache = UISurfaceCache::shared();
    cache.clear();
    const auto picture = UIImageWithRGBA(std::vector<uint8_t>(8 * 8 * 4, 255), 8, 8, kCGImageAlphaLast, 1);
    int made = 0;
    const auto make = [&made](int side) {
        return [&made, side] {
            ++made;
            return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
        };
    };
    cairo_surface_t* first = cache.surfaceFor(picture->CGImage(), 0, 0, make(8));
    cairo_surface_t* again = cache.surfaceFor(picture->CGImage(), 0, 0, make(8));
    EXPECT_EQ(first, again);
    cairo_surface_t* scaled = cache.surfaceFor(picture->CGImage(), 4, 4, make(4));
    EXPECT_NE(scaled, first);
    EXPECT_EQ(made, 2);
    // Larger than the whole budget: made for each use.
    const int huge = 6000; // 6000 x 6000 x 4 bytes > 128 MB
    cairo_surface_t* big1 = cache.surfaceFor(picture->CGImage(), huge, huge, make(huge));
    cairo_surface_t* big2 = cache.surfaceFor(picture->CGImage(), huge, huge, make(huge));
    EXPECT_EQ(made, 4);
    for (cairo_surface_t* s : {first, again, scaled, big1, big2})
        cairo_surface_destroy(s);
    cache.clear();
    // Nothing kept: made anew.
    cairo_surface_destroy(cache.surfaceFor(picture->CGImage(), 0, 0, make(8)));
    EXPECT_EQ(made, 5);
    cache.clear();
}
