#include "ImageIO/AtomicFile.h"

#include "ImageIO/ImageIOError.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ImageIO {

namespace {
[[noreturn]] void failWrite(const std::string& path, const std::string& what, int error)
{
    throw ImageIOError(ImageIOFailure::WriteFailed, path, what + ": " + std::strerror(error));
}

// The temporary files not yet committed or discarded, and the lock that a
// commit holds from its cancel check to the end of its rename. Never
// destroyed: a thread may end the process while others still write.
struct Unfinished {
    std::mutex lock;
    std::set<std::string> paths;
};

Unfinished& unfinished()
{
    static auto* files = new Unfinished;
    return *files;
}

constexpr const char* kTemporarySuffix = ".tmp-XXXXXX";

// The longest prefix of `name` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string shortenedName(const std::string& name, size_t limit)
{
    if (name.size() <= limit)
        return name;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}
} // namespace

std::string AtomicFile::temporaryNameFor(const std::string& target)
{
    const std::filesystem::path path(target);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    const size_t room = NAME_MAX - 1 - std::strlen(kTemporarySuffix);
    return (folder / ("." + shortenedName(path.filename().string(), room) + kTemporarySuffix)).string();
}

AtomicFile::AtomicFile(const std::string& target) : target_(target)
{
    std::vector<char> name;
    {
        const std::string pattern = temporaryNameFor(target);
        name.assign(pattern.begin(), pattern.end());
        name.push_back('\0');
    }
    std::lock_guard<std::mutex> hold(unfinished().lock);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        std::filesystem::path folder = std::filesystem::path(target).parent_path();
        failWrite(target_, "cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()),
                  error);
    }
    temporary_ = name.data();
    unfinished().paths.insert(temporary_);
    // mkstemp makes the file private; a photo is readable like any new file.
    ::fchmod(fd, 0644);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        unfinished().paths.erase(temporary_);
        temporary_.clear();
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
        std::lock_guard<std::mutex> hold(unfinished().lock);
        ::unlink(temporary_.c_str());
        unfinished().paths.erase(temporary_);
        temporary_.clear();
    }
}

void AtomicFile::commit(const std::atomic<bool>* cancel)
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
    std::unique_lock<std::mutex> hold(unfinished().lock);
    if (cancel && cancel->load()) {
        hold.unlock();
        discard();
        throw ImageIOError(ImageIOFailure::Interrupted, target_, "interrupted; nothing written");
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        hold.unlock();
        discard();
        failWrite(target_, "cannot put the output in place", error);
    }
    unfinished().paths.erase(temporary_);
    temporary_.clear();
}

void removeUnfinishedFiles()
{
    // Left locked: the process is about to end, and no commit may start.
    unfinished().lock.lock();
    for (const std::string& path : unfinished().paths)
        ::unlink(path.c_str());
    unfinished().paths.clear();
}

} // namespace ImageIO
