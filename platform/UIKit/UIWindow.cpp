/*
 * The window keeps a chain of screens that starts at its root, each presenting the next, and adds
 * the view of each shown screen as its own subview. Presenting and dismissing record a transition
 * and schedule its end on the main run loop after the transition length, which is zero when not
 * animated; the transition is cleared and the completion runs only at that end. While a transition
 * is recorded, new presentations and dismissals are ignored, and touches, the wheel and drops
 * reach no screen. A touch goes to a visible alert first; otherwise it goes to the view hit in the
 * top screen, which keeps the moves and the lift of that touch.
 */
#include "UIKit/UIWindow.h"

#include "Foundation/NSRunLoop.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"

#include <cmath>

void UIWindow::setRootViewController(const UIViewControllerPtr& controller)
{
    // The screens shown so far leave the window, and with them every
    // reference the window held to them; a shown screen that becomes the
    // root stays where it is, presented by none, with what it presents.
    for (const auto& shown : visibleControllers()) {
        // The screens after the new root in the chain are the ones it presents, so the walk stops
        // here and they keep their views in the window.
        if (shown == controller)
            break;
        if (shown->isViewLoaded())
            shown->view()->removeFromSuperview();
    }
    if (controller) {
        // Cutting the link both ways stops the old presenter from holding the new root, so the
        // chain from root_ starts fresh at it.
        if (const auto presenter = controller->presentingViewController())
            presenter->setPresented(nullptr);
        controller->setPresenting(nullptr);
    }
    root_ = controller;
    if (!root_)
        return;
    auto view = root_->view();
    // A root that was already shown keeps its view, frame and place in the window.
    if (view->superview().get() == this)
        return;
    view->setFrame(bounds());
    addSubview(view);
}

void UIWindow::makeKeyAndVisible()
{
    UIApplication::sharedApplication()->setKeyWindow(std::static_pointer_cast<UIWindow>(shared_from_this()));
    setHidden(false);
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication()->keyWindow().get() == this; }

std::vector<UIViewControllerPtr> UIWindow::visibleControllers() const
{
    std::vector<UIViewControllerPtr> shown;
    // This follows the presented links from the root: A presenting B presenting C gives [A, B, C].
    for (auto c = root_; c; c = c->presentedViewController())
        shown.push_back(c);
    return shown;
}

UIViewControllerPtr UIWindow::topViewController() const
{
    auto shown = visibleControllers();
    if (shown.empty())
        return nullptr;
    // During a presentation the arriving screen is already last in the chain, so the screen under
    // it counts as the top: with [A, B] and B arriving, A is returned.
    if (transition_ && transition_->presenting && shown.back() == transition_->to && shown.size() > 1)
        return shown[shown.size() - 2];
    return shown.back();
}

void UIWindow::present(const UIViewControllerPtr& presenter, const UIViewControllerPtr& presented,
                       bool animated, std::function<void()> completion)
{
    // The platform refuses to present from a screen that already presents
    // one, or while another transition runs.
    if (presenter->presentedViewController() || transition_)
        return;
    // The links are set before the transition starts, so visibleControllers lists the presented
    // screen throughout its animation.
    presented->setPresenting(presenter);
    presenter->setPresented(presented);
    auto view = presented->view();
    view->setFrame(bounds());
    addSubview(view);
    // 0.5 seconds gives 500000 microseconds; without animation the end is still scheduled, with a
    // zero delay.
    const auto duration = animated ? static_cast<std::int64_t>(std::llround(kTransitionSeconds * 1e6)) : 0;
    transition_ = Transition{presenter,
                             presented,
                             presented->modalTransitionStyle(),
                             true,
                             NSRunLoop::mainRunLoop().currentMicros(),
                             duration};
    // Capturing self keeps the window alive until the scheduled end runs.
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    NSRunLoop::mainRunLoop().schedule(static_cast<double>(duration) / 1e6,
                                      [self, completion] { self->finishTransition(completion); });
}

void UIWindow::dismiss(const UIViewControllerPtr& controller, bool animated, std::function<void()> completion)
{
    // Dismissing a screen that presents another dismisses the presented one;
    // otherwise the screen itself goes.
    auto leaving = controller->presentedViewController() ? controller->presentedViewController() : controller;
    auto presenter = leaving->presentingViewController();
    // The root has no presenter, so it cannot be dismissed.
    if (!presenter || transition_)
        return;
    const auto duration = animated ? static_cast<std::int64_t>(std::llround(kTransitionSeconds * 1e6)) : 0;
    // Here from is the leaving screen and to is its presenter, and presenting is false, so
    // topViewController does not skip the last screen.
    transition_ = Transition{
        leaving, presenter, leaving->modalTransitionStyle(), false, NSRunLoop::mainRunLoop().currentMicros(),
        duration};
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    NSRunLoop::mainRunLoop().schedule(static_cast<double>(duration) / 1e6, [self, completion] {
        // A copy is taken because finishTransition resets transition_; the view leaves and the
        // link is cut only once the time is over, so the leaving screen shows during the
        // animation.
        const auto t = *self->transition_;
        t.from->view()->removeFromSuperview();
        t.to->setPresented(nullptr);
        self->finishTransition(completion);
    });
}

