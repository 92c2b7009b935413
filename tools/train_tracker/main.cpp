// Trains the tracker data file from annotated photos:
//   train_tracker --data ../shared/data/fgnet --out resources/face_tracker_file_tavro_v1.tracker
// Options: --subjects 1-69 (the subjects trained on: ranges separated by
// commas, e.g. 1-14,29-69), --no-mirror, and the
// training settings --width, --variance, --variance-scale (see
// tools/common/shape_trainer.h), --template, --shift, --sigma,
// --ridge, --dense, --jitter, --jitter-scale, --jitter-angle, --sub-unit-phase (see
// tools/common/patch_trainer.h), --initialiser-frames (see
// tools/common/trainer.h); --initialiser-from FILE takes the
// initialiser (reference and offsets) from an earlier file instead of
// measuring it, for quick trials of the other settings.

#include "command_line.h"
#include "quiet_stdout.h"
#include "tool_main.h"
#include "trainer.h"

#include <opencv2/core/persistence.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>

using namespace tavro_training;

namespace {

initialiser_fit initialiser_in(const std::string& path)
{
    cv::FileStorage fs(path, cv::FileStorage::READ);
    const cv::FileNode d = fs["ft object"]["detector"];
    if (d.empty())
        throw std::runtime_error("no initialiser in " + path);
    initialiser_fit fit;
    fit.offset = {float(d["x offset"]), float(d["y offset"]), float(d["z offset"])};
    d["reference"] >> fit.reference;
    return fit;
}

training_settings settings_from(const command_line& cl, const subject_set& subjects)
{
    training_settings s;
    s.mirror = !cl.has("no-mirror");
    s.initialiser_frames = cl.has("initialiser-frames");
    s.patch.sub_unit_phase = cl.has("sub-unit-phase");
    s.shape.reference_width = cl.number("width", s.shape.reference_width);
    s.shape.kept_variance = cl.number("variance", s.shape.kept_variance);
    s.shape.variance_scale = cl.number("variance-scale", s.shape.variance_scale);
    s.patch.template_size = int(cl.number("template", s.patch.template_size));
    s.patch.max_shift = int(cl.number("shift", s.patch.max_shift));
    s.patch.sigma = cl.number("sigma", s.patch.sigma);
    s.patch.ridge = cl.number("ridge", s.patch.ridge);
    s.patch.dense_radius = int(cl.number("dense", s.patch.dense_radius));
    s.patch.jittered_copies = int(cl.number("jitter", s.patch.jittered_copies));
    s.patch.jitter_scale = cl.number("jitter-scale", s.patch.jitter_scale);
    s.patch.jitter_angle = cl.number("jitter-angle", s.patch.jitter_angle);
    if (cl.has("initialiser-from"))
        s.fixed_initialiser = initialiser_in(cl.text("initialiser-from", ""));
    s.description = "tavro landmark model, trained on subjects " + subjects.text();
    return s;
}

int run(int argc, char** argv)
{
    const command_line cl(argc, argv,
                          {"data", "out", "subjects", "width", "variance", "variance-scale", "template",
                           "shift", "sigma", "ridge", "dense", "jitter", "jitter-scale", "jitter-angle",
                           "initialiser-from"},
                          {"no-mirror", "initialiser-frames", "sub-unit-phase"});
    if (!cl.has("data") || !cl.has("out")) {
        std::cerr << "usage: train_tracker --data DIR --out FILE [--subjects 1-69]\n";
        return 2;
    }
    const std::filesystem::path data = cl.text("data", "");
    const subject_set subjects = parse_subject_set(cl.text("subjects", "1-69"));
    const training_settings settings = settings_from(cl, subjects);
    const auto photos = list_labelled_photos((data / "images").string(), (data / "labels").string(),
                                             subjects);
    const auto start = std::chrono::steady_clock::now();
    training_summary summary;
    tracker_data model;
    {
        const quiet_stdout quiet;
        model = train_tracker(photos, settings, &summary, stderr);
    }
    write_tracker_file(model, cl.text("out", ""));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "wrote " << cl.text("out", "") << ": " << summary.photos << " photos, " << summary.samples
              << " faces, " << summary.placements << " framed, " << summary.shape_parameters
              << " shape parameters, offsets " << model.offset << ", " << seconds << " s\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return run_tool("train_tracker", [&] { return run(argc, argv); });
}
