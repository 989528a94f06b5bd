// The statement hook on real programs: where a stepper pauses, what it reads
// there, and that a program run with a hook set does what it does without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/basic.h"
#include "core/debug.h"
#include "core/object.h"
#include "core/values.h"
#include "tests/fake_host.h"

namespace brelk {
namespace {

struct Outcome {
    std::string out;
    std::string error;  // the full report, empty without an error
};

// Runs `text` as the file "prog" from a fresh global table, with `hook`
// set (or none) for the run.
Outcome run_with(std::string_view text, StatementHook* hook, FakeHost host = {}) {
    Outcome o;
    reset_global_symbol_table();
    set_statement_hook(hook);
    run_with_large_stack([&] {
        RunResult r = run("prog", std::string(text), host, ProgramValue::Dropped);
        if (r.error) o.error = r.error->as_string();
    });
    set_statement_hook(nullptr);
    clear_stop_request();
    o.out = host.out;
    return o;
}

struct Pause {
    int line;
    uint32_t depth;
    bool operator==(const Pause&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pause& p) {
    return os << "line " << p.line << " depth " << p.depth;
}

// Runs `text` under a stepper that answers every pause with `command`,
// after pausing first at line `first` (0: at the first statement).
std::vector<Pause> pauses(std::string_view text, Stepper::Command command, int first = 0,
                          std::string* out = nullptr) {
    std::vector<Pause> seen;
    Stepper stepper(
        [&](const StatementPoint& p) {
            seen.push_back({p.line(), p.depth});
            return command;
        },
        first != 0);
    if (first != 0) stepper.break_at("prog", first);
    Outcome o = run_with(text, &stepper);
    EXPECT_EQ(o.error, "");
    if (out) *out = o.out;
    return seen;
}

// A loop of numbers, and a function such loops call without frames: with a
// hook set, each of their statements is seen.
constexpr std::string_view kSteps =
    "FUN twice(n) -> n * 2\n"  // 1
    "FUN add(a, b)\n"          // 2
    "    VAR s = a + b\n"      // 3
    "    RETURN s\n"           // 4
    "END\n"                    // 5
    "VAR t = 0\n"              // 6
    "FOR i = 0 TO 2 THEN\n"    // 7
    "    VAR t = t + twice(i)\n"
    "END\n"                  // 9
    "PRINT(add(t, 1))\n"     // 10
    "PRINT(\"end\")\n";      // 11

TEST(StatementHook, StepsIntoOverAndOut) {
    using C = Stepper::Command;
    std::string out;
    EXPECT_EQ(pauses(kSteps, C::Into, 0, &out),
              (std::vector<Pause>{{1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {1, 1}, {8, 0},
                                  {1, 1}, {10, 0}, {3, 1}, {4, 1}, {11, 0}}));
    EXPECT_EQ(out, "3\nend\n");
    EXPECT_EQ(pauses(kSteps, C::Over),
              (std::vector<Pause>{{1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}, {8, 0}, {10, 0},
                                  {11, 0}}));
    // Out of add's first statement: the next pause is back at the top level.
    EXPECT_EQ(pauses(kSteps, C::Out, 3), (std::vector<Pause>{{3, 1}, {11, 0}}));
    // A breakpoint in a loop pauses on every pass.
    EXPECT_EQ(pauses(kSteps, C::Continue, 8), (std::vector<Pause>{{8, 0}, {8, 0}}));
}

TEST(StatementHook, ScriptsRunOneLevelDeeper) {
    FakeHost host;
    host.files["lib"] = "VAR k = 1\nPRINT(k)\n";
    std::vector<Pause> seen;
    Stepper stepper([&](const StatementPoint& p) {
        seen.push_back({p.line(), p.depth});
        return p.file() == "lib" ? Stepper::Command::Into : Stepper::Command::Over;
    });
    Outcome o = run_with("RUN(\"lib\")\nRUN(\"lib\")\nPRINT(k + 1)\n", &stepper, host);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "1\n1\n2\n");
    // Over a RUN: the script's statements run one level deeper, unseen.
    EXPECT_EQ(seen, (std::vector<Pause>{{1, 0}, {2, 0}, {3, 0}}));
}

TEST(StatementHook, ReadsFramesAndNamesThroughDynamicScoping) {
    constexpr std::string_view text =
        "VAR x = 1\n"
        "FUN show() -> x\n"
        "FUN f(x)\n"
        "    VAR y = [x, \"two\"]\n"
        "    RETURN show()\n"
        "END\n"
        "PRINT(f(5))\n";
    std::vector<FrameView> frames;
    std::optional<FoundName> x, y, missing;
    Stepper stepper(
        [&](const StatementPoint& p) {
            if (p.depth == 2) {
                frames = frames_of(p.frame);
                x = find_name(p.frame, "x");
                y = find_name(p.frame, "y");
                missing = find_name(p.frame, "nowhere");
            }
            return Stepper::Command::Continue;
        },
        true);
    stepper.break_at("prog", 2);
    Outcome o = run_with(text, &stepper);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "5\n");

    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].name, "show");
    EXPECT_EQ(frames[0].file, "prog");
    EXPECT_EQ(frames[0].line, 5);
    EXPECT_EQ(frames[0].column, 12);
    EXPECT_TRUE(frames[0].names.empty());
    EXPECT_EQ(frames[1].name, "f");
    EXPECT_EQ(frames[1].line, 7);
    EXPECT_EQ(frames[1].column, 7);
    using Names = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(frames[1].names, (Names{{"x", "5"}, {"y", "[5, \"two\"]"}}));
    EXPECT_EQ(frames[2].name, "<program>");
    EXPECT_EQ(frames[2].file, "");
    EXPECT_EQ(frames[2].names,
              (Names{{"x", "1"}, {"show", "<function show>"}, {"f", "<function f>"}}));

    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->frame, 1u);  // the caller's x, not the top level's
    EXPECT_EQ(x->value, "5");
    EXPECT_EQ(y->frame, 1u);
    EXPECT_FALSE(missing);
}

