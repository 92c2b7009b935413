// The command-line tools other than the converter, run as a person runs
// them: what they refuse, their statuses, and that a failure leaves no
// output half-written, never replaces an input, and never waits for ever.
#include "ImageIO/ImageIO.h"
#include "output_file.h"
#include "Foundation/FileWriting.h"
#include "labelled_photos.h"
#include "output_target.h"
#include "sanitizer_address_space.h"
#include "training_options.h"
#include "test_bundle.h"
#include "test_photos.h"
#include "text_files.h"
#include "tool_process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using tavro_test::read_file;
using tavro_test::run_built_tool;
using tavro_test::tool_outcome;
using namespace tavro_training;

namespace {

// A fresh folder for one test, removed after it.
class ToolFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tool-commands-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work_ = pattern;
    }
    void TearDown() override { fs::remove_all(work_); }

    std::string path(const std::string& name) const { return (work_ / name).string(); }

    void put(const std::string& name, const std::string& contents) const
    {
        std::ofstream(path(name), std::ios::binary) << contents;
    }

    std::string photo(const std::string& name) const
    {
        ImageIO::writeImage(cv::Mat(60, 80, CV_8UC3, cv::Scalar(90, 120, 150)), path(name),
                            ImageIO::ImageFormat::PNG);
        return path(name);
    }

    std::string fifo(const std::string& name) const
    {
        EXPECT_EQ(::mkfifo(path(name).c_str(), 0600), 0);
        return path(name);
    }

    // A labelled set made here: NAME/images/00KA01.jpg, photos of noise
    // 160 x 120 pixels, and NAME/labels/00KA01.pts, 68 points in a grid on
    // each photo, a little moved, scaled and jittered from photo to photo
    // (K from 1 to `photos`). A quick training takes it (about a second).
    void labelled_set(const std::string& name, int photos = 3) const
    {
        fs::create_directories(path(name + "/images"));
        fs::create_directories(path(name + "/labels"));
        cv::RNG random(3);
        for (int k = 1; k <= photos; ++k) {
            const std::string stem = "00" + std::to_string(k) + "A01";
            cv::Mat noise(120, 160, CV_8UC3);
            random.fill(noise, cv::RNG::UNIFORM, 0, 256);
            ImageIO::writeImage(noise, path(name + "/images/" + stem + ".jpg"), ImageIO::ImageFormat::JPEG);
            const double scale = 0.95 + 0.05 * k, shift = 4.0 * k;
            std::ostringstream points;
            for (int p = 0; p < 68; ++p)
                points << 36 + shift + (p % 10) * 8 * scale + random.uniform(-1.0, 1.0) << " "
                       << 30 + (p / 10) * 8 * scale + random.uniform(-1.0, 1.0) << "\n";
            put(name + "/labels/" + stem + ".pts", points.str());
        }
    }

    // The bundle's tracker data file beside the tools.
    static std::string bundled_model()
    {
        return (fs::read_symlink("/proc/self/exe").parent_path() / "resources/face_tracker_file_tavro_v1.tracker")
            .string();
    }

    // The names in `folder` (default: the test's folder), sorted.
    std::vector<std::string> entries(const fs::path& folder = {}) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? work_ : folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path work_;
};

std::string joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += " " + arg;
    return text;
}

bool said(const tool_outcome& run, const std::string& words)
{
    return run.err.find(words) != std::string::npos;
}

} // namespace

// The rules every tool applies to an output before its work.
using OutputRules = ToolFolder;

TEST_F(OutputRules, RefuseInputsUnderAnySpellingAndWhatIsNotAFile)
{
    put("input.txt", "input");
    ASSERT_EQ(::link(path("input.txt").c_str(), path("hard.txt").c_str()), 0);
    fs::create_symlink(path("input.txt"), path("soft.txt"));
    fs::create_directory(path("folder"));
    fifo("pipe");
    const std::vector<std::string> inputs{path("other.txt"), path("input.txt")};
    struct Case {
        std::string output;
        std::optional<OutputProblem> problem;
    };
    const std::vector<Case> cases{
        {path("new.txt"), std::nullopt},
        {path("input.txt"), OutputProblem::NamesTheInput},
        {path("hard.txt"), OutputProblem::NamesTheInput},
        {path("soft.txt"), OutputProblem::NamesTheInput},
        {path("folder/../input.txt"), OutputProblem::NamesTheInput},
        {path("other.txt"), OutputProblem::NamesTheInput}, // an input not there yet
        {path("folder"), OutputProblem::NotAFile},
        {path("pipe"), OutputProblem::NotAFile},
        {"/dev/null", OutputProblem::NotAFile},
        {path("missing/new.txt"), OutputProblem::NoSuchFolder},
        {path("input.txt/new.txt"), OutputProblem::NoSuchFolder},
        {"", OutputProblem::NoName},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkOutputTarget(inputs, c.output), c.problem) << c.output;
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "hard.txt", "input.txt", "pipe", "soft.txt"}));
}

// A replaced file keeps its mode; a new one takes what the umask leaves.
TEST_F(OutputRules, AnOutputFileKeepsTheModeOfTheFileItReplaces)
{
    put("kept.txt", "old");
    ::chmod(path("kept.txt").c_str(), 0604);
    writeOutputFile(path("kept.txt"), "new");
    writeOutputFile(path("made.txt"), "new");
    EXPECT_EQ(read_file(path("kept.txt")), "new");
    struct stat kept {
    }, made{};
    ASSERT_EQ(::stat(path("kept.txt").c_str(), &kept), 0);
    ASSERT_EQ(::stat(path("made.txt").c_str(), &made), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(kept.st_mode & 0777, 0604u);
    EXPECT_EQ(made.st_mode & 0777, 0666u & ~mask);
    EXPECT_THROW(writeOutputFile(path("missing/made.txt"), "new"), std::runtime_error);
}

// --help gives the usage and every option with status 0; a command line
// the tool cannot run is status 2, with the option or the value named.
TEST(ToolCommandLines, HelpIsTheUsageWithStatusZero)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> tools{
        {"train_tracker",
         {"--data", "--out", "--subjects", "--no-mirror", "--width", "--variance", "--variance-scale",
          "--template", "--shift", "--dense", "--sigma", "--ridge", "--jitter", "--jitter-scale",
          "--jitter-angle", "--sub-unit-phase", "--initialiser-frames", "--initialiser-from", "Exit status"}},
        {"evaluate_tracker",
         {"--images", "--labels", "--subjects", "--model", "--draw", "--per-photo", "Exit status"}},
        {"before_after", {"--height", "Exit status"}},
        {"face_count", {"Exit status"}},
        {"write_face_detector", {"Exit status"}},
        {"make_app_resources", {"Exit status"}},
    };
    for (const auto& [tool, words] : tools) {
        const tool_outcome run = run_built_tool(tool, {"--help"});
        EXPECT_EQ(run.status, 0) << tool << run.err;
        EXPECT_EQ(run.out.rfind("Usage: " + tool, 0), 0u) << run.out;
        for (const std::string& word : words)
            EXPECT_NE(run.out.find(word), std::string::npos) << tool << " " << word;
    }
}

