// Hostile and oversized programs: each ends in one of the language's own
// errors or in the right result, never in a crash, a hang or a process that
// runs out of memory. Big inputs are generated here, not kept as files.
#include <pthread.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/basic.h"
#include "core/sanitizer.h"
#include "core/state.h"
#include "tests/fake_host.h"

namespace brelk {
namespace {

// The sanitizer build is unoptimised and its frames and allocations are
// several times larger and slower; there the heaviest cases shrink so this
// file stays within seconds. The full sizes run in the ordinary build.
#ifdef BRELK_ASAN
constexpr int kDeepCalls = 20000;
constexpr int kChainOperands = 100000;
constexpr int kExtendRounds = 20;
constexpr int kStatements = 100000;
constexpr int kDeepNesting = 20000;
constexpr size_t kLongLine = 2 << 20;
#else
constexpr int kDeepCalls = 1000000;
constexpr int kChainOperands = 1000000;
constexpr int kExtendRounds = 25;
constexpr int kStatements = 1000000;
constexpr int kDeepNesting = 100000;
constexpr size_t kLongLine = 10 << 20;
#endif

using TestHost = FakeHost;

struct Outcome {
    std::string out;
    std::string error;  // the full report, empty without an error
    Ref<Value> value;
};

// One program from a fresh global table, on the evaluator's large stack.
Outcome run_text(std::string_view text, TestHost& host) {
    Outcome o;
    reset_global_symbol_table();
    run_with_large_stack([&] {
        RunResult r = run("prog", std::string(text), host);
        if (r.error) o.error = r.error->as_string();
        o.value = std::move(r.value);
    });
    o.out = std::move(host.out);
    host.out.clear();
    return o;
}

Outcome run_text(std::string_view text) {
    TestHost host;
    return run_text(text, host);
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

bool starts_with(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

size_t count(const std::string& s, std::string_view what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
        ++n;
    return n;
}

constexpr std::string_view kTooDeep = "Invalid Syntax: Too deeply nested: more than 1000 levels";
constexpr std::string_view kCallsTooDeep =
    "Maximum recursion depth exceeded: calls are nested too deeply";
constexpr std::string_view kScriptsTooDeep =
    "Maximum recursion depth exceeded: scripts are nested too deeply";

TEST(Limits, DeepNestingEndsInSyntaxError) {
    const size_t n = kDeepNesting;
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"parentheses", "PRINT(" + repeat("(", n) + "1" + repeat(")", n) + ")"},
        {"brackets", "PRINT(" + repeat("[", n) + repeat("]", n) + ")"},
        {"minus signs", "PRINT(" + repeat("-", n) + "1)"},
        {"plus signs", repeat("+", n) + "1"},
        {"NOTs", repeat("NOT ", n) + "1"},
        {"IF blocks", repeat("IF 1 THEN\n", n) + "PRINT(1)\n" + repeat("END\n", n)},
        {"FUN blocks", repeat("FUN f()\n", n) + "1\n" + repeat("END\n", n)},
    };
    for (const auto& c : cases) {
        Outcome o = run_text(c.text);
        EXPECT_TRUE(starts_with(o.error, kTooDeep)) << c.what << ": " << o.error.substr(0, 200);
        EXPECT_EQ(o.out, "") << c.what;
    }
}

// Found by fuzzing: each level is first attempted as a statement, which
// fails, and then parsed again as the arguments of a call on the IF before
// it, so parsing time doubled with every level (60 levels: days).
TEST(Limits, FailedAttemptsAreNotParsedOverAndOver) {
    for (const std::string& text : {repeat("(IF 0 THEN\n  P\n", 60),
                                    repeat("IF 0 THEN\n  P\n(", 60),
                                    "PRINT(" + repeat("-(IF 0 THEN\n  P\n", 60) + ")"}) {
        Outcome o = run_text(text);
        EXPECT_TRUE(starts_with(o.error, "Invalid Syntax: ")) << o.error;
    }
    Outcome o = run_text(repeat("(IF 0 THEN\n  P\n", 10));
    EXPECT_TRUE(starts_with(o.error, "Invalid Syntax: Expected ',' or ')'\nFile prog, line 21"))
        << o.error;
}

// Ten megabytes on one line: a string literal that runs, and the same line
// ending in an illegal character, whose report quotes the whole line.
TEST(Limits, TenMegabyteLine) {
    const std::string body(kLongLine, 'a');
    Outcome o = run_text("VAR s = \"" + body + "\"; PRINT(IS_STR(s))");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "1\n");

