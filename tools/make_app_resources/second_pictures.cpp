/*
 * Draws the photo-choice screen's pictures into PNG files in the folder: a dotted background, a
 * camera hint, gradient buttons, glows, a 13-frame shine, a 3-frame eye-catch, the waiting show's
 * texts, ring, star and flash, and a comet sprite. Its own centredText centres a bold layout
 * across 0 to width and within a band starting at top, outlining it only when outline is above
 * zero. Animated pictures come from loops handing a frame number to one painter. Every draw runs
 * even after a failure, and the result is false if any failed.
 */
#include "drawing.h"
#include "resources.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <string>

// The photo-choice screen's pictures: background, hint, buttons, the
// first pick's eye-catch and shine frames, and the waiting show's pictures
// and light sprite, drawn at the size they are shown.
namespace {
// Text centred in the box at (0, top), outlined.
void centredText(cairo_t* cr, const char* words, double size, double width, double top, double height,
                 const double fill[3], const double stroke[3], double outline)
{
    const TextLayout layout = textLayout(cr, words, size, PANGO_WEIGHT_BOLD);
    const auto [x, y] = centredOrigin(layout.get(), 0, top, width, height);
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout.get());
    // The stroke comes before the fill so the fill covers its inner half; with outline 0 the
    // stroke colour is never read, so callers may pass any colour there.
    if (outline > 0) {
        cairo_set_source_rgb(cr, stroke[0], stroke[1], stroke[2]);
        cairo_set_line_width(cr, outline);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    cairo_set_source_rgb(cr, fill[0], fill[1], fill[2]);
    cairo_fill(cr);
}

void paintBackground(cairo_t* cr)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 568);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.88, 0.94);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.93, 0.84, 0.98);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    // Polka dots.
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 8; ++col) {
            // Odd rows shift by half a column, 22, to stagger the dots: row 0 starts at (6,8) and
            // row 1 at (28,38).
            const double x = col * 44 + (row % 2) * 22 + 6, y = row * 30 + 8;
            cairo_arc(cr, x, y, 5, 0, 2 * kPi);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
            cairo_fill(cr);
        }
}

void paintHint(cairo_t* cr)
{
    // A camera.
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.6);
    // The body's centre (90+40, 30+28) is the lens's centre (130,58); the small rectangle above it
    // overlaps the body to make a raised top.
    roundedRect(cr, 90, 30, 80, 56, 10);
    cairo_fill(cr);
    cairo_rectangle(cr, 112, 22, 30, 12);
    cairo_fill(cr);
    // A white disc of radius 20 under a pink one of 13 leaves a white ring 7 wide.
    cairo_arc(cr, 130, 58, 20, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_arc(cr, 130, 58, 13, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.6);
    cairo_fill(cr);
    const double fill[3] = {0.75, 0.2, 0.5};
    const double none[3] = {0, 0, 0};
    centredText(cr, "写真を選んでね", 24, 260, 100, 40, fill, none, 0);
    const double grey[3] = {0.45, 0.4, 0.5};
    centredText(cr, "ここをタッチ", 16, 260, 142, 30, grey, none, 0);
}

void paintButton(cairo_t* cr, const char* words, double r, double g, double b)
{
    // A 0.2-black shadow, 1 right and 3 down from the face at (2,2), is filled first; the face's
    // gradient starts from the colour lightened by 0.2 and capped at 1, so (0.3,0.55,0.9) starts
    // at (0.5,0.75,1.0).
    roundedRect(cr, 3, 5, 134, 56, 26);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
    cairo_fill(cr);
    roundedRect(cr, 2, 2, 134, 56, 26);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 2, 0, 58);
    cairo_pattern_add_color_stop_rgb(p, 0, std::min(1.0, r + 0.2), std::min(1.0, g + 0.2),
                                     std::min(1.0, b + 0.2));
    cairo_pattern_add_color_stop_rgb(p, 1, r, g, b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    const double fill[3] = {1, 1, 1};
    const double stroke[3] = {r * 0.6, g * 0.6, b * 0.6};
    centredText(cr, words, 22, 138, 0, 60, fill, stroke, 3);
}