TEST(StatementHook, LongValuesAreCutAtACharacter) {
    std::vector<FrameView> frames;
    Stepper stepper(
        [&](const StatementPoint& p) {
            frames = frames_of(p.frame, 10);
            return Stepper::Command::Continue;
        },
        true);
    stepper.break_at("prog", 2);
    Outcome o = run_with("VAR s = \"abcdefgh\u00e9z\"\nPRINT(s)\n", &stepper);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].names.size(), 1u);
    EXPECT_EQ(frames[0].names[0].second, "\"abcdefgh...");
}

TEST(StatementHook, ErrorsAndStopsWhilePaused) {
    constexpr std::string_view text =
        "VAR l = [1, 2]\n"
        "FUN at(i) -> l / i\n"
        "PRINT(at(1))\n"
        "PRINT(at(5))\n"
        "PRINT(\"not reached\")\n";
    const Outcome plain = run_with(text, nullptr);
    ASSERT_NE(plain.error, "");

    // Paused where the error will come from, then let go: the same report.
    int paused = 0;
    Stepper go_on(
        [&](const StatementPoint&) {
            ++paused;
            return Stepper::Command::Continue;
        },
        true);
    go_on.break_at("prog", 2);
    const Outcome resumed = run_with(text, &go_on);
    EXPECT_EQ(paused, 3);  // the definition, then each call's body
    EXPECT_EQ(resumed.out, plain.out);
    EXPECT_EQ(resumed.error, plain.error);

    // Stopped while paused: nothing after runs.
    Stepper stop([](const StatementPoint&) { return Stepper::Command::Stop; }, true);
    stop.break_at("prog", 3);
    const Outcome stopped = run_with(text, &stop);
    EXPECT_EQ(stopped.out, "");
    EXPECT_NE(stopped.error.find("Program stopped"), std::string::npos) << stopped.error;
}

