/*
 * Builds a modal alert and handles everything the user does to it. initWithTitle stores the texts
 * and button titles and makes two centred label subviews, show hands the alert to the shared
 * application, and a clicked button tells the weakly held delegate before the application lets go
 * of it. All geometry comes from layoutForScreen, recomputed on each call from the screen size,
 * the measured title and the cached line boundaries of the message. When the message is too tall,
 * messageFit decides how many whole lines show and how far it can scroll. Wheel, keys and drag all
 * change only messageOffset_, and each leaves it resting on a line boundary.
 */
#include "UIKit/UIAlertView.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIRendering.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<UIAlertView> UIAlertView::initWithTitle(std::optional<std::string> title,
                                                        std::optional<std::string> message,
                                                        const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                        std::optional<std::string> cancelButtonTitle,
                                                        std::vector<std::string> otherButtonTitles)
{
    // The cancel title, when given, is pushed first so it is index 0, matching cancelButtonIndex;
    // without it the first other title takes index 0.
    auto alert = std::make_shared<UIAlertView>();
    alert->title_ = std::move(title);
    alert->message_ = std::move(message);
    alert->delegate_ = delegate;
    if (cancelButtonTitle) {
        alert->hasCancel_ = true;
        alert->buttons_.push_back(*cancelButtonTitle);
    }
    for (auto& other : otherButtonTitles)
        alert->buttons_.push_back(std::move(other));

    alert->titleLabel_ = std::make_shared<UILabel>();
    alert->titleLabel_->setText(alert->title_.value_or(""));
    alert->titleLabel_->setTextAlignment(NSTextAlignment::Center);
    alert->titleLabel_->setBold(true);
    alert->messageLabel_ = std::make_shared<UILabel>();
    alert->messageLabel_->setText(alert->message_.value_or(""));
    alert->messageLabel_->setTextAlignment(NSTextAlignment::Center);
    alert->messageLabel_->setFontSize(14);
    alert->addSubview(alert->titleLabel_);
    alert->addSubview(alert->messageLabel_);
    return alert;
}

void UIAlertView::show()
{
    // Showing twice is ignored. shared_from_this needs the alert to be owned by a shared_ptr, as
    // initWithTitle makes it.
    if (visible_)
        return;
    visible_ = true;
    UIApplication::sharedApplication()->showAlert(std::static_pointer_cast<UIAlertView>(shared_from_this()));
}

void UIAlertView::dismissWithClickedButtonIndex(long buttonIndex, bool)
{
    // Keeps the alert alive, since removeAlert may drop the application's last reference while
    // this call is still running. The delegate hears first, while the application still holds the
    // alert, and an expired delegate is skipped.
    auto keep = std::static_pointer_cast<UIAlertView>(shared_from_this());
    if (const auto target = delegate_.lock())
        target->alertView_clickedButtonAtIndex(*this, buttonIndex);
    visible_ = false;
    UIApplication::sharedApplication()->removeAlert(keep);
}

std::string UIAlertView::buttonTitleAtIndex(long index) const
{
    if (index < 0 || index >= numberOfButtons())
        return {};
    return buttons_[static_cast<std::size_t>(index)];
}

long UIAlertView::buttonIndexAtPoint(CGPoint point, CGSize screen) const
{
    // Edges are half-open, so a point on the line between two side-by-side buttons belongs to the
    // right one; -1 means no button.
    const auto layout = layoutForScreen(screen);
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const CGRect& r = layout.buttons[i];
        if (point.x >= r.origin.x && point.y >= r.origin.y && point.x < r.origin.x + r.size.width
            && point.y < r.origin.y + r.size.height)
            return static_cast<long>(i);
    }
    return -1;
}

namespace {
// An alert 270 points wide in the middle of the screen, as the platform
// lays it out, kept 20 points from the screen's top and bottom.
constexpr CGFloat kWidth = 270, kPad = 16, kButtonHeight = 44, kScreenMargin = 40, kTitleGap = 6;
// The text width inside the padding: 270 - 2 × 16 = 238 points, used both to measure and to place
// the title and message.
constexpr CGFloat kInnerWidth = kWidth - 2 * kPad;
// How far a finger moves before a touch on the message is a drag.
constexpr CGFloat kDragThreshold = 8;
// Line positions are sums of font measures: equal within this.
constexpr CGFloat kSameLine = 1e-6;
} // namespace

