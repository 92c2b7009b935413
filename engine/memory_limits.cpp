/*
 * Detects and reports memory shortage under process memory limits. It classifies exceptions that
 * mean memory ran out and rewraps them as one-line out_of_memory errors, and it turns OpenCV's
 * thread pool off when an address-space or data-size limit is set. At the earliest point of
 * start-up it also refuses to run when the limit leaves too little room over what is already
 * mapped. The start-up paths write with fprintf, or with snprintf into a stack buffer and write,
 * because the heap may have no room.
 */
#include "memory_limits.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <new>
#include <system_error>
#include <sys/resource.h>

namespace tavro {

namespace {

bool limited(int resource)
{
    struct rlimit limit {};
    return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The smaller of the address-space and data-size limits in MB; 0 when
// neither is set.
unsigned long long limit_megabytes()
{
    unsigned long long smallest = 0;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit {};
        // Reads soft limits (rlim_cur) only, in whole MB rounded down: a limit of 2 GiB gives
        // 2048.
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && (smallest == 0 || limit.rlim_cur / (1024 * 1024) < smallest))
            smallest = limit.rlim_cur / (1024 * 1024);
    }
    return smallest;
}

} // namespace

bool means_out_of_memory(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr
        || dynamic_cast<const out_of_memory*>(&error) != nullptr)
        return true;
    if (const auto* opencv = dynamic_cast<const cv::Exception*>(&error))
        return opencv->code == cv::Error::StsNoMem;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code() == std::errc::resource_unavailable_try_again
            || system->code() == std::errc::not_enough_memory;
    return false;
}

out_of_memory memory_ran_out(const std::exception& cause)
{
    // Already rewritten: its message is kept as it is rather than wrapped a second time.
    if (dynamic_cast<const out_of_memory*>(&cause) != nullptr)
        return out_of_memory(cause.what());
    // OpenCV's own text spans lines and names its source file; its message
    // alone is what a user needs.
    const auto* opencv = dynamic_cast<const cv::Exception*>(&cause);
    return out_of_memory("memory ran out (" + (opencv ? opencv->err : std::string(cause.what())) + ")");
}

bool avoid_thread_pool_under_memory_limit()
{
    if (!limited(RLIMIT_AS) && !limited(RLIMIT_DATA))
        return false;
    // Any exception from this call goes on to start_under_memory_limit, which sorts it.
    cv::setNumThreads(1);
    return true;
}

} // namespace tavro

namespace tavro {

bool start_under_memory_limit(const char* program)
{
    try {
        avoid_thread_pool_under_memory_limit();
        return true;
    } catch (const std::exception& error) {
        // Only memory exhaustion becomes the start-up message; any other exception goes on to the
        // caller.
        if (!means_out_of_memory(error))
            throw;
    }
    // Written without the heap: there is no room in it.
    std::fprintf(stderr, "%s: memory ran out at start-up (the memory limit, ulimit -v, is %llu MB)\n", program,
                 limit_megabytes());
    return false;
}

} // namespace tavro

namespace tavro {

void refuse_start_without_room(const char* program, unsigned megabytes)
{
    const unsigned long long limit = limit_megabytes();
    if (limit == 0)
        return;
    // The libraries are mapped, not yet started: what they take is known.
    unsigned long long mapped = 0;
    const int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        char text[8192];
        const ssize_t got = ::read(file, text, sizeof text - 1);
        ::close(file);
        // got is -1 when the read fails, so the text is then empty; one byte of the buffer is kept
        // for the terminator.
        text[got > 0 ? got : 0] = '\0';
        // The leading newline makes the match start a line. VmSize is given in kB, so the number
        // after the 8-character tag, divided by 1024, is MB; without the file or the field, mapped
        // stays 0.
        if (const char* line = std::strstr(text, "\nVmSize:"))
            mapped = std::strtoull(line + 8, nullptr, 10) / 1024;
    }
    // For example, a limit of 1024 MB with 300 MB mapped and 800 needed gives 1024 < 1100, so the
    // process ends.
    if (limit >= mapped + megabytes)
        return;
    char line[300];
    const int length = std::snprintf(line, sizeof line,
                                     "%s: the memory limit (ulimit -v) of %llu MB leaves less than the %u MB it "
                                     "needs to start (%llu MB are taken by its code and libraries)\n",
                                     program, limit, megabytes, mapped);
    // Clamped to the buffer because snprintf returns the untruncated length; _exit then ends the
    // process without running atexit handlers or static destructors.
    if (length > 0 && ::write(STDERR_FILENO, line, std::min<std::size_t>(sizeof line - 1, std::size_t(length))) < 0) {
        // Nothing more can be said.
    }
    ::_exit(1);
}

} // namespace tavro
