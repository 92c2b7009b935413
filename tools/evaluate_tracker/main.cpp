// Measures how well a tracker data file fits labelled photos, running each
// photo through the conversion's own face finding and tracking:
//   evaluate_tracker --images DIR --labels DIR [--subjects 60-69 or 1-14,29-69]
//                    [--model FILE] [--draw DIR] [--per-photo]
// Without --model the bundle's tracker data file is used. See kUsage.

#include "command_line.h"
#include "evaluation.h"
#include "landmark_layout.h"
#include "output_file.h"
#include "output_target.h"
#include "quiet_stdout.h"
#include "tool_main.h"

#include "ImageIO/ImageIO.h"
#include "memory_limits.h"
#include "resource_paths.h"
#include "tracker_file_check.h"

#include <filesystem>
#include <iomanip>
#include <iostream>

using namespace tavro_training;

namespace {

void print_summary(const evaluation_summary& s)
{
    // Four fixed decimals; cout keeps this formatting afterwards.
    std::cout << std::fixed << std::setprecision(4) << "photos " << s.photos << ", faces found " << s.found
              << ", tracked " << s.tracked << "\n"
              << "anchor error: mean " << s.anchor_mean << ", median " << s.anchor_median << "\n"
              << "all points:   mean " << s.all_points_mean << ", median " << s.all_points_median << "\n"
              << "initial placement (anchors): mean " << s.initial_mean << ", median " << s.initial_median
              << "\n"
              << "labels projected onto the shape model: mean " << s.projected_mean << ", median "
              << s.projected_median << "\n"
              << "fit started from the labels: mean " << s.from_labels_mean << ", median "
              << s.from_labels_median << "\n"
              << "per anchor (label: mean):";
    // per_anchor_mean is read by anchor index in the order of anchors, so it must hold at least
    // anchors.size() values.
    for (size_t k = 0; k < anchors.size(); ++k)
        std::cout << " " << anchors[k].label << ": " << s.per_anchor_mean[k];
    std::cout << "\n";
}

// Printed to standard output for --help; its exit statuses are what run and prepare_drawings throw
// for.
const char* const kUsage =
    "Usage: evaluate_tracker --images DIR --labels DIR [OPTION...]\n"
    "       evaluate_tracker --help\n"
    "\n"
    "Runs every labelled photo DIR/NAME.jpg|png (labels: the --labels folder's\n"
    "NAME.pts, 68 points each) through the conversion's face finding and\n"
    "tracking and prints the errors over the outer eye corners' distance.\n"
    "\n"
    "  --images DIR      the photos (required)\n"
    "  --labels DIR      their label files (required)\n"
    "  --subjects LIST   subjects measured, ranges separated by commas (default\n"
    "                    all; e.g. 60-69 or 1-14,29-69)\n"
    "  --model FILE      the tracker data file (default: the bundle's)\n"
    "  --draw DIR        write every tracked region with its landmarks to\n"
    "                    DIR/NAME.png (made when missing; never over an input,\n"
    "                    nor into the --images folder)\n"
    "  --per-photo       a line of figures for every photo\n"
    "\n"
    "A photo whose labelled outer eye corners coincide is reported on standard\n"
    "error and left out of the figures. Progress goes to standard error, the\n"
    "figures to standard output.\n"
    "\n"
    "Exit status:\n"
    "  0  measured, the figures written\n"
    "  1  failed: a model file the converter's check refuses, unreadable photos\n"
    "     or labels (a label file that is not a regular file, holds no 68\n"
    "     points, or points far outside its photo), no labelled photo, a --draw\n"
    "     folder that cannot be made or takes no file, a drawing that could not\n"
    "     be written, figures that could not be written to standard output\n"
    "  2  bad usage: unknown or missing options, an empty name, bad --subjects,\n"
    "     a --draw folder that is the --images folder, or where a drawing would\n"
    "     replace an input or something other than a file\n";

subject_set subjects_from(const command_line& cl)
{
    // Without --subjects, the default range takes in every subject number up to 999999999.
    const std::string text = cl.text("subjects", "1-999999999");
    try {
        return parse_subject_set(text);
    } catch (const std::invalid_argument&) {
        // A parse failure becomes a usage error, exit 2 in kUsage.
        throw usage_error("--subjects " + text + ": not subject ranges such as 1-14,29-69");
    }
}

// The photos whose labels can be measured against; the others are named
// on standard error.
std::vector<labelled_photo> measurable(std::vector<labelled_photo> photos)
{
    std::vector<labelled_photo> kept;
    for (labelled_photo& photo : photos) {
        // An empty problem means the labels can be measured, for example outer eye corners that do
        // not coincide.
        const std::string problem = label_problem(photo.labels);
        if (problem.empty())
            kept.push_back(std::move(photo));
        else
            std::cerr << "evaluate_tracker: labels " << photo.label_path << ": " << problem
                      << "; left out of the figures\n";
    }
    return kept;
}

std::string drawing_path(const std::string& dir, const labelled_photo& photo)
{
    // write_drawing builds its path the same way from the result's name, so the names checked here
    // are the names written later.
    return (std::filesystem::path(dir) / (photo.name + ".png")).string();
}

// Makes the drawings' folder and checks every drawing's name before the
// measuring: none may replace a photo, a label file or the model, nor
// something other than a file.
void prepare_drawings(const std::string& dir, const std::vector<labelled_photo>& photos, const std::string& model)
{
    // An empty problem string means the folder exists or was made.
    if (const std::string problem = makeOutputFolder(dir); !problem.empty())
        throw std::runtime_error("--draw " + dir + ": cannot make the folder: " + problem);
    // The model is listed too, so that no drawing can replace it.
    std::vector<std::string> inputs{model};
    for (const labelled_photo& photo : photos) {
        inputs.push_back(photo.image_path);
        inputs.push_back(photo.label_path);
    }
    // Every name is checked before the measuring, so a bad one fails before any time is spent on
    // photos.
    for (const labelled_photo& photo : photos) {
        const std::string path = drawing_path(dir, photo);
        if (const auto problem = checkOutputTarget(inputs, path)) {
            const std::string message = "--draw " + path + ": " + outputProblemText(*problem);
            // A folder that takes no file is a failure (exit 1); a name that would replace an
            // input or a non-file is a usage error (exit 2), as kUsage lists.
            if (*problem == OutputProblem::FolderRefusesFiles)
                throw std::runtime_error(message);
            throw usage_error(message);
        }
    }
}

// Drawings among the photos would be measured by the next run (and
// trained on by the trainer) as photos of their own.
void refuse_drawings_among_photos(const std::string& draw, const std::string& images)
{
    std::error_code error;
    // The error_code overload does not throw; when either folder does not exist yet it reports
    // false, so a --draw folder still to be made passes here.
    if (std::filesystem::equivalent(draw, images, error))
        throw usage_error("--draw " + draw + ": it is the --images folder; the drawings would be taken for photos");
}

void write_drawing(const std::string& dir, const photo_result& r)
{
    const std::string path = (std::filesystem::path(dir) / (r.name + ".png")).string();
    try {
        // ImageIO's error is rethrown as runtime_error naming the drawing's path.
        ImageIO::writeImage(r.drawn, path, ImageIO::ImageFormat::PNG);
    } catch (const ImageIOError& error) {
        throw std::runtime_error("--draw " + path + ": " + error.reason());
    }
}

// The order matters: usage is checked first, then the model is checked once, then the folders,
// then the photos are listed and the drawing names checked, all before any photo is measured.
int run(int argc, char** argv)
{
    const command_line cl(argc, argv, {"images", "labels", "subjects", "model", "draw"}, {"per-photo"});
    if (cl.wants_help()) {
        std::cout << kUsage;
        return 0;
    }
    if (!cl.has("images") || !cl.has("labels"))
        throw usage_error("--images DIR and --labels DIR are required");
    const std::string images = cl.path("images", ""), labels = cl.path("labels", "");
    const bool draw = cl.has("draw");
    const std::string draw_dir = cl.path("draw", "");
    // Refused before the model is read or any folder is made.
    if (draw)
        refuse_drawings_among_photos(draw_dir, images);
    const subject_set subjects = subjects_from(cl);
    const std::string model = cl.path("model", tavro::tracker_file_path());
    // An empty path means the bundle holds no tracker file.
    if (model.empty())
        throw std::runtime_error("no tracker data file in the bundle");
    // Refused as the converter refuses it, before any photo is measured: a
    // broken file would otherwise be measured as a model that fits nothing,
    // or hang OpenCV's parser. Read once: every photo is measured from the
    // very bytes checked, whatever becomes of the file meanwhile.
    tavro::checked_tracker checked = tavro::read_checked_tracker(model);
    if (!checked.problem.empty())
        throw std::runtime_error((cl.has("model") ? "--model " : "the bundle's model ") + model + ": "
                                 + checked.problem);
    for (const char* folder : {"images", "labels"}) {
        std::error_code error;
        // is_directory with an error_code returns false for a missing path instead of throwing.
        if (!std::filesystem::is_directory(cl.text(folder, ""), error))
            throw std::runtime_error(std::string("--") + folder + " " + cl.text(folder, "") + ": not a folder");
    }
    // Unmeasurable photos are dropped before the emptiness test, so a set of only such photos also
    // fails.
    const auto photos = measurable(list_labelled_photos(images, labels, subjects));
    if (photos.empty())
        throw std::runtime_error("no labelled photos of those subjects");
    // Prepared only now, because the drawing names come from the photo list.
    if (draw)
        prepare_drawings(draw_dir, photos, model);
    std::vector<photo_result> results;
    {
        // Held for the evaluation only, so that standard output carries just the figures printed
        // below; progress goes to stderr.
        const quiet_stdout quiet;
        // draw asks the evaluation to render each result's drawn image.
        results = evaluate_photos(photos, checked.tracker, draw, stderr);
    }
    for (const photo_result& r : results) {
        if (cl.has("per-photo"))
            std::cout << r.name << (r.found ? "" : " not found") << (r.tracked ? "" : " untracked")
                      << std::fixed << std::setprecision(4) << " anchor " << r.anchor << " all "
                      << r.all_points << " initial " << r.initial_anchor << "\n";
        // Only tracked results are drawn; an untracked photo gets no file.
        if (draw && r.tracked)
            write_drawing(draw_dir, r);
    }
    print_summary(summarise(results));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    removeOutputsOnInterrupt("evaluate_tracker: interrupted\n", ToolOutputs::Several);
    tavro::avoid_thread_pool_under_memory_limit();
    // Any exception run throws is handed to run_tool.
    return run_tool("evaluate_tracker", [&] { return run(argc, argv); });
}
