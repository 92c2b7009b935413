#pragma once

#include <string>

namespace tavro_test {

// A temporary app bundle for one test: a fresh folder holding Debian's
// frontal-face cascade under the bundle's name (unless with_cascade is
// false) and the built face detector's model, which the main bundle points
// at while the object lives. The previous bundle path comes back on
// destruction.
class scoped_bundle {
public:
    explicit scoped_bundle(bool with_cascade = true);
    ~scoped_bundle();
    scoped_bundle(const scoped_bundle&) = delete;
    scoped_bundle& operator=(const scoped_bundle&) = delete;

    const std::string& path() const { return path_; }
    // Writes a resource file "<name>" with the given contents.
    void put(const std::string& name, const std::string& contents) const;
    // Copies a file into the bundle under the given name.
    void copy_in(const std::string& from, const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};

// Folder of the shared annotated photos, or "" when it is absent.
std::string shared_data_dir();

} // namespace tavro_test
