/*
 * Draws the title screen's pictures into PNG files in the folder, each by handing draw a file
 * name, a canvas size and a painter that receives a Cairo context. The painters share two helpers:
 * sparkle lays a glow under two stacked four-point stars, and outlinedText builds a shadowed,
 * outlined text path. Animated sets are loops that pass a frame number to one painter, so frames
 * differ only by numbers derived from it. Every draw runs even after an earlier one fails, because
 * &= does not short-circuit, and the result is false if any failed.
 */
#include "drawing.h"
#include "resources.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <string>

// The title screen's pictures, drawn with Cairo at the size they are shown
// (points = pixels on the 320-point-wide layout).
namespace {
void sparkle(cairo_t* cr, double x, double y, double size)
{
    // The glow goes down first so both stars are filled over it; the first star's inner radius is
    // 18% of its outer, about 4 for size 22.
    glow(cr, x, y, size, 1, 0.95, 0.7, 0.7);
    star(cr, x, y, size, size * 0.18, 4);
    cairo_set_source_rgba(cr, 1, 1, 0.95, 1);
    cairo_fill(cr);
    // The path is built while rotated 45° and filled after the restore, so the half-size star lies
    // diagonal to the first and together they make an eight-point glint.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, kPi / 4);
    star(cr, 0, 0, size * 0.5, size * 0.1, 4);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    cairo_fill(cr);
}

// Text centred in the box, with an outline and a soft drop shadow.
void outlinedText(cairo_t* cr, const char* words, double size, int weight, double width, double height,
                  double outline, const double fill[3], const double stroke[3])
{
    const TextLayout layout = textLayout(cr, words, size, weight);
    const auto [x, y] = centredOrigin(layout.get(), 0, 0, width, height);
    // The shadow copy sits 2 right and 3 down and is both stroked at the outline width and filled
    // in one translucent plum, so it spreads as far as the outline does.
    cairo_move_to(cr, x + 2, y + 3);
    pango_cairo_layout_path(cr, layout.get());
    cairo_set_source_rgba(cr, 0.3, 0.05, 0.25, 0.35);
    cairo_set_line_width(cr, outline);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout.get());
    // The line width and round join set for the shadow still hold here; stroking before filling
    // lets the fill cover the stroke's inner half, so about outline/2 shows, 4.5 for the logo's 9.
    cairo_set_source_rgb(cr, stroke[0], stroke[1], stroke[2]);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
    cairo_fill(cr);
}

void paintTitleWhite(cairo_t* cr)
{
    // Opaque white underneath gives every pixel a solid base before the faint radial gradient
    // centred at (160,200) is painted over it.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(160, 200, 10, 160, 200, 380);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.96, 0.93, 0.97);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
}

void paintTitle(cairo_t* cr)
{
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 568);
    cairo_pattern_add_color_stop_rgb(sky, 0, 1.0, 0.62, 0.78);
    cairo_pattern_add_color_stop_rgb(sky, 0.55, 0.86, 0.45, 0.86);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.48, 0.36, 0.85);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    // Rays from behind the logo.
    for (int i = 0; i < 24; ++i) {
        // Each of the 24 rays is a wedge π/24 (7.5°) wide followed by an equal gap; the 700 length
        // passes every corner of the 320×568 canvas, the farthest being about 410 from (160,190).
        const double a0 = i * 2 * kPi / 24, a1 = a0 + kPi / 24;
        cairo_move_to(cr, 160, 190);
        cairo_line_to(cr, 160 + 700 * std::cos(a0), 190 + 700 * std::sin(a0));
        cairo_line_to(cr, 160 + 700 * std::cos(a1), 190 + 700 * std::sin(a1));
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
        cairo_fill(cr);
    }
    glow(cr, 160, 190, 190, 1, 0.97, 0.9, 0.55);
    // Soft bubbles.
    const double bubbles[][3] = {{40, 430, 26},  {280, 470, 34}, {250, 80, 18}, {60, 90, 14},
                                 {110, 520, 20}, {300, 330, 16}, {20, 300, 12}};
    for (const auto& b : bubbles) {
        cairo_arc(cr, b[0], b[1], b[2], 0, 2 * kPi);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    }
}

