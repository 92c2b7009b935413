/*
 * Keeps one item per pasteboard as data under type names, with each access taken under that
 * pasteboard's mutex; the general pasteboard is built once, on first use.
 */
#include "UIKit/UIPasteboard.h"

const char* const UIPasteboardTypePNG = "public.png";
const char* const UIPasteboardNameGeneral = "com.apple.UIKit.pboard.general";

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard()
{
    static const std::shared_ptr<UIPasteboard> general = std::make_shared<UIPasteboard>(
        UIPasteboardNameGeneral);
    return general;
}

void UIPasteboard::setData(const NSDataPtr& data, const std::string& pasteboardType)
{
    MutexLock lock(mutex_);
    // Clearing first keeps only the newest type, so setting data under one type drops the data
    // held under any other.
    item_.clear();
    if (data)
        item_.emplace(pasteboardType, data);
}

NSDataPtr UIPasteboard::dataForPasteboardType(const std::string& pasteboardType) const
{
    MutexLock lock(mutex_);
    const auto found = item_.find(pasteboardType);
    return found == item_.end() ? nullptr : found->second;
}

std::vector<std::string> UIPasteboard::pasteboardTypes() const
{
    MutexLock lock(mutex_);
    std::vector<std::string> types;
    for (const auto& entry : item_)
        types.push_back(entry.first);
    return types;
}
