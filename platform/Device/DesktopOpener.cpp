#include "Device/DesktopOpener.h"

#include "Foundation/NSLog.h"
#include "Foundation/NSURL.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace {
constexpr const char* kOpener = "xdg-open";

bool isExecutableFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The opener's path, looked up on PATH the way a shell would; empty when
// there is none.
std::string findOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// In the forked child only what is safe between fork and exec: the opener
// runs in a grandchild, which the system adopts, so the child ends at once
// and nothing here waits for the opener.
[[noreturn]] void startDetached(const char* path, char* const argv[])
{
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The app's windows, sound device and files are not the opener's.
        ::close_range(3, ~0U, 0);
        ::execve(path, argv, environ);
        ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
}
} // namespace

bool DesktopOpenURL(const std::string& address)
{
    if (!NSURL::URLWithString(address)) {
        NSLog("not opened: the text is no address");
        return false;
    }
    const std::string path = findOnPath(kOpener);
    if (path.empty()) {
        NSLog("not opened: no %s to open %s with", kOpener, address.c_str());
        return false;
    }
    std::string name = kOpener;
    std::string argument = address;
    char* const argv[] = {name.data(), argument.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        NSLog("not opened: cannot start %s (errno %d)", kOpener, errno);
        return false;
    }
    if (child == 0)
        startDetached(path.c_str(), argv);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        NSLog("not opened: cannot start %s", kOpener);
        return false;
    }
    return true;
}
