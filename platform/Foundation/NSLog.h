#pragma once

#include <cstddef>
#include <string>

// The system log. Writes one line (the formatted message and a newline) to
// standard error; safe to call from any thread.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The longest part of an outside value a log line quotes, in bytes.
constexpr std::size_t kNSLogQuoteLimit = 512;

// An outside value (a path, a setting, a message that holds one) as a log
// line quotes it: every control character written as "\n", "\r", "\t" or
// "\xNN", so the line stays one line; of a value over `limit` bytes only
// its first and last limit/2 bytes or so (never cut inside a UTF-8
// character), with "...(N bytes)..." between them, so a huge value cannot
// flood the log.
std::string NSLogQuoted(const std::string& value, std::size_t limit = kNSLogQuoteLimit);
