/*
 * Looks up one setting by building the settings.conf path under the current per-user folder at
 * each call.
 */
#include "Foundation/NSUserSettings.h"

#include "Foundation/NSSettingsFile.h"
#include "Foundation/NSUserDirectory.h"

#include <filesystem>

std::optional<std::string> NSUserSettingValue(const std::string& name)
{
    return NSSettingsFileValue((std::filesystem::path(NSUserDirectory()) / "settings.conf").string(), name);
}
