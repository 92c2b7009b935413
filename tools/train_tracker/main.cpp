// Trains the tracker data file from annotated photos:
//   train_tracker --data ../shared/data/fgnet --out resources/face_tracker_file_tavro_v1.tracker
// See kUsage for the options. Everything that can be checked without
// training is checked first (the options, the labels, the output), and the
// file is written only when the converter's own check takes its text.

#include "command_line.h"
#include "output_file.h"
#include "output_target.h"
#include "quiet_stdout.h"
#include "tool_main.h"
#include "trainer.h"
#include "training_options.h"

#include "face_tracker.h"
#include "memory_limits.h"
#include "tracker_file_check.h"

#include <chrono>
#include <filesystem>
#include <iostream>

using namespace tavro_training;

namespace {

// Printed to standard output by --help, which then returns 0 before any other option is checked.
const char* const kUsage =
    "Usage: train_tracker --data DIR --out FILE [OPTION...]\n"
    "       train_tracker --help\n"
    "\n"
    "Trains the tracker data file from the annotated photos DIR/images/*.jpg|png\n"
    "and their labels DIR/labels/NAME.pts (68 points each) and writes it to FILE,\n"
    "under a temporary name beside it, renamed into place once whole.\n"
    "\n"
    "  --data DIR              the annotated photos (required)\n"
    "  --out FILE              the tracker data file to write (required); not one of\n"
    "                          the photos, labels or the --initialiser-from file\n"
    "  --subjects LIST         subjects trained on, ranges separated by commas\n"
    "                          (default 1-69; e.g. 1-14,29-69)\n"
    "  --no-mirror             do not add every photo mirrored\n"
    "  --width UNITS           reference shape's width, 20 to 500 (default 70)\n"
    "  --variance SHARE        non-rigid variance the shape modes keep, above 0\n"
    "                          up to 1 (default 0.95)\n"
    "  --variance-scale K      multiplies the stored variances, above 0 up to 100\n"
    "                          (default 1)\n"
    "  --template UNITS        template side, a whole number 3 to 41 (default 15;\n"
    "                          memory and time grow as its fourth power: 0.1 GB\n"
    "                          at 15, 0.7 GB at 31, 2.0 GB at 41)\n"
    "  --shift UNITS           shifts trained over, a whole number 1 to 50 (default 10)\n"
    "  --dense UNITS           every shift this near is trained, a whole number 0\n"
    "                          to 50 (default 3)\n"
    "  --sigma UNITS           width of the wanted peak, above 0 up to 20 (default 0.8)\n"
    "  --ridge WEIGHT          ridge weight, above 0 up to 1000000 (default 0.1)\n"
    "  --jitter COPIES         jittered copies of each face, a whole number 0 to 20\n"
    "                          (default 1)\n"
    "  --jitter-scale SD       their log scale's deviation, 0 to 1 (default 0.05)\n"
    "  --jitter-angle RADIANS  their turn's deviation, 0 to 1 (default 0.05)\n"
    "  --sub-unit-phase        sample windows anywhere within half a unit\n"
    "  --initialiser-frames    also sample faces in the initialiser's frames\n"
    "  --initialiser-from FILE take the initialiser from an earlier tracker data\n"
    "                          file (checked as the converter checks it)\n"
    "\n"
    "Progress goes to standard error, a summary line to standard output.\n"
    "\n"
    "Exit status:\n"
    "  0  FILE written, the summary written\n"
    "  1  failed, nothing written: unreadable photos or labels (a label file that\n"
    "     is not a regular file, holds no 68 points, has points far outside its\n"
    "     photo, or whose outer eye corners coincide), fewer than two photos, a\n"
    "     refused --initialiser-from file, a trained model the converter's check\n"
    "     refuses, FILE's folder takes no file or FILE could not be written;\n"
    "     also when the summary could not be written (FILE is written then)\n"
    "  2  bad usage: unknown or missing options, a value out of its range, an\n"
    "     empty name, FILE a name too long, a folder, FIFO or device, an input,\n"
    "     or in a missing folder\n";

// The initialiser (reference and offsets) of an earlier tracker data file,
// read once and checked as the converter checks it.
initialiser_fit initialiser_in(const std::string& path)
{
    // A refused file is thrown as a runtime_error, not a usage_error, which kUsage lists under
    // status 1; only the detector's offset and reference are taken from it.
    const tavro::checked_tracker checked = tavro::read_checked_tracker(path);
    if (!checked.problem.empty())
        throw std::runtime_error("--initialiser-from " + path + ": " + checked.problem);
    initialiser_fit fit;
    fit.offset = checked.tracker.detector.offset;
    fit.reference = checked.tracker.detector.reference.clone();
    return fit;
}

// A malformed list is rethrown as a usage_error (status 2) with an example of the form; an empty
// --subjects value is still parsed.
subject_set subjects_from(const command_line& cl)
{
    const std::string text = cl.text("subjects", "1-69");
    try {
        return parse_subject_set(text);
    } catch (const std::invalid_argument&) {
        throw usage_error("--subjects " + text + ": not subject ranges such as 1-14,29-69");
    }
}

std::vector<labelled_photo> photos_in(const std::filesystem::path& data, const subject_set& subjects)
{
    // Both folders must exist before any photo is listed; a missing one is a runtime_error (status
    // 1), not a usage error.
    for (const char* part : {"images", "labels"}) {
        std::error_code error;
        if (!std::filesystem::is_directory(data / part, error))
            throw std::runtime_error("--data " + data.string() + ": no folder " + (data / part).string());
    }
    std::vector<labelled_photo> photos = list_labelled_photos((data / "images").string(),
                                                              (data / "labels").string(), subjects);
    // Every label is checked before training starts, and the first bad one ends the run with its
    // file's path.
    for (const labelled_photo& photo : photos) {
        if (const std::string problem = label_problem(photo.labels); !problem.empty())
            throw std::runtime_error("labels " + photo.label_path + ": " + problem);
    }
    // With subjects 1-14 and only one labelled photo, the message reads "1 labelled photos of
    // subjects 1-14; training needs at least two".
    if (photos.size() < 2)
        throw std::runtime_error("--data " + data.string() + ": " + std::to_string(photos.size())
                                 + " labelled photos of subjects " + subjects.text()
                                 + "; training needs at least two");
    return photos;
}

// Refuses an output that is an input of the run (a photo, a label file,
// the initialiser's file) or cannot be written, before the training.
void check_output(const std::string& out, const std::vector<labelled_photo>& photos, const command_line& cl)
{
    // The run's inputs are each photo and label path, plus the --initialiser-from file when given.
    // A folder that takes no file is a runtime_error (status 1); every other problem is a
    // usage_error (status 2).
    std::vector<std::string> inputs;
    for (const labelled_photo& photo : photos) {
        inputs.push_back(photo.image_path);
        inputs.push_back(photo.label_path);
    }
    if (cl.has("initialiser-from"))
        inputs.push_back(cl.text("initialiser-from", ""));
    const auto problem = checkOutputTarget(inputs, out);
    if (!problem)
        return;
    const std::string message = "--out " + out + ": " + outputProblemText(*problem);
    if (*problem == OutputProblem::FolderRefusesFiles)
        throw std::runtime_error(message);
    throw usage_error(message);
}

// The converter's own check of the text about to be written: its form and
// every value's range. Gives "" when it takes it.
std::string model_problem(const std::string& text) { return tavro::parse_checked_tracker(text).problem; }

// Everything is checked before training: the options, the output's name, the photos and labels,
// the output against them, and the initialiser file. Training can therefore fail only on its own
// work, the model check or the write.
int run(int argc, char** argv)
{
    const command_line cl(argc, argv, training_options, training_switches);
    if (cl.wants_help()) {
        std::cout << kUsage;
        return 0;
    }
    if (!cl.has("data") || !cl.has("out"))
        throw usage_error("--data DIR and --out FILE are required");
    // The empty default is never used, since both options were required just above.
    const std::string out = cl.path("out", "");
    const subject_set subjects = subjects_from(cl);
    training_settings settings = training_settings_from(cl);
    settings.description = "tavro landmark model, trained on subjects " + subjects.text();
    // The name alone first, so that a name no file can have is refused
    // before the photos are listed; then against the run's inputs.
    check_output(out, {}, cl);
    const auto photos = photos_in(cl.path("data", ""), subjects);
    // The second pass compares OUTPUT with every photo and label found, which needs the listing
    // done first.
    check_output(out, photos, cl);
    // Read only after OUTPUT passed both checks, so a bad OUTPUT is refused before this file is
    // opened.
    if (cl.has("initialiser-from"))
        settings.fixed_initialiser = initialiser_in(cl.path("initialiser-from", ""));

    // The clock starts after all checks, so the reported seconds cover training, the model check
    // and the write.
    const auto start = std::chrono::steady_clock::now();
    training_summary summary;
    tracker_data model;
    {
        // Scoped to the training call alone; the trainer's progress goes to stderr, which is
        // passed to it, and the summary below is written after the scope ends.
        const quiet_stdout quiet;
        model = train_tracker(photos, settings, &summary, stderr);
    }
    const std::string text = tracker_yaml(model);
    // The text is parsed exactly as the converter will parse it; a refusal gives status 1 and
    // nothing is written.
    if (const std::string problem = model_problem(text); !problem.empty()) {
        std::cerr << "train_tracker: the trained model is not usable: " << problem << "; " << out
                  << " not written\n";
        return 1;
    }
    // Written only after the check passed, so a file the converter would refuse never appears at
    // OUT.
    writeOutputFile(out, text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "wrote " << out << ": " << summary.photos << " photos, " << summary.samples << " faces, "
              << summary.placements << " framed, " << summary.shape_parameters
              << " shape parameters, offsets " << model.offset << ", " << seconds << " s\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The same setup as the other tools, done before any work: file-size limits become errors, an
    // interrupt handler covers the one output, and the thread pool is avoided under a memory
    // limit.
    takeFileSizeLimitAsError();
    removeOutputsOnInterrupt("train_tracker: interrupted\n", ToolOutputs::One);
    tavro::avoid_thread_pool_under_memory_limit();
    return run_tool("train_tracker", [&] { return run(argc, argv); });
}
