/*
 * Finds annotated photos, reads and checks their 68-point label files, parses subject numbers into
 * ranges, and decodes photos into RGBX matrices. list_labelled_photos scans the images folder,
 * keeps photos whose stem's leading number lies in a subject_set and whose .pts file exists, reads
 * each label file through read_labels and sorts by name. label_problem and check_labels_on_photo
 * are further checks that callers apply, the latter once the decoded photo's size is known;
 * load_rgbx turns a memory failure into tavro::out_of_memory naming the file.
 */
#include "labelled_photos.h"

#include "landmark_layout.h"

#include "Foundation/FileReading.h"
#include "ImageIO/ImageIO.h"
#include "memory_limits.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tavro_training {
namespace {

std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool is_photo(const fs::path& p)
{
    const std::string ext = lower(p.extension().string());
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The stem's leading number; -1 when it has none, or one too large to be a
// subject (no subject range reaches it).
int leading_number(const std::string& stem)
{
    size_t k = 0;
    while (k < stem.size() && std::isdigit(static_cast<unsigned char>(stem[k])))
        ++k;
    // At most 9 digits always fit an int, so std::stoi cannot overflow: "001A02" gives 1, a stem
    // starting with a letter gives -1.
    if (k == 0 || k > 9)
        return -1;
    return std::stoi(stem.substr(0, k));
}

// Larger than any label file of 68 points, however it is spaced.
constexpr std::size_t max_label_file_bytes = 1u << 20;

} // namespace

subject_range parse_subject_range(const std::string& text)
{
    subject_range r;
    char dash = 0;
    std::istringstream in(text);
    if (!(in >> r.first))
        throw std::invalid_argument("bad subject range: " + text);
    r.last = r.first;
    // After the first number, any further token must be '-' followed by a number: "60-69" gives 60
    // to 69, "7" leaves last at 7, and "7-" throws.
    if (in >> dash && (dash != '-' || !(in >> r.last)))
        throw std::invalid_argument("bad subject range: " + text);
    std::string rest;
    // Trailing text or a reversed range such as "9-3" is refused.
    if (in >> rest || r.last < r.first)
        throw std::invalid_argument("bad subject range: " + text);
    return r;
}

bool subject_set::contains(int subject) const
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [subject](const subject_range& r) { return r.contains(subject); });
}

std::string subject_set::text() const
{
    std::string out;
    for (const subject_range& r : ranges) {
        out += (out.empty() ? "" : ",") + std::to_string(r.first);
        if (r.last != r.first)
            out += "-" + std::to_string(r.last);
    }
    return out;
}

subject_set parse_subject_set(const std::string& text)
{
    subject_set set;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        // On the last piece comma is npos, so the length wraps and substr takes the rest; an empty
        // piece, as in "1,,3" or an empty text, throws from parse_subject_range.
        set.ranges.push_back(parse_subject_range(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            return set;
        start = comma + 1;
    }
}

std::vector<cv::Point2f> read_labels(const std::string& path)
{
    // Read once, as a regular file: a FIFO would block the tool for ever.
    std::string problem;
    const std::optional<std::string> text = NSReadRegularFile(path, &problem, max_label_file_bytes);
    if (!text)
        throw std::runtime_error("labels " + path + ": " + problem);
    std::istringstream in(*text);
    std::vector<cv::Point2f> points;
    float x = 0, y = 0;
    while (in >> x >> y)
        points.emplace_back(x, y);
    // The loop stops at the first token that is not a number, so only a stream that reached its
    // end was read whole; junk stops it early.
    if (!in.eof() || points.size() != size_t(label_count))
        throw std::runtime_error("labels " + path + " do not hold 68 points");
    for (const cv::Point2f& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw std::runtime_error("labels " + path + " hold a number that is not finite");
    }
    return points;
}

std::string label_problem(const std::vector<cv::Point2f>& labels)
{
    if (labels.size() != size_t(label_count))
        return "not 68 points";
    const double eyes = cv::norm(labels[size_t(outer_eye_label_a)] - labels[size_t(outer_eye_label_b)]);
    // The negated test also catches NaN.
    if (!(eyes > 0) || !std::isfinite(eyes))
        return "the outer eye corners (points 27 and 32) coincide: the face has no size";
    return "";
}

void check_labels_on_photo(const labelled_photo& photo, cv::Size size)
{
    const double w = size.width, h = size.height;
    for (size_t k = 0; k < photo.labels.size(); ++k) {
        const cv::Point2f& p = photo.labels[k];
        // Each point may lie up to one photo size beyond the edges: a 640-wide photo accepts x
        // from -640 to 1280. NaN fails every comparison and so is reported.
        if (p.x >= -w && p.x <= 2 * w && p.y >= -h && p.y <= 2 * h)
            continue;
        std::ostringstream reason;
        reason << "labels " << photo.label_path << ": point " << k + 1 << " at (" << p.x << ", " << p.y
               << ") lies far outside the " << size.width << "x" << size.height << " photo "
               << photo.image_path;
        throw std::runtime_error(reason.str());
    }
}

std::vector<labelled_photo> list_labelled_photos(const std::string& images_dir, const std::string& labels_dir,
                                                 const subject_set& subjects)
{
    std::vector<labelled_photo> photos;
    for (const auto& entry : fs::directory_iterator(images_dir)) {
        if (!entry.is_regular_file() || !is_photo(entry.path()))
            continue;
        labelled_photo photo;
        photo.name = entry.path().stem().string();
        // A stem without a leading number gets -1, which the ranges usually exclude.
        photo.subject = leading_number(photo.name);
        const fs::path label_path = fs::path(labels_dir) / (photo.name + ".pts");
        if (!subjects.contains(photo.subject) || !fs::exists(label_path))
            continue;
        photo.image_path = entry.path().string();
        photo.label_path = label_path.string();
        // A bad label file throws, which stops the whole listing.
        photo.labels = read_labels(photo.label_path);
        photos.push_back(std::move(photo));
    }
    // directory_iterator gives no fixed order.
    std::sort(photos.begin(), photos.end(),
              [](const labelled_photo& a, const labelled_photo& b) { return a.name < b.name; });
    return photos;
}

cv::Mat load_rgbx(const std::string& path)
{
    try {
        // Read as tavro_convert reads its input: a photo its limits refuse
        // takes no memory here either.
        ImageIO::DecodeOptions options;
        options.flattenAlpha = true;
        const cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(path, options));
        cv::Mat rgbx;
        // A single-channel photo is grey; every other one is converted as three-channel RGB.
        cv::cvtColor(pixels, rgbx, pixels.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_RGB2RGBA);
        return rgbx;
    } catch (const std::exception& error) {
        // Errors other than running out of memory pass through unchanged.
        if (!tavro::means_out_of_memory(error))
            throw;
        throw tavro::out_of_memory(path + ": " + tavro::memory_ran_out(error).what());
    }
}

} // namespace tavro_training
