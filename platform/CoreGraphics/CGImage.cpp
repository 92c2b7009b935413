/*
 * Checks and stores image descriptions, and copies an image's pixels into packed OpenCV matrices
 * for the face search. layout_of works out, from the component count, pixel size and alpha info,
 * where colour and alpha sit in each pixel. wrap_rows lays a matrix over the provider's bytes
 * without copying them, and colour_values and rgba_values pick channels out of it with
 * mixChannels. CGImageCreate rejects sizes, formats and data lengths it cannot hold before it
 * fills in a CGImage that shares the provider and colour space.
 */
#include "CoreGraphics/CGImage.h"

#include "CoreGraphics/CGBitmapPixels.h"

#include <opencv2/imgproc.hpp>

namespace cg_pixels {

bool has_alpha(uint32_t alpha_info)
{
    return alpha_info == kCGImageAlphaPremultipliedLast || alpha_info == kCGImageAlphaPremultipliedFirst
        || alpha_info == kCGImageAlphaLast || alpha_info == kCGImageAlphaFirst;
}

// Skip-first is included because its padding byte also comes before the colour.
bool alpha_first(uint32_t alpha_info)
{
    return alpha_info == kCGImageAlphaPremultipliedFirst || alpha_info == kCGImageAlphaFirst
        || alpha_info == kCGImageAlphaNoneSkipFirst;
}

pixel_layout layout_of(int components, int bits_per_pixel, uint32_t alpha_info)
{
    pixel_layout layout;
    layout.bytes_per_pixel = bits_per_pixel / 8;
    layout.components = components;
    // Example: RGB at 32 bits per pixel has 4 > 3 bytes, so for alpha-first or skip-first the
    // colour starts at byte 1. At 24 bits there is no spare byte and the colour starts at byte 0.
    const bool extra_byte = layout.bytes_per_pixel > components;
    layout.colour_offset = extra_byte && alpha_first(alpha_info) ? 1 : 0;
    // With alpha last, alpha comes right after the colour, e.g. byte 3 of an RGBA pixel.
    if (has_alpha(alpha_info))
        layout.alpha_offset = alpha_first(alpha_info) ? 0 : components;
    return layout;
}

namespace {
// bytesPerRow becomes the matrix step, so padding at the end of each row is skipped. The matrix
// borrows the image's bytes and must not outlive them; the const_cast exists only so that the Mat
// constructor will take the pointer.
cv::Mat wrap_rows(const CGImage& image)
{
    const int bytes_per_pixel = static_cast<int>(image.bitsPerPixel / 8);
    return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC(bytes_per_pixel),
                   const_cast<uint8_t*>(image.bytes()), image.bytesPerRow);
}

pixel_layout image_layout(const CGImage& image)
{
    return layout_of(image.colorSpace->numberOfComponents(), static_cast<int>(image.bitsPerPixel),
                     image.bitmapInfo & kCGBitmapAlphaInfoMask);
}
} // namespace

// Each pair is (source byte, destination channel). For 32-bit alpha-first RGB the pairs are (1,0),
// (2,1), (3,2), and the alpha byte is dropped.
cv::Mat colour_values(const CGImage& image)
{
    const cv::Mat rows = wrap_rows(image);
    const pixel_layout layout = image_layout(image);
    cv::Mat out(rows.size(), CV_8UC(layout.components));
    std::vector<int> pairs;
    for (int c = 0; c < layout.components; ++c) {
        pairs.push_back(layout.colour_offset + c);
        pairs.push_back(c);
    }
    cv::mixChannels(&rows, 1, &out, 1, pairs.data(), pairs.size() / 2);
    return out;
}