void UIWindow::finishTransition(std::function<void()> completion)
{
    // The reset comes before the completion, so the completion can start another presentation or
    // dismissal.
    transition_.reset();
    if (completion)
        completion();
}

void UIWindow::touchDown(CGPoint point)
{
    // Each touch starts clean and drops any view kept from an earlier touch that was not lifted.
    touchedView_.reset();
    touchOnAlert_ = false;
    if (const auto alert = UIApplication::sharedApplication()->visibleAlert()) {
        touchOnAlert_ = true;
        alert->touchBegan(point, bounds().size);
        return;
    }
    // As on the phone, no screen takes touches while one is presented or
    // dismissed.
    const auto top = transition_ ? nullptr : topViewController();
    if (!top)
        return;
    const auto view = top->view();
    // The hit view is kept, so the move and the lift go to it even after the finger leaves it.
    touchedView_ = view->hitTest(view->convertPointFromWindow(point));
    if (!touchedView_)
        return;
    const auto touch = std::make_shared<UITouch>(touchedView_, point, UITouchPhase::Began,
                                                 NSRunLoop::mainRunLoop().currentTime());
    touchedView_->touchesBegan({touch}, UIEvent({touch}));
}

void UIWindow::touchUp(CGPoint point)
{
    // A touch that began on an alert ends there; if the alert is gone by then, nothing receives
    // it.
    if (touchOnAlert_) {
        touchOnAlert_ = false;
        if (const auto alert = UIApplication::sharedApplication()->visibleAlert())
            alert->touchEnded(point, bounds().size);
        return;
    }
    // Taking the view out leaves nothing behind for the next touch.
    const auto view = std::move(touchedView_);
    touchedView_.reset();
    if (!view)
        return;
    if (transition_) {
        // A transition started while the finger was down: the touch is
        // taken away from the screen, not ended on it.
        const auto touch = std::make_shared<UITouch>(view, point, UITouchPhase::Cancelled,
                                                     NSRunLoop::mainRunLoop().currentTime());
        view->touchesCancelled({touch}, UIEvent({touch}));
        return;
    }
    const auto touch = std::make_shared<UITouch>(view, point, UITouchPhase::Ended,
                                                 NSRunLoop::mainRunLoop().currentTime());
    view->touchesEnded({touch}, UIEvent({touch}));
}

void UIWindow::touchMove(CGPoint point)
{
    if (touchOnAlert_) {
        if (const auto alert = UIApplication::sharedApplication()->visibleAlert())
            alert->touchMoved(point, bounds().size);
        return;
    }
    if (!touchedView_)
        return;
    const auto touch = std::make_shared<UITouch>(touchedView_, point, UITouchPhase::Moved,
                                                 NSRunLoop::mainRunLoop().currentTime());
    touchedView_->touchesMoved({touch}, UIEvent({touch}));
}

void UIWindow::scrollWheel(CGPoint point, CGFloat dy)
{
    if (const auto alert = UIApplication::sharedApplication()->visibleAlert()) {
        alert->scrollMessageBy(dy, bounds().size);
        return;
    }
    if (transition_)
        return;
    const auto top = topViewController();
    if (!top)
        return;
    const auto view = top->view();
    // The walk goes from the hit view up through its superviews; the first one that scrolls takes
    // the wheel, so an inner scrolling view wins over an outer one.
    for (auto v = view->hitTest(view->convertPointFromWindow(point)); v; v = v->superview())
        if (v->scrollContentBy(dy))
            return;
}

bool UIWindow::keyDown(UIKey key)
{
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    // Keys reach only an alert; with no alert shown, the answer is false.
    return alert && alert->scrollMessageWithKey(key, bounds().size);
}

bool UIWindow::dropFile(const std::string& path)
{
    // While an alert or a transition is shown, the drop is refused without asking any screen.
    if (UIApplication::sharedApplication()->visibleAlert() || transition_)
        return false;
    const auto top = topViewController();
    return top && top->acceptDroppedFile(path);
}
