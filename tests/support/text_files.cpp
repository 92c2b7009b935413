/*
 * Reads a whole file as raw bytes, and splits text into lines, using only the standard streams.
 */
#include "text_files.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tavro_test {

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // An unopened stream yields an empty range.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tavro_test
