#include "core/interpreter.h"

#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <optional>

#include "core/basic.h"
#include "core/reads.h"
#include "core/routes.h"
#include "core/state.h"
#include "core/sanitizer.h"

namespace brelk {

[[gnu::always_inline]] inline void settle_frame(Ref<Context> frame, const CallNode* node);

namespace {

#ifdef BRELK_ASAN
constexpr size_t kStackReserve = size_t{4} << 20;
#else
constexpr size_t kStackReserve = size_t{512} << 10;
#endif
// The most stack the evaluator uses: about three million nested calls of a
// small function, well over a million of a block-bodied one. Each level's
// frame also takes heap, about as much as its stack for a small function,
// so the bound keeps a runaway recursion under two gigabytes in all.
constexpr size_t kMaxStackUse = size_t{768} << 20;

}  // namespace

[[gnu::noinline, gnu::cold]] void set_stack_limit_for_current_thread() {
    // Without a readable stack size there is no limit to check against.
    const char*& stack_floor = detail::stack_floor();
    stack_floor = reinterpret_cast<const char*>(1);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        // The stack grows down from its top. However large the reservation,
        // a runaway recursion stops after kMaxStackUse bytes, so it ends in
        // the language's error long before it exhausts the machine's memory.
        const size_t usable = std::min(size, kMaxStackUse);
        const size_t reserve = std::min(kStackReserve, usable / 4);
        stack_floor = static_cast<const char*>(addr) + size - usable + reserve;
    }
    pthread_attr_destroy(&attr);
}

Ref<RTError> Interpreter::error_at(const Node* node, std::string details, Context* context) const {
    return make_ref<RTError>(prog_->source, node->pos_start(), node->pos_end(), std::move(details),
                             context);
}

void Interpreter::give_span(RTError* error, const Node* node) const {
    if (error->source) return;
    error->source = prog_->source;
    error->pos_start = node->pos_start();
    error->pos_end = node->pos_end();
}

void set_step_budget(uint64_t max_steps) {
    core_state.budgeted = max_steps != 0;
    core_state.budget = max_steps;
    core_state.steps_left = max_steps;
}

void refill_step_budget() {
    core_state.steps_left = core_state.budget;
}

void request_stop() {
    core_state.stop_asked = 1;
    core_state.budgeted = true;
    core_state.steps_left = 0;
}

bool stop_requested() { return core_state.stop_asked != 0; }

void clear_stop_request() {
    core_state.stop_asked = 0;
    core_state.budgeted = core_state.budget != 0;
    core_state.steps_left = core_state.budget;
}

// Kept out of line so that the dispatcher's frame stays small: every level
// of a program's recursion passes through it.
[[gnu::noinline, gnu::cold]] RTResult Interpreter::limit_failure(const Node* node,
                                                                  Context* context,
                                                                  bool steps) const {
    RTResult res;
    const char* details = core_state.stop_asked ? "Program stopped" : "Step budget exhausted";
    if (!steps) {
        // The stack also runs out in a program of few calls, on one long
        // expression: a chain of operators evaluates as nested operations.
        constexpr size_t kFewCalls = 1000;
        size_t frames = 0;
        for (const Context* c = context; c && frames < kFewCalls; c = c->parent()) ++frames;
        details = frames < kFewCalls && core_state.call_depth < kFewCalls
                      ? "Maximum recursion depth exceeded: the expression is too long or nested too "
                        "deeply"
                      : "Maximum recursion depth exceeded: calls are nested too deeply";
    }
    res.failure(error_at(node, details, context));
    return res;
}

// A statement whose value nobody reads, with the checks visit() makes: a
// call need not make the copy of its value, a one-line loop need not keep
// its passes' values, and an assignment may write a number in place.
RTResult Interpreter::visit_unread(const Node* node, Context* context) {
    switch (node->kind) {
        case NodeKind::CallNode:
        case NodeKind::ForNode:
        case NodeKind::WhileNode:
        case NodeKind::VarAssignNode: break;
        default: return visit(node, context);
    }
    if (!take_step()) return limit_failure(node, context, true);
    if (stack_exhausted()) return limit_failure(node, context, false);
    switch (node->kind) {
        case NodeKind::CallNode: return call(static_cast<const CallNode*>(node), context, false);
        case NodeKind::ForNode:
            return visit_ForNode(static_cast<const ForNode*>(node), context, false);
        case NodeKind::WhileNode:
            return visit_WhileNode(static_cast<const WhileNode*>(node), context, false);
        default:
            return visit_VarAssignNode(static_cast<const VarAssignNode*>(node), context, false);
    }
}

RTResult Interpreter::visit(const Node* node, Context* context) {
    if (!take_step()) return limit_failure(node, context, true);
    if (stack_exhausted()) return limit_failure(node, context, false);
    switch (node->kind) {
        case NodeKind::NumberNode:
            return visit_NumberNode(static_cast<const NumberNode*>(node), context);
        case NodeKind::StringNode:
            return visit_StringNode(static_cast<const StringNode*>(node), context);
        case NodeKind::ListNode: return visit_ListNode(static_cast<const ListNode*>(node), context);
        case NodeKind::VarAccessNode:
            return visit_VarAccessNode(static_cast<const VarAccessNode*>(node), context);
        case NodeKind::VarAssignNode:
            return visit_VarAssignNode(static_cast<const VarAssignNode*>(node), context);
        case NodeKind::BinOpNode:
            return visit_BinOpNode(static_cast<const BinOpNode*>(node), context);
        case NodeKind::UnaryOpNode:
            return visit_UnaryOpNode(static_cast<const UnaryOpNode*>(node), context);
        case NodeKind::IfNode: return visit_IfNode(static_cast<const IfNode*>(node), context);
        case NodeKind::ForNode: return visit_ForNode(static_cast<const ForNode*>(node), context);
        case NodeKind::WhileNode:
            return visit_WhileNode(static_cast<const WhileNode*>(node), context);
        case NodeKind::FuncDefNode:
            return visit_FuncDefNode(static_cast<const FuncDefNode*>(node), context);
        case NodeKind::CallNode: return visit_CallNode(static_cast<const CallNode*>(node), context);
        case NodeKind::ReturnNode:
            return visit_ReturnNode(static_cast<const ReturnNode*>(node), context);
        case NodeKind::ContinueNode:
            return visit_ContinueNode(static_cast<const ContinueNode*>(node), context);
        case NodeKind::BreakNode:
            return visit_BreakNode(static_cast<const BreakNode*>(node), context);
    }
    return no_visit_method(node, context);
}

// A node kind without a handler is a fault of the system, not of the program.
[[gnu::noinline, gnu::cold]] RTResult Interpreter::no_visit_method(const Node* node, Context*) {
    throw std::logic_error("No visit_" + std::string(kind_name(node->kind)) + " method defined");
}

RTResult Interpreter::visit_NumberNode(const NumberNode* node, Context* context) {
    RTResult res;
    Ref<Value> v = make_ref<Number>(node->tok.num);
    v->set_pos(node)->set_context(context);
    res.success(std::move(v));
    return res;
}

RTResult Interpreter::visit_StringNode(const StringNode* node, Context* context) {
    RTResult res;
    res.success(string_literal(node, context));
    return res;
}

// The string a literal makes, over the literal's own text.
Ref<Value> Interpreter::string_literal(const StringNode* node, Context* context) {
    const Ref<StrData>& text = node->program()->compiled().literal_text(node);
    Ref<Value> v = make_ref<String>(text, text->buf.size());
    v->set_pos(node)->set_context(context);
    return v;
}

