// The run entry, the shared global table, the built-ins' console and file
// traffic, and the run-time error reports, byte for byte.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/basic.h"
#include "tests/fake_host.h"

namespace brelk {
namespace {

// Every test starts from the nineteen predefined names alone.
class Runtime : public ::testing::Test {
protected:
    // The global table outlives a run, so a name bound by an earlier test would still resolve
    // here. Rebinding a predefined name, as one test does with PRINT, would break later tests in
    // the same way.
    void SetUp() override { reset_global_symbol_table(); }
    void TearDown() override { reset_global_symbol_table(); }

    // Runs on the fixture's host and the shared table, so several calls within one test build on
    // each other: bindings, files and gathered output carry over. The file name defaults to t,
    // which is why the expected tracebacks say "File t".
    RunResult run_text(std::string_view text, const std::string& fn = "t") {
        RunResult r;
        // The lambda fills r through a reference, so r has to outlive the call; the result is
        // returned after run_with_large_stack comes back.
        run_with_large_stack([&] { r = run(fn, std::string(text), host); });
        return r;
    }
    // The program's value in quoted form; fails the test on an error.
    std::string value_of(std::string_view text) {
        RunResult r = run_text(text);
        // ADD_FAILURE records the error without stopping the test, so the empty string lets a loop
        // of cases go on to its next program.
        if (r.error) {
            ADD_FAILURE() << text << "\n" << r.error->as_string();
            return "";
        }
        return r.value ? r.value->quoted() : "<none>";
    }
    std::string report_of(std::string_view text) {
        // The mirror of value_of: a run without an error fails the test here, even where the
        // caller compares the result with nothing more than "".
        RunResult r = run_text(text);
        if (!r.error) {
            ADD_FAILURE() << text << " ran without error";
            return "";
        }
        return r.error->as_string();
    }

