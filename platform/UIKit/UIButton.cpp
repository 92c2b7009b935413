/*
 * Finds a button's image, background or title for a control state through one fallback. forState
 * tries the exact state, then the disabled, highlighted and selected entries for each bit the
 * state has, in that order, then normal, then an empty value. Example: highlighted-and-disabled
 * with no entry of its own takes the disabled entry.
 */
#include "UIKit/UIButton.h"

namespace {
template <class Map>
typename Map::mapped_type forState(const Map& values, std::uint32_t state)
{
    if (const auto found = values.find(state); found != values.end())
        return found->second;
    // Highlighted-and-disabled and the like fall back to their parts first.
    for (const std::uint32_t part :
         {UIControlStateDisabled, UIControlStateHighlighted, UIControlStateSelected})
        if ((state & part) != 0)
            if (const auto found = values.find(part); found != values.end())
                return found->second;
    if (const auto found = values.find(UIControlStateNormal); found != values.end())
        return found->second;
    return {};
}
} // namespace

UIImagePtr UIButton::imageForState(std::uint32_t state) const { return forState(images_, state); }

UIImagePtr UIButton::backgroundImageForState(std::uint32_t state) const
{
    return forState(backgrounds_, state);
}

std::string UIButton::titleForState(std::uint32_t state) const { return forState(titles_, state); }

bool UIButton::drawsDisabledFaded() const
{
    // Only entries set exactly for the disabled state stop the fading; titles play no part.
    return !isEnabled() && images_.count(UIControlStateDisabled) == 0
        && backgrounds_.count(UIControlStateDisabled) == 0;
}
