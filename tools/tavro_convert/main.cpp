#include "convert_command.h"

#include <atomic>
#include <csignal>
#include <iostream>

namespace {

// The engine checks this flag before each face; a signal sets it so that a
// run ends cleanly with nothing written. A second signal ends the process.
std::atomic<bool> cancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onSignal(int number)
{
    cancelRequested.store(true);
    std::signal(number, SIG_DFL);
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runConvertCommand(args, std::cout, std::cerr, cancelRequested);
}
