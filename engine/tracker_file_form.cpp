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

constexpr char document_header[] = "%YAML:1.0\n---\n";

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

// Why `text` lacks the writers' two header lines, or "".
std::string header_problem(const std::string& text)
{
    if (text.compare(0, sizeof document_header - 1, document_header) == 0)
        return "";
    if (text.compare(0, 11, "%YAML:1.0\r\n") == 0)
        return "has Windows line endings: its lines end in a carriage return and a line feed, "
               "where the storage writers end them in a line feed alone";
    if (text.compare(0, 5, "%YAML") != 0)
        return "not a YAML storage document (\"%YAML:1.0\" on its first line)";
    return "does not begin with the lines \"%YAML:1.0\" and \"---\"";
}

// The document's lines after its two header lines, split one at a time as
// the reader comes to them: a file refused at some line costs no more than
// the lines before it, and the check holds no more than a line whatever
// the file's size.
class line_source {
public:
    explicit line_source(const std::string& text) : text_(text), start_(sizeof document_header - 1)
    {
        advance();
    }

    bool at_end() const { return !next_; }
    // Requires: !at_end().
    const line& peek() const { return *next_; }
    // Requires: !at_end(). Gives the next line and moves past it.
    line take()
    {
        previous_ = std::move(*next_);
        advance();
        return previous_;
    }
    // The line last taken.
    const line& previous() const { return previous_; }

private:
    void advance()
    {
        if (start_ >= text_.size()) {
            next_.reset();
            return;
        }
        std::size_t end = text_.find('\n', start_);
        if (end == std::string::npos)
            end = text_.size();
        const std::string_view whole(text_.data() + start_, end - start_);
        start_ = end + 1;
        std::string fault = byte_fault(whole);
        // A faulty line counts as deeper than any, so that whatever map or
        // list it interrupts takes it and reports it.
        const std::size_t indent = fault.empty() ? whole.find_first_not_of(' ') : std::string_view::npos;
        next_ = line{++number_, indent, fault.empty() ? whole.substr(indent) : whole, std::move(fault)};
    }

    const std::string& text_;
    std::size_t start_;
    int number_ = 2;
    std::optional<line> next_;
    line previous_{2, 0, {}, {}};
};

// The largest size a matrix of the model may claim, each side with why.
struct matrix_bounds {
    long long rows;
    const char* rows_why;
    long long cols;
    const char* cols_why;
};

constexpr long long max_coordinates = 2ll * max_tracker_landmarks;
constexpr const char* per_coordinate = "2 coordinates for each of at most 1000 landmarks";
static_assert(max_tracker_landmarks == 1000, "per_coordinate names the bound");
constexpr const char* single_column = "a single column";
constexpr matrix_bounds coordinate_column{max_coordinates, per_coordinate, 1, single_column};
constexpr matrix_bounds shape_basis{max_coordinates, per_coordinate, max_coordinates,
                                    "one mode for each coordinate"};
constexpr matrix_bounds variance_column{max_coordinates, "one variance for each mode", 1, single_column};
constexpr matrix_bounds connection_pairs{max_tracker_connections, "the most connections a model may have", 2,
                                         "a pair of landmarks"};
constexpr matrix_bounds template_sides{max_template_side, "the largest template side", max_template_side,
                                       "the largest template side"};

struct matrix_fields {
    std::optional<long long> rows;
    std::optional<long long> cols;
    int channels = 0;
    std::optional<unsigned long long> listed;
};

class form_reader {
public:
    explicit form_reader(const std::string& text) : lines_(text) {}

