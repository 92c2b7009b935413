// The app without a screen: launches it on the virtual clock, plays timed
// touches and alert answers, and saves screenshots. See the README section
// "The app (headless)".
#include "AVFoundation/AVAudioPlayer.h"
#include "AppClasses.h"
#include "Dispatch/Dispatch.h"
#include "AppMemory.h"
#include "memory_limits.h"
#include "Foundation/FileWriting.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSUserDirectory.h"
#include "HeadlessClock.h"
#include "HeadlessScript.h"
#include "TavroConverter.h"
#include "Photos/PhotoAlbum.h"
#include "ResultSteps.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIPhotoLibrary.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIScreen.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr double kConversionWaitSeconds = 900;
constexpr double kScreenWidth = 320; // points

struct Options {
    double height = 568;
    double scale = 1;
    double until = -1;
    bool fresh = false;
    std::string home;
    std::string library;
    std::string out = ".";
    std::vector<HeadlessStep> steps;
};

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tavro_app_headless [--height H] [--scale S] [--home DIR] [--fresh] [--out DIR]\n"
                 "                          [--library DIR] [--until T] [--script FILE] STEP...\n"
                 "steps: touch@T:X,Y  drag@T:X1,Y1,X2,Y2  wheel@T:X,Y,N  alert@T:N  shot@T:NAME.png\n"
                 "       background@T  foreground@T\n"
                 "       pick@T:PHOTO  cancel@T  wait@T\n"
                 "       sheet@T:post|cancel  ad@T:system:ad|fail  ad@T:fallback:ad|fail|empty\n");
}

bool addStep(Options& options, const std::string& item)
{
    std::string error;
    const auto step = parseHeadlessStep(item, error);
    if (!step) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    options.steps.push_back(*step);
    return true;
}

bool readScript(Options& options, const std::string& path)
{
    // A folder opens as a stream that reads nothing, which would run no step.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::fprintf(stderr, "cannot read %s: it is a folder\n", path.c_str());
        return false;
    }
    errno = 0;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(),
                     errno != 0 ? std::strerror(errno) : "it cannot be opened");
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        const std::string step = NSStringByTrimmingWhitespace(line);
        if (step.empty() || step[0] == '#')
            continue;
        if (!addStep(options, step))
            return false;
    }
    if (in.bad()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    return true;
}

// Screenshots the drawing library cannot hold are refused before the app
// starts, rather than failing at each shot.
bool screenshotsFit(const Options& options)
{
    const long width = std::lround(kScreenWidth * options.scale);
    const long height = std::lround(options.height * options.scale);
    if (width <= UIRenderingMaxSide && height <= UIRenderingMaxSide)
        return true;
    std::fprintf(stderr,
                 "screenshots of %ld x %ld pixels are over the drawing library's limit of %d pixels a side\n",
                 width, height, UIRenderingMaxSide);
    return false;
}

// The largest screenshot scale: pixels per point.
constexpr double kLargestScale = 4;

// A number option's value: finite, above 0 and at most `largest`; says why
// when it is not.
bool parsePositive(const std::string& option, const char* text, double largest, double& out)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0 && value <= largest)) {
        std::fprintf(stderr, "%s wants a number above 0 and at most %g, not \"%s\"\n", option.c_str(),
                     largest, text);
        return false;
    }
    out = value;
    return true;
}

enum class Parsed { Run, Help, Bad };

