#pragma once

#include <string>

// Gives: the value of the environment variable `name`; "" when it is unset
// or set to nothing, which every caller treats alike.
std::string NSEnvironmentValue(const char* name);