    std::string read_document()
    {
        bool tracker = false;
        if (!lines_.at_end() && lines_.peek().fault.empty() && lines_.peek().indent != 0)
            return at(lines_.peek(), "the top level is indented");
        std::string problem = read_map(
            std::nullopt, "the document", [&](std::string_view key, std::string_view rest, const line& l) {
                if (key != "ft object")
                    return at(l, quoted(key) + " is not a key of the top level");
                tracker = true;
                return read_child_map(rest, l, "ft object", &form_reader::tracker_entry);
            });
        if (problem.empty() && !tracker)
            problem = "\"ft object\" is missing";
        if (problem.empty())
            problem = check_landmark_count();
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
        if (lines_.at_end() || (parent && lines_.peek().indent <= *parent))
            return parent ? at(lines_.previous(), quoted(name) + " is an empty map")
                          : "\"ft object\" is missing";
        const std::size_t indent = lines_.peek().indent;
        std::set<std::string_view> seen;
        while (!lines_.at_end() && lines_.peek().indent >= indent
               && (!parent || lines_.peek().indent > *parent)) {
            const line l = lines_.take();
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
        if (!lines_.at_end() && parent && lines_.peek().indent > *parent)
            return at(lines_.peek(), "indented unlike the entries of " + quoted(name));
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
            patch_count_.reset();
            if (std::string problem = read_child_map(rest, l, "pmodel", &form_reader::patches_entry);
                !problem.empty())
                return problem;
            return check_patch_count(l);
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
            return read_matrix(rest, l, "detector reference", coordinate_column);
        return at(l, quoted(key) + " is not a key of \"detector\"");
    }

    std::string shape_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "V")
            return read_matrix(rest, l, "smodel V", shape_basis, &basis_rows_);
        if (key == "e")
            return read_matrix(rest, l, "smodel e", variance_column);
        if (key == "C")
            return read_matrix(rest, l, "smodel C", connection_pairs);
        return at(l, quoted(key) + " is not a key of \"smodel\"");
    }

    std::string patches_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "reference")
            return read_matrix(rest, l, "pmodel reference", coordinate_column);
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
        if (*index >= max_tracker_landmarks)
            return at(l,
                      "pmodel " + quoted(key) + " is beyond the " + std::to_string(max_tracker_landmarks)
                          + " landmarks a model may have");
        patches_.insert(*index);
        patch_ = *index;
        const std::string name(key);
        return read_child_map(rest, l, name, &form_reader::patch_entry);
    }

    std::string patch_entry(std::string_view key, std::string_view rest, const line& l)
    {
        if (key == "P")
            return read_matrix(rest, l, "patch " + std::to_string(patch_) + " P", template_sides);
        return at(l, quoted(key) + " is not a key of a patch map");
    }

    // The count, rounded as the reader rounds it, names exactly the patch
    // maps present. An absent count is 0 to the reader.
    std::string check_patch_count(const line& pmodel)
    {
        if (!count_) {
            if (!patches_.empty())
                return at(pmodel, "pmodel holds patch maps but no \"n_patches\"");
            patch_count_ = 0;
            return "";
        }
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
        if (const auto extra = patches_.lower_bound(count); extra != patches_.end())
            return at(l,
                      "pmodel \"patch " + std::to_string(*extra) + "\" lies beyond its \"n_patches\" ("
                          + std::string(*count_) + ")");
        patch_count_ = count;
        return "";
    }

    // One patch map for each landmark of the shape basis.
    std::string check_landmark_count() const
    {
        if (!basis_rows_ || *basis_rows_ % 2 != 0)
            return "";
        const long long landmarks = *basis_rows_ / 2;
        const long long patches = patch_count_.value_or(0);
        if (patches == landmarks)
            return "";
        const std::string problem = "n_patches is " + std::to_string(patches) + " but the model has "
            + std::to_string(landmarks) + " landmarks (smodel V): one patch map for each";
        return count_ ? at(line{count_line_, 0, {}, {}}, problem) : problem;
    }

    // A matrix within `bounds`; its row count goes to `rows` when given.
    std::string read_matrix(std::string_view rest, const line& l, const std::string& name,
                            const matrix_bounds& bounds, std::optional<long long>* rows = nullptr)
    {
        if (rest != "!!opencv-matrix")
            return at(l, name + " is not a matrix (\"!!opencv-matrix\")");
        matrix_fields fields;
        std::string problem = read_map(l.indent, name,
                                       [&](std::string_view key, std::string_view value, const line& in) {
                                           return matrix_entry(key, value, in, name, bounds, fields);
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
        if (rows)
            *rows = fields.rows;
        return "";
    }

    std::string matrix_entry(std::string_view key, std::string_view rest, const line& l,
                             const std::string& name, const matrix_bounds& bounds, matrix_fields& fields)
    {
        if (key == "rows" || key == "cols") {
            const std::optional<long long> value = whole_number(rest);
            if (!value)
                return at(l, name + " " + quoted(key) + " is not a whole number of at most 9 digits");
            const bool is_rows = key == "rows";
            const long long most = is_rows ? bounds.rows : bounds.cols;
            if (*value > most)
                return at(l,
                          name + " " + quoted(key) + " is " + std::to_string(*value) + ", beyond "
                              + std::to_string(most) + " (" + (is_rows ? bounds.rows_why : bounds.cols_why)
                              + ")");
            (is_rows ? fields.rows : fields.cols) = value;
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
        line current = l;
        bool after_comma = false;
        for (;;) {
            while (!rest.empty() && rest[0] == ' ')
                rest.remove_prefix(1);
            if (rest.empty()) {
                // A line may end after the bracket or after a comma.
                const bool may_break = after_comma || count == 0;
                if (!may_break || lines_.at_end() || lines_.peek().indent <= l.indent)
                    return at(current, name + " \"data\" breaks off");
                current = lines_.take();
                if (!current.fault.empty())
                    return at(current, current.fault);
                rest = current.body;
                continue;
            }
            if (rest[0] == ']') {
                if (after_comma)
                    return at(current, name + " \"data\" has an empty item");
                return rest.size() == 1 ? "" : at(current, "text follows the list of " + name);
            }
            if (count > 0 && !after_comma) {
                if (rest[0] != ',')
                    return at(current, name + " \"data\" has items not parted by a comma");
                rest.remove_prefix(1);
                after_comma = true;
                continue;
            }
            const std::size_t end = std::min(rest.find_first_of(", ]"), rest.size());
            if (!is_number(rest.substr(0, end)))
                return at(current,
                          name + " \"data\" holds " + quoted(rest.substr(0, std::min<std::size_t>(end, 40)))
                              + ", not a number");
            if (++numbers_ > max_tracker_numbers)
                return at(current,
                          "the model lists more than " + std::to_string(max_tracker_numbers)
                              + " numbers (the largest trained model: about 850000)");
            rest.remove_prefix(end);
            ++count;
            after_comma = false;
        }
    }

    line_source lines_;
    std::set<long long> patches_;
    long long patch_ = 0; // the patch map being read
    std::optional<std::string_view> count_;
    int count_line_ = 0;
    std::optional<long long> patch_count_; // n_patches as the reader rounds it, once checked
    std::optional<long long> basis_rows_;  // the rows of smodel V
    long long numbers_ = 0;                // in all the lists so far
};

} // namespace

std::string tracker_form_problem(const std::string& text)
{
    if (std::string problem = header_problem(text); !problem.empty())
        return problem;
    return form_reader(text).read_document();
}

} // namespace tavro
