// Processor use of the app's real window at rest, as a person runs it: the
// app (bin/tavro_app) under a private X server, driven with real clicks,
// its user and system time read from /proc over 10 seconds in each state.
// Prints one line per state: percent of one core. The road: terms, title,
// photo-choice screen, the sample picked from the picker's grid with the
// start button's pulse, the start, the real conversion, the result screen;
// then the road again from a fresh launch with a 48-megapixel photo (made
// at the start), its photo screen and result screen measured. Each road
// runs at each window scale asked for (--scale S, repeatable): by default
// 2 (640 x 1136 pixels, the window on a screen with room for it) and 3.8
// (1216 x 2158, the largest window a 3840 x 2160 screen gives).
#include "big_photo.h"
#include "x_session.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// User plus system time of the process so far, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name (field 2) may hold spaces; count from after it.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void measure(const char* state, pid_t pid, std::chrono::seconds span)
{
    const double before = cpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double used = cpuSeconds(pid) - before;
    std::printf("%-56s %6.2f %% of one core (%.3f s over %.1f s)\n", state, 100 * used / wall, used, wall);
    std::fflush(stdout);
}

// One run of the app on a fresh home folder over a library holding the one
// photo; `photo` names it in the states' labels. With `firstRun` the states
// before the pick are measured too.
bool runRoad(tavro_test::XvfbServer& x, const fs::path& bin, const fs::path& dir, const fs::path& photo,
             const std::string& label, bool firstRun, double scale)
{
    const fs::path home = dir / ("home-" + label);
    const fs::path library = dir / ("library-" + label);
    fs::create_directories(library);
    fs::copy_file(photo, library / photo.filename());
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%g", scale);
    tavro_test::ChildProcess app({(bin / "tavro_app").string(), "--home", home.string(), "--library",
                                  library.string(), "--scale", scaleText},
                                 {{"DISPLAY", x.name()}}, (dir / ("app-" + label + ".log")).string());
    const unsigned long window = x.waitForWindow(app.pid(), 20s);
    if (!window) {
        std::fprintf(stderr, "window_idle_bench: the app showed no window\n");
        return false;
    }
    // A point of the screen as a window pixel.
    const auto click = [&](double px, double py) {
        tavro_test::clickWindow(x.name(), window, static_cast<int>(px * scale), static_cast<int>(py * scale));
    };
    std::this_thread::sleep_for(1500ms);
    if (firstRun)
        measure("terms alert shown (nothing moves)", app.pid(), 10s);
    click(160, 523);
    std::this_thread::sleep_for(4s);
    if (firstRun)
        measure("title pulse (a tick every 0.05 s)", app.pid(), 10s);
    click(160, 300);
    std::this_thread::sleep_for(4s);
    if (firstRun)
        measure("photo-choice screen before a pick", app.pid(), 10s);
    // The photo from the picker's grid; the first pick's effects end in the
    // start button's ready pulse, which runs until the start.
    click(84, 516); // choose a photo
    std::this_thread::sleep_for(2500ms);
    // The pick decodes the whole photo (a 48 MP one takes a second or more
    // on a busy machine) and the window then reduces it once; the pulse is
    // measured after both.
    click(39, 105); // the first thumbnail
    std::this_thread::sleep_for(8s);
    measure(("photo screen pulse, " + label).c_str(), app.pid(), 10s);
    // The start; the result screen's reveal is over about 7 s after the
    // start once the conversion has returned.
    click(236, 516);
    std::this_thread::sleep_for(15s);
    measure(("result screen after its reveal, " + label).c_str(), app.pid(), 10s);
    x.requestClose(window);
    app.waitExit(20s);
    return true;
}

// The window scales asked for on the command line; nothing for bad usage.
std::optional<std::vector<double>> scales(int argc, char** argv)
{
    std::vector<double> asked;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const double scale = i + 1 < argc ? std::strtod(argv[i + 1], &end) : 0;
        if (std::string(argv[i]) != "--scale" || end == argv[i + 1] || *end || !(scale >= 1 && scale <= 8))
            return std::nullopt;
        asked.push_back(scale);
        ++i;
    }
    if (asked.empty())
        asked = {2, 3.8};
    return asked;
}
} // namespace

int main(int argc, char** argv)
{
    const auto asked = scales(argc, argv);
    if (!asked) {
        std::fprintf(stderr, "usage: window_idle_bench [--scale S]...   (S from 1 to 8; default 2 and 3.8)\n");
        return 2;
    }
    const fs::path bin = fs::absolute(argc > 0 ? fs::path(argv[0]).parent_path() : fs::path("."));
    const fs::path dir = fs::temp_directory_path() / ("tavro-idle-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path bigPhoto = dir / "photo_48mp.jpg";
    tavro_bench::writeBigPhoto(bigPhoto.string());
    bool ran = true;
    for (const double scale : *asked) {
        const int width = static_cast<int>(std::lround(320 * scale));
        const int height = static_cast<int>(std::lround(568 * scale));
        // A 4K screen for a window taller than the default screen.
        const bool large = height > 1280 - 64;
        tavro_test::XvfbServer x(large ? 3840 : 1024, large ? 2160 : 1280,
                                 (dir / ("xvfb-" + std::to_string(width) + ".log")).string());
        if (!x.ready()) {
            std::fprintf(stderr, "window_idle_bench: Xvfb did not start (is it installed?)\n");
            ran = false;
            break;
        }
        std::printf("window %d x %d pixels (scale %g) on a %s screen\n", width, height, scale,
                    large ? "3840 x 2160" : "1024 x 1280");
        const std::string size = " at " + std::to_string(width) + "x" + std::to_string(height);
        ran = runRoad(x, bin, dir, fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png",
                      "the sample" + size, true, scale)
            && runRoad(x, bin, dir, bigPhoto, "48 MP photo" + size, false, scale);
        if (!ran)
            break;
    }
    fs::remove_all(dir);
    return ran ? 0 : 1;
}
