// The storyboard reader (the bundle's *.storyboard files).
#include "UIKit/UIStoryboard.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    UIStoryboard::storyboardWithText("fuzzed", text, &error);
    return 0;
}
