// The terms of use, far taller than the screen, in their alert: read to the
// end as a person reads them, by dragging the text, the wheel and the keys,
// at both storyboard heights and the smallest scale a window is drawn at;
// at rest no line is cut, and "同意する" still answers.
#include "app_fixture.h"

#include "Device/ScreenFit.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIRendering.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
using tavro_test::AppFixture;

constexpr double kScale = 2;

// A picture of the window as a person would see it, 8-bit RGB.
cv::Mat snapshot(const UIWindow& window, double scale)
{
    const auto picture = UIWindowSnapshot(window, scale);
    if (!picture)
        return {};
    const auto& bitmap = picture->CGImage();
    const cv::Mat rgba(static_cast<int>(bitmap->height), static_cast<int>(bitmap->width), CV_8UC4,
                       const_cast<uint8_t*>(UIImageBytes(*picture)), bitmap->bytesPerRow);
    cv::Mat rgb;
    cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

// A rectangle of points as pixels of a picture at the scale.
cv::Rect pixels(CGRect r, double scale)
{
    return {static_cast<int>(std::lround(r.origin.x * scale)),
            static_cast<int>(std::lround(r.origin.y * scale)),
            static_cast<int>(std::lround(r.size.width * scale)),
            static_cast<int>(std::lround(r.size.height * scale))};
}

// Pixels dark enough to be text.
int ink(const cv::Mat& rgb, cv::Rect area)
{
    cv::Mat grey;
    cv::cvtColor(rgb(area & cv::Rect(0, 0, rgb.cols, rgb.rows)), grey, cv::COLOR_RGB2GRAY);
    return cv::countNonZero(grey < 160);
}

// "以上" as a label sets it, for finding it on the screen; made before an
// alert is shown, which would be drawn over it.
cv::Mat lastLinePicture(double scale)
{
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 60, 30));
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 60, 30));
    label->setText("以上");
    label->setFontSize(14);
    label->setBackgroundColor(UIColor::whiteColor());
    window->addSubview(label);
    const cv::Mat shot = snapshot(*window, scale);
    cv::Mat grey;
    cv::cvtColor(shot, grey, cv::COLOR_RGB2GRAY);
    return shot(cv::boundingRect(grey < 160)).clone();
}

class TermsScrollTest : public AppFixture {
protected:
    void launchWithTerms(double height)
    {
        height_ = height;
        ASSERT_TRUE(launch(height));
        alert_ = UIApplication::sharedApplication()->visibleAlert();
        ASSERT_NE(alert_, nullptr);
    }
    CGSize screen() const { return CGSizeMake(320, height_); }
    UIAlertViewLayout layout() const { return alert_->layoutForScreen(screen()); }

    // A finger dragged over the message from one height to another and
    // lifted.
    void drag(CGFloat fromY, CGFloat toY, bool lift = true)
    {
        const auto w = window();
        w->touchDown(CGPointMake(160, fromY));
        const int steps = 10;
        for (int i = 1; i <= steps; ++i)
            w->touchMove(CGPointMake(160, fromY + (toY - fromY) * i / steps));
        if (lift)
            w->touchUp(CGPointMake(160, toY));
    }

    // Drags the message up, as far as a finger reaches each time, until it
    // moves no more.
    void dragToTheEnd()
    {
        const CGRect m = layout().message;
        for (int i = 0; i < 40; ++i) {
            const CGFloat before = layout().messageOffset;
            drag(m.origin.y + m.size.height - 4, m.origin.y + 4);
            if (layout().messageOffset == before)
                return;
        }
    }

    // At rest the message shows only whole lines: no text touches the
    // shown part's top or bottom edge, and none is drawn between it and
    // the buttons. The picture is at the scale.
    void expectNoCutLine(const cv::Mat& shot, double scale, const std::string& where) const
    {
        const auto l = layout();
        const CGRect m = l.message;
        const int left = static_cast<int>(m.origin.x * scale), width = static_cast<int>(m.size.width * scale);
        const int top = static_cast<int>(std::lround(m.origin.y * scale));
        const int bottom = static_cast<int>(std::lround((m.origin.y + m.size.height) * scale));
        EXPECT_EQ(ink(shot, cv::Rect(left, top - 1, width, 3)), 0) << where << ": a line cut at the top";
        EXPECT_EQ(ink(shot, cv::Rect(left, bottom - 2, width, 3)), 0)
            << where << ": a line cut at the bottom";
        const int buttons = static_cast<int>(l.buttons.at(0).origin.y * scale);
        EXPECT_EQ(ink(shot, cv::Rect(left, bottom, width, buttons - bottom)), 0)
            << where << ": text under the message";
    }

