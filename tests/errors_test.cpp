// Error reports and the caret excerpt, byte for byte.
#include "core/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "core/basic.h"
#include "core/runtime.h"
#include "core/strings_with_arrows.h"
#include "core/utf8.h"

namespace brelk {
namespace {

// Builds sources and positions by hand, without running a program, and compares error reports and
// caret excerpts with exact strings. The src helper makes the text and at() walks to an index in
// it; the resulting span goes to an error constructor or straight to string_with_arrows. Positions
// count lines and columns from 0, while reports print lines from 1. The runtime error tests also
// build contexts by hand, since the traceback is made from them.
Ref<Source> src(std::u32string text) { return make_ref<Source>("prog", std::move(text)); }

// The position of index `idx` in `text`, as the lexer would have made it.
Position at(const std::u32string& text, int32_t idx) {
    // Walking from the start keeps line and column in step with the index. Past the last character
    // it advances with 0, which is no line feed, so the column goes on growing: index 4 of "1 +"
    // gives column 4.
    Position p{0, 0, 0};
    for (int32_t i = 0; i < idx; ++i) p.advance(i < static_cast<int32_t>(text.size()) ? text[i] : 0);
    return p;
}
// Here idx counts decoded characters, not bytes. The text must be valid UTF-8, because the decoded
// result is dereferenced unchecked.
Position at(const std::string& utf8, int32_t idx) { return at(*decode_utf8(utf8), idx); }

TEST(ErrorReport, IllegalCharacterOnFirstLine) {
    auto s = src(U"1 + $");
    // The end is exclusive: 4 to 5 covers one column, hence four spaces and a single caret.
    IllegalCharError e(s, at(s->text, 4), at(s->text, 5), "'$'");
    EXPECT_EQ(e.as_string(), "Illegal Character: '$'\nFile prog, line 1\n\n1 + $\n    ^");
}

TEST(ErrorReport, SpanOnLaterLineStartsWithEmptyRow) {
    auto s = src(U"VAR a = 1\nVAR b = $");
    // The first line and its line feed take indexes 0 to 9, so index 18 is column 8 of the second
    // line.
    IllegalCharError e(s, at(s->text, 18), at(s->text, 19), "'$'");
    EXPECT_EQ(e.pos_start.ln, 1);
    EXPECT_EQ(e.pos_start.col, 8);
    EXPECT_EQ(e.as_string(), "Illegal Character: '$'\nFile prog, line 2\n\n\nVAR b = $\n        ^");
}

// Reports are UTF-8 text whatever bytes a file's name holds: each byte
// that starts no character shows as U+FFFD.
TEST(ErrorReport, FileNamesThatAreNotUtf8) {
    // In the third case \xe2 needs two continuation bytes and only one follows, so both bytes are
    // replaced, each by its own mark. The last case holds whole characters, which pass unchanged.
    const struct {
        const char* fn;
        const char* shown;
    } cases[] = {
        {"caf\xe9.brelk", "caf\uFFFD.brelk"},
        {"\xff\xfe", "\uFFFD\uFFFD"},
        {"cut\xe2\x82", "cut\uFFFD\uFFFD"},
        {"ok \u00e9\u2713", "ok \u00e9\u2713"},
    };
    for (const auto& c : cases) {
        auto s = make_ref<Source>(c.fn, U"1 + $");
        IllegalCharError e(s, at(s->text, 4), at(s->text, 5), "'$'");
        EXPECT_EQ(e.as_string(), "Illegal Character: '$'\nFile " + std::string(c.shown) +
                                     ", line 1\n\n1 + $\n    ^");
        RTError rt(s, at(s->text, 4), at(s->text, 5), "x",
                   make_ref<Context>("<program>", &global_symbol_table()));
        EXPECT_EQ(rt.generate_traceback(), "Traceback (most recent call last):\n  File " +
                                               std::string(c.shown) + ", line 1, in <program>\n");
    }
}

TEST(CaretExcerpt, SpanOverThreeLines) {
    const std::u32string text = U"ab\ncdef\ngh";
    Position start = at(text, 1), end = at(text, 10);
    ASSERT_EQ(end.ln, 2);
    ASSERT_EQ(end.col, 2);
    // The first row stops one short of its line's end: with length 2 and start column 1 no caret
    // is left, only the padding space. The middle row is marked in full, and the last up to the
    // end column, 2.
    EXPECT_EQ(string_with_arrows(text, start, end), "ab\n \ncdef\n^^^^\ngh\n^^");
}

TEST(ErrorReport, SpanAcrossLineBreakEndsInEmptyCaretRow) {
    auto s = src(U"a !\nb");
    // Index 4 is column 0 of the second line, so the row under "b" has no carets.
    ExpectedCharError e(s, at(s->text, 2), at(s->text, 4), "'=' (after '!')");
    EXPECT_EQ(e.as_string(),
              "Expected Character: '=' (after '!')\nFile prog, line 1\n\na !\n  \nb\n");
}

TEST(ErrorReport, RuntimeErrorWithTraceback) {
    auto s = src(U"FUN f(a) -> a / 0\nf(1)");
    auto top = make_ref<Context>("<program>", &global_symbol_table());
    // Index 18 is the "f" of the call on the second line. The traceback pairs that call position
    // with the parent's name, and the error's own start with "f", outermost first.
    auto frame = make_ref<Context>("f", top.get(), s, 18, top->symbol_table);
    RTError e(s, at(s->text, 16), at(s->text, 17), "Division by zero", frame);
    EXPECT_EQ(e.as_string(),
              "Traceback (most recent call last):\n"
              "  File prog, line 2, in <program>\n"
              "  File prog, line 1, in f\n"
              "Runtime Error: Division by zero\n\n"
              "FUN f(a) -> a / 0\n" +
                  std::string(16, ' ') + "^");
}

TEST(ErrorReport, TabsAreRemovedAfterColumnsAreCounted) {
    auto s = src(U"\tVAR a = $");
    // The tab takes column 0, which puts "$" at column 9. The caret row is padded by that counted
    // column, though the shown line no longer has the tab.
    IllegalCharError e(s, at(s->text, 9), at(s->text, 10), "'$'");
    EXPECT_EQ(e.pos_start.col, 9);
    EXPECT_EQ(e.as_string(),
              "Illegal Character: '$'\nFile prog, line 1\n\nVAR a = $\n" + std::string(9, ' ') + "^");
}

TEST(ErrorReport, EmptyDetailsLeaveTrailingBlank) {
    auto s = src(U"x");
    InvalidSyntaxError e(s, at(s->text, 0), at(s->text, 1));
    EXPECT_EQ(e.as_string(), "Invalid Syntax: \nFile prog, line 1\n\nx\n^");
}

TEST(ErrorReport, DetailsWithLineFeedsShownAsTheyAre) {
    auto s = src(U"x");
    InvalidSyntaxError e(s, at(s->text, 0), at(s->text, 1), "one\ntwo");
    EXPECT_EQ(e.as_string(), "Invalid Syntax: one\ntwo\nFile prog, line 1\n\nx\n^");
}

TEST(ErrorReport, RuntimeErrorWithoutContext) {
    auto s = src(U"x");
    // With no context there is no frame to list, so just the traceback's heading remains, without
    // a file line.
    RTError e(s, at(s->text, 0), at(s->text, 1), "boom", nullptr);
    EXPECT_EQ(e.generate_traceback(), "Traceback (most recent call last):\n");
    EXPECT_EQ(e.as_string(), "Traceback (most recent call last):\nRuntime Error: boom\n\nx\n^");
}

TEST(CaretExcerpt, EdgeSpans) {
    struct Case {
        const char* what;
        std::u32string text;
        int32_t start, end;
        const char* expected;
    };
    const Case cases[] = {
        // The end-of-input token: one column past the last character.
        {"end of text", U"1 +", 3, 4, "1 +\n   ^"},
        {"end of later line", U"a\nbc", 4, 5, "\nbc\n  ^"},
        {"empty text", U"", 0, 1, "\n^"},
        // An unterminated string reaches one past the end of the text.
        {"past the end", U"x \"ab", 2, 6, "x \"ab\n  ^^^^"},
        // The first row of a multi-line span stops one short on the first line...
        {"first line of two", U"abc\nde", 1, 6, "abc\n ^\nde\n^^"},
        // ...and reaches the end of the line on a later line.
        {"later line of two", U"x\nabc\nde", 3, 8, "\nabc\n ^^\nde\n^^"},
        // A tab inside the span still counts as one column.
        {"tab inside span", U"a\tb = $", 2, 3, "ab = $\n  ^"},
        // Non-ASCII characters are one column each.
        {"non-ASCII before span", U"\"\u00e9\u00e9\" $", 5, 6, "\"\u00e9\u00e9\" $\n     ^"},
    };
    for (const Case& c : cases) {
        Position a = at(c.text, c.start), b = at(c.text, c.end);
        EXPECT_EQ(string_with_arrows(c.text, a, b), c.expected) << c.what;
    }
}

TEST(CaretExcerpt, EndLineBeforeStartLineGivesEmptyExcerpt) {
    const std::u32string text = U"a\nb\nc";
    // The span starts on line index 2 and ends on 0, so there are no rows to show. The report
    // below still takes its line number, 3, from the start.
    EXPECT_EQ(string_with_arrows(text, at(text, 4), at(text, 0)), "");
    auto s = src(text);
    InvalidSyntaxError e(s, at(text, 4), at(text, 0), "x");
    EXPECT_EQ(e.as_string(), "Invalid Syntax: x\nFile prog, line 3\n\n");
}

TEST(Position, AdvanceWithAndWithoutCharacter) {
    // Starting one before the text makes the first advance land on index 0, column 0.
    Position p{-1, 0, -1};
    p.advance();
    EXPECT_EQ(p.idx, 0);
    EXPECT_EQ(p.col, 0);
    p.advance(U'\n');
    EXPECT_EQ(p.idx, 1);
    EXPECT_EQ(p.ln, 1);
    EXPECT_EQ(p.col, 0);
    // Without a character the position moves right even over a line feed.
    p.advance();
    EXPECT_EQ(p.ln, 1);
    EXPECT_EQ(p.col, 1);
    // Moving the copy must leave the original at index 2.
    Position q = p.copy();
    q.advance(U'x');
    EXPECT_EQ(p.idx, 2);
    EXPECT_EQ(q.idx, 3);
}

}  // namespace
}  // namespace brelk
