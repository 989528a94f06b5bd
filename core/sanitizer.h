// BRELK_ASAN is defined when AddressSanitizer instruments the build. GCC
// announces it with __SANITIZE_ADDRESS__, clang only through __has_feature,
// so both are asked: the pool, stack reserves and test sizes that depend on
// it must agree for every compiler.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BRELK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRELK_ASAN 1
#endif
#endif
