/*
 * Acts for the outside world on whichever controller is in front of the key window. A compose
 * sheet there is posted or cancelled, and a banner of the named kind, found anywhere in that
 * screen's view tree, is given an ad, a failure or an empty answer; both functions use
 * frontScreen.
 */
#include "ResultSteps.h"

#include "FallbackAd/FallbackAdView.h"
#include "Social/SLComposeViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "iAd/ADBannerView.h"

namespace {
UIViewControllerPtr frontScreen()
{
    const auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window)
        return nullptr;
    // The last visible controller is taken as the one in front.
    const auto shown = window->visibleControllers();
    return shown.empty() ? nullptr : shown.back();
}

// Searches depth first: the view itself, then each child in order, returning the first match.
template <class T>
std::shared_ptr<T> findView(const UIViewPtr& view)
{
    if (!view)
        return nullptr;
    if (auto found = std::dynamic_pointer_cast<T>(view))
        return found;
    for (const auto& child : view->subviews())
        if (auto found = findView<T>(child))
            return found;
    return nullptr;
}
} // namespace

std::optional<std::string> answerComposeSheet(bool post)
{
    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(frontScreen());
    if (!sheet)
        return std::nullopt;
    if (!post) {
        sheet->cancel();
        return std::string();
    }
    sheet->post();
    return sheet->postedFolder();
}

bool answerBanner(const std::string& banner, const std::string& answer)
{
    const auto screen = frontScreen();
    if (!screen)
        return false;
    // Any banner other than "system" is treated as the fallback one, and for the system banner any
    // answer other than "ad" delivers a failure.
    if (banner == "system") {
        const auto view = findView<ADBannerView>(screen->view());
        if (!view)
            return false;
        if (answer == "ad")
            view->deliverAd();
        else
            view->deliverFailure();
        return true;
    }
    const auto view = findView<FallbackAdView>(screen->view());
    if (!view)
        return false;
    // Any answer other than "ad" or "empty" delivers a failure.
    if (answer == "ad")
        view->deliverAd();
    else if (answer == "empty")
        view->deliverEmpty();
    else
        view->deliverFailure();
    return true;
}
