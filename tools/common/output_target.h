#pragma once

#include <optional>
#include <string>
#include <vector>

// The rules every tool applies to a file it is about to write, checked
// before its long work starts, so that a bad output is reported at once and
// nothing the run reads is ever replaced.

// Why an output path cannot be used.
enum class OutputProblem {
    NoName,             // the path is empty
    NameTooLong,        // a name in it is over the 255 bytes a file name
                        // may have, or the whole over the 4,095 of a path
    NamesTheInput,      // it is one of the run's inputs under some spelling
                        // (symbolic or hard link, "./" or "..")
    NotAFile,           // something other than a regular file is there: a
                        // folder, a FIFO, a device or a socket
    NoSuchFolder,       // its folder does not exist
    FolderRefusesFiles, // its folder takes no new file (no permission, a
                        // read-only or full file system)
};

// Requires nothing of the paths; an input that does not exist is compared by
// its resolved path.
// Gives: nothing when `output` may be written, else the first problem found.
// The folder is asked whether this process may make files in it.
std::optional<OutputProblem> checkOutputTarget(const std::vector<std::string>& inputs,
                                               const std::string& output);
std::optional<OutputProblem> checkOutputTarget(const std::string& input, const std::string& output);

// The problem as a phrase to follow the output's name and ": ", e.g. "it is
// an input of this run; refusing to overwrite it".
std::string outputProblemText(OutputProblem problem);

// Makes the folder `folder` (and the folders above it) when missing.
// Gives "" when a folder is there, else the system's reason ("Permission
// denied", "Read-only file system", "Not a directory", ...), never hidden
// by a later look at the path.
std::string makeOutputFolder(const std::string& folder);
