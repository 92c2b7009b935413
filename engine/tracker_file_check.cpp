#include "tracker_file_check.h"

#include "face_tracker.h"
#include "resource_paths.h"
#include "tracker_data.h"

#include "Foundation/FileReading.h"
#include "Foundation/NSBundle.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <vector>

namespace tavro {

namespace {

// A quote opens a quoted scalar only where a scalar may start; inside a
// plain scalar it is an ordinary character.
bool opens_scalar(const std::string& line, size_t at)
{
    while (at > 0 && line[at - 1] == ' ')
        --at;
    return at == 0 || std::strchr(":,[{-", line[at - 1]) != nullptr;
}

// The line (from 1) of the first "-" outside a quoted string that is no
// minus sign and joins no two words, or 0. The file's form has none: its
// lists are bracketed, and "-" appears only in the document marker "---",
// as a minus sign and in the tag "!!opencv-matrix".
// OpenCV's YAML parser never returns on some damaged texts around such a
// dash (for example the lines "%YAML:1.0", " -Y", "0", "-", or " d:f",
// "2, -"), so such a file must not reach it.
int first_stray_dash_line(const std::string& text)
{
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        ++number;
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, "---") != 0) {
            bool quoted = false;
            for (size_t at = start; at < end; ++at) {
                if (text[at] == '"')
                    quoted = !quoted;
                if (quoted || text[at] != '-')
                    continue;
                const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
                const char next = at + 1 < end ? text[at + 1] : '\n';
                const bool minus = std::isdigit(static_cast<unsigned char>(next)) || next == '.';
                const bool hyphen = at > start && word(text[at - 1]) && word(next);
                if (!minus && !hyphen)
                    return number;
            }
        }
        start = end + 1;
    }
    return 0;
}

// An upper bound of the depth the YAML parser recurses to: the block
// levels open (a stack of indentations), sequence dashes leading a line,
// and open flow brackets outside quotes and comments. It over-counts odd
// layouts, which only makes the check stricter.
int yaml_nesting(const std::string& text)
{
    std::vector<size_t> indents;
    int flow = 0;
    int deepest = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t at = 0;
        int depth = flow;
        if (flow == 0) {
            at = line.find_first_not_of(' ');
            if (at == std::string::npos || line[at] == '#' || line[at] == '%'
                || line.compare(at, 3, "---") == 0)
                continue;
            while (!indents.empty() && indents.back() > at)
                indents.pop_back();
            if (indents.empty() || indents.back() < at)
                indents.push_back(at);
            depth = static_cast<int>(indents.size());
            while (at + 1 < line.size() && line[at] == '-' && line[at + 1] == ' ') {
                ++depth;
                at = line.find_first_not_of(' ', at + 1);
                if (at == std::string::npos)
                    at = line.size();
            }
        }
        char quote = 0;
        for (; at < line.size(); ++at) {
            const char c = line[at];
            if (quote) {
                if (c == quote)
                    quote = 0;
                else if (c == '\\' && quote == '"')
                    ++at;
            } else if ((c == '"' || c == '\'') && opens_scalar(line, at)) {
                quote = c;
            } else if (c == '#' && (at == 0 || line[at - 1] == ' ')) {
                break;
            } else if (c == '[' || c == '{') {
                ++flow;
                ++depth;
            } else if ((c == ']' || c == '}') && flow > 0) {
                --flow;
                --depth;
            }
            deepest = std::max(deepest, depth);
        }
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

bool is_number(const cv::FileNode& node) { return node.isInt() || node.isReal(); }

// The storage's matrix reader takes its memory for the size the header
// claims before it counts the elements, so a few bytes claiming a matrix of
// two billion rows would take gigabytes. A matrix node must list exactly the
// elements its header claims. An absent node is left to validate_tracker.
std::string matrix_problem(const cv::FileNode& node, const std::string& name)
{
    if (node.empty())
        return "";
    if (!node.isMap())
        return name + " is not a matrix";
    const std::string dt = node["dt"].isString() ? node["dt"].string() : std::string();
    // "dt" is an element type letter, after an optional channel count.
    const size_t digits = dt.find_first_not_of("0123456789");
    if (dt.empty() || digits == std::string::npos || digits > 3)
        return name + " has no element type";
    double claimed = digits == 0 ? 1.0 : std::stod(dt.substr(0, digits));
    const cv::FileNode sizes = node["sizes"];
    if (!sizes.empty()) {
        if (!sizes.isSeq())
            return name + " has sizes that are not a list";
        for (const cv::FileNode& size : sizes)
            claimed *= size.isInt() ? static_cast<int>(size) : -1.0;
    } else {
        for (const char* side : {"rows", "cols"})
            claimed *= node[side].isInt() ? static_cast<int>(node[side]) : -1.0;
    }
    const cv::FileNode data = node["data"];
    if (claimed < 0 || !data.isSeq() || claimed != static_cast<double>(data.size()))
        return name + " does not list the elements its size claims";
    return "";
}

std::string check_matrices(const cv::FileNode& root, int patches)
{
    const std::pair<const char*, const char*> matrices[] = {{"detector", "reference"},
                                                            {"smodel", "V"},
                                                            {"smodel", "e"},
                                                            {"smodel", "C"},
                                                            {"pmodel", "reference"}};
    for (const auto& [part, matrix] : matrices)
        if (std::string problem = matrix_problem(root[part][matrix], std::string(part) + " " + matrix);
            !problem.empty())
            return problem;
    for (int i = 0; i < patches; i++) {
        const std::string name = "patch " + std::to_string(i);
        if (std::string problem = matrix_problem(root["pmodel"][name]["P"], name + " P"); !problem.empty())
            return problem;
    }
    return "";
}

// The nodes the engine's readers assert to be maps are maps, the numbers
// they convert are numbers, and the matrices they read are whole.
std::string check_node_kinds(const cv::FileNode& root)
{
    if (!root.isMap())
        return "\"ft object\" is missing or not a map";
    for (const char* part : {"detector", "smodel", "pmodel"})
        if (!root[part].isMap())
            return std::string("\"") + part + "\" is missing or not a map";
    const cv::FileNode detector = root["detector"];
    // An absent offset reads as 0; any other kind as 1e30, no offset at all.
    for (const char* offset : {"x offset", "y offset", "z offset"})
        if (!detector[offset].empty() && !is_number(detector[offset]))
            return std::string("detector \"") + offset + "\" is not a number";
    // A real count is rounded by the reader; one out of the range of the
    // patch maps (or of an int) is refused before it is converted.
    const cv::FileNode count = root["pmodel"]["n_patches"];
    if (!is_number(count))
        return "pmodel \"n_patches\" is missing or not a number";
    const double wanted = count.isInt() ? static_cast<int>(count) : static_cast<double>(count);
    if (!(wanted > -0.5 && wanted < static_cast<double>(root["pmodel"].size()) + 0.5)) {
        std::ostringstream text;
        text << "pmodel \"n_patches\" is " << wanted << ", not a count of its patch maps";
        return text.str();
    }
    const int n = read_int_or_zero(count);
    for (int i = 0; i < n; i++) {
        const std::string name = "patch " + std::to_string(i);
        if (!root["pmodel"][name].isMap())
            return "pmodel \"" + name + "\" is missing or not a map";
    }
    return check_matrices(root, n);
}

std::string check_finite(const face_tracker& tracker)
{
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
    const cv::Vec3f& offset = tracker.detector.offset;
    if (!std::isfinite(offset[0]) || !std::isfinite(offset[1]) || !std::isfinite(offset[2]))
        return "a detector offset is not finite";
    return "";
}

} // namespace

