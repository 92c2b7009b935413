// The photo-choice screen's conversion run: the task on the global queue,
// the waiting show on the main thread, the cancel touch, the time-out and
// the waiter on its own serial queue. Whichever of the three ends comes
// first ends the run; the others then do nothing.
#include "SecondViewController.h"

#include "Analytics/Analytics.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSObjectPerform.h"
#include "FreshPhotoScreen.h"
#include "SoundEffects.h"
#include "TavroConverter.h"
#include "UIKit/UIStoryboard.h"

#include <chrono>
#include <set>

namespace {
// The cancel flags of every photo-choice screen; the engine reads the
// request through its address. Each is a flag on its own, with no data
// published through it, so sequentially consistent loads and stores
// (the default) are all they need; the waiter reads cancelRequested under
// runMutex_ after the touch's store and its wake-up.
std::atomic<bool> cancelRequested{false};
std::atomic<bool> cancellable{false};

// The screens whose waiter runs, so the virtual clock's drivers can wait
// for an outcome that is on its way.
struct WaiterRegistry {
    Mutex mutex;
    std::condition_variable changed; // with mutex: a waiter has ended
    std::set<const SecondViewController*> running GUARDED_BY(mutex);
};

WaiterRegistry& waiters()
{
    static WaiterRegistry registry;
    return registry;
}

// Hands the last reference to the screen to the main queue, so that the
// screen is never destroyed on a worker thread.
void releaseOnMainQueue(std::shared_ptr<SecondViewController> screen)
{
    dispatch_async(dispatch_get_main_queue(), [screen = std::move(screen)] {});
}
} // namespace

std::atomic<bool>& SecondViewController::conversionCancelRequested() { return cancelRequested; }
std::atomic<bool>& SecondViewController::conversionCancellable() { return cancellable; }

void SecondViewController::startConversionTask(const UIImagePtr& photo)
{
    const dispatch_group_t group = dispatch_group_create();
    const dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    // Counted from the dispatch on, so that a wait for running conversions
    // never misses one whose thread has not started yet.
    auto scope = std::make_shared<TavroConverter::TaskScope>();
    dispatch_group_async(group, queue, [screen = self<SecondViewController>(), photo, scope]() mutable {
        const auto running = std::move(scope);
        // Let go before the task stops counting as running: a wait for the
        // conversions to end then finds the photo released too.
        const auto picture = std::move(photo);
        auto held = std::move(screen);
        held->taskChangeImage(picture);
        releaseOnMainQueue(std::move(held));
    });
}

UIImagePtr SecondViewController::taskChangeImage(const UIImagePtr& photo)
{
    UIImagePtr result = TavroConverter::convert(photo, &cancelRequested);
    // The result is stored before the flag that announces it.
    setTavroImage(result);
    isFinishedTavro_.store(true, std::memory_order_release);
    wakeWaiter();
    Analytics::logEvent("変換成功");
    NSLog("tavro finished");
    return result;
}

void SecondViewController::wakeWaiter()
{
    {
        // Taking the lock orders the change before the waiter's test.
        MutexLock lock(runMutex_);
    }
    runWake_.notify_all();
}

void SecondViewController::taskEffectTavroChange()
{
    imageView->setUserInteractionEnabled(false);
    btn_00->setEnabled(false);
    btn_01->setEnabled(false);
    if (const auto pulse = tm())
        pulse->invalidate();
    playSoundEffect(player_01, "Crrect_answer3", "mp3", SoundSettings{0.2f, 2.0f, true});

    UIView::beginAnimations(std::string("Anime_00"), nullptr);
    UIView::setAnimationDuration(0.5);
    UIView::setAnimationDelegate(self<SecondViewController>());
    UIView::setAnimationDidStopSelector(&SecondViewController::AnimeFin_00);
    btn_01->setAlpha(0);
    image_03->setAlpha(0);
    image_04->setAlpha(0);
    btn_00->setAlpha(0);
    UIView::commitAnimations();
}

void SecondViewController::AnimeFin_00(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Anime_00")
        return;
    startLightShow();
    setTm(NSTimer::scheduledTimerWithTimeInterval(0.5, weakSelf(), &SecondViewController::light, true));
    UIView::beginAnimations(std::string("Anime_01"), nullptr);
    UIView::setAnimationDuration(1.5);
    UIView::setAnimationDelegate(self<SecondViewController>());
    UIView::setAnimationDidStopSelector(&SecondViewController::AnimeFin_01);
    image_05->setAlpha(1.0);
    UIView::commitAnimations();
    playSoundEffect(player_00, "cosmic02", "mp3", SoundSettings{1.0f, 2.0f, true});
}

