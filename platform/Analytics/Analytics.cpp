#include "Analytics/Analytics.h"

#include "Foundation/FileWriting.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDirectory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Never destroyed: events may come from other threads while the process
// exits.
std::mutex& analyticsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

struct State {
    bool session = false;
    std::string path;
};

State& state()
{
    static auto* s = new State;
    return *s;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string currentPath()
{
    if (!state().path.empty())
        return state().path;
    if (const char* path = std::getenv("TAVRO_ANALYTICS_LOG"); path && *path)
        return path;
    return (std::filesystem::path(NSUserDirectory()) / "analytics.jsonl").string();
}

void append(const std::string& line)
{
    const std::string path = currentPath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Without blocking, and only into a regular file: opening a FIFO for
    // writing would wait for a reader for ever.
    // A FIFO without a reader fails to open (ENXIO), one with a reader opens.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ENXIO)
            NSLog("analytics: %s is not a regular file; the event is not recorded",
                  NSLogQuoted(path).c_str());
        else
            NSLog("analytics: %s cannot be opened: %s; the event is not recorded", NSLogQuoted(path).c_str(),
                  std::strerror(errno));
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        NSWriteAll(fd, line.data(), line.size());
    else
        NSLog("analytics: %s is not a regular file; the event is not recorded", NSLogQuoted(path).c_str());
    ::close(fd);
}
} // namespace

bool Analytics::isValidApiKey(const std::string& key)
{
    if (key.size() != 20)
        return false;
    for (const char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

bool Analytics::startSession(const std::string& apiKey)
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    if (state().session)
        return false;
    if (!isValidApiKey(apiKey)) {
        NSLog("analytics: no valid API key is set; no session started");
        return false;
    }
    state().session = true;
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", NSRunLoop::mainRunLoop().currentTime());
    append(std::string("{\"time\": ") + time + ", \"session\": \"started\"}\n");
    return true;
}

void Analytics::logEvent(const std::string& name)
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", NSRunLoop::mainRunLoop().currentTime());
    append(std::string("{\"time\": ") + time + ", \"event\": " + jsonString(name) + "}\n");
}

bool Analytics::hasSession()
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    return state().session;
}

std::string Analytics::recordPath()
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    return currentPath();
}

void Analytics::setRecordPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    state().path = path;
}

void Analytics::reset()
{
    std::lock_guard<std::mutex> lock(analyticsMutex());
    state().session = false;
}
