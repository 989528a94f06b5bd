// The reads the evaluator's routes share: a step counted, and a name's
// value, a number or a list element read in place instead of through the
// copies that evaluating them makes.
#pragma once

#include "core/routes.h"
#include "core/runtime.h"
#include "core/state.h"

namespace brelk {

// Counts one evaluation step; false once the budget has run out. Every
// route that can call or loop counts its steps here, so a budgeted run and
// a stop request end even a recursion that takes only fast routes.
[[gnu::always_inline]] inline bool take_step() {
    if (core_state.budgeted && core_state.steps_left-- == 0) {
        core_state.steps_left = 0;
        return false;
    }
    return true;
}

// Reports a statement to the statement hook (core/debug.h).
[[gnu::cold]] void report_statement(const Node* statement, Context* frame);

// Where every statement starts, by whichever route it runs: the one door
// of the statement hook, a predictable branch while none is set.
[[gnu::always_inline]] inline void at_statement(const Node* statement, Context* frame) {
    if (core_state.hook) [[unlikely]]
        report_statement(statement, frame);
}

inline bool is_shared_constant(const Value* v) {
    return v->shared_constant;
}

inline const Number* number_of(const Value* v) {
    return v->obj_kind == ObjKind::Number ? static_cast<const Number*>(v) : nullptr;
}

// Each read below applies only with the fast routes on; with fast_routes()
// false (core/routes.h) it finds nothing, and every operation takes the
// general route, so the two can be run side by side and compared.

// The value bound to a name as a lookup from `context` finds it, read in
// place; null when the name is not defined.
[[gnu::always_inline]] inline Value* peek_name(const Symbol* name, Context* context) {
    // A name no call has bound is a global; no need to walk the tables.
    if (name->local_bindings == 0) return name->global_value;
    const SymbolTable* table = context->symbol_table;
    if (Value* v = table->first_binding(name)) return v;
    if (Value* v = table->get_own(name)) return v;
    return table->get_outward(name);
}

// The value a name stands for, read in place; null for any other node or a
// name that is not defined.
[[gnu::always_inline]] inline Value* peek_variable(const Node* node, Context* context) {
    if (!fast_routes() || node->kind != NodeKind::VarAccessNode) return nullptr;
    return peek_name(static_cast<const VarAccessNode*>(node)->name, context);
}

// The number a name or a literal stands for, read in place. Reading a name
// makes a copy, and an operator makes a new number from its operands, so
// when both operands are plain numbers the copies can be skipped: nothing
// but the operator would ever see them.
[[gnu::always_inline]] inline const Num* peek_number(const Node* node, Context* context) {
    if (!fast_routes()) return nullptr;
    if (node->kind == NodeKind::NumberNode) return &static_cast<const NumberNode*>(node)->tok.num;
    const Value* v = peek_variable(node, context);
    if (v && v->obj_kind == ObjKind::Number) return &static_cast<const Number*>(v)->num();
    return nullptr;
}

// The index into a list of n elements that an index expression computes
// from numbers read in place: a sign on a name or literal (`l / -1`), or
// `+`, `-` or `*` on two of them (`l / (i + 1)`), through the number kernel
// as the general route computes it. Nothing for anything else, for an
// operand that is no number, a fault, or an index out of range: the
// general route then evaluates the expression, which only reads.
[[gnu::noinline]] std::optional<size_t> computed_index(const Node* node, Context* context,
                                                       size_t n);

// The element that `left` reads when it is itself an element read (`a / i`
// in `a / i / k`), re-spanned as reading it does; null for anything else.
[[gnu::noinline]] Value* peek_inner_element(const Node* left, Context* context);

// The element an index expression (a list named by a name, or an element
// read so, then `/` and a number read or computed in place) reads, in place; null for
// anything else, or for an index out of range, which the general route
// reports. An element read on the way takes its span, as the general
// route's reading it does; reading it again gives the same.
[[gnu::always_inline]] inline Value* peek_element(const Node* node, Context* context) {
    if (!fast_routes() || node->kind != NodeKind::BinOpNode) return nullptr;
    auto* bin = static_cast<const BinOpNode*>(node);
    if (bin->op_tok.type() != TT_DIV) return nullptr;
    Value* l = bin->left_node->kind == NodeKind::VarAccessNode
                   ? peek_variable(bin->left_node, context)
                   : peek_inner_element(bin->left_node, context);
    if (!l || l->obj_kind != ObjKind::List) return nullptr;
    auto& elems = static_cast<List*>(l)->elements()->elements;
    const Num* b = peek_number(bin->right_node, context);
    auto idx = b ? b->as_index(elems.size()) : computed_index(bin->right_node, context, elems.size());
    return idx ? elems[*idx].get() : nullptr;
}

// That element, which takes the span of the expression as reading it does;
// null when the expression is not such a read.
[[gnu::always_inline]] inline Value* read_element(const Node* node, Context* context) {
    Value* e = peek_element(node, context);
    if (e) e->set_pos(node);
    return e;
}

// The number an element read by index holds, re-spanned as reading it
// does, with the element's own context in `from`; null for any other
// element, which the general route reads.
[[gnu::always_inline]] inline const Num* read_element_number(const Node* node, Context* context,
                                                             Context*& from) {
    Value* e = peek_element(node, context);
    if (!e || e->obj_kind != ObjKind::Number) return nullptr;
    e->set_pos(node);
    from = e->context();
    return &static_cast<Number*>(e)->num();
}

// Writes a number into the number object the name is bound to in this
// table, when only the table holds that object; false otherwise. A binding
// is never seen as itself (every read copies it or holds it), so nothing
// can tell the object from a new one. It takes the span and context the
// new value would have carried, so a frame is held exactly as long.
template <typename N>
[[gnu::always_inline]] inline bool write_bound_number(SymbolTable* table, const Symbol* name, N&& n,
                                                      const Node* span, Context* from) {
    Value* bound = table->get_own(name);
    if (!bound || bound->obj_kind != ObjKind::Number || bound->ref_count() != 1 ||
        is_shared_constant(bound))
        return false;
    Num& target = static_cast<Number*>(bound)->num();
    if (&n != &target) target = std::forward<N>(n);
    if (bound->span_node() != span || bound->context() != from)
        bound->set_pos(span)->set_context(from);
    return true;
}

}  // namespace brelk
