// Puts photos side by side at one height (320 pixels unless --height says
// otherwise), with white gaps, and writes the row as PNG or JPEG (by the
// output's extension): the README's before/after picture and its
// screenshots of the app's window.
#include "ImageIO/ImageIO.h"
#include "command_line.h"
#include "memory_limits.h"
#include "output_file.h"
#include "output_target.h"
#include "report_output.h"

#include <opencv2/imgproc.hpp>

#include <exception>
#include <iostream>
#include <stdexcept>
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
    "Photos are read as tavro_convert reads its input (at most 100 megapixels and\n"
    "32768 pixels a side), and the row may be no larger: a photo that would make\n"
    "it larger is refused before it is scaled.\n"
    "\n"
    "Exit status:\n"
    "  0  OUTPUT written\n"
    "  1  a photo could not be read, the row would be over those limits, memory\n"
    "     ran out, or OUTPUT could not be written (nothing is left of it)\n"
    "  2  bad usage: wrong arguments, an unknown option, a bad --height, an\n"
    "     unknown OUTPUT type, OUTPUT empty, a name too long, one of the photos,\n"
    "     a folder, FIFO or device, or in a missing folder\n";

int usageError(const std::string& message)
{
    std::cerr << "before_after: " << message << "\n"
              << "Try 'before_after --help'.\n";
    return 2;
}

// A photo that cannot join the row: the row would be larger than a photo
// the tools read may be.
struct RowTooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The photo scaled to `height`, when the row, `width` wide so far (its
// gaps counted), has room for it; throws RowTooLarge when it has not, and
// what readImage throws.
cv::Mat rgbAtHeight(const std::string& path, int height, long width)
{
    const ImageIO::DecodeOptions limits;
    ImageIO::DecodeOptions options;
    options.flattenAlpha = true;
    cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(path, options));
    // Worked out before any scaled pixel exists: a photo a few pixels high
    // and thousands wide would otherwise take gigabytes at the row's height.
    const long scaledWidth = std::max(1L, long(pixels.cols) * height / pixels.rows);
    const long rowWidth = width + scaledWidth;
    if (rowWidth > long(ImageIO::kMaxPictureSide) || uint64_t(rowWidth) * uint64_t(height) > limits.maxPixels)
        throw RowTooLarge(path + ": at " + std::to_string(height) + " pixels high the row would be "
                          + std::to_string(rowWidth) + " x " + std::to_string(height)
                          + " pixels, over the limits of " + std::to_string(ImageIO::kMaxPictureSide)
                          + " pixels a side and " + std::to_string(limits.maxPixels / 1'000'000)
                          + " megapixels");
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2RGB);
    cv::Mat scaled;
    cv::resize(pixels, scaled, cv::Size(int(scaledWidth), height), 0, 0, cv::INTER_AREA);
    return scaled;
}

} // namespace

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    tavro::avoid_thread_pool_under_memory_limit();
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
    std::string reading; // the photo being read, when memory runs out
    try {
        std::vector<cv::Mat> photos;
        long width = -kGap;
        for (const std::string& path : args) {
            reading = path;
            photos.push_back(rgbAtHeight(path, height, width + kGap));
            width += photos.back().cols + kGap;
        }
        reading.clear();
        cv::Mat row(height, int(width), CV_8UC3, cv::Scalar::all(255));
        int x = 0;
        for (const auto& photo : photos) {
            photo.copyTo(row(cv::Rect(x, 0, photo.cols, height)));
            x += photo.cols + kGap;
        }
        ImageIO::writeImage(row, output, *format);
    } catch (const std::exception& error) {
        // ImageIOError and RowTooLarge name the file and the reason; memory
        // running out is said as such, with the photo being read.
        if (tavro::means_out_of_memory(error))
            std::cerr << "before_after: " << (reading.empty() ? "" : reading + ": ")
                      << tavro::memory_ran_out(error).what() << "; nothing written\n";
        else
            std::cerr << "before_after: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
