// The headless runner, run as a reviewer runs it: a first launch with the
// terms, the opening, the pulse and the touch, saving a screenshot of each.
#include "ImageIO/ImageIO.h"
#include "creation_watch.h"
#include "sanitizer_address_space.h"
#include "text_files.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

using tavro_test::read_file;

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tavro-runner-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Runs the app with `arguments`; with `address_space_limit` (bytes) as
    // its RLIMIT_AS. Gives the wait status.
    int run(const std::string& arguments, rlim_t address_space_limit = 0) const
    {
        if (!fs::exists("./tavro_app_headless"))
            return -1;
        const std::string command = "./tavro_app_headless --home " + (dir_ / "home").string() + " --out "
            + (dir_ / "shots").string() + " " + arguments + " > " + (dir_ / "out.txt").string() + " 2>&1";
        if (address_space_limit == 0)
            return std::system(command.c_str());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const struct rlimit limit {
                address_space_limit, address_space_limit
            };
            ::setrlimit(RLIMIT_AS, &limit);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = -1;
        ::waitpid(pid, &status, 0);
        return status;
    }

    fs::path dir_;
};

TEST_F(RunnerTest, AFirstLaunchWritesAScreenshotOfEachStage)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    ASSERT_EQ(run("--fresh shot@0.5:terms.png alert@1.0:0 shot@2.75:flash.png shot@3.8:title.png "
                  "touch@4.0:160,300 shot@4.15:flip.png shot@4.6:second.png"),
              0)
        << read_file(dir_ / "out.txt");
    std::vector<std::string> pictures;
    for (const char* name : {"terms.png", "flash.png", "title.png", "flip.png", "second.png"}) {
        const auto path = dir_ / "shots" / name;
        ASSERT_TRUE(fs::exists(path)) << name;
        EXPECT_EQ(read_file(path).substr(1, 3), "PNG");
        pictures.push_back(read_file(path));
    }
    for (std::size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[i - 1]) << "each stage looks different";
    const std::string output = read_file(dir_ / "out.txt");
    EXPECT_NE(output.find("sound Crrect_answer3.mp3"), std::string::npos);
    EXPECT_NE(output.find("alert answered with \"同意する\""), std::string::npos);
    EXPECT_NE(read_file(dir_ / "home" / "analytics.jsonl").find("初回起動"), std::string::npos);

    // The version is stored: a second launch goes straight to the opening.
    ASSERT_EQ(run("shot@0.5:again.png --until 3"), 0);
    EXPECT_EQ(read_file(dir_ / "out.txt").find("no alert"), std::string::npos);
    EXPECT_NE(read_file(dir_ / "out.txt").find("sound title.wav"), std::string::npos);
}

TEST_F(RunnerTest, ItRefusesStepsItCannotRead)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    for (const char* bad : {"shot@1:../escape.png", "touch@1", "alert@x:0", "wave@1", "shot@-1:a.png", "ad@1",
                            "ad@1:system:empty", "ad@1:other:ad", "ad@1:fallback:maybe", "sheet@1",
                            "sheet@1:send", "drag@1:10,20,30", "drag@1:10,20,30,x", "wheel@1:10,20",
                            "wheel@1:10,20,0", "wheel@1:10,20,1.5", "wheel@1:10,20,5000"})
        EXPECT_NE(run(bad), 0) << bad;
    // Sheet and banner steps with nothing to answer say so and go on.
    ASSERT_EQ(run("--fresh sheet@0.5:post sheet@0.6:cancel ad@0.7:system:ad ad@0.8:fallback:empty"), 0);
    const std::string output = read_file(dir_ / "out.txt");
    EXPECT_NE(output.find("no compose sheet to answer"), std::string::npos) << output;
    EXPECT_NE(output.find("no fallback banner in front"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir_ / "escape.png"));
    EXPECT_NE(run("--fresh alert@0.5:1"), 0) << "the terms alert has one button";
}
// The wheel and a drag scroll the terms, at the short layout, to their end
// and back; "同意する" still answers.
TEST_F(RunnerTest, WheelAndDragStepsScrollTheTerms)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    ASSERT_EQ(run("--fresh --height 480 shot@0.5:top.png wheel@0.6:160,240,100 shot@0.7:end.png "
                  "wheel@0.8:160,240,3 shot@0.9:still-end.png drag@1.0:160,120,160,3000 shot@1.1:back.png "
                  "alert@1.2:0"),
              0)
        << read_file(dir_ / "out.txt");
    const auto shot = [this](const char* name) { return read_file(dir_ / "shots" / name); };
    EXPECT_NE(shot("end.png"), shot("top.png"));
    EXPECT_EQ(shot("still-end.png"), shot("end.png")) << "the end is where it stops";
    EXPECT_EQ(shot("back.png"), shot("top.png")) << "a long drag down brings back the top";
    EXPECT_NE(read_file(dir_ / "out.txt").find("alert answered with \"同意する\""), std::string::npos);
}

