// Runs the built tavro_convert executable (beside this test) as a user would.
#include "ImageIO/ImageIO.h"
#include "face_tracker.h"
#include "resource_paths.h"
#include "sanitizer_address_space.h"
#include "test_photos.h"
#include "tracker_data.h"
#include "creation_watch.h"
#include "tracker_file_check.h"
#include "tracker_fixture.h"
#include "text_files.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <fcntl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tavro_test::CreationWatch;
using tavro_test::read_file;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& arg)
{
    std::string q = "'";
    for (const char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        work_ = fs::temp_directory_path() / ("tavro-convert-test-" + std::to_string(::getpid()));
        logs_ = work_.string() + "-logs";
        fs::create_directories(work_);
        fs::create_directories(logs_);
    }
    void TearDown() override
    {
        fs::remove_all(work_);
        fs::remove_all(logs_);
    }

    static fs::path tool() { return fs::read_symlink("/proc/self/exe").parent_path() / "tavro_convert"; }

    ToolRun run(const std::vector<std::string>& args, const std::string& environment = "") const
    {
        std::string command = environment + " " + quoted(tool().string());
        for (const std::string& arg : args)
            command += " " + quoted(arg);
        command += " >" + quoted((logs_ / "out").string()) + " 2>" + quoted((logs_ / "err").string())
            + " </dev/null";
        const int raw = std::system(command.c_str());
        ToolRun result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read_file(logs_ / "out");
        result.err = read_file(logs_ / "err");
        return result;
    }

    // Starts the tool with standard output and error going to the log
    // files; `file_size_limit` and `address_space_limit` (bytes, 0 for
    // none) are set as the child's RLIMIT_FSIZE and RLIMIT_AS. Returns its
    // process id.
    pid_t start(const std::vector<std::string>& args, rlim_t file_size_limit = 0,
                rlim_t address_space_limit = 0) const
    {
        const std::string program = tool().string();
        const std::string out = (logs_ / "out").string();
        const std::string err = (logs_ / "err").string();
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (file_size_limit > 0) {
                const struct rlimit limit {
                    file_size_limit, file_size_limit
                };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (address_space_limit > 0) {
                const struct rlimit limit {
                    address_space_limit, address_space_limit
                };
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return pid;
    }

    // Waits for a started tool; status -1 when a signal ended it.
    ToolRun finish(pid_t pid) const
    {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        ToolRun result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = read_file(logs_ / "out");
        result.err = read_file(logs_ / "err");
        return result;
    }

    std::string path(const std::string& name) const { return (work_ / name).string(); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string photo(const std::string& name, const cv::Scalar& colour = cv::Scalar(128, 128, 128)) const
    {
        ImageIO::writeImage(cv::Mat(120, 160, CV_8UC3, colour), path(name), ImageIO::ImageFormat::PNG);
        return path(name);
    }

    fs::path work_;
    fs::path logs_;
};

} // namespace

TEST_F(ConvertCommand, HelpListsTheExitStatuses)
{
    const ToolRun run = this->run({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: tavro_convert INPUT OUTPUT"), std::string::npos);
    for (const char* status : {"  0 ", "  2 ", "  3 ", "  4 ", "  5 "})
        EXPECT_NE(run.out.find(status), std::string::npos) << status;
}

TEST_F(ConvertCommand, BadUsageIsStatusTwoAndTouchesNothing)
{
    const std::string in = photo("in.png");
    fs::create_hard_link(in, path("hardlink.png"));
    const std::string before = read_file(in);
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "expected INPUT and OUTPUT"},
        {{in}, "expected INPUT and OUTPUT"},
        {{in, path("a.png"), path("b.png")}, "expected INPUT and OUTPUT"},
        {{"--fast", in, path("a.png")}, "unknown option --fast"},
        {{in, path("out.gif")}, "must end in .png, .jpg or .jpeg"},
        {{in, path("out")}, "must end in .png, .jpg or .jpeg"},
        {{in, in}, "names INPUT"},
        {{in, work_.string() + "/./../" + work_.filename().string() + "/in.png"}, "names INPUT"},
        {{in, path("hardlink.png")}, "names INPUT"},
    };
    for (const Case& c : cases) {
        const ToolRun run = this->run(c.args);
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_file(in), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"hardlink.png", "in.png"}));
}

