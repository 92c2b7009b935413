#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The part of Grand Central Dispatch the app uses. Blocks for the main
// queue go to the main run loop (first in, first out, at the current time).
// The global and concurrent queues run their blocks on the process's pool
// of worker threads (at most DispatchWorkerPool::kMaxWorkers at once, so a
// block that waits holds up no other below that); a serial queue runs its
// blocks one after another, in order, on a worker of the pool while it has
// work. The pool owns every one of these threads: see
// dispatch_workers_stop.
//
// When no worker runs and none can be started (memory ran short), a
// dispatch to a global, concurrent or serial queue throws
// std::system_error (or std::bad_alloc) and the block is not kept: the
// queue, and the group of dispatch_group_async, are as before the call.
// While a worker runs, a block that no new worker can take waits for it.
using dispatch_block_t = std::function<void()>;

class DispatchQueue {
public:
    virtual ~DispatchQueue() = default;
    virtual void async(dispatch_block_t block) = 0;
    virtual const std::string& label() const = 0;
};
using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

enum : long {
    DISPATCH_QUEUE_PRIORITY_HIGH = 2,
    DISPATCH_QUEUE_PRIORITY_DEFAULT = 0,
    DISPATCH_QUEUE_PRIORITY_LOW = -2,
};

enum class dispatch_queue_attr_t { serial, concurrent };
constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = dispatch_queue_attr_t::serial;

dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags);
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr);
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);
void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
// The main queue only: the block runs on the main run loop after the delay.
void dispatch_after_main(double seconds, dispatch_block_t block);

// A group counts the blocks started through it that have not finished.
class DispatchGroup;
using dispatch_group_t = std::shared_ptr<DispatchGroup>;
dispatch_group_t dispatch_group_create();
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue,
                          dispatch_block_t block);
// True when every block of the group finished within the time-out.
bool dispatch_group_wait(const dispatch_group_t& group, std::chrono::milliseconds timeout);

using dispatch_once_t = std::once_flag;
inline void dispatch_once(dispatch_once_t* once, const dispatch_block_t& block)
{
    std::call_once(*once, block);
}

// The end of the workers' lifetime, for the owner of the process (the app's
// and the tools' main, the test programs). Both wait in real time and must
// not be called from a block.
//
// Waits until no block of the global, concurrent or serial queues is queued
// or running; false on time-out.
bool dispatch_workers_wait_idle(std::chrono::milliseconds timeout);
// Waits as dispatch_workers_wait_idle, then ends the worker threads and
// joins them; false, with the workers left as they are, on time-out. A
// process calls it before it returns from main, so that no worker runs
// while the libraries it uses are torn down; blocks dispatched later start
// new workers.
bool dispatch_workers_stop(std::chrono::milliseconds timeout);
