#pragma once

#include "Foundation/NSObject.h"
#include "Foundation/NSRunLoop.h"

#include <functional>
#include <memory>

// A timer on the main run loop. The first fire comes one interval after
// scheduling; a repeating timer keeps its phase and never catches up on
// fires it missed. The timer holds its target strongly until it is
// invalidated (a one-shot timer invalidates itself after firing), unless it
// is given the target as a weak reference.
class NSTimer : public NSObject, public std::enable_shared_from_this<NSTimer> {
public:
    using Action = std::function<void(NSTimer&)>;

    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, Action action,
                                                                   bool repeats);

    // The selector form: target is retained, selector gets the timer.
    template <class T>
    static std::shared_ptr<NSTimer>
    scheduledTimerWithTimeInterval(double interval, const std::shared_ptr<T>& target,
                                   void (T::*selector)(NSTimer&), bool repeats)
    {
        return scheduledTimerWithTimeInterval(
            interval, [target, selector](NSTimer& timer) { ((*target).*selector)(timer); }, repeats);
    }

    // The form for a timer that its target keeps (a screen's timer
    // property): the timer holds the target weakly, so that the two make no
    // cycle that outlives the run loop. A fire that finds the target gone
    // invalidates the timer instead.
    template <class T>
    static std::shared_ptr<NSTimer>
    scheduledTimerWithTimeInterval(double interval, const std::weak_ptr<T>& target,
                                   void (T::*selector)(NSTimer&), bool repeats)
    {
        return scheduledTimerWithTimeInterval(
            interval,
            [target, selector](NSTimer& timer) {
                if (const auto kept = target.lock())
                    ((*kept).*selector)(timer);
                else
                    timer.invalidate();
            },
            repeats);
    }

    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return interval_; }

    NSTimer(double interval, Action action, bool repeats);

private:
    void arm();
    void fire();

    double interval_;
    Action action_;
    bool repeats_;
    bool valid_ = true;
    bool firing_ = false;
    std::int64_t nextDue_ = 0;
    NSRunLoop::EventId event_ = 0;
};
using NSTimerPtr = std::shared_ptr<NSTimer>;
