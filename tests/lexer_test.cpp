// The lexer: token types, values and spans, and its two errors.
#include "core/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace brelk {
namespace {

// Indices count characters and the end is exclusive, so the keyword VAR at the start of a text
// gives "0..3".
std::string span(const Position& a, const Position& b) {
    return std::to_string(a.idx) + ".." + std::to_string(b.idx);
}

// The tokens as "REPR@start..end" separated by blanks, or the error as
// "Name: details@start..end".
std::string lex(const std::u32string& text) {
    Lexer lexer(make_ref<Source>("prog", text));
    Lexer::Result r = lexer.make_tokens();
    if (r.error) {
        // An error discards the tokens lexed before it: "1.2.3" reports the dot at 3 and returns
        // no INT or FLOAT. EXPECT is used because ASSERT compiles only in functions that return
        // void.
        EXPECT_TRUE(r.tokens.empty());
        return r.error->error_name + ": " + r.error->details + "@" +
               span(r.error->pos_start, r.error->pos_end);
    }
    std::string out;
    for (const Token& t : r.tokens) {
        if (!out.empty()) out += ' ';
        // repr() gives the type, then a colon and the value; it leaves out a zero number or an
        // empty string, which is why some expectations show a bare INT, FLOAT or STRING.
        out += t.repr() + "@" + span(t.pos_start, t.pos_end);
    }
    return out;
}

std::string line_col(const Position& p) {
    return std::to_string(p.ln) + ":" + std::to_string(p.col);
}

// The text is UTF-32, so an index in the expected spans is also an index into `text`, whatever
// characters it holds.
struct Case {
    std::u32string text;
    std::string expected;
};

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string utf8;
        // This rendering serves the failure message only; the comparison above all works on the
        // text itself.
        for (char32_t ch : c.text) utf8 += ch < 0x80 ? std::string(1, char(ch)) : "<U+" + std::to_string(ch) + ">";
        EXPECT_EQ(lex(c.text), c.expected) << "text: " << utf8;
    }
}

// Operators take the longest match from the left: in "a-->b" the first '-' is followed by another
// '-', so it is MINUS, and the second joins '>' as ARROW. "=>" is no operator and falls into EQ
// and GT. The error for a lone '!' spans two characters, the '!' and the place where '=' was due,
// even when that place is past the end of the text. EOF is likewise one character wide, just after
// the text.
TEST(Lexer, ShortTexts) {
    check({
        {U"", "EOF@0..1"},
        {U"1.2.3", "Illegal Character: '.'@3..4"},
        {U".5", "Illegal Character: '.'@0..1"},
        {U"5.", "FLOAT:5.0@0..2 EOF@2..3"},
        {U"007", "INT:7@0..3 EOF@3..4"},
        {U"1abc", "INT:1@0..1 IDENTIFIER:abc@1..4 EOF@4..5"},
        {U"_a", "Illegal Character: '_'@0..1"},
        {U"a_b1", "IDENTIFIER:a_b1@0..4 EOF@4..5"},
        {U"VAR", "KEYWORD:VAR@0..3 EOF@3..4"},
        {U"var", "IDENTIFIER:var@0..3 EOF@3..4"},
        {U"VARx", "IDENTIFIER:VARx@0..4 EOF@4..5"},
        {U"a-->b", "IDENTIFIER:a@0..1 MINUS@1..2 ARROW@2..4 IDENTIFIER:b@4..5 EOF@5..6"},
        {U"=>", "EQ@0..1 GT@1..2 EOF@2..3"},
        {U"a != b", "IDENTIFIER:a@0..1 NE@2..4 IDENTIFIER:b@5..6 EOF@6..7"},
        {U"!", "Expected Character: '=' (after '!')@0..2"},
        {U"!x", "Expected Character: '=' (after '!')@0..2"},
        {U"a !\nb", "Expected Character: '=' (after '!')@2..4"},
        {U";", "NEWLINE@0..1 EOF@1..2"},
    });
}

