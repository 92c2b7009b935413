/*
 * Holds the kit's default setting answers, a table from setting names to methods so that
 * settingNamed can look a setting up by string, and one process-wide configuration object behind a
 * mutex. settingNamed calls through member pointers to virtual methods, so a derived class's
 * overrides answer. The keep, read and reset calls all share the same lock and stored pointer.
 */
#include "SharingKit/SharingKit.h"

#include "Foundation/NSValueObjects.h"

#include <mutex>

namespace {
using Getter = std::shared_ptr<NSObject> (SharingKitConfiguration::*)() const;

// Built on first use; each key is a method's name, mapped to a pointer to that virtual method.
const std::map<std::string, Getter>& getters()
{
    static const std::map<std::string, Getter> table{
        {"appName", &SharingKitConfiguration::appName},
        {"appURL", &SharingKitConfiguration::appURL},
        {"forcePreIOS5TwitterAccess", &SharingKitConfiguration::forcePreIOS5TwitterAccess},
        {"twitterConsumerKey", &SharingKitConfiguration::twitterConsumerKey},
        {"twitterSecret", &SharingKitConfiguration::twitterSecret},
        {"twitterCallbackUrl", &SharingKitConfiguration::twitterCallbackUrl},
        {"twitterUseXAuth", &SharingKitConfiguration::twitterUseXAuth},
        {"twitterUsername", &SharingKitConfiguration::twitterUsername},
        {"facebookAppId", &SharingKitConfiguration::facebookAppId},
        {"facebookLocalAppId", &SharingKitConfiguration::facebookLocalAppId},
    };
    return table;
}

std::shared_ptr<NSObject> text(const char* value) { return NSString::stringWithString(value); }

std::mutex& kitMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Function-local statics exist from their first call onward; every read or write of this pointer
// holds kitMutex.
std::shared_ptr<SharingKitConfiguration>& kept()
{
    static std::shared_ptr<SharingKitConfiguration> configuration;
    return configuration;
}
} // namespace

// The kit's own defaults: placeholders that tell an app it has not set
// them.
std::shared_ptr<NSObject> SharingKitConfiguration::appName() const { return text("My App Name"); }
std::shared_ptr<NSObject> SharingKitConfiguration::appURL() const { return text("http://example.com"); }
std::shared_ptr<NSObject> SharingKitConfiguration::forcePreIOS5TwitterAccess() const
{
    return NSNumber::numberWithBool(false);
}
std::shared_ptr<NSObject> SharingKitConfiguration::twitterConsumerKey() const { return text(""); }
std::shared_ptr<NSObject> SharingKitConfiguration::twitterSecret() const { return text(""); }
std::shared_ptr<NSObject> SharingKitConfiguration::twitterCallbackUrl() const { return text(""); }
std::shared_ptr<NSObject> SharingKitConfiguration::twitterUseXAuth() const
{
    return NSNumber::numberWithInt(0);
}
std::shared_ptr<NSObject> SharingKitConfiguration::twitterUsername() const { return text(""); }
std::shared_ptr<NSObject> SharingKitConfiguration::facebookAppId() const { return text(""); }
std::shared_ptr<NSObject> SharingKitConfiguration::facebookLocalAppId() const { return text(""); }

// Names come out in the map's key order, sorted by string comparison, not in declaration order.
std::vector<std::string> SharingKitConfiguration::settingNames()
{
    std::vector<std::string> names;
    for (const auto& entry : getters())
        names.push_back(entry.first);
    return names;
}

std::shared_ptr<NSObject> SharingKitConfiguration::settingNamed(const std::string& name) const
{
    const auto found = getters().find(name);
    // The call through the member pointer dispatches virtually, so a subclass's override answers.
    // An unknown name gives nullptr and calls nothing.
    return found == getters().end() ? nullptr : (this->*(found->second))();
}

std::shared_ptr<SharingKitConfiguration>
SharingKit::sharedConfigurationWithDelegate(std::shared_ptr<SharingKitConfiguration> configuration)
{
    std::lock_guard<std::mutex> lock(kitMutex());
    // Replaces whatever was kept before, and a nullptr leaves no configuration, as reset does. The
    // pointer returned is copied while the lock is held.
    kept() = std::move(configuration);
    return kept();
}

std::shared_ptr<SharingKitConfiguration> SharingKit::configuration()
{
    std::lock_guard<std::mutex> lock(kitMutex());
    return kept();
}

void SharingKit::reset()
{
    std::lock_guard<std::mutex> lock(kitMutex());
    kept().reset();
}
