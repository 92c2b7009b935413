#pragma once

#include "Foundation/NSObject.h"

#include <memory>
#include <string>

// A URL: a file URL made from a path, or a web link made from text.
class NSURL : public NSObject {
public:
    // nil for an empty path.
    static std::shared_ptr<NSURL> fileURLWithPath(const std::string& path);
    // nil unless the text is an absolute URL: a scheme of letters, digits,
    // '+', '-' or '.', then ':' and a rest without spaces or control
    // characters.
    static std::shared_ptr<NSURL> URLWithString(const std::string& text);

    const std::string& absoluteString() const { return text_; }
    bool isFileURL() const { return file_; }
    // The file-system path of a file URL; empty otherwise.
    std::string path() const { return file_ ? path_ : std::string(); }

    NSURL(std::string text, std::string path, bool file)
        : text_(std::move(text)), path_(std::move(path)), file_(file)
    {
    }

private:
    std::string text_;
    std::string path_;
    bool file_;
};
using NSURLPtr = std::shared_ptr<NSURL>;