RTResult Interpreter::visit_ListNode(const ListNode* node, Context* context) {
    RTResult res;
    auto storage = make_ref<ListStorage>();
    storage->elements.reserve(node->element_nodes.size());
    // A program's statements, when its value is kept (an interactive entry).
    const bool statements = core_state.hook && node == prog_->root;
    for (const Node* element : node->element_nodes) {
        if (statements) at_statement(element, context);
        // Evaluated as an operand is: a name or a number made in place.
        Ref<Value> v = fast_routes() ? operand_value(element, context, res)
                                     : res.register_(visit(element, context));
        if (res.should_return()) return res;
        storage->elements.push_back(std::move(v));
    }
    res.success(List::over(std::move(storage), node, context));
    return res;
}

// Inlined: every pass of a block-form loop runs it.
[[gnu::always_inline]] inline RTResult Interpreter::run_block(const Node* node, Context* context) {
    if (node->kind != NodeKind::ListNode) return visit(node, context);
    if (fast_routes()) {
        auto* block = static_cast<const ListNode*>(node);
        return run_compiled(block->program()->compiled().block(block), context);
    }
    for (const Node* stmt : static_cast<const ListNode*>(node)->element_nodes) {
        at_statement(stmt, context);
        RTResult res = visit(stmt, context);
        if (res.should_return()) return res;
    }
    return RTResult{};
}

RTResult Interpreter::run_unread(const ListNode* root, Context* context) {
    // The step and the depth check visit() makes for the statement list.
    if (!take_step()) return limit_failure(root, context, true);
    if (stack_exhausted()) return limit_failure(root, context, false);
    return run_block(root, context);
}

RTResult Interpreter::visit_VarAccessNode(const VarAccessNode* node, Context* context) {
    RTResult res;
    Value* value = context->symbol_table->get(node->name);
    if (!value) {
        return std::move(
            res.failure(error_at(node, "'" + node->name->name + "' is not defined", context)));
    }
    res.success(value->copy_with(node, context));
    return res;
}

Value* peek_inner_element(const Node* left, Context* context) {
    return read_element(left, context);
}

std::optional<size_t> computed_index(const Node* node, Context* context, size_t n) {
    Num index;
    if (node->kind == NodeKind::UnaryOpNode) {
        auto* sign = static_cast<const UnaryOpNode*>(node);
        const Num* a = sign->op_tok.type() == TT_MINUS ? peek_number(sign->node, context) : nullptr;
        // A big integer is negated the general way, which may refuse it.
        if (!a || !a->is_small()) return std::nullopt;
        index = a->negated();
    } else if (node->kind == NodeKind::BinOpNode) {
        auto* bin = static_cast<const BinOpNode*>(node);
        const TokenType op = bin->op_tok.op;
        if (op != TT_PLUS && op != TT_MINUS && op != TT_MUL) return std::nullopt;
        const Num* a = peek_number(bin->left_node, context);
        const Num* b = a ? peek_number(bin->right_node, context) : nullptr;
        if (!b || apply_number_op(op, *a, *b, index) != NumFault::None) return std::nullopt;
    } else {
        return std::nullopt;
    }
    return index.as_index(n);
}

namespace {

// The number an element read by index holds, re-spanned as reading it
// does; null for any other element, which the general route reads. Out of
// line, so that the frames of the evaluator's hot routes stay small.
[[gnu::noinline]] const Num* peek_element_number(const Node* node, Context* context,
                                                 Context*& from) {
    return read_element_number(node, context, from);
}

// The number an operand stands for, read in place: a literal's, a name's,
// or that of an element read by index, which takes the operand's span as
// reading it does. `from` is the context the operand's value carries: an
// operator's result takes its left operand's.
[[gnu::always_inline]] inline const Num* peek_operand(const Node* node, Context* context,
                                                   Context*& from) {
    if (const Num* n = peek_number(node, context)) {
        from = context;
        return n;
    }
    return node->kind == NodeKind::BinOpNode ? peek_element_number(node, context, from) : nullptr;
}

// An operator on two numbers that computes without a fault, computed into
// `out` by the one kernel for numbers; anything else takes the general
// route, which makes the errors.
[[gnu::always_inline]] inline bool quick_number_op(TokenType op, const Num& a, const Num& b,
                                                Num& out) {
    return fast_routes() && apply_number_op(op, a, b, out) == NumFault::None;
}

bool is_comparison(TokenType op) {
    return op == TT_EE || op == TT_NE || op == TT_LT || op == TT_GT || op == TT_LTE ||
           op == TT_GTE;
}

}  // namespace

// The number a literal, or an operator (a BinOpNode) on two operands read
// in place, stands for, computed into `out`; false when the node is not
// that. `from` is the context the value made by visit() would carry.
[[gnu::always_inline]] static inline bool number_now(const Node* node, Context* context, Num& out,
                                                    Context*& from) {
    if (!fast_routes()) return false;
    if (node->kind == NodeKind::NumberNode) {
        out = static_cast<const NumberNode*>(node)->tok.num;
        from = context;
        return true;
    }
    if (node->kind != NodeKind::BinOpNode) return false;
    auto* bin = static_cast<const BinOpNode*>(node);
    const Num* a = peek_operand(bin->left_node, context, from);
    if (!a) return false;
    Context* right_from;
    const Num* b = peek_operand(bin->right_node, context, right_from);
    return b && quick_number_op(bin->op_tok.op, *a, *b, out);
}

// Such a number as a new value, without span or context, as for a value
// bound in a table at once: a binding's own span and context are never seen
// (it is read in place or copied). Null when the node is not that.
[[gnu::always_inline]] inline Ref<Value> Interpreter::bound_number(const Node* node,
                                                                 Context* context) const {
    Num n;
    Context* from;
    if (!number_now(node, context, n, from)) return nullptr;
    return make_ref<Number>(std::move(n));
}

// The value of a name that is defined, a number or string literal, an
// empty list literal, or an operator on two numbers read in place, made as
// visit() makes it but without the trip through it; null for anything
// else, which visit() then handles (with the error for an undefined name).
Ref<Value> Interpreter::leaf_value(const Node* node, Context* context) const {
    if (Ref<Value> v = name_copy(node, context)) return v;
    if (node->kind == NodeKind::ListNode) {
        if (!fast_routes() || !static_cast<const ListNode*>(node)->element_nodes.empty())
            return nullptr;
        return List::over(make_ref<ListStorage>(), node, context);
    }
    if (node->kind == NodeKind::StringNode)
        return fast_routes() ? string_literal(static_cast<const StringNode*>(node), context)
                             : nullptr;
    Num n;
    Context* from;
    if (!number_now(node, context, n, from)) return nullptr;
    Ref<Value> v = make_ref<Number>(std::move(n));
    v->set_pos(node)->set_context(from);
    return v;
}

// The copy that reading a defined name makes, made without the trip
// through visit(); null for anything else.
Ref<Value> Interpreter::name_copy(const Node* node, Context* context) const {
    if (!fast_routes() || node->kind != NodeKind::VarAccessNode) return nullptr;
    const Value* value = peek_variable(node, context);
    return value ? value->copy_with(node, context) : nullptr;
}

