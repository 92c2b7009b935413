#pragma once

#include <string>
#include <sys/resource.h>
#include <vector>

namespace tavro_test {

// How a run of one of the built tools ended.
struct tool_outcome {
    int status = -1;   // the exit status; -1 when a signal ended it
    bool hung = false; // still running after the time allowed, then killed
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs the tool `name` built beside this test program with `args`, standard
// input from /dev/null, in the test's working folder. `file_size_limit`
// (bytes, 0 for none) is the child's RLIMIT_FSIZE, `address_space_limit`
// (bytes, 0 for none) its RLIMIT_AS (`ulimit -v`). A tool still running
// after `allowed_seconds` (a safety net for a tool that waits for ever, far
// above any run's time) is killed and reported as hung. A `standard_output`
// path (e.g. "/dev/full") takes the tool's standard output instead of the
// outcome's `out`.
tool_outcome run_built_tool(const std::string& name, const std::vector<std::string>& args,
                            rlim_t file_size_limit = 0, int allowed_seconds = 60,
                            const std::string& standard_output = "", rlim_t address_space_limit = 0);

} // namespace tavro_test
