#pragma once

#include "UIKit/UIResponder.h"
#include "UIKit/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class UIControl;
class UIStoryboard;
class UIStoryboardSegue;
class UIWindow;

enum class UIModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2 };

// A screen. Its view is loaded on first use: from its storyboard scene when
// it came from a storyboard (the scene's views are handed to setOutlet by
// name), otherwise as a plain view of the screen's size; viewDidLoad
// follows.
class UIViewController : public UIResponder {
public:
    UIViewController() = default;

    UIViewPtr view();
    bool isViewLoaded() const { return view_ != nullptr; }
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void didReceiveMemoryWarning() {}
    // Stores a storyboard view under its outlet name; false for a name the
    // screen does not have.
    virtual bool setOutlet(const std::string& name, const UIViewPtr& view);
    // Wires a storyboard control's events to the action of that name (with
    // this screen as the target); false for a name the screen does not have.
    virtual bool connectAction(const std::string& name, UIControl& control, std::uint32_t events);
    // A file the user dropped onto the window while this screen was in
    // front (the desktop's way to hand a file to an app). Answers whether
    // the screen took it; by default it does not.
    virtual bool acceptDroppedFile(const std::string& path) { return false; }

    std::shared_ptr<UIStoryboard> storyboard() const { return storyboard_; }
    const std::string& sceneName() const { return scene_; }
    void setStoryboard(std::shared_ptr<UIStoryboard> storyboard, std::string scene);

    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }

    // Presents a screen modally on top of this one, in the key window. The
    // presented screen's view loads now; the completion runs when the
    // transition is over.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion);
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }

    void performSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<NSObject>& sender);
    virtual void prepareForSegue(UIStoryboardSegue& segue, const std::shared_ptr<NSObject>& sender) {}

    std::shared_ptr<UIResponder> nextResponder() const override;

    // Bookkeeping for the window's presentations.
    void setPresented(std::shared_ptr<UIViewController> presented) { presented_ = std::move(presented); }
    void setPresenting(const std::shared_ptr<UIViewController>& presenting) { presenting_ = presenting; }

protected:
    // For loadView: the screen's own view.
    void setView(UIViewPtr view) { view_ = std::move(view); }

private:
    UIViewPtr view_;
    std::shared_ptr<UIStoryboard> storyboard_;
    std::string scene_;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyle::CoverVertical;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
};
using UIViewControllerPtr = std::shared_ptr<UIViewController>;