const std::vector<CGFloat>& UIAlertView::messageLineBoundaries() const
{
    // Measures again only when the label's text or font size no longer match the last measure,
    // since the owner may restyle the label; measuredSize_ starts at -1 so the first call
    // measures.
    if (lineBoundaries_.empty() || measuredText_ != messageLabel_->text()
        || measuredSize_ != messageLabel_->fontSize()) {
        measuredText_ = messageLabel_->text();
        measuredSize_ = messageLabel_->fontSize();
        lineBoundaries_ = UITextLineBoundaries(measuredText_, measuredSize_, false, kInnerWidth);
    }
    return lineBoundaries_;
}

CGFloat UIAlertView::titleHeight() const
{
    return UITextHeight(titleLabel_->text(), titleLabel_->fontSize(), true, kInnerWidth);
}

CGFloat UIAlertView::buttonsHeight() const
{
    const long buttons = numberOfButtons();
    // Two buttons share one row, side by side; any other count stacks one row each, so three take
    // 132 points and none take 0.
    return buttons == 2 ? kButtonHeight : kButtonHeight * static_cast<CGFloat>(buttons);
}

UIAlertView::MessageFit UIAlertView::messageFit(CGSize screen) const
{
    const auto& lines = messageLineBoundaries();
    const std::size_t count = lines.size() - 1;
    const CGFloat total = lines.back();
    // Example: a 480-point screen, a 20-point title and two buttons leave 480 - 40 - (48 + 20 +
    // 44) = 328 points for the message.
    const CGFloat room = screen.height - kScreenMargin - (kPad * 3 + titleHeight() + buttonsHeight());
    MessageFit fit;
    if (total <= room + kSameLine) {
        fit.shownHeight = total;
        fit.linesShown = count;
        return fit;
    }
    // As many whole lines as the room holds, at least one.
    fit.linesShown = 1;
    // Adds a line while the bottom of the next one, lines[linesShown + 1], still fits: with
    // 17-point lines and 50 points of room, 34 fits and 51 does not, so two lines show.
    while (fit.linesShown < count && lines[fit.linesShown + 1] <= room + kSameLine)
        ++fit.linesShown;
    fit.shownHeight = lines[fit.linesShown];
    // Scrolled to the end, the last line is the last one shown.
    while (total - lines[fit.lastTopLine] > fit.shownHeight + kSameLine)
        ++fit.lastTopLine;
    return fit;
}

UIAlertViewLayout UIAlertView::layoutForScreen(CGSize screen) const
{
    UIAlertViewLayout layout;
    const CGFloat title = titleHeight();
    const CGFloat buttonsTall = buttonsHeight();
    const MessageFit fit = messageFit(screen);
    const CGFloat messageHeight = fit.shownHeight;
    // The gap under the title counts only when some message shows. Example: 16 + 20 + 6 + 34 + 16
    // + 44 = 136, centred on a 320 by 480 screen at x = 25, y = 172.
    const double height = kPad + title + (messageHeight > 0 ? kTitleGap + messageHeight : 0) + kPad
        + buttonsTall;
    const double x = (screen.width - kWidth) / 2, y = (screen.height - height) / 2;
    layout.box = CGRectMake(x, y, kWidth, height);
    layout.title = CGRectMake(x + kPad, y + kPad, kInnerWidth, title);
    layout.message = CGRectMake(x + kPad, y + kPad + title + kTitleGap, kInnerWidth, messageHeight);
    // The drawn offset is clamped without changing messageOffset_, as this method is const.
    layout.maximumMessageOffset = messageLineBoundaries()[fit.lastTopLine];
    layout.messageOffset = std::clamp<CGFloat>(messageOffset_, 0, layout.maximumMessageOffset);
    const long buttons = numberOfButtons();
    const double buttonsTop = y + height - buttonsTall;
    for (long i = 0; i < buttons; ++i) {
        if (buttons == 2)
            layout.buttons.push_back(
                CGRectMake(x + static_cast<double>(i) * kWidth / 2, buttonsTop, kWidth / 2, kButtonHeight));
        else
            layout.buttons.push_back(
                CGRectMake(x, buttonsTop + static_cast<double>(i) * kButtonHeight, kWidth, kButtonHeight));
    }
    return layout;
}

std::size_t UIAlertView::restingLine(const MessageFit& fit) const
{
    const auto& lines = messageLineBoundaries();
    std::size_t nearest = 0;
    for (std::size_t i = 1; i <= fit.lastTopLine; ++i)
        if (std::abs(lines[i] - messageOffset_) < std::abs(lines[nearest] - messageOffset_))
            nearest = i;
    return nearest;
}

