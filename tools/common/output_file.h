#pragma once

#include <string>
#include <sys/types.h>

// Writing a tool's output file whole or not at all.

// The permission bits a tool's output gets, as NSAtomicFile gives them:
// the rwx bits of the regular file it replaces, else what the umask leaves
// of 0666. For outputs made elsewhere and renamed into place.
mode_t outputFileMode(const std::string& path);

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

// From now on a SIGINT or SIGTERM ends the tool with status 130, having
// written `message` (a literal, e.g. "NAME: interrupted\n") to standard
// error, and leaves no output's temporary file behind: a file being written
// is discarded, never put in place (NSAtomicFile::endProcessOnInterrupts).
// For a tool's main, once, before anything is written or any thread starts.
void removeOutputsOnInterrupt(const char* message);
