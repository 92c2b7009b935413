#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavro_training {

// A command line the tool cannot run: an unknown argument, an option
// without its value, a value out of its range. run_tool ends the tool with
// status 2 for it.
class usage_error : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "--name value" options, "--name" switches and, for a tool that takes
// them, operands (file names) of a tool's command line, in any order;
// "--help" (or "-h") anywhere asks for the usage instead. "--" ends the
// options: every argument after it is an operand, so that a file whose
// name starts with a dash can be named. Anything else starting with a dash
// (but "-" alone) is an unknown option. Unknown options, missing values and
// operands of a tool that takes none throw usage_error naming them.
class command_line {
public:
    command_line(int argc, char** argv, const std::set<std::string>& options,
                 const std::set<std::string>& switches, bool takes_operands = false);

    bool wants_help() const { return help_; }
    bool has(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    // The option's value as a file or folder name, `fallback` when not
    // given. Throws usage_error naming the option when it is empty: an
    // empty name would stand for the current folder or for no file at all.
    std::string path(const std::string& name, const std::string& fallback) const;
    // The option's value as a finite number, `fallback` when not given.
    // Throws usage_error naming the option and the value when it is not a
    // number, not finite, or outside [low, high] (above `low` only, when
    // `low_included` is false).
    double number(const std::string& name, double fallback, double low, double high,
                  bool low_included = true) const;
    // The same for a whole number.
    int whole_number(const std::string& name, int fallback, int low, int high) const;
    // The operands in their order.
    const std::vector<std::string>& operands() const { return operands_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
    bool help_ = false;
};

} // namespace tavro_training
