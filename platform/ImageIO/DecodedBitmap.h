#pragma once

#include "ImageIO/ImageIO.h"
#include "UIKit/UIImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ImageIO {

// Pixels fresh from a decoder: 8-bit, tightly packed rows, 1 (grey),
// 3 (R, G, B) or 4 (R, G, B, straight alpha) channels.
struct DecodedBitmap {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    UIImageOrientation orientation = UIImageOrientation::Up;

    size_t rowBytes() const { return size_t(width) * size_t(channels); }
    // Takes the pixel memory; called only once the header has passed
    // checkDimensions.
    void allocate(uint32_t w, uint32_t h, int c);
};

// Refuses zero sides, sides over kMaxPictureSide and pictures over the
// pixel cap, before any pixel memory is taken.
void checkDimensions(const std::string& path, uint64_t width, uint64_t height, const DecodeOptions& options);

// Composites RGBA over white and drops the alpha channel.
void flattenOverWhite(DecodedBitmap& bitmap);
// The same for `count` pixels: R, G, B, A in, R, G, B out. In place when
// rgb == rgba.
void flattenOverWhite(const uint8_t* rgba, uint8_t* rgb, size_t count);

// Hands the pixels to a picture without copying them.
UIImagePtr makeImage(DecodedBitmap&& bitmap);

} // namespace ImageIO
