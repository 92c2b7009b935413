#include "command_line.h"

#include <stdexcept>

namespace tavro_training {

command_line::command_line(int argc, char** argv, const std::set<std::string>& options,
                           const std::set<std::string>& switches)
{
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        const std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : "";
        if (switches.count(name)) {
            values_[name] = "";
        } else if (options.count(name)) {
            if (k + 1 >= argc)
                throw std::invalid_argument("missing value for " + arg);
            values_[name] = argv[++k];
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
}

bool command_line::has(const std::string& name) const { return values_.count(name) != 0; }

std::string command_line::text(const std::string& name, const std::string& fallback) const
{
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

double command_line::number(const std::string& name, double fallback) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        return fallback;
    size_t used = 0;
    const double v = std::stod(it->second, &used);
    if (used != it->second.size())
        throw std::invalid_argument("not a number for --" + name + ": " + it->second);
    return v;
}

} // namespace tavro_training
