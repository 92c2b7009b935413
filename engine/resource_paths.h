#pragma once

namespace tavro {

// The engine's files in the app bundle (NSBundle's main bundle).
// Gives: the path of the bundle's Haar cascade or tracker data file; "" when
// the bundle holds no such resource. The pointer stays valid until the
// calling thread asks again.
const char* haarcascade_path();
const char* tracker_file_path();

} // namespace tavro