// A name, a number or an empty list literal is made in place (see
// leaf_value), and an element read by index is read in place; any other
// operand, or an undefined name, is evaluated.
[[gnu::always_inline]] inline Ref<Value> Interpreter::operand_value(const Node* node,
                                                                  Context* context,
                                                                  RTResult& res) {
    if (node->kind != NodeKind::CallNode) {
        if (Ref<Value> leaf = leaf_value(node, context)) return leaf;
        if (Value* element = read_element(node, context)) return element;
    }
    return res.register_(operand(node, context));
}

RTResult Interpreter::visit_VarAssignNode(const VarAssignNode* node, Context* context,
                                          bool value_read) {
    RTResult res;
    Ref<Value> value;
    SymbolTable* table = context->symbol_table;
    const Node* value_node = node->value_node;
    Num n;
    if (Context* from; number_now(value_node, context, n, from)) {
        // When nobody reads the assignment's value, the number can go into
        // the object the name is bound to.
        if (!value_read && write_bound_number(table, node->name, std::move(n), value_node, from))
            return res;
        value = make_ref<Number>(std::move(n));
        value->set_pos(value_node)->set_context(from);
    } else {
        value = operand_value(value_node, context, res);
        if (res.should_return()) return res;
    }
    if (!value_read) {
        // The table takes the value itself; the statement yields nothing.
        table->set(node->name, std::move(value));
        return res;
    }
    table->set(node->name, value);
    res.success(std::move(value));
    return res;
}

// A number result of `node`, in `context`: written into `reuse` when the
// evaluator holds the only reference to it, else into a new number.
[[gnu::always_inline]] inline void Interpreter::number_result(const BinOpNode* node, Num&& n,
                                                              Number* reuse, Context* context,
                                                              RTResult& res) const {
    Ref<Value> result;
    if (reuse) {
        reuse->num() = std::move(n);
        result = reuse;
    } else {
        result = make_ref<Number>(std::move(n));
    }
    result->set_pos(node)->set_context(context);
    res.success(std::move(result));
}

// Sends an operator to its route. A route that evaluates an operand runs in
// a frame of its own, reached by a tail call, so that a recursion through
// an operator (1 + count(n - 1)) keeps only that route's frame per level.
RTResult Interpreter::visit_BinOpNode(const BinOpNode* node, Context* context) {
    if (const Num* a = peek_number(node->left_node, context)) {
        if (const Num* b = peek_number(node->right_node, context))
            return binop_read_in_place(node, context, *a, *b);
        return binop_number_left(node, context, *a);
    }
    return binop_general(node, context);
}

// Both operands numbers read in place.
RTResult Interpreter::binop_read_in_place(const BinOpNode* node, Context* context, const Num& a,
                                          const Num& b) {
    Num n;
    if (!quick_number_op(node->op_tok.op, a, b, n)) return binop_general(node, context);
    RTResult res;
    number_result(node, std::move(n), nullptr, context, res);
    return res;
}

// The left operand a number read in place, the right one evaluated.
RTResult Interpreter::binop_number_left(const BinOpNode* node, Context* context, const Num& a) {
    RTResult res;
    // The left operand is read before the right one runs, which may rebind
    // the name; holding the value keeps what was read.
    Ref<Value> held = peek_variable(node->left_node, context);
    Ref<Value> right = operand_value(node->right_node, context, res);
    if (res.should_return()) return res;
    Num n;
    if (right->obj_kind == ObjKind::Number &&
        quick_number_op(node->op_tok.op, a, static_cast<Number*>(right.get())->num(), n)) {
        Number* reuse = right->ref_count() == 1 ? static_cast<Number*>(right.get()) : nullptr;
        number_result(node, std::move(n), reuse, context, res);
        return res;
    }
    // The copy that reading the operand would have made.
    Ref<Value> left;
    if (held) {
        left = held->copy_with(node->left_node, context);
    } else {
        left = make_ref<Number>(a);
        left->set_pos(node->left_node)->set_context(context);
    }
    return apply_operator(node, left, right, context);
}

namespace {

// An operator whose left operand is an operator evaluated by the general
// route too: evaluating it recurses into that operand, and nothing else
// comes first (the left operand is no name, number or element read).
bool chain_link(const Node* node) {
    if (node->kind != NodeKind::BinOpNode) return false;
    const Node* left = static_cast<const BinOpNode*>(node)->left_node;
    return left->kind == NodeKind::BinOpNode && !is_element_read(left);
}

// Links below which a chain is evaluated by recursion, as any expression.
constexpr int kLongChain = 64;

// Whether `node` starts a chain of at least kLongChain links: an expression
// of one precedence level (1 + 2 + 3 + ...) builds one down its left side.
bool long_chain(const Node* node) {
    for (int links = 0; links < kLongChain; ++links) {
        if (!chain_link(node)) return false;
        node = static_cast<const BinOpNode*>(node)->left_node;
    }
    return true;
}

}  // namespace

// A long chain is no nesting, yet by recursion each link would take a level
// of the stack, and a long enough one would end as a recursion too deep. So
// it is evaluated in a loop, each link exactly as by recursion: the steps
// first, from the outermost link in, then the innermost operand, then each
// link's operator outward.
Ref<Value> Interpreter::chain_value(const BinOpNode* node, Context* context, RTResult& res) {
    std::vector<const BinOpNode*> links;  // outermost first
    for (const Node* n = node; chain_link(n); n = static_cast<const BinOpNode*>(n)->left_node) {
        links.push_back(static_cast<const BinOpNode*>(n));
        if (!take_step()) {
            res.register_(limit_failure(links.back(), context, true));
            return nullptr;
        }
    }
    Ref<Value> value = operand_value(links.back()->left_node, context, res);
    if (res.should_return()) return nullptr;
    for (size_t i = links.size(); i > 0; --i) {
        value = res.register_(binop_with_left(links[i - 1], context, std::move(value)));
        if (res.should_return()) return nullptr;
    }
    return value;
}

RTResult Interpreter::binop_general(const BinOpNode* node, Context* context) {
    RTResult res;
    const TokenType op = node->op_tok.op;
    Ref<Value> left;
    Ref<Value> right;

    // An element read by index is the element itself, which takes the span
    // of the expression; neither operand's copy is seen.
    if (Value* element = read_element(node, context)) {
        res.success(element);
        return res;
    }
    if (Value* l = peek_variable(node->left_node, context);
        l && l->obj_kind == ObjKind::List && op == TT_PLUS) {
        // The list read by name is seen only through the storage it shares
        // and the result: a list value over that storage with this node's
        // span and this frame, as the copy's would be. The storage is held
        // while the right operand runs, which may rebind the name.
        Ref<ListStorage> storage = static_cast<List*>(l)->elements();
        right = operand_value(node->right_node, context, res);
        if (res.should_return()) return res;
        res.success(List::added(storage, right, node, context));
        return res;
    }
    if (Value* l = peek_variable(node->left_node, context);
        l && l->obj_kind == ObjKind::String && op == TT_PLUS) {
        // Likewise a string read by name is seen only through its text and
        // the result, which takes this node's span and this frame. The
        // string is held while the right operand runs; a result too long
        // is reported over the copy.
        Ref<Value> held(l);
        right = operand_value(node->right_node, context, res);
        if (res.should_return()) return res;
        if (right->obj_kind == ObjKind::String) {
            if (Ref<Value> joined = join_strings(static_cast<String*>(l),
                                                 static_cast<const String*>(right.get()))) {
                joined->set_pos(node)->set_context(context);
                res.success(std::move(joined));
                return res;
            }
        }
        return apply_operator(node, held->copy_with(node->left_node, context), right, context);
    }

    left = long_chain(node->left_node)
               ? chain_value(static_cast<const BinOpNode*>(node->left_node), context, res)
               : operand_value(node->left_node, context, res);
    if (res.should_return()) return res;
    return binop_with_left(node, context, std::move(left));
}

