#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UIWindow.h"

#include <string>

// The longest side, in pixels, of a picture the drawing library can hold.
constexpr int UIRenderingMaxSide = 32767;

// Draws the window as the user sees it at this moment on the main run
// loop's clock: animations at their presented values, frame animations at
// their current frame, a running transition part way, and the alerts being
// shown on top. The picture is opaque RGBA, scale times the window's size
// in points; nil when a side would be over UIRenderingMaxSide pixels or
// there is no memory for it.
UIImagePtr UIWindowSnapshot(const UIWindow& window, double scale = 1);

// Height in points of text set in the app's font, wrapped to the width.
double UITextHeight(const std::string& text, double size, bool bold, double width);

// Writes a picture made by this stand-in as a PNG file; false on failure,
// with the reason in `reason` when given.
bool UIImageWritePNGFile(const UIImage& image, const std::string& path, std::string* reason = nullptr);
