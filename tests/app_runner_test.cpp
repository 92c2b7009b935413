// The headless runner, run as a reviewer runs it: a first launch with the
// terms, the opening, the pulse and the touch, saving a screenshot of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

    int run(const std::string& arguments) const
    {
        if (!fs::exists("./tavro_app_headless"))
            return -1;
        const std::string command = "./tavro_app_headless --home " + (dir_ / "home").string() + " --out "
            + (dir_ / "shots").string() + " " + arguments + " > " + (dir_ / "out.txt").string() + " 2>&1";
        return std::system(command.c_str());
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
        << slurp(dir_ / "out.txt");
    std::vector<std::string> pictures;
    for (const char* name : {"terms.png", "flash.png", "title.png", "flip.png", "second.png"}) {
        const auto path = dir_ / "shots" / name;
        ASSERT_TRUE(fs::exists(path)) << name;
        EXPECT_EQ(slurp(path).substr(1, 3), "PNG");
        pictures.push_back(slurp(path));
    }
    for (std::size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[i - 1]) << "each stage looks different";
    const std::string output = slurp(dir_ / "out.txt");
    EXPECT_NE(output.find("sound Crrect_answer3.mp3"), std::string::npos);
    EXPECT_NE(output.find("alert answered with \"同意する\""), std::string::npos);
    EXPECT_NE(slurp(dir_ / "home" / "analytics.jsonl").find("初回起動"), std::string::npos);

    // The version is stored: a second launch goes straight to the opening.
    ASSERT_EQ(run("shot@0.5:again.png --until 3"), 0);
    EXPECT_EQ(slurp(dir_ / "out.txt").find("no alert"), std::string::npos);
    EXPECT_NE(slurp(dir_ / "out.txt").find("sound title.wav"), std::string::npos);
}

TEST_F(RunnerTest, ItRefusesStepsItCannotRead)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    for (const char* bad : {"shot@1:../escape.png", "touch@1", "alert@x:0", "wave@1", "shot@-1:a.png",
                            "ad@1", "ad@1:system:empty", "ad@1:other:ad", "ad@1:fallback:maybe", "sheet@1",
                            "sheet@1:send"})
        EXPECT_NE(run(bad), 0) << bad;
    // Sheet and banner steps with nothing to answer say so and go on.
    ASSERT_EQ(run("--fresh sheet@0.5:post sheet@0.6:cancel ad@0.7:system:ad ad@0.8:fallback:empty"), 0);
    const std::string output = slurp(dir_ / "out.txt");
    EXPECT_NE(output.find("no compose sheet to answer"), std::string::npos) << output;
    EXPECT_NE(output.find("no fallback banner in front"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir_ / "escape.png"));
    EXPECT_NE(run("--fresh alert@0.5:1"), 0) << "the terms alert has one button";
}
TEST_F(RunnerTest, UnusableOptionsAreUsageErrorsThatSayWhy)
{
    if (!fs::exists("./tavro_app_headless"))
        GTEST_SKIP() << "the runner is not built beside the tests";
    fs::create_directories(dir_ / "folder");
    struct Case { std::string arguments; const char* says; };
    const Case cases[] = {
        // A folder reads as an empty script: nothing would run.
        {"--script " + (dir_ / "folder").string(), "is a folder"},
        // 1280 x 36000 pixels: more than the drawing library holds.
        {"--height 9000 --scale 4 shot@0.5:big.png", "limit of 32767 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const int status = run(c.arguments);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(slurp(dir_ / "out.txt").find(c.says), std::string::npos) << slurp(dir_ / "out.txt");
    }
    EXPECT_FALSE(fs::exists(dir_ / "shots" / "big.png"));
}
} // namespace