    // How well the picture shows `wanted` within the message's part, and
    // where (pixels of that part): the best normalised correlation.
    double find(const cv::Mat& shot, double scale, const cv::Mat& wanted, cv::Point* at = nullptr) const
    {
        cv::Mat score;
        cv::matchTemplate(shot(pixels(layout().message, scale)), wanted, score, cv::TM_CCOEFF_NORMED);
        double best = 0;
        cv::minMaxLoc(score, nullptr, &best, nullptr, at);
        return best;
    }

    double height_ = 568;
    UIAlertViewPtr alert_;
};

class TermsAtEachHeight : public TermsScrollTest, public ::testing::WithParamInterface<double> {};

TEST_P(TermsAtEachHeight, TheLastLineIsReachedWholeAndTheAnswerStillWorks)
{
    // At the smallest scale a window is drawn at, and at twice a point.
    std::vector<double> scales{kScreenFitSmallestScale};
    if (kScale != kScreenFitSmallestScale)
        scales.push_back(kScale);
    std::vector<cv::Mat> wanted, first;
    for (double scale : scales)
        wanted.push_back(lastLinePicture(scale));
    launchWithTerms(GetParam());
    ASSERT_GT(layout().maximumMessageOffset, 0) << "the terms are taller than the screen";
    for (double scale : scales)
        first.push_back(snapshot(*window(), scale));

    dragToTheEnd();
    const auto end = layout();
    EXPECT_EQ(end.messageOffset, end.maximumMessageOffset);
    for (std::size_t i = 0; i < scales.size(); ++i) {
        const double scale = scales[i];
        SCOPED_TRACE("scale " + std::to_string(scale));
        expectNoCutLine(first[i], scale, "the first page");
        const cv::Mat last = snapshot(*window(), scale);
        expectNoCutLine(last, scale, "the end");
        // "以上" is on the screen, whole, inside the message's part, and it
        // is the last text: nothing below it. The first page has none.
        cv::Point at;
        EXPECT_GT(find(last, scale, wanted[i], &at), 0.95) << "以上 is not shown whole";
        const cv::Rect message = pixels(end.message, scale);
        const int below = at.y + wanted[i].rows + 2;
        EXPECT_EQ(ink(last(message), cv::Rect(0, below, message.width, message.height - below)), 0);
        // And it is the last line of the box: no empty line under it.
        const auto& lines = alert_->messageLineBoundaries();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_LT(message.height - (at.y + wanted[i].rows), (lines[1] - lines[0]) * scale)
            << "an empty line under 以上";
        EXPECT_LT(find(first[i], scale, wanted[i]), 0.8);
    }

    // "同意する" answers the alert after the scroll.
    const CGRect agree = end.buttons.at(0);
    window()->tap(CGPointMake(agree.origin.x + agree.size.width / 2, agree.origin.y + agree.size.height / 2));
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    EXPECT_EQ(events(), std::vector<std::string>{"初回起動"});
    EXPECT_TRUE(title()->outlet("op_00")->isAnimating()) << "the opening starts";
}

