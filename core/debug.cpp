#include "core/debug.h"

#include "core/basic.h"
#include "core/nodes.h"
#include "core/reads.h"
#include "core/runtime.h"
#include "core/state.h"

namespace brelk {

const std::string& StatementPoint::file() const { return statement->program()->source->fn; }
int StatementPoint::line() const { return statement->pos_start().ln + 1; }
int StatementPoint::column() const { return statement->pos_start().col + 1; }

void set_statement_hook(StatementHook* hook) {
    CoreState& s = core_state;
    // Calls without frames run a function's statements unseen: they stand
    // aside while a hook is set, as they do while a failed one runs again.
    if (hook && !s.hook) ++s.frameless_paused;
    if (!hook && s.hook) --s.frameless_paused;
    s.hook = hook;
}

StatementHook* statement_hook() { return core_state.hook; }

void report_statement(const Node* statement, Context* frame) {
    core_state.hook->at_statement(StatementPoint{statement, frame, core_state.call_depth});
}

namespace {

// The text cut to at most `max` bytes, at a character's start, with "..."
// when anything was cut.
std::string cut(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "...";
}

// A value as a list shows it among its elements, where a string is quoted
// and so told apart from a number.
std::string shown(const Value* v, size_t max) {
    // The form is built whole; one too large for a string still shows.
    std::optional<std::string> text = v->quoted_within_cap();
    return text ? cut(std::move(*text), max) : "...";
}

}  // namespace

std::vector<FrameView> frames_of(const Context* frame, size_t max_value_chars) {
    std::vector<FrameView> out;
    for (const Context* c = frame; c; c = c->parent()) {
        FrameView view;
        view.name = std::string(c->display_name());
        if (c->entry_source) {
            view.file = c->entry_source->fn;
            const Position entry = c->parent_entry_pos();
            view.line = entry.ln + 1;
            view.column = entry.col + 1;
        }
        if (c->symbol_table) {
            const bool top = c->symbol_table->is_global();
            for (const auto& [name, value] : c->symbol_table->bindings()) {
                if (top && holds_predefined(name, value)) continue;
                view.names.emplace_back(name->name, shown(value, max_value_chars));
            }
        }
        out.push_back(std::move(view));
    }
    return out;
}

std::optional<FoundName> find_name(const Context* frame, std::string_view name,
                                   size_t max_value_chars) {
    const Symbol* symbol = intern(name);
    // A frame without a table of its own (one only tracebacks read) binds
    // nothing; the lookup goes on outward, as the evaluator's does.
    size_t index = 0;
    for (const Context* c = frame; c; c = c->parent(), ++index) {
        if (!c->symbol_table) continue;
        if (const Value* v = c->symbol_table->get_own(symbol))
            return FoundName{index, shown(v, max_value_chars)};
    }
    return std::nullopt;
}

Stepper::Stepper(OnPause on_pause, bool run_to_break)
    : on_pause_(std::move(on_pause)), mode_(run_to_break ? Command::Continue : Command::Into) {}

void Stepper::break_at(std::string file, int line) { breaks_.emplace_back(std::move(file), line); }

bool Stepper::should_pause(const StatementPoint& point) const {
    switch (mode_) {
        case Command::Into: return true;
        case Command::Over:
            if (point.depth <= depth_) return true;
            break;
        case Command::Out:
            if (point.depth < depth_) return true;
            break;
        case Command::Continue:
        case Command::Stop: break;
    }
    for (const auto& [file, line] : breaks_)
        if (line == point.line() && file == point.file()) return true;
    return false;
}

void Stepper::at_statement(const StatementPoint& point) {
    if (mode_ == Command::Stop || !should_pause(point)) return;
    mode_ = on_pause_(point);
    depth_ = point.depth;
    if (mode_ == Command::Stop) request_stop();
}

}  // namespace brelk