// The operators stand without blanks to show where one ends and the next begins: "<><=" must give
// LT, GT and LTE. The semicolon and the line feed give one NEWLINE apiece and are not merged.
// Keywords are matched by exact case, so "end" is a plain identifier. VAR is missing from the list
// because the short texts cover it.
TEST(Lexer, EveryOperatorAndKeyword) {
    check({
        {U"+-*/^=()[]==!=<><=>=,->;\n",
         "PLUS@0..1 MINUS@1..2 MUL@2..3 DIV@3..4 POW@4..5 EQ@5..6 LPAREN@6..7 RPAREN@7..8 "
         "LSQUARE@8..9 RSQUARE@9..10 EE@10..12 NE@12..14 LT@14..15 GT@15..16 LTE@16..18 "
         "GTE@18..20 COMMA@20..21 ARROW@21..23 NEWLINE@23..24 NEWLINE@24..25 EOF@25..26"},
        {U"AND OR NOT IF ELIF ELSE FOR TO STEP WHILE FUN THEN END RETURN CONTINUE BREAK",
         "KEYWORD:AND@0..3 KEYWORD:OR@4..6 KEYWORD:NOT@7..10 KEYWORD:IF@11..13 "
         "KEYWORD:ELIF@14..18 KEYWORD:ELSE@19..23 KEYWORD:FOR@24..27 KEYWORD:TO@28..30 "
         "KEYWORD:STEP@31..35 KEYWORD:WHILE@36..41 KEYWORD:FUN@42..45 KEYWORD:THEN@46..50 "
         "KEYWORD:END@51..54 KEYWORD:RETURN@55..61 KEYWORD:CONTINUE@62..70 KEYWORD:BREAK@71..76 "
         "EOF@76..77"},
        {U"Var end If", "IDENTIFIER:Var@0..3 IDENTIFIER:end@4..7 IDENTIFIER:If@8..10 EOF@10..11"},
    });
}

// A number takes at most one dot, and needs no digit after it: "1..2" reads "1." and fails at the
// second dot, index 2. Integers keep all their digits, but a float beyond the range of a double
// becomes inf: 1 followed by 400 zeros and ".0" is 403 characters long and far above 1.8e308.
TEST(Lexer, Numbers) {
    check({
        {U"0", "INT@0..1 EOF@1..2"},  // a zero value is not shown
        {U"0.0", "FLOAT@0..3 EOF@3..4"},
        {U"0.5", "FLOAT:0.5@0..3 EOF@3..4"},
        {U"12.25", "FLOAT:12.25@0..5 EOF@5..6"},
        {U"123456789012345678901234567890",
         "INT:123456789012345678901234567890@0..30 EOF@30..31"},
        {U"1" + std::u32string(400, U'0') + U".0", "FLOAT:inf@0..403 EOF@403..404"},
        {U"1..2", "Illegal Character: '.'@2..3"},
        {U"3.x", "FLOAT:3.0@0..2 IDENTIFIER:x@2..3 EOF@3..4"},
    });
}

TEST(Lexer, CommentsAndNewlines) {
    check({
        // The line feed ending a comment belongs to it: no NEWLINE between.
        {U"1 # c\n2", "INT:1@0..1 INT:2@6..7 EOF@7..8"},
        // A comment on its own line leaves the statement's line feed.
        {U"1\n# c\n2", "INT:1@0..1 NEWLINE@1..2 INT:2@6..7 EOF@7..8"},
        {U"1 # c", "INT:1@0..1 EOF@5..6"},
        {U"#", "EOF@1..2"},
        {U"# \u00fcber \u20ac\n1", "INT:1@9..10 EOF@10..11"},
        {U"\t 1 \t", "INT:1@2..3 EOF@5..6"},
        {U"\"a # b\"", "STRING:a # b@0..7 EOF@7..8"},
    });
}

// After a backslash, n and t become a line feed and a tab, and other characters stand for
// themselves. The span measures the source, not the value: a\nb in quotes covers six characters
// for a value of three. An unclosed string ends one past the text, as if the quote were there, so
// the four characters of "abc give 0..5 and push EOF to 5..6. A backslash that ends the text is
// dropped.
TEST(Lexer, Strings) {
    check({
        {U"\"\"", "STRING@0..2 EOF@2..3"},  // an empty value is not shown
        {U"\"a\\nb\"", "STRING:a\nb@0..6 EOF@6..7"},
        {U"\"a\\tb\"", "STRING:a\tb@0..6 EOF@6..7"},
        {U"\"\\q\"", "STRING:q@0..4 EOF@4..5"},
        {U"\"say \\\"hi\\\"\"", "STRING:say \"hi\"@0..12 EOF@12..13"},
        {U"\"a\\\\b\"", "STRING:a\\b@0..6 EOF@6..7"},
        {U"\"two\nlines\"", "STRING:two\nlines@0..11 EOF@11..12"},
        // Without a closing quote the string takes the rest of the text.
        {U"\"abc", "STRING:abc@0..5 EOF@5..6"},
        {U"\"abc\\", "STRING:abc@0..6 EOF@6..7"},
        {U"\"caf\u00e9 \u65e5\u672c\" 1", "STRING:caf\u00e9 \u65e5\u672c@0..9 INT:1@10..11 EOF@11..12"},
    });
}

