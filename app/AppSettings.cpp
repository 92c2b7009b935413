/*
 * Loads the settings from the bundled file and then the per-user file, so a valid value read later
 * replaces an earlier one. A rejected value keeps whatever was stored before, and its log line
 * names only the setting and the file.
 */
#include "AppSettings.h"

#include "Analytics/Analytics.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSSettingsFile.h"
#include "Foundation/NSUserDirectory.h"

#include <filesystem>

namespace {
bool isWebLink(const std::string& value)
{
    // Only http and https links pass, up to 2048 characters; a space, a control character or DEL
    // anywhere rejects the whole value.
    const bool scheme = value.rfind("https://", 0) == 0 || value.rfind("http://", 0) == 0;
    if (!scheme || value.size() > 2048)
        return false;
    for (const char c : value)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return true;
}
} // namespace

void AppSettings::readFile(const std::string& path)
{
    for (const NSSetting& setting : NSReadSettingsFile(path)) {
        const std::string& name = setting.name;
        const std::string& value = setting.value;
        if (name == "analytics_api_key") {
            // An invalid key is logged without its text, and any key already read from an earlier
            // file stays.
            if (Analytics::isValidApiKey(value))
                analyticsApiKey = value;
            else
                NSLog("settings: analytics_api_key in %s is not 20 upper-case letters and digits",
                      NSLogQuoted(path).c_str());
        } else if (name == "ios_store_url" || name == "android_store_url") {
            if (!isWebLink(value)) {
                NSLog("settings: %s in %s is not a web link", name.c_str(), NSLogQuoted(path).c_str());
                continue;
            }
            (name == "ios_store_url" ? iOSStorePageURL : androidStorePageURL) = value;
        }
    }
}

AppSettings AppSettings::load()
{
    AppSettings settings;
    const std::string bundled = NSBundle::mainBundle().pathForResource("AppSettings", "conf");
    // A bundle without the file yields an empty path, and only that read is skipped.
    if (!bundled.empty())
        settings.readFile(bundled);
    settings.readFile((std::filesystem::path(NSUserDirectory()) / "settings.conf").string());
    return settings;
}
