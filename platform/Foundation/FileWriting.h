#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

// Writing files so that a reader never sees a part of one.

// Writes all `size` bytes at `bytes` to the open descriptor `fd`, going on
// after short writes and after calls interrupted by a signal.
// Requires: fd open for writing.
// Gives: true when every byte was written; false on any other failure, with
// errno saying why.
bool NSWriteAll(int fd, const void* bytes, std::size_t size);

// A file written under a hidden temporary name in the target's folder and
// renamed over the target on commit, so readers see the old file or the
// whole new one, never a part. Without a commit (an error, an exception on
// the way) the temporary file is removed and the target is left as it was.
class NSAtomicFile {
public:
    // Requires: the target's folder exists and takes new files.
    // Gives: an empty temporary file with permission bits `mode`, open for
    // writing. Throws std::system_error ("cannot create a file in FOLDER",
    // "cannot open the output") when it cannot be made.
    explicit NSAtomicFile(const std::string& target, mode_t mode = 0644);
    ~NSAtomicFile();
    NSAtomicFile(const NSAtomicFile&) = delete;
    NSAtomicFile& operator=(const NSAtomicFile&) = delete;

    // The temporary file, for writers that take a stream (the codecs).
    std::FILE* stream() const { return stream_; }
    // Appends bytes; the stream's buffer is flushed first, so the two ways of
    // writing may be mixed. Throws std::system_error ("cannot write the
    // output") on failure.
    void write(const void* bytes, std::size_t size);

    // Flushes everything to disk, renames the file over the target and makes
    // the rename durable.
    // Requires: not committed yet.
    // Gives: true when the new file is in place. False, with the temporary
    // file removed, when `cancelled` is given and answers true once the
    // data is on disk; the check and the rename hold the lock that
    // removeUnfinishedFiles takes. Throws std::system_error ("cannot write the output", "cannot
    // put the output in place"); after a throw the temporary file is gone
    // and the target is as it was.
    bool commit(const std::function<bool()>& cancelled = nullptr);

    // As commit, but the file is put in place under the first of the names
    // nameFor(1), nameFor(2), ... nameFor(attempts) that no file has, each
    // taken in one step, so no file is ever replaced, not even one another
    // process makes between two tries.
    // Requires: not committed yet; every name in the temporary file's folder;
    // attempts >= 1.
    // Gives: the name taken; "" when `cancelled` answers true (the temporary
    // file removed). Throws std::system_error as commit does ("cannot put
    // the output in place", with EEXIST when every name is taken).
    std::string commitUnderNewName(const std::function<std::string(int)>& nameFor, int attempts,
                                   const std::function<bool()>& cancelled = nullptr);

    // The temporary name used for `target`: "." + its file name +
    // ".tmp-XXXXXX" in the same folder, the file name shortened (at a
    // character boundary) when the whole would pass the 255-byte limit of a
    // file name.
    static std::string temporaryNameFor(const std::string& target);

    // Removes the temporary file of every NSAtomicFile of the process that is
    // neither committed nor discarded yet, for a process about to end at once
    // (a second interrupt), which would otherwise leave them behind. A commit
    // under way finishes first, and none starts after. Not for signal
    // handlers: it takes a lock.
    static void removeUnfinishedFiles();

private:
    // Both commits: closes the file durably, then, under the lock that
    // removeUnfinishedFiles takes, gives "" (the file discarded) when
    // `cancelled` answers true, else runs `put`, which names the file
    // (setting the name it took) and gives 0 or errno; a failure discards the
    // file and throws. Gives the name taken, its folder synced.
    std::string putInPlace(const std::function<int(std::string&)>& put,
                           const std::function<bool()>& cancelled);
    void closeDurably();
    void discard();

    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

// Replaces the file at `path` with `contents` through an NSAtomicFile,
// creating the missing folders on the way.
// Gives: true when the whole new file is in place; false (the old file, if
// any, untouched and no temporary file left) otherwise.
bool NSWriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode = 0644);
