#pragma once

#include "Foundation/NSObject.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The social-sharing kit's default settings class. The kit reads a setting
// by its name: settingNamed calls the method of that name and takes its
// result. An app derives from this class and overrides the settings it
// wants to change; every other setting keeps the answer given here.
class SharingKitConfiguration : public NSObject {
public:
    virtual std::shared_ptr<NSObject> appName() const;
    virtual std::shared_ptr<NSObject> appURL() const;
    virtual std::shared_ptr<NSObject> forcePreIOS5TwitterAccess() const;
    virtual std::shared_ptr<NSObject> twitterConsumerKey() const;
    virtual std::shared_ptr<NSObject> twitterSecret() const;
    virtual std::shared_ptr<NSObject> twitterCallbackUrl() const;
    virtual std::shared_ptr<NSObject> twitterUseXAuth() const;
    virtual std::shared_ptr<NSObject> twitterUsername() const;
    virtual std::shared_ptr<NSObject> facebookAppId() const;
    virtual std::shared_ptr<NSObject> facebookLocalAppId() const;

    // The names the kit knows, and the value of one (nil for an unknown
    // name).
    static std::vector<std::string> settingNames();
    std::shared_ptr<NSObject> settingNamed(const std::string& name) const;
};

// The kit itself: it is handed its settings object once, at launch, and
// keeps it for the life of the process.
class SharingKit {
public:
    // Keeps the object; answers the object now in use.
    static std::shared_ptr<SharingKitConfiguration>
    sharedConfigurationWithDelegate(std::shared_ptr<SharingKitConfiguration> configuration);
    static std::shared_ptr<SharingKitConfiguration> configuration();
    static void reset();
};
