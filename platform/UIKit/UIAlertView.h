#pragma once

#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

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
    CGRect message;
    std::vector<CGRect> buttons; // by button index
};

// A modal alert: a title, a message and buttons, the cancel button first
// (index 0), then the other buttons (1, 2, ...). The delegate is not owned.
// While shown, the application holds the alert and it takes every touch;
// its title and message are label subviews that the owner may restyle.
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

    UIAlertView() = default;

private:
    std::optional<std::string> title_;
    std::optional<std::string> message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    bool hasCancel_ = false;
    bool visible_ = false;
    UILabelPtr titleLabel_;
    UILabelPtr messageLabel_;
};
using UIAlertViewPtr = std::shared_ptr<UIAlertView>;
