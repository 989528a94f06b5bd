#include "core/lexer.h"

#include <cstddef>
#include <type_traits>

#include "core/utf8.h"

namespace brelk {

namespace {

// ORDER TOKEN
constexpr std::string_view kTypeNames[] = {
    "INT",    "FLOAT",  "STRING", "IDENTIFIER", "KEYWORD", "PLUS",  "MINUS",
    "MUL",    "DIV",    "POW",    "EQ",         "LPAREN",  "RPAREN", "LSQUARE",
    "RSQUARE", "EE",    "NE",     "LT",         "GT",      "LTE",   "GTE",
    "COMMA",  "ARROW",  "NEWLINE", "EOF",    "AND",     "OR",
};
static_assert(std::size(kTypeNames) == static_cast<size_t>(TokenType::Or) + 1);
static_assert(std::is_standard_layout_v<Token> && offsetof(Token, num) % 8 == 7,
              "a literal's word must sit on an 8-byte boundary");
static_assert(std::is_standard_layout_v<NumberToken> && offsetof(NumberToken, num) % 8 == 7 &&
                  sizeof(NumberToken) == 16,
              "a literal's word must sit on an 8-byte boundary");

// A number token's printed form: its type, and its value unless zero.
std::string number_repr(TokenType type, const Num& num) {
    std::string out(type_name(type));
    if (!num.is_zero()) out.append(":").append(num.to_string());
    return out;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The character between single quotes, as illegal-character details show it.
std::string quoted_char(char32_t c) {
    std::string s = "'";
    append_utf8(s, c);
    s += "'";
    return s;
}

}  // namespace

std::string_view type_name(TokenType type) { return kTypeNames[static_cast<size_t>(type)]; }

bool Token::has_value() const {
    switch (type) {
        case TT_INT:
        case TT_FLOAT:
            return true;
        case TT_STRING:
        case TT_IDENTIFIER:
        case TT_KEYWORD:
            return true;
        default:
            return false;
    }
}

std::string Token::repr() const {
    if (type == TT_INT || type == TT_FLOAT) return number_repr(type, num);
    std::string out(type_name(type));
    if (has_value() && !text.empty()) {
        out += ":" + text;
    }
    return out;
}

std::string NumberToken::repr() const {
    return number_repr(type, num);
}

std::string OpToken::repr() const {
    std::string out(type_name(type));
    if (type == TT_KEYWORD) out.append(":").append(KEYWORDS[static_cast<size_t>(keyword)]);
    return out;
}

Lexer::Lexer(Ref<Source> source) : source_(std::move(source)), text_(source_->text) { restart(); }

void Lexer::restart() {
    pos_ = Position{-1, 0, -1};
    at_end_ = true;
    advance();
}

void Lexer::advance() {
    pos_.advance(at_end_ ? 0 : current_char_);
    if (pos_.idx >= 0 && static_cast<size_t>(pos_.idx) < text_.size()) {
        current_char_ = text_[pos_.idx];
        at_end_ = false;
    } else {
        current_char_ = 0;
        at_end_ = true;
    }
}

Token Lexer::token_here(TokenType type) {
    Token t;
    t.type = type;
    t.pos_start = pos_;
    t.pos_end = pos_;
    t.pos_end.advance();
    return t;
}

// Two passes: the first only counts the tokens and finds the first error,
// so a text that fails holds no tokens at all, and one that lexes gets a
// list of exactly its length (a growing list would at times hold twice
// that). Lexing is cheap next to parsing, so the second pass costs little.
Lexer::Result Lexer::make_tokens() {
    Result result;
    size_t count = 0;
    if (Ref<Error> e = scan(nullptr, count)) return Result{{}, std::move(e)};
    restart();
    result.tokens.reserve(count);
    size_t again = 0;
    if (Ref<Error> e = scan(&result.tokens, again)) return Result{{}, std::move(e)};
    return result;
}

Ref<Error> Lexer::scan(std::vector<Token>* out, size_t& count) {
    auto push = [&](Token&& t) {
        ++count;
        if (out) out->push_back(std::move(t));
    };
    while (!at_end_) {
        const char32_t c = current_char_;
        if (c == U' ' || c == U'\t') {
            advance();
        } else if (c == U'#') {
            skip_comment();
        } else if (c == U';' || c == U'\n') {
            push(token_here(TT_NEWLINE));
            advance();
        } else if (is_digit(c)) {
            push(make_number());
        } else if (is_letter(c)) {
            push(make_identifier());
        } else if (c == U'"') {
            push(make_string());
        } else if (c == U'+') {
            push(token_here(TT_PLUS));
            advance();
        } else if (c == U'-') {
            push(make_one_or_two(TT_MINUS, U'>', TT_ARROW));
        } else if (c == U'*' || c == U'/' || c == U'^' || c == U'(' || c == U')' ||
                   c == U'[' || c == U']' || c == U',') {
            TokenType t = c == U'*'   ? TT_MUL
                          : c == U'/' ? TT_DIV
                          : c == U'^' ? TT_POW
                          : c == U'(' ? TT_LPAREN
                          : c == U')' ? TT_RPAREN
                          : c == U'[' ? TT_LSQUARE
                          : c == U']' ? TT_RSQUARE
                                      : TT_COMMA;
            push(token_here(t));
            advance();
        } else if (c == U'!') {
            Token t;
            if (Ref<Error> e = make_not_equals(t)) return e;
            push(std::move(t));
        } else if (c == U'=') {
            push(make_one_or_two(TT_EQ, U'=', TT_EE));
        } else if (c == U'<') {
            push(make_one_or_two(TT_LT, U'=', TT_LTE));
        } else if (c == U'>') {
            push(make_one_or_two(TT_GT, U'=', TT_GTE));
        } else {
            Position start = pos_;
            advance();
            return make_ref<IllegalCharError>(source_, start, pos_, quoted_char(c));
        }
    }
    push(token_here(TT_EOF));
    return nullptr;
}

Token Lexer::make_number() {
    std::string digits;
    bool seen_point = false;
    Position start = pos_;
    while (!at_end_ && (is_digit(current_char_) || current_char_ == U'.')) {
        if (current_char_ == U'.') {
            if (seen_point) break;
            seen_point = true;
        }
        digits.push_back(static_cast<char>(current_char_));
        advance();
    }
    Token t;
    t.pos_start = start;
    t.pos_end = pos_;
    if (seen_point) {
        t.type = TT_FLOAT;
        t.num = Num::float_from_decimal(digits);
    } else {
        t.type = TT_INT;
        t.num = Num::from_decimal(digits);
    }
    return t;
}

Token Lexer::make_identifier() {
    std::string id;
    Position start = pos_;
    while (!at_end_ && (is_letter(current_char_) || is_digit(current_char_) || current_char_ == U'_')) {
        id.push_back(static_cast<char>(current_char_));
        advance();
    }
    Token t;
    t.type = TT_IDENTIFIER;
    for (size_t k = 0; k < std::size(KEYWORDS); ++k) {
        if (id == KEYWORDS[k]) {
            t.type = TT_KEYWORD;
            t.keyword = static_cast<Keyword>(k);
            break;
        }
    }
    t.text = std::move(id);
    t.pos_start = start;
    t.pos_end = pos_;
    return t;
}

// A string runs to the next unescaped double quote or to the end of the text;
// a missing closing quote is not an error.
Token Lexer::make_string() {
    std::string str;
    Position start = pos_;
    bool escape_character = false;
    advance();
    while (!at_end_ && (current_char_ != U'"' || escape_character)) {
        if (escape_character) {
            char32_t c = current_char_ == U'n' ? U'\n' : current_char_ == U't' ? U'\t' : current_char_;
            append_utf8(str, c);
            escape_character = false;
        } else if (current_char_ == U'\\') {
            escape_character = true;
        } else {
            append_utf8(str, current_char_);
        }
        advance();
    }
    advance();
    Token t;
    t.type = TT_STRING;
    t.text = std::move(str);
    t.pos_start = start;
    t.pos_end = pos_;
    return t;
}

Token Lexer::make_one_or_two(TokenType one, char32_t second, TokenType two) {
    Token t;
    t.type = one;
    t.pos_start = pos_;
    advance();
    if (!at_end_ && current_char_ == second) {
        advance();
        t.type = two;
    }
    t.pos_end = pos_;
    return t;
}

Ref<Error> Lexer::make_not_equals(Token& out) {
    Position start = pos_;
    advance();
    if (!at_end_ && current_char_ == U'=') {
        advance();
        out.type = TT_NE;
        out.pos_start = start;
        out.pos_end = pos_;
        return nullptr;
    }
    advance();
    return make_ref<ExpectedCharError>(source_, start, pos_, "'=' (after '!')");
}

// A comment runs to the end of its line and takes the line feed with it.
void Lexer::skip_comment() {
    advance();
    while (!at_end_ && current_char_ != U'\n') advance();
    if (!at_end_) advance();
}

}  // namespace brelk
