#pragma once

#include <string>

// The running device. Its system version is a setting: "7.1.2" unless the
// environment variable TAVRO_SYSTEM_VERSION or setSystemVersion says
// otherwise. Safe to use from any thread.
class UIDevice {
public:
    static UIDevice& currentDevice();

    std::string systemVersion() const;
    void setSystemVersion(const std::string& version);

private:
    UIDevice();
};
