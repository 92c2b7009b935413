#pragma once

#include <memory>

// Root of the stand-in object model. Objects are held by std::shared_ptr
// (a null pointer is nil); weak references are std::weak_ptr.
class NSObject {
public:
    virtual ~NSObject() = default;
};
