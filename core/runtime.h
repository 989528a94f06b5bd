// Run-time results, contexts (frames) and symbol tables (scopes).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/invariant.h"
#include "core/small_vec.h"
#include "core/object.h"
#include "core/routes.h"
#include "core/symbol.h"
#include "core/values.h"

namespace brelk {

// What every evaluation step hands back: a value, or one control signal
// (an error, a RETURN value, CONTINUE or BREAK) travelling up. A record
// carries at most one signal, so the signal is kept as one tag, and a
// RETURN's value travels in `value`; func_return_value() and the loop flags
// read them back.
struct [[nodiscard]] RTResult {
    enum class Signal : uint8_t { None, Error, Return, Continue, Break };

    Ref<Value> value;
    Ref<RTError> error;
    Signal signal = Signal::None;

    Value* func_return_value() const {
        return signal == Signal::Return ? value.get() : nullptr;
    }
    bool loop_should_continue() const { return signal == Signal::Continue; }
    bool loop_should_break() const { return signal == Signal::Break; }

    void reset() {
        value.reset();
        error.reset();
        signal = Signal::None;
    }
    // Takes over the other record's signal (clearing any this one held)
    // and hands back its value; a record with a signal has none to give.
    Ref<Value> register_(RTResult&& res) {
        signal = res.signal;
        error = std::move(res.error);
        if (signal == Signal::None) return std::move(res.value);
        if (signal == Signal::Return) value = std::move(res.value);
        return nullptr;
    }
    [[gnu::always_inline]] RTResult& success(Ref<Value> v) {
        error.reset();
        signal = Signal::None;
        value = std::move(v);
        return *this;
    }
    RTResult& success_return(Ref<Value> v) {
        error.reset();
        signal = Signal::Return;
        value = std::move(v);
        return *this;
    }
    RTResult& success_continue() {
        reset();
        signal = Signal::Continue;
        return *this;
    }
    RTResult& success_break() {
        reset();
        signal = Signal::Break;
        return *this;
    }
    RTResult& failure(Ref<RTError> e) {
        value.reset();
        signal = Signal::Error;
        error = std::move(e);
        return *this;
    }
    bool should_return() const { return signal != Signal::None; }
};

// Names to values, with a link to the next table outward. The one global
// table keeps its bindings on the symbols themselves, so a global lookup is
// a pointer read.
//
// A call's table is held by its frame alone, and joins the cycle
// collector's lists when the frame outlives its call with bindings left:
// a function value bound there may refer back to the frame.
class SymbolTable : public Container {
public:
    explicit SymbolTable(SymbolTable* parent = nullptr, bool global = false)
        : Container(ObjKind::SymbolTable, false), parent(parent) {
        set_bit(kGlobal, global);
        set_bit(kChainCurrent, global);
    }
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // The value bound to the name here or in the nearest table outward.
    Value* get(const Symbol* name) const;
    // The same, once get_own(name) has found nothing.
    Value* get_outward(const Symbol* name) const;
    // The value of this table's first binding when it binds the name (a
    // call's first argument), else null: a quick look before get().
    Value* first_binding(const Symbol* name) const {
        return bindings_.size() != 0 && bindings_[0].first == name ? bindings_[0].second.get()
                                                                   : nullptr;
    }
    // The value bound to the name in this table itself.
    Value* get_own(const Symbol* name) const {
        if (global()) return name->global_value;
        for (const auto& b : bindings_)
            if (b.first == name) return b.second.get();
        return nullptr;
    }
    // Binds in this table only.
    void set(Symbol* name, Ref<Value> value);
    void remove(Symbol* name);
    // Binds a name this non-global table does not hold yet.
    void add_new(Symbol* name, Ref<Value> value) {
        bindings_.emplace_back(name, std::move(value));
        note_bound(name);
    }
    // Drops every binding of a non-global table.
    void clear() {
        // Releasing a value never touches this table, so it can be emptied in place.
        for (const auto& b : bindings_) --b.first->local_bindings;
        bindings_.clear();
        own_bits_ = 0;
    }

    // The call whose code runs in this table has ended (see sum_chain).
    void leave_chain() { set_bit(kChainCurrent, false); }
    bool empty() const { return bindings_.empty(); }
    // Drops every binding of the global table.
    void clear_globals();

