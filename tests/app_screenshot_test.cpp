#include "app_fixture.h"

#include "Foundation/NSValueObjects.h"
#include "UIKit/UIRendering.h"

#include <cmath>

namespace {
using tavro_test::AppFixture;

// Pixels of a screenshot, and of a bundle picture drawn the way the layout
// shows it.
struct Pixels {
    explicit Pixels(const UIImagePtr& image)
        : width(static_cast<int>(CGImageGetWidth(image->CGImage()))),
          height(static_cast<int>(CGImageGetHeight(image->CGImage()))), bytes(UIImageBytes(*image)),
          keep(image)
    {
    }
    const uint8_t* at(int x, int y) const { return bytes + (static_cast<std::size_t>(y) * width + x) * 4; }
    int width, height;
    const uint8_t* bytes;
    UIImagePtr keep;
};

// Mean absolute difference of the RGB channels over a rectangle.
double difference(const Pixels& a, const Pixels& b, CGRect r)
{
    double total = 0;
    int count = 0;
    for (int y = static_cast<int>(r.origin.y); y < r.origin.y + r.size.height; ++y)
        for (int x = static_cast<int>(r.origin.x); x < r.origin.x + r.size.width; ++x, ++count)
            for (int c = 0; c < 3; ++c)
                total += std::abs(a.at(x, y)[c] - b.at(x, y)[c]);
    return total / (3.0 * count);
}

double spread(const Pixels& p)
{
    double sum = 0, squares = 0;
    const int n = p.width * p.height;
    for (int i = 0; i < n; ++i) {
        const double v = p.bytes[i * 4 + 1];
        sum += v;
        squares += v * v;
    }
    const double mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
}

class ScreenshotTest : public AppFixture {};

TEST_F(ScreenshotTest, TheTitleAtTheEndOfTheOpeningShowsTheTitlePicturesOnTheBackground)
{
    NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(1.0f), "version");
    ASSERT_TRUE(launch(568));
    const Pixels start(UIWindowSnapshot(*window()));
    runUntil(2.8);
    const Pixels end(UIWindowSnapshot(*window()));
    ASSERT_EQ(end.width, 320);
    ASSERT_EQ(end.height, 568);
    EXPECT_GT(spread(end), 20) << "a blank or flat picture";

    // Blank window (no title screen drawn) or the wrong background shows
    // here: the root controller's view must be drawn over a black window.
    auto bare = std::make_shared<UIWindow>(window()->bounds());
    const Pixels empty(UIWindowSnapshot(*bare));
    EXPECT_GT(difference(end, empty, CGRectMake(0, 0, 320, 568)), 60);

    // Between the title pictures and the prompt, only the background shows.
    const Pixels plain = [&] {
        auto only = std::make_shared<UIWindow>(window()->bounds());
        auto view = std::make_shared<UIImageView>(window()->bounds());
        view->setContentMode(UIViewContentMode::ScaleAspectFill);
        view->setImage(UIImageNamed("title.png"));
        only->addSubview(view);
        return Pixels(UIWindowSnapshot(*only));
    }();
    EXPECT_LT(difference(end, plain, CGRectMake(0, 330, 320, 100)), 2.0);
    // The logo covers the middle of the glow: it must differ clearly there.
    EXPECT_GT(difference(end, plain, CGRectMake(40, 150, 240, 80)), 25);
    // Before the flash the screen was the white title picture.
    EXPECT_GT(difference(end, start, CGRectMake(0, 330, 320, 100)), 30);
    // The logo text is white with a pink outline: both appear in its box.
    int white = 0, pink = 0;
    for (int y = 150; y < 230; ++y)
        for (int x = 40; x < 280; ++x) {
            const uint8_t* p = end.at(x, y);
            white += p[0] > 245 && p[1] > 245 && p[2] > 245;
            pink += p[0] > 200 && p[1] < 120 && p[2] > 100 && p[2] < 190;
        }
    EXPECT_GT(white, 1500);
    EXPECT_GT(pink, 800);
}

TEST_F(ScreenshotTest, TheTermsAlertIsDrawnOverTheWhiteTitle)
{
    ASSERT_TRUE(launch(480));
    const Pixels shot(UIWindowSnapshot(*window()));
    ASSERT_EQ(shot.height, 480);
    const auto layout = UIApplication::sharedApplication()->visibleAlert()->layoutForScreen(
        CGSizeMake(320, 480));
    // The dimmed screen around the box, the light box, and dark title text.
    EXPECT_LT(shot.at(5, 5)[1], 170);
    const uint8_t* box = shot.at(static_cast<int>(layout.box.origin.x + 4),
                                 static_cast<int>(layout.box.origin.y + 4));
    EXPECT_GT(box[1], 230);
    int dark = 0;
    const CGRect t = layout.title;
    for (int y = static_cast<int>(t.origin.y); y < t.origin.y + t.size.height; ++y)
        for (int x = static_cast<int>(t.origin.x); x < t.origin.x + t.size.width; ++x)
            dark += shot.at(x, y)[1] < 80;
    EXPECT_GT(dark, 50) << "the title 利用規約 is drawn";
    ASSERT_EQ(layout.buttons.size(), 1u);
    EXPECT_LE(layout.box.origin.y + layout.box.size.height, 480);
}
} // namespace
