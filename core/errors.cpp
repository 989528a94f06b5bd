#include "core/errors.h"

#include <algorithm>
#include <vector>

#include "core/runtime.h"
#include "core/strings_with_arrows.h"
#include "core/utf8.h"

namespace brelk {

Error::Error(std::string error_name, Ref<Source> source, Position pos_start, Position pos_end,
             std::string details)
    : error_name(std::move(error_name)),
      source(std::move(source)),
      pos_start(pos_start),
      pos_end(pos_end),
      details(std::move(details)) {}

Error::~Error() = default;

namespace {

std::string excerpt(const Error& e) {
    if (!e.source) return "";
    return string_with_arrows(e.source->text, e.pos_start, e.pos_end);
}

// A report is shown as UTF-8 text whatever bytes the file's name holds.
std::string file_name(const Source* s) {
    return s ? shown_name(s->fn) : std::string("<unknown>");
}

// A run of more identical frames than this (same file, line and function),
// as a runaway recursion leaves, shows its first kShownRepeats frames and
// then one line counting the rest.
constexpr size_t kMaxRepeats = 10;
constexpr size_t kShownRepeats = 3;

}  // namespace

std::string Error::as_string() const {
    std::string result = error_name + ": " + details + "\n";
    result += "File " + file_name(source.get()) + ", line " + std::to_string(pos_start.ln + 1);
    result += "\n\n";
    result += excerpt(*this);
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

std::string RTError::tail() const { return "\n\n" + excerpt(*this); }

// A script that runs itself nests its reports: each level's head, the
// innermost report, then each level's tail. A run of more identical levels
// than kMaxRepeats shows its first kShownRepeats and one line counting the
// rest, as a traceback does with its frames.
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

    struct Run {
        size_t first, length;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < levels.size();) {
        size_t n = 1;
        while (i + n < levels.size() && levels[i + n] == levels[i]) ++n;
        runs.push_back({i, n});
        i += n;
    }
    std::string result;
    for (const Run& r : runs) {
        const Level& l = levels[r.first];
        if (r.length > kMaxRepeats) {
            for (size_t k = 0; k < kShownRepeats; ++k) result += l.head;
            const size_t lines = static_cast<size_t>(std::count(l.head.begin(), l.head.end(), '\n'));
            result += "  [Previous " + std::to_string(lines) + " lines repeated " +
                      std::to_string(r.length - kShownRepeats) + " more times]\n";
        } else {
            for (size_t k = 0; k < r.length; ++k) result += l.head;
        }
    }
    result += innermost->as_string();
    for (size_t i = runs.size(); i > 0; --i) {
        const Run& r = runs[i - 1];
        const size_t shown = r.length > kMaxRepeats ? kShownRepeats : r.length;
        for (size_t k = 0; k < shown; ++k) result += levels[r.first].tail;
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
    const Source* src = source.get();
    Position pos = pos_start;
    for (const Context* ctx = context.get(); ctx; ctx = ctx->parent()) {
        frames.push_back({src, pos.ln, ctx->display_name()});
        pos = ctx->parent_entry_pos;
        src = ctx->entry_source.get();
    }
    std::string result = "Traceback (most recent call last):\n";
    for (size_t i = frames.size(); i > 0;) {
        const Frame& f = frames[i - 1];
        size_t run = 1;
        while (run < i && frames[i - 1 - run] == f) ++run;
        const std::string line = "  File " + file_name(f.src) + ", line " +
                                 std::to_string(f.ln + 1) + ", in " + std::string(f.name) + "\n";
        if (run > kMaxRepeats) {
            for (size_t k = 0; k < kShownRepeats; ++k) result += line;
            result += "  [Previous line repeated " + std::to_string(run - kShownRepeats) +
                      " more times]\n";
        } else {
            for (size_t k = 0; k < run; ++k) result += line;
        }
        i -= run;
    }
    return result;
}

}  // namespace brelk
