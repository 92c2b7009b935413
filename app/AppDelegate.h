#pragma once

#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

#include <exception>

// Start-up: the sharing kit's settings, the storyboard for the screen's
// height, the window with the title screen, the crash hook and the
// analytics session, in that order. After launch it only keeps the window.
class AppDelegate : public UIResponder, public UIApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(UIApplication& application,
                                                   const UIApplicationLaunchOptions& options) override;
    void applicationWillResignActive(UIApplication&) override {}
    void applicationDidEnterBackground(UIApplication&) override {}
    void applicationWillEnterForeground(UIApplication&) override {}
    void applicationDidBecomeActive(UIApplication&) override {}
    void applicationWillTerminate(UIApplication&) override {}

    std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }

    // Exactly 480 points high: the layout for the older, shorter phones.
    static const char* storyboardNameForScreenHeight(double height);

private:
    std::shared_ptr<UIWindow> window_;
};

// Logs the crash event and returns; the process then ends as it would have.
// Nothing of the exception is read or sent.
void uncaughtExceptionHandler(std::exception_ptr exception);
