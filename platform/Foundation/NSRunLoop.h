#pragma once

#include "Foundation/ThreadSafety.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <deque>
#include <optional>
#include <unordered_map>

// The main run loop. Everything on the user-interface side (timers, delayed
// calls, animation ends, blocks for the main queue) runs here, on the thread
// that drives the loop.
//
// Its clock is either real (the running app) or virtual (tests and the
// headless runner). On the virtual clock time stands still until runUntil
// moves it; events then run at exactly their due times. Events due at the
// same moment run in the order they were scheduled. Blocks posted from other
// threads run at the current time, first in first out, before the next
// scheduled event.
class NSRunLoop {
public:
    using Block = std::function<void()>;
    using EventId = std::uint64_t;

    static NSRunLoop& mainRunLoop();

    // Drops every pending event and posted block and restarts the clock at 0,
    // virtual or real.
    void resetWithVirtualClock();
    void resetWithRealClock();
    bool usesVirtualClock() const;

    // Seconds since the clock started; safe from any thread.
    double currentTime() const;
    std::int64_t currentMicros() const;

    // Runs block after the delay (seconds, not negative). Main thread only.
    EventId schedule(double delay, Block block);
    EventId scheduleAtMicros(std::int64_t due, Block block);
    // Forgets a scheduled event that has not run yet.
    void cancel(EventId id);

    // Hands a block to the main thread; safe from any thread.
    void post(Block block);

    // Virtual clock: runs everything due up to and including time t (seconds)
    // and leaves the clock at t. Real clock: runs until that time is reached.
    void runUntil(double t);
    void runFor(double seconds) { runUntil(currentTime() + seconds); }
    // Runs posted blocks and events due now.
    void runPending() { runUntil(currentTime()); }
    // Waits, in real time, for a block posted from another thread; false on
    // time-out. Does not run it.
    bool waitForPost(double timeoutSeconds);

    // Real clock: runs until stop() is called.
    void run();
    void stop();

    std::size_t pendingEventCount() const;
    // When the earliest scheduled event falls due, in microseconds of this
    // clock; nothing when none is scheduled.
    std::optional<std::int64_t> nextDueMicros() const;
    // How many events and posted blocks have run since the clock started,
    // so a screen can tell whether anything ran since it last looked.
    std::uint64_t executedCount() const;

    // Called, from any thread, whenever a block is posted or an event is
    // scheduled: lets a loop that waits for other things too (a window's
    // input) wake up and run it. Must not call back into the run loop.
    using WakeHandler = std::function<void()>;
    void setWakeHandler(WakeHandler handler);

private:
    NSRunLoop();
    void reset(bool virtualClock) EXCLUDES(mutex_);
    // Each runs one block, outside the lock: a block may post, schedule or
    // ask for the time.
    bool runOneDue(std::int64_t limit) EXCLUDES(mutex_);
    bool runOnePosted() EXCLUDES(mutex_);
    std::int64_t realMicros() const REQUIRES(mutex_);

    using Key = std::pair<std::int64_t, std::uint64_t>; // due time, order of scheduling
    // Any thread may post and ask for the time, so everything below is
    // guarded by this lock; the blocks themselves run without it.
    mutable Mutex mutex_;
    std::condition_variable wake_; // waited on with mutex_: a post, a schedule, stop
    std::map<Key, Block> events_ GUARDED_BY(mutex_);
    std::unordered_map<EventId, Key> keys_ GUARDED_BY(mutex_);
    std::deque<Block> posted_ GUARDED_BY(mutex_);
    std::uint64_t nextSequence_ GUARDED_BY(mutex_) = 1;
    bool virtual_ GUARDED_BY(mutex_) = true;
    bool stopped_ GUARDED_BY(mutex_) = false;
    std::int64_t virtualNow_ GUARDED_BY(mutex_) = 0;
    std::uint64_t executed_ GUARDED_BY(mutex_) = 0;
    // Called with the lock held, which is why it must not call back into
    // the loop.
    WakeHandler wakeHandler_ GUARDED_BY(mutex_);
    std::int64_t realStart_ GUARDED_BY(mutex_) = 0;
};
