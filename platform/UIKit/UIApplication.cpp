/*
 * Keeps process-wide state in function-local statics: the installed device, the URL opener and the
 * shared UIApplication, each made on first use. UIApplicationMain drives one run: it opens the
 * device, resets the main run loop to the real clock, launches the delegate by class name, marks
 * it active, runs, then tells it of termination and writes the user defaults. Alerts are held in a
 * vector whose last entry is in front. The life-cycle methods only forward to the delegate and do
 * nothing before a launch has set it.
 */
#include "UIKit/UIApplication.h"

#include "Foundation/NSClassRegistry.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
std::shared_ptr<UIApplicationDevice>& installedDevice()
{
    static std::shared_ptr<UIApplicationDevice> device;
    return device;
}

UIApplicationURLOpener& installedOpener()
{
    static UIApplicationURLOpener opener;
    return opener;
}

// resetSharedApplication replaces the object held here; anyone still holding the old pointer keeps
// the old application.
std::shared_ptr<UIApplication>& instance()
{
    static std::shared_ptr<UIApplication> application = std::make_shared<UIApplication>();
    return application;
}
} // namespace

std::shared_ptr<UIApplication> UIApplication::sharedApplication() { return instance(); }

void UIApplication::resetSharedApplication() { instance() = std::make_shared<UIApplication>(); }

bool UIApplication::launch(const std::string& delegateClassName, const UIApplicationLaunchOptions& options)
{
    // While memory is plentiful: the text library ends the process when it
    // cannot start its thread.
    UITextLibraryStart();
    // An unregistered name gives an empty factory, and an object of another class fails the cast;
    // both end in the log and false.
    const auto factory = NSClassFromString(delegateClassName);
    auto object = factory ? factory() : nullptr;
    delegate_ = std::dynamic_pointer_cast<UIApplicationDelegate>(object);
    if (!delegate_) {
        NSLog("no application delegate class %s", delegateClassName.c_str());
        return false;
    }
    return delegate_->application_didFinishLaunchingWithOptions(*this, options);
}

// Appended with no duplicate check. removeAlert takes out every entry equal to the pointer.
void UIApplication::showAlert(const std::shared_ptr<UIAlertView>& alert) { alerts_.push_back(alert); }

void UIApplication::removeAlert(const std::shared_ptr<UIAlertView>& alert)
{
    alerts_.erase(std::remove(alerts_.begin(), alerts_.end(), alert), alerts_.end());
}

std::shared_ptr<UIAlertView> UIApplication::visibleAlert() const
{
    return alerts_.empty() ? nullptr : alerts_.back();
}

bool UIApplication::openURL(const NSURLPtr& url)
{
    if (!url)
        return false;
    // A non-empty opener gets the address and its answer is returned; only without one is the
    // address recorded.
    if (const UIApplicationURLOpener& opener = installedOpener())
        return opener(url->absoluteString());
    openedURLs_.push_back(url->absoluteString());
    return true;
}

void UIApplication::resignActive()
{
    if (delegate_)
        delegate_->applicationWillResignActive(*this);
}

void UIApplication::enterBackground()
{
    if (delegate_)
        delegate_->applicationDidEnterBackground(*this);
}

void UIApplication::enterForeground()
{
    if (delegate_)
        delegate_->applicationWillEnterForeground(*this);
}

void UIApplication::becomeActive()
{
    if (delegate_)
        delegate_->applicationDidBecomeActive(*this);
}

void UIApplication::terminate()
{
    if (delegate_)
        delegate_->applicationWillTerminate(*this);
}

void UIApplicationSetDevice(std::shared_ptr<UIApplicationDevice> device)
{
    installedDevice() = std::move(device);
}

void UIApplicationSetURLOpener(UIApplicationURLOpener opener) { installedOpener() = std::move(opener); }

// Each early failure returns 1 before terminate is sent or the defaults are written.
int UIApplicationMain(int, char*[], const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName)
{
    if (principalClassName && !principalClassName->empty()) {
        NSLog("only the default application class is supported");
        return 1;
    }
    const auto device = installedDevice();
    if (device && !device->open())
        return 1;
    NSRunLoop::mainRunLoop().resetWithRealClock();
    const auto application = UIApplication::sharedApplication();
    if (!application->launch(delegateClassName))
        return 1;
    application->becomeActive();
    if (device)
        device->run(*application);
    else
        NSRunLoop::mainRunLoop().run();
    application->terminate();
    NSUserDefaults::standardUserDefaults().synchronize();
    return 0;
}

// std::quick_exit runs no static destructors and need not flush the C streams, so the defaults are
// written and every output stream is flushed first.
void UIApplicationExit(int status)
{
    NSUserDefaults::standardUserDefaults().synchronize();
    std::fflush(nullptr);
    std::quick_exit(status);
}
