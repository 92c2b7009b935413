/*
 * Wraps getenv so that an unset variable reads as an empty string.
 */
#include "Foundation/NSProcessInfo.h"

#include <cstdlib>

std::string NSEnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
