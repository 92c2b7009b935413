#include "tracker_cache.h"

#include "Foundation/NSBundle.h"
#include "Foundation/ThreadSafety.h"
#include "resource_paths.h"

#include <optional>
#include <string>

namespace tavro {

namespace {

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

checked_tracker load_tracker_once(const std::string& path)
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

checked_tracker load_bundled_tracker()
{
    const std::string path = tracker_file_path();
    if (path.empty())
        return checked_tracker{face_tracker(),
                               "the bundle " + NSBundle::mainBundle().resourcePath()
                                   + " holds no tracker data file face_tracker_file_tavro_v1.tracker"};
    checked_tracker read = load_tracker_once(path);
    if (!read.problem.empty())
        read.problem = "tracker data file " + path + ": " + read.problem;
    return read;
}

} // namespace tavro
