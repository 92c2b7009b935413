// The tracker data file as every caller reads it: one call reads the file
// once, checks the bytes and parses only those bytes when they pass.
#include "fuzz_scratch.h"

#include "tracker_file_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write_scratch_file("model.tracker", data, size);
    tavro::read_checked_tracker(path);
    return 0;
}
