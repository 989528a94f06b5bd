#include "core/compiled.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/basic.h"
#include "core/interpreter.h"
#include "core/reads.h"

namespace brelk {

// How an op reads its operand: a literal, a name and an element read by a
// name's index are read inline, by the shape the compiler saw; anything
// else through the operand's own op.
enum class Leaf : uint8_t { Literal, Name, Other, Index };

// An operand read: a literal's or a name's number in place, or another
// op's, computed into the operand's own scratch number.
template <Leaf K>
struct Operand {
    [[gnu::always_inline]] const Num* read(const Op& o, Context* ctx, Context*& from) {
        if constexpr (K == Leaf::Literal) {
            from = ctx;
            return o.literal;
        } else {
            const Num* n = peek_number(o.node, ctx);
            if (n) from = ctx;
            return n;
        }
    }
    static Num take(const Num* n) { return *n; }
    static Num* computed(const Num*) { return nullptr; }
};

template <>
struct Operand<Leaf::Other> {
    Num scratch;
    [[gnu::always_inline]] const Num* read(const Op& o, Context* ctx, Context*& from) {
        return o.num(o, ctx, scratch, from);
    }
    // The number read, moved out when it was computed here.
    Num take(const Num* n) { return n == &scratch ? std::move(scratch) : *n; }
    // The number read, when it was computed here (and may be moved out).
    Num* computed(const Num* n) { return n == &scratch ? &scratch : nullptr; }
};

// `list / name`, read inline (a division when the name before `/` holds a
// number).
template <>
struct Operand<Leaf::Index> {
    Num scratch;
    const Num* read(const Op& o, Context* ctx, Context*& from);
    Num take(const Num* n) { return n == &scratch ? std::move(scratch) : *n; }
    // The number read, when it was computed here (and may be moved out).
    Num* computed(const Num* n) { return n == &scratch ? &scratch : nullptr; }
};

// An operator on two leaves, computed inline.
template <Leaf L, Leaf R>
struct BinaryOperand {
    Num scratch;
    const Num* read(const Op& o, Context* ctx, Context*& from);
    Num take(const Num* n) { return n == &scratch ? std::move(scratch) : *n; }
    // The number read, when it was computed here (and may be moved out).
    Num* computed(const Num* n) { return n == &scratch ? &scratch : nullptr; }
};

// The ops; friends of the evaluator, whose general route they hand over to.
struct CompiledOps {
    // ---- numbers

    template <Leaf K>
    static const Num* leaf(const Op& o, Context* ctx, Num&, Context*& from) {
        return Operand<K>().read(o, ctx, from);
    }

    template <Leaf L, Leaf R>
    static const Num* binary(const Op& o, Context* ctx, Num& out, Context*& from) {
        return compute<L, R>(o, ctx, out, from);
    }

    template <Leaf L, Leaf R>
    [[gnu::always_inline]] static const Num* compute(const Op& o, Context* ctx, Num& out,
                                                     Context*& from) {
        Operand<L> left;
        const Num* a = left.read(*o.a, ctx, from);
        if (!a) return nullptr;
        Operand<R> right;
        Context* right_from;
        const Num* b = right.read(*o.b, ctx, right_from);
        if (!b || apply_number_op(o.op, *a, *b, out) != NumFault::None) return nullptr;
        return &out;
    }

    // `name / index`: an element read by index when the name holds a list
    // (re-spanned as reading it does, and carrying its own context), a
    // division when it holds a number.
    template <Leaf R>
    static const Num* index_or_divide(const Op& o, Context* ctx, Num& out, Context*& from) {
        return read_index<R>(o, ctx, out, from);
    }

    template <Leaf R>
    [[gnu::always_inline]] static const Num* read_index(const Op& o, Context* ctx, Num& out,
                                                        Context*& from) {
        if (o.a->node->kind != NodeKind::VarAccessNode) return read_inner_index<R>(o, ctx, out, from);
        const Value* l = peek_variable(o.a->node, ctx);
        if (l && l->obj_kind == ObjKind::List) return read_element_number(o.node, ctx, from);
        return binary<Leaf::Name, R>(o, ctx, out, from);
    }

    // The same when the left operand is an element read itself (`a / i / k`):
    // an element of that element when it is a list, else the division of
    // its number.
    template <Leaf R>
    [[gnu::noinline]] static const Num* read_inner_index(const Op& o, Context* ctx, Num& out,
                                                         Context*& from) {
        if (const Num* n = read_element_number(o.node, ctx, from)) return n;
        return binary<Leaf::Other, R>(o, ctx, out, from);
    }

    // ---- conditions

    // A number expression holds unless its number is zero, as is_true()
    // says of the value evaluating it makes.
    template <typename Read>
    static bool cond_number(const Op& o, Interpreter& in, Context* ctx, RTResult& res,
                            bool& taken) {
        Read value;
        Context* from;
        if (const Num* n = value.read(*o.a, ctx, from)) {
            taken = !n->is_zero();
            return true;
        }
        return cond_general(o, in, ctx, res, taken);
    }

    static bool cond_general(const Op& o, Interpreter& in, Context* ctx, RTResult& res,
                             bool& taken) {
        RTResult outcome = in.visit(o.node, ctx);
        if (outcome.should_return()) {
            res = std::move(outcome);
            return false;
        }
        taken = outcome.value->is_true();
        return true;
    }

    // A condition run by its value's op (`a`).
    static bool cond_value(const Op& o, Interpreter& in, Context* ctx, RTResult& res,
                           bool& taken) {
        Slot value;
        if (!o.a->value(*o.a, in, ctx, value, res)) return false;
        // A condition holds unless its number is zero, as is_true() says.
        taken = value.value ? value.value->is_true() : !value.num.is_zero();
        return true;
    }

    // ---- values

    // An evaluation's outcome, taken into `out`, or into `res` when it is a
    // signal.
    static bool settle_value(RTResult&& outcome, Slot& out, RTResult& res) {
        if (outcome.should_return()) {
            res = std::move(outcome);
            return false;
        }
        out.value = std::move(outcome.value);
        return true;
    }

    // Any expression, by the general route.
    static bool v_general(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        return settle_value(in.visit(o.node, ctx), out, res);
    }

    // A string literal, or a list literal: an empty one made as the walker
    // makes a leaf, any other by the general route.
    static bool v_leaf(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        if (Ref<Value> v = in.leaf_value(o.node, ctx)) {
            out.value = std::move(v);
            return true;
        }
        return v_general(o, in, ctx, out, res);
    }

    // A number expression (`a`), read or computed in place. When it stands
    // for something else here, the general route evaluates it: it only
    // reads, so evaluating it again repeats nothing.
    template <typename Read>
    static bool v_number(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        Read value;
        Context* from;
        if (const Num* n = value.read(*o.a, ctx, from)) {
            out.set_number(value.take(n), o.node, from, ctx);
            return true;
        }
        if (o.node->kind == NodeKind::BinOpNode)
            return settle_value(in.visit_BinOpNode(static_cast<const BinOpNode*>(o.node), ctx), out,
                                res);
        return v_general(o, in, ctx, out, res);
    }

    // A name: a number's copy unboxed, any other value's copy made.
    static bool v_name(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        const Value* v = peek_variable(o.node, ctx);
        if (!v)  // not defined: the general route reports it
            return settle_value(
                in.visit_VarAccessNode(static_cast<const VarAccessNode*>(o.node), ctx), out, res);
        if (v->obj_kind == ObjKind::Number)
            out.set_number(static_cast<const Number*>(v)->num(), o.node, ctx, ctx);
        else
            out.value = v->copy_with(o.node, ctx);
        return true;
    }

    // `name / index`: the element itself, re-spanned as reading it does;
    // else the operator, as v_binary.
    static bool v_index(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        if (Value* e = read_element(o.node, ctx)) {
            out.value = e;
            return true;
        }
        return v_binary(o, in, ctx, out, res);
    }

    // An operator: two numbers through the kernel, the result unboxed with
    // its left operand's context; anything else, or a fault, as the general
    // route applies it to the two values. The left operand is held in
    // `out` meanwhile, so that a recursion through an operand keeps one
    // slot per level.
    static bool v_binary(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        if (!o.a->value(*o.a, in, ctx, out, res)) return false;
        Slot right;
        if (!o.b->value(*o.b, in, ctx, right, res)) return false;
        const Num* a = out.number();
        const Num* b = a ? right.number() : nullptr;
        Num n;
        if (!b || apply_number_op(o.op, *a, *b, n) != NumFault::None)
            return v_binary_general(o, in, ctx, out, right, res);
        out.set_number(std::move(n), o.node, out.context(), ctx);
        return true;
    }

    // An operator whose left operand is a name: on a number as v_binary;
    // on any other value by the walker's routes, which take a list named
    // by a name without copying it (the name is only read, so reading it
    // again repeats nothing).
    static bool v_named_left(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        const Value* v = peek_variable(o.a->node, ctx);
        if (v && v->obj_kind == ObjKind::Number) return v_binary(o, in, ctx, out, res);
        // An element read by a computed index (`l / (i + 1)`), read in place
        // as the walker's first step would.
        if (Value* e = read_element(o.node, ctx)) {
            out.value = e;
            return true;
        }
        return settle_value(in.visit_BinOpNode(static_cast<const BinOpNode*>(o.node), ctx), out,
                            res);
    }