void SecondViewController::AnimeFin_01(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Anime_01")
        return;
    UIView::beginAnimations(std::string("Anime_02"), nullptr);
    UIView::setAnimationDuration(3.0);
    UIView::setAnimationDelegate(self<SecondViewController>());
    UIView::setAnimationDidStopSelector(&SecondViewController::AnimeFin_02);
    image_06->setAlpha(1.0);
    UIView::commitAnimations();
    playSoundEffect(player_01, "se-027b", "mp3", SoundSettings{1.0f, std::nullopt, false});
    // A run that has finished by now gets no time-out.
    if (!isFinishedTavro())
        NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::changing, 3.0);
}

void SecondViewController::changing()
{
    if (hasRunEnded())
        return;
    cancellable.store(true);
    UIView::beginAnimations(std::string("Anime_03"), nullptr);
    UIView::setAnimationDuration(1.0);
    image_change->setAlpha(1.0);
    UIView::commitAnimations();
    setChanging(NSTimer::scheduledTimerWithTimeInterval(120.0, weakSelf(),
                                                        &SecondViewController::change_timer, false));
}

void SecondViewController::AnimeFin_02(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Anime_02")
        return;
    if (const auto lights = tm())
        lights->invalidate();
    cancellable.store(true);
    first_choice_ = false;

    {
        MutexLock lock(runMutex_);
        waiterRunning_ = true;
    }
    {
        auto& registry = waiters();
        MutexLock lock(registry.mutex);
        registry.running.insert(this);
    }
    const dispatch_queue_t queue = dispatch_queue_create("korvane.queue", DISPATCH_QUEUE_SERIAL);
    dispatch_async(queue, [screen = self<SecondViewController>()]() mutable {
        auto held = std::move(screen);
        held->conversionWaiter();
        releaseOnMainQueue(std::move(held));
    });
}

// Waits, without spinning, for the finish or a cancel request; a finish
// wins when both are set. The decision and its flag change are made under
// the run's lock, so a run that the main thread has ended meanwhile is
// left alone.
void SecondViewController::conversionWaiter()
{
    {
        MutexLock lock(runMutex_);
        runWake_.wait(lock.native(), [this]() REQUIRES(runMutex_) {
            return runEnded_ || isFinishedTavro() || cancelRequested.load();
        });
        if (!runEnded_) {
            const auto me = self<SecondViewController>();
            if (isFinishedTavro()) {
                cancellable.store(false);
                dispatch_async(mainQueue, [me] { me->performResultSegue(); });
            } else if (cancelRequested.load()) {
                dispatch_async(mainQueue, [me] { me->presentNewPickerScreen(); });
            }
        }
        waiterRunning_ = false;
    }
    auto& registry = waiters();
    {
        MutexLock lock(registry.mutex);
        registry.running.erase(this);
    }
    registry.changed.notify_all();
}

void SecondViewController::performResultSegue()
{
    if (!endRun(true))
        return;
    performSegueWithIdentifier("toThirdSegue", self<SecondViewController>());
}

void SecondViewController::presentNewPickerScreen()
{
    if (!endRun(false))
        return;
    presentFreshPhotoScreen(*this);
    cancelRequested.store(false);
}

void SecondViewController::change_timer(NSTimer&)
{
    if (!endRun(true))
        return;
    Analytics::logEvent("変換失敗");
    NSLog("ハイ残念");
    first_choice_ = false;
    cancellable.store(false);
    performSegueWithIdentifier("toThirdSegue", self<SecondViewController>());
}

void SecondViewController::touchesBegan(const UITouchSet&, const UIEvent&)
{
    Analytics::logEvent("変換キャンセル");
    if (!cancellable.load())
        return;
    NSLog("cancel");
    cancellable.store(false);
    cancelRequested.store(true);
    wakeWaiter();
}

bool SecondViewController::endRun(bool clearCancelRequest)
{
    {
        MutexLock lock(runMutex_);
        if (runEnded_)
            return false;
        runEnded_ = true;
    }
    runWake_.notify_all();
    if (const auto timeout = changingTimer())
        timeout->invalidate();
    cancellable.store(false);
    if (clearCancelRequest)
        cancelRequested.store(false);
    return true;
}

bool SecondViewController::hasRunEnded() const
{
    MutexLock lock(runMutex_);
    return runEnded_;
}

bool SecondViewController::settleWaiters(double timeoutSeconds)
{
    auto& registry = waiters();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    MutexLock lock(registry.mutex);
    for (;;) {
        // A waiter whose wake-up condition holds is about to post and end.
        bool due = false;
        for (const auto* screen : registry.running) {
            MutexLock runLock(screen->runMutex_);
            due = due
                || (screen->waiterRunning_
                    && (screen->runEnded_ || screen->isFinishedTavro() || cancelRequested.load()));
        }
        if (!due)
            return true;
        if (registry.changed.wait_until(lock.native(), deadline) == std::cv_status::timeout)
            return false;
    }
}
