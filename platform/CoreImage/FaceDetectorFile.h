#pragma once

#include <dlib/image_processing/frontal_face_detector.h>

#include <optional>
#include <ostream>
#include <string>

// The face detector's model as a file of the bundle. dlib builds its
// frontal-face detector from a compressed form inside the library, which
// takes about a quarter of a second of one core in every process; the same
// model written with dlib's plain serialisation reads back in milliseconds.
// The build writes that file into the bundle. Not a platform interface.
namespace ci_faces {

using face_detector_model = dlib::frontal_face_detector;

// The bundle resource holding the model: "<name>.<type>".
inline constexpr const char face_detector_resource_name[] = "frontal_face_detector";
inline constexpr const char face_detector_resource_type[] = "dat";

// Writes the model to path with dlib's plain serialisation, through a
// temporary file beside it that is renamed into place, so a failed write
// leaves no partial file. Throws std::runtime_error (a std::system_error
// naming the step) on failure.
void write_face_detector(const face_detector_model& model, const std::string& path);

// Reads a model written by write_face_detector. Returns nullopt and sets
// problem to the reason when the file is missing, damaged, has bytes past
// the model, or holds a model of another shape (not 80 x 80 windows).
std::optional<face_detector_model> read_face_detector(const std::string& path, std::string& problem);

// The model for this process: the bundle's file when it reads, else dlib's
// built-in model built the slow way, after saying why on notices.
face_detector_model bundled_or_built_in_face_detector(std::ostream& notices);

} // namespace ci_faces
