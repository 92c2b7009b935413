#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// What the memory benchmarks measure each run with: a child process of its
// own, its memory as the kernel counts it, and the high-water mark reset
// once the code is paged in.

// A field of /proc/self/status in bytes (the kernel reports kB); 0 when the
// field is not there.
inline double statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stod(line.substr(field.size() + 1)) * 1024.0;
    return 0;
}

// Starts the peak resident size (VmHWM) again from the present size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs body in a forked child and gives its exit status (the int body
// returns), or 1 when it did not exit normally. Output buffered before the
// fork is written once.
template <class F>
int inChild(F body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int code = body();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
