#pragma once

#include "CoreGraphics/CGColorSpace.h"
#include "Foundation/NSData.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Alpha information of a bitmap (the low bits of its bitmap info).
enum : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};
constexpr uint32_t kCGBitmapAlphaInfoMask = 0x1F;

enum CGColorRenderingIntent { kCGRenderingIntentDefault = 0 };

// A data provider hands the bytes of an immutable data object to a bitmap.
struct CGDataProvider {
    NSDataPtr data;
};
using CGDataProviderRef = std::shared_ptr<const CGDataProvider>;
CGDataProviderRef CGDataProviderCreateWithCFData(const NSDataPtr& data);
inline void CGDataProviderRelease(CGDataProviderRef& provider) { provider.reset(); }

// An immutable bitmap: 8 bits per component, rows top to bottom.
struct CGImage {
    size_t width = 0;
    size_t height = 0;
    size_t bitsPerComponent = 8;
    size_t bitsPerPixel = 0;
    size_t bytesPerRow = 0;
    CGColorSpaceRef colorSpace;
    uint32_t bitmapInfo = 0;
    CGDataProviderRef provider;

    const uint8_t* bytes() const;
};
using CGImageRef = std::shared_ptr<const CGImage>;

// Returns nullptr when the arguments describe no bitmap this stand-in can
// hold (anything but 8 bits per component, a pixel size that does not match
// the colour space, rows too short for the data).
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                         size_t bytesPerRow, const CGColorSpaceRef& space, uint32_t bitmapInfo,
                         const CGDataProviderRef& provider, const CGFloat* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);
inline void CGImageRelease(CGImageRef& image) { image.reset(); }

inline size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width : 0; }
inline size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height : 0; }
inline size_t CGImageGetBitsPerPixel(const CGImageRef& image) { return image ? image->bitsPerPixel : 0; }
inline size_t CGImageGetBytesPerRow(const CGImageRef& image) { return image ? image->bytesPerRow : 0; }
inline uint32_t CGImageGetBitmapInfo(const CGImageRef& image) { return image ? image->bitmapInfo : 0; }
// Borrowed from the image: the caller does not own it.
inline CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image)
{
    return image ? image->colorSpace : nullptr;
}
