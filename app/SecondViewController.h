#pragma once

#include "AVFoundation/AVAudioPlayer.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSTimer.h"
#include "Foundation/ThreadSafety.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The photo-choice screen: the user picks a photo from the library, sees it
// in a white border, and the start button (armed by the effects of the
// first pick) runs the conversion behind a waiting show. A run ends on the
// result screen (segue "toThirdSegue"), on a fresh photo-choice screen after
// a cancel, or on the result screen's failure state after the time-out.
//
// Threads: everything runs on the main thread except the conversion task
// (a global queue) and the waiter (its own serial queue "korvane.queue").
// They share the result (under propertyLock_) and the finished flag
// (release and acquire), the process-wide cancel flags (atomics), and the
// run's "ended" mark (under runMutex_), which only the main thread sets.
// The waiter blocks on a condition variable that the task, the cancel touch
// and the end of the run signal. Both drop their reference to the screen on
// the main queue. The members below carry these rules.
class SecondViewController : public UIViewController,
                             public UIImagePickerControllerDelegate,
                             public UIAlertViewDelegate {
public:
    SecondViewController() = default;
    // Sounds still playing play to their end.
    ~SecondViewController() override;
    SecondViewController(const SecondViewController&) = delete;
    SecondViewController& operator=(const SecondViewController&) = delete;

    // Set-up, the picker and the start button.
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool setOutlet(const std::string& name, const UIViewPtr& view) override;
    bool connectAction(const std::string& name, UIControl& control, std::uint32_t events) override;
    void tapBtn();
    void clickFromPicture(UIControl& sender);
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void imagePickerController_didFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                             const UIImagePickerInfo& info) override;
    void prepareForSegue(UIStoryboardSegue& segue, const std::shared_ptr<NSObject>& sender) override;

    // The choice sound and the first pick's effects, ending in the ready
    // pulse that arms the start button.
    void SE_choise();
    void moveeyecatch();
    void lig_00();
    void lig_01();
    void lig_02();
    void lig_03();
    void stbtnactive();
    void stbtnactivefin();
    void canst(const std::optional<std::string>& animationID, bool finished, void* context);
    void start(NSTimer& timer);

    // The conversion run: the waiting show, cancel, time-out and waiter.
    void taskEffectTavroChange();
    // On the conversion task's queue: converts the photo and records the
    // result; returns it.
    UIImagePtr taskChangeImage(const UIImagePtr& photo);
    void AnimeFin_00(const std::optional<std::string>& animationID, bool finished, void* context);
    void AnimeFin_01(const std::optional<std::string>& animationID, bool finished, void* context);
    void AnimeFin_02(const std::optional<std::string>& animationID, bool finished, void* context);
    void changing();
    void change_timer(NSTimer& timer);
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void performResultSegue();
    void presentNewPickerScreen();

    // The waiting show's light sprites.
    void light(NSTimer& timer);
    void light_01();
    void light_02();
    void light_03();
    void light_04();

    // Accessors. The object properties are swapped under one lock; the
    // booleans are plain, but isFinishedTavro, which another thread writes,
    // is atomic (written with release, read with acquire).
    UIImagePtr tavroImage() const;
    void setTavroImage(UIImagePtr image);
    bool isFinishedTavro() const { return isFinishedTavro_.load(std::memory_order_acquire); }
    void setIsFinishedTavro(bool value) { isFinishedTavro_.store(value, std::memory_order_release); }
    bool flag() const { return flag_; }
    void setFlag(bool value) { flag_ = value; }
    bool first_choice() const { return first_choice_; }
    void setFirst_choice(bool value) { first_choice_ = value; }
    bool phonetype() const { return phonetype_; }
    void setPhonetype(bool value) { phonetype_ = value; }
    NSTimerPtr tm() const;
    void setTm(NSTimerPtr timer);
    void setChanging(NSTimerPtr timer);
    UIViewPtr back() const;
    void setBack(UIViewPtr view);

    // For inspection: the time-out timer, the outlets by name (which the
    // effect tables also use), the players, and whether the run has ended.
    NSTimerPtr changingTimer() const;
    UIViewPtr outlet(const std::string& name) const;
    AVAudioPlayerPtr player(int index) const;
    bool hasRunEnded() const EXCLUDES(runMutex_);

    // The process-wide values shared by every photo-choice screen.
    static std::atomic<bool>& conversionCancelRequested();
    static std::atomic<bool>& conversionCancellable();
    static std::int32_t lightTickCount();
    static std::int32_t flashCount();
    static std::int32_t flashThreshold();
    // Back to the values at process start, for a new launch in one process.
    static void resetProcessState();

    // Waits, in real time, until no waiter has an outcome still to hand to
    // the main queue: each one either waits for its run or has posted its
    // outcome and ended. The virtual clock's drivers call it before they
    // move time on, so a waiter's outcome lands at the moment it was due.
    static bool settleWaiters(double timeoutSeconds);

