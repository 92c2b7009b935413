#include "Dispatch/Dispatch.h"

#include "Dispatch/DispatchWorkerPool.h"

#include "Foundation/NSRunLoop.h"
#include "Foundation/ThreadSafety.h"

#include <condition_variable>
#include <deque>

namespace {
class MainQueue : public DispatchQueue {
public:
    void async(dispatch_block_t block) override { NSRunLoop::mainRunLoop().post(std::move(block)); }
    const std::string& label() const override { return label_; }

private:
    std::string label_ = "com.apple.main-thread";
};

// The global queues and the concurrent ones: their blocks go to the
// process's worker pool.
class GlobalQueue : public DispatchQueue {
public:
    explicit GlobalQueue(std::string label) : label_(std::move(label)) {}
    void async(dispatch_block_t block) override { DispatchWorkerPool::shared().async(std::move(block)); }
    const std::string& label() const override { return label_; }

private:
    std::string label_;
};

// Drains on a worker of the pool, one block after another, while it has
// work. The drain holds the queue, so blocks still run after the last
// outside reference is gone.
class SerialQueue : public DispatchQueue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}
    // The drain is handed to the pool under the queue's lock, so that no
    // other block joins the queue trusting a drain that then fails to
    // start: when the pool throws, this block is taken back and the queue
    // is as it was before the call. (The lock order is the queue's, then
    // the pool's; the pool runs the drain without its own.)
    void async(dispatch_block_t block) override
    {
        MutexLock lock(mutex_);
        blocks_.push_back(std::move(block));
        if (draining_)
            return;
        try {
            DispatchWorkerPool::shared().async([self = shared_from_this()] { self->drain(); });
        } catch (...) {
            blocks_.pop_back();
            throw;
        }
        draining_ = true;
    }
    const std::string& label() const override { return label_; }

private:
    void drain() EXCLUDES(mutex_)
    {
        for (;;) {
            dispatch_block_t block;
            {
                MutexLock lock(mutex_);
                if (blocks_.empty()) {
                    draining_ = false;
                    return;
                }
                block = std::move(blocks_.front());
                blocks_.pop_front();
            }
            block();
        }
    }

    std::string label_;
    // async on any thread, drain on a worker.
    Mutex mutex_;
    std::deque<dispatch_block_t> blocks_ GUARDED_BY(mutex_);
    // A drain is queued or running; at most one at a time.
    bool draining_ GUARDED_BY(mutex_) = false;
};
} // namespace

class DispatchGroup {
public:
    void enter()
    {
        MutexLock lock(mutex_);
        ++pending_;
    }
    void leave()
    {
        MutexLock lock(mutex_);
        if (--pending_ == 0)
            done_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout)
    {
        MutexLock lock(mutex_);
        return done_.wait_for(lock.native(), timeout, [this]() REQUIRES(mutex_) { return pending_ == 0; });
    }

private:
    Mutex mutex_;
    std::condition_variable done_; // with mutex_: pending_ has come to 0
    int pending_ GUARDED_BY(mutex_) = 0;
};

dispatch_queue_t dispatch_get_main_queue()
{
    static const dispatch_queue_t queue = std::make_shared<MainQueue>();
    return queue;
}

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long)
{
    static const dispatch_queue_t high = std::make_shared<GlobalQueue>("com.apple.root.high-priority");
    static const dispatch_queue_t normal = std::make_shared<GlobalQueue>("com.apple.root.default-priority");
    static const dispatch_queue_t low = std::make_shared<GlobalQueue>("com.apple.root.low-priority");
    return priority > 0 ? high : priority < 0 ? low : normal;
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr)
{
    const std::string name = label ? label : "";
    if (attr == dispatch_queue_attr_t::concurrent)
        return std::make_shared<GlobalQueue>(name);
    return std::make_shared<SerialQueue>(name);
}

const char* dispatch_queue_get_label(const dispatch_queue_t& queue)
{
    return queue ? queue->label().c_str() : "";
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block)
{
    if (queue && block)
        queue->async(std::move(block));
}

void dispatch_after_main(double seconds, dispatch_block_t block)
{
    NSRunLoop::mainRunLoop().schedule(seconds, std::move(block));
}

dispatch_group_t dispatch_group_create() { return std::make_shared<DispatchGroup>(); }

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue,
                          dispatch_block_t block)
{
    if (!group || !queue || !block)
        return;
    group->enter();
    try {
        queue->async([group, block = std::move(block)] {
            block();
            group->leave();
        });
    } catch (...) {
        // The block will not run: the group does not wait for it.
        group->leave();
        throw;
    }
}

bool dispatch_group_wait(const dispatch_group_t& group, std::chrono::milliseconds timeout)
{
    return !group || group->wait(timeout);
}

bool dispatch_workers_wait_idle(std::chrono::milliseconds timeout)
{
    return DispatchWorkerPool::shared().waitUntilIdle(timeout);
}

bool dispatch_workers_stop(std::chrono::milliseconds timeout)
{
    return DispatchWorkerPool::shared().stopAndJoin(timeout);
}
