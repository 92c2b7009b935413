// The settings files of "name = value" lines: the app's settings (bundled
// AppSettings.conf, per-user settings.conf) and the per-user settings the
// platform reads by name.
#include "fuzz_scratch.h"

#include "AppSettings.h"
#include "Foundation/NSUserDirectory.h"
#include "Foundation/NSUserSettings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NSSetUserDirectory(fuzz::scratch_folder());
    const std::string path = fuzz::write_scratch_file("settings.conf", data, size);
    AppSettings settings;
    settings.readFile(path);
    for (const char* name : {"analytics_api_key", "photo_album", "twitter_account", "facebook_account", ""})
        NSUserSettingValue(name);
    return 0;
}
