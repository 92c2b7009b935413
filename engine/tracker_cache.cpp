#include "tracker_cache.h"

#include "Foundation/FileReading.h"
#include "Foundation/ThreadSafety.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include <optional>
#include <string>

namespace tavro {

namespace {

// A copy that shares no pixels with the original: the fit writes into the
// shape model's parameters, and no two faces may share a model.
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

struct kept_tracker {
    Mutex mutex;
    std::string path GUARDED_BY(mutex);
    // The bytes the kept tracker was read from; empty when none is kept.
    std::string bytes GUARDED_BY(mutex);
    face_tracker tracker GUARDED_BY(mutex);
};

kept_tracker& kept()
{
    static kept_tracker instance;
    return instance;
}

} // namespace

face_tracker load_tracker_once(const char* path)
{
    // Reading the bytes costs a small part of parsing them, and comparing
    // them is the one test of sameness no quick rewrite of the file escapes.
    const std::optional<std::string> bytes = path == nullptr
        ? std::nullopt
        : NSReadRegularFile(path, nullptr, static_cast<std::size_t>(max_tracker_file_bytes));
    if (!bytes || bytes->empty())
        return load_tracker(path);
    kept_tracker& cache = kept();
    MutexLock lock(cache.mutex);
    if (cache.bytes.empty() || cache.path != path || cache.bytes != *bytes) {
        cache.bytes.clear();
        cache.tracker = load_tracker(path);
        // Only a usable tracker is kept: a broken file is read and reported
        // again on every use, as before.
        if (cache.tracker.smodel.V.empty())
            return face_tracker();
        cache.path = path;
        cache.bytes = *bytes;
    }
    return deep_copy(cache.tracker);
}

} // namespace tavro
