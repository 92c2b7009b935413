#include "HeadlessClock.h"

#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Photos/PhotoAlbum.h"
#include "SecondViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "UIKit/UIImagePickerController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {
constexpr std::int64_t kStepMicros = 10'000;
// A waiter with an outcome posts it at once; this only guards against a
// stuck thread.
constexpr double kSettleSeconds = 30;
} // namespace

namespace {
// The photo picker shown on top, if any.
std::shared_ptr<UIImagePickerController> openPicker()
{
    const auto window = UIApplication::sharedApplication()->keyWindow();
    const auto shown = window ? window->visibleControllers() : std::vector<UIViewControllerPtr>{};
    return shown.empty() ? nullptr : std::dynamic_pointer_cast<UIImagePickerController>(shown.back());
}

// A photo picked with a tap is read on a worker in real time; its outcome
// is handed over before the clock moves on.
void settlePick()
{
    const auto picker = openPicker();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSettleSeconds);
    while (picker && picker->isPicking() && std::chrono::steady_clock::now() < deadline) {
        NSRunLoop::mainRunLoop().waitForPost(0.05);
        NSRunLoop::mainRunLoop().runPending();
    }
    if (picker && picker->isPicking())
        NSLog("the picked photo was not read within %.0f s", kSettleSeconds);
}
} // namespace

void TavroSettle()
{
    if (!SecondViewController::settleWaiters(kSettleSeconds))
        NSLog("a conversion waiter did not hand over its outcome");
    settlePick();
    if (!PhotoAlbumWaitForSaves(std::chrono::seconds(static_cast<int>(kSettleSeconds))))
        NSLog("a save into the photo album did not end within %.0f s", kSettleSeconds);
    NSRunLoop::mainRunLoop().runPending();
}

void TavroRunUntil(double t)
{
    auto& loop = NSRunLoop::mainRunLoop();
    const auto limit = static_cast<std::int64_t>(std::llround(t * 1e6));
    TavroSettle();
    while (loop.currentMicros() < limit) {
        loop.runUntil(static_cast<double>(std::min(limit, loop.currentMicros() + kStepMicros)) / 1e6);
        TavroSettle();
    }
}
