#include "convert_command.h"
#include "memory_limits.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// What an interrupt does depends on how far the run has come. Until the
// output is begun nothing has been written, so the process ends at once,
// from the handler, whatever step it is in. Once it is begun a temporary
// file may exist, which only the writer can remove: the interrupt asks the
// write to stop short of putting the file in place.
enum Phase : int {
    kConverting, // nothing written yet
    kEnding,     // an interrupt is ending the process
    kWriting,    // the output is being written
};

std::atomic<int> phase{kConverting};
std::atomic<bool> cancelRequested{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the interrupt handler may only use lock-free atomics");

// Async-signal-safe: lock-free atomics, write and _exit only.
extern "C" void onInterrupt(int)
{
    int expected = kConverting;
    if (phase.compare_exchange_strong(expected, kEnding)) {
        static const char message[] = "tavro_convert: interrupted; nothing written\n";
        if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
            // Nothing more can be said.
        }
        ::_exit(kInterrupted);
    }
    cancelRequested.store(true);
}

// Called before anything is written. When an interrupt on another thread
// has already begun to end the process, this thread waits for the end
// rather than start a file nobody would remove.
void beginWriting()
{
    int expected = kConverting;
    if (phase.compare_exchange_strong(expected, kWriting))
        return;
    for (;;)
        ::pause();
}

void takeInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Reads and writes under way go on after the handler returns.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Over a file-size limit a write fails with EFBIG, reported as a write
    // failure, instead of the signal ending the process mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

// Measured: past its code and libraries, the smallest room in which it starts
// (its libraries' constructors included), with a margin.
TAVRO_REFUSE_START_WITHOUT_ROOM("tavro_convert", 8);

int main(int argc, char** argv)
{
    takeInterrupts();
    if (!tavro::start_under_memory_limit("tavro_convert"))
        return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runConvertCommand(args, std::cout, std::cerr, cancelRequested, beginWriting);
}
