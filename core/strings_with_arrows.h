// The caret excerpt of an error report.
#pragma once

#include <string>
#include <string_view>

#include "core/errors.h"

namespace brelk {

// Repeats the lines of the text that the span covers, each followed by a row
// of carets under the characters in the span; tabs are removed afterwards.
// The result is UTF-8 and has no line feed after its last row.
std::string string_with_arrows(const Source& source, const Position& pos_start,
                               const Position& pos_end);
std::string string_with_arrows(std::u32string_view text, const Position& pos_start,
                               const Position& pos_end);
// The same, added to the end of `out`.
void append_with_arrows(std::string& out, const Source& source, const Position& pos_start,
                        const Position& pos_end);

}  // namespace brelk
