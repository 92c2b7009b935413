#include "Foundation/NSUserSettings.h"

#include "Foundation/NSString.h"
#include "Foundation/NSUserDirectory.h"

#include <filesystem>
#include <fstream>

std::optional<std::string> NSUserSettingValue(const std::string& name)
{
    std::ifstream in(std::filesystem::path(NSUserDirectory()) / "settings.conf");
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const std::string content = NSStringByTrimmingWhitespace(line);
        const auto eq = content.find('=');
        if (content.empty() || content[0] == '#' || eq == std::string::npos)
            continue;
        if (NSStringByTrimmingWhitespace(content.substr(0, eq)) != name)
            continue;
        const std::string value = NSStringByTrimmingWhitespace(content.substr(eq + 1));
        found = value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    return found;
}
