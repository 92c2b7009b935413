#pragma once

#include "Foundation/NSData.h"
#include "UIKit/UIImage.h"

// The picture as the bytes of a PNG file, upright (its orientation applied)
// and with its alpha; nil for a nil picture or one whose bitmap no PNG can
// hold.
NSDataPtr UIImagePNGRepresentation(const UIImagePtr& image);
