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

    auto source = brelk::make_ref<brelk::Source>("<fuzz>", std::move(*text));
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
    return 0;
}
