/*
 * Keeps a process-wide map from names to factories behind one mutex. Registering a name again
 * replaces its factory, and a lookup copies the factory out under the lock.
 */
#include "Foundation/NSClassRegistry.h"

#include <map>
#include <mutex>

namespace {
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, NSClassFactory>& registry()
{
    // Built on first call, so registrations run from other files' static initializers find it
    // ready.
    static std::map<std::string, NSClassFactory> classes;
    return classes;
}
} // namespace

void NSRegisterClass(const std::string& name, NSClassFactory factory)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    registry()[name] = std::move(factory);
}

NSClassFactory NSClassFromString(const std::string& name)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    const auto found = registry().find(name);
    return found == registry().end() ? NSClassFactory() : found->second;
}
