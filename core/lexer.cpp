#include "core/lexer.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "core/invariant.h"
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
static_assert(std::is_standard_layout_v<NumberToken> && offsetof(NumberToken, num) == 1 &&
                  sizeof(NumberToken) == 10,
              "a number node puts a literal's word on an 8-byte boundary");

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
    std::string out(type_name(type()));
    if (type() == TT_KEYWORD) out.append(":").append(KEYWORDS[static_cast<size_t>(keyword)]);
    return out;
}

namespace {

// Scans the string whose double quote starts at byte `start` of `text`, a
// character whose index is `start_idx`: a string runs to the next unescaped
// double quote or to the end of the text (a missing closing quote is not an
// error). Gives the index of the character past its end: past the closing
// quote, or one past the end of the text. With `value`, appends the
// characters it stands for. An escape takes the character after it whole:
// its first byte here, the rest as the string's own.
int32_t scan_string(const std::string& text, size_t start, int32_t start_idx,
                    std::string* value) {
    const size_t size = text.size();
    bool escape_character = false;
    int32_t idx = start_idx + 1;
    size_t i = start + 1;
    for (; i < size && (text[i] != '"' || escape_character); ++i) {
        const char c = text[i];
        idx += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (escape_character) {
            if (value) value->push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
            escape_character = false;
        } else if (c == '\\') {
            escape_character = true;
        } else if (value) {
            value->push_back(c);
        }
    }
    return idx + 1;
}

// The characters from `start` to `end`, which are all ASCII (digits, letters,
// '.' and '_'): as many bytes.
std::string ascii_text(const Source& source, int32_t start, int32_t end) {
    return source.text.substr(source.byte_of(start), static_cast<size_t>(end - start));
}

}  // namespace

Position Tokens::position_of(int32_t idx) const { return source_->position_of(idx); }

Tokens::Tokens() = default;
Tokens::Tokens(Tokens&&) noexcept = default;
Tokens& Tokens::operator=(Tokens&&) noexcept = default;
Tokens::~Tokens() = default;

// The text lexed whole once, so lexing it again finds no error.
TokenSpan Tokens::span(size_t i) const {
    if (!lexer_) lexer_ = std::make_unique<Lexer>(source_);
    if (i < next_ || i >= next_ + kEvery) {
        lexer_->seek(marks_[i / kEvery]);
        next_ = i / kEvery * kEvery;
    }
    TokenSpan out{};
    for (;;) {
        [[maybe_unused]] Ref<Error> e = lexer_->next_token(out);
        BRELK_ASSERT(!e);
        if (next_++ == i) return out;
    }
}

void Tokens::fill_value(const TokenSpan& span, Token& out) const {
    const Source& source = *source_;
    switch (span.type) {
        case TT_INT:
            out.num = Num::from_decimal(ascii_text(source, span.start, span.end));
            break;
        case TT_FLOAT:
            out.num = Num::float_from_decimal(ascii_text(source, span.start, span.end));
            break;
        case TT_IDENTIFIER:
        case TT_KEYWORD:
            out.text = ascii_text(source, span.start, span.end);
            break;
        case TT_STRING:
            scan_string(source.text, source.byte_of(span.start), span.start, &out.text);
            break;
        default:
            break;
    }
}

// A token ends where its last character's position, moved one column on,
// points: the lexer steps past a token's last character, or past the end of
// the text, with no character in hand for a one-character token.
Token Tokens::at(size_t i) const {
    const TokenSpan span = this->span(i);
    Token t;
    t.type = span.type;
    t.keyword = span.keyword;
    t.pos_start = position_of(span.start);
    t.pos_end = position_of(span.end - 1).advance();
    fill_value(span, t);
    return t;
}

Lexer::Lexer(Ref<Source> source) : source_(std::move(source)), text_(source_->text) {
    seek(Tokens::Mark{Position{0, 0, 0}, 0});
}

void Lexer::seek(const Tokens::Mark& mark) {
    pos_ = mark.pos;
    byte_ = mark.byte;
    read_char();
}

void Lexer::advance() {
    pos_.advance(at_end_ ? 0 : current_char_);
    byte_ += char_bytes_;
    read_char();
}

// The text is valid UTF-8 (see Source), so a character's bytes are read
// without checks.
void Lexer::read_char() {
    if (byte_ < text_.size()) {
        const auto* s = reinterpret_cast<const unsigned char*>(text_.data()) + byte_;
        const unsigned char b = s[0];
        if (b < 0x80) {
            current_char_ = b;
            char_bytes_ = 1;
        } else {
            char_bytes_ = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            char32_t c = b & (0x7F >> char_bytes_);
            for (size_t k = 1; k < char_bytes_; ++k) c = (c << 6) | (s[k] & 0x3F);
            current_char_ = c;
        }
        at_end_ = false;
    } else {
        current_char_ = 0;
        char_bytes_ = 0;
        at_end_ = true;
    }
}