// The output starts at 255 in every channel, so it stays opaque when there is no alpha. A grey
// image copies its single byte into all three colour channels. Premultiplied values are copied as
// stored.
cv::Mat rgba_values(const CGImage& image)
{
    const cv::Mat rows = wrap_rows(image);
    const pixel_layout layout = image_layout(image);
    cv::Mat out(rows.size(), CV_8UC4, cv::Scalar::all(255));
    std::vector<int> pairs;
    for (int c = 0; c < 3; ++c) {
        pairs.push_back(layout.colour_offset + (layout.components == 3 ? c : 0));
        pairs.push_back(c);
    }
    if (layout.alpha_offset >= 0) {
        pairs.push_back(layout.alpha_offset);
        pairs.push_back(3);
    }
    cv::mixChannels(&rows, 1, &out, 1, pairs.data(), pairs.size() / 2);
    return out;
}

} // namespace cg_pixels

const uint8_t* CGImage::bytes() const
{
    return provider && provider->data ? provider->data->bytes() : nullptr;
}

CGDataProviderRef CGDataProviderCreateWithCFData(const NSDataPtr& data)
{
    if (!data)
        return nullptr;
    return std::make_shared<const CGDataProvider>(CGDataProvider{data});
}

namespace {
bool pixel_size_fits(const CGColorSpaceRef& space, size_t bitsPerPixel, uint32_t alphaInfo)
{
    // Rejects alpha-only and every larger value the mask allows (up to 31).
    if (alphaInfo > kCGImageAlphaNoneSkipFirst)
        return false; // alpha-only bitmaps are masks, which this stand-in does not hold
    const size_t components = static_cast<size_t>(space->numberOfComponents());
    const bool needs_extra_byte = alphaInfo != kCGImageAlphaNone;
    // For RGB, 32 bits passes with any alpha info from 0 to 6, while 24 bits passes only with
    // kCGImageAlphaNone. Grey works the same way at 16 and 8 bits.
    if (bitsPerPixel == 8 * (components + 1))
        return true; // alpha, padding, or (alpha none) an unused last byte
    return bitsPerPixel == 8 * components && !needs_extra_byte;
}

bool data_covers_rows(const CGDataProviderRef& provider, size_t width, size_t height, size_t bitsPerPixel,
                      size_t bytesPerRow)
{
    if (!provider || !provider->data)
        return false;
    const size_t row_bytes = width * (bitsPerPixel / 8);
    if (bytesPerRow < row_bytes)
        return false;
    // The last row needs no padding. Example: height 2, bytesPerRow 2600, width 640 at 32 bits
    // (2560 bytes) requires 5160 bytes. height is at least 1 here, so height - 1 cannot wrap.
    return provider->data->length() >= bytesPerRow * (height - 1) + row_bytes;
}
} // namespace

CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, const CGColorSpaceRef& space, uint32_t bitmapInfo,
                         const CGDataProviderRef& provider, const CGFloat* /*decode*/,
                         bool /*shouldInterpolate*/, CGColorRenderingIntent /*intent*/)
{
    const uint32_t alphaInfo = bitmapInfo & kCGBitmapAlphaInfoMask;
    // 1 << 15 is 32768 pixels a side.
    constexpr size_t max_side = 1u << 15; // keeps every index inside a 32-bit int
    // space is tested here before pixel_size_fits dereferences it.
    if (width == 0 || height == 0 || width > max_side || height > max_side || bitsPerComponent != 8 || !space)
        return nullptr;
    // Only the default byte order is held.
    if ((bitmapInfo & ~kCGBitmapAlphaInfoMask) != 0 || !pixel_size_fits(space, bitsPerPixel, alphaInfo))
        return nullptr;
    if (!data_covers_rows(provider, width, height, bitsPerPixel, bytesPerRow))
        return nullptr;
    // decode, interpolation and intent are accepted but not stored.
    auto image = std::make_shared<CGImage>();
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->bitsPerPixel = bitsPerPixel;
    image->bytesPerRow = bytesPerRow;
    image->colorSpace = space;
    image->bitmapInfo = bitmapInfo;
    image->provider = provider;
    return image;
}
