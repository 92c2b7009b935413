#include "output_file.h"

#include "Foundation/FileWriting.h"

#include <csignal>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

mode_t outputFileMode(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return status.st_mode & 0777;
    return 0666 & ~NSProcessUmask();
}

void writeOutputFile(const std::string& path, const std::string& bytes)
{
    try {
        NSAtomicFile file(path);
        file.write(bytes.data(), bytes.size());
        file.commit();
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot write " + path + ": " + error.what());
    }
}

void takeFileSizeLimitAsError() { std::signal(SIGXFSZ, SIG_IGN); }

void removeOutputsOnInterrupt(const char* message) { NSAtomicFile::endProcessOnInterrupts(130, message); }
