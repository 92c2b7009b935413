// The app in a window on the desktop, on the real clock, with the mouse as
// the finger and sound through the default device. See the README section
// "The app in a window".
#include "AppClasses.h"
#include "Device/DesktopOpener.h"
#include "memory_limits.h"
#include "Device/SDLScreenDevice.h"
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
struct Options {
    double height = 568;
    std::optional<double> scale; // nothing: fit the display
    std::string home;
    std::string library;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: tavro_app [--height H] [--scale S] [--home DIR] [--library DIR]\n"
                 "  --height H   screen height in points (480: the short layout; default 568)\n"
                 "  --scale S    window pixels per point (default: the largest up to 2 at which\n"
                 "               the window fits the screen; the window can be resized)\n"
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

// Exits with status 2 on bad usage.
Options parseArguments(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage();
            std::exit(0);
        } else if (arg == "--height" && hasValue) {
            if (!parseNumber(argv[++i], 100, 4000, options.height)) {
                std::fprintf(stderr, "tavro_app: --height wants a number of points from 100 to 4000\n");
                std::exit(2);
            }
        } else if (arg == "--scale" && hasValue) {
            double scale = 0;
            if (!parseNumber(argv[++i], 0.25, 8, scale)) {
                std::fprintf(stderr, "tavro_app: --scale wants a number from 0.25 to 8\n");
                std::exit(2);
            }
            options.scale = scale;
        } else if (arg == "--home" && hasValue) {
            options.home = argv[++i];
        } else if (arg == "--library" && hasValue) {
            options.library = argv[++i];
            std::error_code error;
            if (!fs::is_directory(options.library, error)) {
                std::fprintf(stderr, "tavro_app: --library: %s is not a folder\n", options.library.c_str());
                std::exit(2);
            }
        } else {
            std::fprintf(stderr, "tavro_app: unknown or incomplete option %s\n", arg.c_str());
            usage();
            std::exit(2);
        }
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
    if (!options.home.empty()) {
        std::error_code error;
        fs::create_directories(options.home, error);
        NSSetUserDirectory(fs::absolute(options.home).string());
    }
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