// Counts statements, pausing at none.
struct Counter : StatementHook {
    size_t seen = 0;
    void at_statement(const StatementPoint&) override { ++seen; }
};

TEST(StatementHook, RunsProgramsAsWithout) {
    // Shapes that fast routes run in one piece: loops of numbers, calls
    // without frames (and their failure part-way), signals crossing calls,
    // appends in loops, and a script.
    const std::vector<std::string_view> programs = {
        "VAR s = 0\nFOR i = 0 TO 1000 THEN\n  VAR s = s + i * 2\nEND\nPRINT(s)\n",
        "FUN fib(n) -> IF n < 2 THEN n ELSE fib(n - 1) + fib(n - 2)\nPRINT(fib(15))\n",
        "FUN f(n)\n  IF n == 0 THEN RETURN 1 / 0\n  RETURN f(n - 1)\nEND\nPRINT(f(50))\n",
        "FUN stop()\n  BREAK\nEND\nVAR n = 0\nWHILE 1 THEN\n  VAR n = n + 1\n  IF n == 7 THEN stop()\n"
        "END\nPRINT(n)\n",
        "VAR l = []\nFOR i = 0 TO 50 THEN\n  APPEND(l, i * i)\nEND\nPRINT(l / 49)\n",
        "FUN g(l, i) -> l / i\nVAR l = [1, [2]]\nPRINT(g(l, 1))\nPRINT(g(l, 2))\n",
        "RUN(\"lib\")\nPRINT(k)\n",
        "VAR k = 0\nWHILE k < 10 THEN VAR k = k + 1\nPRINT([NOT k, -k, k AND 0.5, 0 OR k / 4, -2.5 OR 1])\n",
    };
    FakeHost host;
    host.files["lib"] = "VAR k = 3\nFOR i = 0 TO k THEN PRINT(i)\n";
    for (std::string_view text : programs) {
        const Outcome plain = run_with(text, nullptr, host);
        Counter counter;
        const Outcome hooked = run_with(text, &counter, host);
        EXPECT_EQ(hooked.out, plain.out) << text;
        EXPECT_EQ(hooked.error, plain.error) << text;
        EXPECT_GT(counter.seen, 0u) << text;
    }
    // Every pass of a loop of numbers is seen: the assignment 1000 times,
    // the three top-level statements once each.
    Counter counter;
    run_with(programs[0], &counter);
    EXPECT_EQ(counter.seen, 1003u);
}

// The state checker sanitizer builds run after every outermost run: it
// holds after programs that keep frames, make cycles and start scripts, and
// it catches a count that no longer covers the references to an object.
#if defined(BRELK_ASAN) || !defined(NDEBUG)
TEST(StateChecker, HoldsAfterProgramsAndCatchesAnUncountedReference) {
    FakeHost host;
    host.files["lib"] = "VAR kept = [FUN () -> 1]\n";
    for (std::string_view text :
         {"FUN make(n) -> [n, FUN () -> n]\nVAR l = [make(1), make(2)]\nAPPEND(l, l)\n",
          "RUN(\"lib\")\nFUN f(n) -> IF n == 0 THEN 1 / 0 ELSE f(n - 1)\nf(30)\n",
          "VAR a = []\nFOR i = 0 TO 100 THEN\n  VAR a = [a, i]\nEND\n"}) {
        run_with(text, nullptr, host);
        check_state(true);
    }
    EXPECT_DEATH(
        {
            auto outer = make_ref<ListStorage>();
            auto inner = make_ref<ListStorage>();
            outer->append(List::over(inner, nullptr, nullptr));
            inner->release_last();
            inner->release_last();
            check_state(true);
        },
        "invariant broken");
}
#endif

}  // namespace
}  // namespace brelk
