/*
 * Keeps the window's picture between frames and redraws only where its look says something may
 * have changed. render draws the whole picture when nothing valid is held or the size or scale
 * differs. Otherwise it draws the rectangles changedSince gives against shown_, first copying what
 * they hold into before_ so that changedPart can narrow each one to the pixels that really differ.
 * valid_ false makes the next frame draw everything.
 */
#include "UIKit/UIWindowRenderer.h"

#include "UIKit/UIRendering.h"

#include <cstring>
#include <new>

namespace {
// Pixels are 32-bit words, width of them to a row, so the word of (x, y) lies y * width + x words
// in.
const std::uint32_t* row(const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    return reinterpret_cast<const std::uint32_t*>(pixels.data()) + static_cast<std::ptrdiff_t>(y) * width + x;
}
} // namespace

std::vector<UIPixelRect> UIWindowRenderer::render(const UIWindow& window, double scale, int width, int height)
{
    ++counts_.frames;
    if (width <= 0 || height <= 0)
        return {};
    UIWindowLook look = UIWindowLook::of(window, scale, width, height);
    const UIPixelRect picture{0, 0, width, height};
    // A size or scale change makes the old pixels useless: going from scale 2 to 3 at the same
    // width and height still redraws everything.
    const bool whole = !valid_ || width != width_ || height != height_ || scale != scale_;
    std::vector<UIPixelRect> rects = whole ? std::vector<UIPixelRect>{picture} : look.changedSince(shown_);
    if (rects.empty())
        return {};
    try {
        if (whole) {
            valid_ = false;
            pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
            width_ = width;
            height_ = height;
            scale_ = scale;
        } else {
            // What the rectangles hold now, to tell what the drawing changes.
            std::size_t total = 0;
            for (const UIPixelRect& r : rects)
                total += static_cast<std::size_t>(r.area());
            // The rectangles are copied back to back, row after row, in the order changedPart
            // reads them: a 10 x 2 and a 3 x 4 rectangle take 32 words, the second starting at
            // word 20.
            before_.resize(total);
            std::uint32_t* out = before_.data();
            for (const UIPixelRect& r : rects)
                for (int y = r.y; y < r.bottom(); ++y, out += r.width)
                    std::memcpy(out, row(pixels_, width_, r.x, y), static_cast<std::size_t>(r.width) * 4);
        }
    } catch (const std::bad_alloc&) {
        valid_ = false;
        return {};
    }
    const bool drawn = UIWindowDrawRects(window, scale, pixels_.data(), width, height, stride(), rects);
    ++counts_.framesDrawn;
    for (const UIPixelRect& r : rects)
        counts_.pixelsDrawn += r.area();
    // A frame cut short by a shortage of memory is shown as far as it got;
    // the next one draws everything again.
    valid_ = drawn;
    shown_ = std::move(look);
    std::vector<UIPixelRect> changed;
    // A whole picture has no copy to compare with, and a frame cut short is answered as drawn.
    if (whole || !drawn) {
        changed = std::move(rects);
    } else {
        const std::uint32_t* before = before_.data();
        for (const UIPixelRect& r : rects) {
            const UIPixelRect part = changedPart(r, before);
            before += r.area();
            if (!part.isEmpty())
                changed.push_back(part);
        }
    }
    if (!changed.empty())
        ++counts_.framesChanged;
    for (const UIPixelRect& r : changed)
        counts_.pixelsChanged += r.area();
    return changed;
}

UIPixelRect UIWindowRenderer::changedPart(const UIPixelRect& rect, const std::uint32_t* before) const
{
    const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * 4;
    // left and right start crossed so the first differing row sets them; top stays -1 while no row
    // differs.
    int top = -1, bottom = -1, left = rect.right(), right = rect.x;
    for (int y = rect.y; y < rect.bottom(); ++y) {
        const std::uint32_t* now = row(pixels_, width_, rect.x, y);
        const std::uint32_t* then = before + static_cast<std::ptrdiff_t>(y - rect.y) * rect.width;
        if (std::memcmp(now, then, rowBytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y + 1;
        // memcmp found a differing word in this row, so both scans stop inside it: if only words 2
        // and 5 of an 8-wide row differ, the columns become x + 2 up to x + 6.
        int first = 0;
        while (now[first] == then[first])
            ++first;
        int last = rect.width - 1;
        while (now[last] == then[last])
            --last;
        left = std::min(left, rect.x + first);
        right = std::max(right, rect.x + last + 1);
    }
    if (top < 0)
        return {};
    return {left, top, right - left, bottom - top};
}
