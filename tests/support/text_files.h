#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavro_test {

// The whole of a file, byte for byte; empty when it cannot be opened (a test
// that needs the file to exist checks that on its own).
std::string read_file(const std::filesystem::path& path);

// `text` cut at each newline, the newlines dropped; a last line without one
// still counts, and no empty line follows a final newline.
std::vector<std::string> lines_of(const std::string& text);

} // namespace tavro_test
