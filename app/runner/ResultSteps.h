#pragma once

#include <optional>
#include <string>

// The runner's steps for the result screen's outside world.

// Answers the compose sheet in front: posts it or cancels it. Nothing when
// no sheet is open; otherwise the folder the post was written to (empty
// for a cancel or a post that could not be written).
std::optional<std::string> answerComposeSheet(bool post);

// The ad source answers the banner ("system" or "fallback") of the screen
// in front with "ad", "fail" or "empty". False when that screen has no such
// banner.
bool answerBanner(const std::string& banner, const std::string& answer);
