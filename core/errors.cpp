#include "core/errors.h"

#include "core/runtime.h"
#include "core/strings_with_arrows.h"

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

std::string file_name(const Source* s) { return s ? s->fn : std::string("<unknown>"); }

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

std::string RTError::as_string() const {
    std::string result = generate_traceback();
    result += error_name + ": " + details;
    result += "\n\n";
    result += excerpt(*this);
    return result;
}

// The frames from the outermost to the one the error arose in, each at the
// place where execution stood in it.
std::string RTError::generate_traceback() const {
    std::vector<std::string> lines;
    const Source* src = source.get();
    Position pos = pos_start;
    for (const Context* ctx = context.get(); ctx; ctx = ctx->parent()) {
        lines.push_back("  File " + file_name(src) + ", line " + std::to_string(pos.ln + 1) +
                        ", in " + std::string(ctx->display_name()) + "\n");
        pos = ctx->parent_entry_pos;
        src = ctx->entry_source.get();
    }
    std::string result = "Traceback (most recent call last):\n";
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) result += *it;
    return result;
}

}  // namespace brelk
