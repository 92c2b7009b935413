#pragma once

#include "UIKit/UIView.h"

#include <string>

enum class NSTextAlignment { Left, Center, Right };

// A view showing text. It takes no touches.
class UILabel : public UIView {
public:
    UILabel() { setUserInteractionEnabled(false); }
    explicit UILabel(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
    CGFloat fontSize() const { return fontSize_; }
    void setFontSize(CGFloat size) { fontSize_ = size; }
    bool isBold() const { return bold_; }
    void setBold(bool bold) { bold_ = bold; }
    UIColorPtr textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color) { textColor_ = std::move(color); }

private:
    std::string text_;
    NSTextAlignment alignment_ = NSTextAlignment::Left;
    CGFloat fontSize_ = 17;
    bool bold_ = false;
    UIColorPtr textColor_ = UIColor::blackColor();
};
using UILabelPtr = std::shared_ptr<UILabel>;
