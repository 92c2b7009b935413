#pragma once

#include <optional>
#include <string>

// Reading the small files of the per-user folder, which anyone with access
// to the folder may have replaced by something else.

// Reads the whole regular file at `path`.
// Requires nothing of the path.
// Gives: its bytes; nothing when it is missing, unreadable, larger than
// `limit` bytes, or not a regular file (a FIFO would block the reader for
// ever, a device never end). The reason then goes to `problem` when given,
// as a phrase to follow the file's name and ": ": "cannot be opened: " or
// "cannot be read: " and the system's message, "not a regular file", or
// "larger than " and the limit ("64 MiB", or in bytes when not whole MiB).
// A file whose size is over the limit is refused before any of it is read.
std::optional<std::string> NSReadRegularFile(const std::string& path, std::string* problem = nullptr,
                                             std::size_t limit = 16u << 20);
