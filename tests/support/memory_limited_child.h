#pragma once

// Runs code in a child process whose address space may grow only a little
// (RLIMIT_AS), as `ulimit -v` limits a user's app: what is measured is how
// the code behaves when memory runs out, not where the limit lies.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace tavro_test {

// The process's address space in bytes (VmSize); 0 when unknown.
inline std::size_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Lets the process's address space grow by at most `headroom` bytes past
// its present size (RLIMIT_AS); false when the limit cannot be set.
inline bool limitAddressSpaceGrowth(std::size_t headroom)
{
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = addressSpaceBytes() + headroom;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs body() in a forked child, whose address space may grow by at most
// `headroom` bytes past its size at the fork, and gives the child's wait
// status; the child exits with what body returns, or 121 when body throws. The child has only the
// calling thread: body must not wait for the dispatch workers or other
// threads of the parent. Requires a build without a sanitizer that
// reserves address space (sanitizer_reserves_address_space).
template <class Body>
int inMemoryLimitedChild(std::size_t headroom, Body body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!limitAddressSpaceGrowth(headroom))
            std::_Exit(120);
        // Nothing leaves the child: an exception that the test framework
        // caught there would go on running the parent's tests.
        int code = 121;
        try {
            code = body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the child ended on an exception: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "the child ended on an exception\n");
        }
        std::fflush(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

} // namespace tavro_test
