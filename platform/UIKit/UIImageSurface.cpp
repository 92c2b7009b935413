#include "UIKit/UIImageSurface.h"

#include "UIKit/UIImageNamed.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

namespace {
// One pixel of a bitmap as Cairo's premultiplied ARGB word. Grey pixels
// are one byte, RGB three; four-byte pixels carry alpha (or padding) first
// or last as the bitmap info says.
struct PixelLayout {
    int bytes = 4;
    bool grey = false;
    bool alphaFirst = false;
    bool opaque = false;
    bool premultiplied = false;
};

std::optional<PixelLayout> pixelLayout(const CGImage& bitmap)
{
    const uint32_t alphaInfo = bitmap.bitmapInfo & kCGBitmapAlphaInfoMask;
    PixelLayout layout;
    layout.grey = CGColorSpaceGetModel(bitmap.colorSpace) == CGColorSpaceModel::Monochrome;
    layout.alphaFirst = alphaInfo == kCGImageAlphaFirst || alphaInfo == kCGImageAlphaPremultipliedFirst
        || alphaInfo == kCGImageAlphaNoneSkipFirst;
    layout.opaque = alphaInfo == kCGImageAlphaNone || alphaInfo == kCGImageAlphaNoneSkipLast
        || alphaInfo == kCGImageAlphaNoneSkipFirst;
    layout.premultiplied = alphaInfo == kCGImageAlphaPremultipliedLast
        || alphaInfo == kCGImageAlphaPremultipliedFirst;
    switch (bitmap.bitsPerPixel) {
    case 8:
        layout.bytes = 1;
        break;
    case 16: // grey and alpha
        layout.bytes = 2;
        break;
    case 24:
        layout.bytes = 3;
        break;
    case 32:
        layout.bytes = 4;
        break;
    default:
        return std::nullopt;
    }
    if (layout.grey && layout.bytes > 2)
        return std::nullopt;
    if (!layout.grey && layout.bytes < 3)
        return std::nullopt;
    if (layout.bytes == 1 || layout.bytes == 3)
        layout.opaque = true;
    return layout;
}

uint32_t argbWord(const uint8_t* in, const PixelLayout& layout)
{
    uint32_t r = 0, g = 0, b = 0, a = 255;
    if (layout.grey) {
        const int value = layout.alphaFirst && layout.bytes == 2 ? 1 : 0;
        r = g = b = in[value];
        if (layout.bytes == 2 && !layout.opaque)
            a = in[1 - value];
    } else {
        const int colour = layout.alphaFirst && layout.bytes == 4 ? 1 : 0;
        r = in[colour];
        g = in[colour + 1];
        b = in[colour + 2];
        if (layout.bytes == 4 && !layout.opaque)
            a = in[layout.alphaFirst ? 0 : 3];
    }
    const auto channel = [&](uint32_t c) -> uint32_t {
        return layout.premultiplied || a == 255 ? std::min(c, a) : (c * a + 127) / 255;
    };
    return (a << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// One row of the bitmap as ARGB words. A decoded photo is three bytes of
// RGB a pixel, which needs no alpha: the loop for it is the one a large
// photo spends its time in.
void convertRow(const uint8_t* in, const PixelLayout& layout, int width, uint32_t* out)
{
    if (layout.bytes == 3 && !layout.grey) {
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = 0xFF000000u | (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        return;
    }
    for (int x = 0; x < width; ++x, in += layout.bytes)
        out[x] = argbWord(in, layout);
}

UISurfacePtr noSurface() { return UISurfacePtr(nullptr, cairo_surface_destroy); }

UISurfacePtr newSurface(int width, int height)
{
    UISurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                         cairo_surface_destroy);
    // Over the library's longest side, or no memory: it gives a surface
    // without pixels.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return noSurface();
    return surface;
}

uint32_t* surfaceRow(cairo_surface_t* surface, int y)
{
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)
                                       + static_cast<std::ptrdiff_t>(y)
                                           * cairo_image_surface_get_stride(surface));
}

// Reduces rows of ARGB words, given top to bottom, into a surface by area
// averaging, in exact integers. Along a side of n input and m output pixels
// (m <= n), input pixel i covers [i m, (i + 1) m) and output pixel j covers
// [j n, (j + 1) n), so an input pixel lies in at most two output pixels,
// its weights in them add up to m and the weights in an output pixel add up
// to n. The sums of a row's pixels (at most 255 n per channel) fit 32 bits;
// the sums over rows are kept in 64.
class AreaReduction {
public:
    // Requires 1 <= the output's sides <= the input's.
    AreaReduction(int inWidth, int inHeight, cairo_surface_t* out)
        : out_(out), outWidth_(cairo_image_surface_get_width(out)),
          outHeight_(cairo_image_surface_get_height(out)), columns_(spans(inWidth, outWidth_)),
          rows_(spans(inHeight, outHeight_)), inWidth_(inWidth), inHeight_(inHeight),
          rowSums_(static_cast<std::size_t>(outWidth_) * 4), wholeSums_(rowSums_.size()),
          current_(rowSums_.size()), next_(rowSums_.size())
    {
    }

