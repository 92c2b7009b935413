#pragma once

#include <cstdio>
#include <string>

namespace ImageIO {

// A file written under a temporary name in the target's folder and renamed
// over the target on commit, so readers see the old file or the whole new
// one, never a part. Without a commit the temporary file is removed.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& target);  // throws ImageIOError
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // Flushes to disk and renames into place; throws ImageIOError.
    void commit();

private:
    void discard();

    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

} // namespace ImageIO
