/*
 * Implements bitmap drawing contexts over 8-bit memory, owned or given by the caller, with a
 * current transform, a fill colour, image drawing and rectangle filling. CGBitmapContextCreate
 * accepts a few formats and lays an OpenCV header over the memory. The CTM functions change ctm,
 * which both drawing calls map through into memory coordinates, turning device y up into rows
 * down. CGContextDrawImage snaps near-axis transforms and sends them either through a
 * byte-for-byte path (RGB contexts, target wholly inside) or through an RGBA copy that is flipped,
 * transposed and resized. Any other transform is warped bilinearly. CGContextFillRect blends the
 * fill colour source-over into the transformed rectangle's bounding box.
 */
#include "CoreGraphics/CGContext.h"

#include "CoreGraphics/CGBitmapPixels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <vector>

struct CGContext {
    cv::Mat pixels;             // header over the bitmap's memory, row 0 at the top
    std::vector<uint8_t> owned; // the memory, when the caller gave none
    // Only the alpha part of the bitmap info; creation refuses any other bit.
    uint32_t alphaInfo = kCGImageAlphaNone;
    // Byte positions worked out once at creation from the colour space and alpha info; drawing and
    // filling read this instead.
    cg_pixels::pixel_layout layout;
    // Maps user space to device space, y up; starts as the identity.
    CGAffineTransform ctm = CGAffineTransformIdentity;
    // Each component is clamped to 0..1 by CGContextSetRGBFillColor; the default is opaque black.
    double fill[4] = {0, 0, 0, 1}; // R, G, B, A
};

namespace {

// Bytes per pixel of a context format the platform accepts, or 0.
int accepted_pixel_bytes(const CGColorSpaceRef& space, uint32_t alphaInfo)
{
    // Without a colour space, only an alpha-only mask of one byte per pixel is accepted.
    if (!space)
        return alphaInfo == kCGImageAlphaOnly ? 1 : 0;
    switch (space->model) {
    case CGColorSpaceModel::RGB:
        // RGB contexts always use four bytes per pixel, with either premultiplied alpha or a
        // skipped padding byte; other alpha kinds give 0.
        switch (alphaInfo) {
        case kCGImageAlphaPremultipliedLast:
        case kCGImageAlphaPremultipliedFirst:
        case kCGImageAlphaNoneSkipLast:
        case kCGImageAlphaNoneSkipFirst:
            return 4;
        default:
            return 0;
        }
    case CGColorSpaceModel::Monochrome:
        // A grey context is one byte per pixel: grey without alpha, or alpha alone.
        return alphaInfo == kCGImageAlphaNone || alphaInfo == kCGImageAlphaOnly ? 1 : 0;
    case CGColorSpaceModel::Indexed:
        // Indexed colour spaces cannot be drawn into.
        return 0;
    }
    return 0;
}

} // namespace

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, uint32_t bitmapInfo)
{
    // The alpha bits choose the format; any other bit set in bitmapInfo refuses the context below.
    const uint32_t alphaInfo = bitmapInfo & kCGBitmapAlphaInfoMask;
    const int pixel_bytes = accepted_pixel_bytes(space, alphaInfo);
    // Sides over 32768 pixels are refused.
    constexpr size_t max_side = 1u << 15;
    if (pixel_bytes == 0 || bitsPerComponent != 8 || (bitmapInfo & ~kCGBitmapAlphaInfoMask) != 0 || width == 0
        || height == 0 || width > max_side || height > max_side)
        return nullptr;
    const size_t row_bytes = width * static_cast<size_t>(pixel_bytes);
    // A zero row length is filled in only when the context owns its memory. Caller memory needs a
    // given row length that holds a row: 100 RGB pixels need at least 400 bytes.
    if (bytesPerRow == 0 && data == nullptr)
        bytesPerRow = row_bytes;
    if (bytesPerRow < row_bytes)
        return nullptr;

    auto context = std::make_shared<CGContext>();
    if (data == nullptr) {
        // Owned memory starts zeroed; the cv::Mat below only points into this vector, which lives
        // as long as the context.
        context->owned.assign(bytesPerRow * height, 0);
        data = context->owned.data();
    }
    // The header shares the memory, so drawing writes straight into the caller's buffer; the row
    // stride stays bytesPerRow, which may be wider than the pixels.
    context->pixels = cv::Mat(static_cast<int>(height), static_cast<int>(width), CV_8UC(pixel_bytes), data,
                              bytesPerRow);
    context->alphaInfo = alphaInfo;
    // An alpha-only context without a colour space is laid out with no colour components.
    context->layout = cg_pixels::layout_of(space ? space->numberOfComponents() : 0, 8 * pixel_bytes,
                                           alphaInfo);
    return context;
}