    [[gnu::noinline]] static bool v_binary_general(const Op& o, Interpreter& in, Context* ctx,
                                                   Slot& out, Slot& right, RTResult& res) {
        Ref<Value> left = out.take();
        return settle_value(
            in.apply_operator(static_cast<const BinOpNode*>(o.node), left, right.take(), ctx), out,
            res);
    }

    // A call, counted as a step as an operand's call is.
    static bool v_call(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        if (!take_step()) {
            res = in.limit_failure(o.node, ctx, true);
            return false;
        }
        return in.call_slot(static_cast<const CallNode*>(o.node), ctx, out, res);
    }

    // An IF's value: its branch's, or null.
    static bool v_if(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        for (size_t k = 0; k + 1 < o.list.size(); k += 2) {
            const Op& c = *o.list[k];
            bool taken;
            if (!c.cond(c, in, ctx, res, taken)) return false;
            if (taken) return o.list[k + 1]->value(*o.list[k + 1], in, ctx, out, res);
        }
        if (o.b) return o.b->value(*o.b, in, ctx, out, res);
        out.value = Number::null_();
        return true;
    }

    // A branch in block form: null, once its statements have run.
    static bool v_block(const Op& o, Interpreter& in, Context* ctx, Slot& out, RTResult& res) {
        if (!run_statements(*o.block, in, ctx, res)) return false;
        out.value = Number::null_();
        return true;
    }

    // ---- statements

    // A statement's outcome, taken into `res` when it is a signal.
    static bool settle(RTResult&& outcome, RTResult& res) {
        if (!outcome.should_return()) return true;
        res = std::move(outcome);
        return false;
    }

    // Any statement, by the general route.
    static bool general(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        return settle(in.visit_unread(o.node, ctx), res);
    }

    // A node evaluated as visit() does, its value dropped.
    static bool visited(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        return settle(in.visit(o.node, ctx), res);
    }

    // The checks visit_unread() makes before a statement runs.
    [[gnu::always_inline]] static bool may_run(const Op& o, Interpreter& in, Context* ctx,
                                               RTResult& res) {
        if (!take_step()) {
            res = in.limit_failure(o.node, ctx, true);
            return false;
        }
        if (stack_exhausted()) {
            res = in.limit_failure(o.node, ctx, false);
            return false;
        }
        return true;
    }

    // `VAR name = number`: the number is written into the object the name
    // is bound to when only the table holds it (see visit_VarAssignNode),
    // else bound as a new number.
    template <typename Read>
    static bool assign_number(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!may_run(o, in, ctx, res)) return false;
        auto* node = static_cast<const VarAssignNode*>(o.node);
        Read value;
        Context* from;
        const Num* n = value.read(*o.a, ctx, from);
        // Anything but a number here: the value's own op (`b`) makes it.
        if (!n) return assign_slot(node, *o.b, in, ctx, res);
        SymbolTable* table = ctx->symbol_table;
        Num* own = value.computed(n);
        if (own ? write_bound_number(table, node->name, std::move(*own), node->value_node, from)
                : write_bound_number(table, node->name, *n, node->value_node, from))
            return true;
        Ref<Value> made = make_ref<Number>(value.take(n));
        made->set_pos(node->value_node)->set_context(from);
        table->set(node->name, std::move(made));
        return true;
    }

    // `VAR name = value`, the value made by its op (`a`).
    static bool assign_value(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!may_run(o, in, ctx, res)) return false;
        return assign_slot(static_cast<const VarAssignNode*>(o.node), *o.a, in, ctx, res);
    }

    // Binds what `value` makes: a number unboxed is written into the object
    // the name is bound to when only the table holds it, as assign_number.
    // Another name's string or list is bound as it is, with no copy: a
    // binding's own span and context are never seen, and a value that two
    // bindings share is never changed in place (see write_bound_number).
    // Function values are copied, since their context decides how long a
    // frame keeps its names.
    [[gnu::noinline]] static bool assign_slot(const VarAssignNode* node, const Op& value_op,
                                              Interpreter& in, Context* ctx, RTResult& res) {
        if (value_op.value == &v_name) {
            Value* v = peek_variable(value_op.node, ctx);
            if (v && (v->obj_kind == ObjKind::String || v->obj_kind == ObjKind::List)) {
                ctx->symbol_table->set(node->name, Ref<Value>(v));
                return true;
            }
        }
        Slot value;
        if (!value_op.value(value_op, in, ctx, value, res)) return false;
        SymbolTable* table = ctx->symbol_table;
        if (!value.value &&
            write_bound_number(table, node->name, std::move(value.num), value.span, value.from))
            return true;
        table->set(node->name, value.take());
        return true;
    }

    // RETURN with a value.
    static bool return_value(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!may_run(o, in, ctx, res)) return false;
        Slot value;
        if (!o.a->value(*o.a, in, ctx, value, res)) return false;
        res.success_return(value.take());
        return false;
    }

    // A call whose value nobody reads (the call makes the stack check).
    static bool call(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!take_step()) {
            res = in.limit_failure(o.node, ctx, true);
            return false;
        }
        Slot unread;
        return in.call_slot(static_cast<const CallNode*>(o.node), ctx, unread, res, false);
    }

    [[gnu::always_inline]] static bool run_statements(const CompiledBlock& block, Interpreter& in,
                                                      Context* ctx, RTResult& res) {
        for (const Op* op : block.statements) {
            at_statement(op->node, ctx);
            if (!op->exec(*op, in, ctx, res)) return false;
        }
        return true;
    }

    // A branch in block form.
    static bool block(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        return run_statements(*o.block, in, ctx, res);
    }

    // An IF whose value nobody reads: `list` holds each case's condition
    // and branch, `b` the ELSE branch.
    static bool if_statement(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!may_run(o, in, ctx, res)) return false;
        for (size_t k = 0; k + 1 < o.list.size(); k += 2) {
            const Op& c = *o.list[k];
            bool taken;
            if (!c.cond(c, in, ctx, res, taken)) return false;
            if (taken) return o.list[k + 1]->exec(*o.list[k + 1], in, ctx, res);
        }
        return !o.b || o.b->exec(*o.b, in, ctx, res);
    }

    // A loop's pass: its block, or its one statement, whose value nobody
    // reads.
    [[gnu::always_inline]] static bool run_pass(const Op& o, Interpreter& in, Context* ctx,
                                                RTResult& res) {
        if (o.block) return run_statements(*o.block, in, ctx, res);
        return o.b->exec(*o.b, in, ctx, res);
    }

    // After a pass that ended in a signal: CONTINUE goes on to the next
    // pass and BREAK leaves the loop (true, with `leave` set); an error or
    // a RETURN travels on (false).
    [[gnu::always_inline]] static bool loop_goes_on(RTResult& res, bool& leave) {
        if (res.signal != RTResult::Signal::Continue && res.signal != RTResult::Signal::Break)
            return false;
        leave = res.signal == RTResult::Signal::Break;
        res.reset();
        return true;
    }

    static bool for_loop(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        return may_run(o, in, ctx, res) && run_for(o, in, ctx, res);
    }

    // Where a number loop left its route: at its end, part-way through a
    // pass (the general route then runs `resume`), or before a pass began.
    struct LoopExit {
        bool done = false;
        const std::vector<NumberLoop::Resume>* resume = nullptr;
    };
    // `range` is a FOR loop's; null for a WHILE loop.
    static LoopExit run_number_loop(const NumberLoop& loop, Interpreter::ForRange* range,
                                    Context* ctx);

    // The rest of a pass a number loop left part-way through, as the
    // general route runs it.
    static bool run_resumed(const std::vector<NumberLoop::Resume>& resume, CompiledProgram& compiled,
                            Interpreter& in, Context* ctx, RTResult& res) {
        for (const NumberLoop::Resume& list : resume) {
            for (const Node* const* p = list.next; p != list.end; ++p) {
                const Op& op = compiled.statement(*p);
                if (!op.exec(op, in, ctx, res)) return false;
            }
        }
        return true;
    }

    // Runs a loop's passes as a number loop when it is one: true when that
    // ran them all; else the general route goes on where the numbers left
    // off, with every name bound as they stood (false when the rest of the
    // pass ended in a signal, which `res` then holds).
    template <typename LoopNode>
    static bool number_passes(const LoopNode* node, Interpreter::ForRange* range, Interpreter& in,
                              Context* ctx, RTResult& res, bool& leave, bool& done) {
        // A statement hook sees every statement of every pass.
        if (core_state.hook) return true;
        CompiledProgram& compiled = node->program()->compiled();
        const NumberLoop* loop = compiled.number_loop(node);
        if (!loop) return true;
        const LoopExit exit = run_number_loop(*loop, range, ctx);
        done = exit.done;
        if (done) return true;
        compiled.number_loop_missed(node);
        return !exit.resume || run_resumed(*exit.resume, compiled, in, ctx, res) ||
               loop_goes_on(res, leave);
    }

    // A FOR loop whose passes' values nobody reads.
    static bool run_for(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        auto* node = static_cast<const ForNode*>(o.node);
        Interpreter::ForRange range;
        if (!in.for_range(node, ctx, res, range)) return false;
        SymbolTable* table = ctx->symbol_table;
        bool leave = false;
        if (fast_routes()) {
            bool done = false;
            if (!number_passes(node, &range, in, ctx, res, leave, done)) return false;
            if (done) return true;
        }
        while (!leave && range.next_pass(table, node->name)) {
            // A pass is a safe point, as in the general route.
            maybe_collect_cycles();
            if (!run_pass(o, in, ctx, res) && !loop_goes_on(res, leave)) return false;
        }
        return true;
    }

    static bool while_loop(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        return may_run(o, in, ctx, res) && run_while(o, in, ctx, res);
    }

    // A WHILE loop whose passes' values nobody reads; `a` is its condition.
    static bool run_while(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        bool leave = false;
        if (fast_routes()) {
            bool done = false;
            if (!number_passes(static_cast<const WhileNode*>(o.node), nullptr, in, ctx, res, leave,
                               done))
                return false;
            if (done) return true;
        }
        while (!leave) {
            bool taken;
            if (!o.a->cond(*o.a, in, ctx, res, taken)) return false;
            if (!taken) break;
            maybe_collect_cycles();
            if (!run_pass(o, in, ctx, res) && !loop_goes_on(res, leave)) return false;
        }
        return true;
    }
};

