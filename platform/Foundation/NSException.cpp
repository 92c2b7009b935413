#include "Foundation/NSException.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<NSUncaughtExceptionHandler> installed{nullptr};
std::terminate_handler previous = nullptr;

[[noreturn]] void onTerminate()
{
    // Only the first thread to get here runs the hook, so a hook that itself
    // fails cannot loop.
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (const auto hook = installed.load(); hook && std::current_exception())
            hook(std::current_exception());
    }
    if (previous)
        previous();
    std::abort();
}
} // namespace

void NSSetUncaughtExceptionHandler(NSUncaughtExceptionHandler handler)
{
    installed.store(handler);
    static const bool hooked = [] {
        previous = std::set_terminate(onTerminate);
        return true;
    }();
    (void)hooked;
}

NSUncaughtExceptionHandler NSGetUncaughtExceptionHandler() { return installed.load(); }
