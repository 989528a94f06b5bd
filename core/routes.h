// Whether the evaluator takes its specialised fast routes. Each route only
// decides when it applies and then does what the general route would, so
// turning them all off must change nothing a program can see.
//
// An ordinary build fixes the answer at compile time (false with
// BRELK_GENERAL_ROUTES), so the checks cost nothing. A build made with
// BRELK_SWITCHABLE_ROUTES reads a process-wide flag instead, which a
// harness flips between runs to compare the two routes in one process.
#pragma once

namespace brelk {

#if defined(BRELK_SWITCHABLE_ROUTES)
namespace detail {
extern bool fast_routes_on;
}
inline bool fast_routes() { return detail::fast_routes_on; }
#elif defined(BRELK_GENERAL_ROUTES)
constexpr bool fast_routes() { return false; }
#else
constexpr bool fast_routes() { return true; }
#endif

// Turns every fast route on or off for the runs that follow (not during
// one: a run's frames and parses may carry what a route left behind). Only
// builds with BRELK_SWITCHABLE_ROUTES define it.
void set_fast_routes(bool on);

}  // namespace brelk
