/*
 * Looks up one string value in a bundle's Info.plist by reading the whole file into memory and
 * scanning it with a regular expression for a key element followed by a string element, not by
 * parsing the XML tree. The key and the value are both unescaped from the five predefined XML
 * entities, so a key written as "a&amp;b" matches "a&b".
 */
#include "Foundation/NSBundleInfo.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {
std::string unescapeXml(const std::string& text)
{
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, character] : entities) {
            const std::string name(entity);
            if (text.compare(i, name.size(), name) == 0) {
                out += character;
                i += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}
} // namespace

NSStringPtr NSBundleObjectForInfoDictionaryKey(const NSBundle& bundle, const std::string& key)
{
    std::ifstream in(std::filesystem::path(bundle.resourcePath()) / "Info.plist", std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    // Keys whose value is not a plain string element never match. The first matching pair in file
    // order wins, wherever it sits in the file.
    static const std::regex entry(R"(<key>([^<]*)</key>\s*<string>([^<]*)</string>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it) {
        if (unescapeXml((*it)[1].str()) == key)
            return NSString::stringWithUTF8Data(unescapeXml((*it)[2].str()));
    }
    return nullptr;
}
