#include "core/compiled.h"

#include "core/interpreter.h"
#include "core/reads.h"

namespace brelk {

// A statement whose value nobody reads: false when it ends in a signal,
// which `res` then holds.
using ExecFn = bool (*)(const Op&, Interpreter&, Context*, RTResult&);
// An expression as a plain number, read or computed in place: null when it
// is not one here (its node then goes to the general route). `scratch`
// holds a computed number; `from` is the context the value that evaluating
// the node makes would carry (an operator's result takes its left
// operand's).
using NumFn = const Num* (*)(const Op&, Context*, Num& scratch, Context*& from);

struct Op {
    ExecFn exec = nullptr;
    NumFn num = nullptr;
    const Node* node = nullptr;
    const Op* a = nullptr;
    const Op* b = nullptr;
    TokenType op{};
};

// How an op reads its operand: a literal and a name are read inline, by
// the shape the compiler saw; anything else through the operand's own op.
enum class Leaf : uint8_t { Literal, Name, Other };

// An operand read: a literal's or a name's number in place, or another
// op's, computed into the slot's own scratch number.
template <Leaf K>
struct Operand {
    [[gnu::always_inline]] const Num* read(const Op& o, Context* ctx, Context*& from) {
        if constexpr (K == Leaf::Literal) {
            from = ctx;
            return &static_cast<const NumberNode*>(o.node)->tok.num;
        } else {
            const Value* v = peek_variable(o.node, ctx);
            if (!v || v->obj_kind != ObjKind::Number) return nullptr;
            from = ctx;
            return &static_cast<const Number*>(v)->num();
        }
    }
    static Num take(const Num* n) { return *n; }
};

template <>
struct Operand<Leaf::Other> {
    Num scratch;
    [[gnu::always_inline]] const Num* read(const Op& o, Context* ctx, Context*& from) {
        return o.num(o, ctx, scratch, from);
    }
    // The number read, moved out when it was computed here.
    Num take(const Num* n) { return n == &scratch ? std::move(scratch) : *n; }
};

struct CompiledOps;

// An operator on two literals or names, computed inline.
template <Leaf L, Leaf R>
struct BinaryOperand {
    Num scratch;
    const Num* read(const Op& o, Context* ctx, Context*& from);
    Num take(const Num* n) { return n == &scratch ? std::move(scratch) : *n; }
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
        const Value* l = peek_variable(o.a->node, ctx);
        if (l && l->obj_kind == ObjKind::List) {
            Value* e = peek_element(o.node, ctx);
            if (!e || e->obj_kind != ObjKind::Number) return nullptr;
            e->set_pos(o.node);
            from = e->context();
            return &static_cast<Number*>(e)->num();
        }
        return binary<Leaf::Name, R>(o, ctx, out, from);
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
    template <typename Operand>
    static bool assign_number(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!may_run(o, in, ctx, res)) return false;
        auto* node = static_cast<const VarAssignNode*>(o.node);
        Operand value;
        Context* from;
        const Num* n = value.read(*o.a, ctx, from);
        if (!n) return settle(in.visit_VarAssignNode(node, ctx, false), res);
        SymbolTable* table = ctx->symbol_table;
        Value* bound = table->get_own(node->name);
        if (bound && bound->obj_kind == ObjKind::Number && bound->ref_count() == 1 &&
            !is_shared_constant(bound)) {
            Num& target = static_cast<Number*>(bound)->num();
            if (n != &target) target = value.take(n);
            if (bound->span_node() != node->value_node || bound->context() != from)
                bound->set_pos(node->value_node)->set_context(from);
            return true;
        }
        Ref<Value> made = make_ref<Number>(value.take(n));
        made->set_pos(node->value_node)->set_context(from);
        table->set(node->name, std::move(made));
        return true;
    }

    // A FOR loop whose value nobody reads.
    static bool for_loop(const Op& o, Interpreter& in, Context* ctx, RTResult& res) {
        if (!may_run(o, in, ctx, res)) return false;
        return run_for(static_cast<const ForNode*>(o.node), in, ctx, res);
    }

