#include "UIKit/UIPhotoLibrary.h"

#include "Foundation/NSProcessInfo.h"
#include "Foundation/NSSettingsFile.h"
#include "Foundation/NSUserSettings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {
std::mutex& overrideMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& overridden()
{
    static std::string path;
    return path;
}

std::string homeFolder()
{
    const std::string home = NSEnvironmentValue("HOME");
    return home.empty() ? "." : home;
}

// Only the home-folder forms are expanded: the value is a path, never
// something for a shell.
std::string expandHome(const std::string& path)
{
    for (const char* prefix : {"~/", "$HOME/", "${HOME}/"}) {
        const std::string p = prefix;
        if (path.rfind(p, 0) == 0)
            return (fs::path(homeFolder()) / path.substr(p.size())).string();
    }
    if (path == "~" || path == "$HOME" || path == "${HOME}")
        return homeFolder();
    return path;
}

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs; relative paths are
// taken from the home folder, as the XDG tools do.
std::optional<std::string> picturesFromUserDirs()
{
    const std::string config = NSEnvironmentValue("XDG_CONFIG_HOME");
    const fs::path file = fs::path(config.empty() ? homeFolder() + "/.config" : config) / "user-dirs.dirs";
    auto value = NSSettingsFileValue(file.string(), "XDG_PICTURES_DIR");
    if (!value)
        return std::nullopt;
    std::string path = *value;
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    path = expandHome(path);
    if (path.empty())
        return std::nullopt;
    if (fs::path(path).is_relative())
        path = (fs::path(homeFolder()) / path).string();
    return path;
}

bool isPhotoName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* extension : {".jpg", ".jpeg", ".png"}) {
        const std::string e = extension;
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}
} // namespace

std::string UIPhotoLibraryDirectory()
{
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!overridden().empty())
            return overridden();
    }
    if (auto setting = NSUserSettingValue("photo_library"))
        if (std::string folder = UIFolderFromSetting(*setting); !folder.empty())
            return folder;
    return UIUserPicturesDirectory();
}

std::string UIFolderFromSetting(const std::string& value)
{
    if (value.empty() || fs::path(value).is_absolute())
        return value;
    // A relative folder is the home folder's, as in user-dirs.dirs: the
    // working directory of an app started from a desktop is nothing the
    // user chose.
    if (NSEnvironmentValue("HOME").empty())
        return {};
    const std::string expanded = expandHome(value);
    return fs::path(expanded).is_absolute() ? expanded : (fs::path(homeFolder()) / expanded).string();
}

std::string UIUserPicturesDirectory()
{
    if (const std::string pictures = NSEnvironmentValue("XDG_PICTURES_DIR"); !pictures.empty())
        return expandHome(pictures);
    if (auto pictures = picturesFromUserDirs())
        return *pictures;
    return (fs::path(homeFolder()) / "Pictures").string();
}

void UIPhotoLibrarySetDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(overrideMutex());
    overridden() = path;
}

std::vector<std::string> UIPhotoLibraryPhotoNames()
{
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(UIPhotoLibraryDirectory(), error);
    if (error)
        return names;
    for (const auto& entry : it) {
        std::error_code ignored;
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(ignored) && isPhotoName(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