// Every refusal says why on standard error; the caller adds the usage.
Parsed parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takesValue = arg == "--height" || arg == "--scale" || arg == "--until" || arg == "--home"
            || arg == "--library" || arg == "--out" || arg == "--script";
        if (takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", arg.c_str());
            return Parsed::Bad;
        }
        bool ok = true;
        if (arg == "--help" || arg == "-h")
            return Parsed::Help;
        if (arg == "--fresh")
            options.fresh = true;
        else if (arg == "--height")
            ok = parsePositive(arg, argv[++i], 9999, options.height);
        else if (arg == "--scale")
            ok = parsePositive(arg, argv[++i], kLargestScale, options.scale);
        else if (arg == "--until")
            ok = parsePositive(arg, argv[++i], 86400, options.until);
        else if (arg == "--home")
            options.home = argv[++i];
        else if (arg == "--library")
            options.library = argv[++i];
        else if (arg == "--out")
            options.out = argv[++i];
        else if (arg == "--script")
            ok = readScript(options, argv[++i]);
        else if (arg.rfind("-", 0) == 0 && arg.size() > 1) {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            ok = false;
        } else
            ok = addStep(options, arg);
        if (!ok)
            return Parsed::Bad;
    }
    return screenshotsFit(options) ? Parsed::Run : Parsed::Bad;
}

// The photo picker shown on top, if any.
std::shared_ptr<UIImagePickerController> openPicker(const std::shared_ptr<UIWindow>& window)
{
    if (!window)
        return nullptr;
    const auto shown = window->visibleControllers();
    return shown.empty() ? nullptr : std::dynamic_pointer_cast<UIImagePickerController>(shown.back());
}

