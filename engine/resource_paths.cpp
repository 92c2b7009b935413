#include "resource_paths.h"

#include "Foundation/NSBundle.h"

#include <string>

namespace tavro {

namespace {
// Each thread keeps its own copy of the last answer, so a returned pointer
// stays valid while other threads ask for paths.
const char* bundle_path(std::string& slot, const char* name, const char* type)
{
    slot = NSBundle::mainBundle().pathForResource(name, type);
    return slot.c_str();
}
} // namespace

const char* haarcascade_path()
{
    thread_local std::string path;
    return bundle_path(path, "haarcascade_frontalface_default", "xml");
}

const char* tracker_file_path()
{
    thread_local std::string path;
    return bundle_path(path, "face_tracker_file_tavro_v1", "tracker");
}

} // namespace tavro
