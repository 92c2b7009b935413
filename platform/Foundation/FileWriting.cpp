#include "Foundation/FileWriting.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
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
std::string shortenedName(const std::string& name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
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

std::string NSAtomicFile::temporaryNameFor(const std::string& target)
{
    const std::size_t room = NAME_MAX - 1 - std::strlen(kTemporarySuffix);
    const std::string name = fs::path(target).filename().string();
    return (folderOf(target) / ("." + shortenedName(name, room) + kTemporarySuffix)).string();
}

NSAtomicFile::NSAtomicFile(const std::string& target, mode_t mode) : target_(target)
{
    const std::string pattern = temporaryNameFor(target);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Made and registered under the lock, so removeUnfinishedFiles sees every
    // temporary file that exists.
    std::lock_guard<std::mutex> hold(unfinished().lock);
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        fail("cannot create a file in " + folderOf(target).string(), errno);
    temporary_ = name.data();
    unfinished().paths.insert(temporary_);
    // mkstemp makes the file private; the caller says who may read it.
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        unfinished().paths.erase(temporary_);
        temporary_.clear();
        fail("cannot open the output", error);
    }
}

NSAtomicFile::~NSAtomicFile() { discard(); }

void NSAtomicFile::discard()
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

void NSAtomicFile::closeDurably()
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
}

std::string NSAtomicFile::putInPlace(const std::function<int(std::string&)>& put,
                                     const std::function<bool()>& cancelled)
{
    closeDurably();
    std::unique_lock<std::mutex> hold(unfinished().lock);
    if (cancelled && cancelled()) {
        hold.unlock();
        discard();
        return {};
    }
    std::string taken;
    const int error = put(taken);
    if (error != 0) {
        hold.unlock();
        discard();
        fail("cannot put the output in place", error);
    }
    unfinished().paths.erase(temporary_);
    temporary_.clear();
    hold.unlock();
    syncFolder(folderOf(taken));
    return taken;
}

bool NSAtomicFile::commit(const std::function<bool()>& cancelled)
{
    const std::string taken = putInPlace(
        [this](std::string& name) {
            name = target_;
            return ::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        },
        cancelled);
    return !taken.empty();
}

namespace {
// Gives the temporary file the name `target` unless a file has it: 0, or
// errno (EEXIST when the name is taken). Where the file system cannot
// rename without replacing, a hard link takes the name just as surely.
int placeWithoutReplacing(const std::string& temporary, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(temporary.c_str(), target.c_str()) != 0)
        return errno;
    ::unlink(temporary.c_str());
    return 0;
}
} // namespace

std::string NSAtomicFile::commitUnderNewName(const std::function<std::string(int)>& nameFor, int attempts,
                                             const std::function<bool()>& cancelled)
{
    return putInPlace(
        [&](std::string& taken) {
            int error = EEXIST;
            for (int n = 1; n <= attempts && error == EEXIST; ++n) {
                taken = nameFor(n);
                error = placeWithoutReplacing(temporary_, taken);
            }
            return error;
        },
        cancelled);
}

void NSAtomicFile::removeUnfinishedFiles()
{
    // Left locked: the process is about to end, and no commit may start.
    unfinished().lock.lock();
    for (const std::string& path : unfinished().paths)
        ::unlink(path.c_str());
    unfinished().paths.clear();
}

bool NSWriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode)
{
    std::error_code ignored;
    fs::create_directories(folderOf(path), ignored);
    try {
        NSAtomicFile file(path, mode);
        file.write(contents.data(), contents.size());
        return file.commit();
    } catch (const std::system_error&) {
        return false;
    }
}
