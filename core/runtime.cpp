#include "core/runtime.h"

#include "core/routes.h"

namespace brelk {

static_assert(alignof(Context) <= detail::kGranule, "the small-object pool aligns to its granule");
// Every frame that outlives its call for its values' tracebacks costs this.
static_assert(sizeof(Context) == 64);
// And every frame of a call in progress this too.
static_assert(sizeof(SymbolTable) == 144);

namespace {

// Every name ever bound in the global table, so it can be emptied.
std::vector<Symbol*>& globally_bound() {
    static auto* names = new std::vector<Symbol*>();
    return *names;
}

}  // namespace

#if defined(BRELK_SWITCHABLE_ROUTES)
namespace detail {
#if defined(BRELK_GENERAL_ROUTES)
bool fast_routes_on = false;
#else
bool fast_routes_on = true;
#endif
}  // namespace detail

void set_fast_routes(bool on) { detail::fast_routes_on = on; }
#endif

// ---------------------------------------------------------------- SymbolTable

SymbolTable::~SymbolTable() { clear(); }

Value* SymbolTable::get(const Symbol* name) const {
    // Every chain of tables ends in the global table: a name no other table
    // binds is found there at once, by every route, so that a lookup costs
    // nothing per call in progress and the general route stays linear.
    if (name->local_bindings == 0) return name->global_value;
    if (fast_routes() && !global()) {
        // Most names a body reads are its own.
        if (Value* own = get_own(name)) return own;
        return get_outward(name);
    }
    return get_from(this, name);
}

Value* SymbolTable::get_outward(const Symbol* name) const {
    if (global()) return nullptr;  // get_own has looked
    // No table outward on this chain binds the name, though some table off
    // it (a frame a function value keeps) does.
    if (!chain_current()) sum_chain();
    if (!(chain_bits_ & name->scope_bit)) return name->global_value;
    if (outward_name_ == name) return outward_value_;
    for (const SymbolTable* t = parent; t; t = t->parent) {
        // The global table's bindings may change while this code runs (a
        // script that RUN starts binds there), so they are not kept.
        if (t->global()) return name->global_value;
        if (!(t->own_bits_ & name->scope_bit)) continue;
        for (const auto& b : t->bindings_) {
            if (b.first == name) {
                outward_name_ = name;
                outward_value_ = b.second.get();
                return outward_value_;
            }
        }
    }
    return nullptr;
}

Value* SymbolTable::get_from(const SymbolTable* t, const Symbol* name) {
    for (; t; t = t->parent) {
        if (t->global()) {
            if (name->global_value) return name->global_value;
            continue;
        }
        // A table none of whose names shares the name's bit cannot bind it.
        if (!(t->own_bits_ & name->scope_bit)) continue;
        for (const auto& b : t->bindings_)
            if (b.first == name) return b.second.get();
    }
    return nullptr;
}

void SymbolTable::set(Symbol* name, Ref<Value> value) {
    if (global()) {
        Value* old = name->global_value;
        if (!old) globally_bound().push_back(name);
        name->global_value = value.leak();
        if (old) Ref<Value>::adopt(old);  // released here
        return;
    }
    for (auto& b : bindings_) {
        if (b.first == name) {
            b.second = std::move(value);
            return;
        }
    }
    bindings_.emplace_back(name, std::move(value));
    note_bound(name);
}

void SymbolTable::remove(Symbol* name) {
    if (global()) {
        if (Value* old = name->global_value) {
            name->global_value = nullptr;
            Ref<Value>::adopt(old);
        }
        return;
    }
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
        if (it->first == name) {
            --name->local_bindings;
            bindings_.erase(it);
            return;
        }
    }
}

std::vector<std::pair<const Symbol*, Value*>> SymbolTable::bindings() const {
    std::vector<std::pair<const Symbol*, Value*>> out;
    if (global()) {
        for (const Symbol* name : globally_bound())
            if (name->global_value) out.emplace_back(name, name->global_value);
    } else {
        for (const auto& b : bindings_) out.emplace_back(b.first, b.second.get());
    }
    return out;
}

void SymbolTable::clear_globals() {
    std::vector<Symbol*> names = std::move(globally_bound());
    globally_bound().clear();
    for (Symbol* name : names) {
        if (Value* old = name->global_value) {
            name->global_value = nullptr;
            Ref<Value>::adopt(old);
        }
    }
}

// ---------------------------------------------------------------- Context

Context::Context(std::string_view display_name, Context* parent, Ref<Source> entry_source,
                 int32_t parent_entry_idx, SymbolTable* table_parent)
    : Object(ObjKind::Context),
      entry_source(std::move(entry_source)),
      parent_entry_idx(parent_entry_idx),
      symbol_table(nullptr),
      parent_(parent),
      display_name_(name_text(display_name)) {
    set_flag(kInCall, true);
    take_table();
    symbol_table->parent = table_parent;
    if (parent) {
        ++parent->function_refs;
        set_flag(kCountedInParent, true);
    }
}

Context::Context(std::string_view display_name, SymbolTable* table)
    : Object(ObjKind::Context),
      symbol_table(table),
      display_name_(name_text(display_name)) {}

Context::~Context() {
    if (flag(kCountedInParent)) parent_->release_function_ref();
    drop_parent();
    if (own_table()) give_back_table();
}

// A frame's table comes from the small-object pool, as the frame does, so
// that a table given back serves the next frame that needs one; it is part
// of the frame, not one more object made. The frame holds its one count,
// which only a collection in progress adds to.
void Context::take_table() {
    static_assert(alignof(SymbolTable) <= detail::kGranule, "the pool aligns to its granule");
    symbol_table = ::new (detail::pool_allocate(sizeof(SymbolTable))) SymbolTable(nullptr);
    symbol_table->retain();
    set_flag(kOwnsTable, true);
}

void Context::give_back_table() {
    SymbolTable* table = symbol_table;
    set_flag(kOwnsTable, false);
    symbol_table = nullptr;
    if (!table->release_last()) return;
    table->~SymbolTable();
    detail::pool_free(table, sizeof(SymbolTable));
}

void Context::drop_parent() {
    Context* old = parent_;
    const bool counted = flag(kParentCounted);
    if (flag(kRemembered)) old->forget_child(this);
    parent_ = nullptr;
    set_flag(kParentCounted, false);
    if (counted) Ref<Context>::adopt(old).reset();
}

void Context::set_parent(Context* parent) {
    if (parent_ == parent && flag(kParentCounted)) return;
    if (parent) parent->retain();
    drop_parent();
    parent_ = parent;
    set_flag(kParentCounted, parent != nullptr);
}

void Context::keep_bindings() {
    // A function value made in the call can still reach the bindings, and
    // through them, perhaps, itself.
    own_table()->retrack();
    set_flag(kKeptBindings, true);
}

void Context::reenter_as(std::string_view display_name, Context* new_parent,
                         const Ref<Source>& source, int32_t entry_idx, SymbolTable* table_parent) {
    // A frame kept for reuse outlived its call, so it keeps counting its link.
    set_parent(new_parent);
    if (entry_source != source) entry_source = source;
    parent_entry_idx = entry_idx;
    display_name_ = name_text(display_name);
    reenter(table_parent);
}

void Context::gc_clear() {
    // Frames in their calls are held by the evaluator, never collected.
    BRELK_ASSERT(!flag(kInCall));
    if (SymbolTable* own = own_table()) own->clear();
    if (flag(kCountedInParent)) {
        parent_->release_function_ref();
        set_flag(kCountedInParent, false);
    }
    drop_parent();
}

}  // namespace brelk
