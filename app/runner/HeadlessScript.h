#pragma once

#include "CoreGraphics/CGGeometry.h"

#include <optional>
#include <string>
#include <vector>

// One step of a headless run, at a time in seconds after launch.
struct HeadlessStep {
    enum class Kind {
        Touch,
        Drag,
        Wheel,
        Alert,
        Shot,
        Background,
        Foreground,
        Sheet,
        Ad,
        Pick,
        Cancel,
        Wait
    };
    double time = 0;
    Kind kind = Kind::Touch;
    CGPoint point{};    // Touch, Wheel; Drag: where the finger goes down
    CGPoint to{};       // Drag: where it lifts
    long notches = 0;   // Wheel: towards the user (positive) or away
    long button = 0;    // Alert
    std::string file;   // Shot: a PNG file name (no folders); Pick: a photo of the library
    bool post = false;  // Sheet: post (true) or cancel
    std::string banner; // Ad: "system" or "fallback"
    std::string answer; // Ad: "ad", "fail" or (fallback only) "empty"
};

// Parses "kind@time[:argument]" items:
//   touch@T:X,Y   a tap at window point (X, Y)
//   drag@T:X1,Y1,X2,Y2  a finger down at (X1, Y1), moved to (X2, Y2) and
//                 lifted there
//   wheel@T:X,Y,N the mouse wheel turned N notches over (X, Y): towards
//                 the user (showing what lies below) for N > 0, away for
//                 N < 0
//   alert@T:N     answers the alert in front with button N
//   shot@T:NAME   saves a screenshot as NAME (a plain .png file name)
//   background@T / foreground@T   the app leaves / comes back
//   sheet@T:post / sheet@T:cancel   answers the open compose sheet
//   ad@T:BANNER:ANSWER  the ad source answers a banner of the screen in
//                 front: BANNER system or fallback, ANSWER ad or fail, or
//                 (fallback only) empty
//   pick@T:NAME   picks the library's photo NAME in the open photo picker
//   cancel@T      closes the open photo picker without a photo
//   wait@T        waits, in real time, for a running conversion to return
//                 before the clock moves on
// Returns nothing and sets error for an item that does not parse.
std::optional<HeadlessStep> parseHeadlessStep(const std::string& item, std::string& error);

// Steps in the order they are to run: by time, then as given.
std::vector<HeadlessStep> sortedSteps(std::vector<HeadlessStep> steps);
