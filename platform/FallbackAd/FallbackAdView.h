#pragma once

#include "Foundation/NSError.h"
#include "UIKit/UIImageView.h"

#include <memory>
#include <string>

class FallbackAdView;

// The second ad network's banner callbacks.
class FallbackAdViewDelegate {
public:
    virtual ~FallbackAdViewDelegate() = default;
    virtual void fallbackAdDidFail(FallbackAdView& view, const NSErrorPtr& error) {}
    virtual void fallbackAdDidReceiveEmpty(FallbackAdView& view) {}
    virtual void fallbackAdDidReceive(FallbackAdView& view) {}
};

// The second ad network's banner view, fed by a local ad source: nothing
// arrives by itself; a test or the runner delivers an ad (shown as the
// bundle picture "ad_fallback.png"), an error or an empty answer. Each
// answer goes to the delegate on the calling thread, which must be the main
// thread. The delegate is not owned.
class FallbackAdView : public UIImageView {
public:
    FallbackAdView() = default;
    explicit FallbackAdView(CGRect frame) : UIImageView(frame) {}

    std::shared_ptr<FallbackAdViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<FallbackAdViewDelegate>& delegate) { delegate_ = delegate; }

    void deliverAd();
    void deliverFailure(const std::string& reason = "network error");
    void deliverEmpty();

    bool connectDelegate(const std::shared_ptr<NSObject>& owner) override;

private:
    std::weak_ptr<FallbackAdViewDelegate> delegate_;
};
using FallbackAdViewPtr = std::shared_ptr<FallbackAdView>;
