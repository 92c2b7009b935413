#include "Analytics/Analytics.h"

#include "Foundation/FileWriting.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDirectory.h"
#include "Foundation/ThreadSafety.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Events come from any thread; the lock is held through each line's write,
// so lines never interleave.
struct State {
    Mutex mutex;
    bool session GUARDED_BY(mutex) = false;
    std::string path GUARDED_BY(mutex);
};

// Never destroyed: events may come from other threads while the process
// exits.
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

std::string currentPath(const State& s) REQUIRES(s.mutex)
{
    if (!s.path.empty())
        return s.path;
    if (const char* path = std::getenv("TAVRO_ANALYTICS_LOG"); path && *path)
        return path;
    return (std::filesystem::path(NSUserDirectory()) / "analytics.jsonl").string();
}

void append(const State& s, const std::string& line) REQUIRES(s.mutex)
{
    const std::string path = currentPath(s);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // Without blocking, and only into a regular file: opening a FIFO for
    // writing would wait for a reader for ever.
    // A FIFO without a reader fails to open (ENXIO), one with a reader opens.
    // A new record takes the umask's permissions; an existing one keeps its
    // own, as every file the app writes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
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
    auto& s = state();
    MutexLock lock(s.mutex);
    if (s.session)
        return false;
    if (!isValidApiKey(apiKey)) {
        NSLog("analytics: no valid API key is set; no session started");
        return false;
    }
    s.session = true;
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", NSRunLoop::mainRunLoop().currentTime());
    append(s, std::string("{\"time\": ") + time + ", \"session\": \"started\"}\n");
    return true;
}

void Analytics::logEvent(const std::string& name)
{
    auto& s = state();
    MutexLock lock(s.mutex);
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", NSRunLoop::mainRunLoop().currentTime());
    append(s, std::string("{\"time\": ") + time + ", \"event\": " + jsonString(name) + "}\n");
}

bool Analytics::hasSession()
{
    auto& s = state();
    MutexLock lock(s.mutex);
    return s.session;
}

std::string Analytics::recordPath()
{
    auto& s = state();
    MutexLock lock(s.mutex);
    return currentPath(s);
}

void Analytics::setRecordPath(const std::string& path)
{
    auto& s = state();
    MutexLock lock(s.mutex);
    s.path = path;
}

void Analytics::reset()
{
    auto& s = state();
    MutexLock lock(s.mutex);
    s.session = false;
}
