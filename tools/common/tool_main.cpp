#include "tool_main.h"

#include <exception>

namespace tavro_training {

int run_tool(const std::string& name, const std::function<int()>& body, std::ostream& errors)
{
    try {
        return body();
    } catch (const std::exception& e) {
        errors << name << ": " << e.what() << "\n";
    } catch (const char* what) {
        errors << name << ": " << what << "\n";
    }
    return 1;
}

} // namespace tavro_training