[[gnu::always_inline]] inline RTResult Interpreter::binop_with_left(const BinOpNode* node,
                                                                    Context* context,
                                                                    Ref<Value> left) {
    RTResult res;
    const TokenType op = node->op_tok.type();
    Ref<Value> right;
    Num n;
    if (left->obj_kind == ObjKind::Number) {
        if (const Num* b = peek_number(node->right_node, context)) {
            if (quick_number_op(op, static_cast<Number*>(left.get())->num(), *b, n)) {
                Number* reuse = left->ref_count() == 1 ? static_cast<Number*>(left.get()) : nullptr;
                number_result(node, std::move(n), reuse, left->context(), res);
                return res;
            }
        }
    }
    right = operand_value(node->right_node, context, res);
    if (res.should_return()) return res;

    // Two plain numbers: an operand that only this node holds (a call's
    // result, a literal) becomes the result instead of a new number.
    if (left->obj_kind == ObjKind::Number && right->obj_kind == ObjKind::Number) {
        auto* a = static_cast<Number*>(left.get());
        auto* b = static_cast<Number*>(right.get());
        if (quick_number_op(op, a->num(), b->num(), n)) {
            Number* reuse = left->ref_count() == 1 ? a : right->ref_count() == 1 ? b : nullptr;
            number_result(node, std::move(n), reuse, left->context(), res);
            return res;
        }
    }
    return apply_operator(node, left, right, context);
}

RTResult Interpreter::apply_operator(const BinOpNode* node, const Ref<Value>& left,
                                     const Ref<Value>& right, Context* context) const {
    RTResult res;
    OpResult r;
    switch (node->op_tok.op) {
        case TT_PLUS: r = left->added_to(right); break;
        case TT_MINUS: r = left->subbed_by(right); break;
        case TT_MUL: r = left->multed_by(right); break;
        case TT_DIV: r = left->dived_by(right); break;
        case TT_POW: r = left->powed_by(right); break;
        case TT_EE: r = left->get_comparison_eq(right); break;
        case TT_NE: r = left->get_comparison_ne(right); break;
        case TT_LT: r = left->get_comparison_lt(right); break;
        case TT_GT: r = left->get_comparison_gt(right); break;
        case TT_LTE: r = left->get_comparison_lte(right); break;
        case TT_GTE: r = left->get_comparison_gte(right); break;
        case TT_AND: r = left->anded_by(right); break;
        default: r = left->ored_by(right); break;
    }
    if (r.error) {
        // An operand made from a shared constant has no frame; the error
        // then belongs to the frame evaluating this node.
        if (!r.error->context) r.error->context = context;
        give_span(r.error.get(), node);
        res.failure(std::move(r.error));
        return res;
    }
    r.value->set_pos(node);
    res.success(std::move(r.value));
    return res;
}

RTResult Interpreter::visit_UnaryOpNode(const UnaryOpNode* node, Context* context) {
    RTResult res;
    Ref<Value> operand = res.register_(visit(node->node, context));
    if (res.should_return()) return res;

    OpResult r;
    if (node->op_tok.type() == TT_MINUS) {
        // A machine integer or a float is negated at once. A big integer
        // goes the general way, multiplied by -1, which refuses one at the
        // size limit (an addition can make such a number).
        const Number* n = fast_routes() ? number_of(operand.get()) : nullptr;
        if (n && (n->num().is_small() || !n->num().is_int())) {
            r.value = make_ref<Number>(n->num().negated());
            r.value->set_context(operand->context());
        } else {
            r = operand->multed_by(make_ref<Number>(Num(int64_t{-1})));
        }
    } else if (node->op_tok.is_keyword(Keyword::NOT)) {
        r = operand->notted();
    } else {
        r.value = operand;
    }
    if (r.error) {
        give_span(r.error.get(), node->node);
        res.failure(std::move(r.error));
        return res;
    }
    r.value->set_pos(node);
    res.success(std::move(r.value));
    return res;
}

// A condition that compares two plain numbers is decided without making
// the number that holds its outcome, which only the test would see.
[[gnu::always_inline]] inline std::optional<bool> Interpreter::quick_condition(
    const Node* node, Context* context) const {
    if (!fast_routes() || node->kind != NodeKind::BinOpNode) return std::nullopt;
    auto* bin = static_cast<const BinOpNode*>(node);
    const TokenType op = bin->op_tok.type();
    if (!is_comparison(op)) return std::nullopt;
    Context* from;
    const Num* a = peek_operand(bin->left_node, context, from);
    if (!a) return std::nullopt;
    const Num* b = peek_operand(bin->right_node, context, from);
    if (!b) return std::nullopt;
    Num n;
    (void)quick_number_op(op, *a, *b, n);
    return !n.is_zero();
}

RTResult Interpreter::visit_IfNode(const IfNode* node, Context* context) {
    for (const IfCase& c : node->cases) {
        bool taken;
        if (auto quick = quick_condition(c.condition, context)) {
            taken = *quick;
        } else {
            RTResult condition = visit(c.condition, context);
            if (condition.should_return()) return condition;
            taken = condition.value->is_true();
        }
        if (taken) return if_branch(c.expr, c.should_return_null, context);
    }
    if (node->else_case)
        return if_branch(node->else_case->expr, node->else_case->should_return_null, context);
    RTResult res;
    res.success(Number::null_());
    return res;
}

// The branch an IF takes: its value, or null for a block. Whatever signal
// the branch ends with travels on as it is.
// Inlined: every level of a recursion through an IF passes through it.
[[gnu::always_inline]] inline RTResult Interpreter::if_branch(const Node* expr,
                                                              bool should_return_null,
                                                              Context* context) {
    if (!should_return_null) {
        // An operator's or a name's branch goes straight to its handler: a
        // name does not recurse, and an operator's operands make the checks
        // visit() makes.
        if (!fast_routes()) return visit(expr, context);
        if (expr->kind == NodeKind::BinOpNode)
            return visit_BinOpNode(static_cast<const BinOpNode*>(expr), context);
        if (expr->kind == NodeKind::VarAccessNode)
            return visit_VarAccessNode(static_cast<const VarAccessNode*>(expr), context);
        return visit(expr, context);
    }
    RTResult res = run_block(expr, context);
    if (!res.should_return()) res.success(Number::null_());
    return res;
}

// Evaluates a FOR loop's start, end and step; false when that ends in a
// signal or they are not numbers, with the outcome in `res`.
bool Interpreter::for_range(const ForNode* node, Context* context, RTResult& res,
                            ForRange& range) {
    Ref<Value> start = res.register_(visit(node->start_value_node, context));
    if (res.should_return()) return false;
    Ref<Value> end = res.register_(visit(node->end_value_node, context));
    if (res.should_return()) return false;
    Ref<Value> step_value;
    if (node->step_value_node) {
        step_value = res.register_(visit(node->step_value_node, context));
        if (res.should_return()) return false;
    }
    const char* bad = !number_of(start.get())                      ? "start"
                      : !number_of(end.get())                      ? "end"
                      : step_value && !number_of(step_value.get()) ? "step"
                                                                   : nullptr;
    if (bad) {
        res.failure(
            error_at(node, std::string("FOR loop ") + bad + " value must be a number", context));
        return false;
    }
    range.i = number_of(start.get())->num();
    range.bound = number_of(end.get())->num();
    range.step = step_value ? number_of(step_value.get())->num() : Num(int64_t{1});
    range.ascending = compare(range.step, Num(int64_t{0})) >= 0;
    return true;
}