// Non-ASCII characters are accepted inside strings and comments but not as names, digits or
// blanks; even the Arabic-Indic digit one is refused. A carriage return is no blank either, so
// line endings have to be normalised before lexing. The last two cases hold the same two faults in
// opposite order: position in the text decides which is reported.
TEST(Lexer, IllegalCharacters) {
    check({
        {U"1 + $", "Illegal Character: '$'@4..5"},
        {U"1\r\n2", "Illegal Character: '\r'@1..2"},
        {U"\u00e9", "Illegal Character: '\u00e9'@0..1"},
        {U"x = \u0661", "Illegal Character: '\u0661'@4..5"},
        {U"\ufeffPRINT(1)", "Illegal Character: '\ufeff'@0..1"},
        {U"\"\u00e9\" \U0001F600", "Illegal Character: '\U0001F600'@4..5"},
        {U"a % b", "Illegal Character: '%'@2..3"},
        {U"{", "Illegal Character: '{'@0..1"},
        {U"'", "Illegal Character: '''@0..1"},
        {U"\\", "Illegal Character: '\\'@0..1"},
        {U"\f", "Illegal Character: '\f'@0..1"},
        {U"a:", "Illegal Character: ':'@1..2"},
        {U"&", "Illegal Character: '&'@0..1"},
        // Only the first error is reported.
        {U"$ !", "Illegal Character: '$'@0..1"},
        {U"! $", "Expected Character: '=' (after '!')@0..2"},
    });
}

// Lines and columns count characters: a two-byte character is one column.
TEST(Lexer, LinesAndColumnsCountCharacters) {
    Lexer lexer(make_ref<Source>("prog", U"\"\u00e9\u00e9\" x\n  \u65e5"));
    Lexer::Result r = lexer.make_tokens();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->details, "'\u65e5'");
    EXPECT_EQ(line_col(r.error->pos_start), "1:2");
    EXPECT_EQ(line_col(r.error->pos_end), "1:3");
    // The string takes 0 to 3, then come a blank, x, the line feed and two blanks, which puts the
    // character at 9; in bytes it would be 11.
    EXPECT_EQ(r.error->pos_start.idx, 9);

    Lexer lexer2(make_ref<Source>("prog", U"\u00e9\u00e9\u00e9"));
    r = lexer2.make_tokens();
    ASSERT_TRUE(r.error);
    // The report adds one to the zero-based line, quotes the source line and puts one caret under
    // the single character at fault.
    EXPECT_EQ(r.error->as_string(),
              "Illegal Character: '\u00e9'\nFile prog, line 1\n\n"
              "\u00e9\u00e9\u00e9\n^");
}

// A text is kept as UTF-8 while positions count characters: every index of
// a text mixing one- to four-byte characters over several lines and many
// 64-character blocks maps to the character's own bytes, line and column.
TEST(Source, CharacterIndicesOverUtf8) {
    std::u32string text;
    for (int i = 0; i < 300; ++i) {
        static const char32_t kChars[] = {U'a', U'\u00e9', U'\u65e5', U'\U0001F600', U'\n', U'\t'};
        text += kChars[(i * 7 + i / 5) % 6];
    }
    const Source source("prog", text);
    // The loop below indexes `text` up to the source's length, so a mismatch has to stop the test
    // here.
    ASSERT_EQ(source.length(), static_cast<int32_t>(text.size()));
    Position expected{0, 0, 0};
    // The bound is inclusive because the end of the text, where EOF starts, needs a position and a
    // byte offset too.
    for (int32_t i = 0; i <= source.length(); ++i) {
        EXPECT_EQ(source.position_of(i), expected) << i;
        // The byte offset of a character must equal the encoded size of everything before it.
        const size_t byte = source.byte_of(i);
        EXPECT_EQ(encode_utf8(std::u32string_view(text).substr(0, static_cast<size_t>(i))).size(),
                  byte) << i;
        // Advancing comes after the checks and uses the character just passed, so a line feed at i
        // moves only i + 1 to the next line. At the end there is no character left to pass.
        if (i < source.length()) expected.advance(text[static_cast<size_t>(i)]);
    }
}

// Tokens longer than a kept token's length field are measured again from
// the text: strings, names and numbers, after non-ASCII text.
TEST(Lexer, LongTokensKeepTheirSpans) {
    const std::u32string lead = U"\u00e9\u00e9 ";  // lexed as a string below
    const std::u32string long_a(70000, U'a');
    const std::u32string long_7(70000, U'7');
    // In the first case two quotes, three lead characters and 70,000 letters make 70,005. In the
    // others the long token starts at 4, after a three-character string and a blank; a length cut
    // short would also shift the tokens that follow it.
    const Case cases[] = {
        {U"\"" + lead + long_a + U"\" x", "STRING@0..70005 IDENTIFIER@70006..70007 EOF@70007..70008"},
        {U"\"\u00e9\" " + long_a + U"+", "STRING@0..3 IDENTIFIER@4..70004 PLUS@70004..70005 EOF@70005..70006"},
        {U"\"\u00e9\" " + long_7 + U".5+", "STRING@0..3 FLOAT@4..70006 PLUS@70006..70007 EOF@70007..70008"},
        {U"\"\u00e9\" " + long_7 + U"ab", "STRING@0..3 INT@4..70004 IDENTIFIER@70004..70006 EOF@70006..70007"},
    };
    for (const Case& c : cases) {
        // Types and spans only: the long values are beside the point.
        std::string got = lex(c.text);
        // Erases from a colon up to the next '@', turning "INT:777@4..70004" into "INT@4..70004".
        // This relies on the values holding neither character.
        for (size_t at = 0; (at = got.find(':', at)) != std::string::npos;)
            got.erase(at, got.find('@', at) - at);
        EXPECT_EQ(got, c.expected);
    }
}

