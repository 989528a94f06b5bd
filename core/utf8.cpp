/*
 * Converts text between UTF-8 bytes and 32-bit characters. Decoding, validation and the cleaning
 * of names share one walk over the bytes and differ only in the callbacks they hand it, so they
 * agree on what is well formed. Encoding appends one character at a time.
 */
#include "core/utf8.h"

namespace brelk {

namespace {

// The length of the one well-formed sequence at the start of `s`, with its
// character in `c`; 0 when the bytes there are not one.
size_t decode_one(const unsigned char* s, size_t n, char32_t& c) {
    // Read before `n` is looked at, so the caller must pass at least one byte.
    const unsigned char b = s[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    size_t len;
    char32_t min;
    // The lead byte's top bits give the length; `min` is the smallest character that needs that
    // many bytes.
    if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cb = s[k];
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    // C0 80 yields 0, below its `min` of 0x80, and ED A0 80 yields the surrogate 0xD800; both are
    // refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

// Calls good(c, bytes) for each well-formed character and bad(byte) for
// each byte that starts none; stops when either returns false.
template <typename Good, typename Bad>
void walk_utf8(std::string_view bytes, Good good, Bad bad) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        char32_t c;
        const size_t len = decode_one(s + i, n - i, c);
        // A failure skips one byte only, so E2 82 41 reports E2 and 82 as bad, then gives 'A'.
        if (len == 0 ? !bad(bytes[i]) : !good(c, bytes.substr(i, len))) return;
        i += len == 0 ? 1 : len;
    }
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    bool ok = true;
    // The assignment's value is false, so the first bad byte both records the failure and ends the
    // walk.
    walk_utf8(
        bytes, [&](char32_t c, std::string_view) { return out.push_back(c), true; },
        [&](char) { return ok = false; });
    if (!ok) return std::nullopt;
    return out;
}

bool valid_utf8(std::string_view bytes) {
    bool ok = true;
    walk_utf8(bytes, [](char32_t, std::string_view) { return true; }, [&](char) { return ok = false; });
    return ok;
}

std::string shown_name(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    walk_utf8(
        bytes,
        [&](char32_t c, std::string_view seq) {
            // Good sequences are copied as they stand, without re-encoding.
            return out.append(c == 0 ? std::string_view("\xEF\xBF\xBD") : seq), true;
        },
        [&](char) { return out.append("\xEF\xBF\xBD"), true; });
    return out;
}

// The character's range is not checked here. U+00E9 takes the second branch: 0xC0 | 3 is C3, 0x80
// | 0x29 is A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    // Exact for ASCII only; other characters make the string grow.
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

}  // namespace brelk
