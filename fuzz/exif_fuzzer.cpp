// A JPEG's APP1 payload, read for the picture's orientation.
#include "ImageIO/ExifOrientation.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageIO::orientationFromExif(data, size);
    return 0;
}
