/*
 * Keeps the defaults in a map read lazily from a tab-separated file and rewritten whole after each
 * change. The public calls take the mutex and call loadIfNeeded, which rereads when the file's
 * path changes; setObject then calls save, which first moves an unreadable file aside and stops
 * saving until reload if it cannot. encode and decode turn each value into its kind and text and
 * back.
 */
#include "Foundation/NSUserDefaults.h"

#include "Foundation/FileReading.h"
#include "Foundation/FileWriting.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSUserDirectory.h"
#include "Foundation/NSValueObjects.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// File format, one entry a line: key TAB kind TAB value, where kind is
// "string", "bool", "int", "float" or "double"; strings are stored with
// backslash escapes for backslash, tab and newline. Floats are written with
// enough digits to read back the same float.
namespace {
// A tab or newline in a key would break its line, so any byte below 0x20 rejects the key.
bool hasControlCharacters(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    return false;
}

// Escaping the backslash too keeps this reversible: a tab becomes the two bytes \t, and a literal
// backslash then t becomes \\t.
std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A trailing lone backslash is kept; any other escaped byte stands for itself, so "\x"
        // reads back as "x".
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

std::string encode(const NSObject& value)
{
    char buffer[64];
    if (const auto* string = dynamic_cast<const NSString*>(&value))
        return "string\t" + escape(string->UTF8String());
    // Anything not a string is taken to be an NSNumber; setObject stores only these two, so this
    // reference cast does not throw.
    const auto& number = dynamic_cast<const NSNumber&>(value);
    switch (number.kind()) {
    case NSNumber::Kind::Bool:
        return number.boolValue() ? "bool\t1" : "bool\t0";
    case NSNumber::Kind::Int:
        return "int\t" + std::to_string(number.intValue());
    case NSNumber::Kind::Float:
        // Nine and seventeen significant digits let a float and a double read back exactly; 0.1f
        // is written 0.100000001.
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(number.floatValue()));
        return std::string("float\t") + buffer;
    case NSNumber::Kind::Double:
        std::snprintf(buffer, sizeof buffer, "%.17g", number.doubleValue());
        return std::string("double\t") + buffer;
    }
    return {};
}

std::shared_ptr<const NSObject> decode(const std::string& kind, const std::string& text)
{
    if (kind == "string")
        return NSString::stringWithString(unescape(text));
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // A number its kind cannot hold ("nan", "inf", 1e300 as an int or a
    // float) counts as absent: the app never stores one, and converting it
    // would be undefined.
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        return nullptr;
    if (kind == "bool")
        return NSNumber::numberWithBool(value != 0);
    if (kind == "int") {
        // The bounds lie one past each limit, so 2147483647.9 truncates to INT_MAX while
        // 2147483648 gives nil.
        if (!(value > double(INT_MIN) - 1 && value < double(INT_MAX) + 1))
            return nullptr;
        return NSNumber::numberWithInt(static_cast<int>(value));
    }
    if (kind == "float") {
        if (std::fabs(value) > double(FLT_MAX))
            return nullptr;
        return NSNumber::numberWithFloat(static_cast<float>(value));
    }
    if (kind == "double")
        return NSNumber::numberWithDouble(value);
    return nullptr;
}

// Renames `from` to `to` unless something is at `to` already (errno
// EEXIST then).
bool moveWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the flag or the call is unsupported; any other error, EEXIST included,
    // is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename without replacing: look first.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults()
{
    static NSUserDefaults defaults;
    return defaults;
}

// Computed at every call, so a changed NSUserDirectory makes loadIfNeeded read the new folder's
// file.
std::string NSUserDefaults::filePath() const { return (fs::path(NSUserDirectory()) / "defaults").string(); }

void NSUserDefaults::reload()
{
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = false;
    values_.clear();
    unreadable_.clear();
    notSaving_ = false;
}

void NSUserDefaults::loadIfNeeded()
{
    const std::string path = filePath();
    if (loaded_ && loadedFrom_ == path)
        return;
    values_.clear();
    loaded_ = true;
    loadedFrom_ = path;
    unreadable_.clear();
    notSaving_ = false;
    std::string problem;
    const std::optional<std::string> contents = NSReadRegularFile(path, &problem);
    if (!contents) {
        // No file yet is the first launch, not a fault.
        if (problem != std::string("cannot be opened: ") + std::strerror(ENOENT)) {
            NSLog("user defaults: %s: %s; starting without them", NSLogQuoted(path).c_str(), problem.c_str());
            // Recorded so that the first save moves this file aside rather than overwriting it; a
            // missing file leaves this empty and save creates it.
            unreadable_ = problem;
        }
        return;
    }
    std::istringstream in(*contents);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find('\t');
        const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
        // Lines with fewer than two tabs are skipped; everything after the second tab is the
        // value.
        if (second == std::string::npos)
            continue;
        const std::string key = line.substr(0, first);
        // A later line with the same key replaces an earlier one, but one whose value fails to
        // decode leaves the earlier value in place.
        if (auto value = decode(line.substr(first + 1, second - first - 1), line.substr(second + 1)))
            values_[key] = std::move(value);
    }
}

bool NSUserDefaults::setAsideUnreadable(const std::string& path)
{
    // Whatever the file holds may matter to its owner, and a file we may
    // not read we should not silently overwrite either.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Tries path.unreadable, then path.unreadable.1 through .99, taking the first name that is
        // free.
        const std::string aside = path + ".unreadable" + (attempt == 0 ? "" : "." + std::to_string(attempt));
        if (moveWithoutReplacing(path, aside)) {
            NSLog("user defaults: %s could not be read (%s); moved aside to %s", NSLogQuoted(path).c_str(),
                  unreadable_.c_str(), NSLogQuoted(aside).c_str());
            return true;
        }
        if (errno == ENOENT)
            return true; // gone meanwhile: nothing is written over
        // Any error but a taken name stops here and falls to the log below; after 100 taken names
        // errno is EEXIST.
        if (errno != EEXIST)
            break;
    }
    NSLog("user defaults: %s could not be read (%s) and cannot be moved aside: %s; changes to the defaults "
          "will not be saved",
          NSLogQuoted(path).c_str(), unreadable_.c_str(), std::strerror(errno));
    return false;
}

void NSUserDefaults::save()
{
    if (notSaving_)
        return;
    // unreadable_ is cleared only after a successful move, so later saves do not move aside the
    // file just written.
    if (!unreadable_.empty()) {
        if (!setAsideUnreadable(loadedFrom_)) {
            notSaving_ = true;
            return;
        }
        unreadable_.clear();
    }
    std::string text;
    for (const auto& [key, value] : values_)
        text += key + "\t" + encode(*value) + "\n";
    // A failed write is only logged; the change stays in memory, so objectForKey still returns it.
    if (!NSWriteFileAtomically(filePath(), text))
        NSLog("user defaults: cannot write %s", NSLogQuoted(filePath()).c_str());
}

std::shared_ptr<const NSObject> NSUserDefaults::objectForKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    const auto found = values_.find(key);
    return found == values_.end() ? nullptr : found->second;
}

void NSUserDefaults::setObject(const std::shared_ptr<const NSObject>& value, const std::string& key)
{
    if (key.empty() || hasControlCharacters(key))
        return;
    // nil is accepted as a removal; any other class is ignored, so encode only ever sees strings
    // and numbers.
    const bool storable = !value || dynamic_cast<const NSString*>(value.get())
        || dynamic_cast<const NSNumber*>(value.get());
    if (!storable)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    loadIfNeeded();
    if (value)
        values_[key] = value;
    else
        values_.erase(key);
    save();
}
