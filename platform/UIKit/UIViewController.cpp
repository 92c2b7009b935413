/*
 * A controller builds its view lazily on the first call to `view()`. It first runs `loadView`,
 * which takes the storyboard scene when one is set, and falls back to a full-screen view. It then
 * links the view back to itself and calls `viewDidLoad`. Presenting and dismissing go through the
 * key window. Segues are looked up in the storyboard and prepared before they are performed.
 */
#include "UIKit/UIViewController.h"

#include "Foundation/NSLog.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

UIViewPtr UIViewController::view()
{
    // Loading runs once, since `view_` stays set afterwards. `loadView` may leave it null, which
    // the fallback covers.
    if (!view_) {
        loadView();
        if (!view_)
            view_ = UIView::viewWithFrame(UIScreen::mainScreen().bounds());
        // The link is made before `viewDidLoad`, so the responder chain already reaches the
        // controller there.
        view_->setViewController(self<UIViewController>());
        viewDidLoad();
    }
    return view_;
}

void UIViewController::loadView()
{
    // `setStoryboard` must come before the first `view()` call, or the plain fallback view is
    // used; `*this` lets the scene fill the outlets.
    if (storyboard_)
        view_ = storyboard_->makeSceneView(scene_, *this);
}

// The base class takes no outlets or actions and answers false for each.
bool UIViewController::setOutlet(const std::string&, const UIViewPtr&) { return false; }

bool UIViewController::connectAction(const std::string&, UIControl&, std::uint32_t) { return false; }

void UIViewController::setStoryboard(std::shared_ptr<UIStoryboard> storyboard, std::string scene)
{
    storyboard_ = std::move(storyboard);
    scene_ = std::move(scene);
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller,
                                             bool animated, std::function<void()> completion)
{
    const auto window = UIApplication::sharedApplication()->keyWindow();
    // Without a controller or a key window nothing is presented, and the completion never runs.
    if (!controller || !window)
        return;
    window->present(self<UIViewController>(), controller, animated, std::move(completion));
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    const auto window = UIApplication::sharedApplication()->keyWindow();
    if (window)
        window->dismiss(self<UIViewController>(), animated, std::move(completion));
}

void UIViewController::performSegueWithIdentifier(const std::string& identifier,
                                                  const std::shared_ptr<NSObject>& sender)
{
    if (!storyboard_) {
        NSLog("no storyboard for segue %s", identifier.c_str());
        return;
    }
    auto segue = storyboard_->segueFrom(scene_, identifier, self<UIViewController>());
    if (!segue) {
        NSLog("no segue named %s", identifier.c_str());
        return;
    }
    // Preparing comes first so the destination is set up before it is presented.
    prepareForSegue(*segue, sender);
    segue->perform();
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const
{
    // The view itself is skipped, since the view already points to this controller.
    if (view_)
        return view_->superview();
    return nullptr;
}
