#include "tracker_file_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace tavro {

namespace {

struct line {
    int number;
    std::size_t indent;
    std::string_view body; // after the indentation
    std::string fault;     // what is wrong with its bytes, if anything
};

std::string at(const line& l, const std::string& what)
{
    return "line " + std::to_string(l.number) + ": " + what;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits from `i`; gives how many.
std::size_t digits(std::string_view t, std::size_t& i)
{
    const std::size_t start = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    return i - start;
}

// A number as the writers print one. A leading zero before further digits
// is refused: the parser would read "010" as octal, so what is checked
// here and what the engine reads would differ.
bool is_number(std::string_view t)
{
    if (t == ".Nan" || t == ".Inf" || t == "-.Inf")
        return true;
    if (t.empty() || t.size() > 40)
        return false;
    std::size_t i = t[0] == '-' ? 1 : 0;
    const std::size_t whole_at = i;
    const std::size_t whole = digits(t, i);
    if (whole == 0 || (whole > 1 && t[whole_at] == '0'))
        return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        digits(t, i);
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        if (digits(t, i) == 0)
            return false;
    }
    return i == t.size();
}

// A whole number of at most 9 digits without a leading zero.
std::optional<long long> whole_number(std::string_view t)
{
    std::size_t i = 0;
    const std::size_t n = digits(t, i);
    if (n == 0 || n > 9 || i != t.size() || (n > 1 && t[0] == '0'))
        return std::nullopt;
    return std::stoll(std::string(t));
}

// A string as the writer prints one: double-quoted with its escapes, or
// bare when it holds only letters, digits and the characters "_ -()/+;"
// and does not begin with a digit, a sign or a point (which would read as
// a number) or a space. The writer leaves exactly such strings bare.
bool is_string(std::string_view t)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto bare = [&](char c) {
        return letter(c) || is_digit(c) || std::string_view("_ -()/+;").find(c) != std::string_view::npos;
    };
    if (!t.empty() && t[0] != '"') {
        if (is_digit(t[0]) || std::string_view("+-. ").find(t[0]) != std::string_view::npos)
            return false;
        return std::all_of(t.begin(), t.end(), bare);
    }
    if (t.size() < 2 || t.front() != '"' || t.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"')
            return false;
        if (c == '\\') {
            ++i;
            if (i + 1 >= t.size() || std::string_view("\"\\nrt").find(t[i]) == std::string_view::npos)
                return false;
        }
    }
    return true;
}

// An element type: a channel count of 1 to 4, if any, and one type letter.
// Gives the channel count, or 0 when `t` is none.
int element_channels(std::string_view t)
{
    int channels = 1;
    if (t.size() == 2 && t[0] >= '1' && t[0] <= '4') {
        channels = t[0] - '0';
        t.remove_prefix(1);
    }
    return t.size() == 1 && std::string_view("ucwsifd").find(t[0]) != std::string_view::npos ? channels : 0;
}

// What is wrong with a line's bytes, or "": such a line is refused where the
// reader comes to it, so that the first departure in the file is the one
// reported.
std::string byte_fault(std::string_view whole)
{
    if (whole.size() > max_tracker_line_bytes)
        return "longer than " + std::to_string(max_tracker_line_bytes) + " bytes";
    for (const char ch : whole) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t')
            return "holds a tab";
        if (c == '\r')
            return "holds a carriage return";
        if (c < 0x20 || c == 0x7f)
            return "holds a control character";
    }
    if (whole.find_first_not_of(' ') == std::string_view::npos)
        return "is blank";
    if (whole.back() == ' ')
        return "ends in a space";
    return "";
}

// The document's lines after its two header lines, or why it has no such
// header.
std::string split_lines(const std::string& text, std::vector<line>& lines)
{
    static const char header[] = "%YAML:1.0\n---\n";
    if (text.compare(0, sizeof header - 1, header) != 0) {
        if (text.compare(0, 11, "%YAML:1.0\r\n") == 0)
            return "has Windows line endings: its lines end in a carriage return and a line feed, "
                   "where the storage writers end them in a line feed alone";
        if (text.compare(0, 5, "%YAML") != 0)
            return "not a YAML storage document (\"%YAML:1.0\" on its first line)";
        return "does not begin with the lines \"%YAML:1.0\" and \"---\"";
    }
    std::size_t start = sizeof header - 1;
    int number = 2;
    while (start < text.size()) {
        ++number;
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view whole(text.data() + start, end - start);
        start = end + 1;
        std::string fault = byte_fault(whole);
        // A faulty line counts as deeper than any, so that whatever map or
        // list it interrupts takes it and reports it.
        const std::size_t indent = fault.empty() ? whole.find_first_not_of(' ') : std::string_view::npos;
        lines.push_back({number, indent, fault.empty() ? whole.substr(indent) : whole, std::move(fault)});
    }
    return "";
}

struct matrix_fields {
    std::optional<long long> rows;
    std::optional<long long> cols;
    int channels = 0;
    std::optional<unsigned long long> listed;
};

class form_reader {
public:
    explicit form_reader(std::vector<line> lines) : lines_(std::move(lines)) {}

