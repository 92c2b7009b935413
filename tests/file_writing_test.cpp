// The platform's file writing: whole files replaced atomically, and writes
// that go on after short writes and interrupting signals.
#include "Foundation/FileWriting.h"
#include "text_files.h"
#include "thread_sanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tavro_test::read_file;

// Allocation failures on demand: with allocationsBeforeFailure at n >= 0,
// the allocation after the next n fails with std::bad_alloc (once); at -1,
// as it is except within a test that sets it, none does. Not in the
// sanitizer builds, whose runtimes define operator new themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRO_TEST_FAILS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRO_TEST_FAILS_ALLOCATIONS 0
#endif
#endif
#ifndef TAVRO_TEST_FAILS_ALLOCATIONS
#define TAVRO_TEST_FAILS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> allocationsBeforeFailure{-1};
#if TAVRO_TEST_FAILS_ALLOCATIONS

void* allocate(std::size_t size)
{
    if (allocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
#endif
} // namespace

#if TAVRO_TEST_FAILS_ALLOCATIONS
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#endif

namespace {

class FileWritingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("file-writing-test-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> namesIn(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

TEST_F(FileWritingTest, ReplacesTheWholeFileAndLeavesNothingElse)
{
    const fs::path target = dir_ / "new" / "folder" / "settings";
    ASSERT_TRUE(NSWriteFileAtomically(target.string(), "first\n", 0600));
    ASSERT_TRUE(NSWriteFileAtomically(target.string(), std::string("second\0line\n", 12), 0600));
    EXPECT_EQ(read_file(target), std::string("second\0line\n", 12));
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"settings"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileWritingTest, AFailedOrAbandonedWriteKeepsTheOldFile)
{
    const fs::path target = dir_ / "photo.png";
    std::ofstream(target) << "old";
    {
        NSAtomicFile file(target.string());
        file.write("new", 3);
        std::fputs(" and more", file.stream());
        // No commit: as when an encoder throws half-way.
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"photo.png"});

    // A folder in the target's place cannot be replaced by a file.
    fs::create_directories(dir_ / "taken");
    EXPECT_FALSE(NSWriteFileAtomically((dir_ / "taken").string(), "text"));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
    // A folder that cannot be made (a file stands in its way).
    EXPECT_FALSE(NSWriteFileAtomically((target / "inside").string(), "text"));
    EXPECT_EQ(namesIn(dir_).size(), 2u);
    EXPECT_THROW(NSAtomicFile((dir_ / "missing" / "file").string()), std::system_error);
}

TEST_F(FileWritingTest, MixedStreamAndDirectWritesKeepTheirOrder)
{
    const fs::path target = dir_ / "mixed";
    NSAtomicFile file(target.string());
    std::fputs("head,", file.stream());
    file.write("body,", 5);
    std::fputs("tail", file.stream());
    file.commit();
    EXPECT_EQ(read_file(target), "head,body,tail");
}

// A new file takes the first free name and never replaces a file, even one
// that appears between the encoder's start and the commit.
TEST_F(FileWritingTest, ANewFileTakesTheFirstFreeNameAndReplacesNone)
{
    const auto nameFor = [this](int n) { return (dir_ / ("shot-" + std::to_string(n) + ".png")).string(); };
    std::ofstream(nameFor(1)) << "first";
    NSAtomicFile file(nameFor(1));
    file.write("new", 3);
    std::ofstream(nameFor(2)) << "second, made meanwhile";
    EXPECT_EQ(file.commitUnderNewName(nameFor, 5), nameFor(3));
    EXPECT_EQ(read_file(nameFor(1)), "first");
    EXPECT_EQ(read_file(nameFor(2)), "second, made meanwhile");
    EXPECT_EQ(read_file(nameFor(3)), "new");

    // Every name taken: the write fails, and the files stay as they were.
    NSAtomicFile full(nameFor(1));
    full.write("lost", 4);
    try {
        full.commitUnderNewName(nameFor, 3);
        ADD_FAILURE() << "a name was replaced";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EEXIST) << error.what();
    }
    EXPECT_EQ(read_file(nameFor(3)), "new");
    EXPECT_EQ(namesIn(dir_).size(), 3u) << "the temporary file is left";

    // A cancelled write takes no name.
    NSAtomicFile cancelled(nameFor(1));
    EXPECT_EQ(cancelled.commitUnderNewName(nameFor, 5, [] { return true; }), "");
    EXPECT_EQ(namesIn(dir_).size(), 3u);
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's umask for the life of the object.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

// A new file gets its mode less the umask, as open(2) gives it; a file that
// replaces another keeps that one's mode, whatever the umask; a file taken
// under a new name is new.
TEST_F(FileWritingTest, NewFilesTakeTheUmaskAndReplacedOnesKeepTheirMode)
{
    struct Case {
        const char* name;
        mode_t umask;
        int existing; // the old file's mode; -1 for none
        mode_t expected;
    };
    const Case cases[] = {
        {"new-private", 077, -1, 0600},        {"new-shared", 022, -1, 0644},
        {"new-group", 002, -1, 0664},          {"kept-0600", 022, 0600, 0600},
        {"kept-0640", 022, 0640, 0640},        {"kept-0644-under-077", 077, 0644, 0644},
        {"kept-0400", 000, 0400, 0400},        {"set-id-bits-dropped", 022, 06755, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / c.name;
        if (c.existing >= 0) {
            std::ofstream(target) << "old";
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const UmaskScope mask(c.umask);
        EXPECT_EQ(NSProcessUmask(), c.umask);
        ASSERT_TRUE(NSWriteFileAtomically(target.string(), "new"));
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(modeOf(target), c.expected) << std::oct << modeOf(target);
    }
    // A creation mode narrower than the umask's (the caller's own choice).
    {
        const UmaskScope mask(022);
        ASSERT_TRUE(NSWriteFileAtomically((dir_ / "narrow").string(), "new", 0600));
        EXPECT_EQ(modeOf(dir_ / "narrow"), 0600u);
    }
    // A new name never replaces a file: the umask decides, not the file at
    // the first name.
    const auto nameFor = [this](int n) { return (dir_ / ("shot-" + std::to_string(n) + ".png")).string(); };
    std::ofstream(nameFor(1)) << "first";
    ::chmod(nameFor(1).c_str(), 0666);
    const UmaskScope mask(077);
    NSAtomicFile file(nameFor(1));
    file.write("new", 3);
    ASSERT_EQ(file.commitUnderNewName(nameFor, 5), nameFor(2));
    EXPECT_EQ(modeOf(nameFor(2)), 0600u);
    EXPECT_EQ(modeOf(nameFor(1)), 0666u);
}

// The file replaced keeps its owner and group where this process may set
// them: as root, any.
TEST_F(FileWritingTest, AReplacedFileKeepsItsOwnerAndGroupWherePermitted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const fs::path target = dir_ / "theirs.png";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(NSWriteFileAtomically(target.string(), "new"));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(target), "new");
}

// Runs `scenario` in a child process that ends on SIGINT and SIGTERM with
// status 42 and leaves no temporary file; 1 when the scenario returns.
// Gives the child's exit status, -1 when it did not exit.
int runInterruptible(const std::function<void()>& scenario,
                     NSAtomicFile::NSOutputs outputs = NSAtomicFile::NSOutputs::Several)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        NSAtomicFile::endProcessOnInterrupts(42, nullptr, outputs);
        try {
            scenario();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileWritingTest, AnInterruptDuringAWriteEndsTheProcessWithoutItsTemporaryFile)
{
    const fs::path old = dir_ / "photo.png";
    std::ofstream(old) << "old";
    const std::string photo = old.string();
    const std::string fresh = (dir_ / "fresh.png").string();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // The signal lands while the file is written: the commit does not
        // put it in place, and the process ends once it is removed.
        EXPECT_EQ(runInterruptible([&] {
                      NSAtomicFile file(photo);
                      file.write("new", 3);
                      std::raise(signal);
                      file.write(" and more", 9); // the write goes on
                      if (!file.commit())
                          ::_exit(3); // the process should have ended with the file's removal
                  }),
                  42);
        EXPECT_EQ(read_file(old), "old");
        EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"photo.png"});
    }

    // With no file being written the process ends at once.
    EXPECT_EQ(runInterruptible([] { std::raise(SIGTERM); }), 42);

    // Two files being written: the first one's commit refuses to put it in
    // place and the process goes on, no file is begun, and the last one
    // removed ends the process.
    EXPECT_EQ(runInterruptible([&] {
                  NSAtomicFile first(fresh);
                  NSAtomicFile second(photo);
                  first.write("new", 3);
                  std::raise(SIGINT);
                  if (first.commit())
                      ::_exit(4);
                  try {
                      NSAtomicFile third(fresh);
                      ::_exit(5);
                  } catch (const std::system_error& error) {
                      if (error.code().value() != EINTR)
                          ::_exit(6);
                  }
                  second.write("new", 3);
              }),
              42);
    EXPECT_EQ(read_file(old), "old");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"photo.png"});

    // A commit that has begun to rename when the signal comes puts the whole
    // file in place before the process ends.
    EXPECT_EQ(runInterruptible([&] {
                  NSAtomicFile file(fresh);
                  file.write("whole", 5);
                  file.commit([] {
                      std::raise(SIGTERM); // as if just after the check
                      return false;
                  });
              }),
              42);
    EXPECT_EQ(read_file(fresh), "whole");
    EXPECT_EQ(namesIn(dir_).size(), 2u);
}

