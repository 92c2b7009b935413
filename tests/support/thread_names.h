#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace tavro_test {

// How many threads of this process carry the name (as the task list shows
// it).
inline int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        count += std::getline(comm, line) && line == name;
    }
    return count;
}

} // namespace tavro_test
