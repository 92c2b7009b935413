/*
 * Points descriptor 1 at /dev/null for the object's lifetime. The constructor flushes pending
 * output, keeps a duplicate of the real descriptor in saved_ and puts /dev/null in its place. The
 * destructor flushes what was written meanwhile into /dev/null and restores the duplicate.
 */
#include "quiet_stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace tavro_training {

quiet_stdout::quiet_stdout()
{
    // What was written before belongs where it was meant to go.
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0)
        throw std::runtime_error("cannot keep standard output aside");
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // On failure every descriptor opened here is closed before throwing, so a constructor that
    // throws leaves none open.
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        if (null >= 0)
            ::close(null);
        ::close(saved_);
        throw std::runtime_error("cannot open /dev/null");
    }
    ::close(null);
}

quiet_stdout::~quiet_stdout()
{
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

} // namespace tavro_training
