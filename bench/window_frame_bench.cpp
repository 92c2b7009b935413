// One frame of the app's window drawn at scale 2 (640 x 1136 pixels) into
// the window's pixels, as the window draws while something moves. The app
// runs on the virtual clock; each iteration moves it on by a display
// refresh (1/60 s) and draws, and only the drawing is timed. The median
// frame time is the `median_ms` counter. The waiting show is drawn over the
// sample and over a 48-megapixel photo made at the start.
#include "AppClasses.h"
#include "big_photo.h"
#include "TavroConverter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSUserDirectory.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIImageSurface.h"
#include "UIKit/UIPhotoLibrary.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIScreen.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr double kScale = 2;
constexpr double kFrame = 1.0 / 60;

// A first launch on a fresh per-user folder, terms agreed at 0.5 s.
void launchApp()
{
    static const fs::path home = fs::temp_directory_path()
        / ("tavro-frame-bench-" + std::to_string(::getpid()));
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
// over, timing each draw; `start` brings a fresh app to where the frames
// begin.
void drawFrames(benchmark::State& state, double from, double to, void (*start)())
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
            start();
            t = from;
            state.ResumeTiming();
        }
        NSRunLoop::mainRunLoop().runUntil(t);
        const auto start = std::chrono::steady_clock::now();
        UIWindowDraw(*window, kScale, pixels.data(), width, height, width * 4);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// Conversions that hold until the benchmark ends, so the waiting show runs
// on without a result.
struct HeldConversions {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = false;
    }
    void releaseAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        released.notify_all();
    }
};
HeldConversions& held()
{
    static auto* conversions = new HeldConversions;
    return *conversions;
}

// The photo the waiting show frames: a file of the library.
std::string& pickedPhoto()
{
    static auto* name = new std::string("astronaut.png");
    return *name;
}

// Launch, title, the picker's pick of the photo, the start at 7.5 s.
void startWaitingShow()
{
    launchApp();
    auto& loop = NSRunLoop::mainRunLoop();
    const auto window = UIApplication::sharedApplication()->keyWindow();
    loop.runUntil(4.0);
    window->tap(CGPointMake(160, 300)); // the title
    loop.runUntil(4.6);
    window->tap(CGPointMake(84, 516)); // choose a photo
    loop.runUntil(5.2);
    const auto picker = std::dynamic_pointer_cast<UIImagePickerController>(
        window->visibleControllers().back());
    if (picker)
        picker->pickPhotoNamed(pickedPhoto());
    loop.runUntil(7.5);
    window->tap(CGPointMake(236, 516)); // start
}

// The title's opening (flash, lines, glints, fade-in) and its pulse.
void BM_TitleOpeningFrame(benchmark::State& state)
{
    launchApp();
    drawFrames(state, 0.5, 4.5, &launchApp);
}
BENCHMARK(BM_TitleOpeningFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(480);

// The busiest screen: the waiting show with its five light sprites flying
// in every half second, the pop, the flashes and the fading pictures, over
// the framed photo (from 1 s after the start to just before 5 s, when the
// show would hand over to the result). `make` writes the photo into the
// library folder and gives its name.
void drawWaitingShow(benchmark::State& state, std::string (*make)(const fs::path& library))
{
    const fs::path library = fs::temp_directory_path()
        / ("tavro-frame-bench-library-" + std::to_string(::getpid()));
    fs::remove_all(library);
    fs::create_directories(library);
    pickedPhoto() = make(library);
    UIPhotoLibrarySetDirectory(library.string());
    held().hold();
    TavroConverter::setConverter([](const UIImagePtr&, const std::atomic<bool>*) -> UIImagePtr {
        std::unique_lock<std::mutex> lock(held().mutex);
        held().released.wait(lock, [] { return held().done; });
        return nullptr;
    });
    startWaitingShow();
    drawFrames(state, 8.5, 12.4, &startWaitingShow);
    held().releaseAll();
    TavroConverter::waitUntilIdle(10);
    TavroConverter::setConverter(nullptr);
    fs::remove_all(library);
}

void BM_WaitingShowFrame(benchmark::State& state)
{
    drawWaitingShow(state, [](const fs::path& library) -> std::string {
        fs::copy_file(fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png", library / "astronaut.png",
                      fs::copy_options::overwrite_existing);
        return "astronaut.png";
    });
}
BENCHMARK(BM_WaitingShowFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(480);

// The same over a 48-megapixel photo (8000 x 6000 JPEG): the window shows
// it at the same size as the sample.
void BM_WaitingShowFrame48MP(benchmark::State& state)
{
    state.SetLabel("48 MP photo");
    drawWaitingShow(state, [](const fs::path& library) -> std::string {
        tavro_bench::writeBigPhoto((library / "photo_48mp.jpg").string());
        return "photo_48mp.jpg";
    });
}
BENCHMARK(BM_WaitingShowFrame48MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(480);
// The one costly frame after a 48 MP photo is picked: the whole photo read
// once and reduced to the 600 x 450 device pixels the photo screen shows it
// at (the picker's decode before it is not counted).
void BM_ReduceBigPhotoOnce(benchmark::State& state)
{
    state.SetLabel("48 MP photo");
    const fs::path file = fs::temp_directory_path()
        / ("tavro-frame-bench-48mp-" + std::to_string(::getpid()) + ".jpg");
    tavro_bench::writeBigPhoto(file.string());
    const UIImagePtr photo = ImageIO::readImage(file.string());
    fs::remove(file);
    for (auto _ : state) {
        UISurfacePtr reduced = UIImageReducedSurface(*photo, 600, 450);
        benchmark::DoNotOptimize(reduced.get());
    }
}
BENCHMARK(BM_ReduceBigPhotoOnce)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

BENCHMARK_MAIN();
