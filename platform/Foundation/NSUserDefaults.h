#pragma once

#include "Foundation/NSObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

// The standard user defaults: a small key-value store of strings and
// numbers, kept in the file "defaults" of the per-user folder
// (NSUserDirectory). Every change is written through at once, atomically
// (a temporary file, flushed to disk, then renamed over the old one), so a
// crash leaves either the old or the new contents, never a mix. Lines that
// cannot be read as defaults are skipped. A file that cannot be read at all
// (unreadable, over 16 MiB, not a regular file) is logged and the app
// starts without defaults; it is never written over: the first change moves
// it aside, to "defaults.unreadable" (or "defaults.unreadable.N", the first
// such name that is free), and writes the defaults anew beside it. Where it
// cannot be moved, changes are not saved, which the log says once.
class NSUserDefaults {
public:
    static NSUserDefaults& standardUserDefaults();

    // An NSString, an NSNumber or nil.
    std::shared_ptr<const NSObject> objectForKey(const std::string& key);
    // Keeps NSString and NSNumber values; nil removes the key. Keys hold no
    // control characters (such keys are ignored).
    void setObject(const std::shared_ptr<const NSObject>& value, const std::string& key);
    void removeObjectForKey(const std::string& key) { setObject(nullptr, key); }
    // Changes are already on disk; kept for callers that ask.
    bool synchronize() { return true; }

    // Forgets what was read, so the next access reads the file again (a new
    // launch of the app in tests).
    void reload();
    std::string filePath() const;

private:
    NSUserDefaults() = default;
    void loadIfNeeded();
    void save();
    // Moves the file that could not be read out of the way of the next
    // write; false (said in the log) when it cannot be.
    bool setAsideUnreadable(const std::string& path);

    std::mutex mutex_;
    bool loaded_ = false;
    std::string loadedFrom_;
    // Why the file at loadedFrom_ could not be read, until it is moved aside.
    std::string unreadable_;
    // It could be neither read nor moved aside: nothing is written.
    bool notSaving_ = false;
    std::map<std::string, std::shared_ptr<const NSObject>> values_;
};
