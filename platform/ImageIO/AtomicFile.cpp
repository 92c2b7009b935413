#include "ImageIO/AtomicFile.h"

#include "ImageIO/ImageIOError.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ImageIO {

namespace {
[[noreturn]] void failWrite(const std::string& path, const std::string& what, int error)
{
    throw ImageIOError(ImageIOFailure::WriteFailed, path, what + ": " + std::strerror(error));
}
} // namespace

AtomicFile::AtomicFile(const std::string& target) : target_(target)
{
    const std::filesystem::path path(target);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    temporary_ = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(temporary_.begin(), temporary_.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        temporary_.clear();
        failWrite(target_, "cannot create a file in " + folder.string(), error);
    }
    temporary_ = name.data();
    // mkstemp makes the file private; a photo is readable like any new file.
    ::fchmod(fd, 0644);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        discard();
        failWrite(target_, "cannot open the output", error);
    }
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::discard()
{
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

void AtomicFile::commit()
{
    if (std::fflush(stream_) != 0 || ::fsync(::fileno(stream_)) != 0) {
        const int error = errno;
        discard();
        failWrite(target_, "cannot write the output", error);
    }
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) {
        const int error = errno;
        discard();
        failWrite(target_, "cannot write the output", error);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        discard();
        failWrite(target_, "cannot put the output in place", error);
    }
    temporary_.clear();
}

} // namespace ImageIO
