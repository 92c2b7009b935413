#pragma once

#include <mutex>

// Lock rules written into the types, so that clang checks them
// (-Wthread-safety, an error in the clang builds): a member marked
// GUARDED_BY(m) is read or written only with m held, a function marked
// REQUIRES(m) is called only with m held, one marked EXCLUDES(m) only
// without it. Under other compilers the marks are empty.
//
// State that threads share through an atomic rather than a lock says so at
// the member, with the memory order its readers rely on.
#if defined(__clang__)
#define TAVRO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVRO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TAVRO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TAVRO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TAVRO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TAVRO_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TAVRO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TAVRO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TAVRO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVRO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TAVRO_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TAVRO_THREAD_ANNOTATION(no_thread_safety_analysis)

// A std::mutex that the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    // For std::unique_lock, through MutexLock only.
    std::mutex& native() RETURN_CAPABILITY(this) { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope, as std::unique_lock does; unlock and lock
// let it go and take it again within the scope (the analysis follows
// both). native() is the lock a std::condition_variable waits with: a
// wait gives the mutex up and has it again when it returns, so to the
// analysis it is held throughout, and a wait's predicate is a lambda marked
// REQUIRES(the mutex).
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS : lock_(mutex.native()) {}
    ~MutexLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
    void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }
    std::unique_lock<std::mutex>& native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};
