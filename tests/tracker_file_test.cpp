/*
 * Checks how tracker data documents are loaded through read_checked_tracker and
 * parse_checked_tracker. A valid synthetic model loads without printing anything. A missing file,
 * a wrong top node, unreadable text, or a document that breaks an agreement between the models
 * gives a default tracker and a non-empty problem string. Broken documents are made by loading the
 * synthetic fixture, damaging one field, writing it back with tracker_yaml and loading it again
 * from a temp_dir. Death tests show that the models' own readers end the process on a node that is
 * not a map, which is why the checked loader must refuse such bytes first.
 */
#include "face_tracker.h"
#include "test_bundle.h"
#include "tracker_data.h"
#include "tracker_file_check.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Each instance owns its own directory under the system temp path and removes it, with everything
// in it, when destroyed, so written files last only as long as the object.
class temp_dir {
public:
    temp_dir()
    {
        // The static counter keeps the names of directories in one process apart, for example
        // "-1234-0" and then "-1234-1" for process 1234.
        static int counter = 0;
        path_ = fs::temp_directory_path()
            / ("tavro-tracker-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~temp_dir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned; binary mode keeps the text byte for byte.
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

private:
    fs::path path_;
};

// How the test writes "n_patches": the real count, a replacement number, or
// a text node.
struct count_override {
    // When set, number is written in place of the real count; as_text is tested first and wins
    // over it, writing the string "many".
    std::optional<int> number;
    bool as_text = false;
};

// Serialises a tracker's models into a data document (YAML).
std::string tracker_yaml(const tavro::face_tracker& t, const count_override& count = {})
{
    // With MEMORY the document is built as text rather than written to a file, and
    // releaseAndGetString returns that text.
    cv::FileStorage out(".yml",
                        cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_YAML);
    out << "ft object"
        << "{";
    out << "detector"
        << "{"
        << "fname" << t.detector.fname << "x offset" << t.detector.offset[0] << "y offset"
        << t.detector.offset[1] << "z offset" << t.detector.offset[2] << "reference" << t.detector.reference
        << "}";
    out << "smodel"
        << "{"
        << "V" << t.smodel.V << "e" << t.smodel.e << "C" << t.smodel.C << "}";
    out << "pmodel"
        << "{"
        << "reference" << t.pmodel.reference;
    if (count.as_text)
        out << "n_patches"
            << "many";
    else
        out << "n_patches" << count.number.value_or(t.pmodel.n_patches());
    // The patch maps follow the tracker's own n_patches(), not the overridden count, so a written
    // count of -2 or "many" sits beside the real patches.
    for (int i = 0; i < t.pmodel.n_patches(); i++)
        out << "patch " + std::to_string(i) << "{"
            << "P" << t.pmodel.patches[i].P << "}";
    out << "}"
        << "}";
    return out.releaseAndGetString();
}

// The synthetic document is written to a temporary file and read back through the checked loader;
// the directory is removed on return, after the tracker has been read.
tavro::face_tracker fixture_tracker(const tavro_test::tracker_fixture_options& options = {})
{
    const temp_dir dir;
    const std::string path = dir.write("good.tracker", tavro_test::synthetic_tracker_document(options));
    return tavro::read_checked_tracker(path).tracker;
}

// A document read by the models' own readers, without any check.
tavro::face_tracker read_unchecked(const std::string& text)
{
    // The text goes straight to the models' readers with no check, so a present node that is not a
    // map ends the process, as the death test below shows.
    cv::FileStorage doc(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::face_tracker t;
    t.read(doc["ft object"]);
    return t;
}

// The synthetic model read without read_checked_tracker's checks.
tavro::face_tracker unchecked_fixture_tracker(const tavro_test::tracker_fixture_options& options)
{
    return read_unchecked(tavro_test::synthetic_tracker_document(options));
}

// This is the state the checked loader must return on any problem: empty models, not tracking and
// no points.
bool is_default(const tavro::face_tracker& t)
{
    return t.smodel.V.empty() && t.smodel.e.empty() && t.detector.reference.empty()
        && t.pmodel.reference.empty() && t.pmodel.patches.empty() && !t.tracking && t.points.empty();
}

TEST(TrackerFile, LoadsTheSyntheticModel)
{
    testing::internal::CaptureStderr();
    const tavro::face_tracker t = fixture_tracker();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tavro::validate_tracker(t), "");
    // 96 basis rows hold an x and a y for each of the 48 landmarks.
    EXPECT_EQ(t.smodel.V.rows, 96);
    EXPECT_EQ(t.pmodel.n_patches(), 48);
    EXPECT_EQ(t.detector.fname, "synthetic");
    EXPECT_EQ(t.detector.offset, cv::Vec3f(0.f, 0.f, 1.f));
    EXPECT_FALSE(t.tracking);
    EXPECT_TRUE(t.points.empty());
    // A fresh load has one shape parameter per variance row, all zero.
    ASSERT_EQ(t.smodel.p.rows, t.smodel.e.rows);
    EXPECT_EQ(cv::countNonZero(t.smodel.p), 0);
    EXPECT_EQ(t.smodel.calc_points().size(), 48u);
}

TEST(TrackerFile, MissingFileOrMissingTopMapGivesADefaultTrackerAndTheReasonQuietly)
{
    const temp_dir dir;
    // The three failures are an absent file, an XML document whose top node has a different name,
    // and a YAML document without "ft object"; each must be reported without output.
    const std::string xml = dir.write(
        "plain.xml",
        "<?xml version=\"1.0\"?>\n<opencv_storage>\n<ft_object><a>1</a></ft_object>\n</opencv_storage>\n");
    const std::string yaml = dir.write("other.yml", "%YAML:1.0\nsomething: 1\n");
    for (const std::string& path : {dir.file("absent.tracker"), xml, yaml}) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const tavro::checked_tracker t = tavro::read_checked_tracker(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
        EXPECT_TRUE(is_default(t.tracker)) << path;
        EXPECT_NE(t.problem, "") << path;
    }
}

TEST(TrackerFile, RejectedTrackerCannotTrack)
{
    tavro::face_tracker t = tavro::face_tracker();
    const cv::Mat picture(120, 120, CV_8UC4, cv::Scalar(90, 90, 90, 255));
    testing::internal::CaptureStdout();
    // A default tracker has no models, so track finds nothing and prints a point count and a model
    // size of 0.
    EXPECT_EQ(t.track(picture), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "points size: 0, smodel size: 0");
    EXPECT_FALSE(t.tracking);
}

// damage edits a good tracker before it is written, count changes how n_patches is written,
// complaint must appear inside the problem text, and name becomes the test's suffix.
struct broken_case {
    const char* name;
    std::function<void(tavro::face_tracker&)> damage;
    count_override count;
    const char* complaint;
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const broken_case& c, std::ostream* os) { *os << c.name; }

class TrackerFileRejects : public ::testing::TestWithParam<broken_case> {};

TEST_P(TrackerFileRejects, BrokenAgreementGivesADefaultTrackerAndTheReason)
{
    const broken_case& c = GetParam();
    tavro::face_tracker t = fixture_tracker();
    // Cases with no damage change only the written count.
    if (c.damage)
        c.damage(t);
    const temp_dir dir;
    const std::string path = dir.write("broken.tracker", tracker_yaml(t, c.count));

    testing::internal::CaptureStderr();
    const tavro::checked_tracker loaded = tavro::read_checked_tracker(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(is_default(loaded.tracker));
    EXPECT_NE(loaded.problem.find(c.complaint), std::string::npos) << loaded.problem;
}

cv::Mat as_double(const cv::Mat& m)
{
    cv::Mat d;
    m.convertTo(d, CV_64F);
    return d;
}

// Each case breaks one rule and leaves the rest of the fixture consistent. For example, 95 basis
// rows cannot pair into x and y, and 48 is one past the last of 48 landmarks.
INSTANTIATE_TEST_SUITE_P(
    Agreements, TrackerFileRejects,
    ::testing::Values(
        broken_case{"odd_basis_rows",
                    [](auto& t) { t.smodel.V = t.smodel.V.rowRange(0, 95).clone(); },
                    {},
                    "even number of rows"},
        broken_case{"basis_not_float", [](auto& t) { t.smodel.V = as_double(t.smodel.V); }, {}, "smodel V"},
        broken_case{"variances_per_column",
                    [](auto& t) { t.smodel.e = t.smodel.e.rowRange(0, 5).clone(); },
                    {},
                    "smodel e"},
        broken_case{"connections_one_column",
                    [](auto& t) { t.smodel.C = t.smodel.C.col(0).clone(); },
                    {},
                    "smodel C"},
        broken_case{"connection_past_the_end",
                    [](auto& t) {
                        // Cloning gives C its own data before the edit, so no other Mat that
                        // shares the buffer sees the change; "template" is needed because t is a
                        // generic lambda parameter.
                        t.smodel.C = t.smodel.C.clone();
                        t.smodel.C.template at<int>(3, 1) = 48;
                    },
                    {},
                    "names landmark 48"},
        broken_case{"connection_negative",
                    [](auto& t) {
                        t.smodel.C = t.smodel.C.clone();
                        // Index -1 lies below the first landmark, just as 48 lies above the last.
                        t.smodel.C.template at<int>(0, 0) = -1;
                    },
                    {},
                    "names landmark -1"},
        broken_case{"initialiser_reference_rows",
                    [](auto& t) { t.detector.reference = t.detector.reference.rowRange(0, 94).clone(); },
                    {},
                    "detector reference"},
        broken_case{"initialiser_reference_not_float",
                    [](auto& t) { t.detector.reference = as_double(t.detector.reference); },
                    {},
                    "detector reference"},
        broken_case{"patch_reference_rows",
                    [](auto& t) { t.pmodel.reference = t.pmodel.reference.rowRange(0, 94).clone(); },
                    {},
                    "pmodel reference"},
        broken_case{"patch_count", [](auto& t) { t.pmodel.patches.pop_back(); }, {}, "n_patches is 47"},
        broken_case{"negative_patch_count", nullptr, {-2, false}, "not a count"},
        broken_case{"patch_count_as_text", nullptr, {std::nullopt, true}, "n_patches"},
        broken_case{"empty_template", [](auto& t) { t.pmodel.patches[5].P = cv::Mat(); }, {}, "patch 5"},
        broken_case{"template_not_float",
                    [](auto& t) { t.pmodel.patches[7].P = as_double(t.pmodel.patches[7].P); },
                    {},
                    "patch 7"},
        broken_case{"too_few_landmarks",
                    [](auto& t) {
                        // A whole 40-landmark model is built through the unchecked reader, because
                        // the checked loader would refuse it; its only broken rule is the minimum
                        // of 48 landmarks.
                        tavro_test::tracker_fixture_options small;
                        small.landmarks = 40;
                        t = unchecked_fixture_tracker(small);
                    },
                    {},
                    "at least 48"}),
    [](const ::testing::TestParamInfo<broken_case>& info) { return info.param.name; });

// The cases are an unclosed YAML sequence, a number where the basis matrix belongs, and an XML
// document; each must give a default tracker and a reason.
TEST(TrackerFileRejectsText, UnreadableDocumentsAreReported)
{
    const temp_dir dir;
    const std::string cases[] = {
        "%YAML:1.0\nft object:\n  smodel:\n    V: [1, 2\n",
        "%YAML:1.0\nft object:\n  smodel:\n    V: 5\n",
        "<?xml version=\"1.0\"?>\n<opencv_storage>\n<ft object></ft object>\n</opencv_storage>\n",
    };
    for (const std::string& text : cases) {
        // Each case overwrites the same file name, because the stream truncates it.
        const std::string path = dir.write("bad.tracker", text);
        const tavro::checked_tracker t = tavro::read_checked_tracker(path);
        EXPECT_TRUE(is_default(t.tracker)) << text;
        EXPECT_NE(t.problem, "") << text;
    }
}

// Why only checked bytes reach the models' readers: these end the process.
// The one call refuses both.
TEST(TrackerFileDeathTest, PresentNodeThatIsNotAMapEndsTheProcess)
{
    // The threadsafe style runs the child as a fresh run of the test binary rather than continuing
    // a forked copy of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string top = "%YAML:1.0\nft object: 3\n";
    // The expected message is the failing assertion's text, with its brackets escaped for the
    // regular expression.
    EXPECT_DEATH(read_unchecked(top), "node.type\\(\\) == FileNode::MAP");
    const std::string patch = "%YAML:1.0\nft object:\n  pmodel:\n    n_patches: 1\n    patch 0: [1, 2]\n";
    EXPECT_DEATH(read_unchecked(patch), "node.type\\(\\) == FileNode::MAP");
    // The same two documents passed as text to the checked parser give a problem instead of ending
    // the process.
    EXPECT_NE(tavro::parse_checked_tracker(top).problem, "");
    EXPECT_NE(tavro::parse_checked_tracker(patch).problem, "");
}

cv::FileStorage yaml(const std::string& text)
{
    // Prepends the YAML header, so each test writes only the snippet it needs.
    return cv::FileStorage("%YAML:1.0\n" + text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
}

TEST(TrackerFileDefaults, InitialiserEntries)
{
    cv::FileStorage doc = yaml(
        "d:\n  fname: 12\n  y offset: 2\n  z offset: 0.25\n"
        "  reference: !!opencv-matrix\n    rows: 2\n    cols: 1\n    dt: f\n    data: [1, 2]\n");
    tavro::face_detector d;
    d.read(doc["d"]);
    // A numeric fname reads as empty, and the absent x offset stays 0.
    EXPECT_EQ(d.fname, "");
    EXPECT_EQ(d.offset, cv::Vec3f(0.f, 2.f, 0.25f));
    EXPECT_EQ(d.reference.rows, 2);
}

TEST(TrackerFileDefaults, PatchCountIsRoundedAndMayBeAbsent)
{
    // The count 3.6 is rounded to 4, so four patch maps are read.
    cv::FileStorage rounded = yaml(
        "p:\n  n_patches: 3.6\n  patch 0: {}\n  patch 1: {}\n  patch 2: {}\n  patch 3: {}\n");
    tavro::patch_bank bank;
    bank.read(rounded["p"]);
    EXPECT_EQ(bank.n_patches(), 4);

    // With no n_patches entry, no patches are read even though patch 0 is present, while the
    // reference still is.
    cv::FileStorage absent = yaml(
        "p:\n  reference: !!opencv-matrix\n    rows: 2\n    cols: 1\n    dt: f\n    data: [1, 2]\n"
        "  patch 0: {}\n");
    tavro::patch_bank none;
    none.read(absent["p"]);
    EXPECT_EQ(none.n_patches(), 0);
    EXPECT_EQ(none.reference.rows, 2);
}

TEST(TrackerFileDefaults, MissingModelMapsLeaveDefaultModels)
{
    // Only smodel is present, so the detector and pmodel keep their defaults and validate_tracker
    // reports the result.
    cv::FileStorage doc = yaml("t:\n  smodel:\n    e: !!opencv-matrix\n      rows: 1\n      cols: 1\n"
                               "      dt: f\n      data: [1]\n");
    tavro::face_tracker t;
    t.read(doc["t"]);
    EXPECT_EQ(t.smodel.e.rows, 1);
    EXPECT_TRUE(t.detector.reference.empty());
    EXPECT_TRUE(t.pmodel.patches.empty());
    EXPECT_NE(tavro::validate_tracker(t), "");
}

} // namespace
