#include "UIKit/UIRendering.h"

#include "Foundation/FileWriting.h"
#include "Foundation/NSRunLoop.h"
#include "ImageIO/MemoryShortage.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImageSurface.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISurfaceCache.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {
constexpr const char* kFontFamily = "Noto Sans CJK JP";

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using Layout = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

void setColor(cairo_t* cr, const UIColor& c)
{
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
}

Layout textLayout(cairo_t* cr, const std::string& text, double size, bool bold, double width,
                  NSTextAlignment alignment)
{
    Layout layout(pango_cairo_create_layout(cr), g_object_unref);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_width(layout.get(), static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(),
                               alignment == NSTextAlignment::Center      ? PANGO_ALIGN_CENTER
                                   : alignment == NSTextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    return layout;
}

} // namespace

double UITextHeight(const std::string& text, double size, bool bold, double width)
{
    if (text.empty())
        return 0;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    auto layout = textLayout(cr.get(), text, size, bold, width, NSTextAlignment::Left);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    return h;
}

UITextExtent UITextExtentAtScale(const std::string& text, double size, bool bold, double width,
                                 NSTextAlignment alignment, double scale)
{
    if (text.empty())
        return {};
    // Laid out under the scale the window is drawn at, as the drawing lays
    // it out: the font's hinting at that size may break lines elsewhere.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    cairo_scale(cr.get(), scale, scale);
    auto layout = textLayout(cr.get(), text, size, bold, width, alignment);
    PangoRectangle ink{}, logical{};
    pango_layout_get_extents(layout.get(), &ink, &logical);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    const auto points = [](int units) { return static_cast<double>(units) / PANGO_SCALE; };
    return {CGRectMake(points(ink.x), points(ink.y), points(ink.width), points(ink.height)), static_cast<double>(h)};
}

void UITextLibraryStart()
{
    // Both weights, in the app's own script, as its screens set them.
    static const bool started = UITextHeight("写真 Photo", 12, false, 100) > 0
        && UITextHeight("写真 Photo", 12, true, 100) > 0;
    (void)started;
}

namespace {
// Text laid out at one pixel a point, as UITextHeight measures it: its
// lines break and stand at the same places whatever scale it is drawn at.
struct MeasuredText {
    Surface surface{cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy};
    Context cr{cairo_create(surface.get()), cairo_destroy};
    Layout layout;
    MeasuredText(const std::string& text, double size, bool bold, double width, NSTextAlignment alignment)
        : layout(textLayout(cr.get(), text, size, bold, width, alignment))
    {
    }
};
} // namespace

