// UTF-8 conversions used at the edges of the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelk {

// Strict decoding: overlong forms, surrogates and truncated sequences fail.
std::optional<std::u32string> decode_utf8(std::string_view bytes);
// The text with every byte that starts no well-formed character replaced
// by U+FFFD, for names that must be shown whatever bytes they hold.
std::string replace_invalid_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

}  // namespace brelk
