// libFuzzer target: the lexer and the parser, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/lexer.h"
#include "core/parser.h"
#include "core/utf8.h"

// Each input is decoded, lexed and parsed in turn, and a failure at any stage ends the run with 0,
// since malformed text is an ordinary outcome. A parse without an error must yield a ListNode as
// its root; anything else traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto text = brelk::decode_utf8(bytes);
    if (!text) return 0;

    auto source = brelk::make_ref<brelk::Source>("<fuzz>", std::move(*text));
    brelk::Lexer lexer(source);
    brelk::Lexer::Lexed lexed = lexer.lex();
    if (lexed.error) return 0;

    auto program = brelk::make_ref<brelk::Program>(source);
    brelk::Parser parser(std::move(lexed.tokens), program);
    brelk::ParseResult result = parser.parse();
    // Building the report and discarding it exercises the error formatting on this input.
    if (result.error) {
        (void)result.error->as_string();
        return 0;
    }
    if (!result.node || result.node->kind != brelk::NodeKind::ListNode) __builtin_trap();
    return 0;
}
