#include "convert_command.h"
#include "memory_limits.h"
#include "output_file.h"

#include <iostream>

// Measured: past its code and libraries, the smallest room in which it starts
// (its libraries' constructors included), with a margin.
TAVRO_REFUSE_START_WITHOUT_ROOM("tavro_convert", 8);

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    // An interrupt before the output is begun ends the run at once; during
    // its write the file is discarded, never put in place; once it is in
    // place the run has succeeded.
    removeOutputsOnInterrupt("tavro_convert: interrupted; nothing written\n", ToolOutputs::One);
    if (!tavro::start_under_memory_limit("tavro_convert"))
        return 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runConvertCommand(args, std::cout, std::cerr);
}
