/*
 * Both factories fill a fresh buffer: one copies the caller's bytes and the other takes over the
 * given vector.
 */
#include "Foundation/NSData.h"

#include <cstring>

std::shared_ptr<NSData> NSData::dataWithBytes(const void* bytes, size_t length)
{
    auto data = std::make_shared<NSData>();
    data->bytes_.resize(length);
    // With a length of 0 the source pointer is never read.
    if (length > 0)
        std::memcpy(data->bytes_.data(), bytes, length);
    return data;
}

std::shared_ptr<NSData> NSData::dataWithVector(std::vector<uint8_t> bytes)
{
    auto data = std::make_shared<NSData>();
    data->bytes_ = std::move(bytes);
    return data;
}
