/*
 * Scheduled events live in a map keyed by due time and then by a growing sequence number, and a
 * second map from event id to key lets cancel find them. Posted blocks sit in a FIFO queue.
 * runUntil drains posted blocks and runs due events one at a time, taking each under the mutex and
 * running it after releasing it. On the real clock it sleeps on the condition variable between
 * events; on the virtual clock time jumps to each event's due time and finally to the limit.
 */
#include "Foundation/NSRunLoop.h"

#include <chrono>
#include <cmath>

namespace {
std::int64_t steadyMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t toMicros(double seconds)
{
    // Negative and zero delays become 0, and seconds round to whole microseconds; 0.25 becomes
    // 250000.
    return seconds > 0 ? static_cast<std::int64_t>(std::llround(seconds * 1e6)) : 0;
}
} // namespace

NSRunLoop::NSRunLoop() = default;

// Never destroyed: objects released while the process exits may still ask
// for the time.
NSRunLoop& NSRunLoop::mainRunLoop()
{
    static NSRunLoop* loop = new NSRunLoop;
    return *loop;
}

void NSRunLoop::resetWithVirtualClock() { reset(true); }

void NSRunLoop::resetWithRealClock() { reset(false); }

void NSRunLoop::reset(bool virtualClock)
{
    // The dropped blocks are destroyed after the lock is released: what they
    // hold may ask the clock for the time as it goes.
    std::map<Key, Block> events;
    std::deque<Block> posted;
    {
        MutexLock lock(mutex_);
        events.swap(events_);
        keys_.clear();
        posted.swap(posted_);
        virtual_ = virtualClock;
        stopped_ = false;
        executed_ = 0;
        if (virtualClock)
            virtualNow_ = 0;
        else
            realStart_ = steadyMicros();
    }
}

bool NSRunLoop::usesVirtualClock() const
{
    MutexLock lock(mutex_);
    return virtual_;
}

// Counted from realStart_, so the real clock also reads 0 right after a reset.
std::int64_t NSRunLoop::realMicros() const { return steadyMicros() - realStart_; }

std::int64_t NSRunLoop::currentMicros() const
{
    MutexLock lock(mutex_);
    return virtual_ ? virtualNow_ : realMicros();
}

double NSRunLoop::currentTime() const { return static_cast<double>(currentMicros()) / 1e6; }

NSRunLoop::EventId NSRunLoop::schedule(double delay, Block block)
{
    // On the virtual clock the delay counts from wherever runUntil last left the clock.
    return scheduleAtMicros(currentMicros() + toMicros(delay), std::move(block));
}

NSRunLoop::EventId NSRunLoop::scheduleAtMicros(std::int64_t due, Block block)
{
    MutexLock lock(mutex_);
    // The id doubles as the tie-breaker in the key, so events due at the same time run in
    // scheduling order.
    const EventId id = nextSequence_++;
    const Key key{due, id};
    events_.emplace(key, std::move(block));
    keys_.emplace(id, key);
    wake_.notify_all();
    if (wakeHandler_)
        wakeHandler_();
    return id;
}

void NSRunLoop::cancel(EventId id)
{
    Block dropped; // destroyed after the lock is released, as in reset
    MutexLock lock(mutex_);
    const auto found = keys_.find(id);
    // An unknown id, or the id of an event already run, is ignored.
    if (found == keys_.end())
        return;
    const auto event = events_.find(found->second);
    if (event != events_.end()) {
        dropped = std::move(event->second);
        events_.erase(event);
    }
    keys_.erase(found);
}

void NSRunLoop::post(Block block)
{
    MutexLock lock(mutex_);
    posted_.push_back(std::move(block));
    wake_.notify_all();
    if (wakeHandler_)
        wakeHandler_();
}

bool NSRunLoop::waitForPost(double timeoutSeconds)
{
    MutexLock lock(mutex_);
    // Only posts satisfy the predicate; a schedule also notifies, but the wait then resumes. True
    // when a block is already waiting.
    return wake_.wait_for(lock.native(), std::chrono::microseconds(toMicros(timeoutSeconds)),
                          [this]() REQUIRES(mutex_) { return !posted_.empty(); });
}

bool NSRunLoop::runOnePosted()
{
    Block block;
    {
        MutexLock lock(mutex_);
        if (posted_.empty())
            return false;
        block = std::move(posted_.front());
        posted_.pop_front();
        ++executed_;
    }
    block();
    return true;
}

// Runs the earliest event due at or before limit; on the virtual clock the
// clock moves to the event's time first.
bool NSRunLoop::runOneDue(std::int64_t limit)
{
    Block block;
    {
        MutexLock lock(mutex_);
        if (events_.empty())
            return false;
        const auto first = events_.begin();
        // On the virtual clock anything due by the limit may run; on the real clock the event must
        // also be due by now.
        const std::int64_t now = virtual_ ? limit : realMicros();
        if (first->first.first > std::min(limit, now))
            return false;
        // Never moves the virtual clock back: an event due before virtualNow_ runs without
        // rewinding it.
        if (virtual_ && first->first.first > virtualNow_)
            virtualNow_ = first->first.first;
        block = std::move(first->second);
        // Erasing the id keeps cancel from finding an event that has already been taken.
        keys_.erase(first->first.second);
        events_.erase(first);
        ++executed_;
    }
    block();
    return true;
}

void NSRunLoop::runUntil(double t)
{
    const std::int64_t limit = toMicros(t);
    for (;;) {
        // All posted blocks run before each due event, so a block posted by an event runs before
        // the next event.
        while (runOnePosted()) {}
        if (runOneDue(limit))
            continue;
        MutexLock lock(mutex_);
        // A post that arrived after the last drain is caught here instead of being slept on.
        if (!posted_.empty())
            continue;
        if (virtual_) {
            // Example: with events at 1 s and 3 s, runUntil(2.0) runs the first with the clock at
            // 1 s, leaves the second pending and ends at 2 s.
            if (virtualNow_ < limit)
                virtualNow_ = limit;
            return;
        }
        const std::int64_t now = realMicros();
        if (now >= limit)
            return;
        std::int64_t wakeAt = limit;
        if (!events_.empty())
            wakeAt = std::min(wakeAt, events_.begin()->first.first);
        // A post, schedule, stop or spurious wake-up ends the wait early, and the loop then
        // rechecks everything.
        wake_.wait_for(lock.native(), std::chrono::microseconds(std::max<std::int64_t>(wakeAt - now, 0)));
    }
}

void NSRunLoop::run()
{
    for (;;) {
        {
            MutexLock lock(mutex_);
            if (stopped_) {
                // Cleared on the way out so the next call to run does not return at once.
                stopped_ = false;
                return;
            }
        }
        // Runs in 50 ms slices because stop only sets a flag, which is checked between slices.
        runUntil(currentTime() + 0.05);
    }
}

void NSRunLoop::stop()
{
    MutexLock lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
}

std::size_t NSRunLoop::pendingEventCount() const
{
    MutexLock lock(mutex_);
    // Counts scheduled events only, not posted blocks.
    return events_.size();
}

std::optional<std::int64_t> NSRunLoop::nextDueMicros() const
{
    MutexLock lock(mutex_);
    if (events_.empty())
        return std::nullopt;
    return events_.begin()->first.first;
}

std::uint64_t NSRunLoop::executedCount() const
{
    MutexLock lock(mutex_);
    return executed_;
}

void NSRunLoop::setWakeHandler(WakeHandler handler)
{
    MutexLock lock(mutex_);
    wakeHandler_ = std::move(handler);
}
