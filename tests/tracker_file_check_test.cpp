#include "tracker_file_check.h"

#include "Foundation/NSBundle.h"
#include "test_bundle.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class TrackerFileCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tavro-tracker-check-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& text) const
    {
        const std::string path = (dir_ / "model.tracker").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path dir_;
};

// The synthetic document with the first `from` after `after` replaced.
std::string damaged(const std::string& after, const std::string& from, const std::string& to)
{
    std::string text = tavro_test::synthetic_tracker_document();
    const size_t anchor = text.find(after);
    const size_t at = anchor == std::string::npos ? anchor : text.find(from, anchor);
    if (at == std::string::npos)
        throw std::runtime_error("no " + from + " after " + after);
    return text.replace(at, from.size(), to);
}

// The synthetic document with the first number of the first matrix after
// `after` replaced by `value`.
std::string with_first_element(const std::string& after, const std::string& value)
{
    std::string text = tavro_test::synthetic_tracker_document();
    const size_t data = text.find("data: [ ", text.find(after)) + 8;
    return text.replace(data, text.find(',', data) - data, value);
}

TEST_F(TrackerFileCheck, ASoundFileAndTheBundledOnePass)
{
    EXPECT_EQ(tavro::check_tracker_file(write(tavro_test::synthetic_tracker_document())), "");
    // The committed model, in the source tree.
    EXPECT_EQ(tavro::check_tracker_file(std::string(TAVRO_SOURCE_DIR)
                                        + "/resources/face_tracker_file_tavro_v1.tracker"),
              "");
}

// Each of these made the engine's reader end the process, overflow the
// parser's stack, or give a tracker that finds no face.
TEST_F(TrackerFileCheck, FilesOfTheWrongShapeAreRefusedWithTheReason)
{
    const std::string sound = tavro_test::synthetic_tracker_document();
    std::string deep_flow = "%YAML:1.0\nft object: " + std::string(50000, '[') + std::string(50000, ']')
        + "\n";
    std::string deep_block = "%YAML:1.0\nft object:\n";
    for (int i = 0; i < 40; ++i)
        deep_block += std::string(size_t(i + 1), ' ') + "k" + std::to_string(i) + ":\n";
    struct Case {
        std::string name;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"scalar top", "%YAML:1.0\nft object: 5\n", "\"ft object\" is missing or not a map"},
        {"no ft object", "%YAML:1.0\nother: 1\n", "\"ft object\" is missing"},
        {"json", "{ \"ft object\": { \"detector\": 1 } }\n", "not a YAML storage document"},
        {"empty", "", "not a YAML storage document"},
        {"scalar detector", damaged("detector:", "detector:\n", "detector: 3\n   unused:\n"),
         "\"detector\" is missing or not a map"},
        {"sequence smodel", damaged("smodel:", "smodel:", "smodel: [1, 2]\n   old smodel:"),
         "\"smodel\" is missing or not a map"},
        {"scalar patch", damaged("patch 1:", "patch 1:", "patch 1: 7\n      old patch 1:"),
         "\"patch 1\" is missing or not a map"},
        {"text count", damaged("n_patches", "n_patches: 48", "n_patches: many"), "not a number"},
        {"huge count", damaged("n_patches", "n_patches: 48", "n_patches: 2147483647"), "not a count"},
        {"count past an int", damaged("n_patches", "n_patches: 48", "n_patches: 1e300"), "not a count"},
        {"negative count", damaged("n_patches", "n_patches: 48", "n_patches: -1"), "not a count"},
        {"text offset", damaged("x offset", "x offset: 0.", "x offset: wide"),
         "\"x offset\" is not a number"},
        {"flow nesting", deep_flow, "nested more than 32 levels"},
        {"block nesting", deep_block, "nested more than 32 levels"},
        {"broken syntax", "%YAML:1.0\nft object: [1, 2\n", "cannot be parsed"},
        {"empty key", "%YAML:1.0\n a: b\n :", "cannot be parsed"},
        {"block list the parser loops on", "%YAML:1.0\n -Y\n0\n-",
         "line 2 has a \"-\" that is no minus sign"},
        {"document marker the parser loops on", "%YAML:1.0\n----}\nY\n", "line 2 has a \"-\""},
        {"dash the parser loops on", "%YAML:1.0\n d:f\n2, -\n\n", "line 3 has a \"-\""},
        {"matrix claiming two billion rows", damaged(" V:", "rows: 96", "rows: 2000000000"),
         "smodel V does not list the elements its size claims"},
        {"template short of its size", damaged("patch 2:", "rows: 11", "rows: 12"),
         "patch 2 P does not list the elements"},
        {"scalar in place of a matrix",
         damaged("smodel:", "e: !!opencv-matrix", "e: 4\n      old e: !!opencv-matrix"),
         "smodel e is not a matrix"},
        {"nan in V", with_first_element(" V:", ".Nan"), "smodel V or e holds a NaN"},
        {"inf in pmodel reference", with_first_element("pmodel:", "-.Inf"),
         "pmodel reference holds a NaN or an infinity"},
        {"inf in a template", with_first_element("patch 3:", ".Inf"), "patch 3 holds a NaN"},
        {"too few landmarks", tavro_test::synthetic_tracker_document({40}), "at least 48 landmarks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = tavro::check_tracker_file(write(c.text));
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
    ASSERT_EQ(tavro::check_tracker_file(write(sound)), "") << "the file was left damaged";
}

// What the reader reads by its own rules passes: a real count is rounded,
// an absent offset is 0.
TEST_F(TrackerFileCheck, ARoundedCountAndAnAbsentOffsetPass)
{
    EXPECT_EQ(tavro::check_tracker_file(write(damaged("n_patches", "n_patches: 48", "n_patches: 47.6"))), "");
    // An absent offset reads as 0 too.
    EXPECT_EQ(tavro::check_tracker_file(write(damaged("fname", "      x offset: 0.\n", ""))), "");
}

TEST_F(TrackerFileCheck, PathsThatAreNoReadableFileAreRefused)
{
    EXPECT_NE(tavro::check_tracker_file((dir_ / "absent.tracker").string()).find("cannot be opened"),
              std::string::npos);
    EXPECT_EQ(tavro::check_tracker_file(dir_.string()), "not a regular file");
    const std::string fifo = (dir_ / "fifo.tracker").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(tavro::check_tracker_file(fifo), "not a regular file");
}

TEST_F(TrackerFileCheck, TheBundleMessageNamesTheFileOrTheBundle)
{
    tavro_test::scoped_bundle bundle(false);
    EXPECT_EQ(tavro::bundled_tracker_file_problem(),
              "the bundle " + bundle.path()
                  + " holds no tracker data file face_tracker_file_tavro_v1.tracker");
    bundle.put("face_tracker_file_tavro_v1.tracker", "%YAML:1.0\nft object: 5\n");
    const std::string problem = tavro::bundled_tracker_file_problem();
    EXPECT_EQ(problem.rfind("tracker data file " + bundle.path(), 0), 0u) << problem;
    EXPECT_NE(problem.find("face_tracker_file_tavro_v1.tracker: \"ft object\""), std::string::npos)
        << problem;
    bundle.put("face_tracker_file_tavro_v1.tracker", tavro_test::synthetic_tracker_document());
    EXPECT_EQ(tavro::bundled_tracker_file_problem(), "");
}

} // namespace