// A process with one output has succeeded once it is in place: an
// interrupt during its rename or after it is ignored, while one before the
// rename still discards it.
TEST_F(FileWritingTest, WithOneOutputAnInterruptOnceItIsInPlaceIsIgnored)
{
    const std::string fresh = (dir_ / "fresh.png").string();
    const auto one = NSAtomicFile::NSOutputs::One;
    EXPECT_EQ(runInterruptible(
                  [&] {
                      NSAtomicFile file(fresh);
                      file.write("whole", 5);
                      std::raise(SIGTERM);
                      file.commit();
                  },
                  one),
              42);
    EXPECT_TRUE(namesIn(dir_).empty());

    for (const char* step : {"file-renaming:15", "file-placed:2"}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(runInterruptible(
                      [&] {
                          ::setenv("TAVRO_SIGNAL_AT", step, 1);
                          NSAtomicFile file(fresh);
                          file.write("whole", 5);
                          if (!file.commit())
                              ::_exit(3);
                          std::raise(SIGINT); // ignored too
                      },
                      one),
                  1);
        EXPECT_EQ(read_file(fresh), "whole");
        EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"fresh.png"});
        fs::remove(fresh);
    }
}

// Work that leaves things behind (an NSInterruptHold) is told of the
// interrupt and goes on; the process ends when it lets go, unless it put
// the run's result in place first.
TEST_F(FileWritingTest, AHeldInterruptEndsTheProcessOnceLetGoUnlessTheRunIsComplete)
{
    EXPECT_EQ(runInterruptible([] {
                  NSInterruptHold hold;
                  std::raise(SIGTERM);
                  if (!NSInterruptHold::interruptPending())
                      ::_exit(3);
                  try {
                      NSInterruptHold another;
                      ::_exit(4);
                  } catch (const std::system_error& error) {
                      if (error.code().value() != EINTR)
                          ::_exit(5);
                  }
              }),
              42);
    EXPECT_EQ(runInterruptible([] {
                  NSInterruptHold hold;
                  std::raise(SIGINT);
                  hold.completeRun();
                  if (NSInterruptHold::interruptPending())
                      ::_exit(3);
              }),
              1);
}

