// Starting over again and again: retry on the result screen, or a cancel
// touch in the waiting show, round after round.
//
// Headless (always): the runner goes START -> result -> retry, or START ->
// cancel, K times (K = 1, 3, 6) with a 48-megapixel JPEG (made at the
// start) picked in every round; prints each run's peak resident memory, as
// the kernel counts it for the child process.
//
// In the window (with the argument "window"; needs Xvfb and xdotool): the
// app on a 1920 x 1080 private X server with the sample photo, 8 rounds of
// pick, start, result and retry; prints the processor use of the photo
// screen's pulse in each round, over 10 seconds, in percent of one core.
#include "big_photo.h"
#include "x_session.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// The runner's steps for K rounds of one route from a fresh launch; each
// round starts on a photo-choice screen at rest, at time r.
std::string roundsScript(bool retry, int rounds, const std::string& photo, double& end)
{
    std::ostringstream steps;
    steps << "alert@1.0:0\ntouch@4.0:160,300\n";
    double r = 4.5;
    for (int i = 0; i < rounds; ++i) {
        steps << "touch@" << r + 0.5 << ":84,516\n"   // choose a photo
              << "pick@" << r + 1.5 << ":" << photo << "\n"
              << "touch@" << r + 4.0 << ":236,516\n"; // start
        if (retry) {
            // The conversion returns; the result at start + 5 s, revealed
            // 2.5 s later; retry flips the fresh screen in.
            steps << "wait@" << r + 4.5 << "\ntouch@" << r + 12.0 << ":264,440\n";
            r += 12.5;
        } else {
            // Cancelling is offered from start + 5 s; the clock gets there
            // long before the engine returns.
            steps << "touch@" << r + 10.0 << ":160,300\n";
            r += 10.5;
        }
    }
    end = r + 1;
    return steps.str();
}

// Runs the headless runner; gives its peak resident size in MB, or a
// negative number when it failed.
double runnerPeakMB(const fs::path& bin, const fs::path& dir, const fs::path& script, double until,
                    const std::string& label)
{
    const std::string runner = (bin / "tavro_app_headless").string();
    const std::string home = (dir / ("home-" + label)).string();
    const std::string library = (dir / "library").string();
    const std::string log = (dir / (label + ".log")).string();
    const std::string untilText = std::to_string(until);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(log.c_str(), "w", stdout);
        std::freopen(log.c_str(), "a", stderr);
        ::execl(runner.c_str(), runner.c_str(), "--fresh", "--home", home.c_str(), "--library", library.c_str(),
                "--out", (dir / "shots").c_str(), "--until", untilText.c_str(), "--script", script.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool measureHeadless(const fs::path& bin, const fs::path& dir)
{
    fs::create_directories(dir / "library");
    tavro_bench::writeBigPhoto((dir / "library" / "photo_48mp.jpg").string());
    for (const bool retry : {true, false})
        for (const int rounds : {1, 3, 6}) {
            double until = 0;
            const std::string label = std::string(retry ? "retry" : "cancel") + "-" + std::to_string(rounds);
            const fs::path script = dir / (label + ".steps");
            std::ofstream(script) << roundsScript(retry, rounds, "photo_48mp.jpg", until);
            const double peak = runnerPeakMB(bin, dir, script, until, label);
            if (peak < 0) {
                std::fprintf(stderr, "start_over_bench: the runner failed; see %s\n",
                             (dir / (label + ".log")).c_str());
                return false;
            }
            std::printf("headless, %-6s %d round%s, 48 MP photo: peak %.0f MB\n", retry ? "retry," : "cancel,",
                        rounds, rounds == 1 ? "" : "s", peak);
            std::fflush(stdout);
        }
    return true;
}

// User plus system time of the process so far, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool measureWindow(const fs::path& bin, const fs::path& dir)
{
    tavro_test::XvfbServer x(1920, 1080, (dir / "xvfb.log").string());
    if (!x.ready()) {
        std::fprintf(stderr, "start_over_bench: Xvfb did not start (is it installed?)\n");
        return false;
    }
    const fs::path library = dir / "library-window";
    fs::create_directories(library);
    fs::copy_file(fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png", library / "astronaut.png");
    tavro_test::ChildProcess app({(bin / "tavro_app").string(), "--home", (dir / "home-window").string(),
                                  "--library", library.string()},
                                 {{"DISPLAY", x.name()}}, (dir / "app-window.log").string());
    const unsigned long window = x.waitForWindow(app.pid(), 20s);
    if (!window) {
        std::fprintf(stderr, "start_over_bench: the app showed no window\n");
        return false;
    }
    std::this_thread::sleep_for(1500ms);
    const double scale = x.windowRect(window).width / 320.0;
    const auto click = [&](double px, double py) {
        tavro_test::clickWindow(x.name(), window, static_cast<int>(px * scale), static_cast<int>(py * scale));
    };
    click(160, 523); // agree to the terms
    std::this_thread::sleep_for(4s);
    click(160, 300); // the title
    std::this_thread::sleep_for(4s);
    for (int round = 1; round <= 8; ++round) {
        click(84, 516); // choose a photo
        std::this_thread::sleep_for(2500ms);
        click(39, 105); // the first thumbnail
        std::this_thread::sleep_for(6s);
        const double before = cpuSeconds(app.pid());
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = cpuSeconds(app.pid()) - before;
        std::printf("window 1920x1080, round %d, photo screen pulse: %6.2f %% of one core\n", round,
                    100 * used / wall);
        std::fflush(stdout);
        click(236, 516); // start
        std::this_thread::sleep_for(15s);
        click(264, 440); // retry
        std::this_thread::sleep_for(2s);
    }
    x.requestClose(window);
    app.waitExit(20s);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const fs::path bin = fs::absolute(argc > 0 ? fs::path(argv[0]).parent_path() : fs::path("."));
    const bool window = argc > 1 && std::string(argv[1]) == "window";
    const fs::path dir = fs::temp_directory_path() / ("tavro-start-over-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const bool ok = measureHeadless(bin, dir) && (!window || measureWindow(bin, dir));
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
