#include "ImageIO/MemoryShortage.h"

#include <opencv2/core.hpp>

#include <new>
#include <system_error>

namespace ImageIO {

bool meansOutOfMemory(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        return true;
    if (const auto* opencv = dynamic_cast<const cv::Exception*>(&error))
        return opencv->code == cv::Error::StsNoMem;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code() == std::errc::resource_unavailable_try_again
            || system->code() == std::errc::not_enough_memory;
    return false;
}

} // namespace ImageIO
