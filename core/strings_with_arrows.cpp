#include "core/strings_with_arrows.h"

#include <algorithm>

#include "core/utf8.h"

namespace brelk {

namespace {

// Index of the first line feed at or after `from`, or the text's length.
size_t next_line_feed(const std::u32string& text, size_t from) {
    if (from >= text.size()) return text.size();
    size_t i = text.find(U'\n', from);
    return i == std::u32string::npos ? text.size() : i;
}

}  // namespace

std::string string_with_arrows(const std::u32string& text, const Position& pos_start,
                               const Position& pos_end) {
    std::string result;
    append_with_arrows(result, text, pos_start, pos_end);
    return result;
}

void append_with_arrows(std::string& result, const std::u32string& text, const Position& pos_start,
                        const Position& pos_end) {
    // The last line feed before the span's start, or 0. A span past the end
    // of the text (the end-of-input token) searches the whole text.
    size_t idx_start = 0;
    if (pos_start.idx > 0) {
        size_t limit = std::min(static_cast<size_t>(pos_start.idx), text.size());
        if (limit > 0) {
            size_t i = text.rfind(U'\n', limit - 1);
            if (i != std::u32string::npos) idx_start = i;
        }
    }
    size_t idx_end = next_line_feed(text, idx_start + 1);

    const int64_t line_count = int64_t{pos_end.ln} - pos_start.ln + 1;
    for (int64_t i = 0; i < line_count; ++i) {
        const size_t lo = std::min(idx_start, text.size());
        const size_t hi = std::max(lo, std::min(idx_end, text.size()));
        const std::u32string_view line(text.data() + lo, hi - lo);

        const int64_t col_start = i == 0 ? pos_start.col : 0;
        const int64_t col_end =
            i == line_count - 1 ? pos_end.col : static_cast<int64_t>(line.size()) - 1;
        // A one-line excerpt is sized at once: its line may be as long as
        // the whole program.
        if (line_count == 1)
            result.reserve(result.size() + line.size() + 1 +
                           static_cast<size_t>(std::max<int64_t>(col_end, 0)));

        for (char32_t c : line)
            if (c != U'\t') append_utf8(result, c);
        result.push_back('\n');
        if (col_start > 0) result.append(static_cast<size_t>(col_start), ' ');
        if (col_end > col_start) result.append(static_cast<size_t>(col_end - col_start), '^');

        idx_start = idx_end;
        idx_end = next_line_feed(text, idx_start + 1);
    }
}

}  // namespace brelk
