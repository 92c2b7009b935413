#include "FreshPhotoScreen.h"

#include "UIKit/UIApplication.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

UIViewControllerPtr presentFreshPhotoScreen(UIViewController& front)
{
    const auto fresh = front.storyboard() ? front.storyboard()->instantiateViewControllerWithIdentifier("second")
                                          : nullptr;
    if (!fresh)
        return nullptr;
    fresh->setModalTransitionStyle(UIModalTransitionStyle::FlipHorizontal);
    // The completion waits in the run loop: it holds the fresh screen
    // weakly, and nothing of the screens it replaces.
    front.presentViewController(fresh, true, [weakFresh = std::weak_ptr<UIViewController>(fresh)] {
        const auto shown = weakFresh.lock();
        const auto window = UIApplication::sharedApplication()->keyWindow();
        if (shown && window && window->topViewController() == shown)
            window->setRootViewController(shown);
    });
    return fresh;
}
