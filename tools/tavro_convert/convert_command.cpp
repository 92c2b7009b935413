/*
 * Runs the tavro_convert command. The stages run in order: parse the arguments, vet the OUTPUT
 * path, check the bundled tracker file, then read, convert and write the photo. Each early stage
 * returns an optional status: nullopt means go on, and a value is the exit status to return at
 * once. No stage after it runs and no file is touched. Usage text goes to `out` and diagnostics to
 * `err`. An exception left over from the tracker check or the conversion becomes status 1 in
 * runConvertCommand.
 */
#include "convert_command.h"

#include "output_target.h"

#include "ImageIO/ImageIO.h"
#include "TavroIO.h"
#include "memory_limits.h"
#include "tracker_file_check.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

namespace {

// The --help text; its exit statuses restate ExitStatus in convert_command.h, so a change to one
// needs the same change to the other.
const char* const kUsage =
    "Usage: tavro_convert INPUT OUTPUT\n"
    "       tavro_convert --help\n"
    "\n"
    "Converts the photo INPUT (JPEG or PNG) and writes the converted photo to\n"
    "OUTPUT, as PNG or JPEG by its extension (.png, .jpg, .jpeg). Every face is\n"
    "found and tracked, its eyes narrowed and its outline widened. A photo over\n"
    "1.2 megapixels is converted at that size. The engine's progress lines go\n"
    "to standard output, errors to standard error. OUTPUT is written under a\n"
    "temporary name beside it and renamed into place; it may not name INPUT.\n"
    "\n"
    "Exit status:\n"
    "  0    converted; OUTPUT written\n"
    "  1    internal error: the bundle's tracker data file missing or broken,\n"
    "       memory ran out, or an unexpected failure; this usage not written\n"
    "  2    bad usage: wrong arguments (an unknown option; -- ends the options),\n"
    "       unknown OUTPUT type, OUTPUT names INPUT,\n"
    "       OUTPUT's name too long (a name over 255 bytes, a path over 4,095)\n"
    "  3    no face found or none tracked (the engine's message is on standard output)\n"
    "  4    INPUT unreadable: missing, not a JPEG or PNG, damaged, over 100 megapixels\n"
    "       or a side over 32768 pixels\n"
    "  5    OUTPUT could not be written: a folder, FIFO or device is there (left\n"
    "       as it is), its folder is missing or takes no new file (no partial\n"
    "       file is left)\n"
    "  130  interrupted (SIGINT or SIGTERM); nothing written\n"
    "\n"
    "Environment: TAVRO_RESOURCES (bundle folder), TAVRO_SYSTEM_VERSION (7.1 or\n"
    "later: the system face detector; below: the Haar cascade).\n";

// Filled by parse; format keeps its PNG default only until parse succeeds, which always sets it
// from OUTPUT's extension.
struct Arguments {
    std::string input;
    std::string output;
    ImageIO::ImageFormat format = ImageIO::ImageFormat::PNG;
};

// Writes the message and the --help hint, then returns kBadUsage (2) so callers can return its
// result directly.
int usageError(std::ostream& err, const std::string& message)
{
    err << "tavro_convert: " << message << "\n"
        << "Try 'tavro_convert --help'.\n";
    return kBadUsage;
}

// Status 0 once the usage is written whole; 1 with the reason when it
// could not be (a full disk, /dev/full), so that no script takes an empty
// answer for one.
int usageShown(std::ostream& out, std::ostream& err)
{
    // Cleared so that a value left by an earlier call is not reported as this write's reason; when
    // the stream fails without setting errno, a generic text is used.
    errno = 0;
    // The flush makes the write happen now, so a failure shows in the stream's state before the
    // status is chosen.
    out << kUsage << std::flush;
    if (out)
        return kConverted;
    const int reason = errno;
    err << "tavro_convert: cannot write to standard output: "
        << (reason != 0 ? std::strerror(reason) : "the write failed") << "\n";
    return kInternalError;
}

// The arguments, or the exit status when there is nothing to convert.
std::optional<int> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                         Arguments& parsed)
{
    // Scans in order and stops at the first help flag or unknown option. "--help -x" shows usage,
    // while "-x --help" is a usage error. After "--", every argument is a path; a lone "-" is
    // always a path because of the size check.
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && (arg == "--help" || arg == "-h"))
            return usageShown(out, err);
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return usageError(err, "unknown option " + arg);
        else
            paths.push_back(arg);
    }
    // Fewer and more than two paths get the same message; e.g. {"--", "-in.png", "out.png"} yields
    // the two paths "-in.png" and "out.png".
    if (paths.size() != 2)
        return usageError(err, "expected INPUT and OUTPUT");
    parsed.input = paths[0];
    parsed.output = paths[1];
    // The format comes from OUTPUT's name alone; INPUT's type is found only when it is decoded.
    const auto format = ImageIO::formatForPath(parsed.output);
    if (!format)
        return usageError(err, parsed.output + ": OUTPUT must end in .png, .jpg or .jpeg");
    parsed.format = *format;
    return std::nullopt;
}

