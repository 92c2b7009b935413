/*
 * Makes a fresh temporary bundle folder for each scoped_bundle, unique across processes and
 * objects through the process id and a counter, fills it with the model files and points the main
 * bundle at it; destruction restores the earlier path and removes the folder. shared_data_dir
 * reports the shared photo folder only when it holds an fgnet subfolder.
 */
#include "test_bundle.h"

#include "Foundation/NSBundle.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavro_test {

scoped_bundle::scoped_bundle(bool with_cascade)
{
    static std::atomic<int> counter{0};
    const fs::path dir = fs::temp_directory_path()
        / ("tavro-bundle-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // A folder left by an earlier process with the same id is cleared, so the bundle starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path_ = dir.string();
    if (with_cascade)
        copy_in(TAVRO_SYSTEM_CASCADE, "haarcascade_frontalface_default.xml");
    // The system face detector's model, so that a test's first detection
    // does not build it the slow way.
    std::error_code missing;
    // The error_code form turns a missing or unreadable model into false instead of an exception,
    // and the bundle then goes without it.
    if (fs::is_regular_file(TAVRO_FACE_DETECTOR_FILE, missing))
        copy_in(TAVRO_FACE_DETECTOR_FILE, "frontal_face_detector.dat");
    previous_ = NSBundle::mainBundle().resourcePath();
    NSBundle::mainBundle().setResourcePath(path_);
}

scoped_bundle::~scoped_bundle()
{
    NSBundle::mainBundle().setResourcePath(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void scoped_bundle::put(const std::string& name, const std::string& contents) const
{
    std::ofstream out(fs::path(path_) / name, std::ios::binary);
    out << contents;
    // A failed open or write leaves the stream failed, and the test stops here.
    if (!out)
        throw std::runtime_error("cannot write bundle file " + name);
}

void scoped_bundle::copy_in(const std::string& from, const std::string& name) const
{
    fs::copy_file(from, fs::path(path_) / name, fs::copy_options::overwrite_existing);
}

std::string shared_data_dir()
{
    const fs::path dir = fs::path(TAVRO_SHARED_DATA_DIR);
    std::error_code error;
    if (!fs::is_directory(dir / "fgnet", error))
        return {};
    // With an error_code, a failure gives an empty path, so the caller gets "".
    return fs::canonical(dir, error).string();
}

} // namespace tavro_test
