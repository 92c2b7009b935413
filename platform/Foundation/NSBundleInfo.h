#pragma once

#include "Foundation/NSBundle.h"
#include "Foundation/NSValueObjects.h"

#include <string>

// The bundle's information property list: the file "Info.plist" of its
// resources folder, an XML property list whose top-level dictionary maps
// keys to strings. Read anew at every call; nil when the file, the key or a
// string value for it is missing.
NSStringPtr NSBundleObjectForInfoDictionaryKey(const NSBundle& bundle, const std::string& key);
