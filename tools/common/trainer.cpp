/*
 * Turns labelled photos into the tracker data: process_photos reads every photo in parallel into
 * grey faces and labelled shapes (plus their mirror images), and, unless a fixed initialiser is
 * given, runs the conversion's face finding to collect detected rectangles and placement samples.
 * train_tracker then fits the shape model to all shapes and either takes the fixed initialiser or
 * estimates one from the placements. It feeds every face to one patch_trainer, optionally with the
 * initialiser's first-search frame, and packs the results with assemble. Each photo's results sit
 * in its own slot of a vector sized up front, so their order follows the photo list and not the
 * thread schedule.
 */
#include "trainer.h"

#include "conversion_path.h"
#include "initialiser_offsets.h"
#include "landmark_layout.h"
#include "progress.h"
#include "reference_frame.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavro_training {
namespace {

// One labelled face: its single-channel image and its landmark positions, both in the photo's own
// pixels.
struct face_sample {
    cv::Mat grey;
    std::vector<cv::Point2f> shape;
    // The initialiser's detection of this face, in the photo's pixels,
    // when it found one.
    std::optional<cv::Rect> detected;
};

// What one photo contributes: its labelled faces (the photo and, when
// mirroring, its mirror image) and the faces the detection framed.
struct photo_yield {
    // One entry per view: the photo first, then its mirror image when mirroring.
    std::vector<face_sample> faces;
    // Placement samples in the coordinates of the found region, and only from the unmirrored view.
    std::vector<placement_sample> placements;
};

// Always adds the view's grey face. When detect is set, it also searches the working image, keeps
// a placement only when the found face contains the labelled centroid, and records that face's
// rectangle in photo pixels on the face just added.
void add_view(const cv::Mat& rgbx, const std::vector<cv::Point2f>& shape, bool detect, photo_yield& out)
{
    cv::Mat grey;
    cv::cvtColor(rgbx, grey, cv::COLOR_RGB2GRAY);
    out.faces.push_back({grey, shape, std::nullopt});
    if (!detect)
        return;

    // scale relates working-image pixels to photo pixels: points are multiplied by it going in,
    // and the found rectangle is divided by it coming back.
    double scale = 1.0;
    const cv::Mat working = working_image(rgbx, scale);
    std::vector<cv::Point2f> scaled = shape;
    for (auto& p : scaled)
        p *= float(scale);
    // The search is seeded with the centroid of the labelled shape, in working-image pixels.
    const found_face found = find_face_like_conversion(working, centroid(scaled));
    if (!found.face_found)
        return;
    // found.face is relative to the region's top left, so the shape is moved into that same frame
    // before the containment test and the placement.
    for (auto& p : scaled)
        p -= cv::Point2f(found.region.rect.tl());
    // A rectangle that misses the face teaches the offsets nothing.
    if (!found.face.contains(cv::Point(centroid(scaled))))
        return;
    out.placements.push_back({found.face, scaled});
    // Adding the region's corner back gives the rectangle in working-image pixels.
    const cv::Rect in_working = found.face + found.region.rect.tl();
    // Rounded back to photo pixels. For example, at scale 0.5 a working x of 101 becomes 202 and a
    // width of 75 becomes 150. back() is the face pushed at the top of this call.
    out.faces.back().detected = cv::Rect(
        int(std::lround(in_working.x / scale)), int(std::lround(in_working.y / scale)),
        int(std::lround(in_working.width / scale)), int(std::lround(in_working.height / scale)));
}

photo_yield process_photo(const labelled_photo& photo, bool mirror, bool detect)
{
    photo_yield out;
    const cv::Mat rgbx = load_rgbx(photo.image_path);
    // The labels are checked against the photo's size before any shape is built from them.
    check_labels_on_photo(photo, rgbx.size());
    const std::vector<cv::Point2f> shape = model_from_labels(photo.labels);
    add_view(rgbx, shape, detect, out);
    // The detector's framing of mirror images would add little to the
    // offsets but double the time spent detecting.
    if (mirror) {
        cv::Mat flipped;
        cv::flip(rgbx, flipped, 1);
        // The value is copied out first because the next push_back may reallocate faces and leave
        // a reference into it dangling.
        const std::optional<cv::Rect> detected = out.faces.front().detected;
        // detect is false here, so the mirror gets no search of its own; its rectangle is the
        // original's, reflected below.
        add_view(flipped, mirror_shape(shape, rgbx.cols), false, out);
        // The rectangle is reflected across the vertical axis. For example, with 1000 columns, x =
        // 100 and width 200 (br.x = 300), the mirror gets x = 700, spanning 700 to 900.
        if (detected)
            out.faces.back().detected = cv::Rect(rgbx.cols - detected->br().x, detected->y, detected->width,
                                                 detected->height);
    }
    return out;
}

// An m x 2 CV_32S matrix, one row per connected pair, holding the pair's two indices.
cv::Mat connection_matrix()
{
    const auto pairs = connections();
    cv::Mat C(int(pairs.size()), 2, CV_32S);
    for (size_t k = 0; k < pairs.size(); ++k) {
        C.at<int>(int(k), 0) = pairs[k][0];
        C.at<int>(int(k), 1) = pairs[k][1];
    }
    return C;
}

// A stage's progress when it is wanted.
std::unique_ptr<progress> stage(const char* name, size_t total, std::FILE* to)
{
    // Null when no stream is given, so every caller tests the pointer before advancing.
    return to ? std::make_unique<progress>(name, long(total), to) : nullptr;
}

std::vector<photo_yield> process_photos(const std::vector<labelled_photo>& photos,
                                        const training_settings& settings, std::FILE* progress_to)
{
    // With a fixed initialiser no face finding runs, so the stage is only reading.
    const auto shown = stage(settings.fixed_initialiser ? "reading photos" : "finding faces", photos.size(),
                             progress_to);
    std::vector<photo_yield> yields(photos.size());
    // Each index writes only its own yields slot, so the workers share no output.
    cv::parallel_for_(cv::Range(0, int(photos.size())), [&](const cv::Range& r) {
        for (int k = r.start; k < r.end; ++k) {
            yields[size_t(k)] = process_photo(photos[size_t(k)], settings.mirror,
                                              !settings.fixed_initialiser);
            if (shown)
                shown->advance();
        }
    });
    return yields;
}

// Flattened in photo order, each photo followed by its mirror; the patch loop in train_tracker
// walks the same order.
std::vector<std::vector<cv::Point2f>> labelled_shapes(const std::vector<photo_yield>& yields)
{
    std::vector<std::vector<cv::Point2f>> shapes;
    for (const photo_yield& y : yields)
        for (const face_sample& f : y.faces)
            shapes.push_back(f.shape);
    return shapes;
}

std::vector<placement_sample> framed_faces(const std::vector<photo_yield>& yields)
{
    std::vector<placement_sample> placements;
    for (const photo_yield& y : yields)
        placements.insert(placements.end(), y.placements.begin(), y.placements.end());
    return placements;
}

// The frame of the tracker's first search on a face the initialiser placed
// in `detected`: upright and scaled by the rectangle, whatever the face's
// own turn and size, so the templates also learn the faces as that search
// sees them.
cv::Mat initialiser_frame(const initialiser_fit& initialiser, const cv::Mat& patch_reference,
                          const cv::Rect& detected)
{
    return similarity_onto(patch_reference,
                           place_reference(initialiser.reference, initialiser.offset, detected));
}

// Fields are copied from the fitted parts, the connections are rebuilt, and the templates are
// moved in.
tracker_data assemble(const std::string& description, const initialiser_fit& initialiser,
                      const trained_shape& shape, std::vector<cv::Mat> templates)
{
    tracker_data data;
    data.fname = description;
    data.offset = initialiser.offset;
    data.detector_reference = initialiser.reference;
    data.V = shape.V;
    data.e = shape.e;
    data.C = connection_matrix();
    data.patch_reference = shape.reference;
    data.templates = std::move(templates);
    return data;
}

} // namespace

