#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Most readers take a file, not bytes: the fuzz targets hand them each input
// through a folder of the process's own under $TMPDIR, else /dev/shm, else
// /tmp, removed when the process ends.
namespace fuzz {

// The folder, made on the first call. Ends the process when it cannot be
// made (nothing could be fuzzed).
const std::string& scratch_folder();

// Writes the bytes to `name` inside the folder, replacing what was there,
// and gives the file's path. Ends the process when the write fails.
std::string write_scratch_file(const std::string& name, const uint8_t* data, size_t size);

} // namespace fuzz
