#pragma once

#include "initialiser_offsets.h"
#include "labelled_photos.h"
#include "patch_trainer.h"
#include "shape_trainer.h"
#include "tracker_writer.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tavro_training {

struct training_settings {
    shape_training_settings shape;
    patch_training_settings patch;
    bool mirror = true; // add every photo mirrored, landmarks swapped
    // Every face the initialiser's detection found is also sampled in the
    // frame the initialiser's placement gives it (upright, scaled by the
    // detected rectangle), the frame of the tracker's first search.
    bool initialiser_frames = false;
    std::string description; // stored as the file's "fname"
    // When set, the initialiser to use instead of measuring it (which
    // spends most of the training time in face detection).
    std::optional<initialiser_fit> fixed_initialiser;
};

struct training_summary {
    int photos = 0;
    int samples = 0;          // labelled faces, mirrored ones included
    int placements = 0;       // faces the initialiser's detection framed
    int shape_parameters = 0; // columns of V
};

// Trains the whole tracker from labelled photos: the shape model, the patch
// experts and the initialiser (whose offsets come from running the
// conversion's face finding on every photo). Each stage's progress goes
// to `progress_to` when given (see progress.h). The same photos and
// settings give the same data.
tracker_data train_tracker(const std::vector<labelled_photo>& photos, const training_settings& settings,
                           training_summary* summary = nullptr, std::FILE* progress_to = nullptr);

} // namespace tavro_training