// The tool's working folder for as long as it lives: the tools then make
// names relative to it, names starting with a dash among them.
class working_folder {
public:
    explicit working_folder(const fs::path& folder) : kept_(fs::current_path()) { fs::current_path(folder); }
    ~working_folder() { fs::current_path(kept_); }
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;

private:
    fs::path kept_;
};

// Every tool's command line, run in a fresh folder. One that cannot run is
// status 2 before any work, naming the option, the value or the name, and
// nothing is made (not even a file named after an unknown option); "--"
// ends the options, so that a name may start with a dash; --height may
// stand anywhere.
TEST_F(ToolFolder, CommandLinesAcrossTheTools)
{
    labelled_set("set");
    photo("a.png");
    photo("-a.png");
    const std::string long_name(256, 'n');
    std::string deep_path; // each name short enough, the whole over 4,095 bytes
    for (int k = 0; k < 20; ++k)
        deep_path += std::string(250, 'd') + "/";
    deep_path += "out.png";
    const std::vector<std::string> train{"--data", "set", "--out", "model.tracker"};
    struct Case {
        std::string tool;
        std::vector<std::string> args;
        int status;
        std::string words; // on standard error; "" for none
        std::string file;  // made when the status is 0, else never made; "" for none
    };
    const auto training = [&train](std::vector<std::string> more) {
        more.insert(more.begin(), train.begin(), train.end());
        return more;
    };
    const std::vector<Case> cases{
        {"train_tracker", {"--data", "set", "--out"}, 2, "missing value for --out", ""},
        {"train_tracker", training({"--bogus"}), 2, "unknown option --bogus", "model.tracker"},
        {"train_tracker", training({"-v"}), 2, "unknown option -v", "model.tracker"},
        {"train_tracker", training({"extra"}), 2, "unexpected argument extra", "model.tracker"},
        {"train_tracker", training({"--template", "1e30"}), 2, "--template 1e30: outside the range", ""},
        {"train_tracker", training({"--template", "101"}), 2, "--template 101: outside the range from 3 to 41",
         "model.tracker"},
        {"train_tracker", {"--data", "", "--out", "model.tracker"}, 2, "--data: an empty name", "model.tracker"},
        {"train_tracker", training({"--initialiser-from", ""}), 2, "--initialiser-from: an empty name", ""},
        {"train_tracker", {"--data", "/nonexistent", "--out", long_name}, 2,
         long_name + ": File name too long", ""},
        {"train_tracker", {"--data", "/nonexistent", "--out", deep_path}, 2, "File name too long", ""},
        {"evaluate_tracker", {"--images", "/a", "--labels"}, 2, "missing value for --labels", ""},
        {"evaluate_tracker", {"--images", "/a"}, 2, "are required", ""},
        {"evaluate_tracker", {"--images", "", "--labels", "set/labels"}, 2, "--images: an empty name", ""},
        {"evaluate_tracker", {"--images", "set/images", "--labels", "set/labels", "--model", ""}, 2,
         "--model: an empty name", ""},
        {"evaluate_tracker", {"--images", "set/images", "--labels", "set/labels", "--draw", ""}, 2,
         "--draw: an empty name", ""},
        {"evaluate_tracker", {"--images", "set/images", "--labels", "set/labels", "--draw", "set/images"}, 2,
         "--draw set/images: it is the --images folder", "set/images/001A01.png"},
        {"evaluate_tracker", {"--images", "set/images", "--labels", "set/labels", "--draw", "set/../set/images/"},
         2, "it is the --images folder", ""},
        {"evaluate_tracker", {"--images", "set/images", "--labels", "set/labels", "--bogus"}, 2,
         "unknown option --bogus", ""},
        {"before_after", {"a.png", "out.png"}, 2, "expected at least two photos", "out.png"},
        {"before_after", {"--height", "abc", "a.png", "a.png", "out.png"}, 2, "--height abc", "out.png"},
        {"before_after", {"a.png", "--height", "9", "a.png", "out.png"}, 2, "--height 9: outside the range",
         "out.png"},
        {"before_after", {"--bogus", "a.png", "a.png", "out.png"}, 2, "unknown option --bogus", "out.png"},
        {"before_after", {"a.png", "a.png", "out.gif"}, 2, "must end in .png", "out.gif"},
        {"before_after", {"a.png", "a.png", long_name + ".png"}, 2, "File name too long", ""},
        {"before_after", {"a.png", "a.png", deep_path}, 2, "File name too long", ""},
        {"before_after", {"a.png", "--height", "40", "a.png", "row.png"}, 0, "", "row.png"},
        {"before_after", {"--", "-a.png", "a.png", "-row.png"}, 0, "", "-row.png"},
        {"face_count", {}, 2, "expected PHOTO", ""},
        {"face_count", {"--bogus"}, 2, "unknown option --bogus", ""},
        {"face_count", {"--", "-a.png"}, 0, "", ""},
        {"write_face_detector", {}, 2, "expected one OUTPUT", ""},
        {"write_face_detector", {""}, 2, "an empty name", ""},
        {"write_face_detector", {"--bogus"}, 2, "unknown option --bogus", "--bogus"},
        {"write_face_detector", {long_name}, 2, "File name too long", ""},
        {"write_face_detector", {"one.dat", "two.dat"}, 2, "expected one OUTPUT", "one.dat"},
        {"write_face_detector", {"--", "-model.dat"}, 0, "", "-model.dat"},
        {"make_app_resources", {}, 2, "expected one FOLDER", ""},
        {"make_app_resources", {""}, 2, "an empty FOLDER", ""},
        {"make_app_resources", {"-v"}, 2, "unknown option -v", "-v"},
        {"tavro_convert", {"--bogus", "a.png", "out.png"}, 2, "unknown option --bogus", "out.png"},
        {"tavro_convert", {"a.png", long_name + ".png"}, 2, "File name too long", ""},
    };
    const working_folder here(work_);
    for (const Case& c : cases) {
        const tool_outcome run = run_built_tool(c.tool, c.args);
        const std::string shown = c.tool + joined(c.args).substr(0, 300) + "\n" + run.err.substr(0, 2000);
        EXPECT_EQ(run.status, c.status) << shown;
        if (!c.words.empty()) {
            EXPECT_TRUE(said(run, c.words)) << shown;
        }
        if (c.status == 2) {
            EXPECT_TRUE(said(run, "Try '" + c.tool + " --help'.")) << shown;
        }
        EXPECT_EQ(run.err.find("stod"), std::string::npos) << shown;
        if (!c.file.empty()) {
            EXPECT_EQ(fs::exists(path(c.file)), c.status == 0) << c.file << " after " << shown;
            std::error_code ignored;
            fs::remove(path(c.file), ignored);
        }
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"-a.png", "a.png", "set"}));
}

