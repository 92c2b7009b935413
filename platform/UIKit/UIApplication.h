#pragma once

#include "Foundation/NSURL.h"
#include "UIKit/UIResponder.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIApplication;
class UIWindow;
class UIAlertView;

using UIApplicationLaunchOptions = std::map<std::string, std::string>;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool application_didFinishLaunchingWithOptions(UIApplication& application,
                                                           const UIApplicationLaunchOptions& options) = 0;
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    virtual std::shared_ptr<UIWindow> window() const = 0;
};

// The application: it owns the delegate, knows the key window and holds
// the alerts being shown (the last one shown is in front).
class UIApplication : public UIResponder {
public:
    static std::shared_ptr<UIApplication> sharedApplication();
    // A fresh application object, for a new launch in the same process.
    static void resetSharedApplication();

    // Starts the text library (UITextLibraryStart), makes the delegate from
    // its registered class name and finishes the launch; false when no such
    // class is registered or the delegate says no.
    bool launch(const std::string& delegateClassName, const UIApplicationLaunchOptions& options = {});

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    std::shared_ptr<UIWindow> keyWindow() const { return keyWindow_.lock(); }
    void setKeyWindow(const std::shared_ptr<UIWindow>& window) { keyWindow_ = window; }

    void showAlert(const std::shared_ptr<UIAlertView>& alert);
    void removeAlert(const std::shared_ptr<UIAlertView>& alert);
    std::shared_ptr<UIAlertView> visibleAlert() const;

    // Asks the system to open the address: it goes to the opener installed
    // with UIApplicationSetURLOpener (the desktop's), and without one it is
    // recorded in openedURLs (the headless runner, the tests). Gives false
    // for nil and when the opener could not hand the address on.
    bool openURL(const NSURLPtr& url);
    // The addresses recorded by openURL, oldest first.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    // The life-cycle events the system sends.
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void terminate();

private:
    std::shared_ptr<UIApplicationDelegate> delegate_;
    std::weak_ptr<UIWindow> keyWindow_;
    std::vector<std::shared_ptr<UIAlertView>> alerts_;
    std::vector<std::string> openedURLs_;
};

// The device an app runs on: the screen it is shown on and the input it
// takes. UIApplicationMain opens it before the launch and then lets it run
// the main run loop, with its own input, until the user closes the app.
class UIApplicationDevice {
public:
    virtual ~UIApplicationDevice() = default;
    // Gets the screen ready; false (with the reason on standard error) when
    // there is none to be had.
    virtual bool open() = 0;
    // Shows the key window and runs the main run loop on the real clock
    // until the user closes the app.
    virtual void run(UIApplication& application) = 0;
};

// Installs the device UIApplicationMain runs the app on (nil: none).
void UIApplicationSetDevice(std::shared_ptr<UIApplicationDevice> device);

// What opens an address for UIApplication::openURL: true when it was handed
// on. Main thread only.
using UIApplicationURLOpener = std::function<bool(const std::string& address)>;
// Installs the opener (empty: none, addresses are only recorded).
void UIApplicationSetURLOpener(UIApplicationURLOpener opener);

// The process entry of an app: launches with the delegate class and runs
// the main run loop on the real clock, on the installed device until the
// user closes the app, else until the run loop is stopped. Then the
// delegate hears that the app terminates and the user defaults are written.
// The principal class name must be empty (the default application class).
int UIApplicationMain(int argc, char* argv[], const std::optional<std::string>& principalClassName,
                      const std::string& delegateClassName);

// Ends an app's process as the phone ends an app, after UIApplicationMain
// has returned: the user defaults are written and standard output and
// error flushed, then the process ends with the status at once
// (std::quick_exit), without its static destructors. A conversion or a
// thumbnail still being made on a dispatch worker is abandoned with the
// process, rather than run on while the libraries it uses are torn down.
// Main thread only.
[[noreturn]] void UIApplicationExit(int status);
