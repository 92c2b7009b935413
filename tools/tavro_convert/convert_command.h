#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// The exit statuses of tavro_convert (also listed by --help and the README).
enum ExitStatus : int {
    kConverted = 0,
    kInternalError = 1,   // a missing or broken tracker data file, memory ran out, an unexpected failure,
                          // or --help whose usage could not be written
    kBadUsage = 2,        // wrong arguments, unknown output type, output names the input or is too long
    kNoConversion = 3,    // no face found or none tracked: the engine returned nothing
    kUnreadableInput = 4, // missing, unreadable, damaged, too large, or not a JPEG/PNG
    kWriteFailed = 5,     // the output could not be written; nothing is left behind
    kInterrupted = 130,   // stopped by SIGINT or SIGTERM before a result was written
};

// Runs the command for the given arguments (without the program name).
// Diagnostics of its own go to `err`; the help text to `out`; the engine
// writes its lines to standard output itself. `cancel` is the engine's
// cancel flag, checked before each face and, once the output file is
// complete, before it is put in place (nothing is written when it is set
// by then). `beginWriting`, when given, is called once before anything is
// written, after the conversion: the caller's interrupts may end the
// process at once before it, not after.
int runConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                      const std::atomic<bool>& cancel, const std::function<void()>& beginWriting = nullptr);