    o = run_text("VAR s = \"" + body + "\" + $");
    EXPECT_TRUE(starts_with(o.error, "Illegal Character: '$'\nFile prog, line 1")) << o.error.substr(0, 100);
    EXPECT_GT(o.error.size(), body.size());
}

// A chain of operators of one precedence level (1 + 1 + ...) is no
// nesting: however long, it gives its result, whatever its operands are.
TEST(Limits, LongOperatorChain) {
    const struct {
        const char* what;
        std::string first, link;
        int links;
        std::string shown;  // what PRINT shows of the chain's value
    } cases[] = {
        {"short numbers", "1", "+1", 100000 - 1, "100000"},
        {"long numbers", "1", "+1", kChainOperands - 1, std::to_string(kChainOperands)},
        {"operators of one level", "0", " + 3 - 2", 100000, "100000"},
        {"products", "1", "*1", 100000, "1"},
        {"strings", "\"\"", "+\"ab\"", 100000, repeat("ab", 100000)},
        {"comparisons", "1", "==1", 100000, "1"},
        {"AND", "1", " AND 1", 100000, "1"},
        {"element reads", "l/0", "+l/0", 100000, "300003"},
        {"calls", "f(1)", "+f(1)", 100000, "200002"},
    };
    for (const auto& c : cases) {
        std::string text = "VAR l = [3]\nFUN f(x) -> x + 1\nPRINT(" + c.first;
        text.reserve(text.size() + c.link.size() * c.links + 2);
        for (int i = 0; i < c.links; ++i) text += c.link;
        text += ")";
        Outcome o = run_text(text);
        EXPECT_EQ(o.error.substr(0, 300), "") << c.what;
        EXPECT_EQ(o.out, c.shown + "\n") << c.what;
    }
    // A list grown link by link, read as a whole at the end.
    Outcome o = run_text("PRINT(LEN([]" + repeat("+1", 100000) + "))");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "100000\n");
}

// A link of a long chain that fails reports as any operator does: its span
// runs from the chain's first operand to the link's right operand.
TEST(Limits, FailingLinkOfALongChain) {
    for (int links_above : {3, 1000}) {
        const std::string failing = "1 + 1 + 1 - \"a\"";
        const std::string text = "PRINT(" + failing + repeat(" + 1", links_above) + ")";
        Outcome o = run_text(text);
        EXPECT_EQ(o.error,
                  "Traceback (most recent call last):\n  File prog, line 1, in <program>\n"
                  "Runtime Error: Illegal operation\n\n" +
                      text + "\n      " + std::string(failing.size(), '^'))
            << links_above;
        EXPECT_EQ(o.out, "");
    }
}

// Each link of a chain the evaluator walks takes one step, as any operator
// does, however the chain is evaluated; a budget ends a long chain with one
// report. (A list literal's elements are walked; compiled code folds a short
// chain of literals and counts steps by statement.)
TEST(Limits, StepsOfALongChain) {
    auto chain = [](int operands) { return "PRINT([1" + repeat("+1", operands - 1) + "])"; };
    // The least budget the program runs to its end within.
    auto steps = [](const std::string& text) {
        uint64_t low = 1, high = 1 << 20;  // fails with low - 1, runs with high
        while (low < high) {
            const uint64_t mid = (low + high) / 2;
            set_step_budget(mid);
            const bool ran = run_text(text).error.empty();
            if (ran) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        set_step_budget(0);
        return low;
    };
    const uint64_t short_chain = steps(chain(20));
    const uint64_t per_link = steps(chain(21)) - short_chain;
    EXPECT_GT(per_link, 0u);
    EXPECT_EQ(steps(chain(1020)), short_chain + 1000 * per_link);
    set_step_budget(1000);
    Outcome o = run_text(chain(100000));
    set_step_budget(0);
    EXPECT_EQ(count(o.error, "Step budget exhausted"), 1u) << o.error.substr(0, 300);
    EXPECT_EQ(o.out, "");
}

TEST(Limits, MillionStatements) {
    Outcome o = run_text(repeat("1;", kStatements - 1) + "PRINT(7)");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "7\n");
    ASSERT_TRUE(o.value);
    ASSERT_EQ(o.value->obj_kind, ObjKind::List);
    EXPECT_EQ(static_cast<List*>(o.value.get())->elements()->elements.size(), size_t{kStatements});
}

