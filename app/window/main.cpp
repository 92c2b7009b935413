// The app in a window on the desktop, on the real clock, with the mouse as
// the finger and sound through the default device. See the README section
// "The app in a window".
#include "AppClasses.h"
#include "Device/DesktopOpener.h"
#include "memory_limits.h"
#include "Device/SDLScreenDevice.h"
#include "Device/ScreenFit.h"
#include "Foundation/NSUserDirectory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIPhotoLibrary.h"
#include "UIKit/UIScreen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {
// The height of the short layout, the smaller of the two screens the app is
// laid out for.
constexpr double kSmallestScreenHeight = 480;
struct Options {
    double height = 568;
    std::optional<double> scale; // nothing: fit the display
    std::string home;
    std::string library;
};

void usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: tavro_app [--height H] [--scale S] [--home DIR] [--library DIR]\n"
                 "  --height H   screen height in points, 480 to 4000 (480: the short layout;\n"
                 "               default 568)\n"
                 "  --scale S    window pixels per point, 1 to 8 (default: the largest up to 2 at\n"
                 "               which the window fits the screen; the window can be resized)\n"
                 "  --home DIR   the per-user folder (default: $TAVRO_HOME, else ~/.config/tavro)\n"
                 "  --library DIR  the photo library's folder (default: photo_library in\n"
                 "               settings.conf, else the user's pictures folder)\n");
}

bool parseNumber(const char* text, double low, double high, double& out)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= low && value <= high))
        return false;
    out = value;
    return true;
}

// Exits with status 2 on bad usage, saying why.
Options parseArguments(int argc, char** argv)
{
    Options options;
    const auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "tavro_app: %s\n", why.c_str());
        std::exit(2);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        }
        const bool takesValue = arg == "--height" || arg == "--scale" || arg == "--home"
            || arg == "--library";
        if (!takesValue) {
            std::fprintf(stderr, "tavro_app: unknown option %s\n", arg.c_str());
            usage(stderr);
            std::exit(2);
        }
        if (i + 1 >= argc)
            refuse(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--height") {
            // The short layout is the smallest screen the app is laid out
            // for; the window is never smaller than the screen at one pixel
            // a point, so a lower one would only cut its screens.
            if (!parseNumber(value, kSmallestScreenHeight, 4000, options.height))
                refuse("--height wants a number of points from 480 to 4000 (480 is the short layout, the "
                       "smallest the screens are laid out for)");
        } else if (arg == "--scale") {
            double scale = 0;
            // Below the smallest scale the smallest text cannot be read.
            if (!parseNumber(value, kScreenFitSmallestScale, 8, scale)) {
                char why[200];
                std::snprintf(why, sizeof why,
                              "--scale wants a number from %g to 8 (below %g the smallest text, %g points, "
                              "would be under %g pixels high)",
                              kScreenFitSmallestScale, kScreenFitSmallestScale, kScreenSmallestTextPoints,
                              kLegibleTextPixels);
                refuse(why);
            }
            options.scale = scale;
        } else if (arg == "--home") {
            options.home = value;
        } else {
            options.library = value;
            std::error_code error;
            if (!fs::is_directory(options.library, error))
                refuse("--library: " + options.library + " is not a folder");
        }
    }
    // Made only once every option has been read.
    if (!options.home.empty()) {
        std::error_code error;
        fs::create_directories(options.home, error);
        if (error || !fs::is_directory(options.home, error))
            refuse("--home: cannot make the folder " + options.home + ": "
                   + (error ? error.message() : std::string("a file of that name is in the way")));
    }
    return options;
}
} // namespace

int main(int argc, char** argv)
{
    // Before any thread uses OpenCV: under a memory limit its pool could
    // end the process when it cannot start a worker.
    tavro::avoid_thread_pool_under_memory_limit();
    const Options options = parseArguments(argc, argv);
    if (!options.home.empty())
        NSSetUserDirectory(fs::absolute(options.home).string());
    if (!options.library.empty())
        UIPhotoLibrarySetDirectory(fs::absolute(options.library).string());
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, options.height));
    TavroRegisterAppClasses();
    UIApplicationSetDevice(std::make_shared<SDLScreenDevice>(options.scale));
    UIApplicationSetURLOpener(DesktopOpenURL);
    // The process entry: the default application class, our delegate.
    const int status = UIApplicationMain(argc, argv, std::nullopt, "AppDelegate");
    UIApplicationSetURLOpener(nullptr);
    // The window and the sound device close here; a conversion or the
    // thumbnails may still be running, so the process then ends without
    // its static destructors.
    UIApplicationSetDevice(nullptr);
    UIApplicationExit(status);
}
