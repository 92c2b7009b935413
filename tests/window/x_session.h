#pragma once

// Driving the app's real window in a private X server (Xvfb), as a person
// would: real input events through xdotool, screenshots read back from the
// server, the window closed the way a window manager closes it.
#include <opencv2/core.hpp>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace tavro_test {

// Finds a program on PATH; empty when it is not installed.
std::string findProgram(const std::string& name);

// A child process started with extra environment variables; its standard
// output and error go to the log file.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& logPath);
    ~ChildProcess(); // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // The exit status once the child has ended within the time; nothing
    // when it still runs; -1 when it died of a signal.
    std::optional<int> waitExit(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs a program to its end; gives its exit status (-1 when it could not
// run or died of a signal).
int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logPath);

// A private X server of its own display number, ended with the object.
class XvfbServer {
public:
    // Starts Xvfb with one screen of the size (24-bit colour).
    XvfbServer(int width, int height, const std::string& logPath);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ready() const { return display_ != nullptr; }
    const std::string& name() const { return name_; } // ":N"

    // The top-level window of the process (by its _NET_WM_PID), waiting up
    // to the time for it to be shown; 0 when none.
    unsigned long waitForWindow(pid_t pid, std::chrono::milliseconds timeout);
    // The window's title as the window manager reads it (UTF-8).
    std::string windowTitle(unsigned long window);
    // The window's place and size on the screen (the inside a frame would
    // hold); empty when it cannot be read.
    cv::Rect windowRect(unsigned long window);
    // The smallest size the window asks the window manager to keep it at
    // (the minimum of WM_NORMAL_HINTS); empty when it names none.
    cv::Size minimumSize(unsigned long window);
    // The screen's size in pixels.
    cv::Size screenSize();
    // The window's pixels as 8-bit RGB; empty when it cannot be read.
    cv::Mat capture(unsigned long window);
    // Asks the window to close, as a window manager does when the user
    // presses its close button (WM_DELETE_WINDOW).
    void requestClose(unsigned long window);

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    ::_XDisplay* display_ = nullptr;
};

// Presses and releases the primary button at the window's pixel, with
// real X input events (xdotool); false when xdotool failed.
bool clickWindow(const std::string& display, unsigned long window, int x, int y);

// Turns the mouse wheel over the window's pixel, a notch at a time:
// towards the user for notches > 0, away for notches < 0.
bool turnWheel(const std::string& display, unsigned long window, int x, int y, int notches);
// Presses the primary button at one pixel of the window, moves the mouse to
// the other with the button held and releases it there.
bool dragInWindow(const std::string& display, unsigned long window, int x1, int y1, int x2, int y2);
// Gives the window the keyboard and presses and releases the key (an X key
// name such as "End" or "Next").
bool pressKey(const std::string& display, unsigned long window, const std::string& key);

// Resizes the window to width x height pixels, as the user does by
// dragging its edge (xdotool); false when xdotool failed.
bool resizeWindow(const std::string& display, unsigned long window, int width, int height);

// Mean absolute difference per channel (0-255) of two same-sized RGB
// pictures; a huge value when the sizes differ.
double meanDifference(const cv::Mat& a, const cv::Mat& b);
// Fraction of pixels whose largest channel difference exceeds the limit.
double differingFraction(const cv::Mat& a, const cv::Mat& b, int limit);
// Whether the picture shows something: not one flat colour.
bool showsSomething(const cv::Mat& rgb);

} // namespace tavro_test