// A million nested calls fit the evaluator's stack and give the right
// result (beyond its bound the recursion error ends the program), for a
// function whose body is an expression and for one whose body is a block.
TEST(Limits, DeepRecursion) {
    for (const char* def : {"FUN f(n) -> IF n == 0 THEN 0 ELSE 1 + f(n - 1)\n",
                            "FUN f(n)\n  IF n == 0 THEN RETURN 0\n  RETURN 1 + f(n - 1)\nEND\n",
                            "FUN f(n)\n  IF n == 0 THEN RETURN 0\n  VAR r = f(n - 1)\n"
                            "  RETURN r + 1\nEND\n"}) {
        Outcome o = run_text(std::string(def) + "PRINT(f(" + std::to_string(kDeepCalls) + "))");
        EXPECT_EQ(o.error.substr(0, 300), "") << def;
        EXPECT_EQ(o.out, std::to_string(kDeepCalls) + "\n") << def;
    }
}

// Runaway recursion ends in the recursion error. On a 64 MB stack, so the
// test does not touch gigabytes to reach the limit; the check is the same.
TEST(Limits, RunawayRecursionEndsInError) {
    struct Job {
        std::string error;
        std::string out;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{64} << 20);
    pthread_t thread;
    reset_global_symbol_table();
    auto body = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        TestHost host;
        // The last recurses through a function value kept in a list, whose
        // frames hang off the frame that made it, not off one another: the
        // report still says calls, not a long expression.
        for (const char* text : {"FUN f(n) -> f(n + 1)\nf(0)",
                                 "FUN g(l) -> g([l])\ng([])",
                                 "FUN h(n) -> 1 + h(n)\nPRINT(h(0))",
                                 "FUN make() -> [FUN (n) -> (fs / 0)(n + 1)]\nVAR fs = make()\n"
                                 "(fs / 0)(0)"}) {
            RunResult r = run("prog", std::string(text), host);
            j->error += r.error ? r.error->as_string() : std::string("no error");
            j->error += "\n---\n";
        }
        j->out = host.out;
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(count(job.error, kCallsTooDeep), 4u) << job.error.substr(0, 2000);
    EXPECT_EQ(job.out, "");
}

// A step budget (and so a stop request, which spends it) ends recursions
// whose calls are operands, which the evaluator makes without a visit.
TEST(Limits, StepBudgetEndsRecursionThroughOperands) {
    set_step_budget(10000);
    for (const char* text : {"FUN fib(n) -> IF n < 2 THEN n ELSE fib(n - 1) + fib(n - 2)\nfib(25)",
                             "FUN g(n) -> g(n + 1) - 1\ng(0)"}) {
        Outcome o = run_text(text);
        EXPECT_EQ(count(o.error, "Step budget exhausted"), 1u) << text << "\n" << o.error;
    }
    set_step_budget(0);
}

// A step budget ends a loop that only computes numbers, at a statement,
// with one report.
TEST(Limits, StepBudgetEndsLoopsOfNumbers) {
    struct Case {
        const char* program;
        const char* reported;  // the statement the report shows
    };
    const Case cases[] = {
        {"VAR s = 0\nFOR i = 0 TO 10 ^ 15 THEN\n  VAR s = s + i\n  VAR t = s * 2\nEND", "  VAR "},
        {"VAR l = []\nVAR n = 0\nWHILE 1 THEN\n  APPEND(l, n)\n  VAR n = n + 1\nEND",
         "  APPEND("},
    };
    for (const Case& c : cases) {
        set_step_budget(100000);
        Outcome o = run_text(c.program);
        set_step_budget(0);
        EXPECT_EQ(count(o.error, "Step budget exhausted"), 1u) << c.program << "\n" << o.error;
        EXPECT_NE(o.error.find(c.reported), std::string::npos) << c.program << "\n" << o.error;
    }
}

// A recursion of number functions that faults at its bottom runs again
// with frames to report the fault; the calls it makes then take frames at
// once instead of each trying again without, which would spend steps that
// grow with the square of the depth.
TEST(Limits, FaultDeepInNumberRecursionIsFoundOnce) {
    constexpr int kDepth = 20000;
    set_step_budget(uint64_t{50} * kDepth);
    Outcome o = run_text("FUN down(n) -> IF n == 0 THEN 1 / n ELSE 1 + down(n - 1)\n"
                         "PRINT(down(" + std::to_string(kDepth) + "))");
    set_step_budget(0);
    EXPECT_EQ(count(o.error, "Runtime Error: Division by zero"), 1u) << o.error.substr(0, 300);
    EXPECT_EQ(count(o.error, "Step budget exhausted"), 0u);
}

