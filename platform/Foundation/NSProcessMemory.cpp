/*
 * Reads the process's rlimits and its current VmSize from /proc. It then decides whether an
 * allocation of a given size still leaves a margin below the tighter of the two limits.
 */
#include "Foundation/NSProcessMemory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
std::optional<std::size_t> limitOf(int resource)
{
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}
} // namespace

std::optional<std::size_t> NSProcessMemoryLimit()
{
    const auto space = limitOf(RLIMIT_AS), data = limitOf(RLIMIT_DATA);
    if (space && data)
        return *space < *data ? space : data;
    return space ? space : data;
}

std::size_t NSProcessAddressSpace()
{
    // Read into the stack, not the heap: it is asked when memory is short.
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[8192];
    std::size_t length = 0;
    // Reads until end of file or until the buffer is full, keeping one byte for the terminator;
    // anything longer is cut off.
    for (ssize_t got; length < sizeof text - 1
         && (got = ::read(file, text + length, sizeof text - 1 - length)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    ::close(file);
    text[length] = '\0';
    const char* line = std::strstr(text, "\nVmSize:");
    // Skips the 8 characters of "\nVmSize:", lets strtoull pass the spaces and stop at " kB", then
    // turns kilobytes into bytes.
    return line ? static_cast<std::size_t>(std::strtoull(line + 8, nullptr, 10)) * 1024 : 0;
}

bool NSProcessMemoryLeavesRoom(std::size_t bytes, std::size_t headroom)
{
    const auto limit = NSProcessMemoryLimit();
    if (!limit)
        return true;
    const std::size_t used = NSProcessAddressSpace();
    // Each subtraction is checked first so none can wrap. Example: limit 100, used 60, bytes 30,
    // headroom 20 gives 30 ≤ 40 but 20 > 10, so the result is false.
    return used <= *limit && bytes <= *limit - used && headroom <= *limit - used - bytes;
}
