/*
 * A byte buffer whose contents are set only by its two factories and are then exposed read-only as
 * a pointer and a length.
 */
#pragma once

#include "Foundation/NSObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// An immutable byte buffer.
class NSData : public NSObject {
public:
    static std::shared_ptr<NSData> dataWithBytes(const void* bytes, size_t length);
    static std::shared_ptr<NSData> dataWithVector(std::vector<uint8_t> bytes);

    const uint8_t* bytes() const { return bytes_.data(); }
    size_t length() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};
using NSDataPtr = std::shared_ptr<const NSData>;
