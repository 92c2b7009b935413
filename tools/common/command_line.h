#pragma once

#include <map>
#include <set>
#include <string>

namespace tavro_training {

// "--name value" options and "--name" switches of a tool's command line.
// Unknown names and missing values throw std::invalid_argument.
class command_line {
public:
    command_line(int argc, char** argv, const std::set<std::string>& options,
                 const std::set<std::string>& switches);

    bool has(const std::string& name) const;
    std::string text(const std::string& name, const std::string& fallback) const;
    double number(const std::string& name, double fallback) const;

private:
    std::map<std::string, std::string> values_;
};

} // namespace tavro_training
