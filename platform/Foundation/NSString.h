#pragma once

#include <string>

// floatValue of a string, with the platform's rules: leading white space is
// skipped, then the longest prefix that reads as a decimal number (optional
// sign, digits, optional fraction and exponent) is converted; no such
// prefix gives 0. "7.1.2" gives 7.1f, "abc" gives 0.
float NSStringFloatValue(const std::string& text);

// The text without the white space (spaces, tabs, carriage returns and line
// feeds) at its start and end; all white space gives "".
std::string NSStringByTrimmingWhitespace(const std::string& text);
