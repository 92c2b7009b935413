#pragma once

#include <optional>
#include <string>

// The per-user settings file "settings.conf" in the per-user folder
// (NSUserDirectory): lines "name = value"; '#' starts a comment line.
// The value of a name (the last line naming it wins), read from the file at
// every call; nothing when the file or the name is missing or the value is
// empty.
std::optional<std::string> NSUserSettingValue(const std::string& name);