std::vector<CGFloat> UITextLineBoundaries(const std::string& text, double size, bool bold, double width)
{
    if (text.empty())
        return {0};
    const MeasuredText measured(text, size, bold, width, NSTextAlignment::Left);
    std::vector<CGFloat> boundaries;
    PangoLayoutIter* line = pango_layout_get_iter(measured.layout.get());
    PangoRectangle logical{};
    do {
        pango_layout_iter_get_line_extents(line, nullptr, &logical);
        boundaries.push_back(static_cast<CGFloat>(logical.y) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
    boundaries.push_back(static_cast<CGFloat>(logical.y + logical.height) / PANGO_SCALE);
    return boundaries;
}

namespace {
// Set while a transition draws its screens: their pictures then change size
// from frame to frame for a moment, and are drawn from what is kept rather
// than made anew at every size (see reducedSurface).
thread_local bool drawingTransition = false;

// The picture's surface, made once while it is drawn again and again.
Surface cachedSurface(const UIImage& image)
{
    return Surface(UISurfaceCache::shared().surfaceFor(
                       image.CGImage(), 0, 0, [&image] { return UIImageStoredSurface(image).release(); }),
                   cairo_surface_destroy);
}

// The picture's surface scaled, with the good filter, to width x height
// pixels; made once while it is shown at that size.
Surface scaledSurface(const UIImage& image, cairo_surface_t* natural, int width, int height)
{
    const int naturalWidth = cairo_image_surface_get_width(natural);
    const int naturalHeight = cairo_image_surface_get_height(natural);
    return Surface(UISurfaceCache::shared().surfaceFor(
                       image.CGImage(), width, height,
                       [&]() -> cairo_surface_t* {
                           cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width,
                                                                                height);
                           if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
                               cairo_surface_destroy(scaled);
                               return nullptr;
                           }
                           Context c(cairo_create(scaled), cairo_destroy);
                           cairo_scale(c.get(), static_cast<double>(width) / naturalWidth,
                                       static_cast<double>(height) / naturalHeight);
                           cairo_set_source_surface(c.get(), natural, 0, 0);
                           cairo_pattern_set_filter(cairo_get_source(c.get()), CAIRO_FILTER_GOOD);
                           cairo_paint(c.get());
                           cairo_surface_flush(scaled);
                           return scaled;
                       }),
                   cairo_surface_destroy);
}

// The picture as shown reduced to width x height pixels, kept by the cache
// under its turn, so that it is read from the bitmap once per picture and
// size: a 100-megapixel photo then costs what a small picture does from its
// second frame on, and its full-size surface is never made. In a
// transition a screen's size changes at every frame; a kept larger copy
// drawn smaller then stands in, so the moment costs no reading of the whole
// bitmap per frame (nil when none is kept: made as usual).
Surface reducedSurface(const UIImage& image, int width, int height)
{
    auto& cache = UISurfaceCache::shared();
    const int variant = 1 + static_cast<int>(image.imageOrientation());
    if (drawingTransition) {
        if (cairo_surface_t* kept = cache.surfaceFor(image.CGImage(), width, height, variant,
                                                     [] { return nullptr; }))
            return Surface(kept, cairo_surface_destroy);
        if (cairo_surface_t* larger = cache.keptSurfaceCovering(image.CGImage(), variant, width, height))
            return Surface(larger, cairo_surface_destroy);
    }
    return Surface(cache.surfaceFor(image.CGImage(), width, height, variant,
                                    [&] { return UIImageReducedSurface(image, width, height).release(); }),
                   cairo_surface_destroy);
}

// How a picture was painted: not at all (another way must paint it), as a
// copy of its pixels on whole pixels, or through the drawing library's
// filter. With `copyOnly` a picture that needs the filter is not painted,
// only reported.
enum class PaintWay { None, Copy, Filter };

// Whether the clip covers each pixel wholly or not at all.
bool clipIsWholePixels(cairo_t* cr)
{
    cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr);
    const bool whole = rects->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(rects);
    return whole;
}

// Paints the current source over the target, faded by the opacity.
void paintFaded(cairo_t* cr, double alpha)
{
    if (alpha < 1)
        cairo_paint_with_alpha(cr, alpha);
    else
        cairo_paint(cr);
}

// Paints a picture the current matrix shows smaller than its own pixels
// (the matrix maps the shown picture's pixels to the device's) from its
// copy at the device pixels it covers: an upright one on whole pixels, as a
// copy; a turned one through the good filter. None when the picture is not
// shown smaller, or no copy could be made.
PaintWay paintReduced(cairo_t* cr, const UIImage& image, bool copyOnly, double alpha)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const bool swap = UIImageOrientationSwapsSides(image.imageOrientation());
    const double shownWidth = static_cast<double>(swap ? image.CGImage()->height : image.CGImage()->width);
    const double shownHeight = static_cast<double>(swap ? image.CGImage()->width : image.CGImage()->height);
    // The device pixels along each of the shown picture's sides; a picture
    // seen edge-on (a flip's middle) still covers one.
    const double width = std::max(1.0, std::round(shownWidth * std::hypot(m.xx, m.yx)));
    const double height = std::max(1.0, std::round(shownHeight * std::hypot(m.xy, m.yy)));
    if (!(width <= shownWidth && height <= shownHeight && (width < shownWidth || height < shownHeight)
          && width * height <= 16e6))
        return PaintWay::None;
    const Surface reduced = reducedSurface(image, static_cast<int>(width), static_cast<int>(height));
    if (!reduced)
        return PaintWay::None;
    const int reducedWidth = cairo_image_surface_get_width(reduced.get());
    const int reducedHeight = cairo_image_surface_get_height(reduced.get());
    const bool upright = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
    if (upright && reducedWidth == width && reducedHeight == height) {
        if (copyOnly && !clipIsWholePixels(cr))
            return PaintWay::Filter;
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, reduced.get(), std::round(m.x0), std::round(m.y0));
        paintFaded(cr, alpha);
        return PaintWay::Copy;
    }
    if (copyOnly)
        return PaintWay::Filter;
    cairo_scale(cr, shownWidth / reducedWidth, shownHeight / reducedHeight);
    cairo_set_source_surface(cr, reduced.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    paintFaded(cr, alpha);
    return PaintWay::Filter;
}

