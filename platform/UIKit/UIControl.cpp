/*
 * Turns touches into control events sent to weakly held targets. A touch down highlights the
 * control and sends TouchDown. The lift clears the highlight and sends TouchUpInside or
 * TouchUpOutside by where the first touch is. A cancel clears the highlight and sends nothing.
 */
#include "UIKit/UIControl.h"

std::uint32_t UIControl::state() const
{
    std::uint32_t s = UIControlStateNormal;
    if (highlighted_)
        s |= UIControlStateHighlighted;
    if (!enabled_)
        s |= UIControlStateDisabled;
    return s;
}

void UIControl::addTarget(const std::shared_ptr<NSObject>& target, Action action, std::uint32_t events)
{
    if (target && action)
        targets_.push_back(Target{target, std::move(action), events});
}

void UIControl::sendActionsForControlEvents(std::uint32_t events)
{
    // Keeps the control alive and iterates a copy, so an action that adds targets or drops the
    // control cannot disturb this dispatch; expired targets are skipped.
    auto keep = shared_from_this();
    const auto targets = targets_;
    for (const auto& t : targets) {
        if ((t.events & events) == 0)
            continue;
        if (const auto target = t.target.lock())
            t.action(*target, *this);
    }
}

void UIControl::touchesBegan(const UITouchSet& touches, const UIEvent& event)
{
    if (!enabled_) {
        UIView::touchesBegan(touches, event);
        return;
    }
    highlighted_ = true;
    sendActionsForControlEvents(UIControlEventTouchDown);
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent& event)
{
    // A control disabled after the touch went down still finishes that touch, because it is
    // highlighted.
    if (!enabled_ && !highlighted_) {
        UIView::touchesEnded(touches, event);
        return;
    }
    highlighted_ = false;
    // An empty touch set counts as a lift outside.
    const bool inside = !touches.empty()
        && pointInside(convertPointFromWindow(touches.front()->locationInWindow()));
    sendActionsForControlEvents(inside ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet& touches, const UIEvent& event)
{
    if (!highlighted_) {
        UIView::touchesCancelled(touches, event);
        return;
    }
    highlighted_ = false;
}
