// The tracker data file as its callers read it: the file is checked first,
// and the engine's reader, which trusts the file's shape, sees only a file
// the check passed.
#include "fuzz_scratch.h"

#include "face_tracker.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write_scratch_file("model.tracker", data, size);
    if (tavro::check_tracker_file(path).empty())
        tavro::load_tracker(path.c_str());
    return 0;
}
