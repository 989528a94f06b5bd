#include "core/errors.h"

#include <algorithm>
#include <vector>

#include "core/runtime.h"
#include "core/strings_with_arrows.h"
#include "core/utf8.h"

namespace brelk {

namespace {

constexpr int32_t kBlock = 64;

bool starts_char(unsigned char b) { return (b & 0xC0) != 0x80; }

}  // namespace

Source::Source(std::string fn, std::string text) : fn(std::move(fn)), text(std::move(text)) {
    line_starts_.push_back(0);
    const auto* s = reinterpret_cast<const unsigned char*>(this->text.data());
    const size_t n = this->text.size();
    size_t i = 0;
    // ASCII, the usual text, is counted a byte at a time with nothing to note
    // but its lines.
    for (; i < n && s[i] < 0x80; ++i)
        if (s[i] == '\n') line_starts_.push_back(static_cast<int32_t>(i + 1));
    int32_t chars = static_cast<int32_t>(i);
    if (i < n) {
        blocks_.reserve((n - i) / kBlock + i / kBlock + 2);
        for (int32_t c = 0; c < chars; c += kBlock) blocks_.push_back(static_cast<uint32_t>(c));
        for (; i < n; ++i) {
            if (!starts_char(s[i])) continue;
            if (chars % kBlock == 0) blocks_.push_back(static_cast<uint32_t>(i));
            ++chars;
            if (s[i] == '\n') line_starts_.push_back(chars);
        }
        blocks_.shrink_to_fit();
    }
    length_ = chars;
    line_starts_.shrink_to_fit();
}

Source::Source(std::string fn, std::u32string_view text) : Source(std::move(fn), encode_utf8(text)) {}

size_t Source::byte_of(int32_t idx) const {
    if (idx <= 0) return 0;
    if (idx >= length_) return text.size();
    if (blocks_.empty()) return static_cast<size_t>(idx);
    size_t b = blocks_[static_cast<size_t>(idx / kBlock)];
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (int32_t k = idx % kBlock; k > 0; --k)
        do ++b;
        while (!starts_char(s[b]));
    return b;
}

int32_t Source::line_of(int32_t idx) const {
    if (idx <= 0) return 0;
    auto line = std::upper_bound(line_starts_.begin(), line_starts_.end(), idx) - 1;
    return static_cast<int32_t>(line - line_starts_.begin());
}

Position Source::position_of(int32_t idx) const {
    const int32_t ln = line_of(idx);
    return Position{idx, ln, idx - line_starts_[static_cast<size_t>(ln)]};
}

Error::Error(std::string error_name, Ref<Source> source, Position pos_start, Position pos_end,
             std::string details)
    : error_name(std::move(error_name)),
      source(std::move(source)),
      pos_start(pos_start),
      pos_end(pos_end),
      details(std::move(details)) {}

Error::~Error() = default;

namespace {

// Adds the error's excerpt to `out`, where the report is being made: an
// excerpt may be as long as the program's longest line, so it is not
// copied.
void append_excerpt(std::string& out, const Error& e) {
    if (e.source) append_with_arrows(out, *e.source, e.pos_start, e.pos_end);
}

// A report is shown as UTF-8 text whatever bytes the file's name holds.
std::string file_name(const Source* s) {
    return s ? shown_name(s->fn) : std::string("<unknown>");
}

// A block of frames (same file, line and function) repeated more times in
// a row than this, as a runaway recursion leaves, shows its first
// kShownRepeats times and then one line counting the rest. A block is one
// frame, or a few for functions or scripts that call each other in turn.
constexpr size_t kMaxRepeats = 10;
constexpr size_t kShownRepeats = 3;
constexpr size_t kMaxBlock = 4;

// Items `first` .. `first + length` shown in order: a block of `length`
// items repeated `times` times in a row (1 for an item on its own).
struct Segment {
    size_t first, length, times;
    bool collapsed() const { return times > kMaxRepeats; }
    size_t shown() const { return collapsed() ? kShownRepeats : times; }
};

// How `count` items, equal as `same(i, j)` says, are shown: each long
// repetition of a block as one segment, the smallest block first.
template <typename Same>
std::vector<Segment> segments(size_t count, Same same) {
    std::vector<Segment> out;
    for (size_t i = 0; i < count;) {
        Segment seg{i, 1, 1};
        for (size_t length = 1; length <= kMaxBlock && i + length <= count; ++length) {
            auto block_repeats = [&](size_t at) {
                for (size_t k = 0; k < length; ++k)
                    if (!same(i + k, at + k)) return false;
                return true;
            };
            size_t times = 1;
            while (i + (times + 1) * length <= count && block_repeats(i + times * length)) ++times;
            if (times > kMaxRepeats) {
                seg = {i, length, times};
                break;
            }
        }
        out.push_back(seg);
        i += seg.length * seg.times;
    }
    return out;
}

// The line that stands for the repetitions of a block not shown.
std::string repeated_line(size_t lines, size_t more) {
    return (lines == 1 ? std::string("  [Previous line")
                       : "  [Previous " + std::to_string(lines) + " lines") +
           " repeated " + std::to_string(more) + " more times]\n";
}

}  // namespace

std::string Error::as_string() const {
    std::string result = error_name + ": " + details + "\n";
    result += "File " + file_name(source.get()) + ", line " + std::to_string(pos_start.ln + 1);
    result += "\n\n";
    append_excerpt(result, *this);
    return result;
}

RTError::RTError(Ref<Source> source, Position pos_start, Position pos_end, std::string details,
                 Ref<Context> context)
    : Error("Runtime Error", std::move(source), pos_start, pos_end, std::move(details)),
      context(std::move(context)) {}

RTError::~RTError() = default;

std::string RTError::head() const {
    return generate_traceback() + error_name + ": " + details + (inner ? "\n" : "");
}

std::string RTError::tail() const {
    std::string out = "\n\n";
    append_excerpt(out, *this);
    return out;
}

// A script that runs itself nests its reports: each level's head, the
// innermost report, then each level's tail. Repeated levels collapse as a
// traceback's frames do (see segments).
std::string RTError::as_string() const {
    struct Level {
        std::string head, tail;
        bool operator==(const Level& o) const { return head == o.head && tail == o.tail; }
    };
    std::vector<Level> levels;  // outermost first
    const Error* innermost = this;
    for (auto* e = this; e && e->inner; e = dynamic_cast<const RTError*>(innermost)) {
        levels.push_back({e->head(), e->tail()});
        innermost = e->inner.get();
    }
    if (levels.empty()) return head() + tail();

    const std::vector<Segment> segs =
        segments(levels.size(), [&](size_t i, size_t j) { return levels[i] == levels[j]; });
    std::string result;
    for (const Segment& seg : segs) {
        std::string block;
        for (size_t k = 0; k < seg.length; ++k) block += levels[seg.first + k].head;
        for (size_t t = 0; t < seg.shown(); ++t) result += block;
        if (seg.collapsed())
            result +=
                repeated_line(static_cast<size_t>(std::count(block.begin(), block.end(), '\n')),
                              seg.times - kShownRepeats);
    }
    result += innermost->as_string();
    // The tails close the levels shown, innermost first.
    for (size_t i = segs.size(); i > 0; --i) {
        const Segment& seg = segs[i - 1];
        for (size_t t = 0; t < seg.shown(); ++t)
            for (size_t k = seg.length; k > 0; --k) result += levels[seg.first + k - 1].tail;
    }
    return result;
}

// The frames from the outermost to the one the error arose in, each at the
// place where execution stood in it.
std::string RTError::generate_traceback() const {
    struct Frame {
        const Source* src;
        int32_t ln;
        std::string_view name;
        bool operator==(const Frame& o) const {
            return src == o.src && ln == o.ln && name == o.name;
        }
    };
    std::vector<Frame> frames;  // innermost first
    // A runaway recursion leaves a million frames: the list is sized once.
    size_t depth = 0;
    for (const Context* ctx = context.get(); ctx; ctx = ctx->parent()) ++depth;
    frames.reserve(depth);
    const Source* src = source.get();
    Position pos = pos_start;
    for (const Context* ctx = context.get(); ctx; ctx = ctx->parent()) {
        frames.push_back({src, pos.ln, ctx->display_name()});
        pos = ctx->entry_source ? ctx->parent_entry_pos() : Position{};
        src = ctx->entry_source.get();
    }
    std::string result = "Traceback (most recent call last):\n";
    const size_t n = frames.size();
    // Outermost first: item i is frames[n - 1 - i].
    auto frame = [&](size_t i) -> const Frame& { return frames[n - 1 - i]; };
    for (const Segment& seg :
         segments(n, [&](size_t i, size_t j) { return frame(i) == frame(j); })) {
        std::string block;
        for (size_t k = 0; k < seg.length; ++k) {
            const Frame& f = frame(seg.first + k);
            block += "  File " + file_name(f.src) + ", line " + std::to_string(f.ln + 1) + ", in " +
                     std::string(f.name) + "\n";
        }
        for (size_t t = 0; t < seg.shown(); ++t) result += block;
        if (seg.collapsed()) result += repeated_line(seg.length, seg.times - kShownRepeats);
    }
    return result;
}

}  // namespace brelk
