#pragma once

#include <iosfwd>
#include <string>

namespace tavro_training {

// Makes sure what a tool wrote to standard output (its report, its usage)
// reached it: flushes both the C and the C++ stream and looks for a write
// that failed on the way (a full disk, /dev/full, a closed pipe's EPIPE
// with SIGPIPE ignored).
// Gives `status` when it did; otherwise writes "NAME: cannot write to
// standard output: REASON" to `errors` and gives 1, whatever `status` was,
// so that a script never takes a report that was not written for one that
// was.
int report_written(const std::string& name, int status, std::ostream& errors);

} // namespace tavro_training