// A script that runs itself, directly or from a function in a loop, stops
// at the RUN nesting bound; every level reports the script it ran.
TEST(Limits, ScriptsThatRunThemselves) {
    TestHost host;
    host.files["self.brelk"] = "RUN(\"self.brelk\")\n";
    host.files["loop.brelk"] =
        "FUN again()\n  WHILE 1 THEN\n    RUN(\"loop.brelk\")\n  END\nEND\nagain()\n";
    host.files["lib.brelk"] = "VAR from_lib = 42\n";
    for (const char* file : {"self.brelk", "loop.brelk"}) {
        Outcome o = run_text("RUN(\"" + std::string(file) + "\")", host);
        EXPECT_EQ(count(o.error, kScriptsTooDeep), 1u) << file;
        // A thousand identical levels show as their first three and a count.
        EXPECT_EQ(count(o.error, "Failed to finish executing script \"" + std::string(file) + "\""),
                  4u)
            << file;
        EXPECT_NE(o.error.find("lines repeated 996 more times]\n"), std::string::npos) << o.error;
        EXPECT_LT(o.error.size(), 5000u) << file;
    }
    // Two scripts that run each other repeat a block of two levels.
    host.files["ping.brelk"] = "RUN(\"pong.brelk\")\n";
    host.files["pong.brelk"] = "RUN(\"ping.brelk\")\n";
    Outcome pair = run_text("RUN(\"ping.brelk\")", host);
    EXPECT_EQ(count(pair.error, kScriptsTooDeep), 1u);
    EXPECT_EQ(count(pair.error, "Failed to finish executing script \"pong.brelk\""), 4u)
        << pair.error;
    EXPECT_NE(pair.error.find("  [Previous 8 lines repeated 496 more times]\n"), std::string::npos)
        << pair.error;
    EXPECT_LT(pair.error.size(), 5000u);
    // The bound counts unfinished scripts only: RUN works again afterwards.
    Outcome o = run_text("RUN(\"lib.brelk\"); PRINT(from_lib)", host);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "42\n");
}

TEST(Limits, ListsContainingThemselves) {
    Outcome o = run_text(
        "VAR l = [1, \"a\"]\n"
        "APPEND(l, l)\n"
        "PRINT(l)\n"
        "VAR m = [l]\n"
        "APPEND(l, m)\n"
        "PRINT(m)\n"
        "EXTEND(l, l)\n"
        "PRINT(LEN(l))\n"
        "l");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "1, a, [...]\n1, a, [...], [...]\n8\n");
    ASSERT_TRUE(o.value);
    const auto& statements = static_cast<List*>(o.value.get())->elements()->elements;
    EXPECT_EQ(statements.back()->quoted(),
              "[1, \"a\", [...], [[...]], 1, \"a\", [...], [[...]]]");
}

// Runs a program with no collection at its end, and tells how many more
// containers are on the cycle collector's list afterwards than before.
Outcome run_counting_containers_left(std::string_view program, size_t& left) {
    set_collect_after_run(false);
    collect_cycles();
    const size_t before = core_state.tracked_count;
    Outcome o = run_text(program);
    const size_t after = core_state.tracked_count;
    left = after > before ? after - before : 0;
    set_collect_after_run(true);
    collect_cycles();
    return o;
}

// Lists that hold themselves, made by a loop that calls nothing, are
// reclaimed as the loop goes (not only at calls or when the run ends).
TEST(Limits, CyclesMadeWithoutCallsAreReclaimed) {
    size_t left = 0;
    Outcome o = run_counting_containers_left("FOR i = 0 TO 200000 THEN\n  VAR a = [i]\n  VAR b = a + a\nEND", left);
    EXPECT_EQ(o.error, "");
    EXPECT_LT(left, size_t{50000});
}

