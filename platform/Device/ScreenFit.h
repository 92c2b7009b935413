#pragma once

#include "CoreGraphics/CGGeometry.h"

// How the phone's screen (a size in points) is laid into a window on the
// desktop: the scale a new window opens at, and where in a window of any
// size the screen is drawn. Plain arithmetic, no window system.

// The smallest text the screen shows, in points (the photo picker's label
// of a photo it cannot open), and the fewest pixels of height at which
// such text, Japanese included, can still be read.
constexpr double kScreenSmallestTextPoints = 10;
constexpr double kLegibleTextPixels = 10;

// The smallest scale a window is made at or may be shrunk to (window units
// per point): the one at which the smallest text stays legible.
constexpr double kScreenFitSmallestScale = kLegibleTextPixels / kScreenSmallestTextPoints;

// The largest scale, at most `largest`, at which a screen of `points`
// (both sides positive), its sides rounded to whole units, fits in
// width x height (window units). The scale
// is a whole number of units across the screen's width divided by that
// width, so a window of the screen's width times the scale is exact and
// the same scale written in decimal reads back the same; it is never
// below kScreenFitSmallestScale, even when nothing that small fits.
double ScreenFitScale(CGSize points, double width, double height, double largest);

// Where the screen lies in a drawable of width x height pixels.
struct ScreenPlacement {
    double scale = 1; // pixels per point
    int x = 0;        // the screen's top-left pixel in the drawable
    int y = 0;
    int width = 0; // the screen's size in pixels: its points times the scale, rounded
    int height = 0;
};

// The screen at `scale` when the drawable is exactly the screen's size at
// that scale (the window was made for it); otherwise, after the user
// resized the window, at the largest scale at which the whole screen fits,
// its aspect kept and centred, with bars beside or below it. Requires
// positive sides.
ScreenPlacement ScreenFitPlacement(CGSize points, int width, int height, double scale);

// The window's top-left corner that centres a window of the size (frame
// included) in the area, or the area's top-left corner where it is larger.
int ScreenFitOrigin(int areaStart, int areaLength, int length);
