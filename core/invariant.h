// BRELK_ASSERT(condition): checks an invariant of the core's own
// bookkeeping in sanitizer and debug builds, where a broken one should stop
// the run at once with its place; optimised builds compile it out (the
// condition is then not evaluated).
#pragma once

#include "core/sanitizer.h"

#if defined(BRELK_ASAN) || !defined(NDEBUG)
#include <cstdio>
#include <cstdlib>

namespace brelk::detail {
[[noreturn, gnu::cold]] inline void invariant_broken(const char* condition, const char* file,
                                                    int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}
}  // namespace brelk::detail

#define BRELK_ASSERT(condition)                                                     \
    ((condition) ? static_cast<void>(0)                                             \
                 : ::brelk::detail::invariant_broken(#condition, __FILE__, __LINE__))
#else
#define BRELK_ASSERT(condition) static_cast<void>(sizeof(condition))
#endif