    // Adds the next input row: pixel(x) gives its pixel x as an ARGB word.
    template <typename Pixel>
    void addRow(const Pixel& pixel)
    {
        sumRow(pixel);
        const Span span = rows_[static_cast<std::size_t>(inRow_++)];
        while (outRow_ < span.first)
            finishRow();
        const uint64_t rest = static_cast<uint64_t>(outHeight_) - span.weight;
        for (std::size_t k = 0; k < rowSums_.size(); ++k) {
            current_[k] += uint64_t{rowSums_[k]} * span.weight;
            next_[k] += uint64_t{rowSums_[k]} * rest;
        }
    }

    // Writes the last output rows once every input row is added.
    void finish()
    {
        while (outRow_ < outHeight_)
            finishRow();
        cairo_surface_mark_dirty(out_);
    }

private:
    struct Span {
        int first;       // the output pixel the input pixel starts in
        uint32_t weight; // its part in that pixel; the rest (m - weight) lies in the next
    };

    static std::vector<Span> spans(int in, int out)
    {
        std::vector<Span> result(static_cast<std::size_t>(in));
        for (int i = 0; i < in; ++i) {
            const int64_t start = int64_t{i} * out;
            const int64_t first = start / in;
            const int64_t end = std::min<int64_t>(start + out, (first + 1) * in);
            result[static_cast<std::size_t>(i)] = {static_cast<int>(first),
                                                   static_cast<uint32_t>(end - start)};
        }
        return result;
    }

