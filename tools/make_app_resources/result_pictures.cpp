/*
 * Draws the result screen's pictures into PNG files in the folder: two full-bleed labels, pill
 * buttons, a title, a failure card and two banner pictures. Each painter draws its shape and then
 * places words with centredText, which fills the text without an outline. Every draw runs even if
 * one before it failed, and the result is false if any did.
 */
#include "drawing.h"
#include "resources.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <functional>
#include <string>

// The result screen's pictures: the composite's two labels, its buttons,
// the failure notice and the two banners' stand-in ads.
namespace {
// Text centred in the box (x, y, w, h).
void centredText(cairo_t* cr, const char* words, double size, int weight, double x, double y, double w,
                 double h, double r, double g, double b)
{
    const TextLayout layout = textLayout(cr, words, size, weight);
    // centredOrigin gives the point at which the layout's extent is centred in the box (x, y, w,
    // h); show_layout then fills the glyphs in the colour set just before.
    const TextOrigin origin = centredOrigin(layout.get(), x, y, w, h);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_move_to(cr, origin.x, origin.y);
    pango_cairo_show_layout(cr, layout.get());
}

// A composite label: the word on a coloured strip that fills the picture
// to its edges, so that beside the composite's black band it reads as one
// header.
void label(cairo_t* cr, const char* word, double r, double g, double b)
{
    // The gradient spans the picture's whole 71 height, from the colour ×1.1 at the top to ×0.8 at
    // the bottom; BEFORE's red 0.35 goes from 0.385 to 0.28.
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, 71);
    cairo_pattern_add_color_stop_rgb(fill, 0, r * 1.1, g * 1.1, b * 1.1);
    cairo_pattern_add_color_stop_rgb(fill, 1, r * 0.8, g * 0.8, b * 0.8);
    cairo_set_source(cr, fill);
    cairo_paint(cr);
    cairo_pattern_destroy(fill);
    centredText(cr, word, 36, PANGO_WEIGHT_HEAVY, 0, 0, 320, 71, 1, 1, 1);
}

// A pill button with its word.
void pill(cairo_t* cr, int w, int h, const char* word, double r, double g, double b, double textSize)
{
    // The 1 inset lets the 2-wide stroke, centred on the path, end at the picture's edge; a radius
    // of (h-2)/2 makes fully round ends, 19 for a 40-high button.
    roundedRect(cr, 1, 1, w - 2, h - 2, (h - 2) / 2.0);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    centredText(cr, word, textSize, PANGO_WEIGHT_BOLD, 0, 0, w, h, 1, 1, 1);
}

void ad(cairo_t* cr, const char* headline, const char* sub, double r, double g, double b)
{
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
    // A white 42×42 badge at the left holds AD in the banner's colour; the headline and sub line
    // share the 270 width to its right, at tops 2 and 26.
    roundedRect(cr, 4, 4, 42, 42, 8);
    cairo_fill(cr);
    centredText(cr, "AD", 16, PANGO_WEIGHT_HEAVY, 4, 4, 42, 42, r, g, b);
    centredText(cr, headline, 16, PANGO_WEIGHT_BOLD, 50, 2, 270, 26, 1, 1, 1);
    centredText(cr, sub, 11, PANGO_WEIGHT_NORMAL, 50, 26, 270, 20, 1, 1, 1);
}
} // namespace

bool makeResultPictures(const std::string& folder)
{
    bool ok = true;
    const auto out = [&folder](const char* name) { return folder + "/" + name; };
    ok &= draw(out("before.png"), 320, 71, [](cairo_t* cr) { label(cr, "BEFORE", 0.35, 0.45, 0.75); });
    ok &= draw(out("after.png"), 320, 71, [](cairo_t* cr) { label(cr, "AFTER", 0.9, 0.3, 0.55); });
    ok &= draw(out("result_title.png"), 200, 40, [](cairo_t* cr) {
        centredText(cr, "変換結果", 26, PANGO_WEIGHT_HEAVY, 0, 0, 200, 40, 0.69, 0.19, 0.43);
    });
    // Each button is drawn at its picture's size, so pill's box matches the canvas.
    ok &= draw(out("btn_save.png"), 96, 40,
               [](cairo_t* cr) { pill(cr, 96, 40, "保存", 0.2, 0.6, 0.45, 17); });
    ok &= draw(out("btn_share.png"), 96, 40,
               [](cairo_t* cr) { pill(cr, 96, 40, "シェア", 0.25, 0.5, 0.85, 17); });
    ok &= draw(out("btn_retry.png"), 96, 40,
               [](cairo_t* cr) { pill(cr, 96, 40, "リトライ", 0.9, 0.45, 0.2, 17); });
    ok &= draw(out("btn_compare.png"), 84, 30,
               [](cairo_t* cr) { pill(cr, 84, 30, "押して比較", 0.45, 0.3, 0.6, 12); });
    ok &= draw(out("failure.png"), 260, 120, [](cairo_t* cr) {
        // A dark translucent card inset 2 within 260×120 and outlined 3 wide, with its three lines
        // at tops 18, 58 and 80.
        roundedRect(cr, 2, 2, 256, 116, 14);
        cairo_set_source_rgba(cr, 0.15, 0.1, 0.15, 0.85);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        centredText(cr, "変換できませんでした", 20, PANGO_WEIGHT_BOLD, 0, 18, 260, 40, 1, 0.85, 0.3);
        centredText(cr, "顔がはっきり写った写真で", 14, PANGO_WEIGHT_NORMAL, 0, 58, 260, 24, 1, 1, 1);
        centredText(cr, "リトライしてください", 14, PANGO_WEIGHT_NORMAL, 0, 80, 260, 24, 1, 1, 1);
    });
    ok &= draw(out("ad_system.png"), 320, 50,
               [](cairo_t* cr) { ad(cr, "今日のおすすめアプリ", "タップして詳しく見る", 0.15, 0.35, 0.7); });
    ok &= draw(out("ad_fallback.png"), 320, 50,
               [](cairo_t* cr) { ad(cr, "写真をもっと楽しく", "スポンサー広告", 0.55, 0.25, 0.55); });
    return ok;
}
