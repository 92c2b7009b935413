#include "convert_command.h"

#include "Foundation/FileWriting.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace {

// The engine checks this flag before each face, so a first interrupt ends
// the run cleanly with nothing written.
std::atomic<bool> cancelRequested{false};

sigset_t interruptSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// An interrupt that has come, whether or not the watcher below has taken
// it yet: the watcher sets the flag before it takes a signal off the
// pending set, so one of the two always shows it.
bool interrupted()
{
    if (cancelRequested.load())
        return true;
    sigset_t pending;
    if (::sigpending(&pending) != 0)
        return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

// Interrupts are taken by one thread rather than by a handler, so that they
// may take locks: every thread blocks them (the mask is inherited), and this
// one learns of them through a signal descriptor. A second interrupt ends
// the process at once, after removing an unfinished output file.
void watchInterrupts(int descriptor)
{
    for (;;) {
        struct pollfd ready {
            descriptor, POLLIN, 0
        };
        if (::poll(&ready, 1, -1) <= 0)
            continue;
        if (cancelRequested.exchange(true)) {
            NSAtomicFile::removeUnfinishedFiles();
            static const char message[] = "tavro_convert: interrupted again; stopped, nothing written\n";
            if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
                // Nothing more can be said.
            }
            std::_Exit(kInterrupted);
        }
        struct signalfd_siginfo taken {};
        if (::read(descriptor, &taken, sizeof taken) < 0) {
            // Nothing to take: another thread cannot have taken it, all block it.
        }
    }
}

void takeInterrupts()
{
    const sigset_t signals = interruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int descriptor = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (descriptor >= 0)
        std::thread(watchInterrupts, descriptor).detach();
    else
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr); // then an interrupt ends the process
    // Over a file-size limit a write fails with EFBIG, reported as a write
    // failure, instead of the signal ending the process mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

int main(int argc, char** argv)
{
    takeInterrupts();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runConvertCommand(args, std::cout, std::cerr, cancelRequested, interrupted);
}