RTResult Interpreter::visit_ForNode(const ForNode* node, Context* context, bool value_read) {
    RTResult res;
    if (fast_routes() && (node->should_return_null || !value_read)) {
        if (run_for_compiled(node, context, res)) res.success(Number::null_());
        return res;
    }
    ElementVec elements;
    ForRange range;
    if (!for_range(node, context, res, range)) return res;
    SymbolTable* table = context->symbol_table;
    while (range.next_pass(table, node->name)) {
        const LoopStep s =
            loop_body(node->body_node, node->should_return_null, value_read, context, res,
                      elements);
        if (s == LoopStep::Stop) return res;
        if (s == LoopStep::Leave) break;
    }
    return loop_value(node, node->should_return_null || !value_read, std::move(elements),
                      context);
}

RTResult Interpreter::visit_WhileNode(const WhileNode* node, Context* context,
                                      bool value_read) {
    RTResult res;
    if (fast_routes() && (node->should_return_null || !value_read)) {
        if (run_while_compiled(node, context, res)) res.success(Number::null_());
        return res;
    }
    ElementVec elements;
    while (true) {
        Ref<Value> condition = res.register_(visit(node->condition_node, context));
        if (res.should_return()) return res;
        if (!condition->is_true()) break;

        const LoopStep s =
            loop_body(node->body_node, node->should_return_null, value_read, context, res,
                      elements);
        if (s == LoopStep::Stop) return res;
        if (s == LoopStep::Leave) break;
    }
    return loop_value(node, node->should_return_null || !value_read, std::move(elements),
                      context);
}

// One pass of a loop's body. A CONTINUE goes on to the next pass and a
// BREAK leaves the loop; an error or a RETURN stops it and travels on.
Interpreter::LoopStep Interpreter::loop_body(const Node* body, bool should_return_null,
                                             bool collect, Context* context, RTResult& res,
                                             ElementVec& elements) {
    // A pass is a safe point like a call (everything in use is held by
    // counted handles), so cycles a loop makes without calling anything are
    // reclaimed too.
    maybe_collect_cycles();
    RTResult outcome = should_return_null ? run_block(body, context) : visit(body, context);
    switch (outcome.signal) {
        case RTResult::Signal::None:
            if (!should_return_null && collect) elements.push_back(std::move(outcome.value));
            return LoopStep::Next;
        case RTResult::Signal::Continue: return LoopStep::Next;
        case RTResult::Signal::Break: return LoopStep::Leave;
        default:  // an error or a RETURN travels on
            res = std::move(outcome);
            return LoopStep::Stop;
    }
}

// A loop's value: null in block form, else a new list of what its passes made.
RTResult Interpreter::loop_value(const Node* node, bool should_return_null,
                                 ElementVec elements, Context* context) {
    RTResult res;
    if (should_return_null) {
        res.success(Number::null_());
        return res;
    }
    auto storage = make_ref<ListStorage>();
    storage->elements = std::move(elements);
    res.success(List::over(std::move(storage), node, context));
    return res;
}

RTResult Interpreter::visit_FuncDefNode(const FuncDefNode* node, Context* context) {
    RTResult res;
    Ref<Value> fn = make_ref<Function>(node, Ref<Program>(prog_));
    fn->set_context(context)->set_pos(node);
    if (node->name) context->symbol_table->set(node->name, fn);
    res.success(std::move(fn));
    return res;
}

RTResult Interpreter::visit_CallNode(const CallNode* node, Context* context) {
    return call(node, context, true);
}

namespace {

// Whether a built-in keeps an argument beyond the call (APPEND stores its
// value in the list, with the context the call gave it), as its row says.
bool builtin_keeps_argument(const Value* callee, size_t index) {
    return static_cast<const BuiltInFunction*>(callee)->row->keeps >> index & 1;
}

}  // namespace

// An operator's operand or a call's argument: a call goes straight to
// call(), counting the step visit() would count (call() makes the stack
// check).
RTResult Interpreter::operand(const Node* node, Context* context) {
    if (fast_routes() && node->kind == NodeKind::CallNode) {
        if (!take_step()) return limit_failure(node, context, true);
        return call(static_cast<const CallNode*>(node), context, true);
    }
    return visit(node, context);
}

[[gnu::always_inline]] inline RTResult Interpreter::call(const CallNode* node, Context* context,
                                                        bool value_used) {
    if (calls_too_deep()) return limit_failure(node, context, false);
    // The common call, a function named by a name with as many arguments as
    // parameters, takes the short way; it is chosen here, before anything
    // else takes room on the stack, since every level of a recursion passes
    // through.
    if (fast_routes() && node->node_to_call->kind == NodeKind::VarAccessNode) {
        Value* callee = peek_variable(node->node_to_call, context);
        if (Function* fn = direct_function(node, callee))
            return call_direct(node, context, fn, value_used);
        // A built-in lives as long as the process, so it needs no holding;
        // read by name, it is called in this context.
        if (callee && callee->obj_kind == ObjKind::BuiltInFunction)
            return call_builtin(node, context, callee, value_used);
    }
    return call_general(node, context, value_used);
}

RTResult Interpreter::call_general(const CallNode* node, Context* context, bool value_used) {
    RTResult res;

    // A callee written as a name is read in place: the copy that reading a
    // name makes would carry this context, which is what the call uses.
    Ref<Value> callee;
    Context* callee_context;
    if (fast_routes() && node->node_to_call->kind == NodeKind::VarAccessNode) {
        auto* name = static_cast<const VarAccessNode*>(node->node_to_call);
        callee = context->symbol_table->get(name->name);
        if (!callee) {
            res.failure(error_at(name, "'" + name->name->name + "' is not defined", context));
            return res;
        }
        callee_context = context;
    } else {
        callee = res.register_(visit(node->node_to_call, context));
        if (res.should_return()) return res;
        callee_context = callee->context();
    }
    // The call's frame does not count its link to its parent while the call
    // runs, and the callee's context is its parent. This context is in use
    // until the call returns; a callee's own context is held here, as the
    // call may change the context the callee value carries.
    Ref<Context> parent_hold = callee_context != context ? callee_context : nullptr;
    return call_value(node, context, callee.get(), callee_context, value_used);
}

