#include "fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace {
// Memory-backed when the machine has it: a fuzz run writes thousands of
// files a second, and a disk-backed /tmp can make that the slowest step.
std::string base_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp)
        return tmp;
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return "/tmp";
}

std::string make_folder()
{
    std::string pattern = base_folder() + "/tavro-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz: cannot make a scratch folder");
        std::exit(1);
    }
    return pattern;
}

struct folder_owner {
    std::string path = make_folder();
    ~folder_owner()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
} // namespace

const std::string& scratch_folder()
{
    static const folder_owner folder;
    return folder.path;
}

std::string write_scratch_file(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratch_folder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

} // namespace fuzz
