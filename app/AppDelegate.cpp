#include "AppDelegate.h"

#include "Analytics/Analytics.h"
#include "AppSettings.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "SharingConfigurator.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStoryboard.h"

const char* AppDelegate::storyboardNameForScreenHeight(double height)
{
    return height == 480.0 ? "iOS4_Storyboard" : "iPhone5_Storyboard";
}

// Nothing here checks what it gets back: a missing storyboard leaves an
// empty window, as it would on the platform.
bool AppDelegate::application_didFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions&)
{
    SharingKit::sharedConfigurationWithDelegate(std::make_shared<SharingConfigurator>());

    const CGRect screen = UIScreen::mainScreen().bounds();
    const auto storyboard = UIStoryboard::storyboardWithName(
        storyboardNameForScreenHeight(screen.size.height), NSBundle::mainBundle());
    const auto initial = storyboard ? storyboard->instantiateInitialViewController() : nullptr;

    setWindow(std::make_shared<UIWindow>(screen));
    // Making the title screen the root loads its view, so its set-up (the
    // version check, then the terms or the opening) runs here.
    window_->setRootViewController(initial);
    window_->makeKeyAndVisible();

    NSSetUncaughtExceptionHandler(&uncaughtExceptionHandler);
    Analytics::startSession(AppSettings::load().analyticsApiKey);
    return true;
}

void uncaughtExceptionHandler(std::exception_ptr) { Analytics::logEvent("クラッシュ"); }
