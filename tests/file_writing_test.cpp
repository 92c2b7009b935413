// The platform's file writing: whole files replaced atomically, and writes
// that go on after short writes and interrupting signals.
#include "Foundation/FileWriting.h"
#include "text_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tavro_test::read_file;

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
