#pragma once

#include "UIKit/UIKey.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIAlertView;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {}
};

// Where an alert's parts lie on a screen of a given size (window points).
struct UIAlertViewLayout {
    CGRect box;
    CGRect title;
    CGRect message;              // the part of the message shown
    std::vector<CGRect> buttons; // by button index
    CGFloat messageOffset = 0;   // how far the message is scrolled up
    CGFloat maximumMessageOffset = 0; // 0: the whole message is shown
};

// A modal alert: a title, a message and buttons, the cancel button first
// (index 0), then the other buttons (1, 2, ...). The delegate is not owned.
// While shown, the application holds the alert and it takes every touch;
// its title and message are label subviews that the owner may restyle.
//
// A message taller than the room the screen leaves it scrolls between the
// title and the buttons, which stay in place: a finger dragging the
// message, the mouse wheel and the arrow and page keys move it. At rest it
// is scrolled to the top of a line and shows only whole lines: a drag
// comes to rest on the nearest line, the wheel and the keys move it by
// whole lines.
class UIAlertView : public UIView {
public:
    static std::shared_ptr<UIAlertView> initWithTitle(std::optional<std::string> title,
                                                      std::optional<std::string> message,
                                                      const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                      std::optional<std::string> cancelButtonTitle,
                                                      std::vector<std::string> otherButtonTitles);

    void show();
    // Tells the delegate, then goes away.
    void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
    bool isVisible() const { return visible_; }

    const std::optional<std::string>& title() const { return title_; }
    const std::optional<std::string>& message() const { return message_; }
    long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
    long cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    std::string buttonTitleAtIndex(long index) const;
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    UILabelPtr titleLabel() const { return titleLabel_; }
    UILabelPtr messageLabel() const { return messageLabel_; }

    // Where the parts lie; the texts are measured in the app's font.
    UIAlertViewLayout layoutForScreen(CGSize screen) const;
    long buttonIndexAtPoint(CGPoint point, CGSize screen) const;

    // Where the message's lines break, in points from its top, as laid out
    // at one pixel a point: the top of each line, then the bottom of the
    // last ({0} for no message).
    const std::vector<CGFloat>& messageLineBoundaries() const;

    // Scrolling the message, on a screen of the size; each answers whether
    // the message moved. The wheel: dy points up (down when negative),
    // rounded to whole lines, at least one.
    bool scrollMessageBy(CGFloat dy, CGSize screen);
    // Up and down a line, a page (the lines shown less one), to the start
    // or the end.
    bool scrollMessageWithKey(UIKey key, CGSize screen);

    // A finger on the alert, at window points. One that goes down on a
    // scrolling message and moves drags it; lifted, a drag comes to rest on
    // the nearest line, and any other touch answers the alert with the
    // button under the point, if any.
    void touchBegan(CGPoint point, CGSize screen);
    void touchMoved(CGPoint point, CGSize screen);
    void touchEnded(CGPoint point, CGSize screen);
    // The touch is taken away: a drag comes to rest.
    void touchCancelled(CGSize screen);
    // Whether a finger is dragging the message now.
    bool isDraggingMessage() const { return dragging_; }

    UIAlertView() = default;

private:
    // How the message fits the room the screen leaves it.
    struct MessageFit {
        CGFloat shownHeight = 0;     // the part shown: whole lines
        std::size_t linesShown = 0;  // how many lines that is at the top
        std::size_t lastTopLine = 0; // the line at the top when scrolled to the end
    };
    MessageFit messageFit(CGSize screen) const;
    CGFloat titleHeight() const;
    CGFloat buttonsHeight() const;
    // The line whose top is nearest the message's offset, up to the last
    // line that can be at the top.
    std::size_t restingLine(const MessageFit& fit) const;
    bool scrollMessageToLine(std::ptrdiff_t line, const MessageFit& fit);

    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    bool hasCancel_ = false;
    bool visible_ = false;
    UILabelPtr titleLabel_;
    UILabelPtr messageLabel_;

    CGFloat messageOffset_ = 0; // how far the message is scrolled up, points
    bool touchOnMessage_ = false;
    bool dragging_ = false;
    CGPoint touchStart_{0, 0};
    CGFloat offsetAtTouch_ = 0;
    // The message's line boundaries, measured once for its text and size.
    mutable std::string measuredText_;
    mutable CGFloat measuredSize_ = -1;
    mutable std::vector<CGFloat> lineBoundaries_;
};
using UIAlertViewPtr = std::shared_ptr<UIAlertView>;
