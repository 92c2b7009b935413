// Built into every executable of a sanitizer build, so that the tests, the
// tools they start and a developer's own runs all report the same way.
// The environment (ASAN_OPTIONS, ...) still overrides these.

extern "C" {

// Pango's font map holds fontconfig's caches for the life of the process;
// nothing else may leak.
const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The leak check stops every thread and reads its thread-local storage.
// Following the blocks that libraries loaded later (TBB, under OpenCV) get
// from __tls_get_addr crashes this runtime with the C library here, so
// those blocks are left to the ordinary thread scan.
const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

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

const char* __tsan_default_options()
{
    return "second_deadlock_stack=1";
}

} // extern "C"
