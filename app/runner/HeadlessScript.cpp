/*
 * Turns each "kind@time[:argument]" item into a HeadlessStep, checking the time and each kind's
 * argument and writing what was wrong into error, and puts parsed steps into running order.
 * parseNumber underlies every numeric field, parseNumbers splits the comma lists of drag and
 * wheel, and plainPNGName guards screenshot names; no state is kept between calls.
 */
#include "HeadlessScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
bool parseNumber(const std::string& text, double& value)
{
    // Without this check an empty text would pass, since strtod leaves end on the terminator and
    // the value at 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used, so "1.5x" and a trailing space fail; "inf" and "nan", which
    // strtod accepts, are refused here.
    return *end == '\0' && std::isfinite(value);
}

bool plainPNGName(const std::string& name)
{
    // At least one character must come before ".png", so ".png" alone (4 characters) fails while
    // "a.png" passes.
    if (name.size() < 5 || name.size() > 200 || name.compare(name.size() - 4, 4, ".png") != 0)
        return false;
    // Only letters, digits, '-', '_' and '.' are allowed and there is no leading dot, so a name
    // such as "../x.png" or "sub/x.png" cannot reach outside the output folder.
    return std::all_of(name.begin(), name.end(),
                       [](char c) {
                           // The cast to unsigned char keeps isalnum defined for bytes above 127.
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'
                               || c == '.';
                       })
        && name[0] != '.';
}
// Numbers separated by commas, exactly `count` of them.
bool parseNumbers(const std::string& text, std::size_t count, std::vector<double>& values)
{
    // An empty piece fails in parseNumber, so "1,,2" and a trailing comma are refused; the count
    // is compared only after the last piece, e.g. "1,2,3" with count 3 passes and "1,2" does not.
    values.clear();
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        double value = 0;
        if (!parseNumber(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from),
                         value))
            return false;
        values.push_back(value);
        if (comma == std::string::npos)
            return values.size() == count;
        from = comma + 1;
    }
}
} // namespace

std::optional<HeadlessStep> parseHeadlessStep(const std::string& item, std::string& error)
{
    const auto at = item.find('@');
    if (at == std::string::npos) {
        error = "expected kind@time in " + item;
        return std::nullopt;
    }
    const std::string kind = item.substr(0, at);
    // The colon is searched for from the '@' onward, so the argument is everything after the first
    // colon that follows the time, and later colons stay in it (ad relies on this).
    const auto colon = item.find(':', at);
    const std::string time = item.substr(at + 1,
                                         colon == std::string::npos ? std::string::npos : colon - at - 1);
    const std::string argument = colon == std::string::npos ? std::string() : item.substr(colon + 1);
    HeadlessStep step;
    // Times run from 0 to 86400 s, both included.
    if (!parseNumber(time, step.time) || step.time < 0 || step.time > 86400) {
        error = "bad time in " + item;
        return std::nullopt;
    }
    if (kind == "touch") {
        step.kind = HeadlessStep::Kind::Touch;
        const auto comma = argument.find(',');
        // Only the first comma splits X from Y, so "1,2,3" fails because "2,3" is not a number.
        if (comma == std::string::npos || !parseNumber(argument.substr(0, comma), step.point.x)
            || !parseNumber(argument.substr(comma + 1), step.point.y)) {
            error = "touch needs X,Y in " + item;
            return std::nullopt;
        }
    } else if (kind == "drag") {
        step.kind = HeadlessStep::Kind::Drag;
        std::vector<double> v;
        if (!parseNumbers(argument, 4, v)) {
            error = "drag needs X1,Y1,X2,Y2 in " + item;
            return std::nullopt;
        }
        step.point = CGPointMake(v[0], v[1]);
        step.to = CGPointMake(v[2], v[3]);
    } else if (kind == "wheel") {
        step.kind = HeadlessStep::Kind::Wheel;
        std::vector<double> v;
        // N must be a whole, nonzero number of at most 1000 notches either way: "10,20,-3" gives
        // -3 notches, while "10,20,1.5" and "10,20,0" fail.
        if (!parseNumbers(argument, 3, v) || v[2] != std::floor(v[2]) || v[2] == 0 || std::abs(v[2]) > 1000) {
            error = "wheel needs X,Y,N (N a whole number of notches, not 0, at most 1000 either way) in "
                + item;
            return std::nullopt;
        }
        step.point = CGPointMake(v[0], v[1]);
        step.notches = static_cast<long>(v[2]);
    } else if (kind == "alert") {
        step.kind = HeadlessStep::Kind::Alert;
        double button = 0;
        // The button index must be a whole number from 0 to 16; whether the alert has that button
        // is checked only when the step runs.
        if (!parseNumber(argument, button) || button < 0 || button > 16 || button != std::floor(button)) {
            error = "alert needs a button index in " + item;
            return std::nullopt;
        }
        step.button = static_cast<long>(button);
    } else if (kind == "shot") {
        step.kind = HeadlessStep::Kind::Shot;
        if (!plainPNGName(argument)) {
            error = "shot needs a plain file name ending in .png in " + item;
            return std::nullopt;
        }
        step.file = argument;
    } else if (kind == "pick") {
        step.kind = HeadlessStep::Kind::Pick;
        // Any name without '/' of up to 255 characters passes here; whether the library holds that
        // photo is checked when the step runs.
        if (argument.empty() || argument.size() > 255 || argument.find('/') != std::string::npos
            || argument == "." || argument == "..") {
            error = "pick needs the file name of a photo of the library in " + item;
            return std::nullopt;
        }
        step.file = argument;
    } else if ((kind == "cancel" || kind == "wait") && argument.empty() && colon == std::string::npos) {
        step.kind = kind == "cancel" ? HeadlessStep::Kind::Cancel : HeadlessStep::Kind::Wait;
    } else if (kind == "background" || kind == "foreground") {
        step.kind = kind == "background" ? HeadlessStep::Kind::Background : HeadlessStep::Kind::Foreground;
    } else if (kind == "sheet") {
        step.kind = HeadlessStep::Kind::Sheet;
        if (argument != "post" && argument != "cancel") {
            error = "sheet needs post or cancel in " + item;
            return std::nullopt;
        }
        step.post = argument == "post";
    } else if (kind == "ad") {
        step.kind = HeadlessStep::Kind::Ad;
        // The argument splits at its own first colon: "system:ad" gives banner "system" and answer
        // "ad", and with no colon the answer stays empty and is refused.
        const auto second = argument.find(':');
        step.banner = argument.substr(0, second);
        step.answer = second == std::string::npos ? std::string() : argument.substr(second + 1);
        const bool known = (step.banner == "system" && (step.answer == "ad" || step.answer == "fail"))
            || (step.banner == "fallback"
                && (step.answer == "ad" || step.answer == "fail" || step.answer == "empty"));
        if (!known) {
            error = "ad needs system:ad|fail or fallback:ad|fail|empty in " + item;
            return std::nullopt;
        }
    } else {
        error = "unknown step " + kind;
        return std::nullopt;
    }
    return step;
}

std::vector<HeadlessStep> sortedSteps(std::vector<HeadlessStep> steps)
{
    // The sort is stable, so two steps at the same time run in the order they were given.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const HeadlessStep& a, const HeadlessStep& b) { return a.time < b.time; });
    return steps;
}
