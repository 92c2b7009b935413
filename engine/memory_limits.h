#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace tavro {

// Memory ran out during a conversion. The conversion entry turns every
// allocation failure into this, so that its callers can tell a photo
// without a face from a machine without the memory to look at it.
class out_of_memory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Requires nothing.
// Gives: true when `error` says that memory ran out: std::bad_alloc,
// out_of_memory, OpenCV's "Insufficient memory" (StsNoMem), or a thread
// that could not be started for want of memory or resources
// (std::system_error EAGAIN or ENOMEM: under an address-space limit it is
// the new thread's stack that does not fit).
bool means_out_of_memory(const std::exception& error);

// Requires: means_out_of_memory(cause).
// Gives: the out_of_memory to throw in its place, whose one-line message
// is "memory ran out (" and what the cause said ")".
out_of_memory memory_ran_out(const std::exception& cause);

// Under an address-space or data-size limit (RLIMIT_AS, RLIMIT_DATA:
// `ulimit -v`, `ulimit -d`) starting a thread can fail for want of memory.
// OpenCV's thread pool (TBB) starts its workers from one another and
// cannot report such a failure but by ending the process, so under such a
// limit OpenCV runs its parallel loops on the calling thread
// (cv::setNumThreads(1)). Call once at start-up, before any thread uses
// OpenCV. Gives: true when a limit was found and the pool is not used.
bool avoid_thread_pool_under_memory_limit();

// Requires: called once at start-up, before any thread uses OpenCV.
// Gives: avoid_thread_pool_under_memory_limit() done, and true; or, when
// memory ran out doing it (under a limit too small for the program to
// start), false after one line on stderr, "PROGRAM: memory ran out at
// start-up (the memory limit, ulimit -v, is N MB)": the caller then ends
// with status 1.
bool start_under_memory_limit(const char* program);

// Requires: called before the shared libraries' constructors (from the
// program's .preinit_array, see TAVRO_REFUSE_START_WITHOUT_ROOM), when they
// are all loaded: only the C library is used.
// Gives: nothing when no memory limit is set or it leaves `megabytes` MB
// over the address space now mapped; otherwise the process ends with status
// 1 after one line on stderr, "PROGRAM: the memory limit (ulimit -v) of N MB
// leaves less than the M MB it needs to start (K MB are taken by its code
// and libraries)". Some libraries' constructors end the process when they
// cannot take memory, before main could report it.
void refuse_start_without_room(const char* program, unsigned megabytes);

} // namespace tavro

// Runs refuse_start_without_room(program, megabytes) before any shared
// library's constructor: use once, at namespace scope, in the file of the
// program's main().
#define TAVRO_REFUSE_START_WITHOUT_ROOM(program, megabytes)                                                  \
    namespace {                                                                                             \
    void tavro_refuse_start_without_room() { tavro::refuse_start_without_room(program, megabytes); }        \
    __attribute__((section(".preinit_array"), used)) void (*tavro_refuse_start_entry)() =                   \
        tavro_refuse_start_without_room;                                                                    \
    }                                                                                                       \
    static_assert(true, "")