void CGContextTranslateCTM(const CGContextRef& context, CGFloat tx, CGFloat ty)
{
    if (context)
        context->ctm = CGAffineTransformTranslate(context->ctm, tx, ty);
}

void CGContextScaleCTM(const CGContextRef& context, CGFloat sx, CGFloat sy)
{
    if (context)
        context->ctm = CGAffineTransformScale(context->ctm, sx, sy);
}

void CGContextRotateCTM(const CGContextRef& context, CGFloat angle)
{
    if (context)
        context->ctm = CGAffineTransformRotate(context->ctm, angle);
}

void CGContextConcatCTM(const CGContextRef& context, CGAffineTransform transform)
{
    // The given transform comes first and the existing ctm after it, so it acts in the current
    // user space.
    if (context)
        context->ctm = CGAffineTransformConcat(transform, context->ctm);
}

CGAffineTransform CGContextGetCTM(const CGContextRef& context)
{
    return context ? context->ctm : CGAffineTransformIdentity;
}

namespace {

// Affine map from continuous image coordinates (origin at the image's
// top-left corner, pixel (i, j) covering [i, i+1) x [j, j+1)) to continuous
// memory coordinates of the context (origin at the top-left of memory).
cv::Matx23d image_to_memory(const CGContext& context, CGRect rect, const CGImage& image)
{
    // Image pixels to user units: a 100-pixel-wide image drawn 50 wide gives sx 0.5.
    const double sx = rect.size.width / static_cast<double>(image.width);
    const double sy = rect.size.height / static_cast<double>(image.height);
    // Image to user space: the image's top row lies along the rectangle's top edge.
    const CGAffineTransform to_user{sx, 0, 0, -sy, rect.origin.x, rect.origin.y + rect.size.height};
    const CGAffineTransform t = CGAffineTransformConcat(to_user, context.ctm);
    // Device space has y up from the bottom edge; memory has y down from the top.
    const double height = context.pixels.rows;
    // Negating the second row and adding the bitmap height turns device y into memory rows: device
    // y 0 becomes row height, the bottom edge.
    return cv::Matx23d(t.a, t.c, t.tx, -t.b, -t.d, height - t.ty);
}

CGRect standardized(CGRect rect)
{
    // A negative size moves the origin by that amount and becomes positive, so later steps can
    // treat width and height as extents.
    if (rect.size.width < 0) {
        rect.origin.x += rect.size.width;
        rect.size.width = -rect.size.width;
    }
    if (rect.size.height < 0) {
        rect.origin.y += rect.size.height;
        rect.size.height = -rect.size.height;
    }
    return rect;
}

// Colour values R, G, B, A in the context's own pixel format.
cv::Mat to_context_format(const CGContext& context, const cv::Mat& rgba)
{
    const cg_pixels::pixel_layout& layout = context.layout;
    // RGB contexts hold four bytes; mixChannels takes (source channel, target byte) pairs, sending
    // R, G, B to the colour bytes and A to the alpha byte when there is one.
    if (layout.components == 3) {
        cv::Mat out(rgba.size(), CV_8UC4, cv::Scalar::all(255)); // padding byte stays 255
        std::vector<int> pairs{0, layout.colour_offset,    1, layout.colour_offset + 1,
                               2, layout.colour_offset + 2};
        if (layout.alpha_offset >= 0) {
            pairs.push_back(3);
            pairs.push_back(layout.alpha_offset);
        }
        cv::mixChannels(&rgba, 1, &out, 1, pairs.data(), pairs.size() / 2);
        return out;
    }
    cv::Mat out;
    // One-byte contexts keep only the alpha for an alpha-only mask, and the grey value otherwise.
    if (context.alphaInfo == kCGImageAlphaOnly)
        cv::extractChannel(rgba, out, 3);
    else
        cv::cvtColor(rgba, out, cv::COLOR_RGBA2GRAY); // exact for grey values spread over R, G, B
    return out;
}

void store(const CGContext& context, const cv::Mat& rgba, const cv::Rect& where, const cv::Mat& mask)
{
    // A view into the bitmap, so copyTo writes into the context's memory; an empty mask copies
    // every pixel.
    cv::Mat target = context.pixels(where);
    to_context_format(context, rgba).copyTo(target, mask);
}

// The tolerance scales with the transform, so tiny leftovers count as zero for both small and
// large scales.
bool near_zero(double v, double scale) { return std::abs(v) <= 1e-9 * scale; }

// Rounds the extremes of the mapped corners to whole memory pixels. A 10-pixel source scaled by
// 1.5 from x 0.2 spans 0.2 to 15.2, which gives x 0 and width 15.
cv::Rect bounding_box(const cv::Matx23d& m, cv::Size source)
{
    const cv::Vec2d corners[4] = {{0, 0},
                                  {double(source.width), 0},
                                  {0, double(source.height)},
                                  {double(source.width), double(source.height)}};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const cv::Vec2d& c : corners) {
        const double x = m(0, 0) * c[0] + m(0, 1) * c[1] + m(0, 2);
        const double y = m(1, 0) * c[0] + m(1, 1) * c[1] + m(1, 2);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    auto clampd = [](double v) {
        constexpr double limit = 1 << 30;
        return std::max(-limit, std::min(limit, v));
    };
    const long left = std::lround(clampd(x0)), top = std::lround(clampd(y0));
    const long right = std::lround(clampd(x1)), bottom = std::lround(clampd(y1));
    return cv::Rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top));
}

