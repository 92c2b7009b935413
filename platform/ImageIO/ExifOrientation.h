#pragma once

#include "UIKit/UIImage.h"

#include <cstddef>
#include <cstdint>

namespace ImageIO {

// The picture orientation for an EXIF orientation value: 1 Up,
// 2 UpMirrored, 3 Down, 4 DownMirrored, 5 LeftMirrored, 6 Right,
// 7 RightMirrored, 8 Left; anything else Up.
UIImageOrientation orientationFromExifValue(int value);

// The orientation recorded in a JPEG APP1 segment's payload ("Exif\0\0"
// and a TIFF structure); Up when the payload is not EXIF, is damaged, or
// holds no orientation.
UIImageOrientation orientationFromExif(const uint8_t* payload, size_t length);

} // namespace ImageIO
