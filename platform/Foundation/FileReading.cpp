/*
 * Reads a whole regular file into memory under a size limit, refusing before any read a path that
 * is not a regular file or is already too large. A descriptor guard closes the file on every
 * return, and each refusal writes its reason into the optional out-parameter. The read loop keeps
 * to the limit even when the file grows while it is read.
 */
#include "Foundation/FileReading.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::optional<std::string> fail(std::string* problem, const std::string& why)
{
    if (problem)
        *problem = why;
    return std::nullopt;
}

// Whole mebibytes read as MiB: 16u << 20 gives "larger than 16 MiB", while 1000 gives "larger than
// 1000 bytes".
std::string tooLarge(std::size_t limit)
{
    constexpr std::size_t mebibyte = 1u << 20;
    if (limit % mebibyte == 0)
        return "larger than " + std::to_string(limit / mebibyte) + " MiB";
    return "larger than " + std::to_string(limit) + " bytes";
}

// Closes the descriptor on every return path of the reader; a negative value, from a failed open,
// is never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
} // namespace

std::optional<std::string> NSReadRegularFile(const std::string& path, std::string* problem, std::size_t limit)
{
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(problem, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return fail(problem, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(problem, "not a regular file");
    // A size at the limit is still read; one byte over is refused.
    if (static_cast<unsigned long long>(status.st_size) > limit)
        return fail(problem, tooLarge(limit));
    // Read straight into a string of the file's size: growing it a block at
    // a time copies a large file over and over.
    std::string contents;
    contents.reserve(static_cast<std::size_t>(status.st_size));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        // At most 64 KiB per call; EINTR retries the same read, and any other error drops what was
        // read so far.
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(problem, std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            return contents;
        // Checked before appending, so contents never passes the limit.
        if (contents.size() + static_cast<std::size_t>(got) > limit)
            return fail(problem, tooLarge(limit)); // it grew while being read
        contents.append(buffer.data(), static_cast<std::size_t>(got));
    }
}
