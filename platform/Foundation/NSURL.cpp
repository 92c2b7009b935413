#include "Foundation/NSURL.h"

#include <cctype>

std::shared_ptr<NSURL> NSURL::fileURLWithPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    return std::make_shared<NSURL>("file://" + path, path, true);
}

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text)
{
    const auto colon = text.find(':');
    // An empty scheme or one starting with a digit, as in ":x" or "1a:x", gives nil.
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return nullptr;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return nullptr;
    }
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return nullptr;
    const bool file = text.compare(0, 7, "file://") == 0;
    return std::make_shared<NSURL>(text, file ? text.substr(7) : std::string(), file);
}
