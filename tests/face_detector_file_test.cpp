/*
 * Checks that the face detector read from the bundled file is dlib's built-in frontal face
 * detector: the same filter weights, and the same detections on a sample photo and on pictures
 * made from it. It also checks that writing a detector and reading it back keeps every weight, and
 * that damaged or absent files are refused with a message naming the file. When the bundle's copy
 * cannot be used, the loader gives the built-in model and writes exactly one notice line. The
 * function built_in supplies the reference model, and detect runs any model on an RGB cv::Mat with
 * a lowered threshold.
 */
#include "CoreImage/FaceDetectorFile.h"
#include "test_bundle.h"
#include "text_files.h"

#include <dlib/image_io.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using ci_faces::face_detector_model;
using tavro_test::read_file;

namespace {

// Below the stand-in's own cut-off, so that weak detections are compared too.
constexpr double threshold_shift = -0.1;

const face_detector_model& built_in()
{
    // A function-local static is built on the first call only, so every test compares against the
    // same object and builds the detector once.
    static const face_detector_model model = dlib::get_frontal_face_detector();
    return model;
}

// A scratch folder removed with the object.
struct scratch_dir {
    // The folder name carries only the process id, so every scratch_dir in one process uses the
    // same folder; each test here holds just one at a time.
    fs::path path = fs::temp_directory_path() / ("tavro-detector-file-" + std::to_string(::getpid()));
    scratch_dir() { fs::create_directories(path); }
    ~scratch_dir()
    {
        // The error_code overload keeps the destructor from throwing, for instance when the folder
        // is already gone.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string put(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned, so a reader sees every byte; a second put with the same name overwrites the
        // file, which the bad-file test relies on.
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

cv::Mat sample_rgb()
{
    dlib::array2d<dlib::rgb_pixel> loaded;
    dlib::load_image(loaded, std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png");
    // The Mat wraps dlib's buffer without copying, with width_step as the row stride, so the clone
    // is needed: without it the result would point into `loaded`, freed on return.
    cv::Mat rgb(static_cast<int>(loaded.nr()), static_cast<int>(loaded.nc()), CV_8UC3,
                dlib::image_data(loaded), static_cast<size_t>(dlib::width_step(loaded)));
    return rgb.clone();
}

// The sample, and pictures made from it: smaller on a noisy canvas, mirrored,
// turned, grey, and pictures with no face at all.
std::vector<std::pair<std::string, cv::Mat>> pictures()
{
    const cv::Mat sample = sample_rgb();
    std::vector<std::pair<std::string, cv::Mat>> all = {{"sample", sample}};

    cv::Mat canvas(700, 900, CV_8UC3);
    // A fixed seed gives the same noise on every run, so the detections to compare stay the same.
    cv::RNG rng(13);
    rng.fill(canvas, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(canvas, canvas, cv::Size(9, 9), 3);
    cv::Mat small;
    cv::resize(sample, small, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
    // The scaled sample must fit inside the 900x700 canvas from (500,300), so at most 400 pixels
    // wide and tall, or building the region throws.
    small.copyTo(canvas(cv::Rect(500, 300, small.cols, small.rows)));
    all.emplace_back("smaller on noise", canvas);

    cv::Mat mirrored;
    cv::flip(sample, mirrored, 1);
    all.emplace_back("mirrored", mirrored);

    cv::Mat turned;
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(256, 256), 12, 1.0);
    // BORDER_REFLECT fills the corners left by the 12-degree turn with mirrored content instead of
    // black.
    cv::warpAffine(sample, turned, turn, sample.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    all.emplace_back("turned", turned);

    cv::Mat grey;
    cv::cvtColor(sample, grey, cv::COLOR_RGB2GRAY);
    // Turned back into three channels, because detect reads every picture as Vec3b.
    cv::cvtColor(grey, grey, cv::COLOR_GRAY2RGB);
    all.emplace_back("grey", grey);

    cv::Mat plain(300, 400, CV_8UC3, cv::Scalar(90, 120, 200));
    all.emplace_back("plain", plain);
    return all;
}

std::vector<dlib::rect_detection> detect(const face_detector_model& model, const cv::Mat& rgb)
{
    // Each pixel is copied with its channels in order, so the input must be CV_8UC3 in RGB order,
    // as sample_rgb gives.
    dlib::array2d<dlib::rgb_pixel> image(rgb.rows, rgb.cols);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x) {
            const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
            image[y][x] = dlib::rgb_pixel(p[0], p[1], p[2]);
        }
    face_detector_model copy = model; // detection needs a mutable detector
    std::vector<dlib::rect_detection> found;
    // The third argument moves the detection cut-off by threshold_shift, so candidates just under
    // the usual cut-off are returned and compared too.
    copy(image, found, threshold_shift);
    return found;
}

void expect_same_weights(const face_detector_model& a, const face_detector_model& b)
{
    // An ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.num_detectors(), b.num_detectors());
    for (unsigned long i = 0; i < a.num_detectors(); ++i)
        EXPECT_TRUE(a.get_w(i) == b.get_w(i)) << "filter " << i;
}

} // namespace

TEST(FaceDetectorFile, BundledCopyFindsWhatTheBuiltInModelFinds)
{
    std::string problem;
    const auto bundled = ci_faces::read_face_detector(TAVRO_FACE_DETECTOR_FILE, problem);
    ASSERT_TRUE(bundled) << problem;
    expect_same_weights(*bundled, built_in());
    size_t faces = 0;
    for (const auto& [name, picture] : pictures()) {
        const auto expected = detect(built_in(), picture);
        const auto found = detect(*bundled, picture);
        // Counts, rectangles, confidences and filter indices must match exactly, since equal
        // weights on equal pixels should give identical arithmetic.
        ASSERT_EQ(found.size(), expected.size()) << name;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].rect, expected[i].rect) << name << " " << i;
            EXPECT_EQ(found[i].detection_confidence, expected[i].detection_confidence) << name << " " << i;
            EXPECT_EQ(found[i].weight_index, expected[i].weight_index) << name << " " << i;
        }
        faces += found.size();
    }
    EXPECT_GE(faces, 4u) << "the pictures must show faces for the comparison to mean anything";
}

TEST(FaceDetectorFile, WrittenModelReadsBack)
{
    scratch_dir dir;
    const std::string path = (dir.path / "model.dat").string();
    ci_faces::write_face_detector(built_in(), path);
    std::string problem;
    const auto model = ci_faces::read_face_detector(path, problem);
    ASSERT_TRUE(model) << problem;
    expect_same_weights(*model, built_in());
    EXPECT_EQ(fs::directory_iterator(dir.path)->path(), fs::path(path)) << "no temporary file is left";
}

TEST(FaceDetectorFile, WriteIntoAMissingFolderThrows)
{
    scratch_dir dir;
    // The folder "no" does not exist, so the write must fail with runtime_error and create nothing
    // in the scratch folder.
    EXPECT_THROW(ci_faces::write_face_detector(built_in(), (dir.path / "no" / "model.dat").string()),
                 std::runtime_error);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(FaceDetectorFile, UnreadableFilesAreRefusedWithAReason)
{
    const std::string good = read_file(TAVRO_FACE_DETECTOR_FILE);
    // A file of this size makes the half-length and one-byte-short copies real truncations of a
    // full model.
    ASSERT_GT(good.size(), 1000u);
    std::ostringstream other_object;
    // A well-formed dlib stream of another type, so the reader must check what it reads, not only
    // that the stream parses.
    dlib::serialize(std::vector<int>{1, 2, 3}, other_object);
    std::string flipped_header = good;
    // XOR with 0x7f changes the low seven bits, so the first byte always differs from the
    // original.
    flipped_header[0] = static_cast<char>(flipped_header[0] ^ 0x7f);
    struct bad_case {
        const char* name;
        std::string bytes;
    };
    const std::vector<bad_case> cases = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"bytes after the model", good + "x"},
        {"another object", other_object.str()},
        {"version changed", flipped_header},
        {"text", "not a model\n"},
    };
    scratch_dir dir;
    for (const bad_case& c : cases) {
        std::string problem;
        EXPECT_FALSE(ci_faces::read_face_detector(dir.put("bad.dat", c.bytes), problem)) << c.name;
        // Every refusal must name the file in the problem text.
        EXPECT_NE(problem.find("bad.dat"), std::string::npos) << c.name << ": " << problem;
    }
    std::string problem;
    EXPECT_FALSE(ci_faces::read_face_detector((dir.path / "missing.dat").string(), problem));
    EXPECT_NE(problem.find("missing.dat"), std::string::npos) << problem;
}

