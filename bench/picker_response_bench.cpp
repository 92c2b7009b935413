// How fast the window answers while a large photo is being picked or a
// large result saved: the main thread's time from the input to the first
// frame drawn after it (at scale 2, as the window draws), which is what a
// person waits for. The photo's reading and the save run on dispatch
// workers meanwhile; their own time is given as counters, with the longest
// frame the window draws while the save runs.
#include "AppClasses.h"
#include "big_photo.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSUserDirectory.h"
#include "Photos/PhotoAlbum.h"
#include "ThirdViewController.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIPhotoLibrary.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
constexpr double kScale = 2;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const fs::path& workFolder()
{
    static const fs::path folder = fs::temp_directory_path() / ("tavro-response-bench-" + std::to_string(::getpid()));
    return folder;
}

// A 48-megapixel photo in the library (made once).
const fs::path& libraryWithBigPhoto()
{
    static const fs::path library = [] {
        const fs::path folder = workFolder() / "library";
        fs::create_directories(folder);
        tavro_bench::writeBigPhoto((folder / "photo_48mp.jpg").string());
        return folder;
    }();
    return library;
}

// A launch past the terms, on the virtual clock, with the album in the work
// folder.
std::shared_ptr<UIWindow> launchApp()
{
    const fs::path home = workFolder() / "home";
    fs::remove_all(home);
    fs::create_directories(home);
    std::ofstream(home / "settings.conf") << "photo_album = " << (workFolder() / "album").string() << "\n";
    NSSetUserDirectory(home.string());
    NSUserDefaults::standardUserDefaults().reload();
    UIPhotoLibrarySetDirectory(libraryWithBigPhoto().string());
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
    TavroRegisterAppClasses();
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    UIApplication::resetSharedApplication();
    UIApplication::sharedApplication()->launch("AppDelegate");
    NSRunLoop::mainRunLoop().runUntil(0.5);
    if (const auto alert = UIApplication::sharedApplication()->visibleAlert())
        alert->dismissWithClickedButtonIndex(0, true);
    return UIApplication::sharedApplication()->keyWindow();
}

// One frame into the window's pixels, as the window draws it.
void drawFrame(UIWindow& window)
{
    constexpr int kWidth = static_cast<int>(320 * kScale), kHeight = static_cast<int>(568 * kScale);
    static std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    UIWindowDraw(window, kScale, pixels.data(), kWidth, kHeight, kWidth * 4);
    benchmark::DoNotOptimize(pixels.data());
}

// A tap on the 48 MP photo's thumbnail: the time to the first frame (the
// thumbnail dark, the spinner on it), and, as counters, the time until the
// photo is on the photo screen.
void BM_PickTapToFirstFrame48MP(benchmark::State& state)
{
    for (auto _ : state) {
        const auto window = launchApp();
        auto& loop = NSRunLoop::mainRunLoop();
        loop.runUntil(4.0);
        window->tap(CGPointMake(160, 300)); // the title
        loop.runUntil(4.6);
        window->tap(CGPointMake(84, 516)); // choose a photo
        loop.runUntil(5.2);
        const auto picker = std::dynamic_pointer_cast<UIImagePickerController>(window->visibleControllers().back());
        const auto grid = picker ? std::dynamic_pointer_cast<UIImagePickerGridView>(picker->view()) : nullptr;
        if (!grid) {
            state.SkipWithError("no picker");
            return;
        }
        while (grid->cellState(0) == UIImagePickerGridView::CellState::Loading) {
            loop.waitForPost(0.05);
            loop.runPending();
        }
        drawFrame(*window); // the picker as shown before the tap
        const CGRect cell = grid->cellFrameInWindow(0);
        const CGPoint middle = CGPointMake(cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2);
        const auto start = Clock::now();
        window->touchDown(middle);
        window->touchUp(middle);
        state.counters["input_handled_ms"] = secondsSince(start) * 1000;
        drawFrame(*window);
        state.SetIterationTime(secondsSince(start));
        while (picker->isPicking()) {
            loop.waitForPost(0.05);
            loop.runPending();
        }
        state.counters["photo_picked_s"] = secondsSince(start);
    }
}
BENCHMARK(BM_PickTapToFirstFrame48MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// "前後比較" answered for a 48 MP result: the time to the first frame (the
// save alert gone), and, as counters, the longest frame the window draws
// while the composite is drawn and written (the clock moving a display
// refresh each), and the time until the answer alert shows.
void BM_SaveCompositeAnswerToFirstFrame48MP(benchmark::State& state)
{
    const UIImagePtr photo = ImageIO::readImage((libraryWithBigPhoto() / "photo_48mp.jpg").string());
    for (auto _ : state) {
        const auto window = launchApp();
        auto& loop = NSRunLoop::mainRunLoop();
        const auto title = window->rootViewController();
        auto second = title->storyboard()->instantiateViewControllerWithIdentifier("second");
        title->presentViewController(second, false, nullptr);
        loop.runPending();
        auto segue = second->storyboard()->segueFrom(second->sceneName(), "toThirdSegue", second);
        const auto third = segue ? std::dynamic_pointer_cast<ThirdViewController>(segue->destinationViewController())
                                 : nullptr;
        if (!third) {
            state.SkipWithError("no result screen");
            return;
        }
        third->setOriginalImage(photo);
        third->setExecutedTavroImage(photo);
        segue->perform();
        loop.runUntil(loop.currentTime() + 3);
        const CGRect save = third->saveButton()->frame();
        window->tap(CGPointMake(save.origin.x + save.size.width / 2, save.origin.y + save.size.height / 2));
        const auto alert = UIApplication::sharedApplication()->visibleAlert();
        if (!alert) {
            state.SkipWithError("no save alert");
            return;
        }
        loop.runUntil(loop.currentTime() + 0.5);
        drawFrame(*window); // the save alert as shown before the answer
        const auto start = Clock::now();
        alert->dismissWithClickedButtonIndex(2, true);
        state.counters["input_handled_ms"] = secondsSince(start) * 1000;
        drawFrame(*window);
        state.SetIterationTime(secondsSince(start));
        std::vector<double> frames;
        while (!PhotoAlbumWaitForSaves(std::chrono::milliseconds(0))) {
            const auto frame = Clock::now();
            loop.runFor(1.0 / 60);
            drawFrame(*window);
            frames.push_back(secondsSince(frame));
        }
        loop.runPending();
        std::sort(frames.begin(), frames.end());
        if (!frames.empty()) {
            state.counters["median_frame_during_save_ms"] = frames[frames.size() / 2] * 1000;
            state.counters["p99_frame_during_save_ms"] = frames[frames.size() * 99 / 100] * 1000;
            state.counters["longest_frame_during_save_ms"] = frames.back() * 1000;
        }
        state.counters["saved_s"] = secondsSince(start);
        const auto answer = UIApplication::sharedApplication()->visibleAlert();
        if (!answer || answer->message() != std::optional<std::string>("画像を保存しました"))
            state.SkipWithError("the save did not succeed");
    }
}
BENCHMARK(BM_SaveCompositeAnswerToFirstFrame48MP)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UIApplication::resetSharedApplication();
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    dispatch_workers_stop(std::chrono::seconds(60));
    std::error_code error;
    fs::remove_all(workFolder(), error);
    return 0;
}
