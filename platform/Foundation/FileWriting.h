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

// The process's file-mode creation mask, read without changing it (the
// mask is shared by every thread, and umask() can only read it by setting
// it): from /proc, else as it was when the process started.
mode_t NSProcessUmask();

// A file written under a hidden temporary name in the target's folder and
// renamed over the target on commit, so readers see the old file or the
// whole new one, never a part. Without a commit (an error, an exception on
// the way) the temporary file is removed and the target is left as it was.
//
// Permissions, as editors and cp give them: a file that replaces another
// keeps that file's permission bits (rwx for owner, group and others; set-id
// and sticky bits are not carried over), its group and its owner wherever
// this process may set them (otherwise they are its own); a new file gets
// `mode` less the umask at the time of the commit, as open(2) gives it. The
// temporary file is private to its owner until then.
class NSAtomicFile {
public:
    // Requires: the target's folder exists and takes new files.
    // Gives: an empty temporary file, open for writing; `mode` is the
    // permission bits a new file is made with, less the umask. Throws
    // std::system_error ("cannot create a file in FOLDER", "cannot open the
    // output") when it cannot be made; with EINTR when an interrupt is
    // ending the process and another file is still being written (see
    // endProcessOnInterrupts).
    explicit NSAtomicFile(const std::string& target, mode_t mode = 0666);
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
    // data is on disk. Throws std::system_error ("cannot write the output", "cannot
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

    // From now on a SIGINT or SIGTERM ends the process with `status`, having
    // written `message` (if not null; it must outlive the process) once to
    // standard error, and leaves no temporary file behind: with no file
    // being written (and no NSInterruptHold held) the handler ends the
    // process at once; otherwise each file being written is discarded at
    // its commit (which gives false / "" unless the rename was already under
    // way, in which case the whole new file stays) or when it is destroyed,
    // no new one is begun (the constructor throws EINTR), and the last one
    // discarded ends the process. With NSOutputs::One the process has one
    // output, and once it is in place the run has succeeded: an interrupt
    // that comes during its rename or after it is ignored. Reads and writes
    // under way go on after the signal (SA_RESTART). A signal the process was
    // started ignoring (a background job of a shell) stays ignored.
    // Requires: called once, before the threads that write files start;
    // nothing else in the process handles these signals.
    enum class NSOutputs { Several, One };
    static void endProcessOnInterrupts(int status, const char* message, NSOutputs outputs = NSOutputs::Several);

private:
    // Both commits: gives the file its permissions (`replacing`: those of
    // the file at the target, if any), closes it durably, then gives "" (the
    // file discarded) when an interrupt is ending the process or `cancelled`
    // answers true, else runs `put`, which names the file (setting the name
    // it took) and gives 0 or errno; a failure discards the file and throws.
    // Gives the name taken, its folder synced.
    std::string putInPlace(const std::function<int(std::string&)>& put, bool replacing,
                           const std::function<bool()>& cancelled);
    void closeDurably();
    void discard();

    std::string target_;
    mode_t mode_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

// Holds off the end of the process for an interrupt (see
// NSAtomicFile::endProcessOnInterrupts) while work is under way that leaves
// things behind unless it finishes or undoes itself, as a file being written
// does: a folder of files made to be renamed into place. The interrupt is
// left for the work to notice (interruptPending) and stop; the process ends
// once the last hold and file being written are gone.
class NSInterruptHold {
public:
    // Throws std::system_error (EINTR) when an interrupt is already ending
    // the process: no such work may begin then.
    NSInterruptHold();
    // Ends the process when an interrupt came and nothing else is being
    // written, unless the run was completed.
    ~NSInterruptHold();
    NSInterruptHold(const NSInterruptHold&) = delete;
    NSInterruptHold& operator=(const NSInterruptHold&) = delete;

    // True once an interrupt is ending the process: the work should stop,
    // leaving nothing behind.
    static bool interruptPending();
    // The run's result is in place, so the run has succeeded: an interrupt
    // that came while the hold was held, or comes later, is ignored.
    void completeRun();
};

// Gives the open file `fd`, about to be renamed over `target`, the
// permissions NSAtomicFile gives: those of the regular file at `target` (see
// the class comment), else `mode` less the umask.
void NSSetReplacingPermissions(int fd, const std::string& target, mode_t mode);

// A step at which a test lands a signal: when the environment variable
// TAVRO_SIGNAL_AT is "STEP:NUMBER" with STEP equal to `step`, raises signal
// NUMBER in the calling thread, which handles it before going on. Otherwise
// nothing. Allocates nothing; safe in any thread.
void NSSignalPoint(const char* step);

// Replaces the file at `path` with `contents` through an NSAtomicFile,
// creating the missing folders on the way; `mode` is as for NSAtomicFile (a
// replaced file keeps its own).
// Gives: true when the whole new file is in place; false (the old file, if
// any, untouched and no temporary file left) otherwise.
bool NSWriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode = 0666);
