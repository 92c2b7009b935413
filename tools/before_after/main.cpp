// Puts photos side by side at one height (320 pixels unless --height says
// otherwise), with white gaps, and writes the row as PNG or JPEG (by the
// output's extension): the README's before/after picture and its
// screenshots of the app's window.
#include "ImageIO/ImageIO.h"
#include "command_line.h"
#include "output_file.h"
#include "output_target.h"
#include "report_output.h"

#include <opencv2/imgproc.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kGap = 8;

const char* const kUsage =
    "Usage: before_after [--height H] [--] PHOTO PHOTO... OUTPUT\n"
    "       before_after --help\n"
    "\n"
    "Puts the photos side by side at H pixels high (16 to 4096, default 320),\n"
    "8 white pixels apart, and writes the row to OUTPUT as PNG or JPEG by its\n"
    "extension (.png, .jpg, .jpeg), under a temporary name renamed into place.\n"
    "--height may come anywhere before --; a file whose name starts with a dash\n"
    "follows --.\n"
    "\n"
    "Exit status:\n"
    "  0  OUTPUT written\n"
    "  1  a photo could not be read, or OUTPUT could not be written (nothing is\n"
    "     left of it)\n"
    "  2  bad usage: wrong arguments, an unknown option, a bad --height, an\n"
    "     unknown OUTPUT type, OUTPUT empty, a name too long, one of the photos,\n"
    "     a folder, FIFO or device, or in a missing folder\n";

int usageError(const std::string& message)
{
    std::cerr << "before_after: " << message << "\n"
              << "Try 'before_after --help'.\n";
    return 2;
}

cv::Mat rgbAtHeight(const std::string& path, int height)
{
    ImageIO::DecodeOptions options;
    options.flattenAlpha = true;
    cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(path, options));
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2RGB);
    const int width = std::max(1, pixels.cols * height / pixels.rows);
    cv::Mat scaled;
    cv::resize(pixels, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return scaled;
}

} // namespace

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    removeOutputsOnInterrupt("before_after: interrupted\n", ToolOutputs::One);
    std::vector<std::string> args;
    int height = 320;
    try {
        const tavro_training::command_line cl(argc, argv, {"height"}, {}, true);
        if (cl.wants_help()) {
            std::cout << kUsage;
            return tavro_training::report_written("before_after", 0, std::cerr);
        }
        height = cl.whole_number("height", height, 16, 4096);
        args = cl.operands();
    } catch (const tavro_training::usage_error& error) {
        return usageError(error.what());
    }
    if (args.size() < 3)
        return usageError("expected at least two photos and OUTPUT");
    const std::string output = args.back();
    args.pop_back();
    const auto format = ImageIO::formatForPath(output);
    if (!format)
        return usageError(output + ": OUTPUT must end in .png, .jpg or .jpeg");
    if (const auto problem = checkOutputTarget(args, output)) {
        if (*problem == OutputProblem::FolderRefusesFiles) {
            std::cerr << "before_after: " << output << ": " << outputProblemText(*problem) << "\n";
            return 1;
        }
        return usageError(output + ": " + outputProblemText(*problem));
    }
    try {
        std::vector<cv::Mat> photos;
        int width = -kGap;
        for (const std::string& path : args) {
            photos.push_back(rgbAtHeight(path, height));
            width += photos.back().cols + kGap;
        }
        cv::Mat row(height, width, CV_8UC3, cv::Scalar::all(255));
        int x = 0;
        for (const auto& photo : photos) {
            photo.copyTo(row(cv::Rect(x, 0, photo.cols, height)));
            x += photo.cols + kGap;
        }
        ImageIO::writeImage(row, output, *format);
    } catch (const std::exception& error) {
        // ImageIOError names the file and the reason; memory running out
        // (the row or a photo too large) is said as such.
        std::cerr << "before_after: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
