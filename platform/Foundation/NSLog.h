#pragma once

// The system log. Writes one line (the formatted message and a newline) to
// standard error; safe to call from any thread.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
