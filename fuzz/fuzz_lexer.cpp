// libFuzzer target: the lexer alone, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/lexer.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto text = brelk::decode_utf8(bytes);
    if (!text) return 0;
    // Decoding and encoding back must give the same bytes.
    if (brelk::encode_utf8(*text) != bytes) __builtin_trap();

    auto source = brelk::make_ref<brelk::Source>("<fuzz>", std::string(bytes));
    // The text is kept as UTF-8 while positions count characters: each
    // character's position and bytes are found where a walk over the
    // characters finds them.
    if (source->length() != static_cast<int32_t>(text->size())) __builtin_trap();
    brelk::Position walked{0, 0, 0};
    size_t byte = 0;
    for (int32_t i = 0; i <= source->length(); ++i) {
        if (!(source->position_of(i) == walked) || source->byte_of(i) != byte) __builtin_trap();
        if (i == source->length()) break;
        const char32_t c = (*text)[static_cast<size_t>(i)];
        walked.advance(c);
        byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    brelk::Lexer lexer(source);
    brelk::Lexer::Result result = lexer.make_tokens();
    if (result.error) {
        // The report quotes the offending line with arrows under the span.
        (void)result.error->as_string();
        if (!result.tokens.empty()) __builtin_trap();
        return 0;
    }
    if (result.tokens.empty() || result.tokens.back().type != brelk::TT_EOF) __builtin_trap();
    for (const brelk::Token& tok : result.tokens) (void)tok.repr();
    // Tokens read out of order, as a parser backing up reads them, are the
    // tokens read in order.
    brelk::Lexer::Lexed lexed = brelk::Lexer(source).lex();
    if (lexed.error || lexed.tokens.size() != result.tokens.size()) __builtin_trap();
    for (size_t k = result.tokens.size(); k > 0; k -= (k + 2) / 3) {
        const brelk::Token a = lexed.tokens.at(k - 1);
        const brelk::Token& b = result.tokens[k - 1];
        if (a.repr() != b.repr() || !(a.pos_start == b.pos_start) || !(a.pos_end == b.pos_end))
            __builtin_trap();
    }
    return 0;
}
