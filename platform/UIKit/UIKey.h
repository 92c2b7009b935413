#pragma once

// The keys of a keyboard that move what is shown: the arrows up and down,
// the page keys, Home and End.
enum class UIKey { UpArrow, DownArrow, PageUp, PageDown, Home, End };
