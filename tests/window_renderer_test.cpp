// The window renderer draws only the parts of the picture whose look
// changed, yet its pixels are at every frame the whole picture's: each kind
// of change to a small window is checked against a whole redraw, and a
// window at rest draws nothing.
#include "Foundation/NSRunLoop.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIWindow.h"
#include "UIKit/UIWindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
// A picture of one colour with a transparent border, side x side pixels.
UIImagePtr square(int side, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // The buffer starts all zero, so the two-pixel border that the loops never touch stays fully
    // transparent; for side 60 that is 14400 bytes with an opaque 56 x 56 centre.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(side) * side * 4, 0);
    // Rows and columns 2 through side - 3 are filled, so a side of 4 or less would give a picture
    // with no opaque pixel at all.
    for (int y = 2; y < side - 2; ++y)
        for (int x = 2; x < side - 2; ++x) {
            // Four bytes a pixel in row order, red first and alpha last, which is the layout
            // kCGImageAlphaLast names in the call below.
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = 255;
        }
    return UIImageWithRGBA(std::move(rgba), static_cast<size_t>(side), static_cast<size_t>(side), kCGImageAlphaLast, 1);
}

// The parameter is the drawing scale; the instantiation at the end runs every test at 1, 2 and
// 1.35.
class WindowRenderer : public ::testing::TestWithParam<double> {
protected:
    void SetUp() override
    {
        // Both resets give each test the same starting state: the animation test advances time
        // through this run loop's virtual clock, and the alert steps go through the shared
        // application's visible alert.
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        UIApplication::resetSharedApplication();
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        screen_ = UIView::viewWithFrame(CGRectMake(0, 0, 320, 568));
        screen_->setBackgroundColor(UIColor::colorWithRed(0.2, 0.6, 0.3, 1));
        window_->addSubview(screen_);
        // A clipping box whose label's text runs out of it and whose
        // picture sticks out of it.
        box_ = UIView::viewWithFrame(CGRectMake(20, 40, 140, 60));
        box_->setClipsToBounds(true);
        box_->setBackgroundColor(UIColor::colorWithRed(0.9, 0.9, 0.7, 1));
        label_ = std::make_shared<UILabel>(CGRectMake(4, 4, 100, 20));
        label_->setText("A label whose text is far longer than its frame and wraps below it");
        box_->addSubview(label_);
        boxed_ = std::make_shared<UIImageView>(CGRectMake(100, 30, 60, 60));
        boxed_->setImage(square(60, 200, 30, 30));
        box_->addSubview(boxed_);
        screen_->addSubview(box_);
        // A picture at its own size, larger than its view.
        centred_ = std::make_shared<UIImageView>(CGRectMake(200, 60, 40, 40));
        centred_->setContentMode(UIViewContentMode::Center);
        centred_->setImage(square(90, 30, 30, 220));
        screen_->addSubview(centred_);
        // A translucent group of two.
        group_ = UIView::viewWithFrame(CGRectMake(30, 200, 200, 120));
        group_->setAlpha(0.7);
        group_->setBackgroundColor(UIColor::colorWithRed(1, 1, 1, 1));
        auto inner = std::make_shared<UIImageView>(CGRectMake(10, 10, 80, 80));
        inner->setImage(square(40, 240, 200, 0));
        group_->addSubview(inner);
        sprite_ = std::make_shared<UIImageView>(CGRectMake(120, 20, 50, 50));
        sprite_->setImage(square(25, 0, 160, 200));
        group_->addSubview(sprite_);
        screen_->addSubview(group_);
        // This view starts with no shadow; the shadow steps of the change test later set its
        // opacity and then its radius.
        shadowed_ = UIView::viewWithFrame(CGRectMake(240, 240, 50, 50));
        shadowed_->setBackgroundColor(UIColor::colorWithRed(0.3, 0.3, 0.9, 1));
        screen_->addSubview(shadowed_);
        button_ = std::make_shared<UIButton>(CGRectMake(60, 420, 200, 44));
        button_->setTitle("Start", UIControlStateNormal);
        button_->setBackgroundImage(square(20, 250, 250, 250), UIControlStateNormal);
        screen_->addSubview(button_);
    }
    // The shared application is reset again so that an alert shown during a test does not outlive
    // it.
    void TearDown() override { UIApplication::resetSharedApplication(); }

