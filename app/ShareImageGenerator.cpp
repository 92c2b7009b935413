/*
 * Builds a before/after comparison picture from the original and converted images, with label
 * images loaded once at creation. generate keeps a fixed order: adjustImage resizes the labels
 * first, because both layouts take their sizes from the labels. Then wideDraw or narrowDraw opens
 * a fresh image context and draws into it, and generate reads the finished picture and closes that
 * context. A missing image counts as 0×0 and draws nothing.
 */
#include "ShareImageGenerator.h"

#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageNamed.h"

#include <cmath>

namespace {
// Zero size for a missing image lets the layout arithmetic run without null checks.
CGSize sizeOf(const UIImagePtr& image) { return image ? image->size() : CGSizeMake(0, 0); }

void draw(const UIImagePtr& image, CGRect rect)
{
    if (image)
        image->drawInRect(rect);
}

void fillBlack(CGRect rect)
{
    const CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(context, 0, 0, 0, 1.0);
    CGContextFillRect(context, rect);
}

// The picture redrawn at the size, through an image context of its own.
UIImagePtr redrawn(const UIImagePtr& image, CGSize size)
{
    if (!image)
        return nullptr;
    UIGraphicsBeginImageContext(size);
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    UIImagePtr result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}
} // namespace

std::shared_ptr<ShareImageGenerator> ShareImageGenerator::initWithOrigin(UIImagePtr originalImage,
                                                                         UIImagePtr executedImage)
{
    auto generator = std::make_shared<ShareImageGenerator>();
    generator->originalImage_ = std::move(originalImage);
    generator->executedImage_ = std::move(executedImage);
    generator->beforeImage_ = UIImageNamed("before.png");
    generator->afterImage_ = UIImageNamed("after.png");
    return generator;
}

// A square picture counts as narrow.
bool ShareImageGenerator::isWide() const
{
    const CGSize e = sizeOf(executedImage_);
    return e.width > e.height;
}

UIImagePtr ShareImageGenerator::generate()
{
    // No canvas is opened here, and compareImage_ keeps its earlier value.
    if (!executedImage_)
        return nullptr;
    adjustImage();
    // The context current before drawing is recorded so the catch can tell whether a layout pushed
    // its canvas.
    const CGContextRef outer = UIGraphicsGetCurrentContext();
    try {
        if (isWide())
            wideDraw();
        else
            narrowDraw();
        // Read while the layout's canvas is still current; it is closed just below.
        compareImage_ = UIGraphicsGetImageFromCurrentImageContext();
    } catch (...) {
        // Memory ran out drawing: the canvas, if it was opened, is closed.
        if (UIGraphicsGetCurrentContext() != outer)
            UIGraphicsEndImageContext();
        throw;
    }
    UIGraphicsEndImageContext();
    return compareImage_;
}

void ShareImageGenerator::adjustImage()
{
    const CGSize e = sizeOf(executedImage_);
    // Labels shrink only when the converted picture is narrower. For example, a width of 500 gives
    // labels of 500 × ceil(111.1) = 500 × 112.
    if (!(e.width < sizeOf(beforeImage_).width))
        return;
    // Whole rows: a label drawn to a fractional height leaves its image's
    // last row empty, a transparent line across the composite's header.
    const CGSize size = CGSizeMake(e.width, std::ceil(e.width * 2 / 9));
    beforeImage_ = redrawn(beforeImage_, size);
    afterImage_ = redrawn(afterImage_, size);
}

void ShareImageGenerator::wideDraw()
{
    const CGSize e = sizeOf(executedImage_), b = sizeOf(beforeImage_), a = sizeOf(afterImage_);
    // Four rows top to bottom: before label, original, after label, converted. A 600×400 picture
    // with 112-high labels gives a 600×1024 canvas.
    UIGraphicsBeginImageContext(CGSizeMake(e.width, 2 * e.height + 2 * b.height));
    draw(beforeImage_, CGRectMake(0, 0, b.width, b.height));
    fillBlack(CGRectMake(b.width, 0, e.width - b.width, b.height));
    draw(originalImage_, CGRectMake(0, b.height, e.width, e.height));
    draw(afterImage_, CGRectMake(0, b.height + e.height, a.width, a.height));
    draw(executedImage_, CGRectMake(0, 2 * b.height + e.height, e.width, e.height));
}

void ShareImageGenerator::narrowDraw()
{
    const CGSize e = sizeOf(executedImage_), b = sizeOf(beforeImage_), a = sizeOf(afterImage_);
    // Two columns, with the original under the before label and the converted picture under the
    // after label. A 300×500 picture with labels resized to 300×67 gives a 600×567 canvas.
    UIGraphicsBeginImageContext(CGSizeMake(2 * e.width, e.height + b.height));
    draw(beforeImage_, CGRectMake(0, 0, b.width, b.height));
    fillBlack(CGRectMake(b.width, 0, e.width - b.width, b.height));
    draw(afterImage_, CGRectMake(e.width, 0, a.width, a.height));
    draw(originalImage_, CGRectMake(0, b.height, e.width, e.height));
    // The converted picture starts at the after label's height, which lines it up with the
    // original only when both labels are equally tall.
    draw(executedImage_, CGRectMake(e.width, a.height, e.width, e.height));
}