    std::string read_document()
    {
        bool tracker = false;
        if (!lines_.empty() && lines_.front().fault.empty() && lines_.front().indent != 0)
            return at(lines_.front(), "the top level is indented");
        std::string problem = read_map(
            std::nullopt, "the document", [&](std::string_view key, std::string_view rest, const line& l) {
                if (key != "ft object")
                    return at(l, quoted(key) + " is not a key of the top level");
                tracker = true;
                return read_child_map(rest, l, "ft object", &form_reader::tracker_entry);
            });
        if (problem.empty() && !tracker)
            problem = "\"ft object\" is missing";
        return problem;
    }

private:
    using entry_reader = std::function<std::string(std::string_view key, std::string_view rest, const line&)>;
    using member_reader = std::string (form_reader::*)(std::string_view, std::string_view, const line&);

    // The entries of the block map that starts at the current line, deeper
    // than `parent` (none for the top level); each goes to `entry`.
    std::string read_map(std::optional<std::size_t> parent, const std::string& name,
                         const entry_reader& entry)
    {
        if (pos_ >= lines_.size() || (parent && lines_[pos_].indent <= *parent))
            return parent ? at(lines_[pos_ - 1], quoted(name) + " is an empty map")
                          : "\"ft object\" is missing";
        const std::size_t indent = lines_[pos_].indent;
        std::set<std::string_view> seen;
        while (pos_ < lines_.size() && lines_[pos_].indent >= indent
               && (!parent || lines_[pos_].indent > *parent)) {
            const line& l = lines_[pos_++];
            if (!l.fault.empty())
                return at(l, l.fault);
            if (l.indent != indent)
                return at(l, "indented unlike the entries of " + quoted(name));
            const std::size_t colon = l.body.find(':');
            if (colon == std::string_view::npos || colon == 0)
                return at(l, "is no \"key: value\" entry");
            const std::string_view key = l.body.substr(0, colon);
            std::string_view rest = l.body.substr(colon + 1);
            if (!rest.empty()) {
                if (rest[0] != ' ' || rest.size() < 2 || rest[1] == ' ')
                    return at(l, "the value of " + quoted(key) + " does not follow \": \"");
                rest.remove_prefix(1);
            }
            if (!seen.insert(key).second)
                return at(l, quoted(key) + " appears twice in " + quoted(name));
            if (std::string problem = entry(key, rest, l); !problem.empty())
                return problem;
        }
        if (pos_ < lines_.size() && parent && lines_[pos_].indent > *parent)
            return at(lines_[pos_], "indented unlike the entries of " + quoted(name));
        return "";
    }

    std::string read_child_map(std::string_view rest, const line& l, const std::string& name,
                               member_reader member)
    {
        if (!rest.empty())
            return at(l, quoted(name) + " is not a map");
        return read_map(l.indent, name,
                        [this, member](std::string_view key, std::string_view value, const line& at_line) {
                            return (this->*member)(key, value, at_line);
                        });
    }