    // A pixel wholly inside an output pixel is added as it is, and the sums
    // weighted once at the end of the row; only a pixel split between two
    // output pixels is weighted on its own.
    template <typename Pixel>
    void sumRow(const Pixel& pixel)
    {
        std::fill(rowSums_.begin(), rowSums_.end(), 0u);
        std::fill(wholeSums_.begin(), wholeSums_.end(), 0u);
        const uint32_t whole = static_cast<uint32_t>(outWidth_);
        for (int x = 0; x < inWidth_; ++x) {
            const uint32_t p = pixel(x);
            const Span span = columns_[static_cast<std::size_t>(x)];
            const std::size_t at = static_cast<std::size_t>(span.first) * 4;
            const uint32_t channels[4] = {p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
            if (span.weight == whole) {
                for (std::size_t c = 0; c < 4; ++c)
                    wholeSums_[at + c] += channels[c];
            } else {
                const uint32_t rest = whole - span.weight;
                for (std::size_t c = 0; c < 4; ++c) {
                    rowSums_[at + c] += channels[c] * span.weight;
                    rowSums_[at + c + 4] += channels[c] * rest;
                }
            }
        }
        for (std::size_t k = 0; k < rowSums_.size(); ++k)
            rowSums_[k] += wholeSums_[k] * whole;
    }

    void finishRow()
    {
        // Every output pixel holds inWidth x inHeight units of weight.
        const uint64_t total = static_cast<uint64_t>(inWidth_) * static_cast<uint64_t>(inHeight_);
        uint32_t* out = surfaceRow(out_, outRow_);
        for (int x = 0; x < outWidth_; ++x) {
            const uint64_t* sum = &current_[static_cast<std::size_t>(x) * 4];
            uint32_t word = 0;
            for (int c = 0; c < 4; ++c)
                word = (word << 8) | static_cast<uint32_t>((sum[c] + total / 2) / total);
            out[x] = word;
        }
        current_.swap(next_);
        std::fill(next_.begin(), next_.end(), uint64_t{0});
        ++outRow_;
    }

    cairo_surface_t* out_;
    int outWidth_, outHeight_;
    std::vector<Span> columns_, rows_;
    int inWidth_, inHeight_;
    int inRow_ = 0, outRow_ = 0;
    std::vector<uint32_t> rowSums_;        // the input row summed per output column, 4 channels
    std::vector<uint32_t> wholeSums_;      // its pixels wholly in one output column, unweighted
    std::vector<uint64_t> current_, next_; // sums of the output row being made and the next
};

// The surface turned as the orientation shows it. The quarter turns and
// mirrors map pixel centres onto pixel centres, so nearest-pixel sampling
// copies each pixel exactly.
UISurfacePtr oriented(UISurfacePtr stored, UIImageOrientation orientation)
{
    if (orientation == UIImageOrientation::Up)
        return stored;
    const int w = cairo_image_surface_get_width(stored.get());
    const int h = cairo_image_surface_get_height(stored.get());
    const bool swap = UIImageOrientationSwapsSides(orientation);
    UISurfacePtr shown = newSurface(swap ? h : w, swap ? w : h);
    if (!shown)
        return shown;
    cairo_t* cr = cairo_create(shown.get());
    const cairo_matrix_t turn = UIImageOrientationMatrix(orientation, w, h);
    cairo_transform(cr, &turn);
    cairo_set_source_surface(cr, stored.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(shown.get());
    return drawn ? std::move(shown) : noSurface();
}
} // namespace

UISurfacePtr UIImageStoredSurface(const UIImage& image)
{
    const auto& bitmap = image.CGImage();
    const uint8_t* bytes = UIImageBytes(image);
    const auto layout = bitmap ? pixelLayout(*bitmap) : std::nullopt;
    if (!bytes || !layout || bitmap->width == 0 || bitmap->height == 0)
        return noSurface();
    const int width = static_cast<int>(bitmap->width);
    const int height = static_cast<int>(bitmap->height);
    UISurfacePtr surface = newSurface(width, height);
    if (!surface)
        return surface;
    for (int y = 0; y < height; ++y)
        convertRow(bytes + static_cast<std::size_t>(y) * bitmap->bytesPerRow, *layout, width,
                   surfaceRow(surface.get(), y));
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

UISurfacePtr UIImageReducedSurface(const UIImage& image, int width, int height)
{
    const auto& bitmap = image.CGImage();
    const uint8_t* bytes = UIImageBytes(image);
    const auto layout = bitmap ? pixelLayout(*bitmap) : std::nullopt;
    if (!bytes || !layout || bitmap->width == 0 || bitmap->height == 0 || width < 1 || height < 1)
        return noSurface();
    const int storedWidth = static_cast<int>(bitmap->width);
    const int storedHeight = static_cast<int>(bitmap->height);
    // Reduced as stored, then turned: the turn moves only the small result.
    const bool swap = UIImageOrientationSwapsSides(image.imageOrientation());
    const int outWidth = swap ? height : width;
    const int outHeight = swap ? width : height;
    if (outWidth > storedWidth || outHeight > storedHeight)
        return noSurface();
    UISurfacePtr stored = newSurface(outWidth, outHeight);
    if (!stored)
        return stored;
    try {
        AreaReduction reduction(storedWidth, storedHeight, stored.get());
        const bool rgb = layout->bytes == 3 && !layout->grey;
        std::vector<uint32_t> row(rgb ? 0 : static_cast<std::size_t>(storedWidth));
        for (int y = 0; y < storedHeight; ++y) {
            const uint8_t* in = bytes + static_cast<std::size_t>(y) * bitmap->bytesPerRow;
            if (rgb) {
                // A decoded photo: read in place, the loop a large photo spends its time in.
                reduction.addRow([in](int x) {
                    const uint8_t* p = in + static_cast<std::ptrdiff_t>(x) * 3;
                    return 0xFF000000u | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                });
            } else {
                convertRow(in, *layout, storedWidth, row.data());
                reduction.addRow([&row](int x) { return row[static_cast<std::size_t>(x)]; });
            }
        }
        reduction.finish();
    } catch (const std::bad_alloc&) {
        return noSurface();
    }
    return oriented(std::move(stored), image.imageOrientation());
}

bool UIImageOrientationSwapsSides(UIImageOrientation orientation)
{
    return orientation == UIImageOrientation::Left || orientation == UIImageOrientation::Right
        || orientation == UIImageOrientation::LeftMirrored
        || orientation == UIImageOrientation::RightMirrored;
}

cairo_matrix_t UIImageOrientationMatrix(UIImageOrientation orientation, double W, double H)
{
    cairo_matrix_t m;
    switch (orientation) {
    case UIImageOrientation::Up:
        cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
        break;
    case UIImageOrientation::Down:
        cairo_matrix_init(&m, -1, 0, 0, -1, W, H);
        break;
    case UIImageOrientation::Left:
        cairo_matrix_init(&m, 0, -1, 1, 0, 0, W);
        break;
    case UIImageOrientation::Right:
        cairo_matrix_init(&m, 0, 1, -1, 0, H, 0);
        break;
    case UIImageOrientation::UpMirrored:
        cairo_matrix_init(&m, -1, 0, 0, 1, W, 0);
        break;
    case UIImageOrientation::DownMirrored:
        cairo_matrix_init(&m, 1, 0, 0, -1, 0, H);
        break;
    case UIImageOrientation::LeftMirrored:
        cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
        break;
    case UIImageOrientation::RightMirrored:
        cairo_matrix_init(&m, 0, -1, -1, 0, H, W);
        break;
    }
    return m;
}