TEST_F(RunnerTest, UnusableOptionsAreUsageErrorsThatSayWhy)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    fs::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "file") << "in the way";
    struct Case {
        std::string arguments;
        std::string says;
    };
    const Case cases[] = {
        // A folder reads as an empty script: nothing would run.
        {"--script " + (dir_ / "folder").string(), "is a folder"},
        // 1280 x 36000 pixels: more than the drawing library holds.
        {"--height 9000 --scale 4 shot@0.5:big.png", "limit of 32767 pixels"},
        {"--scale 4.5 shot@0.5:big.png", "--scale wants a number above 0 and at most 4, not \"4.5\""},
        {"--height tall", "--height wants a number above 0 and at most 9999, not \"tall\""},
        {"--until -1", "--until wants a number above 0"},
        {"--scale", "--scale needs a value"},
        {"--bogus", "unknown option --bogus"},
        {"--script " + (dir_ / "missing").string(),
         "cannot read " + (dir_ / "missing").string() + ": No such"},
        {"--out " + (dir_ / "file").string() + " shot@0.5:a.png", "--out: cannot make the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const int status = run(c.arguments);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string said = read_file(dir_ / "out.txt");
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_LT(said.find(c.says), said.find("usage:")) << "the reason comes first, then the usage";
        EXPECT_EQ(said.find("usage:"), said.rfind("usage:")) << "the usage at most once";
    }
    EXPECT_FALSE(fs::exists(dir_ / "shots" / "big.png"));
    EXPECT_FALSE(fs::exists(dir_ / "home")) << "nothing is done before the arguments are read";
    // Asked for, the usage goes to standard output and the status is 0.
    const int help = std::system(
        ("./tavro_app_headless --help > " + (dir_ / "out.txt").string() + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(help));
    EXPECT_EQ(WEXITSTATUS(help), 0);
    EXPECT_EQ(read_file(dir_ / "out.txt").find("usage: tavro_app_headless"), 0u);
}
} // namespace