private:
    // The screen keeps its timers (tm, changing); they hold it weakly, so
    // that a screen left with a timer running is still freed.
    std::weak_ptr<SecondViewController> weakSelf() { return self<SecondViewController>(); }
    void fillMissingOutlets();
    void placeBorder(CGSize size);
    void openPicker();
    // Ends the run once: false when it had already ended. Stops the
    // time-out, clears permission to cancel (and the cancel request unless
    // the caller clears it itself) and wakes the waiter so that it ends.
    bool endRun(bool clearCancelRequest) EXCLUDES(runMutex_);
    void conversionWaiter() EXCLUDES(runMutex_);
    void wakeWaiter() EXCLUDES(runMutex_);
    // Flies the sprite of the waiting show's transaction animationID.
    void fly(const char* animationID);
    UIImageViewPtr* field(const std::string& name);
    // Dispatches the conversion task for the photo (held, with the screen,
    // until the task ends).
    void startConversionTask(const UIImagePtr& photo);
    static void resetFlashCounters();
    // lightTickCount = 100: the start of a waiting show's light timer.
    static void startLightShow();

    UIImageViewPtr imageView;
    UIImageViewPtr image_01;
    UIImageViewPtr image_02;
    UIImageViewPtr image_03;
    UIImageViewPtr image_04;
    UIImageViewPtr image_05;
    UIImageViewPtr image_06;
    UIImageViewPtr image_07;
    UIButtonPtr btn_00;
    UIButtonPtr btn_01;
    UIImageViewPtr image_change;
    UIImageViewPtr light_00;
    UIImageViewPtr light_01_view;
    UIImageViewPtr light_02_view;
    UIImageViewPtr light_03_view;
    UIImageViewPtr light_04_view;
    UIImageViewPtr light_ch;
    UIImageViewPtr light_stbtn;
    UIImageViewPtr l_00;
    UIImageViewPtr l_01;
    UIImageViewPtr l_02;
    UIImageViewPtr l_03;
    AVAudioPlayerPtr player_00;
    AVAudioPlayerPtr player_01;
    dispatch_queue_t mainQueue;

    // The object properties, swapped under one lock.
    mutable Mutex propertyLock_;
    UIImagePtr tavroImage_ GUARDED_BY(propertyLock_);
    NSTimerPtr tm_ GUARDED_BY(propertyLock_);
    NSTimerPtr changing_ GUARDED_BY(propertyLock_);
    UIViewPtr back_ GUARDED_BY(propertyLock_);
    // No lock: the task stores the result, then this flag with release; a
    // reader that loads it true with acquire sees the result.
    std::atomic<bool> isFinishedTavro_{false};
    // Main thread only.
    bool flag_ = false;
    bool first_choice_ = false;
    bool phonetype_ = false;

    // The run: its end, and the waiter's wake-up.
    mutable Mutex runMutex_;
    std::condition_variable runWake_; // with runMutex_: finished, cancelled or ended
    bool runEnded_ GUARDED_BY(runMutex_) = false;
    bool waiterRunning_ GUARDED_BY(runMutex_) = false;
};
