// The landmark model's evaluation tool as a person runs it, on the labelled
// photos beside the repository.
#include "test_bundle.h"
#include "text_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

using tavro_test::lines_of;
using tavro_test::read_file;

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
    const std::string out = read_file(logs / "out"), err = read_file(logs / "err");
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
