/*
 * Answers the sharing kit's configuration queries, keeping no state. Only two answers are read
 * from elsewhere: the app name comes from the main bundle's info dictionary and the link comes
 * from the app settings. Every other answer is a fixed value, and each call builds a new object.
 */
#include "SharingConfigurator.h"

#include "AppSettings.h"
#include "Foundation/NSBundleInfo.h"
#include "Foundation/NSValueObjects.h"

namespace {
std::shared_ptr<NSObject> empty() { return NSString::stringWithString(""); }
} // namespace

std::shared_ptr<NSObject> SharingConfigurator::appName() const
{
    // Whatever object the lookup returns for the display-name key is passed on unchanged.
    return NSBundleObjectForInfoDictionaryKey(NSBundle::mainBundle(), "CFBundleDisplayName");
}

// The same link the compose sheet adds for the iOS store page.
std::shared_ptr<NSObject> SharingConfigurator::appURL() const
{
    // The settings are loaded again on every call, so the link is not cached here.
    return NSString::stringWithString(AppSettings::load().iOSStorePageURL);
}

std::shared_ptr<NSObject> SharingConfigurator::forcePreIOS5TwitterAccess() const
{
    // A boolean number that is false on every call.
    return NSNumber::numberWithBool(false);
}

// None of the kit's account and credential answers carries a value of its own; the XAuth answer is
// the integer 0.
std::shared_ptr<NSObject> SharingConfigurator::twitterConsumerKey() const { return empty(); }
std::shared_ptr<NSObject> SharingConfigurator::twitterSecret() const { return empty(); }
std::shared_ptr<NSObject> SharingConfigurator::twitterCallbackUrl() const { return empty(); }
std::shared_ptr<NSObject> SharingConfigurator::twitterUseXAuth() const { return NSNumber::numberWithInt(0); }
std::shared_ptr<NSObject> SharingConfigurator::twitterUsername() const { return empty(); }
std::shared_ptr<NSObject> SharingConfigurator::facebookAppId() const { return empty(); }
std::shared_ptr<NSObject> SharingConfigurator::facebookLocalAppId() const { return empty(); }