namespace {
// The documented walk from the title through a real conversion of the
// sample to the result screen, both saves, a post and a retry.
// A SIGINT or SIGTERM that lands while the runner writes a file (here a
// large screenshot, written as the album's saves are) ends the run with
// status 130 and leaves no hidden temporary file. The signal is sent once
// the temporary file appears; an attempt in which it was already gone came
// too late to tell anything, and is made again.
TEST_F(RunnerTest, AnInterruptDuringAWriteLeavesNoTemporaryFile)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    const fs::path shots = dir_ / "shots";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        bool told = false;
        for (int attempt = 0; attempt < 8 && !told; ++attempt) {
            fs::remove_all(shots);
            fs::create_directories(shots);
            const tavro_test::CreationWatch watch(shots);
            const pid_t pid = ::fork();
            if (pid == 0) {
                const std::string log = (dir_ / "out.txt").string();
                const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                const std::string home = (dir_ / "home").string();
                const std::string out = shots.string();
                ::execl("./tavro_app_headless", "tavro_app_headless", "--home", home.c_str(), "--out",
                        out.c_str(), "--scale", "4", "--fresh", "shot@0.5:terms.png",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const std::string temporary = watch.await(".terms.png.tmp-");
            ::kill(pid, signal);
            told = !temporary.empty() && fs::exists(shots / temporary);
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_FALSE(temporary.empty()) << "no temporary file appeared: " << read_file(dir_ / "out.txt");
            if (!told)
                continue;
            ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
            EXPECT_EQ(WEXITSTATUS(status), 130) << read_file(dir_ / "out.txt");
            EXPECT_NE(read_file(dir_ / "out.txt").find("interrupted"), std::string::npos);
            EXPECT_TRUE(fs::is_empty(shots)) << fs::directory_iterator(shots)->path();
        }
        EXPECT_TRUE(told) << "no signal landed during the write in 8 attempts";
    }
}

TEST(RunnerWalkthroughTest, TheSampleIsConvertedSavedTwiceSharedAndRetried)
{
    namespace fs = std::filesystem;
    const fs::path script = fs::path(TAVRO_SOURCE_DIR) / "scripts" / "app-walkthrough.sh";
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    const fs::path out = fs::temp_directory_path() / ("tavro-walk-" + std::to_string(::getpid()));
    fs::remove_all(out);
    const std::string command = "bash " + script.string() + " " + out.string() + " > " + out.string()
        + ".txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(out.string() + ".txt");
    const std::string output = read_file(out.string() + ".txt");
    fs::remove(out.string() + ".txt");

    std::vector<std::pair<int, int>> sizes;
    for (const auto& entry : fs::directory_iterator(out / "album")) {
        const std::string png = read_file(entry.path());
        ASSERT_EQ(png.substr(1, 3), "PNG");
        const auto big = [&png](std::size_t at) {
            int v = 0;
            for (std::size_t i = 0; i < 4; ++i)
                v = v * 256 + static_cast<unsigned char>(png[at + i]);
            return v;
        };
        sizes.emplace_back(big(16), big(20));
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{512, 512}, {1024, 583}})) << output;

    std::vector<fs::path> posts;
    for (const auto& entry : fs::directory_iterator(out / "home" / "outbox"))
        posts.push_back(entry.path());
    ASSERT_EQ(posts.size(), 1u) << output;
    EXPECT_NE(read_file(posts[0] / "post.txt").find("text: #タヴロ"), std::string::npos);
    EXPECT_EQ(read_file(posts[0] / "image.png").substr(1, 3), "PNG");

    EXPECT_NE(output.find("sound Surprise.mp3"), std::string::npos) << "a real result was revealed";
    EXPECT_NE(output.find("alert answered with \"前後比較\""), std::string::npos);
    const std::string events = read_file(out / "home" / "analytics.jsonl");
    EXPECT_NE(events.find("変換後画像を保存する"), std::string::npos);
    EXPECT_NE(events.find("比較画像を保存する"), std::string::npos);
    EXPECT_NE(events.find("リトライ"), std::string::npos);
    EXPECT_TRUE(fs::exists(out / "shots" / "0-terms-end.png"));
    EXPECT_TRUE(fs::exists(out / "shots" / "7-retry.png"));
    fs::remove_all(out);
}

// The photo-choice screen's road with the real engine, from a library
// folder holding the sample photo.
class RunnerRoadTest : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        fs::create_directories(dir_ / "library");
        fs::copy_file(fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png",
                      dir_ / "library" / "astronaut.png");
    }

    // Launch, agree, touch the title, open the picker on the photo, pick
    // the sample, and press start at 8.3 s once the start button is armed.
    static std::string road(const std::string& more)
    {
        return "--fresh alert@1.0:0 touch@4.0:160,300 touch@5.0:160,240 pick@6.0:astronaut.png "
               "shot@7.0:framed.png touch@8.3:236,516 "
            + more;
    }

    std::string library() const { return " --library " + (dir_ / "library").string() + " "; }

    // Pixels of a screenshot that are the orange of the astronaut's suit.
    int orangeIn(const std::string& shot, int top, int bottom) const
    {
        const auto image = ImageIO::readImage((dir_ / "shots" / shot).string());
        const cv::Mat pixels = ImageIO::uprightPixels(*image);
        int orange = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < pixels.cols; ++x) {
                const uchar* p = pixels.ptr<uchar>(y) + x * pixels.channels();
                orange += p[0] > 180 && p[1] > 60 && p[1] < 150 && p[2] < 90;
            }
        return orange;
    }
};

