/*
 * Passes touches up the responder chain. touchesForView picks an event's touches by the view they
 * first hit. Each base touch handler hands its touches and event unchanged to nextResponder, and
 * they stop silently where that is null.
 */
#include "UIKit/UIResponder.h"

UITouchSet UIEvent::touchesForView(const std::shared_ptr<UIView>& view) const
{
    // Keeps the touches in the event's order; a touch whose view has been destroyed never matches
    // a live view.
    UITouchSet found;
    for (const auto& touch : touches_)
        if (touch->view() == view)
            found.push_back(touch);
    return found;
}

void UIResponder::touchesBegan(const UITouchSet& touches, const UIEvent& event)
{
    if (const auto next = nextResponder())
        next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, const UIEvent& event)
{
    if (const auto next = nextResponder())
        next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, const UIEvent& event)
{
    if (const auto next = nextResponder())
        next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, const UIEvent& event)
{
    if (const auto next = nextResponder())
        next->touchesCancelled(touches, event);
}
