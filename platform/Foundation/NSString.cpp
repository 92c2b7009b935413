/*
 * Parses a leading decimal float leniently. White space and a sign are skipped, number_end finds
 * the longest prefix of digits, point, digits and exponent, and from_chars converts only that
 * prefix. Trailing text is ignored, and text with no number gives 0. Also trims spaces, tabs, CR
 * and LF from both ends of a string.
 */
#include "Foundation/NSString.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {
size_t skip_digits(const std::string& text, size_t i)
{
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// End of the longest prefix from start that reads as a decimal number
// without its sign, or start when there is none.
size_t number_end(const std::string& text, size_t start)
{
    size_t end = skip_digits(text, start);
    bool digits = end > start;
    if (end < text.size() && text[end] == '.') {
        const size_t fraction_end = skip_digits(text, end + 1);
        digits = digits || fraction_end > end + 1;
        end = fraction_end;
    }
    // A lone "." has no digits and is no number.
    if (!digits)
        return start;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const size_t exponent_end = skip_digits(text, exponent);
        // An 'e' with no digits after it is left out of the number, so "2e" and "2e+" both read as
        // 2.
        if (exponent_end > exponent)
            end = exponent_end;
    }
    return end;
}
} // namespace

float NSStringFloatValue(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t end = number_end(text, i);
    if (end == i)
        return 0.f;
    float value = 0.f;
    const auto [ptr, error] = std::from_chars(text.data() + i, text.data() + end, value);
    (void)ptr;
    // Example: "1e40" overflows float, but as a double it is 1e40, so the result is infinity;
    // "1e-50" reads as a double below 1 and gives 0.
    if (error == std::errc::result_out_of_range) {
        // Too large overflows to infinity; too small underflows to zero.
        double wide = 0;
        const auto parsed = std::from_chars(text.data() + i, text.data() + end, wide);
        bool tiny = parsed.ec == std::errc() && std::abs(wide) < 1;
        // Beyond double's range the exponent's sign decides: "1e-400" gives 0 and "1e400" gives
        // infinity.
        if (parsed.ec != std::errc()) {
            const size_t e = text.find_first_of("eE", i);
            tiny = e < end && text[e + 1] == '-';
        }
        value = tiny ? 0.f : HUGE_VALF;
    }
    return negative ? -value : value;
}

std::string NSStringByTrimmingWhitespace(const std::string& text)
{
    constexpr const char* kWhitespace = " \t\r\n";
    const auto first = text.find_first_not_of(kWhitespace);
    // An empty string, or one of white space only, gives an empty string.
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}