[[gnu::always_inline]] inline const Num* Operand<Leaf::Index>::read(const Op& o, Context* ctx,
                                                                    Context*& from) {
    return CompiledOps::read_index<Leaf::Name>(o, ctx, scratch, from);
}

template <Leaf L, Leaf R>
[[gnu::always_inline]] inline const Num* BinaryOperand<L, R>::read(const Op& o, Context* ctx,
                                                                   Context*& from) {
    return CompiledOps::compute<L, R>(o, ctx, scratch, from);
}

// Chooses each node's op.
class Compiler {
public:
    explicit Compiler(CompiledProgram& out) : out_(out) {}

    const Op* statement(const Node* node) {
        if (const Op* op = out_.statements_[node->id]) return op;
        const Op* op = make_statement(node);
        out_.statements_[node->id] = op;
        return op;
    }

private:
    using O = CompiledOps;
    using L = Leaf;
    static constexpr int kMaxDepth = 32;

    const Op* make_statement(const Node* node) {
        switch (node->kind) {
            case NodeKind::VarAssignNode: {
                auto* assign = static_cast<const VarAssignNode*>(node);
                // An element on its own is bound as itself, not as a number.
                if (!is_element_read(assign->value_node)) {
                    if (const Op* num = number(assign->value_node, 0)) {
                        Op* o = make(with_operand<Assign>(num), node, num);
                        o->b = value(assign->value_node);
                        return o;
                    }
                }
                return make(O::assign_value, node, value(assign->value_node));
            }
            case NodeKind::ReturnNode: {
                auto* ret = static_cast<const ReturnNode*>(node);
                if (!ret->node_to_return) break;
                return make(O::return_value, node, value(ret->node_to_return));
            }
            case NodeKind::ForNode: {
                auto* loop = static_cast<const ForNode*>(node);
                return loop_op(O::for_loop, node, loop->body_node, loop->should_return_null);
            }
            case NodeKind::WhileNode: {
                auto* loop = static_cast<const WhileNode*>(node);
                Op* o = loop_op(O::while_loop, node, loop->body_node, loop->should_return_null);
                o->a = condition(loop->condition_node);
                return o;
            }
            case NodeKind::IfNode: {
                auto* stmt = static_cast<const IfNode*>(node);
                Op* o = make(O::if_statement, node);
                for (const IfCase& c : stmt->cases) {
                    o->list.push_back(condition(c.condition));
                    o->list.push_back(branch(c.expr, c.should_return_null));
                }
                if (stmt->else_case)
                    o->b = branch(stmt->else_case->expr, stmt->else_case->should_return_null);
                return o;
            }
            case NodeKind::CallNode: return make(O::call, node);
            default: break;
        }
        return make(O::general, node);
    }

public:
    const Op* value(const Node* node, int depth = 0) {
        if (const Op* op = out_.values_[node->id]) return op;
        const Op* op = make_value(node, depth);
        out_.values_[node->id] = op;
        return op;
    }

private:
    const Op* make_value(const Node* node, int depth) {
        // Deep expressions keep to the general route, which checks the stack.
        if (depth > kMaxDepth) return make_valued(O::v_general, node);
        switch (node->kind) {
            case NodeKind::NumberNode: return with_number(node);
            case NodeKind::VarAccessNode: return make_valued(O::v_name, node);
            case NodeKind::BinOpNode: {
                auto* bin = static_cast<const BinOpNode*>(node);
                if (!is_element_read(node)) {
                    if (const Op* num = number(node, 0)) {
                        Op* o = make_valued(with_operand<Valued>(num), node);
                        o->a = num;
                        return o;
                    }
                }
                Op* o =
                    make_valued(is_element_read(node)                             ? O::v_index
                                : bin->left_node->kind == NodeKind::VarAccessNode ? O::v_named_left
                                                                                  : O::v_binary,
                                node);
                o->a = value(bin->left_node, depth + 1);
                o->b = value(bin->right_node, depth + 1);
                o->op = bin->op_tok.op;
                return o;
            }
            case NodeKind::UnaryOpNode:
                if (number(node, 0)) return with_number(node);
                return make_valued(O::v_general, node);
            case NodeKind::CallNode: return make_valued(O::v_call, node);
            case NodeKind::ListNode:
            case NodeKind::StringNode: return make_valued(O::v_leaf, node);
            case NodeKind::IfNode: {
                auto* expr = static_cast<const IfNode*>(node);
                Op* o = make_valued(O::v_if, node);
                for (const IfCase& c : expr->cases) {
                    o->list.push_back(condition(c.condition));
                    o->list.push_back(value_branch(c.expr, c.should_return_null, depth));
                }
                if (expr->else_case)
                    o->b = value_branch(expr->else_case->expr, expr->else_case->should_return_null,
                                        depth);
                return o;
            }
            default: return make_valued(O::v_general, node);
        }
    }

    // An IF's branch whose value is used: its block's (null), or its one
    // expression's.
    const Op* value_branch(const Node* expr, bool block_form, int depth) {
        if (!block_form) return value(expr, depth + 1);
        if (expr->kind != NodeKind::ListNode) return make_valued(O::v_general, expr);
        Op* o = make_valued(O::v_block, expr);
        o->block = &out_.block(static_cast<const ListNode*>(expr));
        return o;
    }

    Op* with_number(const Node* node) {
        const Op* num = number(node, 0);
        Op* o = make_valued(with_operand<Valued>(num), node);
        o->a = num;
        return o;
    }

    Op* make_valued(ValueFn fn, const Node* node) {
        Op* o = make(nullptr, node);
        o->value = fn;
        return o;
    }

    // A loop whose passes run its compiled block, or its one statement.
    Op* loop_op(ExecFn exec, const Node* node, const Node* body, bool block_form) {
        Op* o = make(exec, node);
        if (block_form && body->kind == NodeKind::ListNode)
            o->block = &out_.block(static_cast<const ListNode*>(body));
        else if (block_form)
            o->b = make(O::visited, body);
        else
            o->b = statement(body);
        return o;
    }

    // An IF's branch: its compiled block, or its one statement.
    const Op* branch(const Node* expr, bool block_form) {
        if (!block_form) return statement(expr);
        if (expr->kind != NodeKind::ListNode) return make(O::visited, expr);
        Op* o = make(O::block, expr);
        o->block = &out_.block(static_cast<const ListNode*>(expr));
        return o;
    }

    const Op* condition(const Node* node) {
        Op* o = make(nullptr, node);
        if (const Op* num = number(node, 0)) {
            o->cond = with_operand<Condition>(num);
            o->a = num;
        } else if (node->kind == NodeKind::BinOpNode || node->kind == NodeKind::CallNode) {
            // An operator or a call is run by its value's op, so that a
            // number it makes (a built-in's, a comparison's) stays unboxed.
            o->cond = O::cond_value;
            o->a = value(node);
        } else {
            o->cond = O::cond_general;
        }
        return o;
    }

    // The op of a number expression: a literal, a name, or an arithmetic
    // operator or comparison on such expressions; null for anything else.
    const Op* number(const Node* node, int depth) {
        // Deep expressions keep to the general route, which checks the stack.
        if (depth > kMaxDepth) return nullptr;
        switch (node->kind) {
            case NodeKind::NumberNode: {
                Op* o = make_number(O::leaf<L::Literal>, node);
                o->literal = &static_cast<const NumberNode*>(node)->tok.num;
                return o;
            }
            case NodeKind::VarAccessNode: return make_number(O::leaf<L::Name>, node);
            case NodeKind::BinOpNode: break;
            case NodeKind::UnaryOpNode:
                return unary_number(static_cast<const UnaryOpNode*>(node), depth);
            default: return nullptr;
        }
        auto* bin = static_cast<const BinOpNode*>(node);
        const TokenType op = bin->op_tok.op;
        if (!is_number_operator(op)) return nullptr;
        const Op* a = number(bin->left_node, depth + 1);
        if (!a) return nullptr;
        const Op* b = number(bin->right_node, depth + 1);
        if (!b) return nullptr;
        return operator_number(node, op, a, b);
    }

