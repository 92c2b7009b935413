#pragma once

// The address space the app needs past its code and libraries to play the
// walkthrough of the sample (scripts/app-walkthrough.sh) without ending by a
// signal: the text library's fonts and threads, the screens, the converter.
// Below it the app (window or headless runner) refuses to start. Measured
// under `ulimit -v`; see the README, "Memory".
constexpr unsigned kTavroAppStartRoomMegabytes = 280;
