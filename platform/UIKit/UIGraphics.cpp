/*
 * Image contexts and image drawing. Each thread keeps its own stack of premultiplied RGBA bitmap
 * contexts. The CTM of each context is flipped so that user space starts at the top-left corner.
 * drawInRect maps the rectangle into memory, turns and mirrors the picture to fit, resizes it and
 * blends it over what is there. Reading an image back turns premultiplied memory into
 * straight-alpha bytes again.
 */
#include "UIKit/UIGraphics.h"

#include "CoreGraphics/CGBitmapPixels.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIImageNamed.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
std::vector<CGContextRef>& contextStack()
{
    // thread_local: a context begun on one thread is never current on another, and each thread
    // must end its own contexts.
    thread_local std::vector<CGContextRef> stack;
    return stack;
}

// The picture's pixels as shown, R, G, B, A with premultiplied alpha.
cv::Mat premultipliedUpright(const UIImage& image)
{
    const CGImageRef& bitmap = image.CGImage();
    cv::Mat rgba = cg_pixels::rgba_values(*bitmap);
    // Only straight-alpha pictures need premultiplying. Premultiplied or alpha-less bitmaps pass
    // through unchanged.
    const uint32_t alphaInfo = bitmap->bitmapInfo & kCGBitmapAlphaInfoMask;
    if (alphaInfo == kCGImageAlphaLast || alphaInfo == kCGImageAlphaFirst) {
        for (int y = 0; y < rgba.rows; ++y) {
            auto* p = rgba.ptr<cv::Vec4b>(y);
            for (int x = 0; x < rgba.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    p[x][c] = static_cast<uint8_t>((p[x][c] * p[x][3] + 127) / 255);
        }
    }
    // rgba is a matrix of its own already: an upright picture needs no copy.
    if (image.imageOrientation() == UIImageOrientation::Up)
        return rgba;
    return ImageIO::orientedPixels(rgba, image.imageOrientation());
}

// Memory coordinates of a point of the context's user space.
cv::Point2d toMemory(const CGContextRef& context, double x, double y)
{
    const CGAffineTransform t = CGContextGetCTM(context);
    // Memory row 0 is the top row, so y is measured down from the device height. With the flip set
    // by UIGraphicsBeginImageContext, user y = 10 maps to device y = height - 10, then to memory y
    // = 10.
    return {t.a * x + t.c * y + t.tx,
            static_cast<double>(CGBitmapContextGetHeight(context)) - (t.b * x + t.d * y + t.ty)};
}

// Source over, both premultiplied R, G, B, A: out = src + dst (1 - src alpha).
void blendOver(const cv::Mat& source, cv::Mat target)
{
    for (int y = 0; y < source.rows; ++y) {
        const auto* s = source.ptr<cv::Vec4b>(y);
        auto* d = target.ptr<cv::Vec4b>(y);
        for (int x = 0; x < source.cols; ++x) {
            // keep is 0 for an opaque source pixel, which then replaces the target pixel outright.
            const unsigned keep = 255u - s[x][3];
            for (int c = 0; c < 4; ++c)
                d[x][c] = static_cast<uint8_t>(std::min(255u, s[x][c] + (d[x][c] * keep + 127u) / 255u));
        }
    }
}
} // namespace

void UIGraphicsBeginImageContext(CGSize size)
{
    // Written as a negation so that a NaN side fails the test too.
    if (!(size.width > 0 && size.height > 0) || size.width > 32768 || size.height > 32768)
        return;
    // A side of 10.2 points becomes 11 pixels.
    const auto width = static_cast<size_t>(std::ceil(size.width));
    const auto height = static_cast<size_t>(std::ceil(size.height));
    // A row byte count of 0 leaves the row length, and any padding, to the context.
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
    if (!context)
        return;
    // The top-left origin that drawing in an image context uses.
    CGContextTranslateCTM(context, 0, static_cast<CGFloat>(height));
    CGContextScaleCTM(context, 1, -1);
    contextStack().push_back(std::move(context));
}