// A collection of the young frees the young cycles nothing reaches, keeps
// what an older container holds, and leaves a cycle through an older
// container to a collection of that container's generation.
TEST(Limits, CollectionsOfTheYoungLeaveOlderContainersToTheirOwn) {
    collect_cycles();
    const size_t base = core_state.tracked_count;
    Ref<ListStorage> old_list = make_ref<ListStorage>();
    collect_cycles();
    ASSERT_EQ(old_list->generation(), kGenerations - 1);
    {
        Ref<ListStorage> held = make_ref<ListStorage>();
        held->append(make_ref<Number>(Num(7)));
        old_list->append(List::over(held, nullptr, nullptr));
        Ref<ListStorage> cycle = make_ref<ListStorage>();
        cycle->append(List::over(cycle, nullptr, nullptr));
    }
    EXPECT_EQ(core_state.tracked_count, base + 3);
    collect_generations(0);
    check_state(false);
    EXPECT_EQ(core_state.tracked_count, base + 2);
    const Ref<ListStorage>& held = static_cast<List*>(old_list->elements[0].get())->elements();
    ASSERT_EQ(held->elements.size(), 1u);
    EXPECT_EQ(held->elements[0]->printed(), "7");
    EXPECT_EQ(held->generation(), 1);

    // The held list now closes a cycle with the old one, which nothing
    // else reaches: only a full collection sees it whole.
    held->append(List::over(old_list, nullptr, nullptr));
    old_list.reset();
    collect_generations(0);
    collect_generations(1);
    EXPECT_EQ(core_state.tracked_count, base + 2);
    collect_cycles();
    check_state(false);
    EXPECT_EQ(core_state.tracked_count, base);
}

// Steps of a pipeline that each leave a frame and its long result list in a
// cycle (a function value from a list takes the step's frame as its context
// until the next step) make few containers but many objects: the cycles go
// while the loop runs, long before a full collection would be due.
TEST(Limits, CyclesOfFewContainersAndManyObjectsGoYoung) {
    size_t left = 0;
    Outcome o = run_counting_containers_left(
        "FUN map(items, f)\n"
        "  VAR out = []\n"
        "  FOR k = 0 TO LEN(items) THEN APPEND(out, f(items / k))\n"
        "  RETURN out\n"
        "END\n"
        "VAR nums = []\n"
        "FOR i = 0 TO 20000 THEN APPEND(nums, i)\n"
        "VAR steps = [FUN (x) -> x + 1]\n"
        "FOR round = 0 TO 40 THEN\n  VAR r = map(nums, steps / 0)\nEND\n"
        "PRINT(r / -1)",
        left);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "20000\n");
    // Two or three containers a step; a full collection alone leaves 85.
    EXPECT_LT(left, size_t{40});
}

// A list left holding only itself, its names rebound, goes at once: far
// fewer passes than make a collection due leave nothing behind. One that
// something still reaches through an element stays whole.
TEST(Limits, ListsLeftHoldingOnlyThemselvesGoAtOnce) {
    size_t left = 0;
    Outcome o = run_counting_containers_left(
        "FOR i = 0 TO 5000 THEN\n  VAR a = [i]\n  VAR b = a + a + a\nEND\nPRINT(LEN(b))", left);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "3\n");
    EXPECT_LT(left, size_t{10});

    o = run_counting_containers_left(
        "VAR keep = []\n"
        "FOR i = 0 TO 100 THEN\n  VAR a = [i]\n  VAR b = a + a\n  APPEND(keep, b / 1)\nEND\n"
        "VAR a = 0\nVAR b = 0\nVAR n = 0\n"
        "FOR i = 0 TO 100 THEN\n  VAR n = n + keep / i / 1 / 1 / 0\nEND\n"
        "PRINT(n)",
        left);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "4950\n");
    EXPECT_GE(left, size_t{100});
}

// A dropped frame that a function value holds on to keeps its long list
// until a collection; making many objects makes one due though few
// containers were made.
TEST(Limits, FramesHoldingLongListsAreReclaimed) {
    size_t left = 0;
    Outcome o = run_counting_containers_left(
        "FUN fill(f, n)\n"
        "  VAR big = []\n"
        "  FOR i = 0 TO n THEN APPEND(big, i)\n"
        "  RETURN LEN(big)\n"
        "END\n"
        "FOR r = 0 TO 30 THEN fill(FUN () -> 0, 100000)", left);
    EXPECT_EQ(o.error, "");
    EXPECT_LT(left, size_t{30}) << left;
}

// A function handed to a function is bound with the callee's frame as its
// context, a cycle that only the frame's own table reaches once the call
// ends: the call drops it at once, so nothing waits for a collection. A
// function value that escapes the call keeps the frame's bindings.
TEST(Limits, FunctionArgumentsLeaveNoFrameBehind) {
    size_t left = 0;
    Outcome o = run_counting_containers_left(
        "FUN apply(f, x) -> f(x)\n"
        "FUN inc(x) -> x + 1\n"
        "VAR s = 0\n"
        "FOR i = 0 TO 5000 THEN VAR s = apply(inc, s)\n"
        "FUN keep(f) -> [f, FUN () -> f(41)]\n"
        "VAR k = keep(inc)\n"
        "PRINT([s, (k / 1)(), (k / 0)(1)])", left);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "5000, 42, 2\n");
    EXPECT_LT(left, size_t{10}) << left;
}