    // Unary minus is the product with -1 and NOT the comparison with 0, as
    // the general route computes them on a number (the value takes its
    // operand's context): operators like the others, over a constant, so a
    // literal's negation is folded. Unary plus keeps to the general route.
    const Op* unary_number(const UnaryOpNode* unary, int depth) {
        static const Num kMinusOne{int64_t{-1}};
        static const Num kZero{int64_t{0}};
        TokenType op;
        const Num* constant;
        if (unary->op_tok.type() == TT_MINUS) {
            op = TT_MUL;
            constant = &kMinusOne;
        } else if (unary->op_tok.is_keyword(Keyword::NOT)) {
            op = TT_EE;
            constant = &kZero;
        } else {
            return nullptr;
        }
        const Op* a = number(unary->node, depth + 1);
        if (!a) return nullptr;
        Op* b = make_number(O::leaf<L::Literal>, unary);
        b->literal = constant;
        return operator_number(unary, op, a, b);
    }

    // The op of `op` on the number expressions `a` and `b`, which `node` spans.
    const Op* operator_number(const Node* node, TokenType op, const Op* a, const Op* b) {
        // An operator on two known numbers is computed here, by the same
        // kernel, when that is cheap and cannot fail; what it would make at
        // run time (the operator's value, in the running frame) is what a
        // literal makes.
        if (a->literal && b->literal) {
            Num folded;
            if (!a->literal->is_big() && !b->literal->is_big() &&
                apply_number_op(op, *a->literal, *b->literal, folded) == NumFault::None &&
                !folded.is_big()) {
                Op* o = make_number(O::leaf<L::Literal>, node);
                o->constant = std::move(folded);
                o->literal = &o->constant;
                return o;
            }
        }
        static constexpr NumFn kBinary[3][3] = {
            {O::binary<L::Literal, L::Literal>, O::binary<L::Literal, L::Name>,
             O::binary<L::Literal, L::Other>},
            {O::binary<L::Name, L::Literal>, O::binary<L::Name, L::Name>,
             O::binary<L::Name, L::Other>},
            {O::binary<L::Other, L::Literal>, O::binary<L::Other, L::Name>,
             O::binary<L::Other, L::Other>}};
        NumFn fn = kBinary[int(leaf_of(a))][int(leaf_of(b))];
        if (is_element_read(node))
            fn = leaf_of(b) == L::Literal ? O::index_or_divide<L::Literal>
                                          : O::index_or_divide<L::Name>;
        Op* o = make_number(fn, node);
        o->a = a;
        o->b = b;
        o->op = op;
        return o;
    }

    // The assignment and the condition, each with the number read inline
    // when it is a leaf or an operator on two leaves.
    struct Assign {
        using Fn = ExecFn;
        template <typename Read>
        static constexpr ExecFn fn = O::assign_number<Read>;
    };
    struct Valued {
        using Fn = ValueFn;
        template <typename Read>
        static constexpr ValueFn fn = O::v_number<Read>;
    };
    struct Condition {
        using Fn = CondFn;
        template <typename Read>
        static constexpr CondFn fn = O::cond_number<Read>;
    };
    template <typename Use>
    static typename Use::Fn with_operand(const Op* value) {
        const Leaf leaf = leaf_of(value);
        if (leaf == L::Literal) return Use::template fn<Operand<L::Literal>>;
        if (leaf == L::Name) return Use::template fn<Operand<L::Name>>;
        if (value->num == O::binary<L::Name, L::Name>)
            return Use::template fn<BinaryOperand<L::Name, L::Name>>;
        if (value->num == O::binary<L::Name, L::Literal>)
            return Use::template fn<BinaryOperand<L::Name, L::Literal>>;
        if (value->num == O::binary<L::Literal, L::Name>)
            return Use::template fn<BinaryOperand<L::Literal, L::Name>>;
        if (value->num == O::binary<L::Name, L::Other> && is_index(value->b))
            return Use::template fn<BinaryOperand<L::Name, L::Index>>;
        if (value->num == O::binary<L::Other, L::Name> && is_index(value->a))
            return Use::template fn<BinaryOperand<L::Index, L::Name>>;
        if (value->num == O::binary<L::Other, L::Literal> && is_index(value->a))
            return Use::template fn<BinaryOperand<L::Index, L::Literal>>;
        return Use::template fn<Operand<L::Other>>;
    }

    static bool is_index(const Op* o) { return o->num == O::index_or_divide<L::Name>; }

    static Leaf leaf_of(const Op* o) {
        return o->literal                                 ? L::Literal
               : o->node->kind == NodeKind::VarAccessNode ? L::Name
                                                          : L::Other;
    }

    Op* make(ExecFn exec, const Node* node, const Op* a = nullptr) {
        auto op = std::make_unique<Op>();
        op->exec = exec;
        op->node = node;
        op->a = a;
        out_.ops_.push_back(std::move(op));
        return out_.ops_.back().get();
    }
    Op* make_number(NumFn num, const Node* node) {
        Op* o = make(nullptr, node);
        o->num = num;
        return o;
    }

    CompiledProgram& out_;
};

CompiledProgram::CompiledProgram(const Program& prog)
    : blocks_(prog.slot_count()),
      statements_(prog.node_count()),
      values_(prog.node_count()),
      number_code_(prog.slot_count()),
      number_loops_(prog.slot_count()),
      literal_texts_(prog.slot_count()) {}

CompiledProgram::~CompiledProgram() = default;

Ref<StrData> CompiledProgram::make_literal_text(const StringNode* node) {
    auto text = make_ref<StrData>(node->tok.text);
    text->literal = true;
    return text;
}

const NumberCode CompiledProgram::kNone;
const NumberLoop CompiledProgram::kNoLoop;

namespace {

using K = NumberStep::Kind;

// Where `name` stands among `names`; names.size() when it is not there.
size_t index_of(const std::vector<Symbol*>& names, const Symbol* name) {
    return size_t(std::find(names.begin(), names.end(), name) - names.begin());
}

// Adds `name` to `names` unless it is there already.
void add_once(std::vector<Symbol*>& names, Symbol* name) {
    if (index_of(names, name) == names.size()) names.push_back(name);
}

// Appends the steps that push the number an expression of the shape
// is_frameless_expression() accepts stands for, with `top` numbers on the
// stack; false when the stack would overflow. A name that is one of
// `params` reads that parameter.
bool emit_number(const Node* node, const std::vector<Symbol*>& params, NumberCode& code,
                 size_t& top, uint64_t lists = 0, bool spine = false) {
    if (top == kNumberStack) return false;
    switch (node->kind) {
        case NodeKind::NumberNode: {
            // A big integer takes the general route (see frameless_stack).
            const Num* literal = &static_cast<const NumberNode*>(node)->tok.num;
            if (literal->is_big()) return false;
            code.push_back({.kind = K::Literal, .node = node, .literal = literal});
            ++top;
            return true;
        }
        case NodeKind::VarAccessNode: {
            const size_t k = index_of(params, static_cast<const VarAccessNode*>(node)->name);
            code.push_back(k < params.size()
                               ? NumberStep{.kind = K::Param, .param = uint8_t(k), .node = node}
                               : NumberStep{.kind = K::Name, .node = node});
            ++top;
            return true;
        }
        case NodeKind::UnaryOpNode: {
            // `+` leaves the number as it is.
            auto* unary = static_cast<const UnaryOpNode*>(node);
            if (!emit_number(unary->node, params, code, top, lists, spine)) return false;
            if (unary->op_tok.type() == TT_MINUS) code.push_back({.kind = K::Negate, .node = node});
            return true;
        }
        case NodeKind::IfNode: {
            // Each case: its condition, a jump past its branch when that is
            // zero, its branch, a jump to the end; then the ELSE branch.
            auto* expr = static_cast<const IfNode*>(node);
            const size_t base = top;
            std::vector<size_t> to_end;
            for (const IfCase& c : expr->cases) {
                if (!emit_number(c.condition, params, code, top)) return false;
                const size_t skip = code.size();
                code.push_back({.kind = K::JumpIfZero, .node = c.condition});
                top = base;
                if (!emit_number(c.expr, params, code, top)) return false;
                to_end.push_back(code.size());
                code.push_back({.kind = K::Jump, .node = c.expr});
                top = base;
                code[skip].target = uint32_t(code.size());
            }
            if (!emit_number(expr->else_case->expr, params, code, top)) return false;
            for (size_t k : to_end) code[k].target = uint32_t(code.size());
            return true;
        }
        case NodeKind::CallNode: {
            auto* call = static_cast<const CallNode*>(node);
            uint8_t given = 0;
            for (const Node* arg : call->arg_nodes) {
                if (!emit_number(arg, params, code, top, lists)) return false;
                // An element on its own, however its index is written, is
                // bound as itself, and takes the call's frame as its context.
                // A `+` in front of it would give the element its own span.
                if (code.back().kind == K::Element) {
                    if (arg->kind != NodeKind::BinOpNode) return false;
                    code.back().given = 1;
                    ++given;
                }
            }
            top -= call->arg_nodes.size();
            code.push_back({.kind = K::Call,
                            .param = uint8_t(call->arg_nodes.size()),
                            .given = given,
                            .node = call});
            ++top;
            return true;
        }
        default: {
            auto* bin = static_cast<const BinOpNode*>(node);
            const TokenType op = bin->op_tok.op;
            if (op == TT_DIV && bin->left_node->kind == NodeKind::VarAccessNode) {
                const size_t slot =
                    index_of(params, static_cast<const VarAccessNode*>(bin->left_node)->name);
                if (slot < params.size() && (lists >> slot & 1)) {
                    if (!emit_number(bin->right_node, params, code, top, lists)) return false;
                    NumberStep element{.kind = K::Element, .param = uint8_t(slot), .node = node,
                                       .target = spine};
                    // An index read from a parameter is read in place.
                    if (bin->right_node->kind == NodeKind::VarAccessNode &&
                        code.back().kind == K::Param) {
                        element.index = code.back().param;
                        code.pop_back();
                    }
                    // Either way the element takes the index's place on top.
                    code.push_back(element);
                    return true;
                }
            }
            // A parameter under an operator with anything but a leaf: the
            // other operand first, then the operator, reading the parameter
            // in place. Nothing evaluating an operand does changes a
            // parameter, so the order makes no difference.
            const size_t left_param =
                bin->left_node->kind == NodeKind::VarAccessNode
                    ? index_of(params, static_cast<const VarAccessNode*>(bin->left_node)->name)
                    : params.size();
            if (left_param < params.size() && bin->right_node->kind != NodeKind::NumberNode &&
                bin->right_node->kind != NodeKind::VarAccessNode) {
                if (!emit_number(bin->right_node, params, code, top, lists)) return false;
                code.push_back(
                    {.kind = K::ParamOpTop, .param = uint8_t(left_param), .op = op, .node = node});
                return true;
            }
            if (!emit_number(bin->left_node, params, code, top, lists, spine) ||
                !emit_number(bin->right_node, params, code, top, lists))
                return false;
            --top;
            // A parameter and a literal or another parameter: one step.
            NumberStep& left = code[code.size() - 2];
            const NumberStep right = code.back();
            const bool leaves = bin->left_node->kind == NodeKind::VarAccessNode &&
                                left.kind == K::Param &&
                                (bin->right_node->kind == NodeKind::NumberNode ||
                                 bin->right_node->kind == NodeKind::VarAccessNode);
            if (leaves && right.kind == K::Literal) {
                left = {.kind = K::ParamOpLiteral, .param = left.param, .op = op, .node = node,
                        .literal = right.literal};
                code.pop_back();
            } else if (leaves && right.kind == K::Param) {
                left = {.kind = K::ParamOpParam, .param = left.param, .op = op, .node = node,
                        .target = right.param};
                code.pop_back();
            } else if (right.kind == K::Literal && bin->right_node->kind == NodeKind::NumberNode) {
                code.back() = {.kind = K::TopOpLiteral, .op = op, .node = node,
                               .literal = right.literal};
            } else {
                code.push_back({.kind = K::Operator, .op = op, .node = node});
            }
            return true;
        }
    }
}

// Appends the steps of a RETURN: its value, then the end of the code,
// which leaves it on top.
bool emit_return(const Node* node, const std::vector<Symbol*>& params, NumberCode& code,
                 size_t& top) {
    const size_t base = top;
    if (!emit_number(static_cast<const ReturnNode*>(node)->node_to_return, params, code, top))
        return false;
    code.push_back({.kind = K::End, .node = node});
    top = base;
    return true;
}

// Appends the steps of a block that is_frameless_block() accepts: each IF
// statement's cases as an IF expression's, each branch a RETURN.
bool emit_block(const ListNode* block, const std::vector<Symbol*>& params, NumberCode& code,
                size_t& top) {
    for (const Node* statement : block->element_nodes) {
        if (statement->kind == NodeKind::ReturnNode) {
            if (!emit_return(statement, params, code, top)) return false;
            continue;
        }
        auto* stmt = static_cast<const IfNode*>(statement);
        for (const IfCase& c : stmt->cases) {
            if (!emit_number(c.condition, params, code, top)) return false;
            const size_t skip = code.size();
            code.push_back({.kind = K::JumpIfZero, .node = c.condition});
            --top;
            if (!emit_return(c.expr, params, code, top)) return false;
            code[skip].target = uint32_t(code.size());
        }
        if (stmt->else_case && !emit_return(stmt->else_case->expr, params, code, top))
            return false;
    }
    return true;
}

}  // namespace

