/*
 * Keeps one process-wide version string behind a mutex, so the singleton device holds no state of
 * its own. The string is read from the environment once, on the first call to version_slot, and
 * every later read or write goes through version_mutex.
 */
#include "UIKit/UIDevice.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex& version_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& version_slot()
{
    static std::string version = [] {
        const char* configured = std::getenv("TAVRO_SYSTEM_VERSION");
        // An unset or empty variable gives the built-in default.
        return std::string(configured && *configured ? configured : "7.1.2");
    }();
    return version;
}
} // namespace

UIDevice::UIDevice() = default;

UIDevice& UIDevice::currentDevice()
{
    static UIDevice device;
    return device;
}

std::string UIDevice::systemVersion() const
{
    std::lock_guard<std::mutex> lock(version_mutex());
    return version_slot();
}

void UIDevice::setSystemVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(version_mutex());
    version_slot() = version;
}
