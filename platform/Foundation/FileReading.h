#pragma once

#include <optional>
#include <string>

// Reading the small files of the per-user folder, which anyone with access
// to the folder may have replaced by something else.

// Reads the whole regular file at `path`.
// Requires nothing of the path.
// Gives: its bytes; nothing when it is missing, unreadable, larger than
// `limit` bytes, or not a regular file (a FIFO would block the reader for
// ever, a device never end), with the reason in `problem` when given.
std::optional<std::string> NSReadRegularFile(const std::string& path, std::string* problem = nullptr,
                                             std::size_t limit = 16u << 20);
