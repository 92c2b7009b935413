#pragma once

#include <stdexcept>
#include <string>

// Why a photo file could not be read or written.
enum class ImageIOFailure {
    Unreadable,  // missing, unopenable or unreadable file
    NotAnImage,  // neither a JPEG nor a PNG
    Corrupt,     // truncated or damaged data, zero dimensions
    Unsupported, // a valid file in a form this reader does not take (CMYK JPEG)
    TooLarge,    // over the pixel cap: refused before any pixel buffer exists
    WriteFailed, // the output could not be written or put in place
    Interrupted, // the caller's cancel flag was set before the output was put in place
};

// A failed read or write. what() names the file and the reason.
class ImageIOError : public std::runtime_error {
public:
    ImageIOError(ImageIOFailure failure, const std::string& path, const std::string& reason);

    ImageIOFailure failure() const { return failure_; }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    ImageIOFailure failure_;
    std::string path_;
    std::string reason_;
};
