#include "UIKit/UIAlertView.h"

#include "UIKit/UIApplication.h"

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
