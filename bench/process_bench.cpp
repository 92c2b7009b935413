// The whole process, as a person runs it: tavro_convert on one photo, from
// start to exit, against conversion_floor (the work that conversion cannot
// avoid) on the same photo, in turns. For each photo and detection
// strategy it prints wall time, processor time (user + system) and peak
// resident memory of both processes, each as median [min - max] over the
// runs, and the ratios tool / floor taken pair by pair.
//
//   process_bench [--runs N] [--tool PATH] [--floor PATH] [--only NAME]
//   process_bench --photos DIR    (writes the photos into DIR and ends)
//
// The photos: the sample (PNG in, PNG out, as the README's main command),
// a 512 x 512 JPEG close-up cut from the sample (one face for either
// strategy) and the whole sample enlarged to 12 megapixels (3464 x 3464)
// as JPEG; the last two are written as JPEG.
#include "ImageIO/ImageIO.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here for its use as the parent's environment, which run_process copies (less one
// variable) into each child.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The output file is named "out" plus output_extension in the scratch directory, so the sample's
// output ends in .png and the others' in .jpg.
struct Photo {
    std::string name;
    std::string path;
    std::string output_extension;
};

struct Strategy {
    std::string name;
    std::string version; // the system version that selects it
};

// A strategy reaches the child only through TAVRO_SYSTEM_VERSION, and the tool and the floor get
// the same one for a row.
const Strategy strategies[] = {{"system", "7.1.2"}, {"cascade", "7.0"}};

// all_succeeded rejects any status other than 0, so a child ended by a signal (-1) fails its whole
// row.
struct Run {
    double wall_s = 0;
    double cpu_s = 0;
    double peak_mb = 0;
    int status = -1; // the exit status, or -1 when it did not exit normally
};

struct Options {
    int runs = 5;
    std::string tool;
    std::string floor;
    std::string only;
    std::string photos_dir; // only write the photos there
};

// Linux only: /proc/self/exe gives the running binary, so the default tool and floor are found
// beside the bench whatever the current directory.
fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A settable slot that scratch() checks on every call; main fills it in photos mode so the photos
// land in the given directory.
fs::path& scratch_override()
{
    static fs::path dir;
    return dir;
}