// The open picker's thumbnails are made on a thread of their own, in real
// time; a screenshot lets them finish first, so that it does not depend on
// the machine's speed.
void settlePickerThumbnails(const std::shared_ptr<UIWindow>& window)
{
    const auto picker = openPicker(window);
    const auto grid = picker ? std::dynamic_pointer_cast<UIImagePickerGridView>(picker->view()) : nullptr;
    if (!grid)
        return;
    const auto loading = [&grid] {
        for (std::size_t i = 0; i < grid->photoCount(); ++i)
            if (grid->cellState(i) == UIImagePickerGridView::CellState::Loading)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (loading() && std::chrono::steady_clock::now() < deadline) {
        NSRunLoop::mainRunLoop().waitForPost(0.05);
        NSRunLoop::mainRunLoop().runPending();
    }
}

bool performPickerStep(const HeadlessStep& step, const std::shared_ptr<UIWindow>& window)
{
    const auto picker = openPicker(window);
    if (!picker) {
        std::fprintf(stderr, "%.3f  no photo picker is open\n", step.time);
        return false;
    }
    if (step.kind == HeadlessStep::Kind::Cancel) {
        std::printf("%.3f  photo picker closed without a photo\n", step.time);
        picker->cancel();
        return true;
    }
    const auto& names = picker->photoNames();
    if (std::find(names.begin(), names.end(), step.file) == names.end()) {
        std::fprintf(stderr, "%.3f  the photo library %s has no photo %s\n", step.time,
                     UIPhotoLibraryDirectory().c_str(), step.file.c_str());
        return false;
    }
    if (picker->pickPhotoNamed(step.file)) {
        std::printf("%.3f  picked %s\n", step.time, step.file.c_str());
    } else if (const auto alert = UIApplication::sharedApplication()->visibleAlert()) {
        // The alert names the file on its first line and the reason below.
        const std::string message = alert->message().value_or("");
        const auto newline = message.find('\n');
        std::printf("%.3f  the picker refused %s: %s\n", step.time, step.file.c_str(),
                    newline == std::string::npos ? message.c_str() : message.substr(newline + 1).c_str());
    }
    return true;
}

// The engine runs in real time while the clock stands still.
bool performWait(const HeadlessStep& step)
{
    if (TavroConverter::runningCount() == 0) {
        std::printf("%.3f  no conversion is running\n", step.time);
        return true;
    }
    const auto started = std::chrono::steady_clock::now();
    std::printf("%.3f  waiting for the conversion...\n", step.time);
    std::fflush(stdout);
    if (!TavroConverter::waitUntilIdle(kConversionWaitSeconds)) {
        std::fprintf(stderr, "%.3f  the conversion did not return within %.0f s\n", step.time,
                     kConversionWaitSeconds);
        return false;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("%.3f  the conversion returned after %.1f s\n", step.time, took.count());
    TavroSettle();
    return true;
}

// The screens let go (an open picker stops making thumbnails) and the
// dispatch workers are joined before the process ends, so that none runs
// on while the libraries it uses are torn down. Should one not end in
// time, the process ends at once, without its static destructors.
bool endWorkers()
{
    UIApplication::resetSharedApplication();
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    if (dispatch_workers_stop(std::chrono::seconds(60)))
        return true;
    std::fprintf(stderr, "a worker thread did not end within 60 s\n");
    UIApplicationExit(1);
}

// A finger down at one point, moved to the other in steps of at most 10
// points, as a real drag arrives, and lifted there.
void drag(UIWindow& window, CGPoint from, CGPoint to)
{
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    const int moves = std::max(1, static_cast<int>(std::ceil(length / 10)));
    window.touchDown(from);
    for (int i = 1; i <= moves; ++i) {
        const double f = static_cast<double>(i) / moves;
        window.touchMove(CGPointMake(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f));
    }
    window.touchUp(to);
}

bool performStep(const HeadlessStep& step, const Options& options)
{
    auto application = UIApplication::sharedApplication();
    const auto window = application->keyWindow();
    switch (step.kind) {
    case HeadlessStep::Kind::Touch:
        if (window)
            window->tap(step.point);
        return true;
    case HeadlessStep::Kind::Drag:
        if (window)
            drag(*window, step.point, step.to);
        return true;
    case HeadlessStep::Kind::Wheel:
        // A notch at a time, as the wheel's events arrive.
        for (long i = 0; window && i < std::labs(step.notches); ++i)
            window->scrollWheel(
                step.point, step.notches > 0 ? UIWindow::kWheelNotchPoints : -UIWindow::kWheelNotchPoints);
        return true;
    case HeadlessStep::Kind::Alert:
        if (const auto alert = application->visibleAlert()) {
            if (step.button >= alert->numberOfButtons()) {
                std::fprintf(stderr, "%.3f  the alert has no button %ld\n", step.time, step.button);
                return false;
            }
            std::printf("%.3f  alert answered with \"%s\"\n", step.time,
                        alert->buttonTitleAtIndex(step.button).c_str());
            alert->dismissWithClickedButtonIndex(step.button, true);
        } else {
            std::printf("%.3f  no alert to answer\n", step.time);
        }
        return true;
    case HeadlessStep::Kind::Shot: {
        if (!window)
            return false;
        const auto path = (fs::path(options.out) / step.file).string();
        settlePickerThumbnails(window);
        const auto picture = UIWindowSnapshot(*window, options.scale);
        if (!picture) {
            std::fprintf(stderr, "cannot draw %s: no memory for a picture of the window\n", path.c_str());
            return false;
        }
        std::string reason;
        if (!UIImageWritePNGFile(*picture, path, &reason)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), reason.c_str());
            return false;
        }
        std::printf("%.3f  screenshot %s\n", step.time, path.c_str());
        return true;
    }
    case HeadlessStep::Kind::Pick:
    case HeadlessStep::Kind::Cancel:
        return performPickerStep(step, window);
    case HeadlessStep::Kind::Wait:
        return performWait(step);
    case HeadlessStep::Kind::Background:
        application->resignActive();
        application->enterBackground();
        return true;
    case HeadlessStep::Kind::Foreground:
        application->enterForeground();
        application->becomeActive();
        return true;
    case HeadlessStep::Kind::Sheet:
        if (const auto folder = answerComposeSheet(step.post); !folder)
            std::printf("%.3f  no compose sheet to answer\n", step.time);
        else if (!step.post)
            std::printf("%.3f  compose sheet cancelled\n", step.time);
        else if (folder->empty())
            std::printf("%.3f  compose sheet: the post could not be written\n", step.time);
        else
            std::printf("%.3f  compose sheet posted into %s\n", step.time, folder->c_str());
        return true;
    case HeadlessStep::Kind::Ad:
        if (!answerBanner(step.banner, step.answer))
            std::printf("%.3f  no %s banner in front\n", step.time, step.banner.c_str());
        else
            std::printf("%.3f  %s banner answered: %s\n", step.time, step.banner.c_str(),
                        step.answer.c_str());
        return true;
    }
    return true;
}
} // namespace

