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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char folded(char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The end of the run of digits that starts at `from`.
std::size_t digitsEnd(const std::string& name, std::size_t from)
{
    while (from < name.size() && isDigit(name[from]))
        ++from;
    return from;
}

// The first digit of a run that is not a leading zero (the last when all are).
std::size_t significant(const std::string& name, std::size_t from, std::size_t end)
{
    while (from + 1 < end && name[from] == '0')
        ++from;
    return from;
}

// Below, at or above zero as a comes before, with or after b by case-folded
// letters and numbers' values. A run of digits stands where its first digit
// would, so it falls between the same characters whatever its value.
int compareNaturally(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t endA = digitsEnd(a, i), endB = digitsEnd(b, j);
            const std::size_t fromA = significant(a, i, endA), fromB = significant(b, j, endB);
            // Without leading zeros, the longer number is the larger.
            if (endA - fromA != endB - fromB)
                return endA - fromA < endB - fromB ? -1 : 1;
            if (const int digits = a.compare(fromA, endA - fromA, b, fromB, endB - fromB); digits != 0)
                return digits;
            i = endA;
            j = endB;
            continue;
        }
        if (folded(a[i]) != folded(b[j]))
            return folded(a[i]) < folded(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    return int(i < a.size()) - int(j < b.size());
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
    std::sort(names.begin(), names.end(), UIPhotoNameBefore);
    return names;
}

bool UIPhotoNameBefore(const std::string& a, const std::string& b)
{
    const int order = compareNaturally(a, b);
    return order != 0 ? order < 0 : a < b;
}
