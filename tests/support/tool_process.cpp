/*
 * Runs a built tool in a forked child, with its output sent to a temporary folder and optional
 * resource limits, then collects its status and output. The parent polls the child every 20 ms
 * instead of blocking, so a tool that never ends is killed once the deadline passes. The temporary
 * folder is removed before returning, so the captured text lives only in the returned outcome.
 */
#include "tool_process.h"

#include "text_files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavro_test {

tool_outcome run_built_tool(const std::string& name, const std::vector<std::string>& args,
                            rlim_t file_size_limit, int allowed_seconds, const std::string& standard_output,
                            rlim_t address_space_limit)
{
    // The tool is looked up beside the running test executable, which /proc/self/exe names.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / name;
    char pattern[] = "/tmp/tool-run-XXXXXX";
    if (!::mkdtemp(pattern))
        std::abort();
    const fs::path logs = pattern;
    const std::string out = (logs / "out").string(), err = (logs / "err").string();
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must outlive the execv call; the trailing
    // nullptr ends the list.
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(standard_output.empty() ? out.c_str() : standard_output.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The limits are set in the child only, so they bind the tool and not the test process.
        if (file_size_limit > 0) {
            const struct rlimit limit {
                file_size_limit, file_size_limit
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (address_space_limit > 0) {
            const struct rlimit limit {
                address_space_limit, address_space_limit
            };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    tool_outcome outcome;
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(allowed_seconds);
    for (;;) {
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid)
            break;
        // An interrupted waitpid just polls again; any other error ends the wait.
        if (done < 0 && errno != EINTR)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // After SIGKILL the blocking waitpid reaps the child, so its status reads as ended by
            // a signal.
            outcome.hung = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // -1 covers any ending by a signal, the kill above included.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = read_file(out);
    outcome.err = read_file(err);
    fs::remove_all(logs);
    return outcome;
}

} // namespace tavro_test
