#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <memory>
#include <string>

// What the three picture makers share: the font the app's texts are drawn
// in, and the Cairo steps every picture goes through.
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kFont = "Noto Sans CJK JP";

// Paints a width x height ARGB picture and writes it as PNG to path;
// false when it cannot be written.
bool draw(const std::string& path, int width, int height, const std::function<void(cairo_t*)>& paint);

// Adds a closed rectangle with corners of radius r to the current path.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

// Replaces the current path with a star of `points` tips of `radius` about
// (x, y), its notches at `inner`, the first tip straight up.
void star(cairo_t* cr, double x, double y, double radius, double inner, int points);

// Fills a disc of `radius` about (x, y) that fades from the colour at alpha
// `a` in its middle to clear at its edge.
void glow(cairo_t* cr, double x, double y, double radius, double r, double g, double b, double a);

struct TextLayoutRelease {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using TextLayout = std::unique_ptr<PangoLayout, TextLayoutRelease>;

// `words` laid out for cr in the app's font, `size` pixels high, of a
// PangoWeight.
TextLayout textLayout(cairo_t* cr, const char* words, double size, int weight);

// Where the layout's top left stands when it is centred in the box
// (x, y, w, h).
struct TextOrigin {
    double x;
    double y;
};
TextOrigin centredOrigin(PangoLayout* layout, double x, double y, double w, double h);
