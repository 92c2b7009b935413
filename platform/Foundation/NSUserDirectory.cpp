#include "Foundation/NSUserDirectory.h"

#include <cstdlib>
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

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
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
    if (const std::string home = environment("TAVRO_HOME"); !home.empty())
        return fs::absolute(home).string();
    if (const std::string config = environment("XDG_CONFIG_HOME"); !config.empty())
        return (fs::path(config) / "tavro").string();
    const std::string home = environment("HOME");
    return (fs::path(home.empty() ? "." : home) / ".config" / "tavro").string();
}

void NSSetUserDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(directoryMutex());
    overridden() = path;
}
