#pragma once

// Registers the app's classes by name (the application delegate and the
// storyboards' screens). Call once before launching.
void TavroRegisterAppClasses();
