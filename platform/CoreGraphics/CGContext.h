#pragma once

#include "CoreGraphics/CGColorSpace.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A bitmap context draws into memory it is given (8 bits per component).
// User space has its origin at the bottom-left corner of the bitmap, y up;
// memory row 0 is the top row. Drawing an image into a rectangle shows it
// upright there: the image's top row along the rectangle's top edge.
struct CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

// Returns nullptr for a pixel format the platform refuses: anything but
// 8 bits per component; an RGB colour space with other than 32 bits per
// pixel (alpha or padding first or last); a grey colour space with alpha
// info other than none or alpha-only; an indexed colour space.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, uint32_t bitmapInfo);
inline void CGContextRelease(CGContextRef& context) { context.reset(); }

void CGContextTranslateCTM(const CGContextRef& context, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& context, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& context, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& context, CGAffineTransform transform);
CGAffineTransform CGContextGetCTM(const CGContextRef& context);

// Draws the whole image scaled into rect (user space, transformed by the
// current transform). Colour values are taken as they are; a grey image
// drawn into an RGB context is spread over the three components.
void CGContextDrawImage(const CGContextRef& context, CGRect rect, const CGImageRef& image);

// The bitmap a context draws into: its memory (the caller's, or its own),
// size and row length; nullptr and 0 for no context.
void* CGBitmapContextGetData(const CGContextRef& context);
size_t CGBitmapContextGetWidth(const CGContextRef& context);
size_t CGBitmapContextGetHeight(const CGContextRef& context);
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& context);
uint32_t CGBitmapContextGetAlphaInfo(const CGContextRef& context);

// The colour that CGContextFillRect paints (components 0 to 1, clamped);
// a new context fills with opaque black.
void CGContextSetRGBFillColor(const CGContextRef& context, CGFloat red, CGFloat green, CGFloat blue,
                              CGFloat alpha);
// Paints the rectangle (user space, transformed by the current transform)
// with the fill colour over what is there (source over, premultiplied
// where the context has alpha). A rectangle of negative width or height is
// taken as the same area with its origin moved; its edges are rounded to
// whole pixels.
void CGContextFillRect(const CGContextRef& context, CGRect rect);
