#pragma once

namespace tavro_test {

// True in the AddressSanitizer and ThreadSanitizer builds. They reserve
// terabytes of address space at start-up, so under an address-space limit
// (`ulimit -v`) they cannot run at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_reserves_address_space = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizer_reserves_address_space = true;
#else
constexpr bool sanitizer_reserves_address_space = false;
#endif
#else
constexpr bool sanitizer_reserves_address_space = false;
#endif

} // namespace tavro_test
