#pragma once

#include <functional>
#include <iostream>
#include <string>

namespace tavro_training {

// Runs a tool's body as its main does: gives the body's exit status, or 1
// after writing "NAME: REASON" to `errors` when the body throws a
// std::exception or one of the engine's C-string failures (a bundle without
// its cascade). Other exceptions pass through.
int run_tool(const std::string& name, const std::function<int()>& body, std::ostream& errors = std::cerr);

} // namespace tavro_training
