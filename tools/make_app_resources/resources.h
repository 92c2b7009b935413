#pragma once

#include <string>

// Each writes its files into the folder; false when one cannot be written.
bool makePictures(const std::string& folder);
bool makeSounds(const std::string& folder);
// The photo-choice screen's own pictures and sounds.
bool makeSecondScreenPictures(const std::string& folder);
bool makeSecondScreenSounds(const std::string& folder);
// The result screen's.
bool makeResultPictures(const std::string& folder);
bool makeResultSounds(const std::string& folder);
