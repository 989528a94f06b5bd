// UTF-8 conversions used at the edges of the core.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelk {

// Strict decoding: overlong forms, surrogates and truncated sequences fail.
std::optional<std::u32string> decode_utf8(std::string_view bytes);
// Whether decode_utf8 would succeed, without making the decoded text.
bool valid_utf8(std::string_view bytes);
// A name (of a file, a script) as every message shows it: bytes that start
// no well-formed character, and NUL, which would end the text for many
// readers, each become U+FFFD.
std::string shown_name(std::string_view bytes);
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

}  // namespace brelk
