#pragma once

// ULVEK_UNDER_ASAN is defined in a build with AddressSanitizer (GCC and clang alike), whose
// shadow and quarantine change what a test may expect of memory.
#if defined(__SANITIZE_ADDRESS__)
#define ULVEK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULVEK_UNDER_ASAN 1
#endif
#endif
