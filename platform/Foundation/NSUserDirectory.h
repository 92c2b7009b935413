#pragma once

#include <string>

// The per-user folder where the app keeps what it stores (the user
// defaults, per-user settings). It is, in order of precedence: the folder
// set with NSSetUserDirectory (tests), $TAVRO_HOME, $XDG_CONFIG_HOME/tavro,
// $HOME/.config/tavro. The folder is not created here.
std::string NSUserDirectory();
void NSSetUserDirectory(const std::string& path);
