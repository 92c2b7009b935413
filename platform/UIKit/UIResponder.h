#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

#include <memory>
#include <vector>

class UIView;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen: the view it first hit and where it is, in the
// window's coordinates.
class UITouch : public NSObject {
public:
    UITouch(std::weak_ptr<UIView> view, CGPoint location, UITouchPhase phase, double timestamp)
        : view_(std::move(view)), location_(location), phase_(phase), timestamp_(timestamp)
    {
    }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    CGPoint locationInWindow() const { return location_; }
    UITouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }

private:
    std::weak_ptr<UIView> view_;
    CGPoint location_;
    UITouchPhase phase_;
    double timestamp_;
};
using UITouchPtr = std::shared_ptr<UITouch>;
using UITouchSet = std::vector<UITouchPtr>;

class UIEvent : public NSObject {
public:
    explicit UIEvent(UITouchSet touches) : touches_(std::move(touches)) {}
    const UITouchSet& allTouches() const { return touches_; }
    // The touches whose hit view is the given view.
    UITouchSet touchesForView(const std::shared_ptr<UIView>& view) const;

private:
    UITouchSet touches_;
};

// Anything that takes part in touch delivery. A touch not handled by a
// responder goes on to its next responder.
class UIResponder : public NSObject, public std::enable_shared_from_this<UIResponder> {
public:
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    virtual void touchesBegan(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent& event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent& event);

protected:
    // The object itself as a shared pointer of its own class.
    template <class T>
    std::shared_ptr<T> self()
    {
        return std::static_pointer_cast<T>(shared_from_this());
    }
};
using UIResponderPtr = std::shared_ptr<UIResponder>;
