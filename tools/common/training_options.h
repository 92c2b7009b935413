#pragma once

#include "command_line.h"
#include "trainer.h"

#include <set>
#include <string>

namespace tavro_training {

// train_tracker's options (taking a value) and switches.
extern const std::set<std::string> training_options;
extern const std::set<std::string> training_switches;

// The training settings the command line asks for, each value checked to
// be finite and to lie where training gives a usable model (the ranges
// train_tracker --help lists), before any work: a value outside throws
// usage_error naming the option and the value. The description and the
// initialiser are left to the caller.
training_settings training_settings_from(const command_line& cl);

} // namespace tavro_training
