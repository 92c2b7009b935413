/*
 * Encodes an image as PNG data, giving nil for a nil image or an encoding error.
 */
#include "UIKit/UIImageRepresentation.h"

#include "ImageIO/ImageIO.h"

NSDataPtr UIImagePNGRepresentation(const UIImagePtr& image)
{
    if (!image)
        return nullptr;
    try {
        return NSData::dataWithVector(ImageIO::encodePNG(image));
    } catch (const ImageIOError&) {
        return nullptr;
    }
}