    // A FOR loop's passes, its block body compiled; its value is null.
    static bool run_for(const ForNode* node, Interpreter& in, Context* ctx, RTResult& res) {
        Interpreter::ForRange range;
        if (!in.for_range(node, ctx, res, range)) return false;
        const CompiledBlock* body = nullptr;
        if (node->should_return_null && node->body_node->kind == NodeKind::ListNode) {
            auto* block = static_cast<const ListNode*>(node->body_node);
            body = &block->program->compiled().block(block);
        }
        SymbolTable* table = ctx->symbol_table;
        while (range.next_pass(table, node->name)) {
            // A pass is a safe point, as in the general route.
            maybe_collect_cycles();
            if (run_pass(body, node->body_node, in, ctx, res)) continue;
            // CONTINUE goes on to the next pass and BREAK leaves the loop;
            // an error or a RETURN travels on.
            if (res.signal == RTResult::Signal::Continue) {
                res.reset();
                continue;
            }
            if (res.signal != RTResult::Signal::Break) return false;
            res.reset();
            break;
        }
        return true;
    }

    // One pass of a loop's body: its compiled block, or else its one
    // statement, whose value nobody reads.
    [[gnu::always_inline]] static bool run_pass(const CompiledBlock* body, const Node* node,
                                                Interpreter& in, Context* ctx, RTResult& res) {
        if (!body) return settle(in.visit(node, ctx), res);
        for (const Op* op : body->statements)
            if (!op->exec(*op, in, ctx, res)) return false;
        return true;
    }
};

template <Leaf L, Leaf R>
[[gnu::always_inline]] inline const Num* BinaryOperand<L, R>::read(const Op& o, Context* ctx, Context*& from) {
    return CompiledOps::compute<L, R>(o, ctx, scratch, from);
}

// Chooses each node's op.
class Compiler {
public:
    explicit Compiler(CompiledProgram& out) : out_(out) {}

    const Op* statement(const Node* node) {
        if (node->kind == NodeKind::VarAssignNode) {
            auto* assign = static_cast<const VarAssignNode*>(node);
            // An element on its own is bound as itself, not as a number.
            if (!is_element_read(assign->value_node)) {
                if (const Op* value = number(assign->value_node, 0)) {
                    return make(assign_for(value), nullptr, node, value);
                }
            }
        }
        if (node->kind == NodeKind::ForNode) return make(CompiledOps::for_loop, nullptr, node);
        return make(CompiledOps::general, nullptr, node);
    }

    // The op of a number expression: a literal, a name, or an arithmetic
    // operator or comparison on such expressions; null for anything else.
    const Op* number(const Node* node, int depth) {
        // Deep expressions keep to the general route, which checks the stack.
        if (depth > kMaxDepth) return nullptr;
        switch (node->kind) {
            case NodeKind::NumberNode:
                return make(nullptr, CompiledOps::leaf<Leaf::Literal>, node);
            case NodeKind::VarAccessNode:
                return make(nullptr, CompiledOps::leaf<Leaf::Name>, node);
            case NodeKind::BinOpNode: break;
            default: return nullptr;
        }
        auto* bin = static_cast<const BinOpNode*>(node);
        const TokenType op = bin->op_tok.type;
        if (!is_number_operator(op)) return nullptr;
        const Op* a = number(bin->left_node, depth + 1);
        if (!a) return nullptr;
        const Op* b = number(bin->right_node, depth + 1);
        if (!b) return nullptr;
        using L = Leaf;
        static constexpr NumFn kBinary[3][3] = {
            {CompiledOps::binary<L::Literal, L::Literal>, CompiledOps::binary<L::Literal, L::Name>,
             CompiledOps::binary<L::Literal, L::Other>},
            {CompiledOps::binary<L::Name, L::Literal>, CompiledOps::binary<L::Name, L::Name>,
             CompiledOps::binary<L::Name, L::Other>},
            {CompiledOps::binary<L::Other, L::Literal>, CompiledOps::binary<L::Other, L::Name>,
             CompiledOps::binary<L::Other, L::Other>}};
        NumFn fn = kBinary[int(leaf_of(a))][int(leaf_of(b))];
        if (is_element_read(node))
            fn = leaf_of(b) == L::Literal ? CompiledOps::index_or_divide<L::Literal>
                                          : CompiledOps::index_or_divide<L::Name>;
        Op* o = make(nullptr, fn, node, a, b);
        o->op = op;
        return o;
    }

private:
    static constexpr int kMaxDepth = 32;