// Paints the surface under the current matrix. A picture shown upright and
// enlarged, without turning, is painted from its copy at the shown size, on
// whole pixels: the same picture as scaling it at every frame, at the cost
// of a copy.
PaintWay paintSurface(cairo_t* cr, const UIImage& image, cairo_surface_t* surface, bool copyOnly, double alpha)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const int naturalWidth = cairo_image_surface_get_width(surface);
    const int naturalHeight = cairo_image_surface_get_height(surface);
    const double width = std::round(naturalWidth * m.xx), height = std::round(naturalHeight * m.yy);
    const bool upright = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
    if (upright && width >= 1 && height >= 1 && width * height <= 16e6
        && (width != naturalWidth || height != naturalHeight)) {
        if (const Surface scaled = scaledSurface(image, surface, static_cast<int>(width),
                                                 static_cast<int>(height))) {
            if (copyOnly && !clipIsWholePixels(cr))
                return PaintWay::Filter;
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, scaled.get(), std::round(m.x0), std::round(m.y0));
            paintFaded(cr, alpha);
            return PaintWay::Copy;
        }
    }
    if (copyOnly)
        return PaintWay::Filter;
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    paintFaded(cr, alpha);
    return PaintWay::Filter;
}

// Paints the picture into the box as the content mode places it, faded by
// the opacity. Below full opacity only a picture painted as a copy is
// painted (false for one that needs the filter: nothing is painted then).
bool drawImage(cairo_t* cr, const UIImage& image, CGSize box, UIViewContentMode mode, double alpha = 1)
{
    const CGSize size = image.size();
    if (!image.CGImage() || size.width <= 0 || size.height <= 0)
        return true;
    double sx = box.width / size.width, sy = box.height / size.height;
    if (mode == UIViewContentMode::ScaleAspectFit)
        sx = sy = std::min(sx, sy);
    else if (mode == UIViewContentMode::ScaleAspectFill)
        sx = sy = std::max(sx, sy);
    else if (mode == UIViewContentMode::Center)
        sx = sy = 1;
    const bool copyOnly = alpha < 1;
    cairo_save(cr);
    // Only a clip takes the rectangle: a path left behind would be filled
    // by the next fill, such as an alert's box.
    if (mode != UIViewContentMode::Center) {
        cairo_rectangle(cr, 0, 0, box.width, box.height);
        cairo_clip(cr);
    }
    cairo_translate(cr, (box.width - size.width * sx) / 2, (box.height - size.height * sy) / 2);
    // Points to the shown picture's pixels, then to the stored bitmap's.
    cairo_scale(cr, sx / image.scale(), sy / image.scale());
    PaintWay way = paintReduced(cr, image, copyOnly, alpha);
    if (way == PaintWay::None) {
        if (const Surface surface = cachedSurface(image)) {
            const cairo_matrix_t turn = UIImageOrientationMatrix(
                image.imageOrientation(), static_cast<double>(image.CGImage()->width),
                static_cast<double>(image.CGImage()->height));
            cairo_transform(cr, &turn);
            way = paintSurface(cr, image, surface.get(), copyOnly, alpha);
        }
    }
    cairo_restore(cr);
    return !(copyOnly && way == PaintWay::Filter);
}