// EXTEND(l, l) doubles the list each time, up to tens of millions of elements.
TEST(Limits, ExtendWithItselfUntilLarge) {
    Outcome o = run_text("VAR e = [1, 2]\nFOR i = 0 TO " + std::to_string(kExtendRounds) +
                         " THEN EXTEND(e, e)\nPRINT(LEN(e))");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, std::to_string(int64_t{2} << kExtendRounds) + "\n");
}

TEST(Limits, HugeIntegers) {
    Outcome o = run_text("PRINT(2 ^ 1000000)");
    EXPECT_EQ(o.error, "");
    ASSERT_EQ(o.out.size(), 301030u + 1);
    EXPECT_TRUE(starts_with(o.out, "99006562292958982506"));
    EXPECT_EQ(o.out.substr(o.out.size() - 21), "04888403162747109376\n");

    // Integers beyond the double range convert to +-inf, as IEEE rounding
    // does; operations then follow IEEE arithmetic.
    const struct {
        const char* expr;
        const char* printed;
    } cases[] = {
        {"2 ^ 2000 * 1.5", "inf"},
        {"-(2 ^ 2000) * 1.5", "-inf"},
        {"2 ^ 2000 + 0.5", "inf"},
        {"2 ^ 2000 / 3", "inf"},
        {"2 ^ 2000 / 2.0", "inf"},
        {"1.5 / 2 ^ 2000", "0.0"},
        {"2 ^ 2000 / 2 ^ 1999", "2.0"},
        {"10 ^ 400 * 0.0", "nan"},
        {"2 ^ 2000 > 1.0 * 10 ^ 308", "1"},
    };
    for (const auto& c : cases) {
        o = run_text("PRINT(" + std::string(c.expr) + ")");
        EXPECT_EQ(o.error, "") << c.expr;
        EXPECT_EQ(o.out, std::string(c.printed) + "\n") << c.expr;
    }
}

// Results too large to build fail cleanly before any memory is taken.
TEST(Limits, TooLargeResultsFail) {
    const struct {
        const char* expr;
        const char* message;
    } cases[] = {
        {"2 ^ 10 ^ 12", "Runtime Error: Integer too large"},
        {"(10 ^ 100) ^ (10 ^ 100)", "Runtime Error: Integer too large"},
        // Found by fuzzing: within a bound of a billion bits these took
        // seconds to compute and minutes to print.
        {"911 ^ 99999999", "Runtime Error: Integer too large"},
        {"4 ^ 9 ^ 9", "Runtime Error: Integer too large"},
        {"99999999999999999 ^ 9999999", "Runtime Error: Integer too large"},
        {"\"ab\" * 10 ^ 12", "Runtime Error: String too long"},
        {"\"ab\" * 2 ^ 100", "Runtime Error: String too long"},
    };
    for (const auto& c : cases) {
        Outcome o = run_text("VAR x = " + std::string(c.expr));
        EXPECT_NE(o.error.find(c.message), std::string::npos) << c.expr << ": " << o.error;
    }
}

// Lists that share sub-lists: 2^41 elements print as terabytes of text,
// so PRINT and PRINT_RET fail at once; a list that holds itself still
// prints, with "[...]" where it recurs.
TEST(Limits, SharedSubListsPrintWithinTheCap) {
    const std::string doubled = "VAR l = [1]\nFOR i = 0 TO 40 THEN VAR l = [l, l]\n";
    // 2,048 times one megabyte of text.
    const std::string long_strings =
        "VAR l = [\"ab\" * 2 ^ 19]\nFOR i = 1 TO 12 THEN VAR l = [l, l]\n";
    for (const std::string& text : {doubled + "PRINT(l)", doubled + "PRINT_RET(l)",
                                     doubled + "PRINT_RET([l, 1])", long_strings + "PRINT(l)"}) {
        Outcome o = run_text(text);
        EXPECT_NE(o.error.find("Runtime Error: String too long"), std::string::npos)
            << text << ": " << o.error;
        EXPECT_EQ(o.out, "");
    }
    Outcome o = run_text(
        "VAR l = [1, 2]\nAPPEND(l, l)\nVAR m = [l, [l, 3], []]\nAPPEND(m, m)\n"
        "PRINT(m)\nPRINT(PRINT_RET(l))");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "1, 2, [...], 1, 2, [...], 3, , [...]\n1, 2, [...]\n");
    // Small shared lists print in full.
    o = run_text("VAR l = [1]\nFOR i = 0 TO 3 THEN VAR l = [l, l]\nPRINT(l)");
    EXPECT_EQ(o.out, repeat("1, ", 7) + "1\n");
}

