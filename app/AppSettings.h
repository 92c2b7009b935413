#pragma once

#include <string>

// The app's settings that are not to be built into the code: the analytics
// API key and the two store-page links. They are read from two files of
// "name = value" lines, the bundle's "AppSettings.conf" and then the
// per-user "settings.conf", whose values win:
//   analytics_api_key = <20 upper-case letters and digits>
//   ios_store_url     = https://...
//   android_store_url = https://...
// A value of the wrong form is ignored (and its text is not logged); a line
// with an empty value sets nothing (the rules of Foundation's settings
// files). A file that is missing or not a regular file adds nothing.
struct AppSettings {
    std::string analyticsApiKey;
    std::string iOSStorePageURL;
    std::string androidStorePageURL;

    static AppSettings load();
    // Reads one file into these settings, line by line; unknown names are
    // ignored.
    void readFile(const std::string& path);
};
