/*
 * Thin wrappers over NSAtomicFile and POSIX calls for a tool's output: one atomic replacement per
 * file, permissions for files made elsewhere, and signal setup for interrupts and the file-size
 * limit.
 */
#include "output_file.h"

#include "Foundation/FileWriting.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

bool giveOutputPermissions(const std::string& made, const std::string& target)
{
    // O_NOFOLLOW refuses a symbolic link at `made`.
    const int fd = ::open(made.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    NSSetReplacingPermissions(fd, target, 0666);
    ::close(fd);
    return true;
}

void writeOutputFile(const std::string& path, const std::string& bytes)
{
    try {
        NSAtomicFile file(path);
        file.write(bytes.data(), bytes.size());
        file.commit();
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot write " + path + ": " + error.what());
    }
}

void takeFileSizeLimitAsError() { std::signal(SIGXFSZ, SIG_IGN); }

void removeOutputsOnInterrupt(const char* message, ToolOutputs outputs)
{
    NSAtomicFile::endProcessOnInterrupts(130, message, outputs);
}