std::string check_tracker_file(const std::string& path)
{
    // Only a regular file of bounded size is read; a FIFO put in its place
    // cannot hang the check.
    std::string problem;
    const std::optional<std::string> contents = NSReadRegularFile(
        path, &problem, static_cast<std::size_t>(max_tracker_file_bytes));
    if (!contents)
        return problem;
    const std::string& text = *contents;
    if (text.compare(0, 5, "%YAML") != 0)
        return "not a YAML storage document (\"%YAML\" on its first line)";
    if (yaml_nesting(text) > max_tracker_file_nesting)
        return "nested more than " + std::to_string(max_tracker_file_nesting) + " levels deep";
    if (const int line = first_stray_dash_line(text); line > 0)
        return "line " + std::to_string(line)
            + " has a \"-\" that is no minus sign, which the file's form never holds";
    face_tracker tracker;
    try {
        const cv::FileStorage storage(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        const cv::FileNode root = storage["ft object"];
        if (std::string problem = check_node_kinds(root); !problem.empty())
            return problem;
        tracker.read(root);
    } catch (const cv::Exception& error) {
        return "cannot be parsed: " + error.err;
    } catch (const tracker_data_error& error) {
        return error.what();
    } catch (const std::exception& error) {
        // The parser can fail below its own error handling: an empty key
        // after a map entry throws std::length_error out of its string code.
        return std::string("cannot be parsed: ") + error.what();
    }
    if (std::string problem = validate_tracker(tracker); !problem.empty())
        return problem;
    return check_finite(tracker);
}

std::string bundled_tracker_file_problem()
{
    const std::string path = tracker_file_path();
    if (path.empty())
        return "the bundle " + NSBundle::mainBundle().resourcePath()
            + " holds no tracker data file face_tracker_file_tavro_v1.tracker";
    const std::string problem = check_tracker_file(path);
    return problem.empty() ? problem : "tracker data file " + path + ": " + problem;
}

} // namespace tavro