// A bright band sweeping across the start button, frame by frame.
void paintShine(cairo_t* cr, int frame)
{
    // Frames 0 to 12 move the band's centre from -40 to 200, so it enters from beyond the left and
    // leaves past the 160-wide picture; the band is 60 wide with transparent ends.
    const double x = -40 + frame * 20.0;
    cairo_save(cr);
    roundedRect(cr, 10, 10, 140, 64, 28);
    // The clip keeps the band inside the button's rounded shape; restoring before the glow leaves
    // the glow, whose radius grows from 20 to 68, unclipped.
    cairo_clip(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(x - 30, 0, x + 30, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0.8, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 0.85, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 0.8, 0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
    glow(cr, 80, 42, 20 + frame * 4, 1, 0.95, 0.6, 0.35);
}

// Rings bursting out of the photo's middle.
void paintEyeCatch(cairo_t* cr, int frame)
{
    // Over frames 0 to 2 the ring's radius is 40, 70 then 100, its alpha 0.9, 0.65 then 0.4 and
    // its width 10, 8 then 6; the eight stars sit 10 beyond it and turn 0.2 radians per frame.
    const double radius = 40 + 30 * frame;
    cairo_arc(cr, 100, 100, radius, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 1, 0.9, 0.4, 0.9 - 0.25 * frame);
    cairo_set_line_width(cr, 10 - 2 * frame);
    cairo_stroke(cr);
    for (int i = 0; i < 8; ++i) {
        const double a = i * kPi / 4 + frame * 0.2;
        star(cr, 100 + (radius + 10) * std::cos(a), 100 + (radius + 10) * std::sin(a), 9, 3, 4);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
        cairo_fill(cr);
    }
}

void paintRing(cairo_t* cr)
{
    // The translate centres the rings, of radius 110, 82 and 54, and the six-point star;
    // identity_matrix then drops it, so the text's top of 270 is measured in the 300×320 canvas.
    cairo_translate(cr, 150, 150);
    for (int ring = 0; ring < 3; ++ring) {
        cairo_arc(cr, 0, 0, 110 - ring * 28, 0, 2 * kPi);
        cairo_set_source_rgba(cr, 0.9, 0.4, 0.7, 0.55);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
    star(cr, 0, 0, 82, 40, 6);
    cairo_set_source_rgba(cr, 0.95, 0.6, 0.8, 0.45);
    cairo_fill(cr);
    cairo_identity_matrix(cr);
    const double fill[3] = {0.8, 0.25, 0.55};
    const double stroke[3] = {1, 1, 1};
    centredText(cr, "小顔に変換中", 26, 300, 270, 40, fill, stroke, 4);
}
} // namespace

bool makeSecondScreenPictures(const std::string& folder)
{
    bool ok = true;
    const auto out = [&folder](const std::string& name) { return folder + "/" + name; };
    ok &= draw(out("second_bg.png"), 320, 568, paintBackground);
    ok &= draw(out("photo_hint.png"), 260, 200, paintHint);
    ok &= draw(out("button_choose.png"), 140, 64,
               [](cairo_t* cr) { paintButton(cr, "写真を選ぶ", 0.3, 0.55, 0.9); });
    ok &= draw(out("button_start.png"), 140, 64,
               [](cairo_t* cr) { paintButton(cr, "START", 0.6, 0.55, 0.62); });
    ok &= draw(out("button_start_fixed_en.png"), 140, 64,
               [](cairo_t* cr) { paintButton(cr, "START", 0.95, 0.3, 0.6); });
    ok &= draw(out("start_glow_a.png"), 150, 76, [](cairo_t* cr) {
        // Halving y turns the radius-75 glow at y 76 into one centred at (75,38) that reaches 37.5
        // up and down, filling the 150×76 picture.
        cairo_scale(cr, 1.0, 0.5);
        glow(cr, 75, 76, 75, 1, 0.85, 0.3, 0.9);
    });
    ok &= draw(out("start_glow_b.png"), 150, 76, [](cairo_t* cr) {
        cairo_scale(cr, 1.0, 0.5);
        glow(cr, 75, 76, 75, 1, 0.4, 0.75, 0.9);
    });
    for (int i = 0; i <= 12; ++i) {
        // Numbers below 10 get a leading zero, so the frames run from st_backanime_00 to
        // st_backanime_12.
        const std::string name = std::string("st_backanime_") + (i < 10 ? "0" : "") + std::to_string(i)
            + ".png";
        ok &= draw(out(name), 160, 84, [i](cairo_t* cr) { paintShine(cr, i); });
    }
    for (int i = 0; i <= 2; ++i)
        ok &= draw(out("choise_fin_0" + std::to_string(i) + ".png"), 200, 200,
                   [i](cairo_t* cr) { paintEyeCatch(cr, i); });
    ok &= draw(out("converting.png"), 280, 90, [](cairo_t* cr) {
        const double fill[3] = {1, 1, 1};
        const double stroke[3] = {0.85, 0.3, 0.6};
        centredText(cr, "変換中…", 34, 280, 0, 60, fill, stroke, 6);
        const double grey[3] = {0.5, 0.35, 0.5};
        centredText(cr, "しばらくお待ちください", 15, 280, 58, 28, grey, grey, 0);
    });
    ok &= draw(out("converting_ring.png"), 300, 320, paintRing);
    ok &= draw(out("pop_star.png"), 200, 200, [](cairo_t* cr) {
        glow(cr, 100, 100, 100, 1, 0.95, 0.6, 0.8);
        star(cr, 100, 100, 90, 30, 5);
        cairo_set_source_rgba(cr, 1, 0.85, 0.3, 0.95);
        cairo_fill(cr);
    });
    ok &= draw(out("flash.png"), 320, 568, [](cairo_t* cr) {
        cairo_set_source_rgba(cr, 1, 1, 0.95, 0.55);
        cairo_paint(cr);
        glow(cr, 160, 235, 300, 1, 1, 1, 1);
    });
    ok &= draw(out("cancel_hint.png"), 280, 44, [](cairo_t* cr) {
        roundedRect(cr, 2, 2, 276, 40, 20);
        cairo_set_source_rgba(cr, 0.3, 0.15, 0.3, 0.75);
        cairo_fill(cr);
        const double fill[3] = {1, 1, 1};
        centredText(cr, "画面をタッチでキャンセル", 17, 280, 0, 44, fill, fill, 0);
    });
    // A comet: its bright head on the left, which leads as it flies in; pink
    // so that it shows over the white of the waiting show.
    ok &= draw(out("light_sprite.png"), 80, 28, [](cairo_t* cr) {
        // The gradient runs from opaque pink at x 0 to transparent at 80, so the triangle, a point
        // at (8,14) widening to 16 high at x 80, fades along its tail.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 80, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.95, 0.2, 0.6, 1);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.7, 0.3, 0.95, 0);
        cairo_set_source(cr, p);
        cairo_move_to(cr, 8, 14);
        cairo_line_to(cr, 80, 6);
        cairo_line_to(cr, 80, 22);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        // A pink glow of radius 13 and a white one of 6, both at (13,14), form the bright head
        // over the tip.
        glow(cr, 13, 14, 13, 0.95, 0.25, 0.65, 1);
        glow(cr, 13, 14, 6, 1, 1, 1, 1);
    });
    return ok;
}