// Quarter turns and mirrors move whole pixels: transpose and flip exactly,
// then scale to the target rectangle (no scaling when the sizes match, so
// an identity draw copies the pixels unchanged).
void draw_axis_aligned(const CGContext& context, cv::Mat source, const cv::Matx23d& m)
{
    const cv::Rect target = bounding_box(m, source.size());
    // The diagonal's signs tell whether source x and y run forward or backward in memory; a zero
    // diagonal means a quarter turn.
    double along_x = m(0, 0), along_y = m(1, 1);
    if (along_x == 0 && along_y == 0) {
        // Each source axis ends up along the other memory axis.
        cv::transpose(source, source);
        along_x = m(0, 1);
        along_y = m(1, 0);
    }
    // cv::flip code -1 mirrors both axes, 1 mirrors left to right and 0 mirrors top to bottom.
    if (along_x < 0 && along_y < 0)
        cv::flip(source, source, -1);
    else if (along_x < 0)
        cv::flip(source, source, 1);
    else if (along_y < 0)
        cv::flip(source, source, 0);

    // Only the part of the target inside the bitmap is written; the source is cut to the same
    // piece by shifting by the target's top-left corner.
    const cv::Rect visible = target & cv::Rect(0, 0, context.pixels.cols, context.pixels.rows);
    if (target.width <= 0 || target.height <= 0 || visible.empty())
        return;
    if (target.size() != source.size()) {
        // Area averaging when shrinking on both axes, bilinear otherwise.
        const bool shrinking = target.width <= source.cols && target.height <= source.rows;
        cv::resize(source, source, target.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    store(context, source(visible - target.tl()), visible, cv::Mat());
}

void draw_warped(const CGContext& context, const cv::Mat& source, const cv::Matx23d& m)
{
    const cv::Rect visible = bounding_box(m, source.size())
        & cv::Rect(0, 0, context.pixels.cols, context.pixels.rows);
    if (visible.empty())
        return;
    // Pixel centres sit at half-integer continuous coordinates.
    cv::Matx23d index_map = m;
    // warpAffine works on pixel indices whose centres are at index + 0.5. So the offset gains half
    // the linear part, loses 0.5, and moves by the visible corner so that index 0 is the first
    // visible pixel.
    index_map(0, 2) += 0.5 * (m(0, 0) + m(0, 1)) - 0.5 - visible.x;
    index_map(1, 2) += 0.5 * (m(1, 0) + m(1, 1)) - 0.5 - visible.y;
    cv::Mat warped, covered;
    cv::warpAffine(source, warped, index_map, visible.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // A white one-channel image warped by nearest neighbour marks which pixels the source covers.
    // It serves as the copy mask, so pixels outside the image keep their old values instead of
    // taking the black border.
    cv::warpAffine(cv::Mat(source.size(), CV_8UC1, cv::Scalar(255)), covered, index_map, visible.size(),
                   cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    store(context, warped, visible, covered);
}

// The common draws (the whole image upright, turned by quarters or mirrored,
// scaled or not, inside an RGB context) go straight from the image's bytes to
// the context's, without the R, G, B, A copy the general path draws from.
// Each byte of a context pixel comes from one byte of an image pixel, or is
// 255 (padding, or alpha the image lacks): the values the general path stores.
struct byte_sources {
    // For each of the four context bytes, the image byte it copies, or -1 for 255.
    int from[4] = {-1, -1, -1, -1};
};

byte_sources sources_for(const CGContext& context, const CGImage& image)
{
    const cg_pixels::pixel_layout in = cg_pixels::layout_of(image.colorSpace->numberOfComponents(),
                                                            static_cast<int>(image.bitsPerPixel),
                                                            image.bitmapInfo & kCGBitmapAlphaInfoMask);
    const cg_pixels::pixel_layout& out = context.layout;
    byte_sources sources;
    // A grey image gives its one colour byte to all three of R, G and B.
    for (int c = 0; c < 3; ++c)
        sources.from[out.colour_offset + c] = in.colour_offset + (in.components == 3 ? c : 0);
    // An image without alpha leaves -1 here, so the context's alpha byte becomes 255.
    if (out.alpha_offset >= 0)
        sources.from[out.alpha_offset] = in.alpha_offset;
    return sources;
}

bool same_sources(const byte_sources& s, std::initializer_list<int> from)
{
    // Compares the four entries in order: {0, 1, 2, 3} means each context byte copies the same
    // byte of the image pixel, so a plain copy serves.
    return std::equal(from.begin(), from.end(), s.from);
}

void copy_bytes(const cv::Mat& in, const byte_sources& s, cv::Mat& out)
{
    for (int y = 0; y < in.rows; ++y) {
        const uint8_t* src = in.ptr<uint8_t>(y);
        uint8_t* dst = out.ptr<uint8_t>(y);
        const size_t step = in.elemSize();
        // The image side steps by its own pixel size (1, 3 or 4 bytes); the context side steps by
        // its four bytes.
        for (int x = 0; x < in.cols; ++x, src += step, dst += 4)
            for (int k = 0; k < 4; ++k)
                dst[k] = s.from[k] < 0 ? 255 : src[s.from[k]];
    }
}

// Writes the image's pixels in the context's format into out (CV_8UC4, the
// image's size), in one pass.
void convert_into(const CGContext& context, const CGImage& image, cv::Mat& out)
{
    // Wraps the image's bytes without copying; in is only read from.
    const int bytes = static_cast<int>(image.bitsPerPixel / 8);
    const cv::Mat in(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC(bytes),
                     const_cast<uint8_t*>(image.bytes()), image.bytesPerRow);
    const byte_sources s = sources_for(context, image);
    // Three common layouts go through OpenCV conversions or a straight copy; any other layout is
    // copied byte by byte.
    if (bytes == 1 && same_sources(s, {0, 0, 0, -1}))
        cv::cvtColor(in, out, cv::COLOR_GRAY2RGBA);
    else if (bytes == 3 && same_sources(s, {0, 1, 2, -1}))
        cv::cvtColor(in, out, cv::COLOR_RGB2RGBA);
    else if (bytes == 4 && same_sources(s, {0, 1, 2, 3}))
        in.copyTo(out);
    else
        copy_bytes(in, s, out);
}

// Turns, mirrors and scales as draw_axis_aligned does, but only when the
// whole target lies inside the context; false leaves the draw to it.
bool draw_whole_rgb(const CGContext& context, const CGImage& image, const cv::Matx23d& m)
{
    const cv::Size size(static_cast<int>(image.width), static_cast<int>(image.height));
    const cv::Rect target = bounding_box(m, size);
    // Only RGB contexts with the whole target inside the bitmap take this path; a clipped draw
    // returns false and takes the general path.
    if (context.layout.components != 3 || target.width <= 0 || target.height <= 0
        || (target & cv::Rect(0, 0, context.pixels.cols, context.pixels.rows)) != target)
        return false;
    double along_x = m(0, 0), along_y = m(1, 1);
    const bool transposed = along_x == 0 && along_y == 0;
    if (transposed) {
        along_x = m(0, 1);
        along_y = m(1, 0);
    }
    // 2 stands for no flip; cv::flip only takes -1, 0 and 1.
    const int flip_code = along_x < 0 && along_y < 0 ? -1 : along_x < 0 ? 1 : along_y < 0 ? 0 : 2;
    const cv::Size turned = transposed ? cv::Size(size.height, size.width) : size;
    cv::Mat destination = context.pixels(target);
    // Same size and no turn: convert straight into the bitmap and flip in place, with no temporary
    // image.
    if (turned == target.size() && !transposed) {
        convert_into(context, image, destination);
        if (flip_code != 2)
            cv::flip(destination, destination, flip_code);
        return true;
    }
    cv::Mat pixels(size, CV_8UC4);
    convert_into(context, image, pixels);
    // A quarter turn without scaling transposes from the temporary straight into the bitmap.
    if (turned == target.size()) {
        cv::transpose(pixels, destination);
        if (flip_code != 2)
            cv::flip(destination, destination, flip_code);
        return true;
    }
    if (transposed)
        cv::transpose(pixels, pixels);
    if (flip_code != 2)
        cv::flip(pixels, pixels, flip_code);
    // Same filter choice as draw_axis_aligned, so both paths scale alike.
    const bool shrinking = target.width <= pixels.cols && target.height <= pixels.rows;
    cv::resize(pixels, destination, target.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return true;
}

} // namespace

void CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image)
{
    if (!context || !image || !image->bytes())
        return;
    rect = standardized(rect);
    if (rect.size.width == 0 || rect.size.height == 0)
        return;
    const cv::Matx23d m = image_to_memory(*context, rect, *image);
    // The sum of the linear part's magnitudes, which the near-zero tests measure against.
    const double scale = std::abs(m(0, 0)) + std::abs(m(0, 1)) + std::abs(m(1, 0)) + std::abs(m(1, 1));
    cv::Matx23d snapped = m;
    const bool straight = near_zero(m(0, 1), scale) && near_zero(m(1, 0), scale);
    const bool turned = near_zero(m(0, 0), scale) && near_zero(m(1, 1), scale);
    if (straight) {
        // Snapping clears rounding leftovers, such as the cosine of a quarter turn, which in
        // doubles is about 6e-17 rather than 0, so these draws take the exact paths.
        snapped(0, 1) = snapped(1, 0) = 0;
    } else if (turned) {
        snapped(0, 0) = snapped(1, 1) = 0;
    }
    if ((straight || turned) && draw_whole_rgb(*context, *image, snapped))
        return;
    // The general paths draw from an RGBA copy of the image.
    const cv::Mat source = cg_pixels::rgba_values(*image);
    // Any other transform, such as other angles or shears, is warped with the unsnapped matrix.
    if (straight || turned)
        draw_axis_aligned(*context, source, snapped);
    else
        draw_warped(*context, source, m);
}

void* CGBitmapContextGetData(const CGContextRef& context) { return context ? context->pixels.data : nullptr; }

size_t CGBitmapContextGetWidth(const CGContextRef& context)
{
    return context ? static_cast<size_t>(context->pixels.cols) : 0;
}

size_t CGBitmapContextGetHeight(const CGContextRef& context)
{
    return context ? static_cast<size_t>(context->pixels.rows) : 0;
}

size_t CGBitmapContextGetBytesPerRow(const CGContextRef& context)
{
    // The row stride in bytes: bytesPerRow as given, or the filled-in pixel width for owned
    // memory.
    return context ? context->pixels.step[0] : 0;
}

uint32_t CGBitmapContextGetAlphaInfo(const CGContextRef& context)
{
    return context ? context->alphaInfo : kCGImageAlphaNone;
}

void CGContextSetRGBFillColor(const CGContextRef& context, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha)
{
    if (!context)
        return;
    const CGFloat values[4] = {red, green, blue, alpha};
    // Clamping keeps the fill arithmetic within byte range.
    for (int i = 0; i < 4; ++i)
        context->fill[i] = std::clamp(static_cast<double>(values[i]), 0.0, 1.0);
}

namespace {
// The memory rectangle covered by a user-space rectangle: its corners
// through the current transform, edges rounded, clipped to the bitmap.
cv::Rect memory_rect(const CGContext& context, CGRect rect)
{
    rect = standardized(rect);
    const CGAffineTransform& t = context.ctm;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const double ux : {rect.origin.x, rect.origin.x + rect.size.width})
        for (const double uy : {rect.origin.y, rect.origin.y + rect.size.height}) {
            const double dx = t.a * ux + t.c * uy + t.tx;
            const double dy = t.b * ux + t.d * uy + t.ty;
            // Device y is turned into memory rows as in image_to_memory.
            const double my = context.pixels.rows - dy;
            x0 = std::min(x0, dx);
            x1 = std::max(x1, dx);
            y0 = std::min(y0, my);
            y1 = std::max(y1, my);
        }
    // Edges are clamped to the bitmap before rounding, so a rectangle wholly outside gives an
    // empty area.
    const auto clamp_edge = [](double v, int limit) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0, static_cast<double>(limit))));
    };
    const int left = clamp_edge(x0, context.pixels.cols), right = clamp_edge(x1, context.pixels.cols);
    const int top = clamp_edge(y0, context.pixels.rows), bottom = clamp_edge(y1, context.pixels.rows);
    return cv::Rect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}
} // namespace

