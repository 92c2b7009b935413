#pragma once

#include <optional>
#include <string>

// Why an output path cannot be used, or nothing when it can: the output must
// not be the input under any spelling (symbolic or hard link, "./" or ".."),
// and its folder must exist.
enum class OutputProblem { NamesTheInput, NoSuchFolder };

std::optional<OutputProblem> checkOutputTarget(const std::string& input, const std::string& output);
