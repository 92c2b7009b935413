/*
 * Tells memory running out from other failures by an exception's dynamic type and error code, and
 * builds the codec's bad_alloc around a message formatted into its fixed buffer.
 */
#include "ImageIO/MemoryShortage.h"

#include <opencv2/core.hpp>

#include <cstdio>
#include <system_error>

namespace ImageIO {

bool meansOutOfMemory(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return true;
    if (const auto* opencv = dynamic_cast<const cv::Exception*>(&error))
        return opencv->code == cv::Error::StsNoMem;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code() == std::errc::resource_unavailable_try_again
            || system->code() == std::errc::not_enough_memory;
    return false;
}

CodecMemoryShortage::CodecMemoryShortage(const char* codec, const char* message) noexcept
{
    // snprintf stops at the buffer's end and always ends the text with a NUL, so what() stays a
    // valid string.
    std::snprintf(what_, sizeof what_, "%s: %s", codec, message);
}

const char* CodecMemoryShortage::what() const noexcept { return what_; }

} // namespace ImageIO
