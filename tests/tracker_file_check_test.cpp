#include "tracker_file_check.h"

#include "Foundation/NSBundle.h"
#include "memory_limited_child.h"
#include "sanitizer_address_space.h"
#include "test_bundle.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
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

// A patch map as the storage writer writes it (the synthetic document's
// indentation), numbered `index`, holding a rows x cols template of ones.
std::string patch_map(int index, int rows, int cols)
{
    std::string text = "      patch " + std::to_string(index)
        + ":\n         P: !!opencv-matrix\n            rows: " + std::to_string(rows)
        + "\n            cols: " + std::to_string(cols) + "\n            dt: f\n" + "            data: [";
    const long long count = static_cast<long long>(rows) * cols;
    text.reserve(text.size() + static_cast<size_t>(count) * 4);
    for (long long i = 0; i < count; ++i)
        text += i == 0 ? " 1." : i % 16 == 0 ? ",\n               1." : ", 1.";
    return text + " ]\n";
}

// The synthetic document (48 landmarks) with "n_patches" `count` and the
// 1 x 1 patch maps needed to make up `maps` patch maps.
std::string with_patch_maps(int count, int maps)
{
    std::string text = damaged("n_patches", "n_patches: 48", "n_patches: " + std::to_string(count));
    for (int i = 48; i < maps; ++i)
        text += patch_map(i, 1, 1);
    return text;
}

// The synthetic document with the templates of patches first to last - 1
// rows x cols.
std::string with_templates(int rows, int cols, int first = 5, int last = 6)
{
    std::string text = tavro_test::synthetic_tracker_document();
    const size_t from = text.find("      patch " + std::to_string(first) + ":\n");
    std::string maps;
    for (int i = first; i < last; ++i)
        maps += patch_map(i, rows, cols);
    return text.replace(from, text.find("      patch " + std::to_string(last) + ":\n") - from, maps);
}

