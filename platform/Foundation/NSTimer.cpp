#include "Foundation/NSTimer.h"

#include <algorithm>
#include <cmath>

namespace {
// The platform refuses intervals below a tenth of a millisecond.
std::int64_t intervalMicros(double interval)
{
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::llround(interval * 1e6)), 100);
}
} // namespace

NSTimer::NSTimer(double interval, Action action, bool repeats)
    : interval_(interval), action_(std::move(action)), repeats_(repeats)
{
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, Action action, bool repeats)
{
    auto timer = std::make_shared<NSTimer>(interval, std::move(action), repeats);
    timer->nextDue_ = NSRunLoop::mainRunLoop().currentMicros() + intervalMicros(interval);
    timer->arm();
    return timer;
}

// The run loop's event keeps the timer (and through its action the target)
// alive until the timer is invalidated.
void NSTimer::arm()
{
    auto self = shared_from_this();
    event_ = NSRunLoop::mainRunLoop().scheduleAtMicros(nextDue_, [self] { self->fire(); });
}

void NSTimer::fire()
{
    if (!valid_)
        return;
    auto self = shared_from_this();
    if (repeats_) {
        const std::int64_t step = intervalMicros(interval_);
        const std::int64_t now = NSRunLoop::mainRunLoop().currentMicros();
        nextDue_ += step;
        if (nextDue_ <= now)
            nextDue_ += ((now - nextDue_) / step + 1) * step;
        arm();
    } else {
        valid_ = false;
    }
    firing_ = true;
    action_(*this);
    firing_ = false;
    if (!valid_)
        action_ = nullptr;
}

void NSTimer::invalidate()
{
    if (!valid_)
        return;
    valid_ = false;
    NSRunLoop::mainRunLoop().cancel(event_);
    // Dropping the action releases the target, as the platform does; while
    // the action runs, fire() drops it once it has returned.
    if (!firing_)
        action_ = nullptr;
}
