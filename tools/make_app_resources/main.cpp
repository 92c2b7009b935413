#include "resources.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    const bool pictures = makePictures(argv[1]);
    const bool sounds = makeSounds(argv[1]);
    const bool second = makeSecondScreenPictures(argv[1]) && makeSecondScreenSounds(argv[1]);
    const bool result = makeResultPictures(argv[1]) && makeResultSounds(argv[1]);
    if (!pictures || !sounds || !second || !result) {
        std::fprintf(stderr, "could not write every resource into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
