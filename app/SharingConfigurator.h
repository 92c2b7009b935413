#pragma once

#include "SharingKit/SharingKit.h"

// The app's settings for the sharing kit. No state: every answer is made
// anew at each call.
class SharingConfigurator : public SharingKitConfiguration {
public:
    std::shared_ptr<NSObject> appName() const override;
    std::shared_ptr<NSObject> appURL() const override;
    std::shared_ptr<NSObject> forcePreIOS5TwitterAccess() const override;
    std::shared_ptr<NSObject> twitterConsumerKey() const override;
    std::shared_ptr<NSObject> twitterSecret() const override;
    std::shared_ptr<NSObject> twitterCallbackUrl() const override;
    std::shared_ptr<NSObject> twitterUseXAuth() const override;
    std::shared_ptr<NSObject> twitterUsername() const override;
    std::shared_ptr<NSObject> facebookAppId() const override;
    std::shared_ptr<NSObject> facebookLocalAppId() const override;
};
