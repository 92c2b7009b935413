// Built into every executable of a sanitizer build, so that the tests, the
// tools they start and a developer's own runs all report the same way.
// The environment (ASAN_OPTIONS, ...) still overrides these.

extern "C" {

// Leaks of third-party libraries, each named on its own; nothing else may
// leak.
//   fontconfig: Pango's font map holds its caches for the life of the
//     process.
//   libdbus: SDL's video start-up in the windowed app opens the session bus;
//     libdbus keeps its connection data until dbus_shutdown, which SDL 2.26
//     never calls.
const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}

// A process that used the suppressions above would print their tally after
// its own output, and the app's runner is judged by its whole output: the
// tally is left out so that a sanitizer build prints what the plain build
// does.
const char* __lsan_default_options() { return "print_suppressions=0"; }

// The leak check reads every thread's thread-local storage. Following the
// blocks that libraries get from __tls_get_addr (TBB, under OpenCV) crashes
// this runtime with the C library here, so the check leaves them out: memory
// reached only from such a block would be reported as leaked.
const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Third-party reports, each named on its own; the project's code has none.
//   fontconfig: Pango starts it on a thread of its own, which hands its
//     caches over by means ThreadSanitizer cannot see (the library is not
//     built for it).
//   GDAL: under OpenCV's image reading in the tests, it takes two of its own
//     locks in both orders (CPLAcquireMutex, CPLCreateOrAcquireMutexEx).
const char* __tsan_default_suppressions()
{
    return "race:libfontconfig.so\n"
           "deadlock:libgdal.so\n";
}

const char* __tsan_default_options() { return "second_deadlock_stack=1"; }

} // extern "C"