const NumberCode* CompiledProgram::keep_number_code(const Node* node, NumberCode code,
                                                    bool made) {
    if (!made) {
        number_code_[slot_of(node)] = &kNone;
        return nullptr;
    }
    number_codes_.push_back(std::make_unique<NumberCode>(std::move(code)));
    return number_code_[slot_of(node)] = number_codes_.back().get();
}

const NumberCode* CompiledProgram::compile_number_body(const FuncDefNode* def) {
    NumberCode code;
    size_t top = def->arg_names.size();
    bool made = def->frameless_body && top <= kNumberStack;
    if (made && def->should_auto_return) {
        made = emit_number(def->body_node, def->arg_names, code, top);
        code.push_back({.kind = K::End});
    } else if (made) {
        // The last statement is a RETURN, so the code ends in an End.
        made = emit_block(static_cast<const ListNode*>(def->body_node), def->arg_names, code, top);
    }
    return keep_number_code(def, std::move(code), made);
}

const NumberCode* CompiledProgram::compile_number_args(const CallNode* call) {
    NumberCode code;
    size_t top = 0;
    static const std::vector<Symbol*> kNoParams;
    bool made = call->number_args;
    for (const Node* arg : call->arg_nodes) made = made && emit_number(arg, kNoParams, code, top);
    code.push_back({.kind = K::End});
    return keep_number_code(call, std::move(code), made);
}

namespace {

// Adds the names a number expression reads to `names`, once each.
void add_names_read(const Node* node, std::vector<Symbol*>& names) {
    switch (node->kind) {
        case NodeKind::VarAccessNode:
            return add_once(names, static_cast<const VarAccessNode*>(node)->name);
        case NodeKind::UnaryOpNode:
            return add_names_read(static_cast<const UnaryOpNode*>(node)->node, names);
        case NodeKind::BinOpNode: {
            auto* bin = static_cast<const BinOpNode*>(node);
            add_names_read(bin->left_node, names);
            return add_names_read(bin->right_node, names);
        }
        case NodeKind::CallNode:
            // The callee is looked up as a function, not read as a number.
            for (const Node* arg : static_cast<const CallNode*>(node)->arg_nodes)
                add_names_read(arg, names);
            return;
        default: return;
    }
}

// The slots number code reads, one bit each.
uint64_t slots_read(const NumberCode& code) {
    uint64_t bits = 0;
    for (const NumberStep& step : code) {
        if (step.kind == K::Param || step.kind == K::ParamOpLiteral || step.kind == K::ParamOpParam ||
            step.kind == K::ParamOpTop)
            bits |= uint64_t{1} << step.param;
        if (step.kind == K::ParamOpParam) bits |= uint64_t{1} << step.target;
        if (step.kind == K::Element && step.index != NumberStep::kNoIndex)
            bits |= uint64_t{1} << step.index;
    }
    return bits;
}

using Statements = NumberLoop::Resume;

// The statements a body or a branch runs: its block's, or its one
// statement; none (a null range) for a block form that is not a list.
Statements statement_list(const Node* const& body, bool block_form) {
    if (!block_form) return {&body, &body + 1};
    if (body->kind != NodeKind::ListNode) return {nullptr, nullptr};
    const std::vector<const Node*>& nodes = static_cast<const ListNode*>(body)->element_nodes;
    return {nodes.data(), nodes.data() + nodes.size()};
}

// How deep IF statements in a number loop may nest.
constexpr int kMaxLoopNesting = 8;

// `APPEND(list, value)` as a number loop appends (see NumberLoop): a call
// of a name with a name and a number expression. Whether the value is an
// element on its own, which is appended as itself, is seen when its code
// is made (see LoopCompiler); whether the names hold APPEND and a list,
// when the loop starts.
bool is_number_append(const Node* node) {
    if (node->kind != NodeKind::CallNode) return false;
    auto* call = static_cast<const CallNode*>(node);
    return call->node_to_call->kind == NodeKind::VarAccessNode && call->arg_nodes.size() == 2 &&
           call->arg_nodes[0]->kind == NodeKind::VarAccessNode &&
           is_calling_number_expression(call->arg_nodes[1]);
}

Symbol* name_of(const Node* node) { return static_cast<const VarAccessNode*>(node)->name; }

// Whether every statement fits a number loop (see NumberLoop), adding the
// names bound to `bound` in the order they are first bound, and the names
// the values and conditions read to `read`.
bool fits_number_loop(Statements list, std::vector<Symbol*>& bound, std::vector<Symbol*>& read,
                      int depth) {
    if (!list.next || depth > kMaxLoopNesting) return false;
    for (const Node* const* p = list.next; p != list.end; ++p) {
        if ((*p)->kind == NodeKind::VarAssignNode) {
            auto* assign = static_cast<const VarAssignNode*>(*p);
            // An element on its own is bound as itself, not as a number.
            if (is_element_read(assign->value_node) ||
                !is_calling_number_expression(assign->value_node))
                return false;
            add_once(bound, assign->name);
            add_names_read(assign->value_node, read);
            continue;
        }
        if (is_number_append(*p)) {
            auto* call = static_cast<const CallNode*>(*p);
            add_once(read, name_of(call->node_to_call));
            add_names_read(call->arg_nodes[0], read);
            add_names_read(call->arg_nodes[1], read);
            continue;
        }
        if ((*p)->kind != NodeKind::IfNode) return false;
        auto* stmt = static_cast<const IfNode*>(*p);
        for (const IfCase& c : stmt->cases) {
            if (!is_calling_number_expression(c.condition)) return false;
            add_names_read(c.condition, read);
            if (!fits_number_loop(statement_list(c.expr, c.should_return_null), bound, read,
                                  depth + 1))
                return false;
        }
        if (stmt->else_case &&
            !fits_number_loop(
                statement_list(stmt->else_case->expr, stmt->else_case->should_return_null), bound,
                read, depth + 1))
            return false;
    }
    return true;
}

// Compiles number loops' code.
class LoopCompiler {
public:
    explicit LoopCompiler(NumberLoop& loop) : loop_(loop) {}

