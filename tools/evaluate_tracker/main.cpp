// Measures how well a tracker data file fits labelled photos, running each
// photo through the conversion's own face finding and tracking:
//   evaluate_tracker --images DIR --labels DIR [--subjects 60-69 or 1-14,29-69]
//                    [--model FILE] [--draw DIR] [--per-photo]
// Without --model the bundle's tracker data file is used.

#include "command_line.h"
#include "evaluation.h"
#include "landmark_layout.h"
#include "quiet_stdout.h"
#include "tool_main.h"

#include "resource_paths.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <iomanip>
#include <iostream>

using namespace tavro_training;

namespace {

void print_summary(const evaluation_summary& s)
{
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
    for (size_t k = 0; k < anchors.size(); ++k)
        std::cout << " " << anchors[k].label << ": " << s.per_anchor_mean[k];
    std::cout << "\n";
}

void write_drawing(const std::filesystem::path& dir, const photo_result& r)
{
    cv::Mat bgr;
    cv::cvtColor(r.drawn, bgr, cv::COLOR_RGBA2BGR);
    cv::imwrite((dir / (r.name + ".png")).string(), bgr);
}

int run(int argc, char** argv)
{
    const command_line cl(argc, argv, {"images", "labels", "subjects", "model", "draw"}, {"per-photo"});
    if (!cl.has("images") || !cl.has("labels")) {
        std::cerr << "usage: evaluate_tracker --images DIR --labels DIR [--subjects 60-69] "
                     "[--model FILE] [--draw DIR] [--per-photo]\n";
        return 2;
    }
    const std::string model = cl.text("model", tavro::tracker_file_path());
    if (model.empty() || !std::filesystem::exists(model))
        throw std::runtime_error("no tracker data file: " + model);
    const auto photos = list_labelled_photos(cl.text("images", ""), cl.text("labels", ""),
                                             parse_subject_set(cl.text("subjects", "1-999")));
    const bool draw = cl.has("draw");
    if (draw)
        std::filesystem::create_directories(cl.text("draw", ""));
    if (photos.empty())
        throw std::runtime_error("no labelled photos of those subjects");
    std::vector<photo_result> results;
    {
        const quiet_stdout quiet;
        results = evaluate_photos(photos, model, draw, stderr);
    }
    for (const photo_result& r : results) {
        if (cl.has("per-photo"))
            std::cout << r.name << (r.found ? "" : " not found") << (r.tracked ? "" : " untracked")
                      << std::fixed << std::setprecision(4) << " anchor " << r.anchor << " all "
                      << r.all_points << " initial " << r.initial_anchor << "\n";
        if (draw && r.tracked)
            write_drawing(cl.text("draw", ""), r);
    }
    print_summary(summarise(results));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return run_tool("evaluate_tracker", [&] { return run(argc, argv); });
}