// What a tool reports on standard output must reach it: one whose report
// (or usage) could not be written, to a full disk or /dev/full, is status
// 1 with the reason, so that a script never takes an empty report for one.
TEST_F(ToolFolder, AReportThatCannotBeWrittenIsAFailure)
{
    labelled_set("set");
    const std::string a = photo("a.png");
    struct Case {
        std::string tool;
        std::vector<std::string> args;
    };
    std::vector<Case> cases{
        {"face_count", {a}},
        {"evaluate_tracker", {"--images", path("set/images"), "--labels", path("set/labels")}},
        {"train_tracker",
         {"--data", path("set"), "--out", path("model.tracker"), "--jitter", "0", "--template", "5", "--shift",
          "2", "--initialiser-from", bundled_model()}},
    };
    for (const char* tool : {"train_tracker", "evaluate_tracker", "before_after", "face_count",
                             "write_face_detector", "make_app_resources", "tavro_convert"})
        cases.push_back({tool, {"--help"}});
    for (const Case& c : cases) {
        const std::string shown = c.tool + joined(c.args);
        const tool_outcome written = run_built_tool(c.tool, c.args);
        EXPECT_EQ(written.status, 0) << shown << "\n" << written.err;
        EXPECT_FALSE(written.out.empty()) << shown;
        const tool_outcome full = run_built_tool(c.tool, c.args, 0, 60, "/dev/full");
        EXPECT_EQ(full.status, 1) << shown << "\n" << full.err;
        EXPECT_TRUE(said(full, c.tool + ": cannot write to standard output: No space left on device"))
            << shown << "\n" << full.err;
    }
}

// Label points far outside their photo (a damaged or mismatched file) are
// refused by the trainer and the evaluator, naming the label file, before
// the shape model sees them: no model is written, no figures are given.
// Points near the photo's edge, as a face the edge cuts off has them, are
// taken.
TEST_F(ToolFolder, LabelPointsFarOutsideTheirPhotoAreRefused)
{
    labelled_set("set");
    const std::string label = path("set/labels/002A01.pts");
    const std::string good = read_file(label);
    // Rewrites every point of the label file, the first by `first`.
    const auto moved = [&good](double dx, double dy, std::optional<cv::Point2d> first) {
        std::istringstream in(good);
        std::ostringstream out;
        double x = 0, y = 0;
        for (int k = 0; in >> x >> y; ++k) {
            if (k == 0 && first)
                out << first->x << " " << first->y << "\n";
            else
                out << x + dx << " " << y + dy << "\n";
        }
        return out.str();
    };
    struct Case {
        std::string name;
        std::string labels;
        bool refused;
    };
    const std::vector<Case> cases{
        {"a point at the float range's end", moved(0, 0, cv::Point2d(3e38, 3e38)), true},
        {"a point at 1e20", moved(0, 0, cv::Point2d(1e20, 1e20)), true},
        {"a point just past a photo's width beyond its edge", moved(0, 0, cv::Point2d(-161, 60)), true},
        {"the face 5,000 pixels off the photo", moved(5000, 0, std::nullopt), true},
        {"the face 5,000 pixels above the photo", moved(0, -5000, std::nullopt), true},
        {"a face cut off by the edge", moved(90, 50, std::nullopt), false},
        {"a point a photo's width beyond its edge", moved(0, 0, cv::Point2d(-160, 60)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("set/labels/002A01.pts", c.labels);
        const tool_outcome trained = run_built_tool(
            "train_tracker", {"--data", path("set"), "--out", path("model.tracker"), "--jitter", "0", "--template",
                              "5", "--shift", "2", "--no-mirror", "--initialiser-from", bundled_model()});
        const tool_outcome measured = run_built_tool(
            "evaluate_tracker", {"--images", path("set/images"), "--labels", path("set/labels")});
        for (const tool_outcome* run : {&trained, &measured}) {
            EXPECT_EQ(run->status, c.refused ? 1 : 0) << run->err;
            EXPECT_EQ(said(*run, "labels " + label + ": point 1 at ("), c.refused) << run->err;
            EXPECT_FALSE(said(*run, "empty matrix")) << run->err;
            EXPECT_FALSE(said(*run, "nan")) << run->err;
        }
        EXPECT_EQ(fs::exists(path("model.tracker")), !c.refused);
        EXPECT_EQ(measured.out.empty(), c.refused) << measured.out;
        fs::remove(path("model.tracker"));
    }
}

// A --draw folder that cannot be made is refused before the measuring with
// the system's own reason.
TEST_F(ToolFolder, ADrawingFolderThatCannotBeMadeGivesTheReason)
{
    labelled_set("set", 1);
    // sysfs takes no folder from anyone, root included.
    const std::string refused = "/sys/tavro-drawings";
    if (::mkdir(refused.c_str(), 0700) == 0) {
        ::rmdir(refused.c_str());
        GTEST_SKIP() << refused << " could be made here";
    }
    const std::string reason = std::strerror(errno);
    put("file", "a file");
    for (const auto& [draw, words] : std::vector<std::pair<std::string, std::string>>{
             {refused, refused + ": cannot make the folder: " + reason},
             {path("file/drawings"), path("file/drawings") + ": cannot make the folder: Not a directory"}}) {
        const tool_outcome run = run_built_tool(
            "evaluate_tracker",
            {"--images", path("set/images"), "--labels", path("set/labels"), "--draw", draw});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(said(run, "--draw " + words)) << run.err;
        EXPECT_FALSE(said(run, "measuring photos")) << run.err;
    }
}

// The trainer's options, checked before any work: values that are not
// numbers, not finite, or outside the ranges that train a usable model (or
// that an int can hold) are refused naming the option and the value.
TEST(TrainingOptions, ValuesOutsideTheirRangesAreRefusedNamingThem)
{
    const auto settings = [](std::vector<std::string> args) {
        args.insert(args.begin(), "train_tracker");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        return training_settings_from(
            command_line(int(argv.size()), argv.data(), training_options, training_switches));
    };
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--width", "0"},
                                                          {"--width", "-70"},
                                                          {"--width", "nan"},
                                                          {"--width", "inf"},
                                                          {"--width", "1e9"},
                                                          {"--width", "abc"},
                                                          {"--width", ""},
                                                          {"--width", "70x"},
                                                          {"--variance-scale", "0"},
                                                          {"--variance-scale", "-1"},
                                                          {"--variance-scale", "nan"},
                                                          {"--sigma", "0"},
                                                          {"--sigma", "nan"},
                                                          {"--template", "1e30"},
                                                          {"--template", "nan"},
                                                          {"--template", "15.5"},
                                                          {"--shift", "1e30"},
                                                          {"--jitter", "1e10"},
                                                          {"--dense", "nan"},
                                                          {"--variance", "0"},
                                                          {"--variance", "1.5"},
                                                          {"--ridge", "0"},
                                                          {"--jitter-angle", "inf"},
                                                          {"--jitter-scale", "-0.1"}}) {
        try {
            settings({option, value});
            ADD_FAILURE() << option << " " << value << " taken";
        } catch (const usage_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind(option + " " + value + ": ", 0), 0u) << error.what();
        }
    }
    const training_settings taken = settings({"--width", "85", "--template", "21", "--variance", "1",
                                              "--dense", "0", "--jitter", "0", "--no-mirror"});
    EXPECT_EQ(taken.shape.reference_width, 85);
    EXPECT_EQ(taken.patch.template_size, 21);
    EXPECT_EQ(taken.shape.kept_variance, 1);
    EXPECT_EQ(taken.patch.dense_radius, 0);
    EXPECT_EQ(taken.patch.jittered_copies, 0);
    EXPECT_FALSE(taken.mirror);
    const training_settings defaults = settings({});
    EXPECT_EQ(defaults.shape.reference_width, training_settings().shape.reference_width);
    EXPECT_THROW(settings({"--help", "--bogus"}), usage_error);
}

