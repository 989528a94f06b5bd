// Runs one program with the evaluator's fast routes on and then off, in one
// process, and compares what the two runs show: the output, the error
// report and the program's value. Needs a core built with
// BRELK_SWITCHABLE_ROUTES.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/basic.h"
#include "core/routes.h"
#include "core/state.h"
#include "fuzz/fuzz_host.h"

namespace brelk::fuzz {

// What one run showed.
struct Outcome {
    std::string output;  // the kept prefix of what it wrote
    size_t written = 0;
    std::string error;  // the report, or empty
    std::string value;  // printed and quoted forms, or "<none>"
    // Ended at a limit that the routes reach at different points: the step
    // budget (a fast route skips visits the general one makes) or the stack
    // (the routes' frames take different room on it, so a recursion of a
    // thousand calls may end the general route alone; its report names the
    // expression when fewer calls than that are in progress).
    bool limited = false;
};

// The general route visits every node a fast route skips, so it is given
// this many times the budget to finish what the fast route finished.
constexpr uint64_t kGeneralBudgetFactor = 16;

inline Outcome run_once(KeepingHost& host, const std::string& fn, std::string_view text,
                        bool fast, uint64_t budget) {
    // Nothing of the last run (frames put aside, parses, bindings, the
    // collector's schedule) is left for this one to find.
    reset_state();
    set_fast_routes(fast);
    set_step_budget(budget);
    host.reset();
    Outcome o;
    RunResult r = run(fn, normalize_newlines(text), host);
    o.output = host.output();
    o.written = host.written();
    if (r.error) {
        o.error = r.error->as_string();
        o.limited = o.error.find("Step budget exhausted") != std::string::npos ||
                    o.error.find("Maximum recursion depth exceeded") != std::string::npos;
    }
    o.value = r.value ? r.value->printed() + "\n" + r.value->quoted() : "<none>";
    return o;
}

inline std::string describe(const char* label, const Outcome& o) {
    // A value may be a number of millions of digits.
    constexpr size_t kShown = 4096;
    auto shown = [](const std::string& s) {
        return s.size() <= kShown ? s : s.substr(0, kShown) + "... (" + std::to_string(s.size()) +
                                            " bytes)";
    };
    return std::string("== ") + label + " routes\n-- output (" + std::to_string(o.written) +
           " bytes written)\n" + shown(o.output) + "\n-- error\n" + shown(o.error) +
           "\n-- value\n" + shown(o.value) + "\n";
}

// Empty when the runs agree, else both outcomes. A run stopped at a limit
// only shows part of what the other shows: its output must begin the other's.
inline std::string compare(const Outcome& fast, const Outcome& general) {
    bool agree;
    if (!fast.limited && !general.limited) {
        agree = fast.output == general.output && fast.written == general.written &&
                fast.error == general.error && fast.value == general.value;
    } else {
        const Outcome& shorter =
            fast.limited && (!general.limited || fast.output.size() <= general.output.size())
                ? fast
                : general;
        const Outcome& longer = &shorter == &fast ? general : fast;
        agree = longer.output.compare(0, shorter.output.size(), shorter.output) == 0;
    }
    if (agree) return "";
    return "The fast and the general routes differ.\n" + describe("fast", fast) +
           describe("general", general);
}

// Runs `text` both ways (a budget of 0: no limit) and compares; leaves the
// fast routes on.
inline std::string run_both_routes(KeepingHost& host, const std::string& fn,
                                   std::string_view text, uint64_t budget) {
    Outcome fast = run_once(host, fn, text, true, budget);
    // A fast run stopped at a limit shows only a beginning; the general run
    // need go no further than the same budget takes it. (It looks names up
    // through every frame of the calls in progress, so going further into a
    // deep recursion costs it time that grows with the square of the depth.)
    const uint64_t general_budget = fast.limited ? budget : budget * kGeneralBudgetFactor;
    Outcome general = run_once(host, fn, text, false, general_budget);
    reset_state();
    set_fast_routes(true);
    return compare(fast, general);
}

}  // namespace brelk::fuzz
