#pragma once

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIImage.h"

// Image contexts: bitmap contexts to draw a new picture in, kept as a
// stack per thread; the top one is the current context. Their user space
// has the origin at the top-left corner, y growing downwards, one unit a
// point.

// Opens a new image context of the size (points, scale 1; a fractional
// side is rounded up to whole pixels), not opaque: every pixel starts fully
// transparent. A size below one pixel or above the platform's bitmap limit
// opens nothing.
void UIGraphicsBeginImageContext(CGSize size);
// The current image context of this thread; nullptr when none is open.
CGContextRef UIGraphicsGetCurrentContext();
// A new picture of what the current context holds (scale 1, upright, RGBA
// with straight alpha); nil when no context is open.
UIImagePtr UIGraphicsGetImageFromCurrentImageContext();
// Closes the current image context; does nothing when none is open.
void UIGraphicsEndImageContext();