    SymbolTable* parent;
    bool is_global() const { return global(); }
    // Every binding of this table, in the order first bound: for readers
    // that show a frame's names.
    std::vector<std::pair<const Symbol*, Value*>> bindings() const;
    // For the cycle collector.
    template <typename F>
    void for_each_value(F&& f) const {
        for (const auto& b : bindings_) f(b.second.get());
    }

private:
    // The value bound to the name in `t` or the nearest table outward of it.
    static Value* get_from(const SymbolTable* t, const Symbol* name);
    // Names are only looked up in the table whose code runs (a call's body,
    // or a program's top level). While it runs, the tables outward cannot
    // bind anything new (their code waits for this call), so the bits of
    // every name bound along the chain can be summed once, at the first
    // lookup that looks outward, and kept up to date by this table's own
    // bindings until leave_chain().
    void sum_chain() const {
        chain_bits_ = own_bits_ | chain_bits_of(parent);
        set_bit(kChainCurrent, true);
        outward_name_ = nullptr;
    }
    void note_bound(const Symbol* name) {
        ++name->local_bindings;
        own_bits_ |= name->scope_bit;
        chain_bits_ |= name->scope_bit;
    }
    // The bits of the names bound along the chain from `t` outward: a
    // table whose code runs holds its sum; one whose call has ended (a
    // function value's context, called again) is summed afresh, for the
    // tables outward of it may have bound more since.
    static uint64_t chain_bits_of(const SymbolTable* t) {
        uint64_t bits = 0;
        for (; t && !t->chain_current(); t = t->parent) bits |= t->own_bits_;
        return t ? bits | t->chain_bits_ : bits;
    }

    // The table's flags, in the header's spare byte.
    enum Bit : uint8_t {
        kGlobal = 1,
        // Whether chain_bits_ covers every name bound along the chain
        // (always, for the global table, which binds on the symbols
        // themselves).
        kChainCurrent = 2,
    };
    bool bit(Bit b) const { return kind_bits_ & b; }
    void set_bit(Bit b, bool on) const { kind_bits_ = on ? kind_bits_ | b : kind_bits_ & ~b; }
    bool global() const { return bit(kGlobal); }
    bool chain_current() const { return bit(kChainCurrent); }
    uint64_t own_bits_ = 0;            // the scope bits of the names bound here
    mutable uint64_t chain_bits_ = 0;  // and along the chain outward
    // The last name found bound in a table outward, and its value, kept
    // for the same reason while chain_bits_ is: a name read in a loop
    // through a long chain of calls is looked for once.
    mutable const Symbol* outward_name_ = nullptr;
    mutable Value* outward_value_ = nullptr;
    SmallVec<std::pair<const Symbol*, Ref<Value>>, 4> bindings_;
};

// One frame of execution: the top level of a program, or one call.
//
// While a call runs, its frame's parent is the frame the call was made in
// (or the callee's context), which the evaluator keeps alive for at least as
// long; so the link is not counted then. A frame that outlives its call
// counts its link from then on (hold_parent), for the tracebacks that may
// still walk it. A frame that nothing refers to once its call has ended is
// kept aside and serves a later call.
//
// Once its call has ended, a frame that no function value refers to is
// read only by tracebacks: its name, parent and entry position. Two such
// frames that agree in those are as good as one, so a parent remembers the
// last few of its children that outlived their calls (without holding
// them), and a new call that would make a frame just like one of them runs
// in that one instead. A value made at recursion depth d then shares the
// chain of d frames with every value made along the same path of calls,
// rather than keeping d frames of its own.
class Context : public Object {
    // The frame's flags (see Flag), first, in the header's spare byte.
    uint8_t flags_ = 0;

public:
    // A call's frame, in its call: it gets its own table whose parent is the
    // parent frame's.
    Context(std::string_view display_name, Context* parent, Ref<Source> entry_source,
            int32_t parent_entry_idx, SymbolTable* table_parent);
    // The top level of a program, over the global table.
    Context(std::string_view display_name, SymbolTable* table);
    ~Context();

