#pragma once

namespace tavro_test {

// True in the ThreadSanitizer build. There OpenCV runs its loops on one
// thread: a test that sets OpenCV's thread count hands work to its TBB
// pool, whose hand-offs ThreadSanitizer cannot see, and skips itself.
#if defined(__SANITIZE_THREAD__)
constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif
#else
constexpr bool under_thread_sanitizer = false;
#endif

} // namespace tavro_test

#define TAVRO_SKIP_UNDER_THREAD_SANITIZER() \
    do { \
        if (tavro_test::under_thread_sanitizer) \
            GTEST_SKIP() << "sets OpenCV's thread count, whose TBB pool ThreadSanitizer cannot see into"; \
    } while (false)