bool UIAlertView::scrollMessageToLine(std::ptrdiff_t line, const MessageFit& fit)
{
    const auto last = static_cast<std::ptrdiff_t>(fit.lastTopLine);
    const CGFloat offset =
        messageLineBoundaries()[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(line, 0, last))];
    const bool moved = offset != messageOffset_;
    messageOffset_ = offset;
    return moved;
}

bool UIAlertView::scrollMessageBy(CGFloat dy, CGSize screen)
{
    const MessageFit fit = messageFit(screen);
    if (fit.lastTopLine == 0 || dragging_ || dy == 0 || !std::isfinite(dy))
        return false;
    const auto& lines = messageLineBoundaries();
    const CGFloat lineHeight = lines.back() / static_cast<CGFloat>(lines.size() - 1);
    // Whole lines from the mean line height, capped before the cast and at least one: with
    // 17-point lines, 40 points gives round(2.35) = 2 and 5 points gives 1.
    const double whole = std::max(1.0, std::round(std::min(std::abs(dy) / lineHeight, 1e6)));
    const auto count = static_cast<std::ptrdiff_t>(whole);
    const auto from = static_cast<std::ptrdiff_t>(restingLine(fit));
    return scrollMessageToLine(dy > 0 ? from + count : from - count, fit);
}

bool UIAlertView::scrollMessageWithKey(UIKey key, CGSize screen)
{
    const MessageFit fit = messageFit(screen);
    if (fit.lastTopLine == 0 || dragging_)
        return false;
    const auto from = static_cast<std::ptrdiff_t>(restingLine(fit));
    // A page keeps its last line in sight, to read on from.
    const auto page = static_cast<std::ptrdiff_t>(std::max<std::size_t>(1, fit.linesShown - 1));
    switch (key) {
    case UIKey::UpArrow:
        return scrollMessageToLine(from - 1, fit);
    case UIKey::DownArrow:
        return scrollMessageToLine(from + 1, fit);
    case UIKey::PageUp:
        return scrollMessageToLine(from - page, fit);
    case UIKey::PageDown:
        return scrollMessageToLine(from + page, fit);
    case UIKey::Home:
        return scrollMessageToLine(0, fit);
    case UIKey::End:
        return scrollMessageToLine(static_cast<std::ptrdiff_t>(fit.lastTopLine), fit);
    }
    return false;
}

void UIAlertView::touchBegan(CGPoint point, CGSize screen)
{
    const auto layout = layoutForScreen(screen);
    const CGRect& m = layout.message;
    touchOnMessage_ = layout.maximumMessageOffset > 0 && point.x >= m.origin.x && point.y >= m.origin.y
        && point.x < m.origin.x + m.size.width && point.y < m.origin.y + m.size.height;
    dragging_ = false;
    touchStart_ = point;
    offsetAtTouch_ = layout.messageOffset;
}

void UIAlertView::touchMoved(CGPoint point, CGSize screen)
{
    if (!touchOnMessage_)
        return;
    const CGFloat dy = point.y - touchStart_.y;
    // The drag starts once the finger is more than 8 points from where it went down, in any
    // direction, and lasts until the touch ends; smaller moves leave it a tap.
    if (!dragging_ && std::hypot(point.x - touchStart_.x, dy) > kDragThreshold)
        dragging_ = true;
    if (dragging_)
        messageOffset_ = std::clamp<CGFloat>(offsetAtTouch_ - dy, 0,
                                             layoutForScreen(screen).maximumMessageOffset);
}

void UIAlertView::touchEnded(CGPoint point, CGSize screen)
{
    // Read before touchCancelled clears it. A touch that never became a drag presses the button
    // under the lift point, wherever it went down.
    const bool dragged = dragging_;
    touchCancelled(screen);
    if (dragged)
        return;
    const long index = buttonIndexAtPoint(point, screen);
    if (index >= 0)
        dismissWithClickedButtonIndex(index, true);
}

void UIAlertView::touchCancelled(CGSize screen)
{
    const bool dragged = dragging_;
    touchOnMessage_ = false;
    dragging_ = false;
    if (dragged) {
        const MessageFit fit = messageFit(screen);
        scrollMessageToLine(static_cast<std::ptrdiff_t>(restingLine(fit)), fit);
    }
}