CGContextRef UIGraphicsGetCurrentContext()
{
    const auto& stack = contextStack();
    return stack.empty() ? nullptr : stack.back();
}

UIImagePtr UIGraphicsGetImageFromCurrentImageContext()
{
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context)
        return nullptr;
    const size_t width = CGBitmapContextGetWidth(context);
    const size_t height = CGBitmapContextGetHeight(context);
    const auto* memory = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
    const size_t rowBytes = CGBitmapContextGetBytesPerRow(context);
    // The output rows are packed at width * 4 bytes, while the context's rows are stepped by
    // rowBytes, which may include padding.
    std::vector<uint8_t> straight(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = memory + y * rowBytes;
        uint8_t* out = &straight[y * width * 4];
        for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
            const unsigned a = in[3];
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(a == 0 ? 0 : std::min(255u, (in[c] * 255u + a / 2) / a));
            out[3] = static_cast<uint8_t>(a);
        }
    }
    return UIImageWithRGBA(std::move(straight), width, height, kCGImageAlphaLast, 1);
}

void UIGraphicsEndImageContext()
{
    auto& stack = contextStack();
    // The popped context is released here. A context pointer obtained earlier from
    // UIGraphicsGetCurrentContext may still be held elsewhere.
    if (!stack.empty())
        stack.pop_back();
}

void UIImage::drawInRect(CGRect rect) const
{
    const CGContextRef context = UIGraphicsGetCurrentContext();
    if (!context || !image_ || !image_->bytes())
        return;
    // Rectangles are axis-aligned in image contexts; the corners give the
    // memory rectangle, and a mirrored axis mirrors the picture.
    const cv::Point2d a = toMemory(context, rect.origin.x, rect.origin.y);
    const cv::Point2d b = toMemory(context, rect.origin.x + rect.size.width,
                                   rect.origin.y + rect.size.height);
    // Both corners are rounded independently, so the drawn size is the rounded span and not the
    // rounded width.
    const long left = std::lround(std::min(a.x, b.x)), right = std::lround(std::max(a.x, b.x));
    const long top = std::lround(std::min(a.y, b.y)), bottom = std::lround(std::max(a.y, b.y));
    if (right <= left || bottom <= top || right - left > 32768 || bottom - top > 32768)
        return;
    cv::Mat pixels = premultipliedUpright(*this);
    // With the default flipped CTM, b lies right of and below a. An extra flip in the user's CTM
    // reverses a corner order, and the picture is mirrored to match.
    const bool mirrorX = b.x < a.x, mirrorY = b.y < a.y;
    if (mirrorX || mirrorY)
        cv::flip(pixels, pixels, mirrorX && mirrorY ? -1 : mirrorX ? 1 : 0);
    const cv::Size target(static_cast<int>(right - left), static_cast<int>(bottom - top));
    if (target != pixels.size()) {
        // Area averaging is used only when neither side grows. Any enlargement uses bilinear
        // interpolation.
        const bool shrinking = target.width <= pixels.cols && target.height <= pixels.rows;
        cv::resize(pixels, pixels, target, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    const cv::Rect placed(static_cast<int>(left), static_cast<int>(top), target.width, target.height);
    const cv::Rect canvas(0, 0, static_cast<int>(CGBitmapContextGetWidth(context)),
                          static_cast<int>(CGBitmapContextGetHeight(context)));
    // Clips to the canvas, so a rectangle partly off the context draws only its visible part.
    const cv::Rect visible = placed & canvas;
    if (visible.empty())
        return;
    // Wraps the context's memory without copying, so the blend writes straight into the context.
    cv::Mat memory(canvas.height, canvas.width, CV_8UC4, CGBitmapContextGetData(context),
                   CGBitmapContextGetBytesPerRow(context));
    // Subtracting the placed origin turns the canvas rectangle into the matching rectangle of the
    // resized picture.
    blendOver(pixels(visible - placed.tl()), memory(visible));
}