// A photo whose leading number no subject range can reach is passed over
// like one without a number, instead of ending the listing ("stoi").
TEST_F(ToolFolder, PhotosOfSubjectNumbersBeyondAnyRangeAreNotListed)
{
    fs::create_directory(path("images"));
    fs::create_directory(path("labels"));
    std::string points;
    for (int k = 0; k < 68; ++k)
        points += std::to_string(k) + " " + std::to_string(2 * k) + "\n";
    for (const char* name : {"99999999999999A01", "001A01", "A01"}) {
        photo(std::string("images/") + name + ".png");
        put(std::string("labels/") + name + ".pts", points);
    }
    const std::vector<labelled_photo> listed = list_labelled_photos(path("images"), path("labels"),
                                                                    parse_subject_set("1-999999999"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "001A01");
    EXPECT_EQ(listed[0].label_path, path("labels/001A01.pts"));
}

// An output that is an input of the run, a folder, a FIFO or a device is
// refused with status 2 and left as it was.
TEST_F(ToolFolder, OutputsThatAreInputsOrNotFilesAreRefusedUntouched)
{
    const std::string a = photo("a.png"), b = photo("b.png");
    const std::string a_bytes = read_file(a);
    fs::create_symlink(a, path("link.png"));
    fs::create_directory(path("folder.png"));
    fifo("pipe.png");
    std::vector<std::string> outputs{a, path("link.png"), path("folder.png"), path("pipe.png")};
    if (::geteuid() == 0) {
        // A device node of its own: /dev/null's numbers, in the test's folder.
        ASSERT_EQ(::mknod(path("device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        outputs.push_back(path("device.png"));
    }
    for (const std::string& output : outputs) {
        const tool_outcome composite = run_built_tool("before_after", {a, b, output});
        EXPECT_EQ(composite.status, 2) << output << composite.err;
        EXPECT_TRUE(said(composite, output + ": ")) << composite.err;
        if (output == a || output == path("link.png"))
            continue;
        const tool_outcome detector = run_built_tool("write_face_detector", {output});
        EXPECT_EQ(detector.status, 2) << output << detector.err;
        EXPECT_TRUE(said(detector, "not a regular file")) << detector.err;
    }
    EXPECT_EQ(read_file(a), a_bytes);
    struct stat status {};
    ASSERT_EQ(::stat(path("pipe.png").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    if (::geteuid() == 0) {
        ASSERT_EQ(::stat(path("device.png").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
}

// Over the file-size limit a write fails with status 1: no temporary file
// is left, the old output stays whole.
TEST_F(ToolFolder, AFileSizeLimitIsAFailureThatLeavesTheOldOutputWhole)
{
    const std::string a = photo("a.png"), b = photo("b.png");
    put("old.dat", "the old model");
    const tool_outcome detector = run_built_tool("write_face_detector", {path("old.dat")}, 10 * 1024);
    EXPECT_EQ(detector.status, 1) << detector.err;
    EXPECT_TRUE(said(detector, "File too large")) << detector.err;
    EXPECT_EQ(read_file(path("old.dat")), "the old model");

    const std::string wide = path("wide.png");
    ImageIO::writeImage(cv::Mat(400, 2000, CV_8UC3, cv::Scalar(1, 2, 3)), wide, ImageIO::ImageFormat::PNG);
    const tool_outcome composite = run_built_tool("before_after", {wide, wide, path("row.png")}, 4 * 1024);
    EXPECT_EQ(composite.status, 1) << composite.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.png", "b.png", "old.dat", "wide.png"}));
}

// The resource set is made whole in a scratch folder first: a failure
// changes nothing in the folder, and an empty name is no folder at all. A
// replaced file keeps its mode, and its owner and group where the tool may
// set them (as root: any).
TEST_F(ToolFolder, TheResourceSetIsReplacedWholeOrNotAtAll)
{
    const tool_outcome first = run_built_tool("make_app_resources", {path("set")});
    ASSERT_EQ(first.status, 0) << first.err;
    put("set/hand-written.txt", "kept");
    const std::vector<std::string> names = entries(path("set"));
    EXPECT_EQ(names.size(), 68u);
    ::chmod(path("set/title.png").c_str(), 0640);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path("set/title.png").c_str(), 65534, 65534), 0);
    }
    std::vector<std::string> before;
    for (const std::string& name : names)
        before.push_back(read_file(path("set/" + name)));

    const tool_outcome full = run_built_tool("make_app_resources", {path("set")}, 20 * 1024);
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_TRUE(said(full, "nothing in " + path("set") + " changed")) << full.err;
    EXPECT_EQ(entries(path("set")), names) << "no scratch folder left";
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(read_file(path("set/" + names[k])), before[k]) << names[k];

    const tool_outcome again = run_built_tool("make_app_resources", {path("set")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(entries(path("set")), names);
    struct stat status {};
    ASSERT_EQ(::stat(path("set/title.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
    if (root) {
        EXPECT_EQ(status.st_uid, 65534u) << "and its owner";
        EXPECT_EQ(status.st_gid, 65534u) << "and its group";
    }
}

// Each photo that cannot be read is named, the others are counted, and
// the status is 1, as wc's; a FIFO is refused, not waited on.
TEST_F(ToolFolder, FaceCountCountsTheReadablePhotosAndFailsForTheOthers)
{
    const std::string good = photo("plain.png");
    fs::create_directory(path("folder"));
    const std::vector<std::string> unreadable{path("missing.jpg"), path("folder"), fifo("pipe.jpg")};
    put("empty.jpg", "");
    std::vector<std::string> args = unreadable;
    args.push_back(path("empty.jpg"));
    args.push_back(good);
    const tool_outcome run = run_built_tool("face_count", args, 0, 30);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& name : args) {
        if (name != good) {
            EXPECT_TRUE(said(run, name + ": cannot read")) << name << "\n" << run.err;
        }
    }
    EXPECT_NE(run.out.find("photos 1;"), std::string::npos) << run.out;
    EXPECT_TRUE(said(run, "4 of 5 photos could not be read")) << run.err;
    EXPECT_EQ(run_built_tool("face_count", {good}).status, 0);
}

// Photos of subjects 1 to 3 for the trainer and the evaluator, made in
// the test: images/ and labels/ in the test's folder, each label file 68
// points on a circle (the outer eye corners apart).
class MadePhotos : public ToolFolder {
protected:
    void SetUp() override
    {
        ToolFolder::SetUp();
        fs::create_directories(path("data/images"));
        fs::create_directories(path("data/labels"));
        std::string points;
        for (int k = 0; k < 68; ++k)
            points += std::to_string(40 + 20 * std::cos(k * 0.0924)) + " "
                + std::to_string(30 + 20 * std::sin(k * 0.0924)) + "\n";
        for (const char* subject : {"001A01", "002A01", "003A01"})
            put(std::string("data/labels/") + subject + ".pts", points);
        ImageIO::writeImage(cv::Mat(60, 80, CV_8UC3, cv::Scalar(90, 120, 150)), image("002A01.png"),
                            ImageIO::ImageFormat::PNG);
    }

    std::string image(const std::string& name) const { return path("data/images/" + name); }

    // A PNG of a few dozen bytes whose header claims width x height pixels
    // of RGB (a sound header, CRC and all) and whose data holds one row:
    // the whole picture when it is one row high.
    void write_claiming_png(const std::string& file, uint32_t width, uint32_t height) const
    {
        const auto chunk = [](const std::string& type, const std::string& data) {
            std::string bytes;
            for (const uint32_t value : {uint32_t(data.size())})
                for (int shift = 24; shift >= 0; shift -= 8)
                    bytes += char(value >> shift);
            const std::string body = type + data;
            bytes += body;
            const uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += char(crc >> shift);
            return bytes;
        };
        std::string header;
        for (const uint32_t value : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                header += char(value >> shift);
        header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
        const std::string row(1 + 3 * std::size_t(width), '\0');
        std::string packed(compressBound(uLong(row.size())), '\0');
        uLongf length = uLongf(packed.size());
        ::compress(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(row.data()),
                   uLong(row.size()));
        packed.resize(length);
        std::ofstream(file, std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
    }

    // The trainer's quickest run: the bundle's initialiser instead of
    // finding every face.
    std::vector<std::string> train_args() const
    {
        return {"--data", path("data"), "--out", path("model.tracker"), "--jitter", "0", "--template", "5",
                "--shift", "2", "--initialiser-from",
                (fs::read_symlink("/proc/self/exe").parent_path() / "resources/face_tracker_file_tavro_v1.tracker")
                    .string()};
    }
    std::vector<std::string> evaluate_args() const
    {
        return {"--images", path("data/images"), "--labels", path("data/labels")};
    }
};

// Every tool reads photos as tavro_convert reads its input, with its
// limits: a file of some 70 bytes claiming 20000 x 20000 pixels is refused
// from its header, named with the reason, before any pixel memory is
// taken; before_after refuses a row that would be larger than such a
// photo before scaling a photo into it (a 175-byte PNG 32768 x 1 pixels
// would be 10,485,760 pixels wide at 320 high).
TEST_F(MadePhotos, ToolsReadPhotosWithTheConvertersLimits)
{
    write_claiming_png(image("001A01.png"), 20000, 20000);
    write_claiming_png(path("strip.png"), 32768, 1);
    const std::string sound = image("002A01.png");
    struct Case {
        std::string tool;
        std::vector<std::string> args;
        std::string words;
    };
    const std::string huge = image("001A01.png") + ": picture of 20000 x 20000 pixels exceeds the limit";
    const std::vector<Case> cases{
        {"train_tracker", train_args(), huge},
        {"evaluate_tracker", evaluate_args(), huge},
        {"face_count", {image("001A01.png"), sound}, huge},
        {"before_after", {image("001A01.png"), sound, path("row.png")}, huge},
        // 426 pixels wide, a gap of 8, then 10,485,760.
        {"before_after", {sound, path("strip.png"), path("row.png")},
         path("strip.png") + ": at 320 pixels high the row would be 10486194 x 320 pixels, over the limits"},
        // 5461 pixels wide each, 8 apart: 112 megapixels by the fifth.
        {"before_after", {"--height", "4096", sound, sound, sound, sound, sound, path("row.png")},
         sound + ": at 4096 pixels high the row would be 27337 x 4096 pixels, over the limits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + joined(c.args));
        const tool_outcome run = run_built_tool(c.tool, c.args, 0, 30);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(said(run, c.words)) << run.err;
        EXPECT_FALSE(fs::exists(path("model.tracker")));
        EXPECT_FALSE(fs::exists(path("row.png")));
    }
}

// Memory running out while a photo is read (under `ulimit -v`) is said as
// such, with the photo: a sound progressive photo of 36 megapixels, whose
// decode takes 108 MB, under 128 MiB of address space (each tool takes
// some 60 MB before it reads a photo).
TEST_F(MadePhotos, MemoryRunningOutWhileAPhotoIsReadIsSaidAsSuch)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    const std::string large = image("003A01.jpg");
    tavro_test::write_progressive_jpeg(large, 6000, 6000);
    const std::string sound = image("002A01.png");
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs{
        {"train_tracker", train_args()},
        {"evaluate_tracker", evaluate_args()},
        {"face_count", {large, sound}},
        {"before_after", {sound, large, path("row.png")}},
    };
    for (const auto& [tool, args] : runs) {
        SCOPED_TRACE(tool);
        const tool_outcome run = run_built_tool(tool, args, 0, 30, "", rlim_t(128) << 20);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(said(run, tool + ": " + large + ": memory ran out (")) << run.err;
        EXPECT_FALSE(fs::exists(path("model.tracker")));
        EXPECT_FALSE(fs::exists(path("row.png")));
    }
}

// The trainer and the evaluator on a copy of two labelled photos' labels
// (the photos linked, not copied), each checked in a few seconds.
class LabelledToolRun : public ToolFolder {
protected:
    void SetUp() override
    {
        ToolFolder::SetUp();
        const std::string data = tavro_test::shared_data_dir();
        if (data.empty())
            GTEST_SKIP() << "no annotated photos in ../shared/data";
        fs::create_directories(path("data/images"));
        fs::create_directories(path("data/labels"));
        for (const char* name : {"001A02", "001A05"}) {
            fs::create_symlink(data + "/fgnet/images/" + name + ".JPG",
                               path(std::string("data/images/") + name + ".JPG"));
            fs::copy_file(data + "/fgnet/labels/" + name + ".pts", label(name));
        }
    }

    std::string label(const std::string& name) const { return path("data/labels/" + name + ".pts"); }

    // A label line "x y" as "-x y": the points of a mirrored face, with
    // the left and right labels not swapped.
    static std::string mirrored(int, const std::string& line)
    {
        std::istringstream in(line);
        double x = 0, y = 0;
        in >> x >> y;
        std::ostringstream out;
        out << -x << " " << y;
        return out.str();
    }

    // Rewrites every "x y" line of a label file through `change`.
    void rewrite_label(const std::string& name,
                       const std::function<std::string(int, const std::string&)>& change)
    {
        std::istringstream in(read_file(label(name)));
        std::string line, out;
        for (int k = 0; std::getline(in, line); ++k)
            out += change(k, line) + "\n";
        put("data/labels/" + name + ".pts", out);
    }

    // A quick training: the bundle's initialiser instead of finding every
    // face, small templates over short shifts, no jitter (a model of some
    // 38 KB in about a second). Options in `more` come last and win.
    tool_outcome train(std::vector<std::string> more, rlim_t file_size_limit = 0) const
    {
        const std::string bundled = (fs::read_symlink("/proc/self/exe").parent_path()
                                     / "resources/face_tracker_file_tavro_v1.tracker")
                                        .string();
        std::vector<std::string> args{
            "--data", path("data"), "--out", path("model.tracker"), "--jitter", "0", "--template",
            "5",      "--shift",    "2",     "--initialiser-from",  bundled};
        args.insert(args.end(), more.begin(), more.end());
        return run_built_tool("train_tracker", args, file_size_limit);
    }

    tool_outcome evaluate(std::vector<std::string> more) const
    {
        std::vector<std::string> args{"--images", path("data/images"), "--labels", path("data/labels")};
        args.insert(args.end(), more.begin(), more.end());
        return run_built_tool("evaluate_tracker", args, 0, 30);
    }
};

// A label file that is a FIFO is refused, named, not waited on.
TEST_F(LabelledToolRun, ALabelFileThatIsAFifoIsRefusedAtOnce)
{
    fs::remove(label("001A05"));
    fifo("data/labels/001A05.pts");
    for (const tool_outcome& run : {train({}), evaluate({})}) {
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(said(run, label("001A05") + ": not a regular file")) << run.err;
    }
    EXPECT_FALSE(fs::exists(path("model.tracker")));
}

// Eye corners that coincide give the face no size: the trainer refuses the
// file, the evaluator names it and measures the others.
TEST_F(LabelledToolRun, LabelsWhoseEyeCornersCoincideAreNamed)
{
    rewrite_label("001A02",
                  [](int k, const std::string& line) { return k == 27 || k == 32 ? "100 100" : line; });
    const tool_outcome trained = train({});
    EXPECT_EQ(trained.status, 1) << trained.err;
    EXPECT_TRUE(said(trained, label("001A02") + ": the outer eye corners")) << trained.err;
    EXPECT_FALSE(fs::exists(path("model.tracker")));

    const tool_outcome measured = evaluate({});
    EXPECT_EQ(measured.status, 0) << measured.err;
    EXPECT_TRUE(said(measured, label("001A02") + ": the outer eye corners")) << measured.err;
    EXPECT_TRUE(said(measured, "left out of the figures")) << measured.err;
    EXPECT_EQ(measured.out.rfind("photos 1,", 0), 0u) << measured.out;
    EXPECT_EQ(measured.out.find("inf"), std::string::npos) << measured.out;

    // Every point alike.
    fs::copy_file(std::string(TAVRO_SHARED_DATA_DIR) + "/fgnet/labels/001A02.pts", label("001A02"),
                  fs::copy_options::overwrite_existing);
    rewrite_label("001A05", [](int, const std::string&) { return "5 5"; });
    const tool_outcome alike = train({});
    EXPECT_EQ(alike.status, 1) << alike.err;
    EXPECT_TRUE(said(alike, label("001A05") + ": the outer eye corners")) << alike.err;
}

// An output that is an input of the run, or that cannot be written, is
// reported before the training starts.
TEST_F(LabelledToolRun, TheTrainersOutputIsCheckedBeforeTraining)
{
    const std::string photo_bytes = read_file(path("data/images/001A02.JPG"));
    const std::string label_bytes = read_file(label("001A02"));
    const std::string broken = std::string(TAVRO_SOURCE_DIR)
        + "/fuzz/corpus/tracker_file/parser-never-returns.tracker";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string words;
    };
    const std::vector<Case> cases{
        {{"--out", path("data/images/001A02.JPG")}, 2, "an input of this run"},
        {{"--out", label("001A02")}, 2, "an input of this run"},
        {{"--out", path("missing/model.tracker")}, 2, "the output folder does not exist"},
        {{"--initialiser-from", broken, "--out", broken}, 2, "an input of this run"},
        {{"--initialiser-from", broken}, 1, "--initialiser-from " + broken + ": "},
    };
    for (const Case& c : cases) {
        const tool_outcome run = train(c.args);
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(run.status, c.status) << joined(c.args) << "\n" << run.err;
        EXPECT_TRUE(said(run, c.words)) << joined(c.args) << "\n" << run.err;
        EXPECT_FALSE(said(run, "training patch experts")) << "refused before training: " << run.err;
    }
    EXPECT_EQ(read_file(path("data/images/001A02.JPG")), photo_bytes);
    EXPECT_EQ(read_file(label("001A02")), label_bytes);
}

// A model the converter's check refuses is never written (one label file
// mirrored gives a shape variance beyond the face's own size), and a model
// that does not fit under the file-size limit leaves the old file whole.
TEST_F(LabelledToolRun, OnlyAWholeModelTheConverterTakesIsWritten)
{
    put("model.tracker", "the old model");
    rewrite_label("001A02", mirrored);
    const tool_outcome refused = train({});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_TRUE(said(refused, "the trained model is not usable: smodel e row")) << refused.err;
    EXPECT_EQ(read_file(path("model.tracker")), "the old model");

    fs::copy_file(std::string(TAVRO_SHARED_DATA_DIR) + "/fgnet/labels/001A02.pts", label("001A02"),
                  fs::copy_options::overwrite_existing);
    const tool_outcome limited = train({}, 16 * 1024);
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_TRUE(said(limited, "File too large")) << limited.err;
    EXPECT_EQ(read_file(path("model.tracker")), "the old model");
    EXPECT_EQ(entries(), (std::vector<std::string>{"data", "model.tracker"}));
}

// A model file the converter refuses is refused before any photo is
// measured, named with the reason; one OpenCV's parser never returns on
// does not hang the evaluator.
TEST_F(LabelledToolRun, TheEvaluatorRefusesAModelTheConverterRefuses)
{
    const std::string hanging = std::string(TAVRO_SOURCE_DIR)
        + "/fuzz/corpus/tracker_file/parser-never-returns.tracker";
    put("cut.tracker", "%YAML:1.0\n---\nft object:\n");
    for (const std::string& model : {hanging, path("cut.tracker"), path("missing.tracker")}) {
        const tool_outcome run = evaluate({"--model", model});
        EXPECT_FALSE(run.hung) << model;
        EXPECT_EQ(run.status, 1) << model << "\n" << run.err;
        EXPECT_TRUE(said(run, "--model " + model + ": ")) << run.err;
        EXPECT_FALSE(said(run, "measuring photos")) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Drawings go through the same rules: one that would replace an input is
// refused before the measuring, one that cannot be written is status 1.
TEST_F(LabelledToolRun, EvaluatorDrawingsNeverReplaceAnInputAndTheirFailureIsAnError)
{
    put("data/images/001A02.png", read_file(path("data/images/001A02.JPG")));
    const std::string bytes = read_file(path("data/images/001A02.png"));
    fs::create_directory(path("linked"));
    fs::create_symlink(path("data/images/001A02.png"), path("linked/001A02.png"));
    const tool_outcome over_input = evaluate({"--draw", path("linked")});
    EXPECT_EQ(over_input.status, 2) << over_input.err;
    EXPECT_TRUE(said(over_input, "an input of this run")) << over_input.err;
    EXPECT_EQ(read_file(path("data/images/001A02.png")), bytes);
    fs::remove(path("data/images/001A02.png"));
    fs::remove(path("data/images/001A05.JPG")); // one drawing is enough

    const tool_outcome limited = run_built_tool(
        "evaluate_tracker",
        {"--images", path("data/images"), "--labels", path("data/labels"), "--draw", path("drawn")},
        4 * 1024);
    EXPECT_EQ(limited.status, 1) << limited.err;
    const std::string drawing = path("drawn/001A02.png");
    EXPECT_TRUE(said(limited, "--draw " + drawing + ": ")) << limited.err;
    EXPECT_EQ(limited.err.find(drawing), limited.err.rfind(drawing)) << "named once: " << limited.err;
    EXPECT_TRUE(entries(path("drawn")).empty());
}

// Cross-validation stops, with no summary, at a fold whose model the
// trainer refuses (one label file of the training subjects mirrored), and
// says which. It runs the tools of the build in the source tree's build/.
TEST_F(LabelledToolRun, CrossValidationFailsAtAFoldWhoseModelIsRefused)
{
    const fs::path source = TAVRO_SOURCE_DIR;
    std::error_code error;
    if (!fs::equivalent(source / "build/bin", fs::read_symlink("/proc/self/exe").parent_path(), error))
        GTEST_SKIP() << "the script runs the tools of " << (source / "build/bin") << ", not these";
    const std::string data = tavro_test::shared_data_dir();
    for (const char* name : {"015A00", "015A01"}) {
        fs::create_symlink(data + "/fgnet/images/" + name + ".JPG",
                           path(std::string("data/images/") + name + ".JPG"));
        fs::copy_file(data + "/fgnet/labels/" + name + ".pts", label(name));
    }
    rewrite_label("015A00", mirrored);
    const std::string command = "bash '" + (source / "scripts/cross-validate.sh").string() + "' --data '"
        + path("data") + "' --work '" + path("work") + "' '--jitter 0' >'" + path("out") + "' 2>'"
        + path("err") + "' </dev/null";
    const int raw = std::system(command.c_str());
    const std::string out = read_file(path("out")), err = read_file(path("err"));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << err;
    EXPECT_NE(err.find("fold 1: no usable model was trained"), std::string::npos) << err;
    EXPECT_NE(err.find("the trained model is not usable"), std::string::npos) << err;
    EXPECT_EQ(out, "") << "no summary";
    EXPECT_FALSE(fs::exists(path("work/setting-0-fold-1.tracker")));
}

// A SIGINT or SIGTERM raised while a tool writes its output (between the
// bytes and the rename) ends the tool with 130 and its message, the output
// not put in place and no temporary file left. Run in a child process.
TEST_F(ToolFolder, AnInterruptWhileWritingEndsTheToolWithoutItsTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string target = path("out.tracker");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(::open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            removeOutputsOnInterrupt("a_tool: interrupted\n", ToolOutputs::Several);
            try {
                NSAtomicFile file(target);
                file.write("model", 5);
                std::raise(signal);
                file.commit();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_EQ(read_file(path("stderr")), "a_tool: interrupted\n");
        EXPECT_EQ(entries(), std::vector<std::string>{"stderr"});
        fs::remove(path("stderr"));
    }
}

namespace {

// Runs a tool as run_built_tool does, with TAVRO_SIGNAL_AT set so that the
// tool raises `signal` in itself at `step` (see NSSignalPoint); with
// `ignored`, the tool starts with that signal ignored, as a shell starts a
// background job.
tool_outcome run_signalled_at(const std::string& tool, const std::vector<std::string>& args,
                              const std::string& step, int signal, bool ignored)
{
    const std::string at = step + ":" + std::to_string(signal);
    ::setenv("TAVRO_SIGNAL_AT", at.c_str(), 1);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (ignored)
        ::sigaction(signal, &ignore, &previous);
    const tool_outcome outcome = run_built_tool(tool, args);
    if (ignored)
        ::sigaction(signal, &previous, nullptr);
    ::unsetenv("TAVRO_SIGNAL_AT");
    return outcome;
}

std::size_t times(const std::string& text, const std::string& words)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1))
        ++count;
    return count;
}

} // namespace

// A SIGINT or SIGTERM landed at each step of a tool's run, raised by the
// tool itself at that step. Before the output is in place the tool ends
// with 130, saying so once, its old output untouched and nothing hidden
// left (no temporary file, no scratch folder); once it is in place (its
// rename under way or done) the run has succeeded: status 0, and the tool
// says what it says on success. A signal the tool started with ignored
// stays ignored. A row that expects success at a step no earlier row showed
// reached first checks that it is (SIGKILL raised there ends the tool), so
// that it cannot pass by the step never coming.
TEST_F(ToolFolder, AnInterruptAtEachStepOfEveryTool)
{
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string bundled = (bin / "resources/face_tracker_file_tavro_v1.tracker").string();
    const bool converter = fs::exists(bundled);
    const std::string data = tavro_test::shared_data_dir();
    if (!data.empty()) {
        fs::create_directories(path("data/images"));
        fs::create_directories(path("data/labels"));
        for (const char* name : {"001A02", "001A05"}) {
            fs::create_symlink(data + "/fgnet/images/" + name + ".JPG",
                               path(std::string("data/images/") + name + ".JPG"));
            fs::copy_file(data + "/fgnet/labels/" + name + ".pts", path(std::string("data/labels/") + name + ".pts"));
        }
    }
    const std::string a = photo("a.png"), b = photo("b.png");
    const std::string sample = std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png";
    fs::create_directory(path("set"));

    struct Tool {
        const char* name;
        std::vector<std::string> args;
        std::string output;   // a file the run replaces
        std::string folder;   // where nothing hidden may be left
        bool runs;            // what it needs is there
        const char* success;  // what it writes to standard output on success
        std::size_t made = 0; // the files in `folder` after a success, when counted
    };
    const Tool detector{"write_face_detector", {path("model.dat")}, path("model.dat"), work_.string(), true, ""};
    const Tool composite{"before_after", {a, b, path("row.png")}, path("row.png"), work_.string(), true, ""};
    const Tool trainer{"train_tracker",
                       {"--data", path("data"), "--out", path("model.tracker"), "--jitter", "0", "--template", "5",
                        "--shift", "2", "--initialiser-from", bundled},
                       path("model.tracker"),
                       work_.string(),
                       !data.empty(),
                       "wrote "};
    const Tool convert{"tavro_convert", {sample, path("converted.png")}, path("converted.png"), work_.string(), converter,
                       "people: 1"};
    const Tool resources{"make_app_resources", {path("set")}, path("set/title.png"), path("set"), true, "", 67};

    struct Case {
        const Tool& tool;
        const char* step;
        int signal;
        bool ignored;
        bool succeeds;
    };
    const Case cases[] = {
        {detector, "file-begun", SIGINT, false, false},
        {detector, "file-placed", SIGTERM, false, true},
        {composite, "file-begun", SIGTERM, false, false},
        {composite, "file-begun", SIGINT, true, true},
        {composite, "file-renaming", SIGINT, false, true},
        {composite, "file-placed", SIGTERM, false, true},
        {trainer, "file-begun", SIGINT, false, false},
        {trainer, "file-placed", SIGTERM, false, true},
        {convert, "file-begun", SIGINT, false, false},
        {convert, "file-begun", SIGINT, true, true},
        {convert, "file-placed", SIGTERM, false, true},
        {resources, "resources-making", SIGTERM, false, false},
        {resources, "resources-making", SIGINT, false, false},
        {resources, "resources-making", SIGINT, true, true},
        {resources, "resources-renaming", SIGTERM, false, true},
    };
    for (const Case& c : cases) {
        const std::string name = c.tool.name;
        SCOPED_TRACE(name + " at " + c.step + (c.signal == SIGINT ? ", SIGINT" : ", SIGTERM")
                     + (c.ignored ? " ignored" : ""));
        if (!c.tool.runs)
            continue; // without the annotated photos or the bundled tracker
        const auto shown = [&](const Case& earlier) {
            return &earlier < &c && &earlier.tool == &c.tool && std::string(earlier.step) == c.step
                && !earlier.succeeds;
        };
        if (c.succeeds && std::none_of(std::begin(cases), std::end(cases), shown)) {
            const tool_outcome killed = run_signalled_at(name, c.tool.args, c.step, SIGKILL, false);
            ASSERT_EQ(killed.status, -1) << "the step is never reached: " << killed.err;
            for (const std::string& left : entries(c.tool.folder)) {
                if (left[0] == '.')
                    fs::remove_all(fs::path(c.tool.folder) / left); // what a killed run leaves
            }
        }
        if (c.tool.folder != work_.string()) {
            fs::remove_all(c.tool.folder);
            fs::create_directories(c.tool.folder);
        }
        put(fs::relative(c.tool.output, work_).string(), "old");
        const std::vector<std::string> before = entries(c.tool.folder);

        const tool_outcome run = run_signalled_at(name, c.tool.args, c.step, c.signal, c.ignored);
        if (c.succeeds) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(times(run.err, "interrupted"), 0u) << run.err;
            EXPECT_NE(run.out.find(c.tool.success), std::string::npos) << run.out;
            EXPECT_NE(read_file(c.tool.output), "old");
            if (c.tool.made > 0) {
                EXPECT_EQ(entries(c.tool.folder).size(), c.tool.made) << "the whole set";
            }
        } else {
            EXPECT_EQ(run.status, 130) << run.err;
            EXPECT_EQ(times(run.err, name + ": interrupted"), 1u) << run.err;
            EXPECT_EQ(read_file(c.tool.output), "old");
            EXPECT_EQ(entries(c.tool.folder), before);
        }
        for (const std::string& left : entries(c.tool.folder))
            EXPECT_NE(left[0], '.') << left;
    }
}
