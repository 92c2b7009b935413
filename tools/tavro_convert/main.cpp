#include "convert_command.h"
#include "memory_limits.h"
#include "output_file.h"

#include <iostream>

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    // An interrupt before the output is begun ends the run at once; during
    // its write the file is discarded, never put in place; once it is in
    // place the run has succeeded.
    removeOutputsOnInterrupt("tavro_convert: interrupted; nothing written\n", ToolOutputs::One);
    tavro::avoid_thread_pool_under_memory_limit();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return runConvertCommand(args, std::cout, std::cerr);
}