TEST(FaceDetectorFile, MissingOrDamagedBundleFileFallsBackToTheBuiltInModelAndSaysSo)
{
    struct fallback_case {
        const char* name;
        const char* contents; // nullptr: no file in the bundle
        const char* reason;
    };
    const std::vector<fallback_case> cases = {
        {"missing", nullptr, "holds no frontal_face_detector.dat"},
        {"damaged", "garbage", "damaged"},
    };
    for (const fallback_case& c : cases) {
        // A fresh bundle for each case, so the file removed or written here does not carry over to
        // the next case.
        tavro_test::scoped_bundle bundle;
        std::error_code ignored;
        // The error_code overload makes the removal a no-op, not a throw, when the bundle holds no
        // such file.
        fs::remove(fs::path(bundle.path()) / "frontal_face_detector.dat", ignored);
        if (c.contents)
            bundle.put("frontal_face_detector.dat", c.contents);
        std::ostringstream notices;
        const face_detector_model model = ci_faces::bundled_or_built_in_face_detector(notices);
        expect_same_weights(model, built_in());
        const std::string said = notices.str();
        EXPECT_NE(said.find(c.reason), std::string::npos) << c.name << ": " << said;
        EXPECT_NE(said.find("built-in model"), std::string::npos) << c.name << ": " << said;
        // Exactly one newline: the fallback says so on a single line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << c.name << ": one line";
    }
}

TEST(FaceDetectorFile, BundleFileIsReadWithoutANotice)
{
    tavro_test::scoped_bundle bundle;
    bundle.copy_in(TAVRO_FACE_DETECTOR_FILE, "frontal_face_detector.dat");
    std::ostringstream notices;
    expect_same_weights(ci_faces::bundled_or_built_in_face_detector(notices), built_in());
    EXPECT_EQ(notices.str(), "");
}
