#pragma once

#include <functional>
#include <iostream>
#include <string>

namespace tavro_training {

// Runs a tool's body as its main does: gives the body's exit status, or 1
// when what it wrote to standard output did not all reach it (the reason
// written to `errors`, see report_written); 2 after
// writing "NAME: REASON" and a pointer to NAME --help to `errors` when the
// body throws usage_error; 1 after writing "NAME: REASON" when it throws
// another std::exception (memory running out said as such) or one of the
// engine's C-string failures (a bundle without its cascade). Other
// exceptions pass through.
int run_tool(const std::string& name, const std::function<int()>& body, std::ostream& errors = std::cerr);

} // namespace tavro_training
