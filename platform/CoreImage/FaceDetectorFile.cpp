/*
 * Saves and loads the frontal-face model with dlib serialisation, and chooses the model a process
 * uses. read_face_detector checks, in order, the file's size, opening it, deserialising it,
 * trailing bytes and the model's shape; each failure returns nullopt with a message in problem.
 * bundled_or_built_in_face_detector looks up the bundle resource and reads it, or reports why it
 * could not and falls back to dlib's built-in detector.
 */
#include "CoreImage/FaceDetectorFile.h"

#include "Foundation/FileWriting.h"
#include "Foundation/NSBundle.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace ci_faces {
namespace {

// The model is about 155 KB; anything far larger is not one, and reading it
// could only waste memory.
constexpr std::uintmax_t largest_model_file = 4u << 20;

// The detection window side, in pixels, that a loaded model's scanner must have.
constexpr long detection_window = 80;

bool has_the_expected_shape(const face_detector_model& model)
{
    const auto& scanner = model.get_scanner();
    // Requiring at least one detector rejects an empty model.
    return model.num_detectors() > 0 && scanner.get_detection_window_width() == detection_window
        && scanner.get_detection_window_height() == detection_window;
}

} // namespace

void write_face_detector(const face_detector_model& model, const std::string& path)
{
    // The model is serialised into memory first, so a throw from serialize happens before any file
    // is touched.
    std::ostringstream bytes(std::ios::binary);
    dlib::serialize(model, bytes);
    const std::string contents = bytes.str();
    NSAtomicFile out(path);
    out.write(contents.data(), contents.size());
    out.commit();
}

std::optional<face_detector_model> read_face_detector(const std::string& path, std::string& problem)
{
    std::error_code error;
    // The error_code overload reports a missing or unreadable file through error instead of
    // throwing.
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        problem = path + ": " + error.message();
        return std::nullopt;
    }
    // Checking the size before reading keeps an oversized file away from deserialize.
    if (size > largest_model_file) {
        problem = path + ": too large for a face detector model";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = path + ": cannot be opened";
        return std::nullopt;
    }
    face_detector_model model;
    try {
        dlib::deserialize(model, in);
    } catch (const std::exception& failure) {
        // dlib's serialisation_error for damaged data; bad_alloc and the like
        // for sizes that a damaged file makes up.
        problem = path + ": damaged (" + failure.what() + ")";
        return std::nullopt;
    }
    // A valid model followed by extra bytes is rejected rather than read partly.
    if (in.peek() != std::ifstream::traits_type::eof()) {
        problem = path + ": unexpected bytes after the model";
        return std::nullopt;
    }
    if (!has_the_expected_shape(model)) {
        problem = path + ": not a frontal-face detector model";
        return std::nullopt;
    }
    return model;
}

face_detector_model bundled_or_built_in_face_detector(std::ostream& notices)
{
    const std::string path = NSBundle::mainBundle().pathForResource(face_detector_resource_name,
                                                                    face_detector_resource_type);
    std::string problem;
    // An empty path means the bundle lookup found no resource.
    if (path.empty()) {
        problem = std::string("the bundle holds no ") + face_detector_resource_name + "."
            + face_detector_resource_type;
    } else if (std::optional<face_detector_model> model = read_face_detector(path, problem)) {
        return std::move(*model);
    }
    notices << "CIDetector: " << problem
            << "; building the face detector from dlib's built-in model instead (slow)" << std::endl;
    // Reached after any failure above, once the reason has been written to notices.
    return dlib::get_frontal_face_detector();
}

} // namespace ci_faces
