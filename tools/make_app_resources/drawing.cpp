/*
 * Cairo and Pango helpers shared by the picture makers. draw owns the surface and context around a
 * paint callback, and the path helpers add shapes to that context. textLayout and centredOrigin
 * lay out and place text.
 */
#include "drawing.h"

#include <cmath>

// The context is destroyed before writing so that the painting is finished; the surface is freed
// either way. Only the PNG write's status is returned.
bool draw(const std::string& path, int width, int height, const std::function<void(cairo_t*)>& paint)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    // The arcs run clockwise in Cairo's y-down space, from the top right corner round to the top
    // left.
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void star(cairo_t* cr, double x, double y, double radius, double inner, int points)
{
    cairo_new_path(cr);
    for (int i = 0; i < 2 * points; ++i) {
        // With points = 5 there are 10 vertices spaced 36° apart, alternating tip and notch; i = 0
        // sits at -90°, straight up in y-down space.
        const double angle = i * kPi / points - kPi / 2;
        const double r = i % 2 == 0 ? radius : inner;
        cairo_line_to(cr, x + r * std::cos(angle), y + r * std::sin(angle));
    }
    cairo_close_path(cr);
}

void glow(cairo_t* cr, double x, double y, double radius, double r, double g, double b, double a)
{
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, r, g, b, a);
    cairo_pattern_add_color_stop_rgba(p, 1, r, g, b, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, radius, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

TextLayout textLayout(cairo_t* cr, const char* words, double size, int weight)
{
    TextLayout layout(pango_cairo_create_layout(cr));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFont);
    // The absolute size is in Pango units, so a size in pixels is multiplied by PANGO_SCALE.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(weight));
    pango_layout_set_font_description(layout.get(), font);
    // The layout keeps its own copy of the description, so it is freed here.
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), words, -1);
    return layout;
}

TextOrigin centredOrigin(PangoLayout* layout, double x, double y, double w, double h)
{
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // Example: a 60-pixel-wide text in a box at x = 10 with w = 100 starts at 10 + 20 = 30.
    return {x + (w - tw) / 2, y + (h - th) / 2};
}
