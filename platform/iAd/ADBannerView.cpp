/*
 * The banner's answers from its ad source: each sets the loaded flag before the delegate hears of
 * it, and the delegate, held weakly, is told only while it still exists.
 */
#include "iAd/ADBannerView.h"

#include "UIKit/UIImageNamed.h"

void ADBannerView::deliverAd()
{
    loaded_ = true;
    setImage(UIImageNamed("ad_system.png"));
    if (const auto d = delegate())
        d->bannerViewDidLoadAd(*this);
}

void ADBannerView::deliverFailure(const std::string& reason)
{
    loaded_ = false;
    if (const auto d = delegate())
        d->bannerView_didFailToReceiveAdWithError(*this,
                                                  NSError::errorWithDomain("ADErrorDomain", 3, reason));
}

bool ADBannerView::connectDelegate(const std::shared_ptr<NSObject>& owner)
{
    // An owner that is not an ADBannerViewDelegate leaves any earlier delegate in place and
    // answers false.
    const auto d = std::dynamic_pointer_cast<ADBannerViewDelegate>(owner);
    if (d)
        delegate_ = d;
    return d != nullptr;
}
