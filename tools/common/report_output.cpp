#include "report_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tavro_training {

int report_written(const std::string& name, int status, std::ostream& errors)
{
    errno = 0;
    // The C++ stream writes through stdio's buffer; flushing it flushes
    // that buffer, and a failure on the way leaves both streams marked.
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !std::ferror(stdout) && std::cout.good())
        return status;
    // A failure before the last flush leaves no reason behind.
    errors << name << ": cannot write to standard output: "
           << (reason != 0 ? std::strerror(reason) : "an earlier write failed") << "\n";
    return 1;
}

} // namespace tavro_training