tracker_data train_tracker(const std::vector<labelled_photo>& photos, const training_settings& settings,
                           training_summary* summary, std::FILE* progress_to)
{
    // Checked before any photo is read.
    if (photos.size() < 2)
        throw std::invalid_argument("train_tracker: needs at least two labelled photos");
    const std::vector<photo_yield> yields = process_photos(photos, settings, progress_to);
    const std::vector<std::vector<cv::Point2f>> shapes = labelled_shapes(yields);
    const std::vector<placement_sample> placements = framed_faces(yields);

    // The shape model comes first: its reference frame is what the patch trainer and the
    // initialiser frames are built on.
    const trained_shape shape = train_shape_model(shapes, settings.shape);
    // With a fixed initialiser, placements is empty because detection was off, and it is not used.
    const initialiser_fit initialiser = settings.fixed_initialiser
        ? *settings.fixed_initialiser
        : estimate_initialiser(placements, settings.shape.reference_width);

    patch_trainer patches(shape.reference, settings.patch);
    {
        // The total is the number of faces, mirrored ones included, which is the number of add
        // calls below.
        const auto shown = stage("training patch experts", shapes.size(), progress_to);
        for (const photo_yield& y : yields)
            for (const face_sample& f : y.faces) {
                std::vector<cv::Mat> frames;
                // Mirrored faces carry the reflected rectangle, so they also get a frame when
                // initialiser_frames is set.
                if (settings.initialiser_frames && f.detected)
                    frames.push_back(initialiser_frame(initialiser, shape.reference, *f.detected));
                // The faces are added one at a time in the flattened order, so the same input
                // gives the same templates.
                patches.add(f.grey, f.shape, frames);
                if (shown)
                    shown->advance();
            }
    }
    // shape_parameters is the number of columns of V.
    if (summary)
        *summary = {int(photos.size()), int(shapes.size()), int(placements.size()), shape.V.cols};
    return assemble(settings.description, initialiser, shape, patches.templates());
}

} // namespace tavro_training