    std::string_view display_name() const { return display_name_; }
    // Whether a call runs in this frame now.
    bool in_call() const { return flag(kInCall); }
    Context* parent() const { return parent_; }
    Ref<Source> entry_source;  // the text parent_entry_pos points into
    // Where in its parent's text the frame was entered, by character index.
    int32_t parent_entry_idx = 0;
    Position parent_entry_pos() const { return entry_source->position_of(parent_entry_idx); }
    // How many function values and child frames refer to this frame. While
    // none do, nothing can look names up in this frame's table once its call
    // has ended, so the call may drop the table's bindings then. (Beside
    // the index: a frame outlives its call for as long as values made in it,
    // so it is kept small.)
    uint32_t function_refs = 0;
    // The frame's table: a call's own, none for a call's frame once it is
    // read only by tracebacks (see drop_table), or the global one for the
    // top level.
    SymbolTable* symbol_table;

    // Drops one of those references.
    void release_function_ref() {
        BRELK_ASSERT(function_refs != 0);
        --function_refs;
    }

    // Binds a call's argument in a table known not to hold the name yet.
    void bind_argument(Symbol* name, Ref<Value> value) {
        BRELK_ASSERT(flag(kInCall) && flag(kOwnsTable));
        symbol_table->add_new(name, std::move(value));
    }

    // Starts a call in a frame that was put aside (see park).
    void start(std::string_view display_name, Context* parent, const Ref<Source>& source,
               int32_t entry_idx, SymbolTable* table_parent) {
        // Only a frame put aside, which let go of its parent.
        BRELK_ASSERT(parent_ == nullptr && !flag(kParentCounted));
        parent_ = parent;  // not counted while the call runs
        if (entry_source != source) entry_source = source;
        parent_entry_idx = entry_idx;
        display_name_ = name_text(display_name);
        reenter(table_parent);
    }
    // Ends a call's frame: drops its bindings unless something may still
    // look names up through it.
    void end_call() {
        BRELK_ASSERT(flag(kInCall) && flag(kOwnsTable));
        set_flag(kInCall, false);
        symbol_table->leave_chain();
        if (function_refs != 0 && !(fast_routes() && only_own_functions_refer()))
            return keep_bindings();
        symbol_table->clear();
        // Only the parent chain is left, and that cannot close a cycle; nor
        // will this frame ever look a name up through its parent again.
        if (flag(kCountedInParent)) {
            parent_->release_function_ref();
            set_flag(kCountedInParent, false);
        }
    }
    // Makes the link to the parent a counted one, for a frame that outlives
    // its call.
    void hold_parent() {
        if (parent_ && !flag(kParentCounted)) {
            parent_->retain();
            set_flag(kParentCounted, true);
        }
    }

    // Remembers a child frame that outlived its call and counts its link to
    // this frame, so that a later call that would make the same frame can
    // take it (see held_child).
    void remember_child(Context* child) {
        BRELK_ASSERT(child->parent_ == this && child->flag(kParentCounted));
        if (child->flag(kRemembered)) return;
        // The two places are taken in turn.
        Context*& slot = held_children_[flag(kNextChild)];
        set_flag(kNextChild, !flag(kNextChild));
        if (slot) slot->set_flag(kRemembered, false);
        slot = child;
        child->set_flag(kRemembered, true);
    }
    // A remembered child that a call entered at `entry_pos` of `source`,
    // showing `display_name`, may run in: one that differs from a new frame
    // of that call only in its identity, which nothing can observe. Null
    // when there is none.
    Context* held_child(const Ref<Source>& source, int32_t entry_idx,
                        std::string_view display_name) const {
        // The entry position tells most calls apart at once.
        for (Context* c : held_children_) {
            if (c && c->parent_entry_idx == entry_idx &&
                c->display_name_ == display_name.data() && c->entry_source == source &&
                c->idle())
                return c;
        }
        return nullptr;
    }

