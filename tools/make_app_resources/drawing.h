#pragma once

#include <cairo.h>

#include <functional>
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
