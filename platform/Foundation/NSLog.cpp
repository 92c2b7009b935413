/*
 * Formats printf-style messages into one string and writes it to standard error under a lock. Also
 * renders outside values for log lines, with control bytes escaped and long values shortened to
 * their two ends.
 */
#include "Foundation/NSLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

void NSLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first pass only measures the text. It works on a copy because a va_list consumed by one
    // vsnprintf cannot be reused.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    line += '\n';

    // One write per line, so lines from several threads never interleave.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

namespace {
// The bytes from `begin` to `end`, as a log line may show them.
void appendEscaped(std::string& out, const std::string& value, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else
            out += static_cast<char>(c);
    }
}

bool insideCharacter(const std::string& value, std::size_t at)
{
    // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting there would split it.
    return at < value.size() && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80;
}
} // namespace

std::string NSLogQuoted(const std::string& value, std::size_t limit)
{
    std::string quoted;
    if (value.size() <= limit) {
        appendEscaped(quoted, value, 0, value.size());
        return quoted;
    }
    // Both ends: a path's folder is at its start, an error's reason at its
    // end.
    std::size_t head = limit / 2;
    while (head > 0 && insideCharacter(value, head))
        --head;
    // Example: with a limit of 512 and a 2000-byte value, the bytes 0 to 255 and 1744 to the end
    // are kept. Either end shrinks rather than split a character.
    std::size_t tail = value.size() - (limit - limit / 2);
    while (tail < value.size() && insideCharacter(value, tail))
        ++tail;
    appendEscaped(quoted, value, 0, head);
    quoted += "...(" + std::to_string(value.size()) + " bytes)...";
    appendEscaped(quoted, value, tail, value.size());
    return quoted;
}
