#pragma once

#include "Foundation/NSError.h"
#include "UIKit/UIImageView.h"

#include <memory>
#include <string>

class ADBannerView;

class ADBannerViewDelegate {
public:
    virtual ~ADBannerViewDelegate() = default;
    virtual void bannerViewDidLoadAd(ADBannerView& banner) {}
    virtual void bannerView_didFailToReceiveAdWithError(ADBannerView& banner, const NSErrorPtr& error) {}
};

// The system's banner view. Its ads come from a local ad source: none
// arrives by itself (as on a phone without a network); a test or the
// runner delivers an ad, which shows the bundle picture "ad_system.png",
// or a failure, which keeps the last ad's picture. Each answer goes to the
// delegate on the calling thread, which must be the main thread. The
// delegate is not owned; a storyboard wires it with delegate=owner.
class ADBannerView : public UIImageView {
public:
    ADBannerView() = default;
    explicit ADBannerView(CGRect frame) : UIImageView(frame) {}

    std::shared_ptr<ADBannerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ADBannerViewDelegate>& delegate) { delegate_ = delegate; }
    bool isBannerLoaded() const { return loaded_; }

    // The ad source's answers.
    void deliverAd();
    void deliverFailure(const std::string& reason = "no ad available");

    bool connectDelegate(const std::shared_ptr<NSObject>& owner) override;

private:
    std::weak_ptr<ADBannerViewDelegate> delegate_;
    bool loaded_ = false;
};
using ADBannerViewPtr = std::shared_ptr<ADBannerView>;