// Maps an OutputProblem to a status. Naming the input, having no name or a name too long are usage
// errors (2). Anything that is not a file, a missing folder or a folder that takes no file gives
// 5. nullopt means OUTPUT is usable.
std::optional<int> checkOutput(const Arguments& args, std::ostream& err)
{
    const auto problem = checkOutputTarget(args.input, args.output);
    if (!problem)
        return std::nullopt;
    switch (*problem) {
    case OutputProblem::NamesTheInput:
        return usageError(err, args.output + ": OUTPUT names INPUT; refusing to overwrite it");
    case OutputProblem::NoName:
    case OutputProblem::NameTooLong:
        return usageError(err, args.output + ": " + outputProblemText(*problem));
    case OutputProblem::NotAFile:
        err << "tavro_convert: cannot write output: " << args.output << ": " << outputProblemText(*problem)
            << "\n";
        return kWriteFailed;
    // These leave the switch for the shared message below, which lacks the "cannot write output"
    // prefix that NotAFile has.
    case OutputProblem::NoSuchFolder:
    case OutputProblem::FolderRefusesFiles:
        break;
    }
    err << "tavro_convert: " << args.output << ": " << outputProblemText(*problem) << "\n";
    return kWriteFailed;
}

UIImagePtr readInput(const std::string& path)
{
    ImageIO::DecodeOptions options;
    // The engine ignores alpha; a transparent background shows as white.
    options.flattenAlpha = true;
    return ImageIO::readImage(path, options);
}

// Only ImageIO errors are caught here, as statuses 4 and 5; any other exception reaches
// runConvertCommand's handlers.
int convert(const Arguments& args, std::ostream& err)
{
    UIImagePtr picture;
    try {
        picture = readInput(args.input);
    } catch (const ImageIOError& error) {
        err << "tavro_convert: cannot read input: " << error.what() << "\n";
        return kUnreadableInput;
    }
    const UIImagePtr converted = TavroIO::ExecuteTavro(picture, nullptr);
    // Drops this reference to the decoded input before the output is encoded, so it need not be
    // held during the write.
    picture.reset();
    // A null result is the engine's way of saying no face was found or tracked; its own
    // explanation has already gone to standard output.
    if (!converted) {
        err << "tavro_convert: " << args.input
            << ": no converted picture: no face was found or none could be tracked\n";
        return kNoConversion;
    }
    try {
        ImageIO::writeImage(converted, args.output, args.format);
    } catch (const ImageIOError& error) {
        err << "tavro_convert: cannot write output: " << error.what() << "\n";
        return kWriteFailed;
    }
    return kConverted;
}

} // namespace

// The output is vetted before the tracker file or the photo is read, so a bad OUTPUT is refused
// without any costly work.
int runConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Arguments parsed;
    if (const auto status = parse(args, out, err, parsed))
        return *status;
    if (const auto status = checkOutput(parsed, err))
        return *status;
    try {
        // A missing or broken model is reported before the photo is read.
        // The check keeps the model it read (load_bundled_tracker), so the
        // conversion parses it again only if the file has changed.
        if (const std::string problem = tavro::bundled_tracker_file_problem(); !problem.empty()) {
            err << "tavro_convert: " << problem << "\n";
            return kInternalError;
        }
        return convert(parsed, err);
    } catch (const tavro::tracker_file_error& problem) {
        // The conversion reads the model again: it may have been replaced
        // since the check above.
        err << "tavro_convert: " << problem.what() << "\n";
        return kInternalError;
    } catch (const std::exception& error) {
        // Memory exhaustion is told apart from other failures so its message names INPUT and says
        // nothing was written; both paths give status 1.
        if (tavro::means_out_of_memory(error)) {
            err << "tavro_convert: " << parsed.input << ": " << tavro::memory_ran_out(error).what()
                << "; nothing written\n";
            return kInternalError;
        }
        err << "tavro_convert: internal error: " << error.what() << "\n";
        return kInternalError;
    }
}
