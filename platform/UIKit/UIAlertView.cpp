#include "UIKit/UIAlertView.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIRendering.h"

#include <algorithm>

std::shared_ptr<UIAlertView> UIAlertView::initWithTitle(std::optional<std::string> title,
                                                        std::optional<std::string> message,
                                                        const std::shared_ptr<UIAlertViewDelegate>& delegate,
                                                        std::optional<std::string> cancelButtonTitle,
                                                        std::vector<std::string> otherButtonTitles)
{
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
    if (visible_)
        return;
    visible_ = true;
    UIApplication::sharedApplication()->showAlert(std::static_pointer_cast<UIAlertView>(shared_from_this()));
}

void UIAlertView::dismissWithClickedButtonIndex(long buttonIndex, bool)
{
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
    const auto layout = layoutForScreen(screen);
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const CGRect& r = layout.buttons[i];
        if (point.x >= r.origin.x && point.y >= r.origin.y && point.x < r.origin.x + r.size.width
            && point.y < r.origin.y + r.size.height)
            return static_cast<long>(i);
    }
    return -1;
}

// An alert 270 points wide in the middle of the screen, as the platform
// lays it out; a message too long for the screen is cut.
UIAlertViewLayout UIAlertView::layoutForScreen(CGSize screen) const
{
    constexpr double width = 270, pad = 16, buttonHeight = 44;
    UIAlertViewLayout layout;
    const double inner = width - 2 * pad;
    const double titleHeight = UITextHeight(titleLabel_->text(), titleLabel_->fontSize(), true, inner);
    double messageHeight = UITextHeight(messageLabel_->text(), messageLabel_->fontSize(), false, inner);
    const long buttons = numberOfButtons();
    const double buttonsHeight = buttons == 2 ? buttonHeight : buttonHeight * static_cast<double>(buttons);
    // A long message is cut to what fits on the screen.
    const double room = screen.height - 40 - (pad * 3 + titleHeight + buttonsHeight);
    messageHeight = std::max(0.0, std::min(messageHeight, room));
    const double height = pad + titleHeight + (messageHeight > 0 ? 6 + messageHeight : 0) + pad
        + buttonsHeight;
    const double x = (screen.width - width) / 2, y = (screen.height - height) / 2;
    layout.box = CGRectMake(x, y, width, height);
    layout.title = CGRectMake(x + pad, y + pad, inner, titleHeight);
    layout.message = CGRectMake(x + pad, y + pad + titleHeight + 6, inner, messageHeight);
    const double buttonsTop = y + height - buttonsHeight;
    for (long i = 0; i < buttons; ++i) {
        if (buttons == 2)
            layout.buttons.push_back(
                CGRectMake(x + static_cast<double>(i) * width / 2, buttonsTop, width / 2, buttonHeight));
        else
            layout.buttons.push_back(
                CGRectMake(x, buttonsTop + static_cast<double>(i) * buttonHeight, width, buttonHeight));
    }
    return layout;
}
