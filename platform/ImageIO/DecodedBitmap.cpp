/*
 * Holds the steps shared by the decoders and readImage: refusing impossible headers, taking pixel
 * memory, flattening alpha over white, and turning the bytes into a picture. A decoder checks its
 * header with checkDimensions before calling allocate, then fills the rows. readImage may then
 * flatten the bitmap and finally passes it to makeImage, which moves the pixel vector away, so the
 * bitmap is spent after that call.
 */
#include "ImageIO/DecodedBitmap.h"

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSData.h"
#include "Foundation/NSProcessMemory.h"

#include <new>

#include <utility>

namespace ImageIO {

void DecodedBitmap::allocate(uint32_t w, uint32_t h, int c)
{
    width = w;
    height = h;
    channels = c;
    // The size uses width and channels through rowBytes, so they must be set first, as above;
    // every byte starts at zero.
    pixels.assign(rowBytes() * height, 0);
}

void checkDimensions(const std::string& path, uint64_t width, uint64_t height, const DecodeOptions& options)
{
    if (width == 0 || height == 0)
        throw ImageIOError(ImageIOFailure::Corrupt, path,
                           "picture has a zero dimension (" + std::to_string(width) + " x "
                               + std::to_string(height) + ")");
    // Both sides fit in 32 bits in either format, so the product cannot wrap.
    if (width * height > options.maxPixels)
        throw ImageIOError(ImageIOFailure::TooLarge, path,
                           "picture of " + std::to_string(width) + " x " + std::to_string(height)
                               + " pixels exceeds the limit of " + std::to_string(options.maxPixels)
                               + " pixels");
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        throw ImageIOError(ImageIOFailure::TooLarge, path,
                           "picture of " + std::to_string(width) + " x " + std::to_string(height)
                               + " pixels has a side over the limit of " + std::to_string(kMaxPictureSide)
                               + " pixels");
    // Only a full decode (minimumSide 0) is checked, against the RGBA worst case of 4 bytes a
    // pixel. It throws std::bad_alloc rather than ImageIOError, so running short of memory is not
    // blamed on the file.
    if (options.keepFree > 0 && options.minimumSide == 0
        && !NSProcessMemoryLeavesRoom(static_cast<std::size_t>(width * height * 4), options.keepFree))
        throw std::bad_alloc();
}

void flattenOverWhite(DecodedBitmap& bitmap)
{
    if (bitmap.channels != 4)
        return;
    const size_t count = size_t(bitmap.width) * bitmap.height;
    // Converted in place, then the vector is cut to 3 bytes a pixel and its spare capacity handed
    // back.
    flattenOverWhite(bitmap.pixels.data(), bitmap.pixels.data(), count);
    bitmap.channels = 3;
    bitmap.pixels.resize(count * 3);
    bitmap.pixels.shrink_to_fit();
}

void flattenOverWhite(const uint8_t* rgba, uint8_t* rgb, size_t count)
{
    // In place: each 3-byte output lies at or before its 4-byte input.
    for (size_t i = 0; i < count; ++i, rgba += 4, rgb += 3) {
        const unsigned alpha = rgba[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = uint8_t((rgba[c] * alpha + 255u * (255u - alpha) + 127u) / 255u);
    }
}

UIImagePtr makeImage(DecodedBitmap&& bitmap)
{
    // Everything CGImageCreate needs is read into locals first, because the pixel vector is moved
    // out of the bitmap below.
    const size_t bytesPerRow = bitmap.rowBytes();
    const bool grey = bitmap.channels == 1;
    const uint32_t alphaInfo = bitmap.channels == 4 ? kCGImageAlphaLast : kCGImageAlphaNone;
    const size_t width = bitmap.width;
    const size_t height = bitmap.height;
    const size_t bitsPerPixel = 8 * size_t(bitmap.channels);
    const UIImageOrientation orientation = bitmap.orientation;
    CGColorSpaceRef space = grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB();
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(
        NSData::dataWithVector(std::move(bitmap.pixels)));
    CGImageRef image = CGImageCreate(width, height, 8, bitsPerPixel, bytesPerRow, space, alphaInfo, provider,
                                     nullptr, false, kCGRenderingIntentDefault);
    // The picture has scale 1 and carries the decoder's orientation, with the bitmap left as
    // stored.
    return UIImage::imageWithCGImage(image, 1, orientation);
}

} // namespace ImageIO