    std::string tracker_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "detector")
            return read_child_map(rest, l, "detector", &form_reader::detector_entry);
        if (key == "smodel")
            return read_child_map(rest, l, "smodel", &form_reader::shape_entry);
        if (key == "pmodel") {
            patches_.clear();
            count_.reset();
            if (std::string problem = read_child_map(rest, l, "pmodel", &form_reader::patches_entry);
                !problem.empty())
                return problem;
            return check_patch_count();
        }
        return at(l, quoted(key) + " is not a key of \"ft object\"");
    }

    std::string detector_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "fname")
            return is_string(rest) ? "" : at(l, "detector \"fname\" is not a string");
        if (key == "x offset" || key == "y offset" || key == "z offset")
            return is_number(rest) ? "" : at(l, "detector " + quoted(key) + " is not a number");
        if (key == "reference")
            return read_matrix(rest, l, "detector reference");
        return at(l, quoted(key) + " is not a key of \"detector\"");
    }

    std::string shape_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "V" || key == "e" || key == "C")
            return read_matrix(rest, l, "smodel " + std::string(key));
        return at(l, quoted(key) + " is not a key of \"smodel\"");
    }

    std::string patches_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "reference")
            return read_matrix(rest, l, "pmodel reference");
        if (key == "n_patches") {
            // The reader rounds the count to an int: NaN and infinity have no
            // such value.
            if (!is_number(rest) || rest.find("Inf") != std::string_view::npos || rest == ".Nan")
                return at(l, "pmodel \"n_patches\" is not a finite number");
            count_ = rest;
            count_line_ = l.number;
            return "";
        }
        static constexpr std::string_view prefix = "patch ";
        const std::optional<long long> index = key.compare(0, prefix.size(), prefix) == 0
            ? whole_number(key.substr(prefix.size()))
            : std::nullopt;
        if (!index)
            return at(l, quoted(key) + " is not a key of \"pmodel\"");
        patches_.insert(*index);
        patch_ = *index;
        const std::string name(key);
        return read_child_map(rest, l, name, &form_reader::patch_entry);
    }

    std::string patch_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "P")
            return read_matrix(rest, l, "patch " + std::to_string(patch_) + " P");
        return at(l, quoted(key) + " is not a key of a patch map");
    }

    // The count, rounded as the reader rounds it, names patch maps that are
    // all present. An absent count is 0 to the reader.
    std::string check_patch_count() const
    {
        if (!count_)
            return "";
        const double wanted = std::strtod(std::string(*count_).c_str(), nullptr);
        const line l{count_line_, 0, {}, {}};
        if (!(wanted > -0.5 && wanted < static_cast<double>(patches_.size()) + 0.5)) {
            std::ostringstream text;
            text << "pmodel \"n_patches\" is " << *count_ << ", not a count of its " << patches_.size()
                 << " patch maps";
            return at(l, text.str());
        }
        const long long count = std::llround(wanted);
        for (long long i = 0; i < count; ++i)
            if (patches_.count(i) == 0)
                return at(l, "pmodel \"patch " + std::to_string(i) + "\" is missing");
        return "";
    }

    std::string read_matrix(std::string_view rest, const line& l, const std::string& name)
    {
        if (rest != "!!opencv-matrix")
            return at(l, name + " is not a matrix (\"!!opencv-matrix\")");
        matrix_fields fields;
        std::string problem = read_map(l.indent, name,
                                       [&](std::string_view key, std::string_view value, const line& in) {
                                           return matrix_entry(key, value, in, name, fields);
                                       });
        if (!problem.empty())
            return problem;
        if (!fields.rows || !fields.cols || fields.channels == 0 || !fields.listed)
            return at(l, name + " lacks one of \"rows\", \"cols\", \"dt\" and \"data\"");
        const auto claimed = static_cast<unsigned long long>(*fields.rows)
            * static_cast<unsigned long long>(*fields.cols)
            * static_cast<unsigned long long>(fields.channels);
        if (claimed != *fields.listed)
            return at(l, name + " does not list the elements its size claims");
        return "";
    }

    std::string matrix_entry(std::string_view key, std::string_view rest, const line& l,
                             const std::string& name, matrix_fields& fields)
    {
        if (key == "rows" || key == "cols") {
            const std::optional<long long> value = whole_number(rest);
            if (!value)
                return at(l, name + " " + quoted(key) + " is not a whole number of at most 9 digits");
            (key == "rows" ? fields.rows : fields.cols) = value;
            return "";
        }
        if (key == "dt") {
            fields.channels = element_channels(rest);
            return fields.channels > 0 ? "" : at(l, name + " \"dt\" is no element type");
        }
        if (key == "data") {
            unsigned long long count = 0;
            if (std::string problem = read_list(rest, l, name, count); !problem.empty())
                return problem;
            fields.listed = count;
            return "";
        }
        return at(l, quoted(key) + " is not a key of a matrix");
    }

    // A bracketed list of numbers from `rest` on, going on over the lines
    // after `l` that are indented deeper than it, each one after a comma.
    std::string read_list(std::string_view rest, const line& l, const std::string& name,
                          unsigned long long& count)
    {
        if (rest.empty() || rest[0] != '[')
            return at(l, name + " \"data\" is not a bracketed list");
        rest.remove_prefix(1);
        const line* current = &l;
        bool after_comma = false;
        for (;;) {
            while (!rest.empty() && rest[0] == ' ')
                rest.remove_prefix(1);
            if (rest.empty()) {
                // A line may end after the bracket or after a comma.
                const bool may_break = after_comma || count == 0;
                if (!may_break || pos_ >= lines_.size() || lines_[pos_].indent <= l.indent)
                    return at(*current, name + " \"data\" breaks off");
                current = &lines_[pos_++];
                if (!current->fault.empty())
                    return at(*current, current->fault);
                rest = current->body;
                continue;
            }
            if (rest[0] == ']') {
                if (after_comma)
                    return at(*current, name + " \"data\" has an empty item");
                return rest.size() == 1 ? "" : at(*current, "text follows the list of " + name);
            }
            if (count > 0 && !after_comma) {
                if (rest[0] != ',')
                    return at(*current, name + " \"data\" has items not parted by a comma");
                rest.remove_prefix(1);
                after_comma = true;
                continue;
            }
            const std::size_t end = std::min(rest.find_first_of(", ]"), rest.size());
            if (!is_number(rest.substr(0, end)))
                return at(*current,
                          name + " \"data\" holds " + quoted(rest.substr(0, std::min<std::size_t>(end, 40)))
                              + ", not a number");
            rest.remove_prefix(end);
            ++count;
            after_comma = false;
        }
    }

    std::vector<line> lines_;
    std::size_t pos_ = 0;
    std::set<long long> patches_;
    long long patch_ = 0; // the patch map being read
    std::optional<std::string_view> count_;
    int count_line_ = 0;
};

} // namespace

std::string tracker_form_problem(const std::string& text)
{
    std::vector<line> lines;
    if (std::string problem = split_lines(text, lines); !problem.empty())
        return problem;
    return form_reader(std::move(lines)).read_document();
}

} // namespace tavro
