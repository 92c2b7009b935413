/*
 * Loads PNG files through cairo into straight-alpha RGBA pictures and caches the pictures found by
 * name in the main bundle. Decoding goes from a cairo surface, converted to ARGB32 when needed,
 * through straightRGBA to UIImageWithRGBA, which wraps the bytes in a new bitmap. A single mutex
 * guards the cache map, and UIImageClearCache empties it.
 */
#include "UIKit/UIImageNamed.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSLog.h"
#include "ImageIO/MemoryShortage.h"

#include <cairo.h>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

namespace {
std::mutex& cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, UIImagePtr>& cache()
{
    // Entries stay until UIImageClearCache. Callers that still hold a picture keep it alive after
    // the cache drops it.
    static std::map<std::string, UIImagePtr> images;
    return images;
}

// Cairo keeps premultiplied native-endian ARGB; the platform bitmap is RGBA
// bytes with straight alpha.
std::vector<uint8_t> straightRGBA(cairo_surface_t* surface, int width, int height)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Each row starts at y * stride, and the stride can exceed width * 4. Each pixel is read
        // as one native-endian 32-bit word, so the byte order in memory does not matter.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            // Alpha is the top byte, and red, green and blue are the next three bytes down.
            const uint32_t a = p >> 24;
            const auto unpremultiply = [a](uint32_t c) {
                // Rounded division by alpha: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Where
                // alpha is 0 the colour becomes 0.
                return static_cast<uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a);
            };
            uint8_t* out = &bytes[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                                   + static_cast<std::size_t>(x))
                                  * 4];
            out[0] = unpremultiply((p >> 16) & 0xFF);
            out[1] = unpremultiply((p >> 8) & 0xFF);
            out[2] = unpremultiply(p & 0xFF);
            out[3] = static_cast<uint8_t>(a);
        }
    }
    return bytes;
}
} // namespace

UIImagePtr UIImageWithContentsOfPNGFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
    // The unique_ptr destroys the surface on every return, the early returns included.
    const Surface surface(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
    const cairo_status_t status = cairo_surface_status(surface.get());
    // cairo hands back an error surface rather than null, so the status is what tells a failed
    // load. Only running out of memory is logged; a missing or non-PNG file just gives nil.
    if (status != CAIRO_STATUS_SUCCESS) {
        if (status == CAIRO_STATUS_NO_MEMORY)
            NSLog("%s: %s", path.c_str(), ImageIO::kMemoryRanOut);
        return nullptr;
    }
    // The surface is flushed before its data pointer is read, so pending drawing reaches memory.
    cairo_surface_flush(surface.get());
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    Surface converted(nullptr, cairo_surface_destroy);
    // Surfaces in any other format are painted onto a fresh ARGB32 surface, so straightRGBA sees
    // one layout.
    if (cairo_image_surface_get_format(surface.get()) != CAIRO_FORMAT_ARGB32) {
        converted.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
        if (cairo_surface_status(converted.get()) != CAIRO_STATUS_SUCCESS) {
            NSLog("%s: %s", path.c_str(), ImageIO::kMemoryRanOut);
            return nullptr;
        }
        cairo_t* cr = cairo_create(converted.get());
        cairo_set_source_surface(cr, surface.get(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(converted.get());
    }
    try {
        // The bad_alloc catch covers both the byte vector made here and the allocations inside
        // UIImageWithRGBA.
        auto bytes = straightRGBA(converted ? converted.get() : surface.get(), width, height);
        return UIImageWithRGBA(std::move(bytes), static_cast<size_t>(width), static_cast<size_t>(height),
                               kCGImageAlphaLast, 1);
    } catch (const std::bad_alloc&) {
        // The copy of the pixels does not fit: nil, as for a picture that
        // cannot be read; the same file may load once memory is there.
        NSLog("%s: %s", path.c_str(), ImageIO::kMemoryRanOut);
        return nullptr;
    }
}

UIImagePtr UIImageWithRGBA(std::vector<uint8_t> rgba, size_t width, size_t height, uint32_t alphaInfo,
                           CGFloat scale)
{
    // Rejects a buffer whose length does not match width * height * 4, so bytesPerRow below can
    // assume packed rows.
    if (rgba.size() != width * height * 4)
        return nullptr;
    auto bitmap = std::make_shared<CGImage>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerComponent = 8;
    bitmap->bitsPerPixel = 32;
    bitmap->bytesPerRow = width * 4;
    bitmap->colorSpace = std::make_shared<const CGColorSpace>();
    bitmap->bitmapInfo = alphaInfo;
    bitmap->provider = std::make_shared<const CGDataProvider>(
        CGDataProvider{NSData::dataWithVector(std::move(rgba))});
    return std::make_shared<UIImage>(bitmap, scale, UIImageOrientation::Up);
}

UIImagePtr UIImageNamed(const std::string& name)
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    // The key is the full resource path, and the lock is held through the load, so concurrent
    // calls for one name decode it only once.
    const std::string key = NSBundle::mainBundle().resourcePath() + "/" + name;
    if (const auto found = cache().find(key); found != cache().end())
        return found->second;
    auto image = UIImageWithContentsOfPNGFile(NSBundle::mainBundle().pathForResource(name, ""));
    // Failures are not cached: a missing or unreadable file is tried again on the next call.
    if (image)
        cache()[key] = image;
    return image;
}

const uint8_t* UIImageBytes(const UIImage& image)
{
    const auto& bitmap = image.CGImage();
    if (!bitmap || !bitmap->provider || !bitmap->provider->data)
        return nullptr;
    // Null when the picture has no bitmap, no provider or no data.
    return bitmap->provider->data->bytes();
}

void UIImageClearCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex());
    cache().clear();
}
