#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// An assertion that stays on in release builds: the tracker's models index
// raw buffers with counts taken from the data, so a broken precondition must
// stop the process instead of reading past the end of a matrix.
#define TAVRO_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::tavro::assertion_failed(#expr, __func__, __FILE__, __LINE__))

namespace tavro {

[[noreturn]] inline void assertion_failed(const char* expr, const char* function, const char* file, int line)
{
    const char* base = std::strrchr(file, '/');
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d.\n", expr, function,
                 base ? base + 1 : file, line);
    std::fflush(stderr);
    std::abort();
}

} // namespace tavro