    // The assignment op for the value's shape: a leaf, or an operator on
    // two leaves, is read inline.
    static ExecFn assign_for(const Op* value) {
        using L = Leaf;
        using O = CompiledOps;
        const Leaf leaf = leaf_of(value);
        if (leaf == L::Literal) return O::assign_number<Operand<L::Literal>>;
        if (leaf == L::Name) return O::assign_number<Operand<L::Name>>;
        if (value->num == O::binary<L::Name, L::Name>)
            return O::assign_number<BinaryOperand<L::Name, L::Name>>;
        if (value->num == O::binary<L::Name, L::Literal>)
            return O::assign_number<BinaryOperand<L::Name, L::Literal>>;
        if (value->num == O::binary<L::Literal, L::Name>)
            return O::assign_number<BinaryOperand<L::Literal, L::Name>>;
        return O::assign_number<Operand<L::Other>>;
    }
    static Leaf leaf_of(const Op* o) {
        return o->node->kind == NodeKind::NumberNode      ? Leaf::Literal
               : o->node->kind == NodeKind::VarAccessNode ? Leaf::Name
                                                          : Leaf::Other;
    }
    static bool is_number_operator(TokenType op) {
        return op == TT_PLUS || op == TT_MINUS || op == TT_MUL || op == TT_DIV || op == TT_POW ||
               op == TT_EE || op == TT_NE || op == TT_LT || op == TT_GT || op == TT_LTE ||
               op == TT_GTE;
    }
    // The shape peek_element() reads: a name, `/`, a literal or a name.
    static bool is_element_read(const Node* node) {
        if (node->kind != NodeKind::BinOpNode) return false;
        auto* bin = static_cast<const BinOpNode*>(node);
        return bin->op_tok.type == TT_DIV && bin->left_node->kind == NodeKind::VarAccessNode &&
               (bin->right_node->kind == NodeKind::NumberNode ||
                bin->right_node->kind == NodeKind::VarAccessNode);
    }

    Op* make(ExecFn exec, NumFn num, const Node* node, const Op* a = nullptr,
             const Op* b = nullptr) {
        auto op = std::make_unique<Op>();
        op->exec = exec;
        op->num = num;
        op->node = node;
        op->a = a;
        op->b = b;
        out_.ops_.push_back(std::move(op));
        return out_.ops_.back().get();
    }

    CompiledProgram& out_;
};

CompiledProgram::CompiledProgram(const Program& prog) : blocks_(prog.list_count()) {}

CompiledProgram::~CompiledProgram() = default;

const CompiledBlock& CompiledProgram::compile_block(const ListNode* node) {
    auto block = std::make_unique<CompiledBlock>();
    Compiler compiler(*this);
    block->statements.reserve(node->element_nodes.size());
    for (const Node* stmt : node->element_nodes)
        block->statements.push_back(compiler.statement(stmt));
    blocks_[node->block] = std::move(block);
    return *blocks_[node->block];
}

bool Interpreter::run_for_compiled(const ForNode* node, Context* context, RTResult& res) {
    return CompiledOps::run_for(node, *this, context, res);
}

RTResult Interpreter::run_compiled(const CompiledBlock& block, Context* context) {
    RTResult res;
    for (const Op* op : block.statements)
        if (!op->exec(*op, *this, context, res)) return res;
    return res;
}

}  // namespace brelk
