#include "tracker_cache.h"

#include "Foundation/NSBundle.h"
#include "Foundation/ThreadSafety.h"
#include "memory_limits.h"
#include "resource_paths.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <string>

namespace tavro {

namespace {

constexpr const char* tracker_file_name = "face_tracker_file_tavro_v1.tracker";

// The tracker parsed from `bytes`, the file's bytes at `path` when it was
// read; nothing is kept (bytes empty) until a file gives a usable tracker.
struct kept_tracker {
    Mutex mutex;
    std::string path GUARDED_BY(mutex);
    std::string bytes GUARDED_BY(mutex);
    face_tracker tracker GUARDED_BY(mutex);
};

kept_tracker& kept()
{
    static kept_tracker instance;
    return instance;
}

} // namespace

face_tracker deep_copy(const face_tracker& kept)
{
    face_tracker copy;
    copy.tracking = kept.tracking;
    copy.points = kept.points;
    copy.detector.fname = kept.detector.fname;
    copy.detector.offset = kept.detector.offset;
    copy.detector.reference = kept.detector.reference.clone();
    copy.smodel.p = kept.smodel.p.clone();
    copy.smodel.V = kept.smodel.V.clone();
    copy.smodel.e = kept.smodel.e.clone();
    copy.smodel.C = kept.smodel.C.clone();
    copy.pmodel.reference = kept.pmodel.reference.clone();
    copy.pmodel.patches.resize(kept.pmodel.patches.size());
    for (size_t i = 0; i < kept.pmodel.patches.size(); ++i)
        copy.pmodel.patches[i].P = kept.pmodel.patches[i].P.clone();
    return copy;
}

namespace {

checked_tracker load_within_memory(const std::string& path)
{
    // Reading the bytes costs a small part of parsing them, and comparing
    // them is the one test of sameness no quick rewrite of the file escapes.
    // This reading is the only one: what is compared, checked and parsed
    // below are these bytes, whatever happens to the file meanwhile.
    std::string problem;
    const std::optional<std::string> bytes = read_tracker_file_bytes(path, problem);
    if (!bytes)
        return checked_tracker{face_tracker(), problem};
    kept_tracker& cache = kept();
    MutexLock lock(cache.mutex);
    if (cache.bytes.empty() || cache.path != path || cache.bytes != *bytes) {
        checked_tracker read = parse_checked_tracker(*bytes);
        // Only a usable tracker is kept, with the bytes it came from: a
        // refused file is read, and reported, on every use.
        if (!read.problem.empty())
            return read;
        cache.bytes.clear();
        cache.tracker = std::move(read.tracker);
        cache.path = path;
        cache.bytes = *bytes;
    }
    return checked_tracker{deep_copy(cache.tracker), ""};
}

} // namespace

checked_tracker load_tracker_once(const std::string& path)
{
    try {
        return load_within_memory(path);
    } catch (const std::exception& error) {
        if (means_out_of_memory(error))
            return checked_tracker{face_tracker(), memory_problem(error)};
        throw;
    }
}

checked_tracker load_bundled_tracker()
{
    const std::string path = tracker_file_path();
    if (path.empty()) {
        // The bundle finds only regular files; something else by the file's
        // name (a folder, a FIFO, a device, a link to nothing) is named as
        // such rather than passed over.
        const std::string bundle = NSBundle::mainBundle().resourcePath();
        const std::filesystem::path expected = std::filesystem::path(bundle) / tracker_file_name;
        std::error_code error;
        if (std::filesystem::symlink_status(expected, error).type() != std::filesystem::file_type::not_found
            && !error)
            return checked_tracker{face_tracker(),
                                   "tracker data file " + expected.string() + ": not a regular file"};
        return checked_tracker{face_tracker(),
                               "the bundle " + bundle + " holds no tracker data file " + tracker_file_name};
    }
    checked_tracker read = load_tracker_once(path);
    if (!read.problem.empty())
        read.problem = "tracker data file " + path + ": " + read.problem;
    return read;
}

} // namespace tavro
