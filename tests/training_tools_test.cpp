// The training tools as a person meets them: subject sets on the command
// line, progress on standard error, and no conversion lines in their output.

#include "labelled_photos.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "test_bundle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavro_training;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What a progress writes into a file (not a terminal).
std::string written(const std::function<void(std::FILE*)>& use)
{
    std::FILE* file = std::tmpfile();
    use(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    std::fclose(file);
    return text;
}

} // namespace

TEST(SubjectSet, ParsesRangesSeparatedByCommas)
{
    const subject_set set = parse_subject_set("1-14,29-69,75");
    for (const auto& [subject, inside] : std::vector<std::pair<int, bool>>{{0, false},
                                                                           {1, true},
                                                                           {14, true},
                                                                           {15, false},
                                                                           {28, false},
                                                                           {29, true},
                                                                           {69, true},
                                                                           {70, false},
                                                                           {75, true},
                                                                           {76, false}}) {
        EXPECT_EQ(set.contains(subject), inside) << subject;
    }
    EXPECT_EQ(set.text(), "1-14,29-69,75");
    EXPECT_EQ(parse_subject_set(set.text()).text(), set.text());
    EXPECT_EQ(subject_set(subject_range{60, 69}).text(), "60-69");
}

TEST(SubjectSet, RefusesMalformedText)
{
    for (const char* text : {"", ",", "1-14,", ",1-14", "1-14,,29-69", "1-", "9-3", "a", "1-14;29"})
        EXPECT_THROW(parse_subject_set(text), std::invalid_argument) << text;
}

TEST(Progress, PlainLinesAtEveryTenthThenTheClosingLine)
{
    const std::string text = written([](std::FILE* file) {
        progress shown("finding faces", 25, file);
        for (int k = 0; k < 25; ++k)
            shown.advance();
    });
    const std::vector<std::string> lines = lines_of(text);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "no rewriting into a file";
    ASSERT_EQ(lines.size(), 11u) << text; // the start, 9 tenths, the end
    EXPECT_EQ(lines.front(), "finding faces 0/25");
    EXPECT_EQ(lines[1].rfind("finding faces 3/25, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[9].rfind("finding faces 23/25, ", 0), 0u) << lines[9];
    EXPECT_NE(lines[1].find(" left"), std::string::npos) << lines[1];
    EXPECT_EQ(lines.back().rfind("finding faces 25/25, done in 0:0", 0), 0u) << lines.back();
}

TEST(Progress, CountsEveryStepFromManyThreadsAndClosesOnce)
{
    const std::string text = written([](std::FILE* file) {
        progress shown("measuring photos", 4000, file);
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&shown] {
                for (int k = 0; k < 1000; ++k)
                    shown.advance();
            });
        for (auto& w : workers)
            w.join();
        shown.finish();
    });
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("measuring photos 4000/4000, done in", 0), 0u) << lines.back();
    EXPECT_EQ(text.find("done in"), text.rfind("done in")) << "closed once: " << text;
}

TEST(Progress, ClockText)
{
    for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>>{
             {0, "0:00"}, {4.6, "0:05"}, {65, "1:05"}, {3599.4, "59:59"}, {3723, "1:02:03"}, {-1, "?"}}) {
        EXPECT_EQ(progress::clock_text(seconds), text) << seconds;
    }
}

TEST(QuietStdout, KeepsPrintedLinesOutWhileAliveOnly)
{
    testing::internal::CaptureStdout();
    std::printf("before\n");
    {
        const quiet_stdout quiet;
        std::printf("people: 1\n");
        std::fflush(stdout);
    }
    std::printf("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\nafter\n");
}

// The evaluator on one subject's photos, as a person runs it: the summary
// on standard output with no conversion lines, progress on standard error.
TEST(EvaluateTrackerTool, SummaryWithoutConversionLinesAndProgressOnStandardError)
{
    const std::string data = tavro_test::shared_data_dir();
    if (data.empty())
        GTEST_SKIP() << "no annotated photos in ../shared/data";
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path logs = fs::temp_directory_path() / ("evaluate-tool-" + std::to_string(::getpid()));
    fs::create_directories(logs);
    const std::string command = "'" + (bin / "evaluate_tracker").string() + "' --images '" + data
        + "/fgnet/images' --labels '" + data + "/fgnet/labels' --subjects 2 >'" + (logs / "out").string()
        + "' 2>'" + (logs / "err").string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    const std::string out = slurp(logs / "out"), err = slurp(logs / "err");
    fs::remove_all(logs);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << out << err;
    EXPECT_EQ(out.rfind("photos ", 0), 0u) << out;
    EXPECT_EQ(out.find("people:"), std::string::npos) << out;
    EXPECT_EQ(out.find("points size"), std::string::npos) << out;
    const std::vector<std::string> progress_lines = lines_of(err);
    ASSERT_FALSE(progress_lines.empty());
    EXPECT_EQ(progress_lines.back().rfind("measuring photos ", 0), 0u) << err;
    EXPECT_NE(progress_lines.back().find(", done in "), std::string::npos) << err;
}
