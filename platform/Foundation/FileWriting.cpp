#include "Foundation/FileWriting.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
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

// umask() reads the mask only by setting it, for every thread at once, so it
// is read that way only here, before main, while the process has one thread;
// 077 in the meantime would only make a file made then more private.
mode_t umaskAtStart()
{
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}
const mode_t startingUmask = umaskAtStart();

// The "Umask:" line of the kernel's status of this thread or process
// (Linux 4.7 and later); nothing where /proc is not there.
std::optional<mode_t> umaskFromProc()
{
    for (const char* path : {"/proc/thread-self/status", "/proc/self/status"}) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string text(8192, '\0');
        std::size_t size = 0;
        while (size < text.size()) {
            const ssize_t n = ::read(fd, &text[size], text.size() - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            size += static_cast<std::size_t>(n);
        }
        ::close(fd);
        text.resize(size);
        const std::size_t line = text.find("\nUmask:");
        if (line == std::string::npos)
            continue;
        const char* start = text.c_str() + line + 7;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(start, &end, 8);
        if (end != start && mask <= 0777)
            return static_cast<mode_t>(mask);
    }
    return std::nullopt;
}

// Ending the process on SIGINT or SIGTERM without leaving a temporary file
// (see NSAtomicFile::endProcessOnInterrupts). The handler may only use
// lock-free atomics, write and _exit. Every temporary file is counted from
// before it is made until it is removed or renamed; whoever sees the count
// at zero once an interrupt has come (the handler, or the thread that
// removes the last file) ends the process. Both sides write their atomic
// before reading the other's, so one of them always sees the other's write.
std::atomic<int> filesBeingWritten{0};
std::atomic<bool> interrupted{false};
std::atomic<int> interruptStatus{130};
std::atomic<const char*> interruptMessage{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                  && std::atomic<const char*>::is_always_lock_free,
              "the interrupt handler may only use lock-free atomics");

[[noreturn]] void endForInterrupt()
{
    if (const char* message = interruptMessage.load()) {
        if (::write(STDERR_FILENO, message, std::strlen(message)) < 0) {
            // Nothing more can be said.
        }
    }
    ::_exit(interruptStatus.load());
}

extern "C" void NSAtomicFileInterrupted(int)
{
    interrupted.store(true);
    if (filesBeingWritten.load() == 0)
        endForInterrupt();
}

// A temporary file is gone: removed, or renamed into place.
void fileEnded()
{
    if (filesBeingWritten.fetch_sub(1) == 1 && interrupted.load())
        endForInterrupt();
}

// Before a temporary file is made. False when an interrupt is ending the
// process: no file may be begun then.
bool fileBegun()
{
    filesBeingWritten.fetch_add(1);
    if (!interrupted.load())
        return true;
    fileEnded();
    return false;
}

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

mode_t NSProcessUmask()
{
    return umaskFromProc().value_or(startingUmask);
}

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

NSAtomicFile::NSAtomicFile(const std::string& target, mode_t mode) : target_(target), mode_(mode)
{
    const std::string pattern = temporaryNameFor(target);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!fileBegun())
        fail("cannot create a file in " + folderOf(target).string(), EINTR);
    // Made and registered under the lock, so removeUnfinishedFiles sees every
    // temporary file that exists. mkstemp makes it private to its owner; it
    // gets its own permissions at the commit.
    std::unique_lock<std::mutex> hold(unfinished().lock);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int error = errno;
        hold.unlock();
        fileEnded();
        fail("cannot create a file in " + folderOf(target).string(), error);
    }
    temporary_ = name.data();
    unfinished().paths.insert(temporary_);
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        unfinished().paths.erase(temporary_);
        temporary_.clear();
        hold.unlock();
        fileEnded();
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
        {
            std::lock_guard<std::mutex> hold(unfinished().lock);
            ::unlink(temporary_.c_str());
            unfinished().paths.erase(temporary_);
            temporary_.clear();
        }
        fileEnded();
    }
}

namespace {
void setOwnerWherePermitted(int fd, uid_t owner, gid_t group)
{
    if (::fchown(fd, owner, group) != 0) {
        // Not this process's to give: the file keeps the one it has.
    }
}
} // namespace

void NSAtomicFile::setPermissions(bool replacing)
{
    const int fd = ::fileno(stream_);
    struct stat old {};
    if (replacing && ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        struct stat made {};
        if (::fstat(fd, &made) == 0) {
            // Each apart, where this process may set it (a group it is in;
            // any owner as root); a refusal (EPERM) leaves the file its own.
            if (made.st_gid != old.st_gid)
                setOwnerWherePermitted(fd, static_cast<uid_t>(-1), old.st_gid);
            if (made.st_uid != old.st_uid)
                setOwnerWherePermitted(fd, old.st_uid, static_cast<gid_t>(-1));
        }
        // After the owner: a change of owner clears set-id bits, which are
        // not carried over anyway (new contents are not what was trusted).
        ::fchmod(fd, old.st_mode & 0777);
        return;
    }
    ::fchmod(fd, mode_ & ~NSProcessUmask() & 07777);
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

std::string NSAtomicFile::putInPlace(const std::function<int(std::string&)>& put, bool replacing,
                                     const std::function<bool()>& cancelled)
{
    if (!stream_)
        fail("cannot write the output", EBADF);
    setPermissions(replacing);
    closeDurably();
    std::unique_lock<std::mutex> hold(unfinished().lock);
    if (interrupted.load() || (cancelled && cancelled())) {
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
    fileEnded();
    return taken;
}

bool NSAtomicFile::commit(const std::function<bool()>& cancelled)
{
    const std::string taken = putInPlace(
        [this](std::string& name) {
            name = target_;
            return ::rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        },
        true, cancelled);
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
        false, cancelled);
}

void NSAtomicFile::removeUnfinishedFiles()
{
    // Left locked: the process is about to end, and no commit may start.
    unfinished().lock.lock();
    for (const std::string& path : unfinished().paths)
        ::unlink(path.c_str());
    unfinished().paths.clear();
}

void NSAtomicFile::endProcessOnInterrupts(int status, const char* message)
{
    interruptStatus.store(status);
    interruptMessage.store(message);
    struct sigaction action {};
    action.sa_handler = NSAtomicFileInterrupted;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // Reads and writes under way go on after the handler returns.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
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
