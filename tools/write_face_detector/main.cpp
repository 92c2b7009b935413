// write_face_detector OUTPUT: writes dlib's built-in frontal-face detector,
// the model the bundle carries. See kUsage.
#include "CoreImage/FaceDetectorFile.h"
#include "command_line.h"
#include "output_file.h"
#include "output_target.h"
#include "report_output.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

const char* const kUsage =
    "Usage: write_face_detector [--] OUTPUT\n"
    "       write_face_detector --help\n"
    "\n"
    "Writes dlib's built-in frontal-face detector to OUTPUT with dlib's plain\n"
    "serialisation, under a temporary name beside it renamed into place. An\n"
    "OUTPUT whose name starts with a dash follows --.\n"
    "\n"
    "Exit status:\n"
    "  0  OUTPUT written\n"
    "  1  OUTPUT could not be written (nothing is left of it)\n"
    "  2  bad usage: an unknown option, not one OUTPUT, or OUTPUT empty, a name\n"
    "     too long, a folder, FIFO or device, or in a missing folder\n";

// Prints the message and the --help hint to stderr and returns 2, the bad-usage status.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "write_face_detector: %s\nTry 'write_face_detector --help'.\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    removeOutputsOnInterrupt("write_face_detector: interrupted\n", ToolOutputs::One);
    std::vector<std::string> operands;
    try {
        // No options or switches are declared, so anything but --help and operands is a
        // usage_error and returns 2.
        const tavro_training::command_line cl(argc, argv, {}, {}, true);
        if (cl.wants_help()) {
            std::cout << kUsage;
            // The help status comes from report_written rather than a fixed 0.
            return tavro_training::report_written("write_face_detector", 0, std::cerr);
        }
        operands = cl.operands();
    } catch (const tavro_training::usage_error& error) {
        return usageError(error.what());
    }
    if (operands.size() != 1)
        return usageError("expected one OUTPUT");
    const std::string output = operands.front();
    // There are no inputs to compare with. A folder that takes no file gives status 1; every other
    // problem is bad usage (2).
    if (const auto problem = checkOutputTarget(std::vector<std::string>{}, output)) {
        if (*problem != OutputProblem::FolderRefusesFiles)
            return usageError(output + ": " + outputProblemText(*problem));
        std::fprintf(stderr, "write_face_detector: %s: %s\n", output.c_str(), outputProblemText(*problem).c_str());
        return 1;
    }
    try {
        // Any failure while writing gives status 1.
        ci_faces::write_face_detector(dlib::get_frontal_face_detector(), output);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "write_face_detector: %s: %s\n", output.c_str(), error.what());
        return 1;
    }
    return 0;
}
