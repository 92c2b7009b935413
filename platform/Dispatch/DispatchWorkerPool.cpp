#include "Dispatch/DispatchWorkerPool.h"

#include <pthread.h>

#include <system_error>

DispatchWorkerPool& DispatchWorkerPool::shared()
{
    static auto* pool = new DispatchWorkerPool;
    return *pool;
}

DispatchWorkerPool::~DispatchWorkerPool()
{
    while (!stopAndJoin(std::chrono::hours(1))) {}
}

void DispatchWorkerPool::async(std::function<void()> block)
{
    MutexLock lock(mutex_);
    blocks_.push_back(std::move(block));
    // Every queued block has a waiting worker of its own, or a new one.
    if (blocks_.size() <= waiting_ || live_ >= kMaxWorkers) {
        wake_.notify_one();
        return;
    }
    try {
        // Room first: a started thread that could not be kept would end
        // the process when dropped.
        threads_.reserve(threads_.size() + 1);
        threads_.push_back(starter_ ? starter_([this] { work(); }) : std::thread([this] { work(); }));
        ++live_;
    } catch (const std::exception&) {
        // std::system_error: no thread could start (under an address-space
        // limit its stack does not fit); std::bad_alloc: no room to keep it.
        if (live_ > 0)
            return; // a running worker takes it in turn
        blocks_.pop_back();
        throw;
    }
}

void DispatchWorkerPool::work()
{
    // Named, so that a debugger, the process's task list and the tests can
    // tell the workers apart.
    pthread_setname_np(pthread_self(), kThreadName);
    MutexLock lock(mutex_);
    for (;;) {
        ++waiting_;
        wake_.wait(lock.native(), [this]() REQUIRES(mutex_) { return !blocks_.empty() || stopping_; });
        --waiting_;
        // Blocks queued while the pool stops still run before the workers end.
        if (blocks_.empty())
            break;
        std::function<void()> block = std::move(blocks_.front());
        blocks_.pop_front();
        ++running_;
        lock.unlock();
        block();
        // What the block holds is let go of outside the lock: it may
        // dispatch again as it goes.
        block = nullptr;
        lock.lock();
        --running_;
        if (idle())
            idle_.notify_all();
    }
    --live_;
}

bool DispatchWorkerPool::waitUntilIdle(std::chrono::milliseconds timeout)
{
    MutexLock lock(mutex_);
    return idle_.wait_for(lock.native(), timeout, [this]() REQUIRES(mutex_) { return idle(); });
}

bool DispatchWorkerPool::stopAndJoin(std::chrono::milliseconds timeout)
{
    std::vector<std::thread> threads;
    {
        MutexLock lock(mutex_);
        if (!idle_.wait_for(lock.native(), timeout, [this]() REQUIRES(mutex_) { return idle(); }))
            return false;
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    MutexLock lock(mutex_);
    stopping_ = false;
    return true;
}

void DispatchWorkerPool::setThreadStarter(ThreadStarter starter)
{
    MutexLock lock(mutex_);
    starter_ = std::move(starter);
}

std::size_t DispatchWorkerPool::liveWorkers() const
{
    MutexLock lock(mutex_);
    return live_;
}