    // An ended frame whose bindings are gone, that no function value or
    // frame refers to, and that nothing can look names up through, differs
    // from a new frame of the same call only in its identity, which nothing
    // can observe. Such a frame may serve the next call from the same place
    // with the same parent and name, instead of a new one.
    bool reusable_for(const Context* parent_ctx, std::string_view name) const {
        return idle() && parent_ == parent_ctx && display_name_ == name.data();
    }
    // Such a frame that nothing else holds may serve any call, once
    // renamed and moved.
    bool recyclable() const { return idle() && ref_count() == 1; }
    // Starts a call in a frame whose last call has ended, below the table
    // `table_parent` (the parent frame's, which may have changed since).
    void reenter(SymbolTable* table_parent) {
        // A frame starts a call only when nothing is left of its last one.
        BRELK_ASSERT(idle());
        if (!own_table()) take_table();
        symbol_table->parent = table_parent;
        set_flag(kInCall, true);
        if (parent_) {
            ++parent_->function_refs;
            set_flag(kCountedInParent, true);
        }
    }
    void reenter_as(std::string_view display_name, Context* parent, const Ref<Source>& entry_source,
                    int32_t parent_entry_idx, SymbolTable* table_parent);
    // Gives back the table of an ended frame that only tracebacks can read
    // any more: nothing can look a name up through it (no function value
    // refers to the frame, and no frame that could still run code below
    // it), and a later call in it takes a table afresh.
    void drop_table() {
        if (own_table() && idle()) give_back_table();
    }
    // Lets go of the parent of a recyclable frame being put aside.
    void park() {
        BRELK_ASSERT(recyclable());
        drop_parent();
    }

    // Breaks this frame's references, for the cycle collector.
    void gc_clear();
    template <typename F>
    void for_each_child(F&& f) const {
        if (flag(kParentCounted)) f(parent_);
        SymbolTable* own = own_table();
        if (!own) return;
        // A table on the collector's lists is an object of its own there;
        // any other only this frame holds, and its bindings count as the
        // frame's own references.
        if (own->tracked())
            f(own);
        else
            own->for_each_value(f);
    }

private:
    // Whether every function value that refers to this frame is one of its
    // own bindings that nothing else holds. Then, once the call has ended,
    // those values can only be reached through this table, and the table
    // only by them: a cycle nothing outside can reach, which the call may
    // drop at once instead of leaving it to the cycle collector (a function
    // handed to a function is bound with the callee's frame as its context).
    bool only_own_functions_refer() const {
        uint32_t own = 0;
        own_table()->for_each_value([&](const Value* v) {
            own += v->is_function() && v->context() == this && v->ref_count() == 1;
        });
        return own == function_refs;
    }
    bool idle() const {
        if (flags_ & (kInCall | kCountedInParent | kKeptBindings) || function_refs != 0)
            return false;
        return !flag(kOwnsTable) || symbol_table->empty();
    }
    void set_parent(Context* parent);
    void keep_bindings();
    void drop_parent();
    void take_table();
    void give_back_table();

    // Forgets a remembered child that is going, or leaving this frame.
    void forget_child(Context* child) {
        for (Context*& c : held_children_)
            if (c == child) c = nullptr;
        child->set_flag(kRemembered, false);
    }

    // The frame's flags, in the header's spare byte.
    enum Flag : uint8_t {
        kParentCounted = 1,    // the link to the parent is counted
        kRemembered = 2,       // among its parent's held_children_
        kNextChild = 4,        // which of held_children_ a child takes next
        // Counts among its parent's function_refs: a frame may look names
        // up through its parent's table only while it can still run code.
        kCountedInParent = 8,
        // Between the start and the end of its call. A frame in its call is
        // held by the evaluator, so the cycle collector need not know of its
        // table until the call ends and leaves bindings behind.
        kInCall = 16,
        kOwnsTable = 32,       // symbol_table is the frame's own
        // Outlived a call with bindings left: its table is on the cycle
        // collector's lists for as long as the frame lives.
        kKeptBindings = 64,
    };
    bool flag(Flag f) const { return flags_ & f; }
    void set_flag(Flag f, bool on) { flags_ = on ? flags_ | f : flags_ & ~f; }
    SymbolTable* own_table() const { return flag(kOwnsTable) ? symbol_table : nullptr; }
    // Display names are interned or static text, so a frame keeps only
    // where the text starts (it ends in a NUL).
    static const char* name_text(std::string_view name) {
        BRELK_ASSERT(name.data()[name.size()] == '\0');
        return name.data();
    }

    Context* parent_ = nullptr;
    static constexpr uint8_t kHeldChildren = 2;
    // Children that outlived their calls, not counted: each forgets itself
    // here when it goes or leaves this frame (drop_parent).
    Context* held_children_[kHeldChildren] = {};
    const char* display_name_;
};

}  // namespace brelk
