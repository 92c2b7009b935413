#pragma once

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
// writes its lines to standard output itself. An interrupt is the
// caller's to handle (removeOutputsOnInterrupt): the output is written
// through an NSAtomicFile, which leaves nothing at OUTPUT when the process
// ends before it is in place.
int runConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