// A face silhouette that slims frame by frame: the app's idea in shadow.
void paintShadow(cairo_t* cr, int frame)
{
    // frame runs 0 to 6, so f goes 0 to 1: width falls from 150 to 116 and alpha rises from 0.15
    // to 0.55; frame 3 gives width 133 and alpha 0.35.
    const double f = frame / 6.0;
    const double width = 150 - 34 * f, height = 190;
    // The unit circle is scaled into a width × 190 ellipse about (110,120); restoring before the
    // fill confines the scale to the path.
    cairo_save(cr);
    cairo_translate(cr, 110, 120);
    cairo_scale(cr, width / 2, height / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0.35, 0.25, 0.4, 0.15 + 0.4 * f);
    cairo_fill(cr);
    // Shoulders.
    cairo_move_to(cr, 10, 260);
    // The shoulders reuse the source set for the head, so both darken together; their top at y 200
    // meets the head, whose lowest point is 120 + 95 = 215.
    cairo_curve_to(cr, 30, 205, 80, 200, 110, 200);
    cairo_curve_to(cr, 140, 200, 190, 205, 210, 260);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void paintLines(cairo_t* cr, int frame)
{
    // Over frames 0 to 2 each ray's outer end reaches 60, 110 then 160 from the centre, the last
    // touching the 320 canvas's edge, and its inner end 30, 45 then 60.
    const double reach = 60 + 50 * frame;
    for (int i = 0; i < 16; ++i) {
        const double a = i * 2 * kPi / 16 + 0.1;
        const double inner = 30 + 15 * frame;
        cairo_move_to(cr, 160 + inner * std::cos(a), 160 + inner * std::sin(a));
        cairo_line_to(cr, 160 + reach * std::cos(a), 160 + reach * std::sin(a));
    }
    // All 16 segments form one path, stroked as a 5-wide translucent gold and then, thanks to
    // stroke_preserve, a 2-wide white core over it.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 5);
    cairo_set_source_rgba(cr, 1, 0.85, 0.4, 0.5);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    cairo_stroke(cr);
}
} // namespace

bool makePictures(const std::string& folder)
{
    bool ok = true;
    const auto out = [&folder](const char* name) { return folder + "/" + name; };
    ok &= draw(out("title_w.png"), 320, 568, paintTitleWhite);
    ok &= draw(out("title.png"), 320, 568, paintTitle);
    for (int i = 0; i <= 6; ++i)
        ok &= draw(out(("shadow_0" + std::to_string(i) + ".png").c_str()), 220, 260,
                   [i](cairo_t* cr) { paintShadow(cr, i); });
    for (int i = 0; i <= 2; ++i)
        ok &= draw(out(("line_0" + std::to_string(i) + ".png").c_str()), 320, 320,
                   [i](cairo_t* cr) { paintLines(cr, i); });
    ok &= draw(out("burst.png"), 320, 320, [](cairo_t* cr) {
        glow(cr, 160, 160, 160, 1, 1, 1, 1);
        glow(cr, 160, 160, 90, 1, 0.9, 0.6, 0.8);
    });
    ok &= draw(out("glint.png"), 48, 48, [](cairo_t* cr) { sparkle(cr, 24, 24, 22); });
    ok &= draw(out("glint_big.png"), 90, 90, [](cairo_t* cr) { sparkle(cr, 45, 45, 42); });
    // The name's box spans 0 to 120; the translate moves the tagline's 40-high box to 112 to 152
    // within the 160 canvas.
    ok &= draw(out("title_logo.png"), 300, 160, [](cairo_t* cr) {
        const double fill[3] = {1, 1, 1};
        const double stroke[3] = {0.93, 0.25, 0.55};
        outlinedText(cr, "タヴロ", 78, PANGO_WEIGHT_HEAVY, 300, 120, 9, fill, stroke);
        const double tagFill[3] = {1, 0.97, 0.7};
        const double tagStroke[3] = {0.55, 0.2, 0.6};
        cairo_translate(cr, 0, 112);
        outlinedText(cr, "小顔変換アプリ", 22, PANGO_WEIGHT_BOLD, 300, 40, 5, tagFill, tagStroke);
    });
    ok &= draw(out("title_glow.png"), 320, 200, [](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, 160, 100);
        // Scaling about (160,100) stretches the radius-100 glow to reach 160 sideways and 90 up
        // and down, spanning the full 320 width.
        cairo_scale(cr, 1.6, 0.9);
        glow(cr, 0, 0, 100, 1, 1, 0.85, 0.9);
        cairo_restore(cr);
    });
    ok &= draw(out("title_stars.png"), 320, 200, [](cairo_t* cr) {
        const double stars[][3] = {{30, 40, 12}, {290, 50, 14}, {60, 170, 9}, {270, 160, 11},
                                   {160, 18, 8}, {20, 110, 7},  {305, 115, 8}};
        for (const auto& s : stars)
            sparkle(cr, s[0], s[1], s[2]);
    });
    ok &= draw(out("touch_start.png"), 300, 44, [](cairo_t* cr) {
        const double fill[3] = {1, 1, 1};
        const double stroke[3] = {0.85, 0.2, 0.5};
        outlinedText(cr, "画面をタッチしてスタート", 20, PANGO_WEIGHT_BOLD, 300, 44, 5, fill, stroke);
    });
    return ok;
}
