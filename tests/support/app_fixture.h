#pragma once

// A fresh app for each test: a temporary per-user folder, the virtual
// clock at 0, a new application object and the screen's process-wide
// values back at their start. The bundle is the build's own, unless a test
// asks for a copy with some files changed.
#include "AVFoundation/AVAudioPlayer.h"
#include "Analytics/Analytics.h"
#include "AppClasses.h"
#include "AppDelegate.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSUserDirectory.h"
#include "SharingKit/SharingKit.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIScreen.h"
#include "ViewController.h"
#include "text_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavro_test {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path()
            / ("tavro-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        originalBundle_ = NSBundle::mainBundle().resourcePath();
        NSSetUserDirectory((root_ / "home").string());
        NSUserDefaults::standardUserDefaults().reload();
        Analytics::reset();
        Analytics::setRecordPath((root_ / "home" / "analytics.jsonl").string());
        SharingKit::reset();
        AVAudioPlayerLog::clear();
        ViewController::resetProcessState();
        // The effects draw from rand(), which the app never seeds: each test
        // starts its sequence where a fresh process does, whatever ran before
        // it (--gtest_repeat, --gtest_shuffle).
        std::srand(1);
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        UIApplication::resetSharedApplication();
        UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
        TavroRegisterAppClasses();
    }

    void TearDown() override
    {
        ViewController::resetProcessState();
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        UIApplication::resetSharedApplication();
        // The screens are gone, so their thumbnails stop; the workers the
        // test started end here, not in the next test or at exit. What they
        // posted last is dropped with the run loop's blocks.
        EXPECT_TRUE(dispatch_workers_stop(std::chrono::seconds(60)));
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        NSBundle::mainBundle().setResourcePath(originalBundle_);
        UIImageClearCache();
        NSSetUserDirectory("");
        Analytics::setRecordPath("");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // A copy of the app bundle in which each named file gets the given
    // contents, or is removed for nullopt.
    void useBundleWith(const std::map<std::string, std::optional<std::string>>& changes)
    {
        namespace fs = std::filesystem;
        const fs::path bundle = root_ / "bundle";
        fs::create_directories(bundle);
        for (const auto& entry : fs::directory_iterator(originalBundle_))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), bundle / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        for (const auto& [name, contents] : changes) {
            if (!contents) {
                fs::remove(bundle / name);
                continue;
            }
            std::ofstream out(bundle / name, std::ios::binary);
            out << *contents;
        }
        NSBundle::mainBundle().setResourcePath(bundle.string());
    }

    static std::string infoPlist(const std::optional<std::string>& version,
                                 const std::optional<std::string>& displayName = std::string("タヴロ"))
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        if (displayName)
            text += "\t<key>CFBundleDisplayName</key>\n\t<string>" + *displayName + "</string>\n";
        if (version)
            text += "\t<key>CFBundleVersion</key>\n\t<string>" + *version + "</string>\n";
        return text + "</dict>\n</plist>\n";
    }

    void writeUserFile(const std::string& name, const std::string& contents)
    {
        std::ofstream out(root_ / "home" / name, std::ios::binary);
        out << contents;
    }

    // The launch as the platform runs it, with the screen of that height.
    bool launch(double height = 568)
    {
        UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, height));
        return UIApplication::sharedApplication()->launch("AppDelegate");
    }

    std::shared_ptr<UIWindow> window() const { return UIApplication::sharedApplication()->keyWindow(); }

    std::shared_ptr<ViewController> title() const
    {
        const auto w = window();
        return w ? std::dynamic_pointer_cast<ViewController>(w->rootViewController()) : nullptr;
    }

    static void runUntil(double t) { NSRunLoop::mainRunLoop().runUntil(t); }

    // The analytics events recorded so far, by name.
    std::vector<std::string> events() const
    {
        std::vector<std::string> names;
        const std::string marker = "\"event\": \"";
        for (const std::string& line : lines_of(analyticsRecord())) {
            const auto at = line.find(marker);
            if (at == std::string::npos)
                continue;
            const auto from = at + marker.size();
            names.push_back(line.substr(from, line.find('"', from) - from));
        }
        return names;
    }

    std::string analyticsRecord() const { return read_file(root_ / "home" / "analytics.jsonl"); }

    // Play events of one sound, by file name.
    static std::vector<AVAudioEvent> playsOf(const std::string& sound)
    {
        std::vector<AVAudioEvent> found;
        for (const auto& e : AVAudioPlayerLog::plays())
            if (e.sound == sound)
                found.push_back(e);
        return found;
    }

    std::filesystem::path root_;
    std::string originalBundle_;
};

} // namespace tavro_test
