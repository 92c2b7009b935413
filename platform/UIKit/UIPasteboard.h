#pragma once

#include "Foundation/NSData.h"
#include "Foundation/NSObject.h"
#include "Foundation/ThreadSafety.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The type of an item's PNG picture data.
extern const char* const UIPasteboardTypePNG;
// The name of the general pasteboard.
extern const char* const UIPasteboardNameGeneral;

// A named pasteboard holding one item: its data under one or more types.
// The general pasteboard lives in the process: nothing outside the app
// reads it on this system. Safe from any thread.
class UIPasteboard : public NSObject {
public:
    // The one general pasteboard of the process, named UIPasteboardNameGeneral.
    static std::shared_ptr<UIPasteboard> generalPasteboard();

    explicit UIPasteboard(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    // Replaces what the pasteboard holds with the data under the type; nil
    // data leaves it empty.
    void setData(const NSDataPtr& data, const std::string& pasteboardType);
    // The data held under the type; nil when there is none.
    NSDataPtr dataForPasteboardType(const std::string& pasteboardType) const;
    // The types the item has data under, in order of their names.
    std::vector<std::string> pasteboardTypes() const;

private:
    const std::string name_;
    mutable Mutex mutex_;
    std::map<std::string, NSDataPtr> item_ GUARDED_BY(mutex_);
};
using UIPasteboardPtr = std::shared_ptr<UIPasteboard>;