// A call's arguments, for a call of `callee`: false when evaluating one
// ends in a signal, which `res` then holds. Bit i of `borrowed` marks an
// argument read in place from a name.
[[gnu::always_inline]] inline bool Interpreter::read_arguments(const CallNode* node,
                                                               Context* context,
                                                               const Value* callee, ArgList& args,
                                                               uint32_t& borrowed,
                                                               RTResult& res) {
    // A name's value can be handed over in place of the copy that reading
    // it makes when nothing can tell the two apart. A built-in sees only the
    // contents of what it is given, unless it keeps it. A function binds
    // its arguments in its table, and a table's bindings are only ever read
    // in place or through copies that carry their own span and context.
    // Function values are always copied: their context decides how long a
    // frame keeps its names.
    const bool builtin = callee->obj_kind == ObjKind::BuiltInFunction;
    const bool user_function = callee->obj_kind == ObjKind::Function;
    args.reserve(node->arg_nodes.size());
    for (size_t i = 0; i < node->arg_nodes.size(); ++i) {
        const Node* arg_node = node->arg_nodes[i];
        if (i < 32 &&
            (user_function || (builtin && !builtin_keeps_argument(callee, i)))) {
            Value* v = peek_variable(arg_node, context);
            if (v && !v->is_function()) {
                args.emplace_back(v);
                borrowed |= uint32_t{1} << i;
                continue;
            }
        }
        if (fast_routes()) {
            // By the argument's compiled op, as every operand of compiled
            // code is read: a literal's negation is folded there, and an
            // operator on numbers computed unboxed until the call takes it.
            const Op& op = prog_->compiled().value(arg_node);
            Slot value;
            if (!op.value(op, *this, context, value, res)) return false;
            args.push_back(value.take());
            continue;
        }
        Ref<Value> arg = operand_value(arg_node, context, res);
        if (res.should_return()) return false;
        args.push_back(std::move(arg));
    }
    return true;
}

// A call of `callee`, which the caller holds (with its context) until this
// returns: the arguments, the call itself and its outcome as call() makes
// them.
RTResult Interpreter::call_value(const CallNode* node, Context* context, Value* callee,
                                 Context* callee_context, bool value_used) {
    RTResult res;
    ArgList args;
    uint32_t borrowed = 0;
    if (!read_arguments(node, context, callee, args, borrowed, res)) return res;

    // A call is a safe point: everything in use is held by counted handles.
    maybe_collect_cycles();
    Ref<Context> frame;
    const Callee fn{callee, node, prog_, callee_context, borrowed};
    execute(fn, args, frame, res);
    args.clear();
    finish_call(node, context, value_used, res);
    if (frame) settle_frame(std::move(frame), node);
    return res;
}

// The call's outcome as its caller sees it: an error takes the call's span
// if it has none; a value is the call's copy, in the caller's context. A
// result nothing else holds can be that copy, and nothing can see the copy
// of a value that nobody reads.
[[gnu::always_inline]] inline void Interpreter::finish_call(const CallNode* node, Context* context,
                                                            bool value_used, RTResult& res) const {
    if (res.should_return()) {
        if (res.error) give_span(res.error.get(), node);
    } else if (value_used) {
        call_value_here(node, context, res.value);
    }
}

// A call's value as its caller sees it: the call's copy, spanning the call,
// in the caller's context. A result nothing else holds can be that copy.
[[gnu::always_inline]] inline void Interpreter::call_value_here(const CallNode* node,
                                                                Context* context,
                                                                Ref<Value>& value) const {
    if (!fast_routes() || value->ref_count() != 1) value = value->copy();
    value->set_pos(node)->set_context(context);
}

RTResult Interpreter::visit_ReturnNode(const ReturnNode* node, Context* context) {
    RTResult res;
    Ref<Value> value;
    if (node->node_to_return) {
        value = res.register_(visit(node->node_to_return, context));
        if (res.should_return()) return res;
    } else {
        value = Number::null_();
    }
    res.success_return(std::move(value));
    return res;
}

RTResult Interpreter::visit_ContinueNode(const ContinueNode*, Context*) {
    RTResult res;
    res.success_continue();
    return res;
}

RTResult Interpreter::visit_BreakNode(const BreakNode*, Context*) {
    RTResult res;
    res.success_break();
    return res;
}

// ---------------------------------------------------------------- calls

namespace {


}  // namespace

// Ends the call `node` made in `frame`. A frame nothing else refers to then
// is put aside for a later call; one that something still refers to stays
// with the call expression, for its next run, when the program keeps frames.
[[gnu::always_inline]] inline void settle_frame(Ref<Context> frame, const CallNode* node) {
    frame->end_call();
    if (!fast_routes()) {
        // Every call gets a new frame: this one lives on only while
        // something refers to it.
        frame->hold_parent();
        return;
    }
    if (frame->recyclable() && core_state.idle_count < kMaxIdleFrames) {
        frame->park();
        core_state.idle_frames[core_state.idle_count++] = frame.leak();
        return;
    }
    // Something still refers to the frame (a value made in the call, an
    // error, a function value): it stays, and serves the next call from
    // here, or the next like it from its parent, if it can.
    frame->hold_parent();
    frame->drop_table();
    if (Context* parent = frame->parent()) parent->remember_child(frame.get());
    const Program* prog = node->program();
    if (!prog->keeps_frames()) return;
    Ref<Context>& kept = prog->kept_frame(node);
    if (kept != frame) kept = std::move(frame);
}

void drop_idle_frames() {
    CoreState& s = core_state;
    while (s.idle_count > 0) Ref<Context>::adopt(s.idle_frames[--s.idle_count]).reset();
}

