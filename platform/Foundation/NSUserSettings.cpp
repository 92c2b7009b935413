#include "Foundation/NSUserSettings.h"

#include "Foundation/NSUserDirectory.h"

#include <filesystem>
#include <fstream>

namespace {
std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}
} // namespace

std::optional<std::string> NSUserSettingValue(const std::string& name)
{
    std::ifstream in(std::filesystem::path(NSUserDirectory()) / "settings.conf");
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const std::string content = trim(line);
        const auto eq = content.find('=');
        if (content.empty() || content[0] == '#' || eq == std::string::npos)
            continue;
        if (trim(content.substr(0, eq)) != name)
            continue;
        const std::string value = trim(content.substr(eq + 1));
        found = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return found;
}
