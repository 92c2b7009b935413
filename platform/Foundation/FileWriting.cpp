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
#include <optional>
#include <pthread.h>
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
// Allocates nothing: it runs after a rename, which must be followed through.
void syncFolder(const fs::path& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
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
// lock-free atomics, write, pause and _exit. Every temporary file (and every
// NSInterruptHold) is counted from before it is made until it is removed or
// renamed; whoever sees the count at zero once an interrupt has come (the
// handler, or the thread that removes the last file) ends the process. Both
// sides write their atomic before reading the other's, so one of them always
// sees the other's write. A completed run is set before the count drops, so
// whoever sees the count at zero also sees it.
std::atomic<int> filesBeingWritten{0};
std::atomic<bool> interrupted{false};
std::atomic<bool> runComplete{false};
std::atomic<bool> firstCommitCompletesRun{false};
std::atomic<bool> ending{false};
std::atomic<int> interruptStatus{130};
std::atomic<const char*> interruptMessage{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
                  && std::atomic<const char*>::is_always_lock_free,
              "the interrupt handler may only use lock-free atomics");

bool interruptEnding() { return interrupted.load() && !runComplete.load(); }

// Several threads may see the count at zero (the handler, the thread that
// removed the last file, one whose new file was refused): the first says
// why and ends the process, the others wait for it to end.
[[noreturn]] void endForInterrupt()
{
    if (ending.exchange(true)) {
        for (;;)
            ::pause();
    }
    if (const char* message = interruptMessage.load()) {
        if (::write(STDERR_FILENO, message, std::strlen(message)) < 0) {
            // Nothing more can be said.
        }
    }
    ::_exit(interruptStatus.load());
}

// Outside the handler: the signals are blocked first, so that a handler on
// this thread cannot wait for ever for the end this thread is bringing.
[[noreturn]] void endForInterruptFromThread()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    endForInterrupt();
}

extern "C" void NSAtomicFileInterrupted(int)
{
    interrupted.store(true);
    if (filesBeingWritten.load() == 0 && !runComplete.load())
        endForInterrupt();
}

// A temporary file is gone: removed, or renamed into place.
void fileEnded() noexcept
{
    if (filesBeingWritten.fetch_sub(1) == 1 && interruptEnding())
        endForInterruptFromThread();
}

// Before a temporary file is made. False when an interrupt is ending the
// process: no file may be begun then.
bool fileBegun() noexcept
{
    filesBeingWritten.fetch_add(1);
    if (!interruptEnding())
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

NSAtomicFile::NSAtomicFile(const std::string& target, mode_t mode)
    : target_(target), mode_(mode), temporary_(temporaryNameFor(target))
{
    if (!fileBegun())
        fail("cannot create a file in " + folderOf(target).string(), EINTR);
    // Nothing is allocated from mkstemp on, so that nothing can throw
    // between the making of the file and its being owned by this object.
    // mkstemp makes it private to its owner; it gets its own permissions at
    // the commit.
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) {
        const int error = errno;
        temporary_.clear();
        fileEnded();
        fail("cannot create a file in " + folderOf(target).string(), error);
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        fileEnded();
        fail("cannot open the output", error);
    }
    NSSignalPoint("file-begun");
}

NSAtomicFile::~NSAtomicFile() { discard(); }

void NSAtomicFile::discard()
{
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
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

void NSSetReplacingPermissions(int fd, const std::string& target, mode_t mode)
{
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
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
    ::fchmod(fd, mode & ~NSProcessUmask() & 07777);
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
    // A name that is not a file's takes the permissions of a new file.
    NSSetReplacingPermissions(::fileno(stream_), replacing ? target_ : std::string(), mode_);
    closeDurably();
    // Every name is in this folder; made now, as nothing may throw once the
    // file has a name.
    const fs::path folder = folderOf(temporary_);
    if (interruptEnding() || (cancelled && cancelled())) {
        discard();
        return {};
    }
    NSSignalPoint("file-renaming");
    std::string taken;
    const int error = put(taken);
    if (error != 0) {
        discard();
        fail("cannot put the output in place", error);
    }
    temporary_.clear();
    syncFolder(folder);
    if (firstCommitCompletesRun.load())
        runComplete.store(true);
    fileEnded();
    NSSignalPoint("file-placed");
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

void NSAtomicFile::endProcessOnInterrupts(int status, const char* message, NSOutputs outputs)
{
    firstCommitCompletesRun.store(outputs == NSOutputs::One);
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

NSInterruptHold::NSInterruptHold()
{
    if (!fileBegun())
        fail("interrupted", EINTR);
}

NSInterruptHold::~NSInterruptHold() { fileEnded(); }

bool NSInterruptHold::interruptPending() { return interruptEnding(); }

void NSInterruptHold::completeRun() { runComplete.store(true); }

void NSSignalPoint(const char* step)
{
    const char* wanted = std::getenv("TAVRO_SIGNAL_AT");
    if (!wanted)
        return;
    const std::size_t length = std::strlen(step);
    if (std::strncmp(wanted, step, length) != 0 || wanted[length] != ':')
        return;
    char* end = nullptr;
    const long signal = std::strtol(wanted + length + 1, &end, 10);
    if (end != wanted + length + 1 && *end == '\0' && signal > 0 && signal < NSIG)
        std::raise(static_cast<int>(signal));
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
