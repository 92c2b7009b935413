#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPixelRect.h"
#include "UIKit/UIWindow.h"

#include <cstdint>
#include <string>
#include <vector>

// The longest side, in pixels, of a picture the drawing library can hold.
constexpr int UIRenderingMaxSide = 32767;

// Draws the window as the user sees it at this moment on the main run
// loop's clock: animations at their presented values, frame animations at
// their current frame, a running transition part way, and the alerts being
// shown on top. The picture is opaque RGBA, scale times the window's size
// in points; nil when a side would be over UIRenderingMaxSide pixels or
// there is no memory for it.
UIImagePtr UIWindowSnapshot(const UIWindow& window, double scale = 1);

// Draws the same picture into a caller's pixels: 32-bit words of
// premultiplied ARGB in the machine's byte order (what a display's
// XRGB8888 or ARGB8888 surface holds), width x height pixels, rows stride
// bytes apart (a multiple of 4). Requires width and height to be the
// window's size times the scale, rounded. When memory runs out part way,
// the pixels are left as far as they were drawn.
void UIWindowDraw(const UIWindow& window, double scale, std::uint8_t* pixels, int width, int height,
                  int stride);

// Draws the same picture into the caller's pixels, as UIWindowDraw does,
// but only inside the rectangles (pixels of the picture, within it): each
// pixel in one of them gets what UIWindowDraw would give it, every other
// pixel is left as it is. False when memory ran out part way: the pixels
// inside are then left as far as they were drawn.
bool UIWindowDrawRects(const UIWindow& window, double scale, std::uint8_t* pixels, int width, int height,
                       int stride, const std::vector<UIPixelRect>& rects);

// Whether the picture of the window changes with the clock alone at this
// moment: a transition, a view animation or a frame animation runs.
bool UIWindowIsAnimating(const UIWindow& window);

// Height in points of text set in the app's font, wrapped to the width.
double UITextHeight(const std::string& text, double size, bool bold, double width);
// Where the same text's lines lie, in points from its top: the top of each
// line, then the bottom of the last; {0} for no text. The lines break and
// stand there at every scale the window is drawn at.
std::vector<CGFloat> UITextLineBoundaries(const std::string& text, double size, bool bold, double width);

// What text set in the app's font, wrapped to the width, covers when the
// window is drawn at the scale, as a label or a button title sets it: the
// rectangle its ink covers, in points from the point it is drawn from, and
// the height of its lines, by which the view centres it.
struct UITextExtent {
    CGRect ink;
    double height = 0;
};
UITextExtent UITextExtentAtScale(const std::string& text, double size, bool bold, double width,
                                 NSTextAlignment alignment, double scale);

// Starts the text library once per process: its font configuration is
// read, its fonts opened, and its own start-up thread run. That thread
// cannot be refused quietly: when memory is too short for its stack the
// library ends the process. So an app starts it at launch, before photos
// fill memory (UIApplication::launch does). Main thread; later calls do
// nothing.
void UITextLibraryStart();

// Writes a picture made by this stand-in as a PNG file, through an
// NSAtomicFile (a whole file or none; a replaced file keeps its mode); false
// on failure, with the reason in `reason` when given.
bool UIImageWritePNGFile(const UIImage& image, const std::string& path, std::string* reason = nullptr);