    // Window size in pixels; at scale 1.35 this is 432 x 767, since 568 x 1.35 = 766.8 rounds up.
    int width() const { return static_cast<int>(std::lround(320 * GetParam())); }
    int height() const { return static_cast<int>(std::lround(568 * GetParam())); }

    // Renders a frame and checks the renderer's pixels against the whole
    // picture drawn anew; gives the rectangles the frame changed.
    std::vector<UIPixelRect> renderAndCompare(const std::string& step)
    {
        // The renderer keeps its pixels from frame to frame and redraws only what changed, while
        // `whole` is drawn anew from nothing, with rows width * 4 bytes apart, so any stale area
        // shows up as a difference.
        const auto changed = renderer_.render(*window_, GetParam(), width(), height());
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(width()) * height() * 4);
        UIWindowDraw(*window_, GetParam(), whole.data(), width(), height(), width() * 4);
        EXPECT_EQ(renderer_.width(), width());
        // If the widths differ, pixel offsets would point at different rows in the two buffers, so
        // the pixel comparison is skipped after the failure above.
        if (renderer_.width() != width())
            return changed;
        int differing = 0, firstX = -1, firstY = -1;
        const int w = width(), h = height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
                // Every differing pixel is counted, but only the first one found sets the position
                // reported.
                if (std::memcmp(&whole[at], renderer_.pixels() + at, 4) != 0 && differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        EXPECT_EQ(differing, 0) << step << ": first at " << firstX << "," << firstY;
        return changed;
    }

    std::shared_ptr<UIWindow> window_;
    UIViewPtr screen_, box_, group_, shadowed_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIImageView> boxed_, centred_, sprite_;
    std::shared_ptr<UIButton> button_;
    UIWindowRenderer renderer_;
};
} // namespace

TEST_P(WindowRenderer, EachKindOfChangeDrawsTheSamePixelsAsAWholeRedraw)
{
    // The changes run in order, each on what the ones before it left: several pairs undo each
    // other (clip, hidden, removed), and answering the alert relies on the alert shown in the step
    // before.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a view moves over another", [&] { sprite_->setCenter(CGPointMake(80, 60)); }},
        {"a view turns", [&] { sprite_->setTransform(CGAffineTransformMakeRotation(0.6)); }},
        {"a group's opacity", [&] { group_->setAlpha(0.4); }},
        {"a picture", [&] { boxed_->setImage(square(30, 10, 250, 10)); }},
        {"a background colour", [&] { shadowed_->setBackgroundColor(UIColor::colorWithRed(0.9, 0.1, 0.1, 1)); }},
        {"a shadow", [&] { shadowed_->layer().shadowOpacity = 0.8; }},
        {"a shadow's reach", [&] { shadowed_->layer().shadowRadius = 9; }},
        {"an overflowing text", [&] { label_->setText("Another text, much longer again than the label is wide, on lines"); }},
        {"a text's colour", [&] { label_->setTextColor(UIColor::colorWithRed(0.8, 0, 0, 1)); }},
        {"a text cut short", [&] { label_->setLineBreakMode(NSLineBreakMode::ByTruncatingTail); }},
        {"a clip let go", [&] { box_->setClipsToBounds(false); }},
        {"a clip again", [&] { box_->setClipsToBounds(true); }},
        {"a clipping box moves", [&] { box_->setCenter(CGPointMake(120, 90)); }},
        {"a picture at its own size", [&] { centred_->setImage(square(120, 220, 30, 220)); }},
        {"a content mode", [&] { centred_->setContentMode(UIViewContentMode::ScaleAspectFit); }},
        {"a button's title", [&] { button_->setTitle("Start the long conversion now", UIControlStateNormal); }},
        {"a disabled button", [&] { button_->setEnabled(false); }},
        {"a hidden view", [&] { group_->setHidden(true); }},
        {"a shown view", [&] { group_->setHidden(false); }},
        {"a view removed", [&] { shadowed_->removeFromSuperview(); }},
        {"a view added", [&] { screen_->addSubview(shadowed_); }},
        {"views put in another order", [&] { group_->insertSubviewAtIndex(sprite_, 0); }},
        {"an alert shown",
         [&] { UIAlertView::initWithTitle(std::string("Title"), std::string("Message"), nullptr, std::string("OK"), {})->show(); }},
        {"the alert answered",
         [&] { UIApplication::sharedApplication()->visibleAlert()->dismissWithClickedButtonIndex(0, false); }},
    };
    // The first frame draws the whole window; after it, every change must give back at least one
    // changed rectangle as well as matching pixels.
    renderAndCompare("the first frame");
    for (const auto& [step, change] : changes) {
        change();
        const auto changed = renderAndCompare(step);
        EXPECT_FALSE(changed.empty()) << step;
    }
}

