#include "Foundation/NSSettingsFile.h"

#include "Foundation/FileReading.h"
#include "Foundation/NSString.h"

#include <sstream>

std::vector<NSSetting> NSReadSettingsFile(const std::string& path)
{
    std::istringstream in(NSReadRegularFile(path).value_or(std::string()));
    std::vector<NSSetting> settings;
    for (std::string line; std::getline(in, line);) {
        const std::string content = NSStringByTrimmingWhitespace(line);
        const auto equals = content.find('=');
        if (content.empty() || content[0] == '#' || equals == std::string::npos)
            continue;
        NSSetting setting{NSStringByTrimmingWhitespace(content.substr(0, equals)),
                          NSStringByTrimmingWhitespace(content.substr(equals + 1))};
        if (!setting.value.empty())
            settings.push_back(std::move(setting));
    }
    return settings;
}

std::optional<std::string> NSSettingsFileValue(const std::string& path, const std::string& name)
{
    std::optional<std::string> found;
    for (NSSetting& setting : NSReadSettingsFile(path))
        if (setting.name == name)
            found = std::move(setting.value);
    return found;
}