    // A value or a condition as number code: `spine` when the value's
    // context is that of its leftmost operand (an element's would leave
    // the route).
    bool code(const Node* value, bool spine, NumberLoop::Assign& a) {
        size_t top = 0;
        const bool made = emit_number(value, loop_.names, a.code, top, loop_.read_only, spine);
        a.code.push_back({.kind = K::End});
        a.reads = slots_read(a.code);
        using Shape = NumberLoop::Assign::Shape;
        const K first = a.code[0].kind;
        a.shape = a.code.size() != 2         ? Shape::Code
                  : first == K::Param        ? Shape::Slot
                  : first == K::ParamOpParam ? Shape::SlotOpSlot
                  : first == K::ParamOpLiteral ? Shape::SlotOpLiteral
                                               : Shape::Code;
        a.calls = std::any_of(a.code.begin(), a.code.end(),
                              [](const NumberStep& step) { return step.kind == K::Call; });
        loop_.calls = loop_.calls || a.calls;
        a.span = value;
        return made;
    }

    // The steps of the statements in `list`, after which the general route
    // would go on with `after`.
    bool steps(Statements list, const std::vector<Statements>& after) {
        using Kind = NumberLoop::Step::Kind;
        std::vector<NumberLoop::Step>& steps = loop_.steps;
        for (const Node* const* p = list.next; p != list.end; ++p) {
            // From this statement on, the general route runs the rest.
            std::vector<Statements> here{{p, list.end}};
            here.insert(here.end(), after.begin(), after.end());
            if ((*p)->kind == NodeKind::VarAssignNode) {
                auto* assign = static_cast<const VarAssignNode*>(*p);
                NumberLoop::Step step;
                step.resume = here;
                if (!code(assign->value_node, true, step.value)) return false;
                step.value.name = uint8_t(index_of(loop_.names, assign->name));
                steps.push_back(std::move(step));
                continue;
            }
            if ((*p)->kind == NodeKind::CallNode) {
                auto* call = static_cast<const CallNode*>(*p);
                NumberLoop::Step step;
                step.kind = Kind::Append;
                step.resume = here;
                step.call = call;
                step.list = uint8_t(index_of(loop_.names, name_of(call->arg_nodes[0])));
                step.callee = uint8_t(index_of(loop_.names, name_of(call->node_to_call)));
                // Names the loop binds may hold anything by the time they
                // are appended to or called.
                if (!(loop_.read_only >> step.list & 1) || !(loop_.read_only >> step.callee & 1))
                    return false;
                // The value takes the call's frame as its context, whatever
                // its operands' contexts are; but an element on its own,
                // however its index is written, is appended as itself.
                if (!code(call->arg_nodes[1], false, step.value) ||
                    step.value.code.end()[-2].kind == K::Element)
                    return false;
                loop_.appended |= uint64_t{1} << step.list;
                loop_.appenders |= uint64_t{1} << step.callee;
                steps.push_back(std::move(step));
                continue;
            }
            // An IF: each case's test, its branch, a jump past the rest;
            // then the ELSE branch. A test the route cannot make hands the
            // whole IF over (its conditions only read); a branch's
            // statement hands over the rest of the branch, then what
            // follows the IF.
            auto* stmt = static_cast<const IfNode*>(*p);
            std::vector<Statements> next{{p + 1, list.end}};
            next.insert(next.end(), after.begin(), after.end());
            std::vector<size_t> to_end;
            for (const IfCase& c : stmt->cases) {
                const size_t test = steps.size();
                NumberLoop::Step step;
                step.kind = Kind::Test;
                step.counts = &c == &stmt->cases.front();
                step.resume = here;
                if (!code(c.condition, false, step.value)) return false;
                steps.push_back(std::move(step));
                if (!this->steps(statement_list(c.expr, c.should_return_null), next)) return false;
                to_end.push_back(steps.size());
                steps.emplace_back().kind = Kind::Jump;
                steps[test].target = uint32_t(steps.size());
            }
            if (stmt->else_case &&
                !this->steps(
                    statement_list(stmt->else_case->expr, stmt->else_case->should_return_null),
                    next))
                return false;
            for (size_t k : to_end) steps[k].target = uint32_t(steps.size());
        }
        return true;
    }

private:
    NumberLoop& loop_;
};

}  // namespace

const NumberLoop* CompiledProgram::compile_number_loop(const Node* node, Symbol* counter,
                                                       const Node* condition,
                                                       const Node* const& body, bool block_form) {
    const Statements statements = statement_list(body, block_form);
    auto loop = std::make_unique<NumberLoop>();
    loop->names.push_back(counter);
    std::vector<Symbol*> read;
    if (condition) add_names_read(condition, read);
    bool made = statements.next != statements.end &&
                (!condition || is_calling_number_expression(condition)) &&
                fits_number_loop(statements, loop->names, read, 0);
    // Names only read hold the same value for the whole loop: a list among
    // them can be read by index.
    const size_t bound_names = loop->names.size();
    for (Symbol* name : read) add_once(loop->names, name);
    made = made && loop->names.size() <= NumberLoop::kMaxNames;
    loop->read_only = made && bound_names < 64 ? ~uint64_t{0} << bound_names : 0;
    for (size_t k = 0; made && k < bound_names; ++k)
        if (loop->names[k]) loop->bound_bits |= loop->names[k]->scope_bit;
    LoopCompiler compiler(*loop);
    if (made && condition) made = compiler.code(condition, false, loop->condition);
    made = made && compiler.steps(statements, {});
    if (!made) {
        number_loops_[slot_of(node)] = &kNoLoop;
        return nullptr;
    }
    number_loop_store_.push_back(std::move(loop));
    return number_loops_[slot_of(node)] = number_loop_store_.back().get();
}

namespace {

// The numbers calls without frames work on, one stack for all their
// levels: a call's arguments, on top of its caller's numbers, are its
// parameters. Only word-sized integers and floats go on it (a big integer
// leaves the call to the general route), so a number needs no destroying:
// its storage is simply reused. A recursion deeper than the stack holds
// takes the general route too.
constexpr size_t kFramelessStack = size_t{1} << 20;

Num* frameless_stack() {
    // Reserved once; only the part a recursion reaches is ever touched.
    static Num* const stack =
        std::launder(reinterpret_cast<Num*>(new unsigned char[kFramelessStack * sizeof(Num)]));
    return stack;
}

struct Level;

// What one call without frames, with every call it makes, shares: the
// context of its caller, where names that no level binds are read, and
// the callees its calls found there. Nothing in number code binds or
// rebinds a name, so a callee found there stays the same while it runs.
struct FramelessRun {
    Context* outer;
    const Num* limit;  // the end of the stack
    struct Callee {
        const CallNode* call;
        const FuncDefNode* def;
        const NumberStep* body;
    };
    Callee callees[4];
    // A number loop's level, when the run is one's (kept here once, not in
    // each level of a recursion): its names that hold a list or a number for the whole loop, by slot
    // (see K::Element), and the slots that hold a number yet, one bit each.
    const Level* loop = nullptr;
    Value* const* values = nullptr;
    const uint64_t* valid = nullptr;
    // The elements read as calls' arguments on their own, for the calls in
    // progress, which give them their frames once done (null: a division,
    // which makes a new number).
    static constexpr size_t kMaxGiven = 32;
    Value* given[kMaxGiven];
    size_t given_count = 0;

    // Where the callee of `call` is kept.
    Callee& callee_of(const CallNode* call) { return callees[call->id % std::size(callees)]; }

    // The number a name holds as a lookup from `outer` finds it; null when
    // it holds anything else. Nothing in number code binds a name, so what
    // a lookup finds stays for the whole run, and is kept. Out of line: it
    // is rarely needed, and run_level's loop stays small.
    [[gnu::noinline]] const Num* outer_number(const VarAccessNode* node) {
        // Bits are given out to names in turn: the index spreads them.
        Read& r = reads[__builtin_ctzll(node->name->scope_bit) % std::size(reads)];
        if (r.name == node->name) return r.num;
        const Num* n = peek_number(node, outer);
        if (n) r = {node->name, n};
        return n;
    }

