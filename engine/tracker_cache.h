#pragma once

#include "face_tracker.h"

namespace tavro {

// Requires: path is null or names a file (it may be missing).
// Gives: what load_tracker(path) gives, as a tracker of the caller's own
// (no matrix shared with any other). Parsing the file costs about as much
// as the rest of a face's fit, and every face of every conversion reads
// the same file, so a sound tracker is kept after its first read and copied
// from then on, for as long as the file at that path holds the same bytes.
// A file that gives no usable tracker is read, and reported, every time.
// Safe from any thread.
face_tracker load_tracker_once(const char* path);

} // namespace tavro
