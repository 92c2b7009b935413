// The training tools as a person meets them: subject sets on the command
// line, progress on standard error, and no conversion lines in their output.

#include "labelled_photos.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "text_files.h"
#include "tool_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tavro_training;
using tavro_test::lines_of;

namespace {

// What a progress writes into a file (not a terminal).
std::string written(const std::function<void(std::FILE*)>& use)
{
    std::FILE* file = std::tmpfile();
    use(file);
    // Rewinding is needed before reading, because after the writes the file position sits at the
    // end of what the progress wrote.
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    // Closing a std::tmpfile file also removes it, so each call leaves nothing behind.
    std::fclose(file);
    return text;
}

} // namespace

TEST(SubjectSet, ParsesRangesSeparatedByCommas)
{
    const subject_set set = parse_subject_set("1-14,29-69,75");
    // Each range is checked at both ends and just outside them: 0 lies below every range, and 75
    // is a one-number range.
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
    // The text form parses back to the same text, so the round trip keeps the set.
    EXPECT_EQ(parse_subject_set(set.text()).text(), set.text());
    EXPECT_EQ(subject_set(subject_range{60, 69}).text(), "60-69");
}

TEST(SubjectSet, RefusesMalformedText)
{
    // Each of these must throw: empty pieces from a lone, leading, trailing or doubled comma, an
    // open range, a reversed range such as 9-3, a non-digit, and ';' as separator.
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
    // With 25 steps the tenths fall at 2.5, 5, … 22.5; the test expects the first tenth line at 3
    // and the ninth at 23.
    ASSERT_EQ(lines.size(), 11u) << text; // the start, 9 tenths, the end
    EXPECT_EQ(lines.front(), "finding faces 0/25");
    EXPECT_EQ(lines[1].rfind("finding faces 3/25, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[9].rfind("finding faces 23/25, ", 0), 0u) << lines[9];
    EXPECT_NE(lines[1].find(" left"), std::string::npos) << lines[1];
    // The run is near instant, so the elapsed clock is expected to start with 0:0.
    EXPECT_EQ(lines.back().rfind("finding faces 25/25, done in 0:0", 0), 0u) << lines.back();
}

TEST(Progress, CountsEveryStepFromManyThreadsAndClosesOnce)
{
    const std::string text = written([](std::FILE* file) {
        progress shown("measuring photos", 4000, file);
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&shown] {
                // Four workers each advance 1000 times, so only a count that loses no step reaches
                // 4000.
                for (int k = 0; k < 1000; ++k)
                    shown.advance();
            });
        for (auto& w : workers)
            w.join();
        // finish comes after every step is counted; the test expects no second closing line.
        shown.finish();
    });
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("measuring photos 4000/4000, done in", 0), 0u) << lines.back();
    // The first and last "done in" are at the same place only when the phrase is written once.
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
        // Flushing while quiet is still alive makes the line reach stdout inside its scope; left
        // buffered, it could be written after quiet ends and show in the capture.
        std::fflush(stdout);
    }
    std::printf("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\nafter\n");
}

// A tool ends with its body's status, or with 1 and its name and the reason
// on standard error, whichever kind of failure the body throws.
TEST(ToolMain, StatusOrNamedReason)
{
    struct Case {
        std::function<int()> body;
        int status;
        std::string said;
    };
    const std::vector<Case> cases{
        {[] { return 0; }, 0, ""},
        {[] { return 2; }, 2, ""},
        {[]() -> int { throw std::invalid_argument("unknown option --x"); }, 1,
         "train_tracker: unknown option --x\n"},
        {[]() -> int { throw "no face cascade in the bundle"; }, 1,
         "train_tracker: no face cascade in the bundle\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream errors;
        // The streamed text names the failing case, since several share status 1.
        EXPECT_EQ(run_tool("train_tracker", c.body, errors), c.status) << c.said;
        EXPECT_EQ(errors.str(), c.said);
    }
}