void drawShadow(cairo_t* cr, const UIView& view, CGSize size)
{
    const auto& look = view.layer();
    if (look.shadowOpacity <= 0)
        return;
    const auto color = look.shadowColor ? look.shadowColor : UIColor::blackColor();
    // A stack of widening, faint rectangles stands in for the blur.
    const int steps = std::max(1, static_cast<int>(look.shadowRadius));
    for (int i = steps; i >= 1; --i) {
        cairo_set_source_rgba(cr, color->red(), color->green(), color->blue(), look.shadowOpacity / steps);
        cairo_rectangle(cr, look.shadowOffset.width - i, look.shadowOffset.height - i, size.width + 2 * i,
                        size.height + 2 * i);
        cairo_fill(cr);
    }
}

void drawView(cairo_t* cr, const UIView& view);

// The background picture fills the button, the picture sits in the middle
// at its own size (or smaller, to fit), and the title goes over both.
void drawButton(cairo_t* cr, const UIButton& button, CGSize size)
{
    if (button.drawsDisabledFaded())
        cairo_push_group(cr);
    if (const auto background = button.currentBackgroundImage())
        drawImage(cr, *background, size, UIViewContentMode::ScaleToFill);
    if (const auto image = button.currentImage()) {
        const CGSize own = image->size();
        const bool fits = own.width <= size.width && own.height <= size.height;
        drawImage(cr, *image, size, fits ? UIViewContentMode::Center : UIViewContentMode::ScaleAspectFit);
    }
    if (const std::string title = button.currentTitle(); !title.empty()) {
        auto layout = textLayout(cr, title, 17, false, size.width, NSTextAlignment::Center);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout.get(), &w, &h);
        cairo_set_source_rgb(cr, 0, 122 / 255.0, button.isHighlighted() ? 0.6 : 1);
        cairo_move_to(cr, 0, (size.height - h) / 2);
        pango_cairo_show_layout(cr, layout.get());
    }
    if (button.drawsDisabledFaded()) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.4);
    }
}

void drawContent(cairo_t* cr, const UIView& view, CGSize size)
{
    drawShadow(cr, view, size);
    if (view.clipsToBounds() || view.layer().masksToBounds) {
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_clip(cr);
    }
    if (const auto background = view.backgroundColor()) {
        setColor(cr, *background);
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_fill(cr);
    }
    if (const auto* imageView = dynamic_cast<const UIImageView*>(&view)) {
        if (const auto image = imageView->displayedImage())
            drawImage(cr, *image, size, view.contentMode());
    } else if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
        drawButton(cr, *button, size);
    } else if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
        auto layout = textLayout(cr, label->text(), label->fontSize(), label->isBold(), size.width,
                                 label->textAlignment());
        if (label->lineBreakMode() == NSLineBreakMode::ByTruncatingTail) {
            // A positive height keeps the lines that fit and ends the last with "…".
            pango_layout_set_height(layout.get(), static_cast<int>(size.height * PANGO_SCALE));
            pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
        }
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout.get(), &w, &h);
        setColor(cr, *label->textColor());
        cairo_move_to(cr, 0, std::max(0.0, (size.height - h) / 2));
        pango_cairo_show_layout(cr, layout.get());
    }
    for (const auto& child : view.subviews())
        drawView(cr, *child);
}

// Clips to what a view without subviews paints, in its own coordinates:
// its bounds, a picture shown at its own size in its middle (which may
// reach past them), and its shadow.
void clipToPaintedExtent(cairo_t* cr, const UIView& view, CGSize size)
{
    double left = 0, top = 0, right = size.width, bottom = size.height;
    if (const auto* imageView = dynamic_cast<const UIImageView*>(&view);
        imageView && view.contentMode() == UIViewContentMode::Center) {
        if (const auto image = imageView->displayedImage()) {
            const CGSize own = image->size();
            left = std::min(left, (size.width - own.width) / 2);
            top = std::min(top, (size.height - own.height) / 2);
            right = std::max(right, (size.width + own.width) / 2);
            bottom = std::max(bottom, (size.height + own.height) / 2);
        }
    }
    if (view.layer().shadowOpacity > 0) {
        const double reach = std::max<double>(view.layer().shadowRadius, 1)
            + std::max(std::abs(view.layer().shadowOffset.width), std::abs(view.layer().shadowOffset.height));
        left -= reach;
        top -= reach;
        right += reach;
        bottom += reach;
    }
    // A pixel of margin keeps the smoothed edges.
    cairo_rectangle(cr, left - 1, top - 1, right - left + 2, bottom - top + 2);
    cairo_clip(cr);
}