namespace {

// The name a call's frame takes: the function's own.
[[gnu::always_inline]] inline std::string_view callee_name(const Callee& fn) {
    return fn.value->obj_kind == ObjKind::Function
               ? static_cast<Function*>(fn.value)->name()
               : static_cast<BuiltInFunction*>(fn.value)->row->name;
}

// A new frame below the context the function value carries, entered at the
// start of the call expression. A call that runs again from the same place
// gets the frame its last run left behind when nothing can tell the
// difference; otherwise a frame put aside by an earlier call serves.
[[gnu::always_inline]] inline Ref<Context> generate_new_context(const Callee& fn) {
    Context* parent = fn.context;
    const std::string_view name = callee_name(fn);
    // A frame that only tracebacks read has no table of its own (see
    // Context::drop_table): its names are those of the nearest frame
    // outward that has one.
    SymbolTable* table_parent = &global_symbol_table();
    for (Context* c = parent; c; c = c->parent()) {
        if (c->symbol_table) {
            table_parent = c->symbol_table;
            break;
        }
    }
    Ref<Context>* cache = fn.span->kind == NodeKind::CallNode && fn.prog->keeps_frames()
                              ? &fn.prog->kept_frame(static_cast<const CallNode*>(fn.span))
                              : nullptr;
    if (!fast_routes())
        return make_ref<Context>(name, parent, fn.prog->source, fn.span->start_idx(), table_parent);
    if (cache && *cache) {
        Context* last = cache->get();
        if (last->reusable_for(parent, name)) {
            last->reenter(table_parent);
            return *cache;
        }
        if (last->recyclable()) {
            last->reenter_as(name, parent, fn.prog->source, fn.span->start_idx(), table_parent);
            return *cache;
        }
    }
    if (parent) {
        if (Context* held = parent->held_child(fn.prog->source, fn.span->start_idx(), name)) {
            held->reenter(table_parent);
            return Ref<Context>(held);
        }
    }
    if (CoreState& s = core_state; s.idle_count > 0) {
        Ref<Context> frame = Ref<Context>::adopt(s.idle_frames[--s.idle_count]);
        frame->start(name, parent, fn.prog->source, fn.span->start_idx(), table_parent);
        return frame;
    }
    return make_ref<Context>(name, parent, fn.prog->source, fn.span->start_idx(), table_parent);
}

// The frame the call expression's last run left behind, when a new call
// from there could take it as it is (see generate_new_context); else null.
[[gnu::always_inline]] inline Context* standing_frame(const Callee& fn) {
    if (!fast_routes() || fn.span->kind != NodeKind::CallNode) return nullptr;
    if (fn.prog->keeps_frames()) {
        Context* last = fn.prog->kept_frame(static_cast<const CallNode*>(fn.span)).get();
        if (last && last->reusable_for(fn.context, callee_name(fn))) return last;
    }
    return fn.context ? fn.context->held_child(fn.prog->source, fn.span->start_idx(),
                                               callee_name(fn))
                      : nullptr;
}

[[gnu::noinline, gnu::cold]] void wrong_arg_count(const Callee& fn, size_t expected,
                                                  size_t given, RTResult& res) {
    const bool many = given > expected;
    res.failure(fn.error_here(std::to_string(many ? given - expected : expected - given) +
                                  (many ? " too many args passed into " : " too few args passed into ") +
                                  fn.value->printed(),
                              fn.context));
}

// Runs a function's body in its frame into `out`: false when it ends in an
// error, CONTINUE or BREAK, which `res` then holds. A RETURN ends here with
// its value. The call has made visit()'s checks.
[[gnu::always_inline]] inline bool run_body_into(const Function* fn, Context* exec_ctx, Slot& out,
                                                RTResult& res) {
    const FuncDefNode* def = fn->def;
    Interpreter interpreter(fn->prog.get());
    ScopedCount depth(core_state.call_depth);
    if (def->should_auto_return) {
        at_statement(def->body_node, exec_ctx);
        if (evaluate_compiled(def->body_node, interpreter, exec_ctx, out, res)) return true;
    } else {
        res = interpreter.run_block(def->body_node, exec_ctx);
        // A block body's own value is null; only a RETURN gives another.
        if (!res.should_return()) {
            out.value = Number::null_();
            return true;
        }
    }
    if (res.signal != RTResult::Signal::Return) return false;
    out.value = std::move(res.value);
    res.reset();
    return true;
}

// Runs a function's body in its frame, leaving the call's outcome in `res`.
[[gnu::always_inline]] inline void run_body(const Function* fn, Context* exec_ctx, RTResult& res) {
    if (fast_routes()) {
        Slot out;
        if (run_body_into(fn, exec_ctx, out, res)) res.success(out.take());
        return;
    }
    const FuncDefNode* def = fn->def;
    Interpreter interpreter(fn->prog.get());
    ScopedCount depth(core_state.call_depth);
    if (def->should_auto_return) {
        at_statement(def->body_node, exec_ctx);
        res = interpreter.visit(def->body_node, exec_ctx);
    } else {
        res = interpreter.run_block(def->body_node, exec_ctx);
        if (!res.should_return()) res.value = Number::null_();
    }
    // A RETURN ends here with its value; an error, CONTINUE or BREAK goes on.
    if (res.signal == RTResult::Signal::Return) res.signal = RTResult::Signal::None;
}

// Whether an argument shows the frame it is bound in. Only a value that
// something else can reach too (an element read from a list) or a function
// value can show that context; a name's value is bound as it is (see
// call), and a new value is reached only through the binding. The shared
// constants are handed on as themselves: a frame set on them would outlive
// the call and show in every later report.
bool takes_frame(const Value* arg) {
    return !is_shared_constant(arg) &&
           (!fast_routes() || arg->ref_count() > 1 || arg->is_function());
}

// Binds a parameter in a call's frame: the one place every kind of call
// binds one. `new_name`: the frame's table is known not to hold it yet.
[[gnu::always_inline]] inline void bind_parameter(Context* frame, Symbol* name, Ref<Value> value,
                                                  bool new_name) {
    if (fast_routes() && new_name)
        frame->bind_argument(name, std::move(value));
    else
        frame->symbol_table->set(name, std::move(value));
}

// A function's argument takes the call's frame as its context, unless it
// was borrowed (a name's value bound as it is), and is bound.
[[gnu::always_inline]] inline void bind_function_argument(Context* frame, Symbol* name,
                                                          Ref<Value> arg, bool borrowed,
                                                          bool new_name) {
    if (!borrowed && takes_frame(arg.get())) arg->set_context(frame);
    bind_parameter(frame, name, std::move(arg), new_name);
}

void execute_function(const Callee& callee, ArgList& args, Ref<Context>& frame, RTResult& res) {
    // The callee is held by the call for as long as this runs.
    auto* fn = static_cast<Function*>(callee.value);
    const FuncDefNode* def = fn->def;
    frame = generate_new_context(callee);
    Context* exec_ctx = frame.get();

    const std::vector<Symbol*>& names = def->arg_names;
    if (args.size() != names.size()) return wrong_arg_count(callee, names.size(), args.size(), res);
    for (size_t i = 0; i < args.size(); ++i)
        bind_function_argument(exec_ctx, names[i], std::move(args[i]), callee.borrowed >> i & 1,
                               def->distinct_arg_names);

    run_body(fn, exec_ctx, res);
}

}  // namespace

// Nothing runs in such a frame, and its table stays empty: the frame this
// call left behind last time, when it could serve again, is used as it
// stands, since entering and ending it would change nothing.
Context* quiet_frame(const Callee& fn, Ref<Context>& frame) {
    if (Context* standing = standing_frame(fn)) return standing;
    frame = generate_new_context(fn);
    return frame.get();
}

void end_frame(Ref<Context> frame, const CallNode* node) { settle_frame(std::move(frame), node); }

void give_frame(const CallNode* node, Context* context, Value* const* elements, size_t count) {
    Value* callee = peek_variable(node->node_to_call, context);
    BRELK_ASSERT(callee != nullptr && callee->obj_kind == ObjKind::Function);
    Ref<Context> frame;
    Context* given = quiet_frame(Callee{callee, node, node->program(), context}, frame);
    for (size_t i = 0; i < count; ++i)
        if (elements[i] && !is_shared_constant(elements[i])) elements[i]->set_context(given);
    if (frame) settle_frame(std::move(frame), node);
}

namespace {

// Runs a built-in into `out`: false when it fails, the error then in `res`.
// The call's frame is made only when something can show it (see
// BuiltinCall): a function value handed over, whose context may read the
// frame's table; an argument that something else can reach too, or that the
// built-in keeps, which takes the frame as its context; or an error.
bool execute_builtin_function(const Callee& callee, ArgList& args, Ref<Context>& frame, Slot& out,
                              RTResult& res) {
    const Builtin& row = *static_cast<BuiltInFunction*>(callee.value)->row;
    // Every argument is bound in the table, as the copy it would have been,
    // when a function value handed over can read it there.
    bool any_function = false;
    for (const auto& arg : args) any_function |= arg->is_function();
    const bool binds = any_function || !fast_routes();
    Context* ctx = nullptr;
    if (any_function || row.runs_programs) {
        frame = generate_new_context(callee);
        ctx = frame.get();
    }
    const size_t arity = builtin_arity(row);
    if (args.size() != arity) {
        wrong_arg_count(callee, arity, args.size(), res);
        return false;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        Value* arg = args[i].get();
        if (!(callee.borrowed >> i & 1)) {
            // Without bindings, a new value the built-in does not keep is
            // dropped with the call, and nothing sees its context.
            if (!is_shared_constant(arg) &&
                (binds || arg->ref_count() > 1 || (row.keeps >> i & 1))) {
                if (!ctx) ctx = quiet_frame(callee, frame);
                arg->set_context(ctx);
            }
        } else if (any_function) {
            const Node* arg_node = static_cast<const CallNode*>(callee.span)->arg_nodes[i];
            args[i] = arg->copy_with(arg_node, ctx);
        }
    }
    if (binds && !args.empty()) {
        if (!ctx) ctx = quiet_frame(callee, frame);
        const std::vector<Symbol*>& names = builtin_arg_names(row);
        for (size_t i = 0; i < args.size(); ++i) bind_parameter(ctx, names[i], args[i], false);
    }
    return execute_builtin(callee, args, ctx, frame, out, res);
}

}  // namespace

