#pragma once

#include <exception>

namespace ImageIO {

// The reason the app's screens give when a photo could not be decoded or
// drawn for want of memory.
constexpr const char* kMemoryRanOut = "memory ran out";

// Requires nothing.
// Gives: true when `error` says that memory ran out rather than that the
// photo is at fault: std::bad_alloc, OpenCV's "Insufficient memory"
// (StsNoMem), or a thread that could not be started for want of memory or
// resources (std::system_error EAGAIN or ENOMEM: under an address-space
// limit it is the new thread's stack that does not fit). The same memory,
// later, may be enough.
bool meansOutOfMemory(const std::exception& error);

} // namespace ImageIO
