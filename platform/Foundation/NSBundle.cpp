/*
 * Holds one resources folder for the process and looks up plain-named files in it. The path is
 * read and replaced under one shared mutex, so a lookup racing setResourcePath sees either the
 * whole old path or the whole new one.
 */
#include "Foundation/NSBundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {
std::mutex& bundle_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string default_resource_path()
{
    // A set, non-empty TAVRO_RESOURCES wins, made absolute and normalized; otherwise the folder
    // beside the executable, or "resources" under the working directory when /proc/self/exe cannot
    // be read.
    if (const char* configured = std::getenv("TAVRO_RESOURCES"); configured && *configured)
        return fs::absolute(configured).lexically_normal().string();
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fs::absolute("resources").string();
    return (exe.parent_path() / "resources").string();
}
} // namespace

NSBundle::NSBundle() : resource_path_(default_resource_path()) {}

NSBundle& NSBundle::mainBundle()
{
    static NSBundle bundle;
    return bundle;
}

std::string NSBundle::resourcePath() const
{
    std::lock_guard<std::mutex> lock(bundle_mutex());
    return resource_path_;
}

void NSBundle::setResourcePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(bundle_mutex());
    resource_path_ = path;
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const
{
    // A resource name is a plain file name: anything that could leave the
    // bundle folder finds nothing.
    if (name.empty() || name.find('/') != std::string::npos || type.find('/') != std::string::npos
        || name == "." || name == "..")
        return {};
    // An empty type gives the bare name: ("logo", "") finds "logo", and ("logo", "png") finds
    // "logo.png".
    const fs::path path = fs::path(resourcePath()) / (type.empty() ? name : name + "." + type);
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return {};
    return fs::absolute(path, error).string();
}
