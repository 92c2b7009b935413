#pragma once

#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"

#include <map>
#include <string>

// A button: a picture and a title for each control state; a state without
// its own falls back to the normal state's. A disabled button without a
// picture of its own is drawn faded.
class UIButton : public UIControl {
public:
    UIButton() = default;
    explicit UIButton(CGRect frame) : UIControl(frame) {}

    void setImage(UIImagePtr image, std::uint32_t state) { images_[state] = std::move(image); }
    UIImagePtr imageForState(std::uint32_t state) const;
    void setBackgroundImage(UIImagePtr image, std::uint32_t state) { backgrounds_[state] = std::move(image); }
    UIImagePtr backgroundImageForState(std::uint32_t state) const;
    void setTitle(std::string title, std::uint32_t state) { titles_[state] = std::move(title); }
    std::string titleForState(std::uint32_t state) const;

    UIImagePtr currentImage() const { return imageForState(state()); }
    UIImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }
    std::string currentTitle() const { return titleForState(state()); }
    // True when the drawing fades the button because no picture is set for
    // the disabled state.
    bool drawsDisabledFaded() const;

private:
    std::map<std::uint32_t, UIImagePtr> images_;
    std::map<std::uint32_t, UIImagePtr> backgrounds_;
    std::map<std::uint32_t, std::string> titles_;
};
using UIButtonPtr = std::shared_ptr<UIButton>;
