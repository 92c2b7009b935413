#include "memory_limits.h"

#include <opencv2/core.hpp>

#include <new>
#include <system_error>
#include <sys/resource.h>

namespace tavro {

namespace {

bool limited(int resource)
{
    struct rlimit limit {};
    return ::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

} // namespace

bool means_out_of_memory(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr
        || dynamic_cast<const out_of_memory*>(&error) != nullptr)
        return true;
    if (const auto* opencv = dynamic_cast<const cv::Exception*>(&error))
        return opencv->code == cv::Error::StsNoMem;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code() == std::errc::resource_unavailable_try_again
            || system->code() == std::errc::not_enough_memory;
    return false;
}

out_of_memory memory_ran_out(const std::exception& cause)
{
    if (dynamic_cast<const out_of_memory*>(&cause) != nullptr)
        return out_of_memory(cause.what());
    // OpenCV's own text spans lines and names its source file; its message
    // alone is what a user needs.
    const auto* opencv = dynamic_cast<const cv::Exception*>(&cause);
    return out_of_memory("memory ran out (" + (opencv ? opencv->err : std::string(cause.what())) + ")");
}

bool avoid_thread_pool_under_memory_limit()
{
    if (!limited(RLIMIT_AS) && !limited(RLIMIT_DATA))
        return false;
    cv::setNumThreads(1);
    return true;
}

} // namespace tavro
