#pragma once

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include <csetjmp>

namespace ImageIO {

// Replaces libjpeg's error handling, whose default ends the process: a
// fatal error records its message and long-jumps back to the setjmp of the
// step that was running. Steps that setjmp hold no object with a destructor.
struct JpegErrorTrap {
    jpeg_error_mgr manager; // first member: libjpeg hands back its address
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    // Set when the error was an allocation that the system refused: memory
    // ran out, and the file is not at fault.
    bool memoryRanOut = false;

    // Installs the trap; returns the manager for cinfo.err.
    jpeg_error_mgr* install();
    // Ends the running step with a message of our own.
    [[noreturn]] void fail(const char* text);
};

} // namespace ImageIO