// A picture alone in a translucent view, painted as a copy of its pixels,
// is painted with the view's opacity straight away: the same pixels as
// painting it into a group of its own and the group with the opacity,
// without making and clearing a group as large as the picture at every
// frame. False, with nothing painted, for any other view.
bool drawFadedPicture(cairo_t* cr, const UIView& view, CGSize size, double alpha)
{
    const auto* imageView = dynamic_cast<const UIImageView*>(&view);
    if (!imageView || !view.subviews().empty() || view.backgroundColor() || view.layer().shadowOpacity > 0)
        return false;
    // The group's clip to what the view paints (clipToPaintedExtent) lies a
    // point past every pixel the picture's copy paints: a pixel or more
    // only while a point is a pixel or more.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (!(m.xy == 0 && m.yx == 0 && m.xx >= 1 && m.yy >= 1))
        return false;
    const auto image = imageView->displayedImage();
    if (!image)
        return true;
    cairo_save(cr);
    if (view.clipsToBounds() || view.layer().masksToBounds) {
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_clip(cr);
    }
    const bool painted = drawImage(cr, *image, size, view.contentMode(), alpha);
    cairo_restore(cr);
    return painted;
}

void drawView(cairo_t* cr, const UIView& view)
{
    const double alpha = std::clamp(view.presentedAlpha(), 0.0, 1.0);
    if (view.isHidden() || alpha <= 0 || dynamic_cast<const UIAlertView*>(&view))
        return;
    const CGPoint center = view.presentedCenter();
    const CGSize size = view.presentedSize();
    const CGAffineTransform t = view.presentedTransform();
    cairo_save(cr);
    cairo_translate(cr, center.x, center.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -size.width / 2, -size.height / 2);
    if (alpha < 1) {
        if (drawFadedPicture(cr, view, size, alpha)) {
            cairo_restore(cr);
            return;
        }
        // The group is as large as the clip: keep it to what the view paints.
        if (view.subviews().empty())
            clipToPaintedExtent(cr, view, size);
        cairo_push_group(cr);
        drawContent(cr, view, size);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    } else {
        drawContent(cr, view, size);
    }
    cairo_restore(cr);
}

// The flip turns the old screen edge-on, then the new one back from edge-on.
void drawTransition(cairo_t* cr, const UIWindow::Transition& t, CGSize screen)
{
    struct TransitionScope {
        bool outer = drawingTransition;
        TransitionScope() { drawingTransition = true; }
        ~TransitionScope() { drawingTransition = outer; }
    } scope;
    const std::int64_t now = NSRunLoop::mainRunLoop().currentMicros();
    const double p = t.duration > 0
        ? UIViewAnimationCurveValue(UIViewAnimationCurve::EaseInOut,
                                    static_cast<double>(now - t.start) / static_cast<double>(t.duration))
        : 1.0;
    const UIView& from = *t.from->view();
    const UIView& to = *t.to->view();
    switch (t.style) {
    case UIModalTransitionStyle::FlipHorizontal: {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        const double angle = p * M_PI;
        const bool firstHalf = angle < M_PI / 2;
        const double squeeze = std::max(std::abs(std::cos(angle)), 0.001);
        cairo_save(cr);
        cairo_translate(cr, screen.width / 2, 0);
        cairo_scale(cr, squeeze, 1);
        cairo_translate(cr, -screen.width / 2, 0);
        drawView(cr, firstHalf ? from : to);
        cairo_restore(cr);
        break;
    }
    case UIModalTransitionStyle::CrossDissolve:
        drawView(cr, from);
        cairo_push_group(cr);
        drawView(cr, to);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, t.presenting ? p : 1 - p);
        break;
    case UIModalTransitionStyle::CoverVertical: {
        const UIView& under = t.presenting ? from : to;
        const UIView& over = t.presenting ? to : from;
        drawView(cr, under);
        cairo_save(cr);
        cairo_translate(cr, 0, screen.height * (t.presenting ? 1 - p : p));
        drawView(cr, over);
        cairo_restore(cr);
        break;
    }
    }
}