fs::path scratch()
{
    if (!scratch_override().empty())
        return scratch_override();
    // Made once, on the first call without an override; the process id in the name keeps
    // concurrent benches apart, and main removes it at the end.
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("tavro-process-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::vector<Photo> make_photos()
{
    const std::string sample = std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png";
    const cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(sample));
    cv::Mat close_up;
    // A 300 x 300 square at x 106, y 0 is enlarged by 512 / 300, about 1.71; the sample must be at
    // least 406 x 300 for this rectangle.
    cv::resize(pixels(cv::Rect(106, 0, 300, 300)), close_up, cv::Size(512, 512), 0, 0, cv::INTER_CUBIC);
    cv::Mat large;
    // 3464 x 3464 = 11,999,296 pixels, just under 12 megapixels.
    cv::resize(pixels, large, cv::Size(3464, 3464), 0, 0, cv::INTER_CUBIC);
    const std::string close_up_path = (scratch() / "close-up-512.jpg").string();
    const std::string large_path = (scratch() / "sample-12MP.jpg").string();
    ImageIO::writeImage(close_up, close_up_path, ImageIO::ImageFormat::JPEG);
    ImageIO::writeImage(large, large_path, ImageIO::ImageFormat::JPEG);
    // The sample is measured from its place in the source tree, so it is never written or removed.
    return {{"sample", sample, ".png"}, {"512x512", close_up_path, ".jpg"}, {"12MP", large_path, ".jpg"}};
}

// Runs the command to its end with the strategy's system version, its
// output thrown away; measures it with the kernel's accounting.
Run run_process(const std::vector<std::string>& command, const Strategy& strategy)
{
    // Drops any inherited TAVRO_SYSTEM_VERSION (21 is the length of its prefix, "=" included) so
    // the child sees exactly the strategy's value.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TAVRO_SYSTEM_VERSION=", 21) != 0)
            environment.emplace_back(*e);
    environment.push_back("TAVRO_SYSTEM_VERSION=" + strategy.version);
    // posix_spawn takes non-const pointers; the strings in command and environment stay alive
    // until the spawn is done.
    std::vector<char*> argv, envp;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output and error are discarded; standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    // Started before the spawn, so wall time includes creating and loading the process, as a
    // person running it would wait.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Not posix_spawnp: argv[0] is used as a path without a search of PATH. On failure the error
    // number is returned rather than set in errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "process_bench: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    // Retries while wait4 fails, as when a signal interrupts it; the rusage it fills is this
    // child's alone, not a total over all children.
    while (::wait4(pid, &status, 0, &usage) < 0) {}
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux counts ru_maxrss in kilobytes, so dividing by 1024 gives mebibytes.
    run.peak_mb = usage.ru_maxrss / 1024.0;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Spread {
    double median = 0, min = 0, max = 0;
};

// Sorts its own copy; values must not be empty, which the runs range of 1-100 ensures. Example:
// {3, 1, 2, 4} sorts to {1, 2, 3, 4}, median (2 + 3) / 2 = 2.5, min 1, max 4.
Spread spread_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

std::string shown(const Spread& s, const char* format)
{
    char text[96];
    // With "%.3f" this becomes "%.3f [%.3f-%.3f]"; snprintf cuts anything past 95 characters.
    const std::string f = std::string(format) + " [" + format + "-" + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.min, s.max);
    return text;
}

using Figure = std::function<double(const Run&)>;

std::vector<double> figures(const std::vector<Run>& runs, const Figure& figure)
{
    std::vector<double> values;
    for (const Run& r : runs)
        values.push_back(figure(r));
    return values;
}

// Pairs runs by index, so each ratio compares a tool run with the floor run of the same round.
// Example: tool 0.30 s, floor 0.20 s gives 1.50.
std::vector<double> ratios(const std::vector<Run>& a, const std::vector<Run>& b, const Figure& figure)
{
    std::vector<double> values;
    for (size_t i = 0; i < a.size(); ++i)
        values.push_back(figure(a[i]) / figure(b[i]));
    return values;
}

// Reports only the first bad status; the caller then prints the row as failed.
bool all_succeeded(const std::vector<Run>& runs, const char* what, const std::string& row)
{
    for (const Run& r : runs)
        if (r.status != 0) {
            std::fprintf(stderr, "process_bench: %s: %s exited with status %d\n", row.c_str(), what,
                         r.status);
            return false;
        }
    return true;
}

void measure(const Photo& photo, const Strategy& strategy, const Options& options)
{
    // Both processes overwrite the same output file on every run.
    const std::string output = (scratch() / ("out" + photo.output_extension)).string();
    const std::vector<std::string> tool = {options.tool, photo.path, output};
    const std::vector<std::string> floor = {options.floor, photo.path, output};
    // Warm-up results are discarded, their status included.
    run_process(tool, strategy); // warm-up: files and libraries into the page cache
    run_process(floor, strategy);
    std::vector<Run> tool_runs, floor_runs;
    // With 5 runs, the tool goes first in rounds 0, 2 and 4 and the floor in rounds 1 and 3.
    for (int i = 0; i < options.runs; ++i) {
        // Which goes first alternates, so that neither always follows the other.
        if (i % 2 == 0) {
            tool_runs.push_back(run_process(tool, strategy));
            floor_runs.push_back(run_process(floor, strategy));
        } else {
            floor_runs.push_back(run_process(floor, strategy));
            tool_runs.push_back(run_process(tool, strategy));
        }
    }
    const std::string row = photo.name + ", " + strategy.name;
    // Short-circuits: when the tool failed, the floor's statuses are not checked or reported.
    if (!all_succeeded(tool_runs, "the tool", row) || !all_succeeded(floor_runs, "the floor", row)) {
        std::printf("| %s | failed | | | | | |\n", row.c_str());
        return;
    }
    const Figure wall = [](const Run& r) { return r.wall_s; };
    const Figure cpu = [](const Run& r) { return r.cpu_s; };
    const Figure peak = [](const Run& r) { return r.peak_mb; };
    // Nine spreads in seven columns: each tool / floor pair shares one cell.
    std::printf("| %s | %s / %s | %s | %s / %s | %s | %s / %s | %s |\n", row.c_str(),
                shown(spread_of(figures(tool_runs, wall)), "%.3f").c_str(),
                shown(spread_of(figures(floor_runs, wall)), "%.3f").c_str(),
                shown(spread_of(ratios(tool_runs, floor_runs, wall)), "%.2f").c_str(),
                shown(spread_of(figures(tool_runs, cpu)), "%.3f").c_str(),
                shown(spread_of(figures(floor_runs, cpu)), "%.3f").c_str(),
                shown(spread_of(ratios(tool_runs, floor_runs, cpu)), "%.2f").c_str(),
                shown(spread_of(figures(tool_runs, peak)), "%.0f").c_str(),
                shown(spread_of(figures(floor_runs, peak)), "%.0f").c_str(),
                shown(spread_of(ratios(tool_runs, floor_runs, peak)), "%.2f").c_str());
    // Each row shows as soon as it is measured, even when stdout is a pipe or file.
    std::fflush(stdout);
}

// Every option takes a value, so an option given last without one fails. atoi gives 0 for text
// that is not a number, which the range check rejects.
bool parse(int argc, char** argv, Options& options)
{
    // Set before the loop so that --tool and --floor override them.
    options.tool = (executable_dir() / "tavro_convert").string();
    options.floor = (executable_dir() / "conversion_floor").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--runs") {
            options.runs = std::atoi(value.c_str());
            if (options.runs < 1 || options.runs > 100)
                return false;
        } else if (arg == "--tool") {
            options.tool = value;
        } else if (arg == "--floor") {
            options.floor = value;
        } else if (arg == "--only") {
            options.only = value;
        } else if (arg == "--photos") {
            options.photos_dir = value;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--runs N (1-100, default 5)] [--tool PATH] [--floor PATH] [--only PHOTO]\n"
                     "       %s --photos DIR\n"
                     "PHOTO: sample, 512x512 or 12MP\n",
                     argv[0], argv[0]);
        return 2;
    }
    // Returns before the scratch directory is removed, so the written photos stay in DIR.
    if (!options.photos_dir.empty()) {
        fs::create_directories(options.photos_dir);
        scratch_override() = options.photos_dir;
        for (const Photo& photo : make_photos())
            std::printf("%s\n", photo.path.c_str());
        return 0;
    }
    const std::vector<Photo> photos = make_photos();
    std::printf("%d runs of each, in turns, after one warm-up; median [min-max]\n\n", options.runs);
    std::printf("| photo, strategy | wall s, tool / floor | wall ratio | processor s, tool / floor "
                "| processor ratio | peak MB, tool / floor | peak ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    // An --only name that matches no photo prints the header and no rows; each photo gets one row
    // per strategy.
    for (const Photo& photo : photos)
        if (options.only.empty() || options.only == photo.name)
            for (const Strategy& strategy : strategies)
                measure(photo, strategy, options);
    // The error_code overload keeps a failed removal from throwing at the end.
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
    return 0;
}
