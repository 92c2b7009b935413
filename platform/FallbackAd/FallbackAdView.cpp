/*
 * Passes each delivered answer to the delegate, reached only while something else still owns it; a
 * delivered ad sets the view's image before the delegate hears of it.
 */
#include "FallbackAd/FallbackAdView.h"

#include "UIKit/UIImageNamed.h"

void FallbackAdView::deliverAd()
{
    setImage(UIImageNamed("ad_fallback.png"));
    if (const auto d = delegate())
        d->fallbackAdDidReceive(*this);
}

void FallbackAdView::deliverFailure(const std::string& reason)
{
    if (const auto d = delegate())
        d->fallbackAdDidFail(*this, NSError::errorWithDomain("FallbackAd", 1, reason));
}

void FallbackAdView::deliverEmpty()
{
    if (const auto d = delegate())
        d->fallbackAdDidReceiveEmpty(*this);
}

bool FallbackAdView::connectDelegate(const std::shared_ptr<NSObject>& owner)
{
    const auto d = std::dynamic_pointer_cast<FallbackAdViewDelegate>(owner);
    // An owner that is not such a delegate leaves the current delegate as it was and gives false.
    if (d)
        delegate_ = d;
    return d != nullptr;
}
