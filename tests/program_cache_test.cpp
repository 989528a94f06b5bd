// The cache of parsed programs: a text run again reuses its parse, the cache
// stays within its bounds however many texts or names run, and a program it
// lets go keeps serving every value, function and report that points into it
// until the last of them is gone.
#include <gtest/gtest.h>

#include <string>

#include "core/basic.h"
#include "core/nodes.h"
#include "core/sanitizer.h"
#include "tests/fake_host.h"

#ifdef BRELK_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace brelk {
namespace {

class ProgramCache : public ::testing::Test {
protected:
    void SetUp() override {
        reset_global_symbol_table();
        base = Program::live_count();
    }
    void TearDown() override { reset_global_symbol_table(); }

    RunResult run_text(std::string_view text, const std::string& fn = "t") {
        RunResult r;
        run_with_large_stack([&] { r = run(fn, std::string(text), host); });
        if (r.error) ADD_FAILURE() << text << "\n" << r.error->as_string();
        return r;
    }
    std::string report_of(std::string_view text) {
        RunResult r;
        run_with_large_stack([&] { r = run("t", std::string(text), host); });
        return r.error ? r.error->as_string() : "<no error>";
    }
    // The program a run's value (its list of statement values) came from.
    const Program* program_of(const RunResult& r) { return r.value->span_program(); }
    // Runs `n` texts the cache has not seen, which push older ones out.
    void run_others(size_t n) {
        for (size_t i = 0; i < n; ++i) run_text("0", "other" + std::to_string(others++));
    }
    size_t live() const { return Program::live_count() - base; }

    FakeHost host;
    size_t base = 0;
    size_t others = 0;
};

TEST_F(ProgramCache, BigLiteralsOfCachedProgramsAreNotTakenForLeaks) {
    // A number is a kind byte and a word, packed: a literal's word must sit
    // where the leak checker looks for pointers, or the big integer a cached
    // program's literal holds passes for a leak.
    run_text("PRINT(123456789012345678901234567890)");
#ifdef BRELK_ASAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    GTEST_SKIP() << "the leak checker runs in the sanitizer build";
#endif
}

TEST_F(ProgramCache, TextRunAgainReusesItsParseUntilLeastRecentlyUsed) {
    // Each result holds its program, so no two programs here share an address.
    RunResult first = run_text("1");
    EXPECT_EQ(program_of(run_text("1")), program_of(first));
    EXPECT_NE(program_of(run_text("1", "u")), program_of(first));  // another name
    EXPECT_NE(program_of(run_text("1 ")), program_of(first));      // another text

    // Used again before the cache fills, it outlives texts run before it.
    run_others(kMaxCachedPrograms);
    RunResult second = run_text("1");
    EXPECT_NE(program_of(second), program_of(first));
    run_others(kMaxCachedPrograms - 2);
    EXPECT_EQ(program_of(run_text("1")), program_of(second));
    run_others(kMaxCachedPrograms - 1);
    EXPECT_EQ(program_of(run_text("1")), program_of(second));
    run_others(kMaxCachedPrograms);
    EXPECT_NE(program_of(run_text("1")), program_of(second));

    // A script RUN starts over and over is parsed once: the function it
    // binds each time is made from the same program.
    host.files["s"] = "VAR n = n + 1\nFUN f() -> n";
    run_text("VAR n = 0\nRUN(\"s\")");
    const Ref<Value> f = global_symbol_table().get(intern("f"));
    run_text("FOR i = 0 TO 5 THEN RUN(\"s\")");
    EXPECT_EQ(global_symbol_table().get(intern("f"))->span_program(), f->span_program());
    EXPECT_EQ(run_text("f()").value->quoted(), "[6]");
}

TEST_F(ProgramCache, OneScriptUnderManyNamesKeepsTheCacheBounded) {
    const std::string comment = "# " + std::string(kMaxCachedText / 3, 'c') + "\n";
    const struct {
        std::string script;
        int names;
        size_t most_cached;
    } cases[] = {
        {"VAR n = n + 1", 500, kMaxCachedPrograms},
        // Three of these pass the text bound.
        {comment + "VAR n = n + 1", 12, 2 + 1},
    };
    for (const auto& c : cases) {
        reset_global_symbol_table();
        // "./s", "././s", ...: the same file, and the same text, each time.
        std::string name = "s";
        for (int i = 0; i < c.names; ++i) host.files[name.insert(0, "./")] = c.script;
        run_text("VAR n = 0\nVAR p = \"s\"\nFOR i = 0 TO " + std::to_string(c.names) +
                 " THEN\n    VAR p = \"./\" + p\n    RUN(p)\nEND");
        EXPECT_EQ(run_text("n").value->quoted(), std::string("[").append(std::to_string(c.names)) + "]");
        // Beside the cache, p's value holds the loop's own program.
        EXPECT_LE(live(), c.most_cached + 1) << c.names;
        host.files.clear();
    }
}

TEST_F(ProgramCache, ProgramLetGoServesWhatPointsIntoItThenIsFreed) {
    // mk's frame outlives its call (the function made in it refers to it)
    // and binds a value made in lib: a frame the call would keep for reuse,
    // which holds lib, on a node of lib.
    host.files["lib"] =
        "FUN div(a, b) -> a / b\n"
        "FUN mk(tag) -> [FUN (x) -> x + 1, tag]\n"
        "VAR keep = mk(\"two\")\n"
        "VAR span = [7]";
    run_text("RUN(\"lib\")");
    run_others(kMaxCachedPrograms);
    EXPECT_EQ(live(), kMaxCachedPrograms + 1);  // lib, held by what it made

    run_text("PRINT(keep)\nPRINT((keep / 0)(41))");
    EXPECT_EQ(host.out, "<function <anonymous>>, two\n42\n");
    EXPECT_EQ(report_of("div(1, 0)"),
              "Traceback (most recent call last):\n  File t, line 1, in <program>\n"
              "  File lib, line 1, in div\nRuntime Error: Division by zero\n\n"
              "FUN div(a, b) -> a / b\n                     ^");
    EXPECT_EQ(report_of("(keep / 0)(\"a\")"),
              "Traceback (most recent call last):\n  File lib, line 3, in <program>\n"
              "  File t, line 1, in mk\n  File lib, line 2, in <anonymous>\n"
              "Runtime Error: Illegal operation\n\n\n"
              "FUN mk(tag) -> [FUN (x) -> x + 1, tag]\n"
              "                           ^^^^^");

    // Once the other names are gone, and with the programs that reported
    // from lib the frames they kept, only the value bound to span points
    // into lib, by its span alone; that still keeps lib.
    for (const char* name : {"div", "mk", "keep"}) global_symbol_table().remove(intern(name));
    run_others(kMaxCachedPrograms);
    EXPECT_EQ(live(), kMaxCachedPrograms + 1);
    const Value* bound = global_symbol_table().get(intern("span"));
    EXPECT_EQ(bound->error_here("Here", nullptr)->as_string(),
              "Traceback (most recent call last):\nRuntime Error: Here\n\n\n"
              "VAR span = [7]\n           ^^^^");

    // Once nothing points into lib, it goes.
    global_symbol_table().remove(intern("span"));
    EXPECT_EQ(live(), kMaxCachedPrograms);
}

}  // namespace
}  // namespace brelk
