// make_app_resources FOLDER: draws the app's pictures and synthesises its
// sounds into FOLDER. The whole set is made in a temporary folder inside
// FOLDER first; only when every file is whole does each one replace its
// namesake, so a full disk or a failed write leaves the old set as it was.
// An interrupt while the set is made removes the temporary folder and ends
// the run with 130, FOLDER unchanged; once the renaming has begun it is
// finished, and the run has succeeded.
#include "Foundation/FileWriting.h"
#include "command_line.h"
#include "output_file.h"
#include "output_target.h"
#include "report_output.h"
#include "resources.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "Usage: make_app_resources [--] FOLDER\n"
    "       make_app_resources --help\n"
    "\n"
    "Draws the app's pictures (*.png) and synthesises its sounds (*.wav, *.mp3)\n"
    "into FOLDER (made when missing), replacing the files of the same names and\n"
    "leaving every other file there alone. The set is made in a temporary folder\n"
    "inside FOLDER and put in place only once all of it is written, so a failure\n"
    "changes nothing in FOLDER. A FOLDER whose name starts with a dash follows --.\n"
    "\n"
    "Exit status:\n"
    "  0  the whole set written\n"
    "  1  a file could not be written, or FOLDER holds something other than a\n"
    "     file under one of the set's names; FOLDER unchanged\n"
    "  2  bad usage: an unknown option, not one FOLDER, or an empty one\n"
    "  130  interrupted (SIGINT or SIGTERM) while the set was made; FOLDER\n"
    "       unchanged. Once the set is being put in place it is finished.\n";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "make_app_resources: %s\nTry 'make_app_resources --help'.\n", message.c_str());
    return 2;
}

// A private folder inside `folder`, removed with everything in it when the
// object goes, unless it is already gone.
class ScratchFolder {
public:
    explicit ScratchFolder(const fs::path& folder)
    {
        std::string pattern = (folder / ".make_app_resources-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Makes the set in `folder`; stops early, giving false, when an interrupt
// is ending the process.
bool makeAll(const std::string& folder)
{
    using Maker = bool (*)(const std::string&);
    const Maker makers[] = {makePictures,       makeSounds,         makeSecondScreenPictures,
                            makeSecondScreenSounds, makeResultPictures, makeResultSounds};
    bool all = true;
    for (const Maker make : makers) {
        if (NSInterruptHold::interruptPending())
            return false;
        all = make(folder) && all;
        NSSignalPoint("resources-making");
    }
    return all;
}

// Every file made in `scratch`, each checked against what is at its name in
// `folder` first: only a regular file (or nothing) is replaced.
bool namesAreFree(const fs::path& scratch, const fs::path& folder, std::vector<std::string>& names)
{
    for (const auto& entry : fs::directory_iterator(scratch))
        names.push_back(entry.path().filename().string());
    for (const std::string& name : names) {
        struct stat status {
        };
        const fs::path target = folder / name;
        if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "make_app_resources: %s: not a regular file; refusing to replace it\n",
                         target.c_str());
            return false;
        }
    }
    return true;
}

// Renames each made file over its namesake, which keeps its mode, owner and
// group. An interrupt meanwhile does not stop it: the set is put in place
// whole.
bool putInPlace(const fs::path& scratch, const fs::path& folder, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const fs::path made = scratch / name;
        const fs::path target = folder / name;
        giveOutputPermissions(made.string(), target.string());
        const bool renamed = ::rename(made.c_str(), target.c_str()) == 0;
        NSSignalPoint("resources-renaming");
        if (!renamed) {
            std::fprintf(stderr, "make_app_resources: %s: cannot put it in place: %s\n", target.c_str(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    takeFileSizeLimitAsError();
    removeOutputsOnInterrupt("make_app_resources: interrupted\n", ToolOutputs::Several);
    std::vector<std::string> operands;
    try {
        const tavro_training::command_line cl(argc, argv, {}, {}, true);
        if (cl.wants_help()) {
            std::cout << kUsage;
            return tavro_training::report_written("make_app_resources", 0, std::cerr);
        }
        operands = cl.operands();
    } catch (const tavro_training::usage_error& error) {
        return usageError(error.what());
    }
    if (operands.size() != 1)
        return usageError("expected one FOLDER");
    const std::string first = operands.front();
    if (first.empty())
        return usageError("an empty FOLDER names no folder");
    const fs::path folder = first;
    if (const std::string problem = makeOutputFolder(first); !problem.empty()) {
        std::fprintf(stderr, "make_app_resources: %s: cannot make the folder: %s\n", first.c_str(),
                     problem.c_str());
        return 1;
    }
    // An interrupt from here on is left to this run, which removes the
    // scratch folder (before the hold goes, which then ends the process)
    // or finishes the renaming.
    std::optional<NSInterruptHold> hold;
    try {
        hold.emplace();
    } catch (const std::system_error&) {
        return 130; // not reached: the interrupt that refused it ends the process
    }
    const ScratchFolder scratch(folder);
    if (scratch.path().empty()) {
        std::fprintf(stderr, "make_app_resources: %s: cannot make a folder in it: %s\n", first.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::vector<std::string> names;
    if (!makeAll(scratch.path().string())) {
        if (NSInterruptHold::interruptPending())
            return 130; // the scratch folder removed, the hold then ends the process
        std::fprintf(stderr, "make_app_resources: could not write every resource; nothing in %s changed\n",
                     first.c_str());
        return 1;
    }
    if (!namesAreFree(scratch.path(), folder, names))
        return 1;
    if (NSInterruptHold::interruptPending())
        return 130;
    const bool placed = putInPlace(scratch.path(), folder, names);
    if (placed)
        hold->completeRun();
    return placed ? 0 : 1;
}
