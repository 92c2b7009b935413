#pragma once

#include "Foundation/NSData.h"
#include "Foundation/NSObject.h"

#include <memory>
#include <string>

// A file opened for reading. Closing is explicit (closeFile) and also
// happens when the last reference goes.
class NSFileHandle : public NSObject {
public:
    // nil when the path names no regular file that can be opened.
    static std::shared_ptr<NSFileHandle> fileHandleForReadingAtPath(const std::string& path);

    // The rest of the file; empty data after closeFile or on a read error.
    std::shared_ptr<NSData> readDataToEndOfFile();
    void closeFile();

    explicit NSFileHandle(int fd) : fd_(fd) {}
    ~NSFileHandle() override;
    NSFileHandle(const NSFileHandle&) = delete;
    NSFileHandle& operator=(const NSFileHandle&) = delete;

private:
    int fd_;
};
using NSFileHandlePtr = std::shared_ptr<NSFileHandle>;