// The surface's pixels as RGBA rows; the window is opaque.
std::vector<uint8_t> opaqueRGBA(cairo_surface_t* surface)
{
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        uint8_t* out = &rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4];
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = static_cast<uint8_t>((row[x] >> 16) & 0xFF);
            out[1] = static_cast<uint8_t>((row[x] >> 8) & 0xFF);
            out[2] = static_cast<uint8_t>(row[x] & 0xFF);
            out[3] = 255;
        }
    }
    return rgba;
}

void roundedRect(cairo_t* cr, CGRect r, double radius)
{
    const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawText(cairo_t* cr, const std::string& text, CGRect r, double size, bool bold, NSTextAlignment align)
{
    auto layout = textLayout(cr, text, size, bold, r.size.width, align);
    cairo_save(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr);
    cairo_move_to(cr, r.origin.x, r.origin.y);
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
}

// A band of the alert's box colour over the edge of the message, fading
// into the text: lines cut by the edge while the message moves.
void fadeEdge(cairo_t* cr, CGRect area, bool top)
{
    constexpr double band = 14;
    const double edge = top ? area.origin.y : area.origin.y + area.size.height;
    const double inner = top ? edge + band : edge - band;
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, edge, 0, inner);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0.97, 0.97, 0.97, 1);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0.97, 0.97, 0.97, 0);
    cairo_set_source(cr, fade);
    cairo_rectangle(cr, area.origin.x, std::min(edge, inner), area.size.width, band);
    cairo_fill(cr);
    cairo_pattern_destroy(fade);
}

// A thin bar beside a scrolling message: its length is the part shown,
// its place how far the message is scrolled.
void drawScrollIndicator(cairo_t* cr, const UIAlertViewLayout& layout, double contentHeight)
{
    constexpr double width = 3, smallest = 24;
    const CGRect& area = layout.message;
    const double shown = area.size.height;
    const double length = std::max(smallest, shown * shown / contentHeight);
    const double top = area.origin.y + (shown - length) * layout.messageOffset / layout.maximumMessageOffset;
    const double x = layout.box.origin.x + layout.box.size.width - 8;
    roundedRect(cr, CGRectMake(x, top, width, length), width / 2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_fill(cr);
}

// The message's lines as measured, scrolled by the layout's offset. At
// rest only whole lines are drawn; while a finger drags the message, the
// lines the edges cut fade into the box.
void drawMessage(cairo_t* cr, const UIAlertView& alert, const UIAlertViewLayout& layout)
{
    const auto label = alert.messageLabel();
    if (label->text().empty())
        return;
    const CGRect& area = layout.message;
    const MeasuredText measured(label->text(), label->fontSize(), false, area.size.width,
                                label->textAlignment());
    const bool moving = alert.isDraggingMessage();
    constexpr double sameLine = 1e-6;
    cairo_save(cr);
    cairo_rectangle(cr, area.origin.x, area.origin.y, area.size.width, area.size.height);
    cairo_clip(cr);
    PangoLayoutIter* line = pango_layout_get_iter(measured.layout.get());
    double contentHeight = 0;
    do {
        PangoRectangle logical{};
        pango_layout_iter_get_line_extents(line, nullptr, &logical);
        const double top = static_cast<double>(logical.y) / PANGO_SCALE - layout.messageOffset;
        const double bottom = top + static_cast<double>(logical.height) / PANGO_SCALE;
        contentHeight = bottom + layout.messageOffset;
        const bool whole = top >= -sameLine && bottom <= area.size.height + sameLine;
        if (!whole && !(moving && bottom > 0 && top < area.size.height))
            continue;
        cairo_move_to(cr, area.origin.x + static_cast<double>(logical.x) / PANGO_SCALE,
                      area.origin.y - layout.messageOffset
                          + static_cast<double>(pango_layout_iter_get_baseline(line)) / PANGO_SCALE);
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(line));
    } while (pango_layout_iter_next_line(line));
    pango_layout_iter_free(line);
    if (moving && layout.messageOffset > 0)
        fadeEdge(cr, area, true);
    if (moving && layout.messageOffset < layout.maximumMessageOffset)
        fadeEdge(cr, area, false);
    cairo_restore(cr);
    if (layout.maximumMessageOffset > 0)
        drawScrollIndicator(cr, layout, contentHeight);
}

