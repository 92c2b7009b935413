/*
 * Turns every outcome of a tool's body into an exit status, with one message on `errors` when it
 * fails. report_written checks the body's output, usage errors give 2, and the other caught
 * failures give 1.
 */
#include "tool_main.h"

#include "command_line.h"
#include "memory_limits.h"
#include "report_output.h"

#include <exception>

namespace tavro_training {

int run_tool(const std::string& name, const std::function<int()>& body, std::ostream& errors)
{
    try {
        // The output check runs only when the body returns; a throw skips it.
        return report_written(name, body(), errors);
    } catch (const usage_error& e) {
        errors << name << ": " << e.what() << "\n"
               << "Try '" << name << " --help'.\n";
        return 2;
    } catch (const std::exception& e) {
        if (tavro::means_out_of_memory(e))
            errors << name << ": " << tavro::memory_ran_out(e).what() << "\n";
        else
            errors << name << ": " << e.what() << "\n";
    } catch (const char* what) {
        // Catches the engine's failures thrown as C strings.
        errors << name << ": " << what << "\n";
    }
    return 1;
}

} // namespace tavro_training
