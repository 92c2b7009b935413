#include "output_target.h"

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

bool namesTheInput(const std::string& input, const std::string& output)
{
    // An existing output is compared by inode (hard links included); a new
    // one by its resolved path, in case the input is not there either.
    if (sameFile(input, output))
        return true;
    std::error_code error;
    const fs::path in = fs::weakly_canonical(input, error);
    if (error)
        return false;
    const fs::path out = fs::weakly_canonical(output, error);
    return !error && in == out;
}

// True when something other than a regular file (or a link to one) is at
// `path`: writing there would replace a folder's name, a FIFO or a device
// node with a regular file.
bool holdsSomethingElse(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0)
        return !S_ISREG(status.st_mode);
    // A dangling link is replaced as a name, as a missing file is made.
    return false;
}

// ENAMETOOLONG, found from the name alone: past the limits no call on the
// path gives the real reason (the folder "does not exist"), and a name one
// byte too long is only refused when the file is made, after the work.
bool nameTooLong(const std::string& output)
{
    if (output.size() >= PATH_MAX)
        return true;
    for (const fs::path& part : fs::path(output)) {
        if (part.native().size() > NAME_MAX)
            return true;
    }
    return false;
}

// Asked of the system rather than tried with a file, so that nothing is
// made that an interrupt could leave behind; a read-only file system
// answers no too.
bool folderTakesFiles(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

} // namespace

std::optional<OutputProblem> checkOutputTarget(const std::vector<std::string>& inputs,
                                               const std::string& output)
{
    if (output.empty())
        return OutputProblem::NoName;
    if (nameTooLong(output))
        return OutputProblem::NameTooLong;
    for (const std::string& input : inputs) {
        if (namesTheInput(input, output))
            return OutputProblem::NamesTheInput;
    }
    if (holdsSomethingElse(output))
        return OutputProblem::NotAFile;
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return OutputProblem::NoSuchFolder;
    if (!folderTakesFiles(folder))
        return OutputProblem::FolderRefusesFiles;
    return std::nullopt;
}

std::optional<OutputProblem> checkOutputTarget(const std::string& input, const std::string& output)
{
    return checkOutputTarget(std::vector<std::string>{input}, output);
}

std::string outputProblemText(OutputProblem problem)
{
    switch (problem) {
    case OutputProblem::NoName:
        return "an empty name names no file";
    case OutputProblem::NameTooLong:
        return "File name too long (a name over 255 bytes, or a path over 4,095)";
    case OutputProblem::NamesTheInput:
        return "it is an input of this run; refusing to overwrite it";
    case OutputProblem::NotAFile:
        return "not a regular file (a folder, FIFO or device); refusing to replace it";
    case OutputProblem::NoSuchFolder:
        return "the output folder does not exist";
    case OutputProblem::FolderRefusesFiles:
        return "the output folder takes no new file";
    }
    return "unusable output";
}

std::string makeOutputFolder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return error.message();
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored))
        return std::make_error_code(std::errc::not_a_directory).message();
    return "";
}
