#include "core/strings_with_arrows.h"

#include <algorithm>

namespace brelk {

namespace {

// Index of the first line feed at or after byte `from`, or the text's size.
size_t next_line_feed(const std::string& text, size_t from) {
    if (from >= text.size()) return text.size();
    size_t i = text.find('\n', from);
    return i == std::string::npos ? text.size() : i;
}

size_t count_chars(std::string_view bytes) {
    size_t n = 0;
    for (char c : bytes) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string string_with_arrows(const Source& source, const Position& pos_start,
                               const Position& pos_end) {
    std::string result;
    append_with_arrows(result, source, pos_start, pos_end);
    return result;
}

std::string string_with_arrows(std::u32string_view text, const Position& pos_start,
                               const Position& pos_end) {
    return string_with_arrows(Source("", text), pos_start, pos_end);
}

// Lines are found by their line feeds, one byte each, so the work is in
// bytes; only columns count characters.
void append_with_arrows(std::string& result, const Source& source, const Position& pos_start,
                        const Position& pos_end) {
    const std::string& text = source.text;
    // The last line feed before the span's start, or 0. A span past the end
    // of the text (the end-of-input token) searches the whole text.
    size_t idx_start = 0;
    if (pos_start.idx > 0) {
        const size_t limit = source.byte_of(std::min(pos_start.idx, source.length()));
        if (limit > 0) {
            size_t i = text.rfind('\n', limit - 1);
            if (i != std::string::npos) idx_start = i;
        }
    }
    size_t idx_end = next_line_feed(text, idx_start + 1);

    const int64_t line_count = int64_t{pos_end.ln} - pos_start.ln + 1;
    for (int64_t i = 0; i < line_count; ++i) {
        const size_t lo = std::min(idx_start, text.size());
        const size_t hi = std::max(lo, std::min(idx_end, text.size()));
        const std::string_view line(text.data() + lo, hi - lo);

        const int64_t col_start = i == 0 ? pos_start.col : 0;
        const int64_t col_end = i == line_count - 1
                                    ? pos_end.col
                                    : static_cast<int64_t>(count_chars(line)) - 1;
        // A one-line excerpt is sized at once: its line may be as long as
        // the whole program.
        if (line_count == 1)
            result.reserve(result.size() + line.size() + 1 +
                           static_cast<size_t>(std::max<int64_t>(col_end, 0)));

        for (char c : line)
            if (c != '\t') result.push_back(c);
        result.push_back('\n');
        if (col_start > 0) result.append(static_cast<size_t>(col_start), ' ');
        if (col_end > col_start) result.append(static_cast<size_t>(col_end - col_start), '^');

        idx_start = idx_end;
        idx_end = next_line_feed(text, idx_start + 1);
    }
}

}  // namespace brelk
