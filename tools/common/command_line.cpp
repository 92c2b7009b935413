/*
 * Splits a tool's arguments in one pass into raw option text, switches and operands, then checks
 * each value only when the tool asks for it. path refuses an empty name, number parses and
 * range-checks the text, and whole_number adds a test for a fraction on top of number. A bad value
 * therefore goes unnoticed until its getter is called.
 */
#include "command_line.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tavro_training {

command_line::command_line(int argc, char** argv, const std::set<std::string>& options,
                           const std::set<std::string>& switches, bool takes_operands)
{
    // Set by "--". After it, every argument is an operand, even a second "--" or "--help", and a
    // lone "-" is always one because its size is 1.
    bool options_ended = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
        if (!is_option) {
            if (!takes_operands)
                throw usage_error("unexpected argument " + arg);
            operands_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help_ = true;
            continue;
        }
        // Only the double-dash form names an option. Any other single-dash argument gets the empty
        // name and ends in the unknown-option error unless a caller listed the empty string.
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : "";
        if (switches.count(name)) {
            values_[name] = "";
        } else if (options.count(name)) {
            if (k + 1 >= argc)
                throw usage_error("missing value for " + arg);
            // The next argument is taken as it stands, even when it starts with a dash. A repeated
            // option keeps its last value.
            values_[name] = argv[++k];
        } else {
            throw usage_error("unknown option " + arg
                              + (takes_operands ? " (a file whose name starts with a dash: put -- before it)" : ""));
        }
    }
    // Help is settled only after the whole loop, so an unknown option or a missing value anywhere
    // still throws. Once help is asked for, no value or operand is left to use.
    if (help_) {
        values_.clear();
        operands_.clear();
    }
}

bool command_line::has(const std::string& name) const { return values_.count(name) != 0; }

std::string command_line::text(const std::string& name, const std::string& fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::string command_line::path(const std::string& name, const std::string& fallback) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        return fallback;
    if (it->second.empty())
        throw usage_error("--" + name + ": an empty name names no file or folder");
    return it->second;
}

namespace {

std::string shown(double v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

} // namespace

double command_line::number(const std::string& name, double fallback, double low, double high,
                            bool low_included) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        return fallback;
    const std::string& text = it->second;
    const std::string option = "--" + name + " " + text;
    char* end = nullptr;
    const double v = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
    // strtod skips leading spaces and stops at the first character it cannot use. "12abc" leaves
    // end on 'a', and " 12" is caught by the first-character test. strtod also takes "inf" and
    // "nan", which pass here and are refused just below.
    if (text.empty() || *end != '\0' || std::isspace(static_cast<unsigned char>(text[0])))
        throw usage_error(option + ": not a number");
    if (!std::isfinite(v))
        throw usage_error(option + ": not a finite number");
    if (v > high || v < low || (!low_included && v == low)) {
        throw usage_error(option + ": outside the range " + (low_included ? "from " : "above ") + shown(low)
                          + (low_included ? " to " : " up to ") + shown(high));
    }
    return v;
}

int command_line::whole_number(const std::string& name, int fallback, int low, int high) const
{
    const double v = number(name, fallback, low, high);
    // The range is checked first, so "--height 320.5" with 16 to 4096 passes number and is refused
    // here. A fallback is returned without any check.
    if (v != std::floor(v))
        throw usage_error("--" + name + " " + text(name, "") + ": not a whole number");
    return int(v);
}

} // namespace tavro_training