TEST_F(RunnerRoadTest, TheSamplePhotoIsPickedConvertedAndShownOnTheResultScreen)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    ASSERT_EQ(run(library() + road("shot@11.85:waiting.png wait@12.0 shot@15.0:result.png")), 0)
        << read_file(dir_ / "out.txt");
    const std::string output = read_file(dir_ / "out.txt");
    EXPECT_NE(output.find("6.000  picked astronaut.png"), std::string::npos) << output;
    EXPECT_NE(output.find("the conversion returned after"), std::string::npos) << output;
    EXPECT_NE(output.find("tavro finished"), std::string::npos);
    const std::string events = read_file(dir_ / "home" / "analytics.jsonl");
    for (const char* event : {"イメージピッカーコントローラー", "変換スタートボタンプッシュ", "変換成功"})
        EXPECT_NE(events.find(event), std::string::npos) << event;
    EXPECT_EQ(events.find("変換失敗"), std::string::npos);
    // The photo in its border, then the converted photo on the result
    // screen (its failure state shows no photo).
    EXPECT_GT(orangeIn("framed.png", 75, 395), 5000);
    EXPECT_GT(orangeIn("result.png", 75, 395), 5000);
    EXPECT_NE(read_file(dir_ / "shots" / "waiting.png"), read_file(dir_ / "shots" / "framed.png"));
}

// A 12-megapixel photo converted with 500 MB of address space (`ulimit -v
// 488281`; below about 338 MB the app refuses to start, and a photo that
// would leave the text library less than its room is refused): the process
// is not ended (OpenCV's thread pool could not start a
// worker); when the conversion does not fit, the run ends in its failure
// state with one log line saying that memory ran out. Whether it fits
// depends on the machine; both ends are sound.
TEST_F(RunnerRoadTest, MemoryRunningOutInTheConversionIsAFailedRunWithOneLogLine)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    cv::Mat square;
    cv::resize(ImageIO::uprightPixels(*ImageIO::readImage((dir_ / "library" / "astronaut.png").string())),
               square, cv::Size(3000, 3000));
    cv::Mat camera;
    cv::copyMakeBorder(square, camera, 0, 0, 500, 500, cv::BORDER_REPLICATE);
    ImageIO::writeImage(camera, (dir_ / "library" / "camera.jpg").string(), ImageIO::ImageFormat::JPEG);
    const std::string steps = "--fresh alert@1.0:0 touch@4.0:160,300 touch@5.0:160,240 pick@6.0:camera.jpg "
                              "touch@8.3:236,516 wait@12.0 shot@15.0:result.png";
    const int status = run(library() + steps, 500'000'000);
    const std::string output = read_file(dir_ / "out.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
    EXPECT_NE(output.find("tavro finished"), std::string::npos) << output;
    size_t lines = 0;
    for (size_t at = output.find("conversion failed"); at != std::string::npos;
         at = output.find("conversion failed", at + 1))
        ++lines;
    if (lines == 0) {
        EXPECT_NE(output.find("sound Surprise.mp3"), std::string::npos) << output;
        return;
    }
    EXPECT_EQ(lines, 1u) << output;
    EXPECT_NE(output.find("conversion failed: memory ran out ("), std::string::npos) << output;
    EXPECT_NE(output.find("sound sippai.wav"), std::string::npos) << "the failure state" << output;
}

TEST_F(RunnerRoadTest, ATouchInTheCancellingPhaseLeadsToAFreshPhotoScreen)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    // The clock reaches the cancelling phase (13.3 s) in far less real time
    // than the engine takes, so the touch finds the conversion running.
    ASSERT_EQ(run(library() + road("touch@13.6:160,300 shot@14.4:fresh.png")), 0)
        << read_file(dir_ / "out.txt");
    const std::string output = read_file(dir_ / "out.txt");
    EXPECT_NE(output.find("\ncancel\n"), std::string::npos) << output;
    EXPECT_NE(read_file(dir_ / "home" / "analytics.jsonl").find("変換キャンセル"), std::string::npos);
    EXPECT_LT(orangeIn("fresh.png", 75, 395), 100) << "a photo screen without a photo";
    EXPECT_GT(orangeIn("framed.png", 75, 395), 5000);
    // Its hint to pick a photo shows.
    const cv::Mat fresh = ImageIO::uprightPixels(
        *ImageIO::readImage((dir_ / "shots" / "fresh.png").string()));
    int hint = 0;
    for (int y = 240; y < 275; ++y)
        for (int x = 70; x < 250; ++x) {
            const uchar* p = fresh.ptr<uchar>(y) + x * fresh.channels();
            hint += p[0] > 160 && p[1] < 100 && p[2] > 90 && p[2] < 170;
        }
    EXPECT_GT(hint, 300);
}

