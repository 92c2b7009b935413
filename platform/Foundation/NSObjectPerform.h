#pragma once

#include "Foundation/NSRunLoop.h"

#include <memory>

// performSelector:withObject:afterDelay: with no object: the call runs once
// on the main run loop after the delay and holds its target until then.
// Nothing cancels it once scheduled.
template <class T>
void NSObjectPerformSelectorAfterDelay(const std::shared_ptr<T>& target, void (T::*selector)(), double delay)
{
    NSRunLoop::mainRunLoop().schedule(delay, [target, selector] { ((*target).*selector)(); });
}
