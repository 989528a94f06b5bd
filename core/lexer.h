// The lexer: program text to tokens.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/number.h"

namespace brelk {

// ORDER TOKEN: the names in token.cpp's table follow this order.
enum class TokenType : uint8_t {
    Int, Float, String, Identifier, Keyword,
    Plus, Minus, Mul, Div, Pow, Eq,
    LParen, RParen, LSquare, RSquare,
    EE, NE, LT, GT, LTE, GTE,
    Comma, Arrow, Newline, Eof,
    // Never a token's type: the codes under which the number kernel knows
    // the operators AND and OR, whose tokens are keywords.
    And, Or,
};

inline constexpr TokenType TT_INT = TokenType::Int;
inline constexpr TokenType TT_FLOAT = TokenType::Float;
inline constexpr TokenType TT_STRING = TokenType::String;
inline constexpr TokenType TT_IDENTIFIER = TokenType::Identifier;
inline constexpr TokenType TT_KEYWORD = TokenType::Keyword;
inline constexpr TokenType TT_PLUS = TokenType::Plus;
inline constexpr TokenType TT_MINUS = TokenType::Minus;
inline constexpr TokenType TT_MUL = TokenType::Mul;
inline constexpr TokenType TT_DIV = TokenType::Div;
inline constexpr TokenType TT_POW = TokenType::Pow;
inline constexpr TokenType TT_EQ = TokenType::Eq;
inline constexpr TokenType TT_LPAREN = TokenType::LParen;
inline constexpr TokenType TT_RPAREN = TokenType::RParen;
inline constexpr TokenType TT_LSQUARE = TokenType::LSquare;
inline constexpr TokenType TT_RSQUARE = TokenType::RSquare;
inline constexpr TokenType TT_EE = TokenType::EE;
inline constexpr TokenType TT_NE = TokenType::NE;
inline constexpr TokenType TT_LT = TokenType::LT;
inline constexpr TokenType TT_GT = TokenType::GT;
inline constexpr TokenType TT_LTE = TokenType::LTE;
inline constexpr TokenType TT_GTE = TokenType::GTE;
inline constexpr TokenType TT_COMMA = TokenType::Comma;
inline constexpr TokenType TT_ARROW = TokenType::Arrow;
inline constexpr TokenType TT_NEWLINE = TokenType::Newline;
inline constexpr TokenType TT_EOF = TokenType::Eof;
inline constexpr TokenType TT_AND = TokenType::And;
inline constexpr TokenType TT_OR = TokenType::Or;

// The type name of a token type: "INT", "PLUS", "EOF", ...
std::string_view type_name(TokenType type);

// ORDER KEYWORD: the words in KEYWORDS follow this order.
enum class Keyword : uint8_t {
    VAR, AND, OR, NOT, IF, ELIF, ELSE, FOR, TO, STEP, WHILE, FUN, THEN, END, RETURN,
    CONTINUE, BREAK,
};
inline constexpr std::string_view KEYWORDS[] = {
    "VAR", "AND", "OR",  "NOT",  "IF",  "ELIF",   "ELSE",     "FOR",   "TO",
    "STEP", "WHILE", "FUN", "THEN", "END", "RETURN", "CONTINUE", "BREAK",
};

// A token: its type, its value (a number for INT and FLOAT, a text for
// STRING, IDENTIFIER and KEYWORD, none otherwise) and its span.
struct Token {
    TokenType type = TT_EOF;
    Keyword keyword = Keyword::VAR;  // meaningful for KEYWORD tokens only
    // Puts the word of `num` on an 8-byte boundary (a Num is a kind byte and
    // a word, packed), where a leak checker looks for the big integer a
    // literal of a cached program points to.
    unsigned char align_num_[5] = {};
    Num num;                         // INT and FLOAT
    std::string text;                // STRING (UTF-8), IDENTIFIER, KEYWORD
    Position pos_start;
    Position pos_end;

    bool matches(TokenType t, Keyword k) const { return type == t && keyword == k; }
    bool is_keyword(Keyword k) const { return type == TT_KEYWORD && keyword == k; }
    bool has_value() const;
    // "INT:12", "PLUS", "IDENTIFIER:abc"; a zero or empty value is not shown.
    std::string repr() const;
};

// What an operator node keeps of its token: which operator. Its span is
// not kept: the node's own covers it, and nothing reports over the
// operator alone. A program of operators has one such node per operator.
struct OpToken {
    // The operator the token names, as the number kernel knows it: its
    // type, or TT_AND and TT_OR for those keywords (TT_KEYWORD for NOT).
    TokenType op = TT_EOF;
    Keyword keyword = Keyword::VAR;  // meaningful for KEYWORD tokens only

