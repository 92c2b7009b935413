/*
 * Starts child processes with a merged environment and their output logged, runs a private Xvfb
 * server, reads windows from it through Xlib, and drives input by running xdotool as a child
 * process. XvfbServer owns both the server's ChildProcess and the Xlib connection. Callers check
 * ready(), find the app's window with waitForWindow and the app's pid, and then query, capture or
 * close that window. The input helpers take the display name from name() and pass it to xdotool as
 * DISPLAY. The comparison functions at the end work on the 8-bit RGB pictures that capture
 * returns.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace tavro_test {

namespace fs = std::filesystem;

// Splits PATH on ':' and returns the first candidate that access() reports as executable. When
// PATH is unset it searches "/usr/bin:/bin". An empty entry in PATH joins to the bare name, which
// is then looked up relative to the current directory.
std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

namespace {
// Keeps every inherited entry whose key is not in extra and then appends the extra pairs, so a
// variable is replaced rather than listed twice. For example, an inherited DISPLAY=:0 with extra
// {DISPLAY: ":47"} yields only DISPLAY=:47. An entry with no '=' uses the whole entry as its key.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (!extra.count(key))
            env.push_back(entry);
    }
    for (const auto& [key, value] : extra)
        env.push_back(key + "=" + value);
    return env;
}

// The char* arrays point into env and argv, which both outlive the posix_spawn call. The child
// reads stdin from /dev/null, appends stdout to logPath, and duplicates stdout onto stderr. The
// function gives -1 when spawning fails.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
            const std::string& logPath)
{
    std::vector<std::string> env = environmentWith(extraEnv);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program, which is why
    // callers resolve it with findProgram first.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& env, const std::string& logPath)
    : pid_(spawn(argv, env, logPath))
{
}

// The destructor sends SIGTERM and waits up to 3 s. If the child is still running it sends SIGKILL
// and waits another 3 s, so a live child is reaped before the object goes away.
ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(std::chrono::milliseconds(3000))) {
            ::kill(pid_, SIGKILL);
            waitExit(std::chrono::milliseconds(3000));
        }
    }
}

// Polls waitpid with WNOHANG every 20 ms until the deadline. A timeout of 0 still polls once. A
// child that never started gives -1 rather than nothing, so callers treat it as ended. A waitpid
// error also marks the child as reaped, so the destructor will not signal that pid.
std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (got < 0) {
            reaped_ = true;
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logPath)
{
    ChildProcess child(argv, env, logPath);
    if (!child.started())
        return -1;
    // If the program is still running after five minutes the result is -1, and the child's
    // destructor then terminates it.
    const auto status = child.waitExit(std::chrono::minutes(5));
    return status ? *status : -1;
}

namespace {
// Windows come and go while the test looks at them; a request about one
// that has gone fails, and the caller sees the failure.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
} // namespace

XvfbServer::XvfbServer(int width, int height, const std::string& logPath)
{
    // XSetErrorHandler sets the handler for the whole process, so it is installed before any
    // display is opened.
    XSetErrorHandler(&ignoreXError);
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty())
        return;
    // Try display numbers until a server comes up on a free one.
    for (int number = 40 + static_cast<int>(::getpid() % 400); number < 1000; number += 7) {
        // Numbers start at 40 plus pid mod 400 and rise in steps of 7 below 1000. For example, pid
        // 1234 tries :74, :81, :88 and so on, so concurrent test processes usually try different
        // numbers.
        const std::string name = ":" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // A lock file marks a display number a server already holds.
        if (fs::exists(lock))
            continue;
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{xvfb, name, "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp", "-noreset"},
            std::map<std::string, std::string>{}, logPath);
        // Each number gets up to 10 s for a connection to succeed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // waitExit gives a value only after the server has exited, which means this number is
            // unusable.
            if (server_->waitExit(std::chrono::milliseconds(0)))
                break; // the server gave up (display taken)
            // The server accepts connections only some time after it starts, so opening the
            // display is retried every 50 ms.
            display_ = XOpenDisplay(name.c_str());
            if (display_) {
                name_ = name;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Destroying the ChildProcess stops a server that never became reachable before the next
        // number is tried.
        server_.reset();
    }
}

// The connection is closed before the server is stopped.
XvfbServer::~XvfbServer()
{
    if (display_)
        XCloseDisplay(display_);
    server_.reset();
}

namespace {
std::optional<unsigned long> windowPid(Display* display, Window window)
{
    // With only_if_exists set to True, XInternAtom gives None when no client has created the atom,
    // so no window can carry it.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads one item of type CARDINAL. Xlib delivers format-32 data as an array of long, which is
    // why the data is read through unsigned long.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<unsigned long> pid;
    if (count == 1 && format == 32)
        pid = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return pid;
}
} // namespace

// Looks only at direct children of the root window and takes the first one whose _NET_WM_PID
// equals pid and whose map state is IsViewable. The tree is polled every 50 ms, and the result is
// 0 on timeout or when there is no display.
unsigned long XvfbServer::waitForWindow(pid_t pid, std::chrono::milliseconds timeout)
{
    if (!display_)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            Window found = 0;
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                if (windowPid(display_, children[i]) == static_cast<unsigned long>(pid)
                    && XGetWindowAttributes(display_, children[i], &attributes)
                    && attributes.map_state == IsViewable)
                    found = children[i];
            }
            if (children)
                XFree(children);
            if (found)
                return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Asks for up to 1024 32-bit units of _NET_WM_NAME as UTF8_STRING, so longer titles come back cut
// short. count is the number of bytes returned, and the result is an empty string when the
// property is absent.
std::string XvfbServer::windowTitle(unsigned long window)
{
    if (!display_)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    std::string title;
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

// The position comes from translating the window's origin to root coordinates. The size comes from
// the window attributes, which exclude the border.
cv::Rect XvfbServer::windowRect(unsigned long window)
{
    XWindowAttributes attributes;
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
        return {};
    return cv::Rect(x, y, attributes.width, attributes.height);
}

// The result is an empty size unless the hints set PMinSize.
cv::Size XvfbServer::minimumSize(unsigned long window)
{
    XSizeHints hints{};
    long supplied = 0;
    if (!display_ || !XGetWMNormalHints(display_, window, &hints, &supplied) || !(hints.flags & PMinSize))
        return {};
    return cv::Size(hints.min_width, hints.min_height);
}

cv::Size XvfbServer::screenSize()
{
    if (!display_)
        return {};
    return cv::Size(DisplayWidth(display_, DefaultScreen(display_)),
                    DisplayHeight(display_, DefaultScreen(display_)));
}

// Reads the whole window with XGetImage and converts it pixel by pixel. The output channel order
// is R, G, B.
cv::Mat XvfbServer::capture(unsigned long window)
{
    XWindowAttributes attributes;
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes))
        return {};
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    cv::Mat rgb(attributes.height, attributes.width, CV_8UC3);
    for (int y = 0; y < attributes.height; ++y) {
        auto* out = rgb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The fixed shifts of 16, 8 and 0 take each masked channel as one byte in those
            // positions, as on the 24-bit screen the constructor requests.
            out[x] = cv::Vec3b(static_cast<uchar>((pixel & image->red_mask) >> 16),
                               static_cast<uchar>((pixel & image->green_mask) >> 8),
                               static_cast<uchar>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

// Sends a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW straight to the window. With an
// empty event mask it goes to the window's owner. XFlush sends it now rather than when the next
// request happens to flush the buffer.
void XvfbServer::requestClose(unsigned long window)
{
    if (!display_)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

// The coordinates are relative to the window. The result is true only when xdotool exits with
// status 0.
bool clickWindow(const std::string& display, unsigned long window, int x, int y)
{
    const std::string xdotool = findProgram("xdotool");
    if (xdotool.empty())
        return false;
    return runProgram({xdotool, "mousemove", "--window", std::to_string(window), std::to_string(x),
                       std::to_string(y), "click", "1"},
                      {{"DISPLAY", display}}, "/dev/null")
        == 0;
}

namespace {
// Runs xdotool with the arguments on the display; false when it failed.
bool xdotool(const std::string& display, const std::vector<std::string>& arguments)
{
    const std::string program = findProgram("xdotool");
    if (program.empty())
        return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, {{"DISPLAY", display}}, "/dev/null") == 0;
}
} // namespace

// Positive notches click button 5 and negative notches click button 4, repeated |notches| times.
// For example, -3 runs "click --repeat 3 4". Zero returns false without running xdotool.
bool turnWheel(const std::string& display, unsigned long window, int x, int y, int notches)
{
    // X reports the wheel as buttons 4 (away from the user) and 5 (towards).
    return notches != 0
        && xdotool(display,
                   {"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                    "click", "--repeat", std::to_string(std::abs(notches)), notches > 0 ? "5" : "4"});
}

// Makes three xdotool runs: press at the start, move to the integer midpoint with the button held,
// then release at the end. For (10,20) to (31,41) the midpoint is (20,30). Each step runs only if
// the one before succeeded.
bool dragInWindow(const std::string& display, unsigned long window, int x1, int y1, int x2, int y2)
{
    const std::string id = std::to_string(window);
    return xdotool(display,
                   {"mousemove", "--window", id, std::to_string(x1), std::to_string(y1), "mousedown", "1"})
        && xdotool(
               display,
               {"mousemove", "--window", id, std::to_string((x1 + x2) / 2), std::to_string((y1 + y2) / 2)})
        && xdotool(display,
                   {"mousemove", "--window", id, std::to_string(x2), std::to_string(y2), "mouseup", "1"});
}

bool pressKey(const std::string& display, unsigned long window, const std::string& key)
{
    // --sync waits until the window has the focus. The key is sent only if focusing succeeded.
    return xdotool(display, {"windowfocus", "--sync", std::to_string(window)})
        && xdotool(display, {"key", key});
}

bool resizeWindow(const std::string& display, unsigned long window, int width, int height)
{
    const std::string xdotool = findProgram("xdotool");
    if (xdotool.empty())
        return false;
    return runProgram(
               {xdotool, "windowsize", std::to_string(window), std::to_string(width), std::to_string(height)},
               {{"DISPLAY", display}}, "/dev/null")
        == 0;
}

// Gives 1e9 for pictures of different size or type, or for empty pictures. Otherwise it averages
// the mean absolute difference of channels 0 to 2.
double meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type() || a.empty())
        return 1e9;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3;
}

// Reads pixels as Vec3b, so both pictures must be 8-bit with three channels. A pixel counts once
// if any channel differs by more than limit. For example, with limit 10 the differences (3, 12, 0)
// count. Mismatched or empty pictures give 1.
double differingFraction(const cv::Mat& a, const cv::Mat& b, int limit)
{
    if (a.size() != b.size() || a.type() != b.type() || a.empty())
        return 1;
    std::size_t count = 0;
    for (int y = 0; y < a.rows; ++y) {
        const auto* pa = a.ptr<cv::Vec3b>(y);
        const auto* pb = b.ptr<cv::Vec3b>(y);
        for (int x = 0; x < a.cols; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(pa[x][c] - pb[x][c]) > limit) {
                    ++count;
                    break;
                }
    }
    return static_cast<double>(count) / (static_cast<double>(a.rows) * a.cols);
}

bool showsSomething(const cv::Mat& rgb)
{
    if (rgb.empty())
        return false;
    cv::Scalar mean, deviation;
    cv::meanStdDev(rgb, mean, deviation);
    // A flat colour has zero deviation in every channel. A sum of the three channel deviations
    // above 10 counts as showing something.
    return deviation[0] + deviation[1] + deviation[2] > 10;
}

} // namespace tavro_test