TEST_P(WindowRenderer, AnimationsDrawTheSamePixelsAsAWholeRedrawAtEveryFrame)
{
    renderAndCompare("the first frame");
    // Between begin and commit the four property changes are animated over one second instead of
    // taking effect at once.
    UIView::beginAnimations(std::nullopt, nullptr);
    UIView::setAnimationDuration(1);
    sprite_->setCenter(CGPointMake(20, 100));
    sprite_->setTransform(CGAffineTransformMakeRotation(2));
    group_->setAlpha(0.2);
    box_->setCenter(CGPointMake(200, 500));
    UIView::commitAnimations();
    // The three pictures differ in size, so while they cycle every half second the drawn area
    // grows and shrinks from frame to frame.
    centred_->setAnimationImages({square(90, 250, 0, 0), square(60, 0, 250, 0), square(120, 0, 0, 250)});
    centred_->setAnimationDuration(0.5);
    centred_->startAnimating();
    // Frames come at twentieths of a second up to 1.2 s, past the end of the one-second animation,
    // so the last frames also check the settled positions.
    for (int frame = 1; frame <= 24; ++frame) {
        NSRunLoop::mainRunLoop().runUntil(frame / 20.0);
        renderAndCompare("frame " + std::to_string(frame));
    }
}

TEST_P(WindowRenderer, AWindowAtRestDrawsNothingAndAChangeDrawsOnlyAroundIt)
{
    const auto first = renderAndCompare("the first frame");
    // The first frame reports a single rectangle covering the whole window.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (UIPixelRect{0, 0, width(), height()}));
    // With nothing changed, ten more frames must give no rectangles and leave the count of drawn
    // pixels where it was.
    const auto drawn = renderer_.counts().pixelsDrawn;
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_TRUE(renderer_.render(*window_, GetParam(), width(), height()).empty());
    EXPECT_EQ(renderer_.counts().pixelsDrawn, drawn);

    // A view's change draws about the view, not the window.
    shadowed_->setBackgroundColor(UIColor::colorWithRed(0.9, 0.1, 0.1, 1));
    const auto changed = renderAndCompare("a background colour");
    ASSERT_EQ(changed.size(), 1u);
    // The view is 50 points square, so the rectangle is 50, 100 or 68 pixels on a side; 67.5
    // rounds away from zero to 68.
    const int side = static_cast<int>(std::lround(50 * GetParam()));
    EXPECT_EQ(changed[0].width, side);
    EXPECT_EQ(changed[0].height, side);
    // Staying under four times the view's area allows some margin around the view, yet is far
    // below a redraw of the whole window.
    EXPECT_LT(renderer_.counts().pixelsDrawn - drawn, 4 * static_cast<std::int64_t>(side) * side);

    // A change no pixel shows (the same colour again, by another object)
    // draws the view's rectangle but changes nothing.
    shadowed_->setBackgroundColor(UIColor::colorWithRed(0.9, 0.1, 0.1, 1.0 - 1e-9));
    // The alpha differs by 1e-9, too little to change an 8-bit pixel, and the test expects no
    // rectangle back, so the result lists only areas whose pixels came out different.
    EXPECT_TRUE(renderAndCompare("a colour no pixel shows").empty());

    // Two views far apart: two rectangles, not the space between them.
    sprite_->setHidden(true);
    button_->setHidden(true);
    const auto apart = renderAndCompare("two views hidden");
    EXPECT_EQ(apart.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowRenderer, ::testing::Values(1.0, 2.0, 1.35),
                         [](const ::testing::TestParamInfo<double>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // scale 1.35 is named Scale1_35.
                             return info.param == 1.0 ? std::string("Scale1")
                                 : info.param == 2.0  ? std::string("Scale2")
                                                      : std::string("Scale1_35");
                         });