    OpToken() = default;
    OpToken(const Token& t)  // NOLINT: an operator token is what a node keeps
        : op(t.is_keyword(Keyword::AND)  ? TT_AND
             : t.is_keyword(Keyword::OR) ? TT_OR
                                         : t.type),
          keyword(t.keyword) {}
    // The token's type.
    TokenType type() const {
        return op == TT_AND || op == TT_OR ? TT_KEYWORD : op;
    }
    bool matches(TokenType t, Keyword k) const { return type() == t && keyword == k; }
    bool is_keyword(Keyword k) const { return type() == TT_KEYWORD && keyword == k; }
    // As Token::repr: "PLUS", "KEYWORD:AND".
    std::string repr() const;
};

// What a number literal's node keeps of its token: INT or FLOAT, and the
// number. A full token would carry room for a text no number has, and a
// program of numbers has one such node per number.
// Packed, ten bytes: a NumberNode places it so that the word of `num` sits
// on an 8-byte boundary, where a leak checker looks for the big integer a
// literal of a cached program points to.
struct [[gnu::packed]] NumberToken {
    TokenType type = TT_INT;
    Num num;

    NumberToken() = default;
    explicit NumberToken(const Token& t) : type(t.type), num(t.num) {}
    // As Token::repr: "INT:12", "FLOAT:1.5".
    std::string repr() const;
};

// A token as the lexer finds it: its type and where it stands in the text.
struct TokenSpan {
    int32_t start;  // index of its first character
    int32_t end;    // index past its last
    TokenType type;
    Keyword keyword;  // meaningful for KEYWORD tokens only
};

class Lexer;

// The tokens of one text, ending with EOF. They are not kept: the lexer
// noted where it stood before every kEvery-th token, and a token is lexed
// again from the nearest such mark when it is read (see at), its value and
// its line and column worked out from the text. A parser reads them nearly
// in order, so most reads lex the next token from where the last one
// ended; the marks cost one byte a token, however long the tokens' texts.
class Tokens {
public:
    Tokens();
    Tokens(Tokens&&) noexcept;
    Tokens& operator=(Tokens&&) noexcept;
    ~Tokens();
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The whole token: type, value and span.
    Token at(size_t i) const;

private:
    friend class Lexer;
    static constexpr size_t kEvery = 16;
    // Where the lexer stood: its position and the byte there.
    struct Mark {
        Position pos;
        uint32_t byte;
    };
    // Token `i`'s type and span.
    TokenSpan span(size_t i) const;
    // Its value, into a token that has the type: the text's characters for
    // a name or keyword, the number of a number, the characters a string's
    // escapes stand for.
    void fill_value(const TokenSpan& span, Token& out) const;
    // The position of the character at `idx`; `idx` may lie past the end.
    Position position_of(int32_t idx) const;

    Ref<Source> source_;
    size_t count_ = 0;
    std::vector<Mark> marks_;  // before token 0, kEvery, 2 * kEvery, ...
    // The lexer that reads tokens again, standing before token `next_`.
    mutable std::unique_ptr<Lexer> lexer_;
    mutable size_t next_ = 0;
};

class Lexer {
public:
    Lexer(Ref<Source> source);

    struct Lexed {
        Tokens tokens;  // empty on error
        Ref<Error> error;
    };
    // The tokens as kept for parsing.
    Lexed lex();

    struct Result {
        std::vector<Token> tokens;  // ends with EOF; empty on error
        Ref<Error> error;
    };
    // Every token whole, for those that look at them one by one.
    Result make_tokens();

private:
    friend class Tokens;
    // The next token, past blanks and comments, into `out`; EOF at the end.
    // Gives the error the text has there, or null.
    Ref<Error> next_token(TokenSpan& out);
    // Stands where `mark` says the lexer stood.
    void seek(const Tokens::Mark& mark);
    // Reads the character at byte_ into current_char_.
    void read_char();
    void advance();
    TokenSpan make_number();
    TokenSpan make_identifier();
    TokenSpan make_string();
    TokenSpan make_one_or_two(TokenType one, char32_t second, TokenType two);
    Ref<Error> make_not_equals(TokenSpan& out);
    void skip_comment();
    TokenSpan token_here(TokenType type);

    Ref<Source> source_;
    const std::string& text_;  // UTF-8
    Position pos_;
    size_t byte_ = 0;        // where the character at pos_ starts
    size_t char_bytes_ = 0;  // its length in bytes
    char32_t current_char_ = 0;
    bool at_end_ = true;
};

}  // namespace brelk
