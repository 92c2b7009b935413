#pragma once

#include <string>

// Each writes its files into the folder; false when one cannot be written.
bool makePictures(const std::string& folder);
bool makeSounds(const std::string& folder);
