// Photo files as tavro_convert and the app read them: JPEG (with its EXIF
// orientation) and PNG, chosen by signature, then turned upright; half
// of the inputs (by their size) are decoded as the picker's thumbnails are,
// a JPEG at a reduced scale, a PNG row by row, both averaged in blocks.
#include "fuzz_scratch.h"

#include "ImageIO/ImageIO.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::write_scratch_file("photo", data, size);
    ImageIO::DecodeOptions options;
    // A picture may take 4 bytes a pixel, twice over when turned upright:
    // with this cap any allocation past the run's malloc limit is a fault of
    // the reader, not the size of the picture.
    options.maxPixels = 4'000'000;
    options.flattenAlpha = size % 2 == 1;
    if (size % 4 >= 2)
        options.minimumSide = 157;
    try {
        const UIImagePtr image = ImageIO::readImage(path, options);
        if (image)
            ImageIO::uprightPixels(*image);
    } catch (const ImageIOError&) {
    }
    return 0;
}
