#pragma once

#include <optional>
#include <string>

// The per-user settings file "settings.conf" in the per-user folder
// (NSUserDirectory), read by the rules of NSSettingsFile.h: lines
// "name = value"; '#' starts a comment line; a line with an empty value sets
// nothing.
// Gives: the value of the last line setting `name`, read from the file at
// every call; nothing when the file or such a line is missing.
std::optional<std::string> NSUserSettingValue(const std::string& name);
