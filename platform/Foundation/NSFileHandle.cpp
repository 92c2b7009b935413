/*
 * Opens a path read-only with POSIX calls and keeps the descriptor until closeFile or destruction.
 * Whatever remains of the file is read in 64 KiB chunks into one NSData.
 */
#include "Foundation/NSFileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleForReadingAtPath(const std::string& path)
{
    if (path.empty())
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    // Directories, FIFOs and devices are rejected after opening, and the descriptor is closed
    // first so it does not leak.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<NSFileHandle>(fd);
}

std::shared_ptr<NSData> NSFileHandle::readDataToEndOfFile()
{
    std::vector<uint8_t> bytes;
    if (fd_ < 0)
        return NSData::dataWithVector(std::move(bytes));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // A read cut short by a signal is retried; any other error ends reading and keeps the
        // bytes already read.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return NSData::dataWithVector(std::move(bytes));
}

void NSFileHandle::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

NSFileHandle::~NSFileHandle() { closeFile(); }
