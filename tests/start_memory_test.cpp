// The programs under a memory limit (`ulimit -v`) too small for them: from
// the smallest limit at which the system can load them up to one at which
// they run, each either runs or refuses to start with one line and status
// 1; none is ended by a signal (an uncaught bad_alloc, a library's abort).
#include "sanitizer_address_space.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {
using tavro_test::run_built_tool;
using tavro_test::tool_outcome;

constexpr rlim_t kMB = 1024 * 1024;

struct StartCase {
    const char* program;
    rlim_t room; // MB past the loaded program within which it starts for certain
    rlim_t step; // MB between the limits tried
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.program; }

class StartUnderMemoryLimit : public ::testing::TestWithParam<StartCase> {
protected:
    static tool_outcome helpUnder(rlim_t megabytes)
    {
        return run_built_tool(GetParam().program, {"--help"}, 0, 60, "", megabytes * kMB);
    }
};

TEST_P(StartUnderMemoryLimit, RunsOrRefusesWithOneLineNeverASignal)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    const StartCase& c = GetParam();
    // The smallest limit at which the loader maps the program and its
    // libraries (below it the loader refuses, status 127).
    rlim_t low = 8, high = 1024;
    ASSERT_NE(helpUnder(high).status, 127);
    while (high - low > 1) {
        const rlim_t middle = (low + high) / 2;
        (helpUnder(middle).status == 127 ? low : high) = middle;
    }
    for (rlim_t limit = high; limit <= high + c.room; limit += c.step) {
        const tool_outcome run = helpUnder(limit);
        ASSERT_NE(run.status, -1) << c.program << " under " << limit << " MB: ended by a signal\n" << run.err;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << limit << " MB: status " << run.status << "\n" << run.err;
        if (run.status == 1) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << limit << " MB:\n" << run.err;
            EXPECT_EQ(run.err.rfind(std::string(c.program) + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("MB"), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(helpUnder(high + c.room).status, 0) << "it does not start " << c.room << " MB past its loaded size";
}

INSTANTIATE_TEST_SUITE_P(Programs, StartUnderMemoryLimit,
                         ::testing::Values(StartCase{"tavro_convert", 16, 2},
                                           StartCase{"train_tracker", 24, 2},
                                           StartCase{"evaluate_tracker", 24, 2},
                                           StartCase{"tavro_app_headless", 300, 20}),
                         [](const auto& info) { return std::string(info.param.program); });

} // namespace
