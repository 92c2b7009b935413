/*
 * Resolves the per-user folder at each call, first from a path set under a mutex and then from the
 * environment, which is read outside the lock.
 */
#include "Foundation/NSUserDirectory.h"

#include "Foundation/NSProcessInfo.h"

#include <filesystem>
#include <mutex>

namespace {
std::mutex& directoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& overridden()
{
    static std::string path;
    return path;
}
} // namespace

std::string NSUserDirectory()
{
    {
        std::lock_guard<std::mutex> lock(directoryMutex());
        if (!overridden().empty())
            return overridden();
    }
    namespace fs = std::filesystem;
    // $TAVRO_HOME is made absolute against the current directory, while $XDG_CONFIG_HOME and $HOME
    // are used as given; with no $HOME the folder is ./.config/tavro.
    if (const std::string home = NSEnvironmentValue("TAVRO_HOME"); !home.empty())
        return fs::absolute(home).string();
    if (const std::string config = NSEnvironmentValue("XDG_CONFIG_HOME"); !config.empty())
        return (fs::path(config) / "tavro").string();
    const std::string home = NSEnvironmentValue("HOME");
    return (fs::path(home.empty() ? "." : home) / ".config" / "tavro").string();
}

void NSSetUserDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(directoryMutex());
    overridden() = path;
}
