#include "Foundation/NSUserSettings.h"

#include "Foundation/FileReading.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDirectory.h"

#include <filesystem>
#include <sstream>

std::optional<std::string> NSUserSettingValue(const std::string& name)
{
    // Not a regular file (a FIFO would block the read for ever): no settings.
    const auto contents = NSReadRegularFile((std::filesystem::path(NSUserDirectory()) / "settings.conf").string());
    std::istringstream in(contents.value_or(std::string()));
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
