#pragma once

#include "Foundation/NSObject.h"

#include <functional>
#include <memory>
#include <string>

// Classes by name, for what the platform makes from a name (the application
// delegate, the scenes of a storyboard). A class is registered with a
// factory that makes a new instance.
using NSClassFactory = std::function<std::shared_ptr<NSObject>()>;

void NSRegisterClass(const std::string& name, NSClassFactory factory);
// An empty factory when no class of that name is registered.
NSClassFactory NSClassFromString(const std::string& name);

template <class T>
void NSRegisterClass(const std::string& name)
{
    NSRegisterClass(name, [] { return std::static_pointer_cast<NSObject>(std::make_shared<T>()); });
}
