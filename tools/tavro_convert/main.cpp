#include "convert_command.h"

#include "Foundation/FileWriting.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// The engine checks this flag before each face and the write checks it
// before the output is put in place, so a first interrupt ends the run
// cleanly with nothing written.
std::atomic<bool> cancelRequested{false};

// Interrupts are taken by one thread with sigwait rather than by a handler,
// so that they may take locks: all threads block them (the mask is
// inherited), and only this one waits for them. A second interrupt ends
// the process at once, after removing an unfinished output file.
void watchInterrupts(sigset_t interrupts)
{
    for (;;) {
        int number = 0;
        if (::sigwait(&interrupts, &number) != 0)
            continue;
        if (cancelRequested.exchange(true)) {
            NSAtomicFile::removeUnfinishedFiles();
            static const char message[] = "tavro_convert: interrupted again; stopped, nothing written\n";
            if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
                // Nothing more can be said.
            }
            std::_Exit(kInterrupted);
        }
    }
}

void takeInterrupts()
{
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
    std::thread(watchInterrupts, interrupts).detach();
    // Over a file-size limit a write fails with EFBIG, reported as a write
    // failure, instead of the signal ending the process mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

int main(int argc, char** argv)
{
    takeInterrupts();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runConvertCommand(args, std::cout, std::cerr, cancelRequested);
}