TEST_F(ConvertCommand, UnreadableInputIsStatusFourWithTheReason)
{
    std::ofstream(path("text.png")) << "not a picture\n";
    const std::string good = read_file(photo("good.png"));
    std::ofstream(path("cut.png"), std::ios::binary) << good.substr(0, good.size() / 2);
    std::string bomb = good;
    bomb[16] = bomb[17] = 0x7F; // IHDR width, with a CRC that no longer matches
    std::ofstream(path("bomb.png"), std::ios::binary) << bomb;
    fs::remove(path("good.png"));
    struct Case {
        std::string input;
        const char* says;
    };
    const Case cases[] = {
        {path("absent.png"), "No such file"},   {path("text.png"), "not a JPEG or PNG"},
        {path("cut.png"), "damaged PNG"},       {path("bomb.png"), "PNG"},
        {work_.string(), "not a regular file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = this->run({c.input, path("out.jpg")});
        SCOPED_TRACE(run.err);
        EXPECT_EQ(run.status, 4);
        EXPECT_NE(run.err.find(c.input + ": "), std::string::npos);
        EXPECT_NE(run.err.find(c.says), std::string::npos);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"bomb.png", "cut.png", "text.png"}));
}

TEST_F(ConvertCommand, NoFaceIsStatusThreeAndWritesNothing)
{
    const ToolRun run = this->run({photo("blank.png"), path("out.png")});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("people: 0"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("no face was found or none could be tracked"), std::string::npos);
    EXPECT_EQ(entries(), std::vector<std::string>{"blank.png"});
}

TEST_F(ConvertCommand, MissingOutputFolderIsStatusFiveBeforeAnyWork)
{
    const ToolRun run = this->run({photo("in.png"), path("no/such/folder/out.png")});
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.err.find("folder does not exist"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, ""); // the engine did not run
}

