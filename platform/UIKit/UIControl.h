#pragma once

#include "UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum UIControlEvents : std::uint32_t {
    UIControlEventTouchDown = 1u << 0,
    UIControlEventTouchUpInside = 1u << 6,
    UIControlEventTouchUpOutside = 1u << 7,
    UIControlEventValueChanged = 1u << 12,
};

enum UIControlState : std::uint32_t {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1u << 0,
    UIControlStateDisabled = 1u << 1,
    UIControlStateSelected = 1u << 2,
};

// A view that turns touches into actions: a touch down, then a lift inside
// or outside its bounds. Targets are not retained. A disabled control
// passes its touches on to its next responder.
class UIControl : public UIView {
public:
    using Action = std::function<void(NSObject& target, UIControl& sender)>;

    UIControl() = default;
    explicit UIControl(CGRect frame) : UIView(frame) {}

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    std::uint32_t state() const;

    void addTarget(const std::shared_ptr<NSObject>& target, Action action, std::uint32_t events);
    // The selector form: a member taking the sender.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*selector)(UIControl&), std::uint32_t events)
    {
        addTarget(
            std::static_pointer_cast<NSObject>(target),
            [selector](NSObject& object, UIControl& sender) {
                if (auto* typed = dynamic_cast<T*>(&object))
                    (typed->*selector)(sender);
            },
            events);
    }
    void sendActionsForControlEvents(std::uint32_t events);

    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;

private:
    struct Target {
        std::weak_ptr<NSObject> target;
        Action action;
        std::uint32_t events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool highlighted_ = false;
};
using UIControlPtr = std::shared_ptr<UIControl>;