INSTANTIATE_TEST_SUITE_P(StoryboardHeights, TermsAtEachHeight, ::testing::Values(480.0, 568.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

TEST_F(TermsScrollTest, TheWheelTheKeysAndADragMoveByWholeLinesAndTheTitleAndButtonsStay)
{
    launchWithTerms(480);
    const auto& lines = alert_->messageLineBoundaries();
    const auto top = layout();
    const std::size_t shown = static_cast<std::size_t>(
        std::find(lines.begin(), lines.end(), top.message.size.height) - lines.begin());
    ASSERT_LT(shown, lines.size()) << "the part shown is whole lines";
    const cv::Mat first = snapshot(*window(), kScale);

    struct Move {
        const char* what;
        std::function<void()> act;
        std::size_t line; // the line at the top after it
    };
    const auto key = [this](UIKey k) { return [this, k] { window()->keyDown(k); }; };
    const auto wheel = [this](int notches) {
        return [this, notches] {
            window()->scrollWheel(CGPointMake(20, 20), UIWindow::kWheelNotchPoints * notches);
        };
    };
    const std::size_t lastTop = static_cast<std::size_t>(
        std::find(lines.begin(), lines.end(), top.maximumMessageOffset) - lines.begin());
    const Move moves[] = {
        {"a notch of the wheel (40 points): two lines", wheel(1), 2},
        {"a notch back", wheel(-1), 0},
        {"the down arrow", key(UIKey::DownArrow), 1},
        {"page down: the lines shown less one", key(UIKey::PageDown), shown},
        {"the up arrow", key(UIKey::UpArrow), shown - 1},
        {"page up", key(UIKey::PageUp), 0},
        {"the up arrow at the top", key(UIKey::UpArrow), 0},
        {"end", key(UIKey::End), lastTop},
        {"the wheel past the end", wheel(5), lastTop},
        {"home", key(UIKey::Home), 0},
        {"a drag of a line and a third", [this, &lines] { drag(300, 300 - lines[1] * 4 / 3); }, 1},
        {"a drag of two thirds of a line back", [this, &lines] { drag(200, 200 + lines[1] * 2 / 3); }, 0},
    };
    for (const Move& move : moves) {
        move.act();
        EXPECT_EQ(layout().messageOffset, lines[move.line]) << move.what;
    }

    // While the finger is down the text follows it, cut at the edges.
    drag(300, 300 - lines[1] * 0.6, false);
    EXPECT_TRUE(alert_->isDraggingMessage());
    EXPECT_NEAR(layout().messageOffset, lines[1] * 0.6, 1e-9);
    window()->touchUp(CGPointMake(160, 300 - lines[1] * 0.6));
    EXPECT_FALSE(alert_->isDraggingMessage());
    EXPECT_EQ(layout().messageOffset, lines[1]) << "over half a line up rests on the next line";

    // A drag that ends on the button does not answer; a drag on the title
    // scrolls nothing.
    key(UIKey::End)();
    const CGRect agree = top.buttons.at(0);
    drag(top.message.origin.y + 20, agree.origin.y + agree.size.height / 2);
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), alert_);
    EXPECT_LT(layout().messageOffset, top.maximumMessageOffset);
    const CGFloat before = layout().messageOffset;
    drag(top.title.origin.y + 5, top.title.origin.y + 200);
    EXPECT_EQ(layout().messageOffset, before);

    // Scrolled, the title and the button look as they did, and the bar
    // beside the text has moved from its top to its foot.
    key(UIKey::End)();
    const auto end = layout();
    EXPECT_EQ(end.box.origin.y, top.box.origin.y);
    EXPECT_EQ(end.buttons.at(0).origin.y, top.buttons.at(0).origin.y);
    const cv::Mat last = snapshot(*window(), kScale);
    for (const CGRect& still : {top.title, top.buttons.at(0)})
        EXPECT_EQ(cv::norm(first(pixels(still, kScale)), last(pixels(still, kScale)), cv::NORM_INF), 0);
    const CGRect m = top.message;
    const CGFloat half = m.size.height / 2;
    const auto bar = [&](const cv::Mat& shot, CGFloat y) {
        return ink(shot, pixels(CGRectMake(top.box.origin.x + top.box.size.width - 12, y, 10, half), kScale))
            > 0;
    };
    EXPECT_TRUE(bar(first, m.origin.y));
    EXPECT_FALSE(bar(first, m.origin.y + half));
    EXPECT_FALSE(bar(last, m.origin.y));
    EXPECT_TRUE(bar(last, m.origin.y + half));
}

// A message that fits is shown whole, with no bar, and does not move.
TEST_F(TermsScrollTest, AMessageThatFitsDoesNotScroll)
{
    ASSERT_TRUE(launch(480));
    UIApplication::sharedApplication()->visibleAlert()->dismissWithClickedButtonIndex(0, false);
    alert_ = UIAlertView::initWithTitle("", "画像を保存しました", nullptr, "OK", {});
    alert_->show();
    height_ = 480;
    const auto l = layout();
    EXPECT_EQ(l.maximumMessageOffset, 0);
    EXPECT_EQ(l.message.size.height, alert_->messageLineBoundaries().back());
    EXPECT_FALSE(window()->keyDown(UIKey::End));
    window()->scrollWheel(CGPointMake(160, 240), 400);
    drag(l.message.origin.y + 5, l.message.origin.y - 100);
    EXPECT_EQ(layout().messageOffset, 0);
    EXPECT_GT(ink(snapshot(*window(), kScale), pixels(l.message, kScale)), 0);
}
} // namespace