// The descriptors this process has open.
int openDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Memory running out at any allocation of a write, a commit included,
// leaves no temporary file and no descriptor, and the file is no longer
// counted as being written: an interrupt afterwards still ends the process.
TEST_F(FileWritingTest, MemoryRunningOutAnywhereInAWriteLeavesNothingBehind)
{
    if (!TAVRO_TEST_FAILS_ALLOCATIONS)
        GTEST_SKIP() << "the sanitizer's runtime defines operator new";
    const std::string target = (dir_ / "photo.png").string();
    std::ofstream(target) << "old";
    EXPECT_EQ(runInterruptible([&] {
                  const int descriptors = openDescriptors();
                  bool written = false;
                  for (long n = 0; !written && n < 1000; ++n) {
                      allocationsBeforeFailure.store(n);
                      try {
                          NSAtomicFile file(target);
                          file.write("new", 3);
                          written = file.commit();
                      } catch (const std::bad_alloc&) {
                      }
                      allocationsBeforeFailure.store(-1);
                      if (namesIn(dir_) != std::vector<std::string>{"photo.png"})
                          ::_exit(3);
                      if (openDescriptors() != descriptors)
                          ::_exit(4);
                  }
                  if (!written)
                      ::_exit(5);
                  std::raise(SIGTERM);
              }),
              42);
    EXPECT_EQ(read_file(target), "new");
}

// However many threads are writing when the interrupt comes, its message
// is written once: each thread that sees the last file go, or has its new
// file refused, may end the process. (Each file is abandoned, so that the
// threads begin and end files as fast as they can.)
TEST_F(FileWritingTest, AnInterruptIsSaidOnceWhileSeveralThreadsWrite)
{
    const std::string said = (dir_ / "said").string();
    // Each run takes over a second under ThreadSanitizer: a few tell there
    // that the threads share nothing unguarded.
    const int runs = tavro_test::under_thread_sanitizer ? 3 : 10;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            NSAtomicFile::endProcessOnInterrupts(42, "interrupted\n");
            std::vector<std::thread> writers;
            for (int k = 0; k < 6; ++k) {
                const std::string target = (dir_ / ("file-" + std::to_string(k))).string();
                writers.emplace_back([target] {
                    for (;;) {
                        try {
                            NSAtomicFile file(target);
                            file.write("data", 4);
                        } catch (const std::system_error&) {
                        }
                    }
                });
            }
            std::raise(SIGTERM);
            for (std::thread& writer : writers)
                writer.join(); // never: the process ends first
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 42);
        EXPECT_EQ(read_file(said), "interrupted\n");
        for (const std::string& name : namesIn(dir_))
            EXPECT_NE(name[0], '.') << name;
    }
}

void ignoreSignal(int) {}

TEST_F(FileWritingTest, WriteAllGoesOnAfterInterruptedAndShortWrites)
{
    // A handler without SA_RESTART: a write blocked on a full pipe returns
    // early (a short count, or EINTR when nothing went through) on each signal.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<char> bytes(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    bool written = false;
    std::thread writer([&] {
        written = NSWriteAll(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]); // the reader stops at the end, whole or not
    });
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::pthread_kill(writer.native_handle(), SIGUSR1);
    }
    std::vector<char> received;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        received.insert(received.end(), buffer, buffer + n);
    writer.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(written);
    EXPECT_EQ(received, bytes);

    // A descriptor that takes no writes is a failure, not a loop.
    EXPECT_FALSE(NSWriteAll(-1, "x", 1));
}

} // namespace
