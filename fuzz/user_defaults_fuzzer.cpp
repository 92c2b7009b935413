// The user defaults file of the per-user folder, read as a launch reads it.
#include "fuzz_scratch.h"

#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSUserDirectory.h"
#include "Foundation/NSValueObjects.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NSSetUserDirectory(fuzz::scratch_folder());
    fuzz::write_scratch_file("defaults", data, size);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.reload();
    for (const char* key : {"version", "a", "b", "c", "d"})
        NSObjectFloatValue(defaults.objectForKey(key));
    return 0;
}