    FramelessRun(Context* outer, const Num* limit) : outer(outer), limit(limit) {
        for (Callee& c : callees) c.call = nullptr;
        for (Read& r : reads) r.name = nullptr;
    }

private:
    struct Read {
        const Symbol* name;
        const Num* num;
    };
    Read reads[4];
};

// One call in progress without a frame: its function's parameters and the
// call it was made in. The first call's caller is a level with no
// function.
struct Level {
    // The parameters' names: the function's, or a number loop's names (see
    // NumberLoop); null for the first call's caller.
    const std::vector<Symbol*>* names;
    const Num* params;
    const Level* parent;
    // The scope bits of the parameters of this level and every level
    // outward (see Symbol::scope_bit): a name without its bit is a
    // parameter of none of them.
    uint64_t bits;
    FramelessRun* run;
};

// Levels a name is looked for in, at most, before the general route takes
// over: only names whose bits a parameter shares are looked for at all.
constexpr int kMaxLevelsSearched = 64;

// The parameter `name` names in `from` or a level outward; null when none
// is; `gave_up` when the search went too far.
const Num* level_param(const Symbol* name, const Level* from, bool& gave_up) {
    int searched = 0;
    for (const Level* l = from; l && l->names && (l->bits & name->scope_bit); l = l->parent) {
        const std::vector<Symbol*>& params = *l->names;
        for (size_t k = 0; k < params.size(); ++k) {
            if (params[k] != name) continue;
            // A loop's name that holds no number yet would be read from
            // the table, where it holds none either.
            if (l == l->run->loop && !(*l->run->valid >> k & 1)) break;
            return &l->params[k];
        }
        if (++searched == kMaxLevelsSearched) {
            gave_up = true;
            return nullptr;
        }
    }
    return nullptr;
}

// The number a name that is not the level's own parameter stands for, as
// a frame's lookup would find it; null when it holds anything else.
[[gnu::always_inline]] inline const Num* read_name(const VarAccessNode* node, const Level& level) {
    if (level.parent && (level.parent->bits & node->name->scope_bit)) {
        bool gave_up = false;
        if (const Num* n = level_param(node->name, level.parent, gave_up)) return n;
        if (gave_up) return nullptr;
    }
    return level.run->outer_number(node);
}

// The function a call in number code calls, when it too needs no frame;
// null for anything else (a parameter holds a number, which cannot be
// called).
[[gnu::noinline]] const FramelessRun::Callee* find_callee(const CallNode* call,
                                                         const Level& level) {
    auto* name = static_cast<const VarAccessNode*>(call->node_to_call);
    bool gave_up = false;
    if (level_param(name->name, &level, gave_up) || gave_up) return nullptr;
    const Function* fn =
        Interpreter::direct_function(call, peek_variable(name, level.run->outer));
    if (!fn || !fn->def->frameless_body) return nullptr;
    const NumberCode* body = fn->prog->compiled().number_body(fn->def);
    if (!body) return nullptr;
    FramelessRun::Callee& c = level.run->callee_of(call);
    c = {call, fn->def, body->data()};
    return &c;
}

template <bool kCalls>
bool run_level(const NumberStep* code, const Level& level, Num* sp);

// An operator on two numbers, its value pushed at `sp`; false for a fault
// or a big integer, which the general route then makes.
[[gnu::always_inline]] inline bool apply_pushed(TokenType op, const Num& a, const Num& b,
                                                Num* sp) {
    Num r;
    if (apply_number_op(op, a, b, r) != NumFault::None || r.is_big()) return false;
    new (sp) Num(r);
    return true;
}

// `name / index` in a number loop, its value into `out`: the element
// when the name holds a list (re-spanned, as reading it does), a division
// when it holds a number. Kept out of run_level, whose loop stays small.
// An element
// handed to a call on its own (`Given`) is remembered for give_call_frame;
// the two kinds are compiled apart, so that the common one pays nothing
// for it.
template <bool Given>
[[gnu::noinline]] bool read_element_or_divide(const NumberStep& step, const Level& level,
                                              const Num& index, Num* out) {
    FramelessRun& run = *level.run;
    Value* v = run.values[step.param];
    if (!v || (Given && run.given_count == FramelessRun::kMaxGiven)) return false;
    if (v->obj_kind == ObjKind::Number) {
        if (Given) run.given[run.given_count++] = nullptr;
        return !static_cast<Number*>(v)->num().is_big() &&
               apply_pushed(TT_DIV, level.params[step.param], index, out);
    }
    if (step.target || v->obj_kind != ObjKind::List) return false;
    auto& elems = static_cast<List*>(v)->elements()->elements;
    auto idx = index.as_index(elems.size());
    if (!idx) return false;
    Value* e = elems[*idx].get();
    if (e->obj_kind != ObjKind::Number || static_cast<Number*>(e)->num().is_big()) return false;
    e->set_pos(step.node);
    if (Given) run.given[run.given_count++] = e;
    new (out) Num(static_cast<Number*>(e)->num());
    return true;
}

// Once a call of a number loop's code is done, the elements it was given
// on their own take the frame it would have bound them in (see
// give_frame). Nothing in number code changes a list, so they are all
// still held by their lists.
[[gnu::noinline]] void give_call_frame(const CallNode* call, const Level& level,
                                       uint8_t count) {
    FramelessRun& run = *level.run;
    run.given_count -= count;
    give_frame(call, run.outer, run.given + run.given_count, count);
}

// A call without a frame beyond the first level of a run, kept in memory
// of the runs' own rather than on the machine stack: the callee's level and
// where its caller goes on. A recursion without frames costs only these.
struct Suspended {
    Level level;
    const NumberStep* code;  // the caller's
    const NumberStep* pc;    // the caller's Call step
    Num* sp;                 // the caller's stack top at the call
};

// One run at a time has calls in progress without frames (nothing it runs
// can start another), so they all take their levels from here: reserved
// once, touched only as deep as a recursion goes.
Suspended* suspended_levels() {
    static Suspended* const levels = reinterpret_cast<Suspended*>(
        new unsigned char[size_t{kMaxCallDepth} * sizeof(Suspended)]);
    return levels;
}

// The callee of a call in number code, once the call is counted as a step
// and found room, as every call is: null when the call is not one number
// code can make here. `depth` calls are in progress in this run already.
[[gnu::noinline]] const FramelessRun::Callee* enter_level(const CallNode* call, const Level& level,
                                                         const Num* sp, size_t depth) {
    if (!take_step() || sp + kNumberStack > level.run->limit ||
        core_state.call_depth + depth + 1 >= kMaxCallDepth)
        return nullptr;
    const FramelessRun::Callee* callee = &level.run->callee_of(call);
    // Found before, and no parameter of a call in progress can stand for it.
    const uint64_t bit = static_cast<const VarAccessNode*>(call->node_to_call)->name->scope_bit;
    if (callee->call != call || (level.bits & bit)) callee = find_callee(call, level);
    return callee;
}

// Runs number code with `sp` just above the numbers the level holds (its
// parameters); the value it makes lands at `sp`. A call's arguments call
// nothing (`kCalls` false). A call in the code is a new level whose
// parameters are the arguments on top of the stack; its value then takes
// the first one's place.
template <bool kCalls>
bool run_level(const NumberStep* code, const Level& first, Num* sp) {
    const Level* level = &first;
    [[maybe_unused]] Suspended* const suspended = kCalls ? suspended_levels() : nullptr;
    [[maybe_unused]] size_t depth = 0;
    for (const NumberStep* pc = code;;) {
        switch (pc->kind) {
            case K::Literal: new (sp++) Num(*pc->literal); break;
            case K::Param: new (sp++) Num(level->params[pc->param]); break;
            case K::Name: {
                const Num* n = read_name(static_cast<const VarAccessNode*>(pc->node), *level);
                if (!n || n->is_big()) return false;
                new (sp++) Num(*n);
                break;
            }
            case K::Operator:
                if (!apply_pushed(pc->op, sp[-2], sp[-1], sp - 2)) return false;
                --sp;
                break;
            case K::ParamOpLiteral:
                if (!apply_pushed(pc->op, level->params[pc->param], *pc->literal, sp++))
                    return false;
                break;
            case K::ParamOpParam:
                if (!apply_pushed(pc->op, level->params[pc->param], level->params[pc->target],
                                  sp++))
                    return false;
                break;
            case K::Negate: {
                // As the general route negates a word-sized integer or a
                // float; the one integer whose negation is big leaves it.
                Num r = sp[-1].negated();
                if (r.is_big()) return false;
                new (sp - 1) Num(r);
                break;
            }
            case K::Call: {
                if constexpr (!kCalls) {
                    return false;
                } else {
                    auto* call = static_cast<const CallNode*>(pc->node);
                    const FramelessRun::Callee* callee = enter_level(call, *level, sp, depth);
                    if (!callee) return false;
                    Suspended* s = new (suspended + depth++)
                        Suspended{Level{&callee->def->arg_names, sp - call->arg_nodes.size(), level,
                                        level->bits | callee->def->param_bits, level->run},
                                  code, pc, sp};
                    level = &s->level;
                    code = callee->body;
                    pc = code;
                    continue;
                }
            }
            case K::JumpIfZero:
                // A condition holds unless its number is zero, as is_true() says.
                if ((--sp)->is_zero()) pc = code + pc->target - 1;
                break;
            case K::Jump: pc = code + pc->target - 1; break;
            case K::TopOpLiteral:
                if (!apply_pushed(pc->op, sp[-1], *pc->literal, sp - 1)) return false;
                break;
            case K::ParamOpTop:
                if (!apply_pushed(pc->op, level->params[pc->param], sp[-1], sp - 1)) return false;
                break;
            case K::Element: {
                const bool in_place = pc->index != NumberStep::kNoIndex;
                const Num& index = in_place ? level->params[pc->index] : sp[-1];
                Num* out = in_place ? sp : sp - 1;
                if (pc->given ? !read_element_or_divide<true>(*pc, *level, index, out)
                              : !read_element_or_divide<false>(*pc, *level, index, out))
                    return false;
                if (in_place) ++sp;
                break;
            }
            case K::End:
                if constexpr (kCalls) {
                    if (depth != 0) {
                        // The callee's value, at the stack top its caller
                        // had, takes its first argument's place.
                        const Suspended& s = suspended[--depth];
                        auto* call = static_cast<const CallNode*>(s.pc->node);
                        Num* args = s.sp - call->arg_nodes.size();
                        new (args) Num(*s.sp);
                        level = s.level.parent;
                        code = s.code;
                        pc = s.pc;
                        if (pc->given) give_call_frame(call, *level, pc->given);
                        sp = args + 1;
                        break;
                    }
                }
                return true;
        }
        ++pc;
    }
}

}  // namespace

