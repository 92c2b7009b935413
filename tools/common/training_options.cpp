#include "training_options.h"

namespace tavro_training {

const std::set<std::string> training_options{
    "data",  "out",   "subjects", "width",  "variance",     "variance-scale", "template",        "shift",
    "sigma", "ridge", "dense",    "jitter", "jitter-scale", "jitter-angle",   "initialiser-from"};
const std::set<std::string> training_switches{"no-mirror", "initialiser-frames", "sub-unit-phase"};

// The options' values, each checked to lie where training gives a usable
// model, before any work.
training_settings training_settings_from(const command_line& cl)
{
    training_settings s;
    s.mirror = !cl.has("no-mirror");
    s.initialiser_frames = cl.has("initialiser-frames");
    s.patch.sub_unit_phase = cl.has("sub-unit-phase");
    s.shape.reference_width = cl.number("width", s.shape.reference_width, 20, 500);
    s.shape.kept_variance = cl.number("variance", s.shape.kept_variance, 0, 1, false);
    s.shape.variance_scale = cl.number("variance-scale", s.shape.variance_scale, 0, 100, false);
    // The patch trainer holds a template-area square of sums for each of
    // the 80 model landmarks, 80 x N^4 x 8 bytes, and its time grows as N^4
    // too: at 41 about 2 GB and 56 times the default's time; at 101 some
    // 67 GB, past the machines the tools run on.
    s.patch.template_size = cl.whole_number("template", s.patch.template_size, 3, 41);
    s.patch.max_shift = cl.whole_number("shift", s.patch.max_shift, 1, 50);
    s.patch.dense_radius = cl.whole_number("dense", s.patch.dense_radius, 0, 50);
    s.patch.sigma = cl.number("sigma", s.patch.sigma, 0, 20, false);
    s.patch.ridge = cl.number("ridge", s.patch.ridge, 0, 1e6, false);
    s.patch.jittered_copies = cl.whole_number("jitter", s.patch.jittered_copies, 0, 20);
    s.patch.jitter_scale = cl.number("jitter-scale", s.patch.jitter_scale, 0, 1);
    s.patch.jitter_angle = cl.number("jitter-angle", s.patch.jitter_angle, 0, 1);
    return s;
}

} // namespace tavro_training