// Runs that end with the photo screen's timers running (the ready pulse;
// the waiting show's light timer and time-out) end as any other: status 0
// and the whole output, to the last sound. The screen keeps its timers and
// they hold it weakly; held strongly both ways, the screen outlived the
// run, which the AddressSanitizer build's leak check reports at the exit
// (status 1).
TEST_F(RunnerRoadTest, RunsEndingWithThePhotoScreensTimersRunningEndCleanly)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    const std::string picked = "--fresh alert@1.0:0 touch@4.0:160,300 touch@5.0:84,516 pick@6:astronaut.png ";
    const std::vector<std::string> sounds{
        "1.000  sound title_sub.wav (volume 1.00)",      "2.700  sound se-033.wav (volume 1.00)",
        "3.000  sound se-027b.mp3 (volume 0.05)",        "3.300  sound title.wav (volume 1.00)",
        "4.000  sound Crrect_answer3.mp3 (volume 0.20)", "5.000  sound choise.wav (volume 1.00)",
        "6.300  sound se-027b.mp3 (volume 1.00)"};
    struct Case {
        std::string steps;
        std::vector<std::string> more; // after the first lines and the sounds above
    };
    const Case cases[] = {
        // Picked, not started: the ready pulse runs from 7.95 s.
        {picked + "--until 8.5", {}},
        // Started: the light timer runs, the time-out is armed at 13.3 s
        // and the conversion still runs when the steps are over.
        {picked + "touch@8.3:236,516 --until 13.6",
         {"waiting for the conversion still running in the background...", "people: 1", "0", "tavro finished",
          "8.300  sound Crrect_answer3.mp3 (volume 0.20)", "8.800  sound cosmic02.mp3 (volume 1.00)",
          "10.300  sound se-027b.mp3 (volume 1.00)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const int status = run(library() + c.steps);
        const std::string output = read_file(dir_ / "out.txt");
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        std::vector<std::string> expected{"1.000  alert answered with \"同意する\"",
                                          "6.000  picked astronaut.png"};
        expected.insert(expected.end(), sounds.begin(), sounds.end());
        expected.insert(expected.end(), c.more.begin(), c.more.end());
        std::vector<std::string> lines;
        for (const std::string& line : tavro_test::lines_of(output))
            if (line.rfind("analytics:", 0) != 0 && !line.empty())
                lines.push_back(line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), expected.back()) << "the output's tail\n" << output;
        // The engine's lines (on standard output, and its log line on
        // standard error) may come before or after the runner's own.
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << output;
    }
}

TEST_F(RunnerRoadTest, PickerStepsWithoutAPickerOrAPhotoAreErrors)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    EXPECT_NE(run(library() + "pick@1.0:astronaut.png"), 0);
    EXPECT_NE(read_file(dir_ / "out.txt").find("no photo picker is open"), std::string::npos);
    EXPECT_NE(run(library() + "--fresh alert@1.0:0 touch@4.0:160,300 touch@5.0:160,240 pick@6.0:missing.png"),
              0);
    EXPECT_NE(read_file(dir_ / "out.txt").find("has no photo missing.png"), std::string::npos);
    EXPECT_EQ(run(library() + "touch@4.0:160,300 touch@5.0:160,240 cancel@6.0 shot@6.6:closed.png"), 0)
        << read_file(dir_ / "out.txt");
    EXPECT_NE(run("--library " + (dir_ / "nowhere").string() + " shot@1:a.png"), 0);
    EXPECT_NE(read_file(dir_ / "out.txt").find("is not a folder"), std::string::npos);
    // A photo that cannot be read is refused by the picker's alert: the
    // run goes on and says why.
    std::ofstream(dir_ / "library" / "broken.jpg") << "not a photo";
    EXPECT_EQ(run(library()
                  + "--fresh alert@1.0:0 touch@4.0:160,300 touch@5.0:160,240 pick@6.0:broken.jpg "
                    "shot@6.2:refused.png"),
              0);
    EXPECT_NE(read_file(dir_ / "out.txt").find("the picker refused broken.jpg: not a JPEG or PNG file"),
              std::string::npos)
        << read_file(dir_ / "out.txt");
    for (const char* bad : {"pick@1", "pick@1:../x.png", "cancel@1:x", "wait@1:5"})
        EXPECT_NE(run(bad), 0) << bad;
    EXPECT_EQ(run("wait@1.0"), 0);
    EXPECT_NE(read_file(dir_ / "out.txt").find("no conversion is running"), std::string::npos);
}
} // namespace
