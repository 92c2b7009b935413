#pragma once

#include "tracker_file_check.h"

#include <string>

namespace tavro {

// Requires nothing of the path.
// Gives: what read_checked_tracker(path) gives, the tracker a copy of the
// caller's own (no matrix shared with any other). Parsing the file costs
// about as much as the rest of a face's fit, and every conversion reads the
// same file, so a sound tracker is kept after its first read, paired with
// the very bytes it was parsed from, and copied for as long as the file
// holds those bytes. The file is read once a call, and only that reading
// is checked and parsed: a file replaced or rewritten meanwhile gives
// either the tracker of the bytes read or their problem. Bytes refused are
// never kept: a file that gives a problem gives it on every call, never a
// tracker kept from other bytes. Safe from any thread; memory running out
// while the file is read, parsed or copied gives the default tracker and
// memory_problem.
checked_tracker load_tracker_once(const std::string& path);

// The bundle's tracker data file (tracker_file_path) through
// load_tracker_once. The problem, if any, is one line naming the file
// ("tracker data file PATH: " and the problem), or the bundle folder when it
// holds none.
checked_tracker load_bundled_tracker();

// Gives a copy of `tracker` that shares no matrix with it: the fit writes
// into the shape model's parameters, and no two faces may share a model.
face_tracker deep_copy(const face_tracker& tracker);

} // namespace tavro