Ref<RTError> Callee::error_here(std::string details, Context* ctx) const {
    return make_ref<RTError>(prog->source, span->pos_start(), span->pos_end(), std::move(details), ctx);
}

void execute(const Callee& fn, ArgList& args, Ref<Context>& frame, RTResult& res) {
    if (fn.value->obj_kind == ObjKind::Function) return execute_function(fn, args, frame, res);
    if (fn.value->obj_kind == ObjKind::BuiltInFunction) {
        Slot out;
        if (!execute_builtin_function(fn, args, frame, out, res)) return;
        // The value's span and context are the call's to give.
        if (!out.value) out.value = make_ref<Number>(std::move(out.num));
        res.success(std::move(out.value));
        return;
    }
    // Not a function: "Illegal operation" over the call, in the callee's context.
    res.failure(fn.error_here("Illegal operation", fn.context));
}

// Makes the frame of a call of a direct function (see direct_function) and
// binds its arguments; false when evaluating one ends in a signal, which
// `res` then holds (the frame is settled then).
[[gnu::always_inline]] inline bool Interpreter::enter_call(const CallNode* node, Context* context,
                                                           Function* fn, Ref<Context>& frame,
                                                           RTResult& res) {
    // A callee read by name is read in place, in this context (see
    // call_general), which the call's frame takes as its parent.
    const FuncDefNode* def = fn->def;
    frame = generate_new_context(Callee{fn, node, prog_, context});
    Context* exec_ctx = frame.get();
    for (size_t i = 0; i < node->arg_nodes.size(); ++i) {
        const Node* arg_node = node->arg_nodes[i];
        if (Value* v = peek_variable(arg_node, context); v && !v->is_function()) {
            bind_function_argument(exec_ctx, def->arg_names[i], v, true, true);
            continue;
        }
        Ref<Value> arg = read_element(arg_node, context);
        if (!arg &&
            (arg_node->kind == NodeKind::NumberNode || arg_node->kind == NodeKind::BinOpNode))
            arg = bound_number(arg_node, context);
        if (!arg) {
            arg = res.register_(operand(arg_node, context));
            if (res.should_return()) {
                settle_frame(std::move(frame), node);
                return false;
            }
        }
        bind_function_argument(exec_ctx, def->arg_names[i], std::move(arg), false, true);
    }
    // A call is a safe point: everything in use is held by counted handles.
    maybe_collect_cycles();
    return true;
}

// A call that needs no frame (see run_frameless), its value unboxed for
// the copy the call makes.
[[gnu::always_inline]] inline Frameless Interpreter::call_frameless(const CallNode* node,
                                                                    Context* context,
                                                                    const Function* fn, Slot& out,
                                                                    bool value_used) {
    if (!fast_routes() || !node->number_args || !fn->def->frameless_body ||
        core_state.frameless_paused != 0)
        return Frameless::NotHere;
    // A body that left the route before has no number code any more.
    const NumberCode* body = fn->prog->compiled().number_body(fn->def);
    if (!body) return Frameless::NotHere;
    Num result;
    const Frameless outcome = run_frameless(node, context, fn, *body, result);
    if (outcome == Frameless::Done && value_used) {
        out.value.reset();
        out.num = std::move(result);
        out.span = node;
        out.from = context;
    }
    return outcome;
}

// A call of a function with as many arguments as parameters, all named
// apart (see direct_function): the frame is made first and each argument
// is bound as soon as it is evaluated (in the caller's context, so nothing
// can see the frame before the body runs); the body runs into `out`, so
// that a number it ends with stays unboxed. Otherwise as call_general and
// execute_function.
[[gnu::always_inline]] inline bool Interpreter::call_direct_into(const CallNode* node,
                                                                 Context* context, Function* fn,
                                                                 Slot& out, RTResult& res,
                                                                 bool value_used) {
    const Frameless frameless = call_frameless(node, context, fn, out, value_used);
    if (frameless == Frameless::Done) return true;
    // While a call whose body failed without frames runs again with frames,
    // everything it calls does too: trying each of those calls without
    // frames first would repeat the work once for every level of a recursion.
    ScopedCount pause(core_state.frameless_paused, frameless == Frameless::Failed);
    Ref<Function> held(fn);
    Ref<Context> frame;
    if (!enter_call(node, context, fn, frame, res)) return false;
    const bool done = run_body_into(fn, frame.get(), out, res);
    finish_call_into(node, context, value_used, done, out, res);
    settle_frame(std::move(frame), node);
    return done;
}

// The outcome of a call into `out` as its caller sees it (see finish_call);
// an unboxed number stands for the call's copy.
[[gnu::always_inline]] inline void Interpreter::finish_call_into(const CallNode* node,
                                                                 Context* context,
                                                                 bool value_used, bool done,
                                                                 Slot& out, RTResult& res) const {
    if (!done) {
        if (res.error) give_span(res.error.get(), node);
    } else if (value_used && out.value) {
        call_value_here(node, context, out.value);
    } else if (value_used) {
        out.span = node;
        out.from = context;
    }
}

// A call of a built-in read by name in this context, its value into `out`
// (a number unboxed); otherwise as call_value.
bool Interpreter::call_builtin_into(const CallNode* node, Context* context, Value* callee,
                                    Slot& out, RTResult& res, bool value_used) {
    ArgList args;
    uint32_t borrowed = 0;
    if (!read_arguments(node, context, callee, args, borrowed, res)) return false;
    // A call is a safe point: everything in use is held by counted handles.
    maybe_collect_cycles();
    Ref<Context> frame;
    const bool done =
        execute_builtin_function(Callee{callee, node, prog_, context, borrowed}, args, frame, out,
                                 res);
    args.clear();
    finish_call_into(node, context, value_used, done, out, res);
    if (frame) settle_frame(std::move(frame), node);
    return done;
}

RTResult Interpreter::call_builtin(const CallNode* node, Context* context, Value* callee,
                                   bool value_used) {
    Slot out;
    RTResult res;
    if (call_builtin_into(node, context, callee, out, res, value_used) && value_used)
        res.success(out.take());
    return res;
}

RTResult Interpreter::call_direct(const CallNode* node, Context* context, Function* fn,
                                  bool value_used) {
    Slot out;
    RTResult res;
    if (call_direct_into(node, context, fn, out, res, value_used) && value_used)
        res.success(out.take());
    return res;
}

// A call whose value compiled code takes, as call() makes it, but with a
// number its callee ends with left unboxed.
bool Interpreter::call_slot(const CallNode* node, Context* context, Slot& out, RTResult& res,
                            bool value_used) {
    if (calls_too_deep()) {
        res = limit_failure(node, context, false);
        return false;
    }
    Value* callee = peek_variable(node->node_to_call, context);
    if (Function* fn = direct_function(node, callee))
        return call_direct_into(node, context, fn, out, res, value_used);
    if (callee && callee->obj_kind == ObjKind::BuiltInFunction)
        return call_builtin_into(node, context, callee, out, res, value_used);
    RTResult r = call(node, context, value_used);
    if (r.should_return()) {
        res = std::move(r);
        return false;
    }
    out.value = std::move(r.value);
    return true;
}

}  // namespace brelk
