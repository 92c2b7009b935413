#include "output_target.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}
} // namespace

std::optional<OutputProblem> checkOutputTarget(const std::string& input, const std::string& output)
{
    std::error_code error;
    // An existing output is compared by inode (hard links included); a new
    // one by its resolved path, in case the input is not there either.
    if (sameFile(input, output))
        return OutputProblem::NamesTheInput;
    const fs::path in = fs::weakly_canonical(input, error);
    const fs::path out = fs::weakly_canonical(output, error);
    if (!error && in == out)
        return OutputProblem::NamesTheInput;
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty())
        folder = ".";
    if (!fs::is_directory(folder, error))
        return OutputProblem::NoSuchFolder;
    return std::nullopt;
}
