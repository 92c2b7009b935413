// The bundle's information list (Info.plist), asked for the keys the app
// reads.
#include "fuzz_scratch.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSBundleInfo.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NSBundle& bundle = NSBundle::mainBundle();
    bundle.setResourcePath(fuzz::scratch_folder());
    fuzz::write_scratch_file("Info.plist", data, size);
    for (const char* key : {"CFBundleVersion", "CFBundleDisplayName", "a&b"})
        NSBundleObjectForInfoDictionaryKey(bundle, key);
    return 0;
}