    // GoogleTest builds a new fixture for each test, so the host starts fresh there but is shared
    // by the runs inside one test. Output and the clear count add up until a test resets them.
    FakeHost host;
};

TEST_F(Runtime, RunHandsBackTheStatementValuesOrNothing) {
    EXPECT_EQ(value_of("1\n2"), "[1, 2]");
    // A VAR statement yields the value it binds, hence 3 twice: once for the binding and once for
    // reading a.
    EXPECT_EQ(value_of("VAR a = 3\na\n\"s\""), "[3, 3, \"s\"]");
    // A top-level signal ends the program with neither a value nor an error.
    for (const char* text : {"RETURN 5", "BREAK", "CONTINUE", "PRINT(1)\nRETURN\nPRINT(2)",
                             "FUN b()\n  BREAK\nEND\nb()\n7"}) {
        // The last program shows a BREAK inside a function leaving through the call: it ends the
        // program at b(), so the 7 after it never becomes a value.
        RunResult r = run_text(text);
        EXPECT_FALSE(r.value) << text;
        EXPECT_FALSE(r.error) << text;
    }
    // The output is that of all five runs together. The single line comes from PRINT(1); PRINT(2)
    // stands after RETURN and must not run.
    EXPECT_EQ(host.out, "1\n");

    // An empty program is a syntax error, not an empty list of values. The ASSERT stops the test
    // before a missing error would be dereferenced.
    RunResult empty = run_text("");
    EXPECT_FALSE(empty.value);
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->error_name, "Invalid Syntax");
}

TEST_F(Runtime, QuotedFormsOfValues) {
    // The outermost brackets belong to the program's value, not to the statement's. Block forms of
    // IF and FOR yield 0, while a one-line FOR yields the list of its body's values. In the last
    // two rows, a list met again inside itself is cut to [...], but one merely held twice is
    // written out both times.
    const std::pair<const char*, const char*> cases[] = {
        {"[1, \"a\", [2, \"b\"]]", "[[1, \"a\", [2, \"b\"]]]"},
        {"[[], \"\", 2.0, -0.0]", "[[[], \"\", 2.0, -0.0]]"},
        {"\"say \\\"hi\\\"\"", "[\"say \"hi\"\"]"},  // nothing inside is escaped
        {"FUN f() -> 1", "[<function f>]"},
        {"FUN () -> 1", "[<function <anonymous>>]"},
        {"[PRINT, CLS, RUN]",
         "[[<built-in function print>, <built-in function clear>, <built-in function run>]]"},
        {"IF 0 THEN 1", "[0]"},
        {"FOR i = 0 TO 2 THEN\n  i\nEND", "[0]"},
        {"FOR i = 0 TO 2 THEN [i]", "[[[0], [1]]]"},
        {"PRINT_RET([1, [2, \"b\"]])", "[\"1, 2, b\"]"},
        {"VAR c = [0]\nAPPEND(c, c)\nc", "[[0, [...]], 0, [0, [...]]]"},
        {"VAR d = [1]\nVAR e = [d, d]\ne", "[[1], [[1], [1]], [[1], [1]]]"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(value_of(text), quoted) << text;
}

TEST_F(Runtime, GlobalTableIsSharedByRunsAndScripts) {
    // The loop variable is bound globally and keeps the last value the body saw: FOR k = 0 TO 3
    // runs for 0, 1 and 2, so the next run reads k as 2. These checks depend on their order.
    EXPECT_EQ(value_of("VAR g = 7\nFUN twice(v) -> v * 2\nFOR k = 0 TO 3 THEN k"),
              "[7, <function twice>, [0, 1, 2]]");
    EXPECT_EQ(value_of("[g, twice(g), k]"), "[[7, 14, 2]]");

    // A script binds into the same table, even when RUN is called in a
    // function, and keeps what it bound before failing.
    host.files["s"] = "VAR from_script = 1\nVAR y = 1 / 0";
    // The function binds its own from_script to 2 before RUN. The script's 1 must land in the
    // global table, not in the caller's frame, and stay there although the script's second line
    // fails.
    EXPECT_NE(report_of("FUN f()\n  VAR from_script = 2\n  RUN(\"s\")\nEND\nf()"), "");
    EXPECT_EQ(value_of("from_script"), "[1]");

    // Rebinding a predefined name lasts for later runs and scripts too.
    EXPECT_EQ(value_of("VAR PRINT = 5\nVAR TRUE = 0\nIS_NUM(1)"), "[5, 0, 1]");
    host.files["p"] = "PRINT(1)";
    // PRINT now names the number 5, so the call is an illegal operation. The script below meets
    // the same binding, and its error has to appear inside the report of the run that started it.
    EXPECT_NE(report_of("PRINT(1)").find("Runtime Error: Illegal operation"), std::string::npos);
    std::string nested = report_of("RUN(\"p\")");
    EXPECT_NE(nested.find("Failed to finish executing script \"p\"\n"), std::string::npos);
    EXPECT_NE(nested.find("Runtime Error: Illegal operation"), std::string::npos);
    EXPECT_EQ(value_of("IF 1 THEN 1 ELSE 2"), "[1]");  // the constants themselves are untouched

    // The reset does two things checked below: it brings back the built-in PRINT and forgets g,
    // which an earlier run had bound.
    reset_global_symbol_table();
    EXPECT_EQ(value_of("PRINT"), "[<built-in function print>]");
    EXPECT_EQ(report_of("g"),
              "Traceback (most recent call last):\n  File t, line 1, in <program>\n"
              "Runtime Error: 'g' is not defined\n\ng\n^");
}

TEST_F(Runtime, FailedOperationsChangeNothing) {
    // An ASSERT, because the loop below means nothing unless l exists with these three elements.
    ASSERT_EQ(value_of("VAR l = [1, 2, 3]"), "[[1, 2, 3]]");
    // The rows cover indexes just past either end (3 and -4 for three elements), floats, which are
    // refused even when whole, and operands of the wrong type. Reading l after each failure shows
    // that the operation was refused before it touched the storage.
    for (const char* text : {"l - 3", "l - -4", "l - 1.0", "l * 1", "l - \"0\"", "POP(l, 3)",
                             "POP(l, 0.0)", "APPEND(1, l)", "EXTEND(l, 1)", "l / 3"}) {
        EXPECT_NE(report_of(text), "") << text;
        EXPECT_EQ(value_of("l"), "[[1, 2, 3]]") << text;
    }
}

// Removing at the front, the middle and the back keeps the order of what is
// left, shows through every handle onto the storage, and hands the removed
// element itself on.
TEST_F(Runtime, RemovingElementsKeepsTheRestInOrder) {
    // alias is a second handle onto l's storage, and inner is one onto its first element. The
    // value is ignored, but value_of still fails the test if the setup goes wrong.
    value_of("VAR l = [[0], 1, \"two\", 3, 4, [5]]\nVAR alias = l\nVAR inner = l / 0");
    // The rows are one sequence, each starting from what the last one left. After POP(l, 0), l - 1
    // removes "two" and yields the list itself, whereas POP yields the removed element. The list
    // then shrinks through [1, 3, 4], [1, 3] and [3] to []. The last row shows that inner, long
    // gone from l, is still a usable list.
    const char* cases[][2] = {
        {"POP(l, 0)", "[[0]]"},
        {"alias", "[[1, \"two\", 3, 4, [5]]]"},
        {"l - 1", "[[1, 3, 4, [5]]]"},
        {"POP(alias, -1)", "[[5]]"},
        {"l", "[[1, 3, 4]]"},
        {"POP(l, 2)", "[4]"},
        {"l - 0", "[[3]]"},
        {"POP(l, 0)", "[3]"},
        {"[alias, LEN(l)]", "[[[], 0]]"},
        {"APPEND(inner, 9)\ninner", "[0, [0, 9]]"},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(value_of(text), value) << text;
}

// Repetition copies the text whole once it has enough of it; every length
// of text and count must come out as the plain repetition would.
TEST_F(Runtime, RepeatedStringsHoldEveryCopy) {
    for (const char* text : {"a", "ab", "abc", "\u00e9x"}) {
        // Neighbouring counts such as 85, 86, 87 and 128, 129 would expose a copy too many or too
        // few, and 0 must give an empty string. The last text holds a two-byte character, so its
        // length in bytes differs from its length in characters.
        for (int times : {0, 1, 2, 85, 86, 87, 128, 129, 300, 1000}) {
            std::string expected = "[\"";
            // The expected text grows by one copy at a time, so it shares no shortcut with the
            // repetition under test.
            for (int i = 0; i < times; ++i) expected += text;
            expected += "\"]";
            std::string program = "\"";
            program.append(text).append("\" * ").append(std::to_string(times));
            EXPECT_EQ(value_of(program), expected) << program;
        }
    }
}

// A one-line loop whose value nobody reads (a statement of a block) keeps its
// effects, signals and errors; where its value is read it is still the list.
TEST_F(Runtime, OneLineLoopsInBlocks) {
    // In f(6) the first loop skips 4 and sums 0+1+2+3+5 = 11, and the WHILE brings that down to 4.
    // The third loop appends 0 and 1 before its BREAK, and the last returns 4 * 100 when i is 3.
    // The value of VAR seen = [] shows as [0, 1] because the program's value holds the same list,
    // which is quoted after the run.
    EXPECT_EQ(value_of("FUN f(n)\n"
                       "  VAR s = 0\n"
                       "  FOR i = 0 TO n THEN IF i == 4 THEN CONTINUE ELSE VAR s = s + i\n"
                       "  WHILE s > 10 THEN VAR s = s - 7\n"
                       "  FOR i = 0 TO n THEN IF i == 2 THEN BREAK ELSE APPEND(seen, i)\n"
                       "  FOR i = 0 TO n THEN IF i == 3 THEN RETURN s * 100 ELSE i\n"
                       "END\n"
                       "VAR seen = []\n"
                       "[f(6), seen]"),
              "[<function f>, [0, 1], [400, [0, 1]]]");
    // seen still holds [0, 1] from the run above, so the WHILE appends once and w is [0], the
    // single result of APPEND. The loops in g, in the VAR and in the list literal are all read, so
    // their lists must be built.
    EXPECT_EQ(value_of("FUN g() -> FOR i = 0 TO 3 THEN i * 2\n"
                       "IF 1 THEN\n  VAR w = WHILE LEN(seen) < 3 THEN APPEND(seen, 1)\nEND\n"
                       "[g(), w, FOR i = 0 TO 2 THEN i]"),
              "[<function g>, 0, [[0, 2, 4], [0], [0, 1]]]");
    // The loop fails on its second pass, when i is 1. The carets mark the divisor without its
    // parentheses, and the frame of h names the loop's line.
    EXPECT_EQ(report_of("FUN h()\n  FOR i = 0 TO 3 THEN 1 / (1 - i)\nEND\nh()"),
              "Traceback (most recent call last):\n  File t, line 4, in <program>\n"
              "  File t, line 2, in h\nRuntime Error: Division by zero\n\n\n"
              "  FOR i = 0 TO 3 THEN 1 / (1 - i)\n                           ^^^^^");
}

// A run whose value nobody reads (a file, a script RUN starts) does all the
// same work, shows the same output and the same error, and hands back no
// value: its top-level statements' values, a one-line loop's list among
// them, are not built.
TEST_F(Runtime, DroppedProgramValueChangesNothingElse) {
    // The programs leave their loops in different ways: by the condition, CONTINUE, BREAK, an
    // error, or a signal from a called function. In the one with f, n goes 3, 2, 1 and then f(0)
    // divides by zero, so the loop ends on its third pass.
    const char* programs[] = {
        "1\n2",
        "VAR k = 0\nWHILE k < 5 THEN VAR k = k + 1\nPRINT(k)",
        "VAR s = []\nFOR i = 0 TO 6 THEN IF i == 2 THEN CONTINUE ELIF i == 5 THEN BREAK ELSE "
        "APPEND(s, i)\nPRINT(s)",
        "FOR i = 0 TO 4 THEN PRINT(i)\nRETURN 7\nPRINT(9)",
        "FOR i = 0 TO 4 THEN IF i == 2 THEN BREAK ELSE PRINT(i)\nPRINT(\"after\")",
        "VAR l = [1, 2]\nFOR i = 0 TO 3 THEN PRINT(l / i)",
        "FUN f(x) -> 10 / x\nVAR n = 3\nWHILE 1 THEN VAR n = n - 1 + 0 * f(n - 1)",
        "FUN g()\n  BREAK\nEND\nWHILE 1 THEN g()\nPRINT(\"out\")",
        "VAR s = \"\"\nFOR i = 0 TO 3 THEN VAR s = s + \"ab\"\nPRINT(s)\ns",
        "PRINT(RUN(\"a\"))\nPRINT(x)\nRUN(\"b\")",
    };
    for (const char* text : programs) {
        std::string shown[2], report[2];
        for (ProgramValue value : {ProgramValue::Kept, ProgramValue::Dropped}) {
            // Both modes need the same starting point. Without a new table and host, the second
            // run would see the first one's bindings and its output would be added to the first
            // one's.
            reset_global_symbol_table();
            host = FakeHost();
            host.files["a"] = "VAR x = 0\nWHILE x < 3 THEN VAR x = x + 1";
            host.files["b"] = "FOR i = 0 TO 3 THEN 1 / (1 - i)";
            RunResult r;
            run_with_large_stack([&] { r = run("t", std::string(text), host, value); });
            // Kept fills slot 0 and Dropped slot 1, so the comparisons after the loop have both
            // results at hand.
            const int i = value == ProgramValue::Dropped;
            shown[i] = host.out;
            // An empty report stands for no error, so a program that fails in just one of the two
            // modes shows up as a difference.
            report[i] = r.error ? r.error->as_string() : "";
            // Nothing is asked of the Kept run here, since it too may lack a value, as after
            // RETURN 7 or an error.
            if (value == ProgramValue::Dropped) {
                EXPECT_FALSE(r.value) << text;
            }
        }
        EXPECT_EQ(shown[1], shown[0]) << text;
        EXPECT_EQ(report[1], report[0]) << text;
    }
}

// Each case: a program run as file t, and its whole error report.
struct ReportCase {
    const char* text;
    const char* report;
};

std::string frames(int n_builtin, const char* builtin = "") {
    std::string s = "Traceback (most recent call last):\n  File t, line 1, in <program>\n";
    if (n_builtin) s += std::string("  File t, line 1, in ") + builtin + "\n";
    return s;
}

TEST_F(Runtime, OperatorErrorReports) {
    const std::string top = frames(0);
    // Here report holds what follows the traceback. An illegal binary operation is underlined
    // across both operands, but a division by zero or a bad index marks the right operand alone,
    // and a unary operator marks its operand. 0 AND "x" and 1 OR [2] fail although the left side
    // would settle the result, so the right operand's type is checked regardless.
    const ReportCase cases[] = {
        {"\"a\" == \"a\"", "Runtime Error: Illegal operation\n\n\"a\" == \"a\"\n^^^^^^^^^^"},
        // A list literal's span runs to the end of the token after its "]".
        {"[1] == [1]", "Runtime Error: Illegal operation\n\n[1] == [1]\n^^^^^^^^^^^"},
        {"0 AND \"x\"", "Runtime Error: Illegal operation\n\n0 AND \"x\"\n^^^^^^^^^"},
        {"1 OR [2]", "Runtime Error: Illegal operation\n\n1 OR [2]\n^^^^^^^^^"},
        {"3 * \"ab\"", "Runtime Error: Illegal operation\n\n3 * \"ab\"\n^^^^^^^^"},
        {"\"a\" + 1", "Runtime Error: Illegal operation\n\n\"a\" + 1\n^^^^^^^"},
        {"\"a\" - \"a\"", "Runtime Error: Illegal operation\n\n\"a\" - \"a\"\n^^^^^^^^^"},
        {"\"a\" * \"a\"", "Runtime Error: Illegal operation\n\n\"a\" * \"a\"\n^^^^^^^^^"},
        {"1 + [2]", "Runtime Error: Illegal operation\n\n1 + [2]\n^^^^^^^^"},
        {"[1] ^ 2", "Runtime Error: Illegal operation\n\n[1] ^ 2\n^^^^^^^"},
        {"[1] / \"0\"", "Runtime Error: Illegal operation\n\n[1] / \"0\"\n^^^^^^^^^"},
        {"[1] * 2", "Runtime Error: Illegal operation\n\n[1] * 2\n^^^^^^^"},
        {"PRINT + 1", "Runtime Error: Illegal operation\n\nPRINT + 1\n^^^^^^^^^"},
        {"NOT \"\"", "Runtime Error: Illegal operation\n\nNOT \"\"\n    ^^"},
        {"NOT [1]", "Runtime Error: Illegal operation\n\nNOT [1]\n    ^^^^"},
        {"-[1]", "Runtime Error: Illegal operation\n\n-[1]\n ^^^^"},
        {"-PRINT", "Runtime Error: Illegal operation\n\n-PRINT\n ^^^^^"},
        {"1 / 0", "Runtime Error: Division by zero\n\n1 / 0\n    ^"},
        {"1.5 / 0.0", "Runtime Error: Division by zero\n\n1.5 / 0.0\n      ^^^"},
        {"1 / -0.0", "Runtime Error: Division by zero\n\n1 / -0.0\n    ^^^^"},
        {"[1, 2, 3] / 3",
         "Runtime Error: Element at this index could not be retrieved from list because index is "
         "out of bounds\n\n[1, 2, 3] / 3\n            ^"},
        {"[1, 2, 3] / -4",
         "Runtime Error: Element at this index could not be retrieved from list because index is "
         "out of bounds\n\n[1, 2, 3] / -4\n            ^^"},
        {"[1, 2, 3] / 1.0",
         "Runtime Error: Element at this index could not be retrieved from list because index is "
         "out of bounds\n\n[1, 2, 3] / 1.0\n            ^^^"},
        {"[] / 0",
         "Runtime Error: Element at this index could not be retrieved from list because index is "
         "out of bounds\n\n[] / 0\n     ^"},
        {"[1, 2, 3] - 3",
         "Runtime Error: Element at this index could not be removed from list because index is "
         "out of bounds\n\n[1, 2, 3] - 3\n            ^"},
        {"5(1)", "Runtime Error: Illegal operation\n\n5(1)\n^^^"},
        {"\"f\"()", "Runtime Error: Illegal operation\n\n\"f\"()\n^^^"},
        {"abc", "Runtime Error: 'abc' is not defined\n\nabc\n^^^"},
        {"FOR i = \"a\" TO 3 THEN i",
         "Runtime Error: FOR loop start value must be a number\n\nFOR i = \"a\" TO 3 THEN i\n"
         "    ^^^^^^^^^^^^^^^^^^^"},
        {"FOR i = 0 TO [3] THEN i",
         "Runtime Error: FOR loop end value must be a number\n\nFOR i = 0 TO [3] THEN i\n"
         "    ^^^^^^^^^^^^^^^^^^^"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_of(c.text), top + c.report) << c.text;
}

TEST_F(Runtime, CallErrorReports) {
    const ReportCase cases[] = {
        // Argument counts are checked in the caller's frame.
        {"FUN f(a) -> a\nf(1, 2)",
         "Traceback (most recent call last):\n  File t, line 2, in <program>\n"
         "Runtime Error: 1 too many args passed into <function f>\n\n\nf(1, 2)\n^^^^^^"},
        {"FUN f(a, b) -> a\nf()",
         "Traceback (most recent call last):\n  File t, line 2, in <program>\n"
         "Runtime Error: 2 too few args passed into <function f>\n\n\nf()\n^"},
        {"(FUN () -> 1)(7)",
         "Traceback (most recent call last):\n  File t, line 1, in <program>\n"
         "Runtime Error: 1 too many args passed into <function <anonymous>>\n\n"
         "(FUN () -> 1)(7)\n           ^^^^"},
        {"PRINT()",
         "Traceback (most recent call last):\n  File t, line 1, in <program>\n"
         "Runtime Error: 1 too few args passed into <built-in function print>\n\nPRINT()\n^^^^^"},
        {"CLEAR(1)",
         "Traceback (most recent call last):\n  File t, line 1, in <program>\n"
         "Runtime Error: 1 too many args passed into <built-in function clear>\n\nCLEAR(1)\n"
         "^^^^^^^"},
        // A frame per call, each at the line where the next one was entered.
        {"FUN a() -> b()\nFUN b() -> c\na()",
         "Traceback (most recent call last):\n  File t, line 3, in <program>\n"
         "  File t, line 1, in a\n  File t, line 2, in b\n"
         "Runtime Error: 'c' is not defined\n\n\nFUN b() -> c\n           ^"},
        // A function held in a list runs below the frame it carries.
        {"FUN mk() -> [FUN () -> 1 / 0]\nVAR l = mk()\n\n(l / 0)()",
         "Traceback (most recent call last):\n  File t, line 2, in <program>\n"
         "  File t, line 4, in mk\n  File t, line 1, in <anonymous>\n"
         "Runtime Error: Division by zero\n\n"
         "FUN mk() -> [FUN () -> 1 / 0]\n                           ^"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_of(c.text), c.report) << c.text;
}

TEST_F(Runtime, BuiltInErrorReports) {
    const std::string oob =
        "Element at this index could not be removed from list because index is out of bounds";
    struct Case {
        // frame is the built-in's own lower-case name as the traceback prints it, whatever
        // upper-case name the program used.
        std::string text, frame, details;
    };
    // POP(1, "0") has two wrong arguments and reports the first, which fixes the order of the
    // checks. For two elements the valid indexes run from -2 to 1, so 2 and -3 are the nearest
    // failures. A script that cannot be read adds the host's reason on a line of its own.
    const Case cases[] = {
        {"APPEND(5, 1)", "append", "First argument must be list"},
        {"APPEND(\"ab\", 1)", "append", "First argument must be list"},
        {"POP(\"ab\", 0)", "pop", "First argument must be list"},
        {"POP([1], \"0\")", "pop", "Second argument must be number"},
        {"POP(1, \"0\")", "pop", "First argument must be list"},
        {"POP([1, 2], 2)", "pop", oob},
        {"POP([1, 2], -3)", "pop", oob},
        {"POP([1, 2], 1.0)", "pop", oob},
        {"POP([], 0)", "pop", oob},
        {"POP([], -1)", "pop", oob},
        {"EXTEND(1, 2)", "extend", "First argument must be list"},
        {"EXTEND([], 2)", "extend", "Second argument must be list"},
        {"LEN(\"abc\")", "len", "Argument must be list"},
        {"LEN(3)", "len", "Argument must be list"},
        {"RUN(5)", "run", "Argument must be string"},
        {"RUN([\"s\"])", "run", "Argument must be string"},
        {"RUN(\"nofile\")", "run", "Failed to load script \"nofile\"\nNo such file or directory"},
    };
    for (const Case& c : cases) {
        // The call's span stops at the end of its last argument (for a list
        // argument, at the end of the token after it).
        const size_t carets = c.text.size() - (c.text.ends_with("])") ? 0 : 1);
        // Two worked spans: LEN(3) has 6 characters and gets 5 carets, while RUN(["s"]) ends in
        // "])" and gets all 10.
        EXPECT_EQ(report_of(c.text), frames(1, c.frame.c_str()) + "Runtime Error: " + c.details +
                                         "\n\n" + c.text + "\n" + std::string(carets, '^'))
            << c.text;
    }
}

TEST_F(Runtime, RunReportsTheScriptsOwnReport) {
    host.files["inner"] = "FUN h(a) -> a / 0\r\nh(1)\r\n";
    host.files["bad"] = "VAR ok = 1\n1 2";  // a syntax error: nothing of it runs
    host.files["bad_char"] = "VAR $";
    EXPECT_EQ(report_of("FUN f() -> RUN(\"inner\")\nf()"),
              "Traceback (most recent call last):\n  File t, line 2, in <program>\n"
              "  File t, line 1, in f\n  File t, line 1, in run\n"
              "Runtime Error: Failed to finish executing script \"inner\"\n"
              "Traceback (most recent call last):\n  File inner, line 2, in <program>\n"
              "  File inner, line 1, in h\nRuntime Error: Division by zero\n\n"
              "FUN h(a) -> a / 0\n                ^\n\n"
              "FUN f() -> RUN(\"inner\")\n           ^^^^^^^^^^^");
    // A script that fails to parse has no frames to show, so its part of the report gives the file
    // and line in place of a traceback.
    EXPECT_EQ(report_of("RUN(\"bad\")"),
              frames(1, "run") +
                  "Runtime Error: Failed to finish executing script \"bad\"\n"
                  "Invalid Syntax: Token cannot appear after previous tokens\nFile bad, line 2\n\n\n"
                  "1 2\n  ^\n\nRUN(\"bad\")\n^^^^^^^^^");
    EXPECT_EQ(report_of("RUN(\"bad_char\")"),
              frames(1, "run") +
                  "Runtime Error: Failed to finish executing script \"bad_char\"\n"
                  "Illegal Character: '$'\nFile bad_char, line 1\n\nVAR $\n    ^\n\n"
                  "RUN(\"bad_char\")\n^^^^^^^^^^^^^^");
    // ok is unknown because the syntax error on the script's second line kept its first from
    // running. A script that fails while running keeps its earlier bindings instead.
    EXPECT_NE(report_of("ok"), "");
}

TEST_F(Runtime, InputReadsLinesAndEndsWithAnError) {
    // The lines are used up in order. The empty one is a value, not the end of input, and
    // INPUT_INT turns down "abc", prints its message and reads on to " 12 ", whose blanks are
    // ignored.
    host.lines = {"hello", "", "abc", " 12 "};
    EXPECT_EQ(value_of("[INPUT(), INPUT(), INPUT_INT()]"), "[[\"hello\", \"\", 12]]");
    EXPECT_EQ(host.out, "'abc' must be an integer. Try again!\n");

    for (const std::string name : {"input", "input_int"}) {
        host.lines.clear();
        const std::string call = name == "input" ? "INPUT()" : "INPUT_INT()";
        // With no arguments the carets cover just the name: INPUT() has 7 characters and gets 5.
        // The eight spaces before them are the width of "VAR v = ".
        EXPECT_EQ(report_of("VAR v = " + call),
                  frames(1, name.c_str()) +
                      "Runtime Error: No more input: standard input has ended\n\nVAR v = " +
                      call + "\n        " + std::string(call.size() - 2, '^'))
            << call;
    }
}

TEST_F(Runtime, IntegerTextForInputInt) {
    // Blanks around the number, one sign, leading zeros, single underscores between digits and
    // decimal digits of other scripts are accepted. The value is written back in plain form, and
    // the 30-digit row must come through without losing a digit.
    const std::pair<const char*, const char*> accepted[] = {
        {"1_000", "1000"},  {"\u0661\u0662", "12"}, {"+5", "5"},      {"007", "7"},
        {" 42 ", "42"},     {"-0", "0"},            {"-1_2_3", "-123"},
        {"\uff11\uff12", "12"},  // fullwidth digits
        {"\u0967_\u0968", "12"},  // Devanagari digits around an underscore
        {"123456789012345678901234567890", "123456789012345678901234567890"},
    };
    for (const auto& [line, value] : accepted) {
        host.out.clear();
        host.lines = {line};
        EXPECT_EQ(value_of("INPUT_INT()"), std::string("[") + value + "]") << line;
        // No output means that the line was accepted at the first attempt, not after a retry.
        EXPECT_EQ(host.out, "") << line;
    }
    for (const char* line : {"1__0", "_1", "1_", "4.0", "", "0x10", "+", "-", "+-1", "1 2", "- 1",
                             "1e3", "١.٢", "ab"}) {
        host.out.clear();
        // The 7 lets the retry succeed; without it the program would end in the "No more input"
        // error. The refused lines include underscores without a digit on both sides, a sign that
        // is doubled or cut off from its digits, and a blank between digits.
        host.lines = {line, "7"};
        EXPECT_EQ(value_of("INPUT_INT()"), "[7]") << line;
        // The message repeats the line exactly as it was read, including an empty one, and appears
        // once per refused line.
        EXPECT_EQ(host.out, std::string("'") + line + "' must be an integer. Try again!\n") << line;
    }
}

TEST_F(Runtime, PrintAndClearGoThroughTheHost) {
    EXPECT_EQ(value_of("[PRINT(\"a\"), PRINT([1, \"b\", [2, 3]]), PRINT(PRINT), PRINT(CLS), "
                       "CLEAR(), CLS()]"),
              "[[0, 0, 0, 0, 0, 0]]");
    // PRINT writes strings without quotes and lists without brackets, nested ones too, so [1, "b",
    // [2, 3]] comes out as "1, b, 2, 3". CLS prints as clear, the built-in that CLEAR also names.
    EXPECT_EQ(host.out, "a\n1, b, 2, 3\n<built-in function print>\n<built-in function clear>\n");
    // CLEAR() and CLS() each reach the host once; PRINT(CLS) merely names the function and must
    // not call it.
    EXPECT_EQ(host.clears, 2);
}

}  // namespace
}  // namespace brelk