TEST(Limits, EmptyStringRepeatedAnyNumberOfTimes) {
    for (const char* times : {"2 ^ 70", "-(2 ^ 70)", "0", "10 ^ 100"}) {
        Outcome o = run_text(std::string("PRINT(\"[\" + \"\" * ") + times + " + \"]\")");
        EXPECT_EQ(o.error, "") << times;
        EXPECT_EQ(o.out, "[]\n") << times;
    }
}

// A long run of identical frames shows its first three and one line that
// counts the rest; shorter runs, and frames that differ, show in full.
TEST(Limits, RepeatedFramesCollapse) {
    auto report = [](int depth) {
        return run_text("FUN f(n) -> IF n == 0 THEN 1 / 0 ELSE f(n - 1)\nf(" +
                        std::to_string(depth - 1) + ")")
            .error;
    };
    const std::string frame = "  File prog, line 1, in f\n";
    const std::string head = "Traceback (most recent call last):\n  File prog, line 2, in <program>\n";
    EXPECT_EQ(report(10), head + repeat(frame, 10) +
                              "Runtime Error: Division by zero\n\n"
                              "FUN f(n) -> IF n == 0 THEN 1 / 0 ELSE f(n - 1)\n"
                              "                               ^");
    EXPECT_TRUE(starts_with(report(11), head + repeat(frame, 3) +
                                            "  [Previous line repeated 8 more times]\n"
                                            "Runtime Error: Division by zero"))
        << report(11);
    // Functions that call each other in turn repeat a block of frames.
    for (const auto& [depth, shown] : std::vector<std::pair<int, std::string>>{
             {10, repeat("  File prog, line 1, in f\n  File prog, line 2, in g\n", 10)},
             {11, repeat("  File prog, line 1, in f\n  File prog, line 2, in g\n", 3) +
                      "  [Previous 2 lines repeated 8 more times]\n"},
         }) {
        const std::string text =
            "FUN f(n) -> IF n == 0 THEN 1 / 0 ELSE g(n)\n"
            "FUN g(n) -> f(n - 1)\nf(" +
            std::to_string(depth) + ")";
        const std::string error = run_text(text).error;
        EXPECT_TRUE(starts_with(error,
                                "Traceback (most recent call last):\n  File prog, line 3, in "
                                "<program>\n" +
                                    shown +
                                    "  File prog, line 1, in f\n"
                                    "Runtime Error: Division by zero"))
            << error;
    }
    const std::string mutual = run_text("FUN f(n) -> g(n + 1)\nFUN g(n) -> f(n + 1)\nf(0)").error;
    EXPECT_LT(mutual.size(), 1000u) << mutual.substr(0, 500);
    // A deep recursion's report stays small.
    const std::string deep = report(kDeepCalls);
    EXPECT_LT(deep.size(), 1000u) << deep.substr(0, 500);
    EXPECT_EQ(count(deep, "in f\n"), 3u);
    EXPECT_NE(deep.find("  [Previous line repeated " + std::to_string(kDeepCalls - 3) +
                        " more times]\n"),
              std::string::npos)
        << deep;
}

// The system sees a name only up to a NUL, so such a name fails to load
// instead of running another file.
TEST(Limits, RunOfANameWithNul) {
    using namespace std::string_literals;
    TestHost host;
    host.files = {{"a", "PRINT(1)\n"}};
    Outcome o = run_text("RUN(\"a\0b\")"s, host);
    EXPECT_EQ(o.out, "");
    // The name is shown as a traceback shows it: the NUL as U+FFFD.
    EXPECT_NE(o.error.find("Failed to load script \"a\xEF\xBF\xBD" "b\"\nInvalid argument"s),
              std::string::npos)
        << o.error;
}

