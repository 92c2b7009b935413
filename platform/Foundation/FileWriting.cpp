#include "Foundation/FileWriting.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fail(const std::string& what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

fs::path folderOf(const std::string& target)
{
    const fs::path folder = fs::path(target).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The rename is only durable once the folder that holds the name is synced.
void syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

bool NSWriteAll(int fd, const void* bytes, std::size_t size)
{
    const auto* data = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

NSAtomicFile::NSAtomicFile(const std::string& target, mode_t mode) : target_(target)
{
    const fs::path folder = folderOf(target);
    const std::string pattern = (folder / ("." + fs::path(target).filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        fail("cannot create a file in " + folder.string(), errno);
    temporary_ = name.data();
    // mkstemp makes the file private; the caller says who may read it.
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        discard();
        fail("cannot open the output", error);
    }
}

NSAtomicFile::~NSAtomicFile()
{
    discard();
}

void NSAtomicFile::discard()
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

void NSAtomicFile::write(const void* bytes, std::size_t size)
{
    if (!stream_)
        fail("cannot write the output", EBADF);
    if (std::fflush(stream_) != 0 || !NSWriteAll(::fileno(stream_), bytes, size)) {
        const int error = errno;
        discard();
        fail("cannot write the output", error);
    }
}

void NSAtomicFile::commit()
{
    if (!stream_)
        fail("cannot write the output", EBADF);
    if (std::fflush(stream_) != 0 || ::fsync(::fileno(stream_)) != 0) {
        const int error = errno;
        discard();
        fail("cannot write the output", error);
    }
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) {
        const int error = errno;
        discard();
        fail("cannot write the output", error);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        discard();
        fail("cannot put the output in place", error);
    }
    temporary_.clear();
    syncFolder(folderOf(target_));
}

bool NSWriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode)
{
    std::error_code ignored;
    fs::create_directories(folderOf(path), ignored);
    try {
        NSAtomicFile file(path, mode);
        file.write(contents.data(), contents.size());
        file.commit();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