Frameless run_frameless(const CallNode* node, Context* context, const Function* fn,
                        const NumberCode& body, Num& result) {
    const NumberCode* args = node->program()->compiled().number_args(node);
    if (!args) return Frameless::NotHere;
    Num* base = frameless_stack();
    FramelessRun run(context, base + kFramelessStack);
    const Level caller{nullptr, nullptr, nullptr, 0, &run};
    if (!run_level<false>(args->data(), caller, base)) {
        node->program()->compiled().number_code_missed(node);
        return Frameless::NotHere;
    }
    const Level callee{&fn->def->arg_names, base, &caller, fn->def->param_bits, &run};
    if (!run_level<true>(body.data(), callee, base + fn->def->arg_names.size())) {
        fn->prog->compiled().number_code_missed(fn->def);
        return Frameless::Failed;
    }
    result = base[fn->def->arg_names.size()];
    return Frameless::Done;
}

namespace {

// APPEND's call in a number loop: the number, made as the value the
// general route appends (spanning the value's node), takes the call's
// frame as its context, as every argument APPEND keeps does.
[[gnu::noinline]] void append_number(const NumberLoop::Step& step, const Num& n,
                                     Value* const* values, Context* ctx) {
    const Callee fn{values[step.callee], step.call, step.call->program(), ctx, 1};
    Ref<Context> frame;
    Context* in = quiet_frame(fn, frame);
    Ref<Value> made = make_ref<Number>(n);
    made->set_pos(step.value.span)->set_context(in);
    static_cast<List*>(values[step.list])->elements()->append(std::move(made));
    if (frame) end_frame(std::move(frame), step.call);
    // A call is a safe point.
    maybe_collect_cycles();
}

// A number loop's value into `out` (see Assign::Shape).
[[gnu::always_inline]] inline bool run_assign(const NumberLoop::Assign& a, const Level& level,
                                              Num& out) {
    using Shape = NumberLoop::Assign::Shape;
    const NumberStep& first = a.code[0];
    if (a.shape >= Shape::SlotOpSlot) {
        const Num& right =
            a.shape == Shape::SlotOpSlot ? level.params[first.target] : *first.literal;
        return apply_pushed(first.op, level.params[first.param], right, &out);
    }
    if (a.shape == Shape::Slot) {
        new (&out) Num(level.params[first.param]);
        return true;
    }
    return a.calls ? run_level<true>(&first, level, &out) : run_level<false>(&first, level, &out);
}

}  // namespace

CompiledOps::LoopExit CompiledOps::run_number_loop(const NumberLoop& loop,
                                                   Interpreter::ForRange* range, Context* ctx) {
    // A loop that calls nothing runs on the stack as deep as it is now; a
    // call makes its own check. Calls are made without frames, unless a
    // call that failed so is running again with them (see call_frameless).
    if (stack_exhausted() || (loop.calls && core_state.frameless_paused != 0)) return LoopExit{};
    // Each name's number, and the node its value spans (none for the
    // loop's own number, which also carries no context). A name whose
    // bit is not in `valid` holds no such number yet; one in `bound` is
    // bound to its slot's number when the route is left.
    Num slots[NumberLoop::kMaxNames];
    const Node* spans[NumberLoop::kMaxNames];
    Value* values[NumberLoop::kMaxNames];
    uint64_t valid = 0;
    uint64_t bound = 0;
    for (size_t k = 1; k < loop.names.size(); ++k) {
        Value* v = peek_name(loop.names[k], ctx);
        // Nothing in the loop can rebind a name only read, or free its value.
        values[k] = v;
        if (v && v->obj_kind == ObjKind::Number && !static_cast<const Number*>(v)->num().is_big()) {
            slots[k] = static_cast<const Number*>(v)->num();
            valid |= uint64_t{1} << k;
        }
        // An Append step appends to a list by calling APPEND.
        if (((loop.appended >> k & 1) && (!v || v->obj_kind != ObjKind::List)) ||
            ((loop.appenders >> k & 1) && (!v || !is_append(v))))
            return LoopExit{};
    }
    // The values are computed on the stack calls without frames share, so
    // that the calls made find their arguments on top. Those calls look a
    // name up among the loop's slots first: its table is not up to date.
    Num* const stack = frameless_stack();
    FramelessRun run(ctx, stack + kFramelessStack);
    const Level outer{nullptr, nullptr, nullptr, 0, &run};
    const Level level{&loop.names, slots, &outer, loop.bound_bits, &run};
    run.loop = &level;
    run.values = values;
    run.valid = &valid;
    LoopExit exit;
    using Kind = NumberLoop::Step::Kind;
    const NumberLoop::Step* const first = loop.steps.data();
    const NumberLoop::Step* const end = first + loop.steps.size();
    // A pass is a safe point, as in the general route. The passes make and
    // free no object but the numbers they append, at calls, which are safe
    // points too; so a collection not due at the first pass is due at no
    // other.
    maybe_collect_cycles();
    for (;;) {
        if (range) {
            if (!range->more()) {
                exit.done = true;
                break;
            }
            // Only word-sized integers and floats go in a slot.
            if (range->i.is_big()) break;
            slots[0] = range->i;
            spans[0] = nullptr;
            valid |= 1;
            bound |= 1;
            range->advance();
        } else {
            // A condition holds unless its number is zero, as is_true() says.
            const NumberLoop::Assign& c = loop.condition;
            if ((c.reads & ~valid) || !run_assign(c, level, stack[0])) break;
            if (stack[0].is_zero()) {
                exit.done = true;
                break;
            }
        }
        // A stop request comes from a signal handler on this thread; a
        // pass that calls nothing must still read the budget afresh.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        const NumberLoop::Step* step = first;
        while (step != end) {
            const Kind kind = step->kind;
            if (kind == Kind::Jump) {
                step = first + step->target;
                continue;
            }
            // The value first, then the step: the general route, taking
            // the statement over, counts the step before the value, and a
            // budget that ran out stays out.
            const NumberLoop::Assign& a = step->value;
            if ((a.reads & ~valid) || !run_assign(a, level, stack[0])) break;
            if (kind != Kind::Assign) {
                if (kind == Kind::Test) {
                    // A condition holds unless its number is zero, as is_true() says.
                    if (step->counts && !take_step()) break;
                    step = stack[0].is_zero() ? first + step->target : step + 1;
                    continue;
                }
                if (!take_step()) break;
                append_number(*step, stack[0], values, ctx);
                ++step;
                continue;
            }
            if (!take_step()) break;
            slots[a.name] = stack[0];
            spans[a.name] = a.span;
            valid |= uint64_t{1} << a.name;
            bound |= uint64_t{1} << a.name;
            ++step;
        }
        if (step != end) {
            exit.resume = &step->resume;
            break;
        }
    }
    // Binds each name as the last statement that bound it would have: a
    // number spanning the value's node, in this context.
    SymbolTable* table = ctx->symbol_table;
    for (size_t k = 0; k < loop.names.size(); ++k) {
        if (!(bound >> k & 1)) continue;
        Context* from = spans[k] ? ctx : nullptr;
        if (write_bound_number(table, loop.names[k], slots[k], spans[k], from)) continue;
        Ref<Value> made = make_ref<Number>(slots[k]);
        if (spans[k]) made->set_pos(spans[k])->set_context(from);
        table->set(loop.names[k], std::move(made));
    }
    return exit;
}

const CompiledBlock& CompiledProgram::compile_block(const ListNode* node) {
    auto block = std::make_unique<CompiledBlock>();
    Compiler compiler(*this);
    block->statements.reserve(node->element_nodes.size());
    for (const Node* stmt : node->element_nodes)
        block->statements.push_back(compiler.statement(stmt));
    blocks_[node->slot] = std::move(block);
    return *blocks_[node->slot];
}

const Op& CompiledProgram::statement(const Node* node) {
    if (const Op* op = statements_[node->id]) return *op;
    return *Compiler(*this).statement(node);
}

const Op& CompiledProgram::compile_value(const Node* node) {
    return *Compiler(*this).value(node);
}

RTResult Interpreter::run_compiled(const CompiledBlock& block, Context* context) {
    RTResult res;
    CompiledOps::run_statements(block, *this, context, res);
    return res;
}

bool Interpreter::run_for_compiled(const ForNode* node, Context* context, RTResult& res) {
    return CompiledOps::run_for(prog_->compiled().statement(node), *this, context, res);
}

bool Interpreter::run_while_compiled(const WhileNode* node, Context* context, RTResult& res) {
    return CompiledOps::run_while(prog_->compiled().statement(node), *this, context, res);
}

}  // namespace brelk
