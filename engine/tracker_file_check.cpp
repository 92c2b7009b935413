/*
 * Reads, checks and parses tracker data files. read_tracker_file_bytes reads a bounded regular
 * file once and then runs the test hook, which is shared under a mutex. parse_checked_tracker
 * passes those same bytes through four checks in turn: the form check (tracker_form_problem), an
 * in-memory cv::FileStorage parse, validate_tracker, and the range checks of
 * trained_value_problem. Running out of memory inside the parse is rethrown and turned into
 * memory_problem one level up. Any other parser exception becomes a "cannot be parsed" problem.
 */
#include "tracker_file_check.h"

#include "face_tracker.h"
#include "memory_limits.h"
#include "tracker_cache.h"
#include "tracker_file_form.h"
#include "tracker_data.h"

#include "Foundation/FileReading.h"
#include "Foundation/ThreadSafety.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <sstream>

namespace tavro {

namespace {

std::string format(double value)
{
    std::ostringstream text;
    // Default stream precision gives six significant digits, so 12345678 prints as "1.23457e+07"
    // in messages.
    text << value;
    return text.str();
}

// The span of a reference shape's x coordinates.
double shape_width(const cv::Mat& reference)
{
    double low = 0;
    double high = 0;
    // Viewing the single column (x0, y0, x1, y1, ...) as rows/2 rows of two makes column 0 the x
    // coordinates; e.g. 6 rows with x values -35, 35 and 0 give width 70.
    cv::minMaxLoc(reference.reshape(1, reference.rows / 2).col(0), &low, &high);
    return high - low;
}

std::string reference_problem(const cv::Mat& reference, const std::string& name)
{
    double low = 0;
    double high = 0;
    cv::minMaxLoc(reference, &low, &high);
    // The largest magnitude on either side: low -20000 and high 5 give reach 20000, and the
    // message then quotes -20000, since high < -low.
    const double reach = std::max(-low, high);
    if (reach > max_reference_coordinate)
        return name + " has a coordinate of " + format(high >= -low ? high : low) + ", beyond ±"
            + format(max_reference_coordinate) + " units";
    const double width = shape_width(reference);
    if (width < min_reference_width)
        return name + " is " + format(width) + " units wide, under " + format(min_reference_width);
    return "";
}

std::string detector_problem(const face_detector& detector)
{
    const char* const names[] = {"x offset", "y offset"};
    for (int i = 0; i < 2; ++i)
        if (std::fabs(detector.offset[i]) > max_centre_offset)
            return std::string("detector \"") + names[i] + "\" is " + format(detector.offset[i])
                + ", beyond ±" + format(max_centre_offset) + " face width";
    if (std::string problem = reference_problem(detector.reference, "detector reference"); !problem.empty())
        return problem;
    // Both offsets and the width are already finite here; e.g. z offset 0.02 over width 70 gives
    // 1.4, inside 0.25 to 4.
    const double placed = static_cast<double>(detector.offset[2]) * shape_width(detector.reference);
    // Written as a negated range so that a NaN product is refused too.
    if (!(placed >= min_placed_width && placed <= max_placed_width))
        return "detector \"z offset\" is " + format(detector.offset[2])
            + ", which places the reference shape " + format(placed) + " face widths wide, outside "
            + format(min_placed_width) + " to " + format(max_placed_width);
    return "";
}

std::string shape_problem(const shape_model& smodel)
{
    // Only each column's length is tested, not that columns are mutually orthogonal.
    for (int k = 0; k < smodel.V.cols; ++k) {
        const double length = cv::norm(smodel.V.col(k));
        if (std::fabs(length - 1) > max_basis_length_error)
            return "smodel V column " + std::to_string(k) + " has length " + format(length)
                + ", not 1 (the basis is orthonormal)";
    }
    const cv::Mat& e = smodel.e;
    if (e.rows < similarity_parameters)
        return "smodel e has " + std::to_string(e.rows) + " rows, fewer than the "
            + std::to_string(similarity_parameters) + " similarity parameters";
    for (int k = 0; k < e.rows; ++k) {
        const float value = e.at<float>(k);
        // The first four rows must be negative and the rest in (0, max_shape_variance]; the
        // negated forms also refuse NaN.
        if (k < similarity_parameters && !(value < 0))
            return "smodel e row " + std::to_string(k) + " is " + format(value)
                + ", not negative (a similarity parameter is unlimited)";
        if (k >= similarity_parameters && !(value > 0 && value <= max_shape_variance))
            return "smodel e row " + std::to_string(k) + " is " + format(value)
                + ", outside the variances above 0 and up to " + format(max_shape_variance);
    }
    return "";
}

std::string patch_problem(const patch_bank& pmodel)
{
    if (std::string problem = reference_problem(pmodel.reference, "pmodel reference"); !problem.empty())
        return problem;
    for (size_t i = 0; i < pmodel.patches.size(); ++i) {
        double low = 0;
        double high = 0;
        cv::minMaxLoc(pmodel.patches[i].P, &low, &high);
        if (std::max(-low, high) > max_template_magnitude)
            return "patch " + std::to_string(i) + " P holds " + format(high >= -low ? high : low)
                + ", beyond ±" + format(max_template_magnitude);
    }
    return "";
}

} // namespace

std::string trained_value_problem(const face_tracker& tracker)
{
    // An empty matrix counts as finite; checkRange fails on any NaN or infinity.
    const auto finite = [](const cv::Mat& m) { return m.empty() || cv::checkRange(m); };
    if (!finite(tracker.detector.reference))
        return "detector reference holds a NaN or an infinity";
    if (!finite(tracker.smodel.V) || !finite(tracker.smodel.e))
        return "smodel V or e holds a NaN or an infinity";
    if (!finite(tracker.pmodel.reference))
        return "pmodel reference holds a NaN or an infinity";
    for (size_t i = 0; i < tracker.pmodel.patches.size(); i++)
        if (!finite(tracker.pmodel.patches[i].P))
            return "patch " + std::to_string(i) + " holds a NaN or an infinity";
    // The offsets are checked here, before detector_problem, so its arithmetic only ever sees
    // finite numbers.
    const cv::Vec3f& offset = tracker.detector.offset;
    if (!std::isfinite(offset[0]) || !std::isfinite(offset[1]) || !std::isfinite(offset[2]))
        return "a detector offset is not finite";
    if (std::string problem = detector_problem(tracker.detector); !problem.empty())
        return problem;
    if (std::string problem = shape_problem(tracker.smodel); !problem.empty())
        return problem;
    return patch_problem(tracker.pmodel);
}

namespace {

checked_tracker parse_within_memory(const std::string& text)
{
    const auto refused = [](std::string problem) { return checked_tracker{face_tracker(), std::move(problem)}; };
    // Only a text of the writers' form reaches the parser.
    if (std::string problem = tracker_form_problem(text); !problem.empty())
        return refused(std::move(problem));
    checked_tracker read;
    try {
        // MEMORY parses the string itself, so the bytes just form-checked are the ones parsed,
        // never a fresh read of the file.
        const cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        read.tracker.read(storage["ft object"]);
    } catch (const tracker_data_error& error) {
        return refused(error.what());
    } catch (const std::exception& error) {
        // Rethrown so parse_checked_tracker reports it as memory_problem rather than as a parse
        // failure.
        if (means_out_of_memory(error))
            throw;
        if (const auto* opencv = dynamic_cast<const cv::Exception*>(&error))
            return refused("cannot be parsed: " + opencv->err);
        // The parser can fail below its own error handling: an empty key
        // after a map entry throws std::length_error out of its string code.
        return refused(std::string("cannot be parsed: ") + error.what());
    }
    // validate_tracker runs first because trained_value_problem requires a tracker it passes.
    if (std::string problem = validate_tracker(read.tracker); !problem.empty())
        return refused(std::move(problem));
    if (std::string problem = trained_value_problem(read.tracker); !problem.empty())
        return refused(std::move(problem));
    return read;
}

} // namespace

std::string memory_problem(const std::exception& cause)
{
    return std::string("cannot be held: ") + memory_ran_out(cause).what();
}

checked_tracker parse_checked_tracker(const std::string& text)
{
    // A model that memory runs out holding is refused as the model's fault:
    // the caller would otherwise blame whatever it was about to work on.
    try {
        // Both this layer and parse_within_memory may throw out-of-memory; one catch here covers
        // the parse, the checks and the final copy.
        return parse_within_memory(text);
    } catch (const std::exception& error) {
        if (means_out_of_memory(error))
            return checked_tracker{face_tracker(), memory_problem(error)};
        throw;
    }
}

namespace {

// Process-wide test seam; the mutex guards replacing the hook against concurrent reads.
struct read_hook {
    Mutex mutex;
    std::function<void(const std::string&)> hook GUARDED_BY(mutex);
};

read_hook& hook()
{
    static read_hook instance;
    return instance;
}

} // namespace

void set_tracker_file_read_hook(std::function<void(const std::string& path)> function)
{
    read_hook& seam = hook();
    MutexLock lock(seam.mutex);
    seam.hook = std::move(function);
}

std::optional<std::string> read_tracker_file_bytes(const std::string& path, std::string& problem)
{
    // The size cap stops a huge file from being read at all; a failure leaves nothing and a reason
    // in `problem`.
    std::optional<std::string> bytes =
        NSReadRegularFile(path, &problem, static_cast<std::size_t>(max_tracker_file_bytes));
    std::function<void(const std::string&)> after_reading;
    {
        read_hook& seam = hook();
        MutexLock lock(seam.mutex);
        after_reading = seam.hook;
    }
    // The hook runs whether or not the read succeeded.
    if (after_reading)
        after_reading(path);
    return bytes;
}

checked_tracker read_checked_tracker(const std::string& path)
{
    std::string problem;
    std::optional<std::string> contents;
    // Reading up to 64 MiB can exhaust memory; only that failure is turned into a problem, and
    // anything else propagates.
    try {
        contents = read_tracker_file_bytes(path, problem);
    } catch (const std::exception& error) {
        if (means_out_of_memory(error))
            return checked_tracker{face_tracker(), memory_problem(error)};
        throw;
    }
    if (!contents)
        return checked_tracker{face_tracker(), problem};
    return parse_checked_tracker(*contents);
}

// Reads the file afresh on each call, bypassing the cache.
std::string check_tracker_file(const std::string& path) { return read_checked_tracker(path).problem; }

// Goes through the cache, so an unchanged bundled file is compared but not parsed again.
std::string bundled_tracker_file_problem() { return load_bundled_tracker().problem; }

} // namespace tavro