void drawAlert(cairo_t* cr, const UIAlertView& alert, CGSize screen)
{
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_paint(cr);
    const auto layout = alert.layoutForScreen(screen);
    roundedRect(cr, layout.box, 7);
    cairo_set_source_rgba(cr, 0.97, 0.97, 0.97, 0.98);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const auto titleLabel = alert.titleLabel();
    drawText(cr, titleLabel->text(), layout.title, titleLabel->fontSize(), true, titleLabel->textAlignment());
    drawMessage(cr, alert, layout);
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
        const CGRect& b = layout.buttons[i];
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, 0.5);
        cairo_fill(cr);
        if (b.origin.x > layout.box.origin.x + 1) {
            cairo_rectangle(cr, b.origin.x, b.origin.y, 0.5, b.size.height);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0, 122 / 255.0, 1);
        const std::string title = alert.buttonTitleAtIndex(static_cast<long>(i));
        const double textTop = b.origin.y + (b.size.height - 22) / 2;
        drawText(cr, title, CGRectMake(b.origin.x, textTop, b.size.width, 24), 17,
                 static_cast<long>(i) == alert.cancelButtonIndex(), NSTextAlignment::Center);
    }
}
} // namespace

namespace {
// The view of the screen that covers the window's views below it: every
// presentation covers the whole window, and the platform takes a covered
// presenter's view out of the window. In a transition the presenter
// covers what lies under the two; nil when no screen covers the window.
UIViewPtr coveringScreenView(const UIWindow& window)
{
    const auto& transition = window.transition();
    const auto screen = transition ? (transition->presenting ? transition->from : transition->to)
                                   : window.topViewController();
    if (!screen || !screen->isViewLoaded())
        return nullptr;
    const auto view = screen->view();
    const CGRect f = view->frame(), w = window.bounds();
    const bool covers = f.origin.x <= w.origin.x && f.origin.y <= w.origin.y
        && f.origin.x + f.size.width >= w.origin.x + w.size.width
        && f.origin.y + f.size.height >= w.origin.y + w.size.height;
    return covers ? view : nullptr;
}

void drawWindow(cairo_t* cr, const UIWindow& window, double scale)
{
    const CGSize screen = window.bounds().size;
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);

    // The window's subviews are the shown screens' views, root first; those
    // under the covering screen are not drawn, and the two in a transition
    // are drawn by the transition.
    const auto& transition = window.transition();
    const auto& views = window.subviews();
    auto first = std::find(views.begin(), views.end(), coveringScreenView(window));
    if (first == views.end())
        first = views.begin();
    for (auto view = first; view != views.end(); ++view) {
        if (transition && (*view == transition->from->view() || *view == transition->to->view()))
            continue;
        drawView(cr, **view);
    }
    if (transition)
        drawTransition(cr, *transition, screen);
    if (const auto alert = UIApplication::sharedApplication()->visibleAlert())
        drawAlert(cr, *alert, screen);
}
} // namespace

bool UIWindowDrawRects(const UIWindow& window, double scale, std::uint8_t* pixels, int width, int height,
                       int stride, const std::vector<UIPixelRect>& rects)
{
    Surface surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride),
                    cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return false;
    const UIPixelRect picture{0, 0, width, height};
    bool whole = true;
    // One rectangle at a time, each a clip of one box of whole pixels: the
    // drawing library then gives every pixel inside what the whole picture
    // gives it (a clip of several boxes takes other ways at the edges of
    // what is drawn in it).
    for (const UIPixelRect& rect : rects) {
        const UIPixelRect inside = UIPixelRectIntersection(rect, picture);
        if (inside.isEmpty())
            continue;
        Context cr(cairo_create(surface.get()), cairo_destroy);
        cairo_rectangle(cr.get(), inside.x, inside.y, inside.width, inside.height);
        cairo_clip(cr.get());
        try {
            drawWindow(cr.get(), window, scale);
        } catch (const std::exception& error) {
            if (!ImageIO::meansOutOfMemory(error))
                throw;
            whole = false;
            break;
        }
    }
    cairo_surface_flush(surface.get());
    return whole;
}