// Measured: past its code and libraries, the smallest room in which the
// app plays the walkthrough of the sample without ending by a signal (its
// fonts, threads and screens), with a margin.
TAVRO_REFUSE_START_WITHOUT_ROOM("tavro_app_headless", kTavroAppStartRoomMegabytes);

int main(int argc, char** argv)
{
    // A SIGINT or SIGTERM ends the run with status 130, but never leaves the
    // hidden temporary file of a save or screenshot being written.
    NSAtomicFile::endProcessOnInterrupts(130, "tavro_app_headless: interrupted\n");
    // Before any thread uses OpenCV: under a memory limit its pool could
    // end the process when it cannot start a worker.
    if (!tavro::start_under_memory_limit("tavro_app_headless"))
        return 1;
    Options options;
    switch (parseArguments(argc, argv, options)) {
    case Parsed::Help:
        usage(stdout);
        return 0;
    case Parsed::Bad:
        usage(stderr);
        return 2;
    case Parsed::Run:
        break;
    }
    if (!options.home.empty())
        NSSetUserDirectory(fs::absolute(options.home).string());
    if (!options.library.empty()) {
        std::error_code error;
        if (!fs::is_directory(options.library, error)) {
            std::fprintf(stderr, "--library: %s is not a folder\n", options.library.c_str());
            return 2;
        }
        UIPhotoLibrarySetDirectory(fs::absolute(options.library).string());
    }
    // The screenshots' folder is made before anything else is changed.
    std::error_code error;
    fs::create_directories(options.out, error);
    if (error || !fs::is_directory(options.out, error)) {
        std::fprintf(stderr, "--out: cannot make the folder %s: %s\n", options.out.c_str(),
                     error ? error.message().c_str() : "a file of that name is in the way");
        return 2;
    }
    if (options.fresh) {
        std::error_code ignored;
        fs::remove(NSUserDefaults::standardUserDefaults().filePath(), ignored);
    }
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, kScreenWidth, options.height));

    TavroRegisterAppClasses();
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    // The process entry: the default application class, our delegate.
    if (!UIApplication::sharedApplication()->launch("AppDelegate"))
        return 1;
    UIApplication::sharedApplication()->becomeActive();

    bool ok = true;
    double last = 0;
    for (const auto& step : sortedSteps(options.steps)) {
        TavroRunUntil(step.time);
        ok = performStep(step, options) && ok;
        last = step.time;
    }
    TavroRunUntil(options.until > 0 ? options.until : last);
    // A conversion still running (a cancelled one goes on in the background)
    // ends before the process does, so it never runs into the exit.
    if (TavroConverter::runningCount() > 0) {
        std::printf("waiting for the conversion still running in the background...\n");
        std::fflush(stdout);
        if (!TavroConverter::waitUntilIdle(kConversionWaitSeconds)) {
            std::fprintf(stderr, "the conversion did not return within %.0f s\n", kConversionWaitSeconds);
            ok = false;
        }
    }
    for (const auto& sound : AVAudioPlayerLog::plays())
        std::printf("%.3f  sound %s (volume %.2f)\n", sound.time, sound.sound.c_str(), sound.value);
    for (const auto& saved : PhotoAlbumSavedPaths())
        std::printf("saved to the photo album: %s\n", saved.c_str());
    // Written out before the process ends: a sanitizer's check at the exit
    // ends it without flushing what is left in the buffer.
    std::fflush(stdout);
    return endWorkers() && ok ? 0 : 1;
}
