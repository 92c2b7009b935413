#pragma once

#include "Foundation/FileWriting.h"

#include <string>
#include <sys/types.h>

// Writing a tool's output file whole or not at all.

// Gives the file `made`, about to be renamed over `target`, what
// NSAtomicFile gives a tool's output: the rwx bits, group and owner of the
// regular file it replaces (the owner and group where this process may set
// them), else what the umask leaves of 0666. For outputs made elsewhere and
// renamed into place.
// Gives: false, with errno, when `made` cannot be opened.
bool giveOutputPermissions(const std::string& made, const std::string& target);

// Replaces `path` with `bytes` through an NSAtomicFile (a temporary file
// beside it, renamed into place; removed on every failure), which keeps a
// replaced file's permissions and gives a new one what the umask allows.
// Requires: the path passed checkOutputTarget.
// Gives: the whole new file in place; throws std::runtime_error("cannot
// write PATH: REASON") otherwise, the old file (if any) untouched.
void writeOutputFile(const std::string& path, const std::string& bytes);

// Makes a write over the file-size limit fail with EFBIG, reported as a
// write failure, instead of SIGXFSZ ending the process mid-write with its
// temporary file left behind. For a tool's main, before anything is written.
void takeFileSizeLimitAsError();

// How many outputs a tool writes. A tool with one has succeeded once it is
// in place: an interrupt from then on no longer ends it.
using ToolOutputs = NSAtomicFile::NSOutputs;

// From now on a SIGINT or SIGTERM ends the tool with status 130, having
// written `message` (a literal, e.g. "NAME: interrupted\n") once to standard
// error, and leaves no output's temporary file behind: a file being written
// is discarded, never put in place (NSAtomicFile::endProcessOnInterrupts).
// A signal the tool was started ignoring stays ignored.
// For a tool's main, once, before anything is written or any thread starts.
void removeOutputsOnInterrupt(const char* message, ToolOutputs outputs);
