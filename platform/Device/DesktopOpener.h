#pragma once

#include <string>

// Hands an address to the desktop's opener, the first `xdg-open` on PATH,
// as its one argument (no shell sees it), in a process the app does not
// wait for: the opener may run as long as the program it starts.
// Requires: an absolute URL (a scheme, ':', no spaces or control
// characters), so that an address can never read as an option.
// Gives: true once the opener's process is started; false, with the reason
// in the system log, for any other address or when no opener can be found
// or started.
bool DesktopOpenURL(const std::string& address);
