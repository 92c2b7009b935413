/*
 * Builds the error whose what() reads "PATH: REASON" and keeps both parts.
 */
#include "ImageIO/ImageIOError.h"

ImageIOError::ImageIOError(ImageIOFailure failure, const std::string& path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), failure_(failure), path_(path), reason_(reason)
{
}
