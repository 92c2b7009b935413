#pragma once

#include <atomic>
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
    // Flushes to disk and renames into place; throws ImageIOError. When
    // `cancel` is given and set once the data is on disk, the file is
    // removed instead and the failure is Interrupted. The check and the
    // rename hold the lock that removeUnfinishedFiles takes.
    void commit(const std::atomic<bool>* cancel = nullptr);

    // The temporary name used for `target`: "." + its file name +
    // ".tmp-XXXXXX" in the same folder, the file name shortened (at a
    // character boundary) when the whole would pass the 255-byte limit of a
    // file name.
    static std::string temporaryNameFor(const std::string& target);

private:
    void discard();

    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

// Removes the temporary file of every AtomicFile of the process that is
// neither committed nor discarded yet, for a process about to end at once
// (a second interrupt), which would otherwise leave them behind. A commit
// under way finishes first. Not for signal handlers: it takes a lock.
void removeUnfinishedFiles();

} // namespace ImageIO
