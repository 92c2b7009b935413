// One frame of the app's window drawn at scale 2 (640 x 1136 pixels) into
// the window's pixels, as the window draws while something moves. The app
// runs on the virtual clock; each iteration moves it on by a display
// refresh (1/60 s) and draws, and only the drawing is timed. The median
// frame time is the `median_ms` counter.
#include "AppClasses.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSUserDirectory.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIScreen.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr double kScale = 2;
constexpr double kFrame = 1.0 / 60;

// A first launch on a fresh per-user folder, terms agreed at 0.5 s.
void launchApp()
{
    static const fs::path home = fs::temp_directory_path() / ("tavro-frame-bench-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    NSSetUserDirectory(home.string());
    NSUserDefaults::standardUserDefaults().reload();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
    TavroRegisterAppClasses();
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    UIApplication::resetSharedApplication();
    UIApplication::sharedApplication()->launch("AppDelegate");
    NSRunLoop::mainRunLoop().runUntil(0.5);
    if (const auto alert = UIApplication::sharedApplication()->visibleAlert())
        alert->dismissWithClickedButtonIndex(0, true);
}

// Draws frames from `from` to `to` seconds of the virtual clock, over and
// over, timing each draw.
void drawFrames(benchmark::State& state, double from, double to)
{
    const auto window = UIApplication::sharedApplication()->keyWindow();
    if (!window) {
        state.SkipWithError("the app has no window");
        return;
    }
    const int width = static_cast<int>(320 * kScale), height = static_cast<int>(568 * kScale);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::vector<double> times;
    double t = from;
    NSRunLoop::mainRunLoop().runUntil(t);
    for (auto _ : state) {
        // The clock only moves forwards: past the end, the show is drawn
        // again from a fresh launch.
        t += kFrame;
        if (t > to) {
            state.PauseTiming();
            launchApp();
            t = from;
            state.ResumeTiming();
        }
        NSRunLoop::mainRunLoop().runUntil(t);
        const auto start = std::chrono::steady_clock::now();
        UIWindowDraw(*window, kScale, pixels.data(), width, height, width * 4);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        benchmark::DoNotOptimize(pixels.data());
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2] * 1e3;
        state.counters["p90_ms"] = times[times.size() * 9 / 10] * 1e3;
    }
}

// The title's opening (flash, lines, glints, fade-in) and its pulse.
void BM_TitleOpeningFrame(benchmark::State& state)
{
    launchApp();
    drawFrames(state, 0.5, 4.5);
}
BENCHMARK(BM_TitleOpeningFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(480);
} // namespace

BENCHMARK_MAIN();
