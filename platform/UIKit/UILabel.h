#pragma once

#include "UIKit/UIView.h"

#include <string>

enum class NSTextAlignment { Left, Center, Right };
// How text longer than the label breaks: every line wrapped and whatever
// does not fit cut off, or the last line that fits ended with "…".
enum class NSLineBreakMode { ByWordWrapping, ByTruncatingTail };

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
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }
    UIColorPtr textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color) { textColor_ = std::move(color); }

private:
    std::string text_;
    NSTextAlignment alignment_ = NSTextAlignment::Left;
    CGFloat fontSize_ = 17;
    bool bold_ = false;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByWordWrapping;
    UIColorPtr textColor_ = UIColor::blackColor();
};
using UILabelPtr = std::shared_ptr<UILabel>;
