#pragma once

#include "Foundation/ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The worker threads behind every queue but the main one: at most
// kMaxWorkers threads, started as blocks need them and then kept waiting for
// more. A block never waits behind another while fewer than kMaxWorkers
// blocks run; past that it waits for a worker to come free.
//
// The pool owns its threads. They end only through stopAndJoin, which the
// process's owner calls before the process ends (the app, the tools and the
// test programs), so that no thread runs on while the libraries it uses are
// torn down and nothing is joined from a static destructor.
class DispatchWorkerPool {
public:
    static constexpr std::size_t kMaxWorkers = 64;
    // The name every worker thread carries.
    static constexpr const char* kThreadName = "dispatch-worker";

    // The process's pool. Never destroyed: destroying it at exit would have
    // to join its threads from a static destructor; a process that cannot
    // wait for its work ends without static destructors
    // (UIApplicationExit), and an idle worker waits on memory that stays.
    static DispatchWorkerPool& shared();

    DispatchWorkerPool() = default;
    DispatchWorkerPool(const DispatchWorkerPool&) = delete;
    DispatchWorkerPool& operator=(const DispatchWorkerPool&) = delete;
    // Waits for every block queued and joins every worker.
    ~DispatchWorkerPool();

    // Runs the block on a worker. Any thread. Throws std::system_error (or
    // std::bad_alloc) when no worker runs and none can be started; the
    // block is not kept then. While a worker runs, a block that no new
    // worker can take waits for it.
    void async(std::function<void()> block) EXCLUDES(mutex_);

    // Waits, in real time, until no block is queued or running; false on
    // time-out. Any thread but a worker.
    bool waitUntilIdle(std::chrono::milliseconds timeout) EXCLUDES(mutex_);

    // Waits as waitUntilIdle, then ends every worker and joins it; false,
    // with the workers left as they are, on time-out. A block dispatched
    // later starts new workers. Any thread but a worker.
    bool stopAndJoin(std::chrono::milliseconds timeout) EXCLUDES(mutex_);

    // Worker threads started and not yet ended, for tests.
    std::size_t liveWorkers() const EXCLUDES(mutex_);

    // Starts each new worker thread running `body`. The default makes a
    // std::thread; a stand-in that throws std::system_error is how a test
    // makes thread starts fail as they do when memory runs short (a new
    // thread's stack does not fit). nullptr brings the default back.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
    void setThreadStarter(ThreadStarter starter) EXCLUDES(mutex_);

private:
    // A worker's loop; runs each block without the lock.
    void work() EXCLUDES(mutex_);
    bool idle() const REQUIRES(mutex_) { return blocks_.empty() && running_ == 0; }

    mutable Mutex mutex_;
    std::condition_variable wake_; // with mutex_, for workers: a block is queued, or stop
    std::condition_variable idle_; // with mutex_, for waiters: the last block has ended
    std::deque<std::function<void()>> blocks_ GUARDED_BY(mutex_);
    // Taken out under the lock by stopAndJoin, and joined without it.
    std::vector<std::thread> threads_ GUARDED_BY(mutex_);
    std::size_t live_ GUARDED_BY(mutex_) = 0;    // threads inside work()
    std::size_t waiting_ GUARDED_BY(mutex_) = 0; // workers waiting for a block
    std::size_t running_ GUARDED_BY(mutex_) = 0; // blocks being run
    bool stopping_ GUARDED_BY(mutex_) = false;
    ThreadStarter starter_ GUARDED_BY(mutex_);
};
