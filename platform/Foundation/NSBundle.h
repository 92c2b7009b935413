#pragma once

#include <string>

// The app bundle: a resources folder. By default it is the folder
// "resources" beside the running executable; the environment variable
// TAVRO_RESOURCES names another one, and tests may point the main bundle
// at a folder of their own with setResourcePath.
class NSBundle {
public:
    static NSBundle& mainBundle();

    // Absolute path of "<name>.<type>" in the bundle, or "" when the bundle
    // holds no such regular file.
    std::string pathForResource(const std::string& name, const std::string& type) const;

    std::string resourcePath() const;
    void setResourcePath(const std::string& path);

private:
    NSBundle();
    std::string resource_path_;
};