// The bundled sample, converted from end to end. Needs the trained tracker
// data in the bundle beside the executables.
class SampleConversion : public ConvertCommand {
protected:
    void SetUp() override
    {
        if (std::string(tavro::tracker_file_path()).empty())
            GTEST_SKIP() << "the trained tracker data file is not in the bundle yet";
        ConvertCommand::SetUp();
    }
    static std::string sample() { return std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png"; }
};

TEST_F(SampleConversion, FindsTracksAndWritesTheConvertedPhotoWithEitherStrategy)
{
    const cv::Mat before = ImageIO::uprightPixels(*ImageIO::readImage(sample()));
    for (const char* version : {"7.1.2", "7.0"}) {
        SCOPED_TRACE(version);
        const ToolRun run = this->run({sample(), path("converted.png")},
                                      std::string("TAVRO_SYSTEM_VERSION=") + version);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // One astronaut: the round badge on the suit is no face.
        EXPECT_EQ(run.out.rfind("people: 1\n", 0), 0u) << run.out;
        EXPECT_EQ(entries(), std::vector<std::string>{"converted.png"});

        const cv::Mat after = ImageIO::uprightPixels(*ImageIO::readImage(path("converted.png")));
        ASSERT_EQ(after.size(), before.size());
        ASSERT_EQ(after.type(), before.type());
        // Exit 0 already means a face was tracked (with none the engine
        // returns nothing); the written picture is the converted one.
        cv::Mat moved;
        cv::compare(cv::abs(before - after), 40, moved, cv::CMP_GT);
        EXPECT_GT(cv::countNonZero(moved.reshape(1)), 500);
        fs::remove(path("converted.png"));
    }
}

// Photos of faces are private: a new output takes the umask's permissions,
// none for others under 077 (a replaced one keeps its own: the file
// writing's tests).
TEST_F(SampleConversion, TheOutputTakesTheUmasksPermissions)
{
    const ToolRun run = this->run({sample(), path("private.png")}, "umask 077;");
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(::stat(path("private.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SampleConversion, OutputThatCannotBeReplacedIsStatusFiveWithNoLeftovers)
{
    fs::create_directories(path("taken.jpg")); // a folder where the file should go
    const ToolRun run = this->run({sample(), path("taken.jpg")});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find("cannot write output"), std::string::npos) << run.err;
    EXPECT_EQ(entries(), std::vector<std::string>{"taken.jpg"});
    EXPECT_TRUE(fs::is_empty(path("taken.jpg")));
}

// A FIFO or a device node at OUTPUT is left as it is, before any work:
// writing would replace it with a regular file.
TEST_F(ConvertCommand, AFifoOrDeviceAtTheOutputIsLeftAsItIs)
{
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    std::vector<std::string> outputs{path("pipe.png")};
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(path("device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        outputs.push_back(path("device.png"));
    }
    for (const std::string& output : outputs) {
        const ToolRun run = this->run({photo("in.png"), output});
        EXPECT_EQ(run.status, 5) << run.err;
        EXPECT_NE(run.err.find(output + ": not a regular file"), std::string::npos) << run.err;
        struct stat status {
        };
        ASSERT_EQ(::lstat(output.c_str(), &status), 0);
        EXPECT_FALSE(S_ISREG(status.st_mode)) << output;
    }
}

// A camera-sized photo (4000 x 3000, 12 megapixels) of the sample, as JPEG,
// written into `folder`: the sample enlarged to 3000 x 3000 and widened by
// its edge colours, so that its face is still found.
std::string camera_photo(const std::string& sample, const fs::path& folder)
{
    cv::Mat square;
    cv::resize(ImageIO::uprightPixels(*ImageIO::readImage(sample)), square, cv::Size(3000, 3000));
    cv::Mat large;
    cv::copyMakeBorder(square, large, 0, 0, 500, 500, cv::BORDER_REPLICATE);
    const std::string path = (folder / "camera.jpg").string();
    ImageIO::writeImage(large, path, ImageIO::ImageFormat::JPEG);
    return path;
}

// Before anything is written there is nothing to clean up: an interrupt
// ends the run at once, in whatever step it lands. Sent as soon as the
// tool opens the 12-megapixel photo, it lands while the photo is read,
// long before the engine says how many people it found; a run that got
// that far anyway (a loaded machine) is tried again.
TEST_F(SampleConversion, AnInterruptBeforeTheWriteEndsTheRunAtOnce)
{
    const std::string input = camera_photo(sample(), logs_);
    bool at_once = false;
    for (int attempt = 0; attempt < 6 && !at_once; ++attempt) {
        const int signal = attempt % 2 == 0 ? SIGINT : SIGTERM;
        SCOPED_TRACE(signal);
        const CreationWatch watch(logs_, IN_OPEN);
        const pid_t pid = start({input, path("converted.png")});
        const bool opened = watch.await("camera.jpg") == "camera.jpg";
        ::kill(pid, signal);
        ASSERT_TRUE(opened) << "the tool did not open its input";
        const ToolRun run = finish(pid);
        EXPECT_EQ(run.status, 130) << run.err;
        EXPECT_NE(run.err.find("interrupted; nothing written"), std::string::npos) << run.err;
        EXPECT_TRUE(entries().empty()) << entries().front();
        at_once = run.out.find("people:") == std::string::npos;
    }
    EXPECT_TRUE(at_once) << "every run went on to find the faces after the interrupt";
}

// Memory running out (an address-space limit on the tool alone, as `ulimit
// -v` sets) is said as such: status 1 and the reason, nothing written;
// never an abort (OpenCV's thread pool could not start a worker), never
// "no face was found" (OpenCV's allocation error). The 12-megapixel photo
// takes 48 MB to decode and as much again to draw upright, so 128 MiB is
// too little wherever the tool runs; at 200 and 300 MB whether it fits
// depends on the machine (its cores, its libraries), and either end is
// sound.
TEST_F(SampleConversion, MemoryRunningOutIsStatusOneSayingSoWithNothingWritten)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    const std::string input = camera_photo(sample(), logs_);
    for (const rlim_t limit : {rlim_t(128) << 20, rlim_t(200'000'000), rlim_t(300'000'000)}) {
        SCOPED_TRACE(limit);
        const ToolRun run = finish(start({input, path("converted.png")}, 0, limit));
        ASSERT_NE(run.status, -1) << "ended by a signal: " << run.err;
        if (limit == rlim_t(128) << 20) {
            EXPECT_EQ(run.status, 1) << run.err;
        }
        if (run.status == 0) {
            EXPECT_EQ(entries(), std::vector<std::string>{"converted.png"});
            fs::remove(path("converted.png"));
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(input + ": memory ran out ("), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; nothing written"), std::string::npos) << run.err;
        EXPECT_TRUE(entries().empty()) << entries().front();
    }
}

// Memory that runs out inside libjpeg is no damage of the photo: a sound
// progressive photo of 36 megapixels, whose decoder holds 72 MB of
// coefficients beside the decoded 36 MB, under 120 MiB of address space
// (the tool takes some 50 MB before it reads the photo: the photo fits,
// the coefficients do not) is status 1 saying that memory ran out, not an
// unreadable INPUT.
TEST_F(SampleConversion, MemoryRunningOutInsideTheDecoderIsStatusOneNotADamagedInput)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    const std::string input = (logs_ / "progressive.jpg").string();
    tavro_test::write_progressive_jpeg(input, 6000, 6000);
    const ToolRun run = finish(start({input, path("converted.png")}, 0, rlim_t(120) << 20));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(input + ": memory ran out (libjpeg: Insufficient memory"), std::string::npos)
        << run.err;
    EXPECT_TRUE(entries().empty()) << entries().front();
}

// Interrupts that land while the output is being written: the signals are
// sent once the temporary file beside OUTPUT appears (a picture of a
// megapixel takes some 100 ms to encode and sync). An attempt in which the
// temporary file was already gone after the first signal came too late to
// tell anything, and is made again.
TEST_F(SampleConversion, InterruptsDuringTheWriteLeaveNothing)
{
    cv::Mat large;
    cv::resize(ImageIO::uprightPixels(*ImageIO::readImage(sample())), large, cv::Size(1024, 1024));
    const std::string input = (logs_ / "large.png").string();
    ImageIO::writeImage(large, input, ImageIO::ImageFormat::PNG);
    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        bool told = false;
        for (int attempt = 0; attempt < 8 && !told; ++attempt) {
            const CreationWatch watch(work_);
            const pid_t pid = start({input, path("converted.png")});
            const std::string temporary = watch.await(".converted.png.tmp-");
            ASSERT_FALSE(temporary.empty()) << "no temporary file appeared";
            // Apart by a millisecond, so that they are not merged into one.
            for (int i = 0; i < signals; ++i) {
                if (i > 0)
                    ::usleep(1000);
                ::kill(pid, SIGINT);
                if (i == 0)
                    told = fs::exists(work_ / temporary);
            }
            const ToolRun run = finish(pid);
            if (!told) {
                fs::remove(path("converted.png"));
                continue;
            }
            EXPECT_EQ(run.status, 130) << run.err;
            EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
            EXPECT_TRUE(entries().empty()) << entries().front();
        }
        EXPECT_TRUE(told) << "no signal landed during the write in 8 attempts";
    }
}

// Over the file-size limit the write fails with the reason and exit 5,
// instead of SIGXFSZ ending the process with its temporary file left.
TEST_F(SampleConversion, AFileSizeLimitIsAWriteFailureWithNothingLeft)
{
    const ToolRun run = finish(start({sample(), path("converted.png")}, 64 * 1024));
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_TRUE(entries().empty()) << entries().front();
}

// A missing or broken model is the tool's own fault (status 1, one line
// naming the file or the bundle and the reason), found before the engine
// runs: not a photo without a face (3), nor a process ended by the
// engine's reader.
TEST_F(SampleConversion, AMissingOrBrokenModelIsAnInternalErrorNamingIt)
{
    const fs::path bundle = work_.string() + "-bundle";
    const fs::path model = bundle / "face_tracker_file_tavro_v1.tracker";
    std::string trained = read_file(tavro::tracker_file_path());
    const size_t data = trained.find("data: [", trained.find(" V:")) + 7;
    std::string nan_basis = trained;
    nan_basis.replace(data, nan_basis.find(',', data) - data, ".Nan");
    struct Case {
        const char* name;
        const char* model;
        std::string text;
        const char* says;
    };
    // The trained model with one value no training gives.
    const auto changed = [](const std::function<void(tavro::face_tracker&)>& change) {
        tavro::face_tracker tracker = tavro::read_checked_tracker(tavro::tracker_file_path()).tracker;
        change(tracker);
        return tavro_test::tracker_document(tracker);
    };
    const Case cases[] = {
        {"scalar", model.c_str(), "%YAML:1.0\n---\nft object: 5\n", "line 3: \"ft object\" is not a map"},
        {"json", model.c_str(), "{\"ft object\": {}}\n", "not a YAML storage document"},
        {"parser never returns", model.c_str(), "%YAML:1.\n  s:3\n5, -.\n ", "does not begin with the lines"},
        {"nan", model.c_str(), nan_basis, "smodel V or e holds a NaN or an infinity"},
        {"V by 1e30", model.c_str(), changed([](tavro::face_tracker& t) { t.smodel.V *= 1e30; }),
         "smodel V column 0 has length"},
        {"detector reference by 1e6", model.c_str(),
         changed([](tavro::face_tracker& t) { t.detector.reference *= 1e6; }),
         "detector reference has a coordinate of"},
        {"e all zero", model.c_str(), changed([](tavro::face_tracker& t) { t.smodel.e.setTo(0); }),
         "smodel e row 0 is 0"},
        {"z offset 1e30", model.c_str(),
         changed([](tavro::face_tracker& t) { t.detector.offset[2] = 1e30f; }),
         "detector \"z offset\" is 1e+30"},
        {"missing", nullptr, "", "holds no tracker data file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(bundle);
        fs::copy(fs::path(tavro::tracker_file_path()).parent_path(), bundle);
        fs::remove(model);
        if (c.model)
            std::ofstream(c.model, std::ios::binary) << c.text;
        const ToolRun run = this->run({sample(), path("converted.png")},
                                      "TAVRO_RESOURCES=" + quoted(bundle.string()));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.model ? model.string() + ": " : bundle.string()), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "the engine ran";
        EXPECT_TRUE(entries().empty());
    }
    fs::remove_all(bundle);
}