void CGContextFillRect(const CGContextRef& context, CGRect rect)
{
    if (!context)
        return;
    const cv::Rect area = memory_rect(*context, rect);
    if (area.empty())
        return;
    const double a = context->fill[3];
    // Premultiplied contexts store colour already multiplied by alpha.
    const bool premultiplied = context->alphaInfo == kCGImageAlphaPremultipliedLast
        || context->alphaInfo == kCGImageAlphaPremultipliedFirst;
    // The colour as stored and the share of the old value that stays.
    double rgba[4];
    // Fill (1, 0, 0, 0.5) in a premultiplied context stores R 127.5, rounded to 128, and A 128.
    for (int c = 0; c < 3; ++c)
        rgba[c] = 255.0 * context->fill[c] * (premultiplied ? a : 1.0);
    rgba[3] = 255.0 * a;
    cv::Mat colour(1, 1, CV_8UC4);
    for (int c = 0; c < 4; ++c)
        colour.data[c] = static_cast<uint8_t>(std::lround(rgba[c]));
    // Converted once to the context's byte order; the loop reads stored by the same byte index k
    // as the pixel.
    const cv::Mat stored = to_context_format(*context, colour);
    cv::Mat target = context->pixels(area);
    const int channels = target.channels();
    const cg_pixels::pixel_layout& layout = context->layout;
    for (int y = 0; y < target.rows; ++y) {
        uint8_t* p = target.ptr<uint8_t>(y);
        for (int x = 0; x < target.cols; ++x, p += channels)
            for (int k = 0; k < channels; ++k) {
                // In RGB contexts without alpha, the padding bytes are left as they are.
                const bool padding = layout.components == 3 && layout.alpha_offset < 0
                    && (k < layout.colour_offset || k >= layout.colour_offset + 3);
                if (padding)
                    continue;
                // Source over: new = source + old * (1 - source alpha); for a
                // context without alpha the colour is mixed by its alpha.
                const double source = premultiplied || k == layout.alpha_offset ? stored.data[k]
                                                                                : stored.data[k] * a;
                // Old value 200 in a straight-alpha context, colour 255 at a 0.5: 127.5 + 100 =
                // 227.5, stored as 228; the sum is capped at 255.
                p[k] = static_cast<uint8_t>(std::lround(std::min(255.0, source + p[k] * (1.0 - a))));
            }
    }
}