// A tracker read back from the synthetic document, to be changed and written
// again by OpenCV's storage writer.
tavro::face_tracker synthetic_tracker()
{
    const cv::FileStorage storage(tavro_test::synthetic_tracker_document(),
                                  cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::face_tracker tracker;
    tracker.read(storage["ft object"]);
    return tracker;
}

TEST_F(TrackerFileCheck, FilesOfTheWritersPass)
{
    // Written by OpenCV's storage writer.
    EXPECT_EQ(tavro::check_tracker_file(write(tavro_test::synthetic_tracker_document())), "");
    tavro::face_tracker named = synthetic_tracker();
    named.detector.fname = "a \"quoted\" name, with a back\\slash, a - and ü";
    EXPECT_EQ(tavro::check_tracker_file(write(tavro_test::tracker_document(named))), "");
    // Names the writer leaves without quotes, read back as written.
    for (const char* name : {"tavro-model v1", "models/tavro", "tavro (v1)", "a+b;c", "_x", "true"}) {
        named.detector.fname = name;
        const std::string text = tavro_test::tracker_document(named);
        ASSERT_NE(text.find(std::string("fname: ") + name + "\n"), std::string::npos) << "quoted: " << name;
        const tavro::checked_tracker read = tavro::read_checked_tracker(write(text));
        EXPECT_EQ(read.problem, "") << name;
        EXPECT_EQ(read.tracker.detector.fname, name);
    }
    // A list broken right after its bracket, as the writer breaks a line too
    // long for its first number.
    EXPECT_EQ(tavro::check_tracker_file(write(damaged(" V:", "data: [ ", "data: [\n             "))), "");
    // Written by the training tool: the committed model, in the source tree.
    EXPECT_EQ(tavro::check_tracker_file(std::string(TAVRO_SOURCE_DIR)
                                        + "/resources/face_tracker_file_tavro_v1.tracker"),
              "");
    // The fuzz target's seed, so that fuzzing reaches the engine's reader.
    EXPECT_EQ(
        tavro::check_tracker_file(std::string(TAVRO_SOURCE_DIR) + "/fuzz/corpus/tracker_file/small.tracker"),
        "");
}

// Each of these made the engine's reader end the process, overflow the
// parser's stack or never return, or give a tracker that finds no face.
// Only the writers' form reaches the parser.
TEST_F(TrackerFileCheck, FilesNotOfTheWritersFormAreRefusedWithTheReason)
{
    const std::string sound = tavro_test::synthetic_tracker_document();
    const std::string head = "%YAML:1.0\n---\n";
    std::string deep_block = head + "ft object:\n";
    for (int i = 0; i < 40; ++i)
        deep_block += std::string(size_t(i + 1), ' ') + "detector:\n";
    struct Case {
        std::string name;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"empty", "", "not a YAML storage document"},
        {"json", "{ \"ft object\": { \"detector\": 1 } }\n", "not a YAML storage document"},
        {"xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n</opencv_storage>\n",
         "not a YAML storage document"},
        {"no marker", "%YAML:1.0\nft object: 5\n", "does not begin with the lines \"%YAML:1.0\" and \"---\""},
        {"the 22 bytes the parser never returns on", "%YAML:1.\n  s:3\n5, -.\n ",
         "does not begin with the lines"},
        {"the same under the right header", head + "  s:3\n5, -.\n ", "line 3: the top level is indented"},
        {"block list the parser loops on", head + " -Y\n0\n-", "line 3: the top level is indented"},
        {"document marker the parser loops on", head + "----}\nY\n", "line 3: is no \"key: value\" entry"},
        {"dash the parser loops on", head + "ft object:\n d:f\n2, -\n",
         "line 4: the value of \"d\" does not follow"},
        {"no ft object", head + "other: 1\n", "\"other\" is not a key of the top level"},
        {"nothing after the marker", head, "\"ft object\" is missing"},
        {"scalar top", head + "ft object: 5\n", "line 3: \"ft object\" is not a map"},
        {"scalar detector", damaged("detector:", "detector:\n", "detector: 3\n   unused:\n"),
         "line 4: \"detector\" is not a map"},
        {"flow map smodel", damaged("smodel:", "smodel:", "smodel: {}\n   old smodel:"),
         "\"smodel\" is not a map"},
        {"scalar patch", damaged("patch 1:", "patch 1:", "patch 1: 7\n      old patch 1:"),
         "\"patch 1\" is not a map"},
        {"unknown key", damaged("fname", "fname:", "name: 1\n      fname:"),
         "\"name\" is not a key of \"detector\""},
        {"key twice", damaged("fname", "fname:", "x offset: 1\n      fname:"), "\"x offset\" appears twice"},
        {"patch with a leading zero", damaged("patch 1:", "patch 1:", "patch 01:"),
         "\"patch 01\" is not a key"},
        {"comment", damaged("fname", "fname:", "# note\n      fname:"), "is no \"key: value\" entry"},
        {"tab", damaged("detector:", "      fname", "\tfname"), "holds a tab"},
        {"carriage return", damaged("fname", "\n      x offset", "\r\n      x offset"),
         "holds a carriage return"},
        {"blank line", damaged("fname", "\n      x offset", "\n\n      x offset"), "is blank"},
        {"trailing space", damaged("fname", "\n      x offset", " \n      x offset"), "ends in a space"},
        {"indented unlike its siblings", damaged("fname", "      x offset", "       x offset"),
         "indented unlike the entries of \"detector\""},
        {"block nesting", deep_block, "line 5: \"detector\" is not a key of \"detector\""},
        {"flow nesting", head + "ft object: " + std::string(50000, '[') + std::string(50000, ']') + "\n",
         "line 3: longer than 4096 bytes"},
        {"text count", damaged("n_patches", "n_patches: 48", "n_patches: many"), "not a finite number"},
        {"octal count", damaged("n_patches", "n_patches: 48", "n_patches: 060"), "not a finite number"},
        {"infinite count", damaged("n_patches", "n_patches: 48", "n_patches: .Inf"), "not a finite number"},
        {"huge count", damaged("n_patches", "n_patches: 48", "n_patches: 2147483647"), "not a count"},
        {"count past an int", damaged("n_patches", "n_patches: 48", "n_patches: 1e300"), "not a count"},
        {"negative count", damaged("n_patches", "n_patches: 48", "n_patches: -1"), "not a count"},
        {"count naming a missing patch", damaged("patch 47:", "patch 47:", "patch 48:"),
         "pmodel \"patch 47\" is missing"},
        {"text offset", damaged("x offset", "x offset: 0.", "x offset: wide"),
         "detector \"x offset\" is not a number"},
        {"bare string the writer quotes", damaged("fname", "fname: synthetic", "fname: a, b"),
         "\"fname\" is not a string"},
        {"bare string that reads as a number", damaged("fname", "fname: synthetic", "fname: 1x"),
         "\"fname\" is not a string"},
        {"windows line endings", std::regex_replace(sound, std::regex("\n"), "\r\n"),
         "has Windows line endings: its lines end in a carriage return and a line feed"},
        {"matrix claiming two billion rows", damaged(" V:", "rows: 96", "rows: 2000000000"),
         "smodel V \"rows\" is not a whole number of at most 9 digits"},
        {"matrix claiming more rows", damaged(" V:", "rows: 96", "rows: 97"),
         "smodel V does not list the elements its size claims"},
        {"template short of its size", damaged("patch 2:", "rows: 11", "rows: 12"),
         "patch 2 P does not list the elements"},
        {"matrix without its type", damaged(" V:", "\n         dt: f", ""), "smodel V lacks one of"},
        {"matrix of two types", damaged(" V:", "dt: f", "dt: ff"), "smodel V \"dt\" is no element type"},
        {"scalar in place of a matrix",
         damaged("smodel:", "e: !!opencv-matrix", "e: 4\n      old e: !!opencv-matrix"),
         "smodel e is not a matrix"},
        {"word in a list", with_first_element(" V:", "x"), "smodel V \"data\" holds \"x\", not a number"},
        {"list without its end", damaged(" V:", "]", ","), "smodel V \"data\" breaks off"},
        {"list of lists", with_first_element(" V:", "[1]"), "not a number"},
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

// Counts and sizes beyond any trained model (80 landmarks, templates of at
// most 101 pixels a side) or out of step with each other. Each made the
// parse cost seconds to minutes (patch maps are looked up one by one, each
// lookup a walk through the map), or passed and made each conversion slow
// and large, up to memory running out on the photo. The writers' form
// refuses each where the size is read, before the parse, so even the
// largest costs no more than reading its text up to there.
TEST_F(TrackerFileCheck, CountsAndSizesBeyondTheBoundsAreRefusedBeforeTheParse)
{
    tavro::face_tracker many_connections = synthetic_tracker();
    many_connections.smodel.C = cv::Mat(2001, 2, CV_32S, cv::Scalar(0));
    tavro_test::tracker_fixture_options wide;
    wide.landmarks = 1001;
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"80,080 patch maps", with_patch_maps(80080, 80080),
         "pmodel \"patch 1000\" is beyond the 1000 landmarks a model may have"},
        {"a patch map for every landmark and 12 more", with_patch_maps(60, 60),
         "n_patches is 60 but the model has 48 landmarks (smodel V)"},
        {"a patch map beyond n_patches", with_patch_maps(48, 49),
         "pmodel \"patch 48\" lies beyond its \"n_patches\" (48)"},
        {"patch maps without n_patches", damaged("pmodel:", "      n_patches: 48\n", ""),
         "pmodel holds patch maps but no \"n_patches\""},
        {"a 1 x 1,000,000 template", with_templates(1, 1000000),
         "patch 5 P \"cols\" is 1000000, beyond 255 (the largest template side)"},
        {"a 256 x 256 template", with_templates(256, 256), "patch 5 P \"rows\" is 256, beyond 255"},
        {"31 templates of 255 x 255, 2,015,775 numbers", with_templates(255, 255, 0, 31),
         "the model lists more than 2000000 numbers"},
        {"1001 landmarks", tavro_test::synthetic_tracker_document(wide),
         "detector reference \"rows\" is 2002, beyond 2000 (2 coordinates for each of at most 1000 landmarks)"},
        {"a reference of two columns", damaged("pmodel:", "cols: 1", "cols: 2"),
         "pmodel reference \"cols\" is 2, beyond 1 (a single column)"},
        {"2001 connections", tavro_test::tracker_document(many_connections),
         "smodel C \"rows\" is 2001, beyond 2000 (the most connections a model may have)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = tavro::check_tracker_file(write(c.text));
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        EXPECT_EQ(problem.rfind("line ", 0), 0u) << "not refused by the form check: " << problem;
    }
}

// Values no training gives, which the engine would blame on the photo (no
// face found): each is refused naming its field.
TEST_F(TrackerFileCheck, ValuesNoTrainedModelHoldsAreRefusedNamingTheField)
{
    struct Case {
        const char* name;
        std::function<void(tavro::face_tracker&)> change;
        const char* says;
    };
    const auto each = [](cv::Mat& m, float value) { m.setTo(value); };
    const Case cases[] = {
        {"V by 1e30", [](tavro::face_tracker& t) { t.smodel.V *= 1e30; }, "smodel V column 0 has length"},
        {"V by 1e6", [](tavro::face_tracker& t) { t.smodel.V *= 1e6; }, "smodel V column 0 has length"},
        {"V all zero", [&](tavro::face_tracker& t) { each(t.smodel.V, 0); },
         "smodel V column 0 has length 0"},
        {"e all zero", [&](tavro::face_tracker& t) { each(t.smodel.e, 0); },
         "smodel e row 0 is 0, not negative"},
        {"no deformation variance", [](tavro::face_tracker& t) { t.smodel.e.at<float>(4) = 0; },
         "smodel e row 4 is 0, outside"},
        {"a deformation larger than the face", [](tavro::face_tracker& t) { t.smodel.e.at<float>(5) = 2; },
         "smodel e row 5 is 2, outside"},
        {"detector reference by 1e30", [](tavro::face_tracker& t) { t.detector.reference *= 1e30; },
         "detector reference has a coordinate of"},
        {"detector reference by 1e6", [](tavro::face_tracker& t) { t.detector.reference *= 1e6; },
         "detector reference has a coordinate of"},
        {"detector reference all zero", [&](tavro::face_tracker& t) { each(t.detector.reference, 0); },
         "detector reference is 0 units wide"},
        {"z offset 1e30", [](tavro::face_tracker& t) { t.detector.offset[2] = 1e30f; },
         "detector \"z offset\" is 1e+30"},
        {"z offset 0", [](tavro::face_tracker& t) { t.detector.offset[2] = 0; },
         "detector \"z offset\" is 0"},
        {"x offset of 5 faces", [](tavro::face_tracker& t) { t.detector.offset[0] = 5; },
         "detector \"x offset\" is 5"},
        {"pmodel reference by 1e6", [](tavro::face_tracker& t) { t.pmodel.reference *= 1e6; },
         "pmodel reference has a coordinate of"},
        {"template by 1e30", [](tavro::face_tracker& t) { t.pmodel.patches[7].P *= 1e30; },
         "patch 7 P holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavro::face_tracker tracker = synthetic_tracker();
        tracker.smodel.V = tracker.smodel.V.clone();
        tracker.smodel.e = tracker.smodel.e.clone();
        tracker.detector.reference = tracker.detector.reference.clone();
        tracker.pmodel.reference = tracker.pmodel.reference.clone();
        for (auto& patch : tracker.pmodel.patches)
            patch.P = patch.P.clone();
        c.change(tracker);
        const std::string problem = tavro::check_tracker_file(write(tavro_test::tracker_document(tracker)));
        EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
    }
}

// What the reader reads by its own rules passes: a real count is rounded,
// an absent offset is 0.
TEST_F(TrackerFileCheck, ARoundedCountAndAnAbsentOffsetPass)
{
    EXPECT_EQ(tavro::check_tracker_file(write(damaged("n_patches", "n_patches: 48", "n_patches: 47.6"))), "");
    // An absent offset reads as 0 too.
    EXPECT_EQ(tavro::check_tracker_file(write(damaged("fname", "      x offset: 0.\n", ""))), "");
}

// The one call gives the tracker it checked, or the default tracker with
// the reason: nothing is parsed that was not checked.
TEST_F(TrackerFileCheck, TheCheckedTrackerIsTheOneTheTextHolds)
{
    const std::string text = tavro_test::synthetic_tracker_document();
    for (const tavro::checked_tracker& read : {tavro::parse_checked_tracker(text),
                                               tavro::read_checked_tracker(write(text))}) {
        EXPECT_EQ(read.problem, "");
        EXPECT_EQ(read.tracker.smodel.V.rows, 96);
        EXPECT_EQ(read.tracker.pmodel.n_patches(), 48);
        EXPECT_EQ(read.tracker.detector.fname, "synthetic");
    }
    const std::string refused[] = {"%YAML:1.0\n---\nft object: 5\n", with_first_element(" V:", ".Nan"),
                                   tavro_test::synthetic_tracker_document({40})};
    for (const std::string& bad : refused)
        for (const tavro::checked_tracker& read :
             {tavro::parse_checked_tracker(bad), tavro::read_checked_tracker(write(bad))}) {
            EXPECT_NE(read.problem, "");
            EXPECT_TRUE(read.tracker.smodel.V.empty()) << read.problem;
            EXPECT_TRUE(read.tracker.pmodel.patches.empty()) << read.problem;
        }
    const tavro::checked_tracker absent = tavro::read_checked_tracker((dir_ / "absent.tracker").string());
    EXPECT_NE(absent.problem.find("cannot be opened"), std::string::npos) << absent.problem;
    EXPECT_TRUE(absent.tracker.smodel.V.empty());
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
    bundle.put("face_tracker_file_tavro_v1.tracker", "%YAML:1.0\n---\nft object: 5\n");
    const std::string problem = tavro::bundled_tracker_file_problem();
    EXPECT_EQ(problem.rfind("tracker data file " + bundle.path(), 0), 0u) << problem;
    EXPECT_NE(problem.find("face_tracker_file_tavro_v1.tracker: line 3: \"ft object\" is not a map"),
              std::string::npos)
        << problem;
    bundle.put("face_tracker_file_tavro_v1.tracker", tavro_test::synthetic_tracker_document());
    EXPECT_EQ(tavro::bundled_tracker_file_problem(), "");
}

// Anything but a regular file by the model's name in the bundle is named
// as such, not passed over as if the bundle held no model.
TEST_F(TrackerFileCheck, SomethingElseAtTheBundlesModelPathIsNamed)
{
    tavro_test::scoped_bundle bundle(false);
    const fs::path model = fs::path(bundle.path()) / "face_tracker_file_tavro_v1.tracker";
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a folder", [&] { fs::create_directory(model); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(model.c_str(), 0600), 0); }},
        {"a link to nothing", [&] { fs::create_symlink(fs::path(bundle.path()) / "absent", model); }},
        {"a link to a device", [&] { fs::create_symlink("/dev/null", model); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        EXPECT_EQ(tavro::bundled_tracker_file_problem(),
                  "tracker data file " + model.string() + ": not a regular file");
        fs::remove(model);
    }
}

// A model that memory runs out reading or holding is refused as the
// model's fault, with the file named, never thrown to the caller, which
// would blame what it was about to work on (the photo). The file is larger
// than any block the allocator keeps for reuse (32 MiB), so that it cannot
// be read within the allowance wherever the test runs.
TEST_F(TrackerFileCheck, AModelThatMemoryRunsOutHoldingIsTheModelsProblem)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    tavro_test::scoped_bundle bundle(false);
    bundle.put("face_tracker_file_tavro_v1.tracker",
               "%YAML:1.0\n---\nft object:\n" + std::string(size_t(40) << 20, 'x'));
    const std::string held = "tracker data file " + bundle.path()
        + "/face_tracker_file_tavro_v1.tracker: " + "cannot be held: memory ran out (";
    const int status = tavro_test::inMemoryLimitedChild(size_t(8) << 20, [&] {
        const std::string problem = tavro::bundled_tracker_file_problem();
        std::fprintf(stderr, "%s\n", problem.c_str());
        return problem.rfind(held, 0) == 0 ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
