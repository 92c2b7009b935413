#pragma once

#include "UIKit/UIKey.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"

#include <functional>
#include <optional>
#include <string>

// The app's window. It shows its root screen and the screens presented on
// top of it, and delivers touches. A presentation or a dismissal runs as a
// transition of a fixed length (kTransitionSeconds when animated); while it
// runs no screen takes touches (a touch that began before it is cancelled).
class UIWindow : public UIView {
public:
    static constexpr double kTransitionSeconds = 0.5;
    // How far a notch of the mouse wheel moves what scrolls, in points.
    static constexpr CGFloat kWheelNotchPoints = 40;

    explicit UIWindow(CGRect frame) : UIView(frame) {}

    UIViewControllerPtr rootViewController() const { return root_; }
    // Makes the screen the root; its view loads now. The screens shown
    // before leave the window (the window no longer holds them); one of them
    // made the root keeps its place and the screens it presents, and nothing
    // presents it any more. Not while a transition runs.
    void setRootViewController(const UIViewControllerPtr& controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // The top screen whose presentation is over: the one that gets touches
    // once no transition runs.
    UIViewControllerPtr topViewController() const;
    // The screens shown, root first (the one being presented last).
    std::vector<UIViewControllerPtr> visibleControllers() const;

    struct Transition {
        UIViewControllerPtr from;
        UIViewControllerPtr to;
        UIModalTransitionStyle style;
        bool presenting;
        std::int64_t start;
        std::int64_t duration;
    };
    const std::optional<Transition>& transition() const { return transition_; }

    void present(const UIViewControllerPtr& presenter, const UIViewControllerPtr& presented, bool animated,
                 std::function<void()> completion);
    void dismiss(const UIViewControllerPtr& controller, bool animated, std::function<void()> completion);

    // A finger touching down and lifting at a point of the window. A shown
    // alert takes every touch (a touch on one of its buttons answers it, a
    // drag over its message scrolls it).
    void touchDown(CGPoint point);
    void touchUp(CGPoint point);
    // The finger moves while it is down.
    void touchMove(CGPoint point);
    // The mouse wheel turned over a point: the nearest view under it that
    // scrolls moves its content by dy points; while an alert is shown, its
    // message scrolls, wherever the pointer is.
    void scrollWheel(CGPoint point, CGFloat dy);
    // A key pressed: it scrolls the message of the alert shown, if any;
    // answers whether anything moved.
    bool keyDown(UIKey key);
    // A file dropped onto the window goes to the screen in front, unless an
    // alert or a transition is shown; answers whether a screen took it.
    bool dropFile(const std::string& path);
    void tap(CGPoint point)
    {
        touchDown(point);
        touchUp(point);
    }

private:
    void finishTransition(std::function<void()> completion);

    UIViewControllerPtr root_;
    std::optional<Transition> transition_;
    UIViewPtr touchedView_;
    bool touchOnAlert_ = false;
};
using UIWindowPtr = std::shared_ptr<UIWindow>;
