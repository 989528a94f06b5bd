// The evaluator: walks a syntax tree and computes its values. Blocks and
// function bodies run as ops compiled from their nodes (core/compiled.h),
// which hand back to this walker whatever they do not cover.
#pragma once

#include <optional>
#include <vector>

#include "core/compiled.h"
#include "core/nodes.h"
#include "core/runtime.h"
#include "core/state.h"

namespace brelk {

class Interpreter {
public:
    // `prog` is the parsed program the visited nodes belong to; values made
    // here take their spans from its nodes. Whoever runs the evaluator holds
    // the program meanwhile (a run, or the function being called).
    explicit Interpreter(Program* prog) : prog_(prog) {}

    RTResult visit(const Node* node, Context* context);

    [[gnu::noinline]] RTResult visit_NumberNode(const NumberNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_StringNode(const StringNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_ListNode(const ListNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_VarAccessNode(const VarAccessNode* node, Context* context);
    // `value_read` false: the assignment's value is dropped unread.
    [[gnu::noinline]] RTResult visit_VarAssignNode(const VarAssignNode* node, Context* context,
                                                   bool value_read = true);
    [[gnu::noinline]] RTResult visit_BinOpNode(const BinOpNode* node, Context* context);
    [[gnu::noinline]] RTResult binop_read_in_place(const BinOpNode* node, Context* context,
                                                   const Num& a, const Num& b);
    [[gnu::noinline]] RTResult binop_number_left(const BinOpNode* node, Context* context,
                                                 const Num& a);
    [[gnu::noinline]] RTResult binop_general(const BinOpNode* node, Context* context);
    // What binop_general does once its left operand has a value.
    RTResult binop_with_left(const BinOpNode* node, Context* context, Ref<Value> left);
    // The value of a long chain of operators on the left (see binop_general).
    [[gnu::noinline]] Ref<Value> chain_value(const BinOpNode* node, Context* context,
                                             RTResult& res);
    [[gnu::noinline]] RTResult visit_UnaryOpNode(const UnaryOpNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_IfNode(const IfNode* node, Context* context);
    // `value_read` false: the loop's value is dropped unread, so a one-line
    // loop need not collect its passes' values (it yields null instead).
    [[gnu::noinline]] RTResult visit_ForNode(const ForNode* node, Context* context,
                                             bool value_read = true);
    [[gnu::noinline]] RTResult visit_WhileNode(const WhileNode* node, Context* context,
                                               bool value_read = true);
    [[gnu::noinline]] RTResult visit_FuncDefNode(const FuncDefNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_CallNode(const CallNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_ReturnNode(const ReturnNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_ContinueNode(const ContinueNode* node, Context* context);
    [[gnu::noinline]] RTResult visit_BreakNode(const BreakNode* node, Context* context);

    RTResult no_visit_method(const Node* node, Context* context);

    enum class LoopStep { Next, Leave, Stop };
    LoopStep loop_body(const Node* body, bool should_return_null, bool collect,
                       Context* context, RTResult& res, ElementVec& elements);
    RTResult loop_value(const Node* node, bool should_return_null,
                        ElementVec elements, Context* context);

    // Runs a block whose value nobody reads (a block-form loop, IF or
    // function body): the statements' values are not collected, and the
    // block's own value is not made (its callers use null).
    RTResult run_block(const Node* node, Context* context);
    // Runs a program's statements, as visit() does, when nobody reads the
    // program's value: the statements' values are dropped as each ends.
    RTResult run_unread(const ListNode* root, Context* context);
    // The same for a block compiled (core/compiled.h).
    RTResult run_compiled(const CompiledBlock& block, Context* context);
    // A FOR loop whose value is null or nobody reads, its block compiled:
    // false when it ends in a signal, which `res` then holds.
    bool run_for_compiled(const ForNode* node, Context* context, RTResult& res);
    bool run_while_compiled(const WhileNode* node, Context* context, RTResult& res);
    // A call whose value compiled code takes, into `out`, once its step is
    // counted: false when it ends in a signal, which `res` then holds.
    // With `value_used` false, nothing reads the value: `out` is left as the
    // callee's outcome.
    [[gnu::noinline]] bool call_slot(const CallNode* node, Context* context, Slot& out,
                                     RTResult& res, bool value_used = true);
    // The function a call names by a name, when it has as many parameters
    // as the call has arguments, all named apart; null for anything else.
    static Function* direct_function(const CallNode* node, Value* callee);

private:
    friend struct CompiledOps;
    // A FOR loop's counter and bounds, once evaluated.
    struct ForRange {
        Num i;
        Num bound;
        Num step;
        bool ascending;
        bool next_pass(SymbolTable* table, Symbol* name);
        // Whether the counter has a pass left, and the step to the next.
        bool more() const;
        void advance() { i = i + step; }
    };
    bool for_range(const ForNode* node, Context* context, RTResult& res, ForRange& range);
    std::optional<bool> quick_condition(const Node* node, Context* context) const;
    RTResult visit_unread(const Node* node, Context* context);
    Ref<Value> leaf_value(const Node* node, Context* context) const;
    static Ref<Value> string_literal(const StringNode* node, Context* context);
    Ref<Value> name_copy(const Node* node, Context* context) const;
    Ref<Value> bound_number(const Node* node, Context* context) const;
    RTResult if_branch(const Node* expr, bool should_return_null, Context* context);
    // A call; when its value is not used, the value handed back is not the
    // call's own copy.
    RTResult call(const CallNode* node, Context* context, bool value_used);
    RTResult operand(const Node* node, Context* context);
    // An operand's value, or null when it ends in a signal, which `res`
    // then carries.
    Ref<Value> operand_value(const Node* node, Context* context, RTResult& res);
    RTResult call_general(const CallNode* node, Context* context, bool value_used);
    [[gnu::noinline]] RTResult call_value(const CallNode* node, Context* context, Value* callee,
                                          Context* callee_context, bool value_used);
    void finish_call(const CallNode* node, Context* context, bool value_used,
                     RTResult& res) const;
    [[gnu::noinline]] RTResult call_direct(const CallNode* node, Context* context, Function* fn,
                                           bool value_used);
    bool read_arguments(const CallNode* node, Context* context, const Value* callee,
                        ArgList& args, uint32_t& borrowed, RTResult& res);
    [[gnu::noinline]] bool call_builtin_into(const CallNode* node, Context* context,
                                             Value* callee, Slot& out, RTResult& res,
                                             bool value_used);
    [[gnu::noinline]] RTResult call_builtin(const CallNode* node, Context* context,
                                            Value* callee, bool value_used);
    void finish_call_into(const CallNode* node, Context* context, bool value_used, bool done,
                          Slot& out, RTResult& res) const;
    bool call_direct_into(const CallNode* node, Context* context, Function* fn, Slot& out,
                          RTResult& res, bool value_used);
    static Frameless call_frameless(const CallNode* node, Context* context, const Function* fn,
                                    Slot& out, bool value_used);
    bool enter_call(const CallNode* node, Context* context, Function* fn, Ref<Context>& frame,
                    RTResult& res);
    void call_value_here(const CallNode* node, Context* context, Ref<Value>& value) const;
    void number_result(const BinOpNode* node, Num&& n, Number* reuse, Context* context,
                       RTResult& res) const;
    RTResult apply_operator(const BinOpNode* node, const Ref<Value>& left,
                            const Ref<Value>& right, Context* context) const;
    RTResult limit_failure(const Node* node, Context* context, bool steps) const;
    Ref<RTError> error_at(const Node* node, std::string details, Context* context) const;
    // A value's error may lack a span (a shared constant was its operand);
    // it then takes the span of the node being evaluated.
    void give_span(RTError* error, const Node* node) const;

    Program* prog_;
};

// Such a call takes the short way (call_direct).
[[gnu::always_inline]] inline Function* Interpreter::direct_function(const CallNode* node,
                                                                     Value* callee) {
    if (!callee || callee->obj_kind != ObjKind::Function) return nullptr;
    auto* fn = static_cast<Function*>(callee);
    return fn->def->distinct_arg_names && fn->def->arg_names.size() == node->arg_nodes.size()
               ? fn
               : nullptr;
}

[[gnu::always_inline]] inline bool Interpreter::ForRange::more() const {
    // Plain machine integers take a fast path; anything else compares exactly.
    if (fast_routes() && i.is_small() && bound.is_small())
        return ascending ? i.small() < bound.small() : i.small() > bound.small();
    // The test holds only while the counter is strictly on the near side of
    // the bound, so a NaN start or bound (unordered) makes no pass.
    auto ord = compare(i, bound);
    return ascending ? ord < 0 : ord > 0;
}

// Binds the counter for the next pass and moves it on; false once the
// loop is done.
[[gnu::always_inline]] inline bool Interpreter::ForRange::next_pass(SymbolTable* table,
                                                                   Symbol* name) {
    if (!more()) return false;
    // The loop's last number, if only the table holds it, can take the
    // next value: nothing could tell it from a new one.
    Value* last = table->get_own(name);
    if (fast_routes() && last && last->obj_kind == ObjKind::Number && last->ref_count() == 1) {
        static_cast<Number*>(last)->num() = i;
        if (last->has_span() || last->context()) last->set_pos(nullptr)->set_context(nullptr);
    } else {
        table->set(name, make_ref<Number>(i));
    }
    advance();
    return true;
}

// The value a call calls, as the call sees it: the callee with the call
// expression's span and the context the callee carries. This stands for
// the copy of the callee that every call makes, without making it.
struct Callee {
    Value* value;
    const Node* span;
    const Program* prog;  // span's program, held by the caller's evaluator
    Context* context;
    // Arguments read in place from names rather than copied (bit i for
    // argument i).
    uint32_t borrowed = 0;

    // A run-time error over the call expression.
    Ref<RTError> error_here(std::string details, Context* ctx) const;
};

// Calls a function value with its arguments, leaving the outcome in `res`.
// On return `frame` holds the call's context, which the caller ends once the
// call's result is taken.
void execute(const Callee& fn, ArgList& args, Ref<Context>& frame, RTResult& res);

// The frame of a call that binds nothing in it and runs nothing in it (a
// built-in given no function, or a call made without a frame that only
// gives its elements one): one standing from the call's last run, or a new
// one, held in `frame`, which the caller ends with end_frame once the call
// is done.
Context* quiet_frame(const Callee& fn, Ref<Context>& frame);
// Ends the frame of the call `node` made.
void end_frame(Ref<Context> frame, const CallNode* node);
// For a call of a function by name, made in `context` without a frame: the
// elements it was given on their own (null: none) take the frame the call
// would have bound them in (see quiet_frame).
void give_frame(const CallNode* node, Context* context, Value* const* elements, size_t count);

// Frees the frames put aside for later calls.
void drop_idle_frames();

// The deepest the evaluator may go on the current thread's stack before a
// call reports the recursion limit instead of overflowing.
void set_stack_limit_for_current_thread();

namespace detail {
// The lowest stack address the evaluator may reach on this thread, with
// room left below it for the work a single step does; null until set.
inline const char*& stack_floor() {
    static thread_local const char* floor = nullptr;
    return floor;
}
}  // namespace detail

[[gnu::always_inline]] inline bool stack_exhausted() {
    if (!detail::stack_floor()) set_stack_limit_for_current_thread();
    return static_cast<const char*>(__builtin_frame_address(0)) < detail::stack_floor();
}

// How deep calls may nest: a million nested calls work, and a recursion
// that never ends stops here with the recursion error long before it has
// taken gigabytes (each level takes its frame and room on the stack).
inline constexpr uint32_t kMaxCallDepth = uint32_t{1} << 20;

// Adds one to a count of the core's state for as long as it lives (when
// `on`): the calls of functions and scripts in progress, which the
// recursion limit and the statement hook read, and the calls that keep
// calls without frames aside (see call_frameless).
class ScopedCount {
public:
    explicit ScopedCount(uint32_t& count, bool on = true) : count_(on ? &count : nullptr) {
        if (count_) ++*count_;
    }
    ~ScopedCount() {
        if (count_) --*count_;
    }
    ScopedCount(const ScopedCount&) = delete;
    ScopedCount& operator=(const ScopedCount&) = delete;

private:
    uint32_t* count_;
};

// Whether a call made now would go deeper than calls may nest, or than the
// stack can hold.
[[gnu::always_inline]] inline bool calls_too_deep() {
    return core_state.call_depth >= kMaxCallDepth || stack_exhausted();
}

}  // namespace brelk