void UIWindowDraw(const UIWindow& window, double scale, std::uint8_t* pixels, int width, int height,
                  int stride)
{
    Surface surface(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride),
                    cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return;
    Context cr(cairo_create(surface.get()), cairo_destroy);
    try {
        drawWindow(cr.get(), window, scale);
    } catch (const std::exception& error) {
        // The frame stays as far as it was drawn; the next one tries again.
        if (!ImageIO::meansOutOfMemory(error))
            throw;
    }
    cairo_surface_flush(surface.get());
}

namespace {
bool isAnimating(const UIView& view)
{
    if (view.isHidden())
        return false;
    if (view.hasRunningAnimations())
        return true;
    if (const auto* imageView = dynamic_cast<const UIImageView*>(&view);
        imageView && imageView->isAnimating())
        return true;
    for (const auto& child : view.subviews())
        if (isAnimating(*child))
            return true;
    return false;
}
} // namespace

bool UIWindowIsAnimating(const UIWindow& window)
{
    return window.transition().has_value() || isAnimating(window);
}

UIImagePtr UIWindowSnapshot(const UIWindow& window, double scale)
{
    const CGSize screen = window.bounds().size;
    const double pixelWidth = std::round(screen.width * scale);
    const double pixelHeight = std::round(screen.height * scale);
    // Drawing into a surface the library refused loses the patterns made
    // for it, so nothing is drawn then.
    if (!(pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= UIRenderingMaxSide
          && pixelHeight <= UIRenderingMaxSide))
        return nullptr;
    const int width = static_cast<int>(pixelWidth);
    const int height = static_cast<int>(pixelHeight);
    // The library reports a surface it had no memory for; the picture made
    // from it, and what the drawing allocates, throw instead.
    try {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return nullptr;
        Context cr(cairo_create(surface.get()), cairo_destroy);
        drawWindow(cr.get(), window, scale);
        cairo_surface_flush(surface.get());
        return UIImageWithRGBA(opaqueRGBA(surface.get()), static_cast<size_t>(width),
                               static_cast<size_t>(height), kCGImageAlphaNoneSkipLast, scale);
    } catch (const std::exception& error) {
        if (!ImageIO::meansOutOfMemory(error))
            throw;
        return nullptr;
    }
}

namespace {
// The PNG stream's bytes go into the atomic file; a failure is kept for the
// caller's reason (the drawing library is C: nothing may be thrown through it).
struct PNGFileOutput {
    NSAtomicFile& file;
    std::string failure;
};

cairo_status_t writePNGChunk(void* closure, const unsigned char* data, unsigned int length)
{
    auto& output = *static_cast<PNGFileOutput*>(closure);
    try {
        output.file.write(data, length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::exception& error) {
        output.failure = error.what();
        return CAIRO_STATUS_WRITE_ERROR;
    }
}
} // namespace

bool UIImageWritePNGFile(const UIImage& image, const std::string& path, std::string* reason)
{
    std::string failure;
    const Surface surface = UIImageStoredSurface(image);
    if (!surface) {
        failure = "the drawing library takes only 32-bit pictures with sides up to "
            + std::to_string(UIRenderingMaxSide) + " pixels";
    } else {
        // Under a temporary name and renamed into place, as every file the
        // app writes: never a part of a picture at `path`.
        try {
            NSAtomicFile file(path);
            PNGFileOutput output{file, {}};
            const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), writePNGChunk, &output);
            if (status != CAIRO_STATUS_SUCCESS)
                failure = output.failure.empty() ? cairo_status_to_string(status) : output.failure;
            else if (!file.commit())
                failure = "interrupted";
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (!failure.empty() && reason)
        *reason = failure;
    return failure.empty();
}
