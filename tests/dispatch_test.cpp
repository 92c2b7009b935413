// The dispatch queues' workers: a bounded pool that the process owns, on
// which the serial queues drain too, and which its owner stops and joins.
#include "Dispatch/Dispatch.h"
#include "Dispatch/DispatchWorkerPool.h"
#include "thread_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

using namespace std::chrono_literals;
using tavro_test::threadsNamed;

namespace {
// Blocks wait on it until the test opens it.
class Gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    bool waitForWaiting(int n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return waiting_ >= n; });
    }
    int waiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

const std::string kWorker = DispatchWorkerPool::kThreadName;

class DispatchWorkers : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(dispatch_workers_stop(60s)); }
};

TEST_F(DispatchWorkers, TheGlobalQueueRunsAtMostThePoolsWorkersAtOnceAndTheRestInTurn)
{
    constexpr int kMax = static_cast<int>(DispatchWorkerPool::kMaxWorkers);
    constexpr int kBlocks = kMax + 8;
    Gate gate;
    std::atomic<int> finished{0};
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    for (int i = 0; i < kBlocks; ++i)
        dispatch_async(queue, [&] {
            gate.pass();
            ++finished;
        });
    ASSERT_TRUE(gate.waitForWaiting(kMax, 30s));
    // The blocks past the pool's size wait for a free worker.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(gate.waiting(), kMax);
    EXPECT_EQ(threadsNamed(kWorker), kMax);
    gate.open();
    ASSERT_TRUE(dispatch_workers_wait_idle(30s));
    EXPECT_EQ(finished, kBlocks);
}

TEST_F(DispatchWorkers, StoppingJoinsEveryWorkerOnceTheirBlocksHaveEnded)
{
    Gate gate;
    std::atomic<bool> serialRan{false};
    auto serial = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    dispatch_async(serial, [&] {
        gate.pass();
        serialRan = true;
    });
    // The queue's last outside reference goes; its block still runs.
    serial.reset();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [&] { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(2, 30s));
    EXPECT_GE(threadsNamed(kWorker), 2);

    // While a block runs, the owner's stop gives up and leaves the workers.
    EXPECT_FALSE(dispatch_workers_wait_idle(50ms));
    EXPECT_FALSE(dispatch_workers_stop(50ms));
    EXPECT_GE(threadsNamed(kWorker), 2);

    gate.open();
    ASSERT_TRUE(dispatch_workers_stop(30s));
    EXPECT_TRUE(serialRan);
    EXPECT_EQ(threadsNamed(kWorker), 0);
    EXPECT_EQ(DispatchWorkerPool::shared().liveWorkers(), 0u);

    // Work dispatched after a stop starts new workers.
    std::atomic<bool> ranAgain{false};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [&] { ranAgain = true; });
    ASSERT_TRUE(dispatch_workers_stop(30s));
    EXPECT_TRUE(ranAgain);
}

TEST_F(DispatchWorkers, ASerialQueueRunsItsBlocksOneAtATimeInOrder)
{
    const auto serial = dispatch_queue_create("test.order", DISPATCH_QUEUE_SERIAL);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 50; ++i)
        dispatch_async(serial, [&, i] {
            overlapped = overlapped || ++inside > 1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
            }
            --inside;
        });
    ASSERT_TRUE(dispatch_workers_wait_idle(30s));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// No worker runs and none can start (as when memory runs short): the
// dispatch throws, keeps nothing and leaves the queue and the group as they
// were, so that the same queue runs its blocks once workers start again.
TEST_F(DispatchWorkers, AWorkerThatCannotStartLeavesTheQueuesAndTheGroupAsTheyWere)
{
    ASSERT_TRUE(dispatch_workers_stop(30s));
    auto& pool = DispatchWorkerPool::shared();
    // Outlives the starter that reads it, however the test ends.
    static std::atomic<bool> startsFail;
    startsFail = true;
    pool.setThreadStarter([](std::function<void()> body) {
        if (startsFail)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    struct Restore {
        ~Restore() { DispatchWorkerPool::shared().setThreadStarter(nullptr); }
    } restore;
    std::atomic<int> ran{0};
    const auto serial = dispatch_queue_create("test.nostart", DISPATCH_QUEUE_SERIAL);
    const auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    const auto group = dispatch_group_create();
    EXPECT_THROW(dispatch_async(serial, [&ran] { ran += 100; }), std::system_error);
    EXPECT_THROW(dispatch_group_async(group, serial, [&ran] { ran += 100; }), std::system_error);
    EXPECT_THROW(dispatch_group_async(group, global, [&ran] { ran += 100; }), std::system_error);
    EXPECT_TRUE(dispatch_group_wait(group, 0ms)) << "the group waits for no block that was refused";
    EXPECT_TRUE(dispatch_workers_wait_idle(0ms));
    EXPECT_EQ(pool.liveWorkers(), 0u);

    // Workers start again: later blocks on the same queue and group run.
    startsFail = false;
    Gate gate;
    dispatch_group_async(group, serial, [&] {
        gate.pass();
        ++ran;
    });
    dispatch_group_async(group, serial, [&ran] { ++ran; });
    ASSERT_TRUE(gate.waitForWaiting(1, 30s));
    // A worker runs: a block that no new worker can take waits for it.
    startsFail = true;
    dispatch_group_async(group, global, [&ran] { ++ran; });
    EXPECT_FALSE(dispatch_group_wait(group, 0ms));
    gate.open();
    EXPECT_TRUE(dispatch_group_wait(group, 30s));
    EXPECT_TRUE(dispatch_workers_wait_idle(30s));
    EXPECT_EQ(ran, 3);
}

// A block that dispatches more as it ends, and one dispatched while the
// pool stops, both run before the stop returns or after it; none is lost.
TEST_F(DispatchWorkers, BlocksDispatchedFromBlocksAndDuringAStopAllRun)
{
    std::atomic<int> ran{0};
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    for (int round = 0; round < 20; ++round) {
        dispatch_async(queue, [&ran, queue] {
            ++ran;
            dispatch_async(queue, [&ran] { ++ran; });
        });
        std::thread other([&ran, queue] { dispatch_async(queue, [&ran] { ++ran; }); });
        dispatch_workers_stop(30s);
        other.join();
    }
    ASSERT_TRUE(dispatch_workers_stop(30s));
    EXPECT_EQ(ran, 60);
}
} // namespace
