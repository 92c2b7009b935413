// The app's window as its display draws it, frame by frame on the virtual
// clock: drawing only what changed gives at every frame of the whole road
// the pixels a whole redraw gives, and a screen at rest draws nothing, or
// only the little its pulse changes.
#include "UIKit/UIRendering.h"
#include "UIKit/UIWindowRenderer.h"
#include "photo_screen_fixture.h"

#include <cmath>
#include <cstring>

namespace {
using tavro_test::PhotoScreenFixture;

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

class WindowRendererRoad : public PhotoScreenFixture {
protected:
    void useScale(double scale)
    {
        scale_ = scale;
        width_ = static_cast<int>(std::lround(320 * scale));
        height_ = static_cast<int>(std::lround(568 * scale));
    }

    // One frame as the display draws it; the pixels drawn.
    std::int64_t frame()
    {
        const auto drawnBefore = renderer_.counts().pixelsDrawn;
        renderer_.render(*window(), scale_, width_, height_);
        return renderer_.counts().pixelsDrawn - drawnBefore;
    }

    // One frame, checked against the whole picture drawn anew.
    void checkedFrame(const std::string& step)
    {
        frame();
        ASSERT_EQ(renderer_.width(), width_);
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(width_) * height_ * 4);
        UIWindowDraw(*window(), scale_, whole.data(), width_, height_, width_ * 4);
        if (std::memcmp(whole.data(), renderer_.pixels(), whole.size()) == 0)
            return;
        int differing = 0, maxDiff = 0;
        UIPixelRect where;
        for (std::size_t i = 0; i < whole.size(); i += 4)
            if (std::memcmp(&whole[i], renderer_.pixels() + i, 4) != 0) {
                ++differing;
                const int x = static_cast<int>((i / 4) % width_), y = static_cast<int>((i / 4) / width_);
                where = UIPixelRectUnion(where, UIPixelRect{x, y, 1, 1});
                for (int c = 0; c < 4; ++c)
                    maxDiff = std::max(maxDiff, std::abs(whole[i + c] - renderer_.pixels()[i + c]));
            }
        ADD_FAILURE() << step << " at " << now() << " s: " << differing << " pixels differ, in " << where.x << ","
                      << where.y << " " << where.width << "x" << where.height << " by up to " << maxDiff;
    }

    // Frames every `every` seconds up to the time, and one at the time,
    // each checked.
    void checkedFramesUntil(double t, const std::string& step, double every = 1.0 / 20)
    {
        while (now() < t && !HasFailure()) {
            advance(std::min(t, now() + every));
            checkedFrame(step);
        }
    }

    // Frames at the display's rate over the time; the pixels drawn.
    std::int64_t framesOver(double seconds)
    {
        std::int64_t drawn = 0;
        const double end = now() + seconds;
        while (now() + 1.0 / 60 <= end + 1e-9) {
            advance(now() + 1.0 / 60);
            drawn += frame();
        }
        return drawn;
    }

    // The pixels of a rectangle of points at the scale, and the margin
    // the renderer draws around a view.
    std::int64_t pixelsAround(CGRect r) const
    {
        const double margin = 2 + std::ceil(scale_) + 1;
        return static_cast<std::int64_t>((r.size.width * scale_ + 2 * margin) * (r.size.height * scale_ + 2 * margin));
    }

    double scale_ = 2;
    int width_ = 640;
    int height_ = 1136;
    UIWindowRenderer renderer_;
};

class WindowRendererRoadAtScale : public WindowRendererRoad, public ::testing::WithParamInterface<double> {};
} // namespace

TEST_P(WindowRendererRoadAtScale, EveryFrameOfTheRoadIsTheWholeRedrawsPicture)
{
    useScale(GetParam());
    ASSERT_TRUE(launch(568));
    checkedFrame("the terms");
    checkedFramesUntil(0.3, "the terms");
    ASSERT_NE(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    UIApplication::sharedApplication()->visibleAlert()->dismissWithClickedButtonIndex(0, true);
    checkedFramesUntil(3.6, "the title's opening and pulse");
    window()->tap(CGPointMake(160, 300));
    checkedFramesUntil(4.4, "the flip to the photo screen");
    const auto s = screen();
    ASSERT_NE(s, nullptr);
    window()->tap(centerOf(s->outlet("btn_01")));
    checkedFramesUntil(now() + UIWindow::kTransitionSeconds, "the picker");
    ASSERT_NE(picker(), nullptr);
    ASSERT_TRUE(picker()->pickPhotoNamed("portrait.png"));
    checkedFramesUntil(now() + 3, "the pick's effects and the start's pulse");
    ASSERT_TRUE(s->tm() && s->tm()->isValid()) << "the start's pulse runs";
    window()->tap(centerOf(s->outlet("btn_00")));
    const double start = now();
    checkedFramesUntil(start + 2.5, "the waiting show");
    ASSERT_TRUE(converter_->waitForCalls(1));
    finishConversion(rgbPicture(300, 400, 30, 180, 60));
    checkedFramesUntil(start + 9, "the result's reveal");
    ASSERT_NE(resultScreen(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowRendererRoadAtScale, ::testing::Values(2.0, 1.35),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param == 2.0 ? std::string("Scale2") : std::string("Scale1_35");
                         });

TEST_F(WindowRendererRoad, TheTitlesPulseDrawsOnlyItsPictures)
{
    NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(1.0f), "version");
    ASSERT_TRUE(launch(568));
    runUntil(2.9);
    frame();
    std::int64_t pulse = 0;
    for (const char* name : {"image_01", "image_02", "image_03"})
        pulse += pixelsAround(title()->outlet(name)->frame());
    const auto frames = renderer_.counts().framesDrawn;
    const std::int64_t drawn = framesOver(10);
    const auto ticks = renderer_.counts().framesDrawn - frames;
    // A tick every 0.05 s; the frames between ticks draw nothing.
    EXPECT_GE(ticks, 190);
    EXPECT_LE(ticks, 201);
    EXPECT_LE(drawn, ticks * pulse);
    EXPECT_LT(drawn, ticks * width_ * height_ / 2);
}

TEST_F(WindowRendererRoad, ThePhotoScreenAtRestDrawsNothingAndItsStartPulseOnlyItsGlows)
{
    const auto s = openPhotoScreen();
    runUntil(now() + 1);
    frame();
    EXPECT_EQ(framesOver(10), 0) << "before a pick nothing moves";

    const double picked = pick(s);
    runUntil(picked + 2.0);
    ASSERT_TRUE(s->tm() && s->tm()->isValid()) << "the start's pulse runs";
    frame();
    const auto counts = renderer_.counts();
    const std::int64_t drawn = framesOver(10);
    const auto ticks = renderer_.counts().framesDrawn - counts.framesDrawn;
    // A tick every 0.05 s; the frames between ticks draw nothing.
    EXPECT_GE(ticks, 190);
    EXPECT_LE(ticks, 201);
    // Only the start's two glows are drawn again.
    const CGRect glow = s->outlet("image_03")->frame();
    EXPECT_LE(drawn, ticks * pixelsAround(glow));
    EXPECT_LE(renderer_.counts().pixelsChanged - counts.pixelsChanged, drawn);
}

TEST_F(WindowRendererRoad, TheResultScreenAtRestDrawsNothing)
{
    const auto s = openPhotoScreen();
    const double start = startRun(s);
    ASSERT_TRUE(converter_->waitForCalls(1));
    finishConversion(rgbPicture(300, 400, 30, 180, 60));
    advance(start + 15);
    ASSERT_NE(resultScreen(), nullptr);
    frame();
    EXPECT_EQ(framesOver(10), 0);
}
