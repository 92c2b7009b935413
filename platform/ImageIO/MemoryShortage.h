#pragma once

#include <exception>
#include <new>

namespace ImageIO {

// The reason the app's screens give when a photo could not be decoded or
// drawn for want of memory.
constexpr const char* kMemoryRanOut = "memory ran out";

// Requires nothing.
// Gives: true when `error` says that memory ran out rather than that the
// photo is at fault: std::bad_alloc (CodecMemoryShortage among them),
// OpenCV's "Insufficient memory" (StsNoMem), or a thread that could not be
// started for want of memory or resources (std::system_error EAGAIN or
// ENOMEM: under an address-space limit it is the new thread's stack that
// does not fit). The same memory, later, may be enough.
bool meansOutOfMemory(const std::exception& error);

// An allocation that failed inside a codec library (libjpeg, libpng) while
// it decoded a photo. It is a std::bad_alloc, so that every caller that
// takes memory running out as such takes this one too, rather than the
// photo being called damaged; what() keeps the library's own words.
class CodecMemoryShortage : public std::bad_alloc {
public:
    // Requires: `codec` and `message` NUL-terminated; the text past 255
    // bytes is dropped. Gives: what() "CODEC: MESSAGE".
    CodecMemoryShortage(const char* codec, const char* message) noexcept;
    const char* what() const noexcept override;

private:
    // A fixed buffer: copying an exception must not throw.
    char what_[256] = {};
};

} // namespace ImageIO