TEST(Limits, SourceBytes) {
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string text;
        std::string out;
        std::string error_start;  // empty: no error
    } cases[] = {
        {"not UTF-8", "PRINT(1)\n\xff\n", "",
         "Illegal Character: the text is not valid UTF-8"},
        {"truncated sequence", "PRINT(\"\xe2\x82\")", "",
         "Illegal Character: the text is not valid UTF-8"},
        {"NUL byte", "PRINT(1)\n\0PRINT(2)"s, "", "Illegal Character: '\0'\nFile prog, line 2"s},
        {"NUL in a string", "PRINT(\"a\0b\")"s, "a\0b\n"s, ""},
        {"byte-order mark", "\xEF\xBB\xBFPRINT(1)", "", "Illegal Character: '\xEF\xBB\xBF'"},
        {"carriage return", "PRINT(1)\rPRINT(2)", "", "Illegal Character: '\r'"},
        {"carriage returns, normalised", normalize_newlines("PRINT(1)\r\nPRINT(2)\rPRINT(3)"),
         "1\n2\n3\n", ""},
    };
    for (const auto& c : cases) {
        Outcome o = run_text(c.text);
        EXPECT_EQ(o.out, c.out) << c.what;
        if (c.error_start.empty()) {
            EXPECT_EQ(o.error, "") << c.what;
        } else {
            EXPECT_TRUE(starts_with(o.error, c.error_start)) << c.what << ": " << o.error;
        }
    }
}

// Scripts started by RUN: bytes that do not decode fail to load; the others
// are lexed, with line endings normalised first.
TEST(Limits, RunOfOddFiles) {
    using namespace std::string_literals;
    TestHost host;
    host.files = {
        {"latin1.brelk", "PRINT(\"caf\xe9\")\n"},
        {"surrogate.brelk", "PRINT(\"\xed\xa0\x80\")\n"},
        {"overlong.brelk", "PRINT(\"\xc0\xaf\")\n"},
        {"nul.brelk", "PRINT(1)\n\0\n"s},
        {"bom.brelk", "\xEF\xBB\xBFPRINT(1)\n"},
        {"two_boms.brelk", "\xEF\xBB\xBF\xEF\xBB\xBFPRINT(1)\n"},
        {"crlf.brelk", "PRINT(1)\r\nPRINT(2)\rPRINT(3)"},
    };
    for (const char* name : {"latin1.brelk", "surrogate.brelk", "overlong.brelk"}) {
        Outcome o = run_text("RUN(\"" + std::string(name) + "\")", host);
        EXPECT_NE(o.error.find("Runtime Error: Failed to load script \"" + std::string(name) +
                               "\"\nthe file is not valid UTF-8 text"),
                  std::string::npos)
            << o.error;
    }
    Outcome o = run_text("RUN(\"nul.brelk\")", host);
    EXPECT_NE(o.error.find("Failed to finish executing script \"nul.brelk\"\nIllegal Character: '\0'"s),
              std::string::npos)
        << o.error;
    EXPECT_EQ(o.out, "");
    // One byte-order mark is not part of the program; a second is.
    o = run_text("RUN(\"bom.brelk\")", host);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "1\n");
    o = run_text("RUN(\"two_boms.brelk\")", host);
    EXPECT_NE(o.error.find("Illegal Character: '\xEF\xBB\xBF'\nFile two_boms.brelk, line 1\n\n"
                           "\xEF\xBB\xBFPRINT(1)\n^"),
              std::string::npos)
        << o.error;
    o = run_text("RUN(\"crlf.brelk\")", host);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, "1\n2\n3\n");
}

TEST(Limits, InputAtEndOfInput) {
    const std::string kEnded = "Runtime Error: No more input: standard input has ended";
    TestHost host;
    Outcome o = run_text("PRINT(\"?\")\nVAR a = INPUT()\nPRINT(a)", host);
    EXPECT_EQ(o.out, "?\n");
    EXPECT_NE(o.error.find(kEnded), std::string::npos) << o.error;

    // INPUT_INT asks again after each bad line, and stops when input ends.
    host.lines = {"x", "1.5", ""};
    o = run_text("VAR a = INPUT_INT()\nPRINT(a)", host);
    EXPECT_EQ(o.out,
              "'x' must be an integer. Try again!\n'1.5' must be an integer. Try again!\n"
              "'' must be an integer. Try again!\n");
    EXPECT_NE(o.error.find(kEnded), std::string::npos) << o.error;

    // And again on every later call.
    o = run_text("VAR a = INPUT_INT()", host);
    EXPECT_NE(o.error.find(kEnded), std::string::npos) << o.error;
}

}  // namespace
}  // namespace brelk