TokenSpan Lexer::token_here(TokenType type) {
    return TokenSpan{pos_.idx, pos_.idx + 1, type, Keyword::VAR};
}

// One pass that finds the first error and notes a mark before every
// kEvery-th token; a text that fails keeps nothing.
Lexer::Lexed Lexer::lex() {
    Lexed result;
    Tokens& tokens = result.tokens;
    tokens.source_ = source_;
    TokenSpan span{};
    do {
        if (tokens.count_ % Tokens::kEvery == 0)
            tokens.marks_.push_back(Tokens::Mark{pos_, static_cast<uint32_t>(byte_)});
        if (Ref<Error> e = next_token(span)) return Lexed{{}, std::move(e)};
        ++tokens.count_;
    } while (span.type != TT_EOF);
    tokens.marks_.shrink_to_fit();
    return result;
}

Lexer::Result Lexer::make_tokens() {
    Lexed lexed = lex();
    Result result;
    result.error = std::move(lexed.error);
    result.tokens.reserve(lexed.tokens.size());
    for (size_t i = 0; i < lexed.tokens.size(); ++i) result.tokens.push_back(lexed.tokens.at(i));
    return result;
}

Ref<Error> Lexer::next_token(TokenSpan& out) {
    while (!at_end_) {
        const char32_t c = current_char_;
        if (c == U' ' || c == U'\t') {
            advance();
            continue;
        }
        if (c == U'#') {
            skip_comment();
            continue;
        }
        if (c == U';' || c == U'\n') {
            out = token_here(TT_NEWLINE);
            advance();
        } else if (is_digit(c)) {
            out = make_number();
        } else if (is_letter(c)) {
            out = make_identifier();
        } else if (c == U'"') {
            out = make_string();
        } else if (c == U'+') {
            out = token_here(TT_PLUS);
            advance();
        } else if (c == U'-') {
            out = make_one_or_two(TT_MINUS, U'>', TT_ARROW);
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
            out = token_here(t);
            advance();
        } else if (c == U'!') {
            if (Ref<Error> e = make_not_equals(out)) return e;
        } else if (c == U'=') {
            out = make_one_or_two(TT_EQ, U'=', TT_EE);
        } else if (c == U'<') {
            out = make_one_or_two(TT_LT, U'=', TT_LTE);
        } else if (c == U'>') {
            out = make_one_or_two(TT_GT, U'=', TT_GTE);
        } else {
            Position start = pos_;
            advance();
            return make_ref<IllegalCharError>(source_, start, pos_, quoted_char(c));
        }
        return nullptr;
    }
    out = token_here(TT_EOF);
    return nullptr;
}

TokenSpan Lexer::make_number() {
    bool seen_point = false;
    const int32_t start = pos_.idx;
    while (!at_end_ && (is_digit(current_char_) || current_char_ == U'.')) {
        if (current_char_ == U'.') {
            if (seen_point) break;
            seen_point = true;
        }
        advance();
    }
    return TokenSpan{start, pos_.idx, seen_point ? TT_FLOAT : TT_INT, Keyword::VAR};
}

TokenSpan Lexer::make_identifier() {
    const int32_t start = pos_.idx;
    while (!at_end_ && (is_letter(current_char_) || is_digit(current_char_) || current_char_ == U'_'))
        advance();
    TokenSpan t{start, pos_.idx, TT_IDENTIFIER, Keyword::VAR};
    const std::string_view word(text_.data() + byte_ - (pos_.idx - start), pos_.idx - start);
    for (size_t k = 0; k < std::size(KEYWORDS); ++k) {
        if (std::equal(word.begin(), word.end(), KEYWORDS[k].begin(), KEYWORDS[k].end())) {
            t.type = TT_KEYWORD;
            t.keyword = static_cast<Keyword>(k);
            break;
        }
    }
    return t;
}

TokenSpan Lexer::make_string() {
    const int32_t start = pos_.idx;
    const int32_t end = scan_string(text_, byte_, start, nullptr);
    while (pos_.idx < end) advance();
    return TokenSpan{start, end, TT_STRING, Keyword::VAR};
}

TokenSpan Lexer::make_one_or_two(TokenType one, char32_t second, TokenType two) {
    TokenSpan t{pos_.idx, 0, one, Keyword::VAR};
    advance();
    if (!at_end_ && current_char_ == second) {
        advance();
        t.type = two;
    }
    t.end = pos_.idx;
    return t;
}

Ref<Error> Lexer::make_not_equals(TokenSpan& out) {
    Position start = pos_;
    advance();
    if (!at_end_ && current_char_ == U'=') {
        advance();
        out = TokenSpan{start.idx, pos_.idx, TT_NE, Keyword::VAR};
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