// Tokens are lexed again from marks when read: read backwards, or jumping
// about as a parser backing up does, they are the tokens read in order.
TEST(Lexer, TokensReadInAnyOrder) {
    // A round has six tokens and spans two lines, since its string contains a line feed and its
    // comment swallows the final one. Forty rounds and EOF make 241 tokens, and a token read alone
    // has to recover its line as well as its index.
    std::u32string text;
    for (int i = 0; i < 40; ++i)
        text += U"VAR x" + std::u32string(1, U'a' + i % 26) + U" = \"\u00e9\n\u65e5\" + 1.5 # c\n";
    const std::vector<Token> in_order = Lexer(make_ref<Source>("prog", text)).make_tokens().tokens;
    Lexer::Lexed lexed = Lexer(make_ref<Source>("prog", text)).lex();
    ASSERT_FALSE(lexed.error);
    // `same` indexes both sequences with one number, so their sizes must agree first.
    ASSERT_EQ(lexed.tokens.size(), in_order.size());
    auto same = [&](size_t i) {
        const Token t = lexed.tokens.at(i);
        EXPECT_EQ(t.repr() + "@" + span(t.pos_start, t.pos_end) + " " + line_col(t.pos_start),
                  in_order[i].repr() + "@" + span(in_order[i].pos_start, in_order[i].pos_end) +
                      " " + line_col(in_order[i].pos_start))
            << i;
    };
    // The counter is unsigned, so it stops at 1 and passes i - 1; counting down to zero inclusive
    // would wrap round.
    for (size_t i = in_order.size(); i > 0; --i) same(i - 1);
    // Alternates long jumps back and forth: 14, then 7, then 21, then 10.
    for (size_t i = 0; i < in_order.size(); i += 7) {
        same(i);
        same(i / 2);
    }
}

TEST(Lexer, NewlineTokenEndsOneColumnToTheRight) {
    Lexer lexer(make_ref<Source>("prog", U"a\nb"));
    Lexer::Result r = lexer.make_tokens();
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.tokens.size(), 4u);
    EXPECT_EQ(line_col(r.tokens[1].pos_start), "0:1");
    EXPECT_EQ(line_col(r.tokens[1].pos_end), "0:2");  // same line, not the next
    EXPECT_EQ(line_col(r.tokens[2].pos_start), "1:0");
    EXPECT_EQ(line_col(r.tokens[3].pos_start), "1:1");
    EXPECT_EQ(line_col(r.tokens[3].pos_end), "1:2");
}

TEST(Lexer, ExclamationBeforeLineFeedEndsOnNextLine) {
    Lexer lexer(make_ref<Source>("prog", U"a !\nb"));
    Lexer::Result r = lexer.make_tokens();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(line_col(r.error->pos_start), "0:2");
    EXPECT_EQ(line_col(r.error->pos_end), "1:0");
}

TEST(Lexer, TokenValuesAndMatches) {
    Lexer lexer(make_ref<Source>("prog", U"VAR x = 1.5"));
    Lexer::Result r = lexer.make_tokens();
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.tokens[0].matches(TT_KEYWORD, Keyword::VAR));
    EXPECT_FALSE(r.tokens[0].matches(TT_KEYWORD, Keyword::FUN));
    // The type must match as well as the keyword: token 1 is the identifier x, so it matches no
    // keyword.
    EXPECT_FALSE(r.tokens[1].matches(TT_KEYWORD, Keyword::VAR));
    EXPECT_EQ(r.tokens[1].text, "x");
    EXPECT_TRUE(r.tokens[3].num.is_float());
    // Exact comparison is sound because 1.5 has an exact binary form.
    EXPECT_EQ(r.tokens[3].num.fl(), 1.5);
    EXPECT_EQ(type_name(TT_NEWLINE), "NEWLINE");
    EXPECT_EQ(type_name(TT_IDENTIFIER), "IDENTIFIER");
}

}  // namespace
}  // namespace brelk
