#include "Foundation/NSSettingsFile.h"

#include "Foundation/FileReading.h"
#include "Foundation/NSString.h"

#include "Foundation/NSLog.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace {
// The file is read at every look-up of a setting; its fault is logged when
// first seen, and again only after the file has been read well meanwhile
// or fails in another way.
void report(const std::string& path, const std::optional<std::string>& contents, const std::string& problem)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> logged;
    const bool missing = problem == std::string("cannot be opened: ") + std::strerror(ENOENT);
    std::lock_guard<std::mutex> lock(mutex);
    if (contents || missing) {
        logged.erase(path);
        return;
    }
    const auto it = logged.find(path);
    if (it != logged.end() && it->second == problem)
        return;
    logged[path] = problem;
    NSLog("settings: %s: %s; none of its settings is used", NSLogQuoted(path).c_str(), problem.c_str());
}
// Why text is no UTF-8 settings text, or "". A file saved as UTF-16 (as
// some editors save text) would read as no lines at all, each character a
// byte with a NUL beside it.
std::string encodingProblem(const std::string& text)
{
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)
        return "in UTF-16 (it begins with a UTF-16 byte-order mark), where settings files are UTF-8";
    if (text.find('\0') != std::string::npos)
        return "holds NUL bytes, as UTF-16 text does, where settings files are UTF-8";
    return "";
}
} // namespace

std::vector<NSSetting> NSReadSettingsFile(const std::string& path)
{
    std::string problem;
    std::optional<std::string> contents = NSReadRegularFile(path, &problem);
    if (contents) {
        problem = encodingProblem(*contents);
        if (!problem.empty())
            contents.reset();
    }
    report(path, contents, problem);
    std::istringstream in(contents.value_or(std::string()));
    // A UTF-8 byte-order mark, as some editors begin a file, belongs to no line.
    if (contents && contents->compare(0, 3, "\xEF\xBB\xBF") == 0)
        in.seekg(3);
    std::vector<NSSetting> settings;
    for (std::string line; std::getline(in, line);) {
        const std::string content = NSStringByTrimmingWhitespace(line);
        const auto equals = content.find('=');
        if (content.empty() || content[0] == '#' || equals == std::string::npos)
            continue;
        NSSetting setting{NSStringByTrimmingWhitespace(content.substr(0, equals)),
                          NSStringByTrimmingWhitespace(content.substr(equals + 1))};
        if (!setting.value.empty())
            settings.push_back(std::move(setting));
    }
    return settings;
}

std::optional<std::string> NSSettingsFileValue(const std::string& path, const std::string& name)
{
    std::optional<std::string> found;
    for (NSSetting& setting : NSReadSettingsFile(path))
        if (setting.name == name)
            found = std::move(setting.value);
    return found;
}
