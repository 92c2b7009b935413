#include "HeadlessClock.h"

#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "SecondViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
constexpr std::int64_t kStepMicros = 10'000;
// A waiter with an outcome posts it at once; this only guards against a
// stuck thread.
constexpr double kSettleSeconds = 30;
} // namespace

void TavroSettle()
{
    if (!SecondViewController::settleWaiters(kSettleSeconds))
        NSLog("a conversion waiter did not hand over its outcome");
    NSRunLoop::mainRunLoop().runPending();
}

void TavroRunUntil(double t)
{
    auto& loop = NSRunLoop::mainRunLoop();
    const auto limit = static_cast<std::int64_t>(std::llround(t * 1e6));
    TavroSettle();
    while (loop.currentMicros() < limit) {
        loop.runUntil(static_cast<double>(std::min(limit, loop.currentMicros() + kStepMicros)) / 1e6);
        TavroSettle();
    }
}
