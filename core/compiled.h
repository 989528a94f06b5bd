// Statements, expressions and function bodies compiled once into trees of
// ops.
//
// Each op is chosen for its node's shape when its block first runs, so a
// block run again decides nothing its shape already told. What a shape
// cannot settle (whether a name holds a number, whether an operator
// faults) is tested as the op runs, and whatever an op does not cover goes
// to the evaluator's general route for that node, which then does all of
// it: an op reads in place until it has a result, so handing a node over
// repeats nothing a program can see.
//
// A call of a function whose body is one number expression (calls and IF
// expressions allowed), with numbers for arguments, runs as number code
// without frames (run_frameless), for nothing in it can see one. So do the
// passes of a loop that only binds names to numbers (NumberLoop), over
// its names' numbers held unboxed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/invariant.h"
#include "core/lexer.h"
#include "core/nodes.h"
#include "core/values.h"

namespace brelk {

class Interpreter;
struct CompiledBlock;
struct Op;
struct RTResult;

// A value as compiled code hands it on: a value, or a number held unboxed,
// standing for the number value the general route would have made, with
// `span` as its span and `from` as its context. Nothing can see a number
// value before it is stored, shown or reported, so it is made only then.
// An unboxed number's context is the frame whose code runs (or, once a
// call has ended, its caller's): it is not counted, so it must outlive the
// slot.
struct Slot {
    Ref<Value> value;  // null while the number is unboxed
    Num num;
    const Node* span = nullptr;
    Context* from = nullptr;

    // The number as the value spanning `node` in context `context`: held
    // unboxed when that is the running context `running`, which outlives
    // the slot; else made now, so that the value holds its context.
    void set_number(Num n, const Node* node, Context* context, Context* running) {
        if (context != running) return make(std::move(n), node, context);
        value.reset();
        num = std::move(n);
        span = node;
        from = context;
    }
    [[gnu::noinline]] void make(Num n, const Node* node, Context* context) {
        Ref<Value> made = make_ref<Number>(std::move(n));
        made->set_pos(node)->set_context(context);
        value = std::move(made);
    }
    // The number the value holds, if it is one.
    const Num* number() const {
        if (!value) return &num;
        return value->obj_kind == ObjKind::Number ? &static_cast<const Number*>(value.get())->num()
                                                  : nullptr;
    }
    // The context the value carries.
    Context* context() const { return value ? value->context() : from; }
    // The value itself, made now if the number is unboxed.
    Ref<Value> take() {
        if (value) return std::move(value);
        // An unboxed number always has the node that made it.
        BRELK_ASSERT(span != nullptr && from != nullptr);
        Ref<Value> made = make_ref<Number>(std::move(num));
        made->set_pos(span)->set_context(from);
        return made;
    }
};

// A statement whose value nobody reads: false when it ends in a signal,
// which `res` then holds.
using ExecFn = bool (*)(const Op&, Interpreter&, Context*, RTResult&);
// An expression as a plain number, read or computed in place: null when it
// is not one here (its node then goes to the general route). `scratch`
// holds a computed number; `from` is the context the value that evaluating
// the node makes would carry (an operator's result takes its left
// operand's).
using NumFn = const Num* (*)(const Op&, Context*, Num& scratch, Context*& from);
// A condition: false when evaluating it ends in a signal, which `res` then
// holds; else whether it holds, in `taken`.
using CondFn = bool (*)(const Op&, Interpreter&, Context*, RTResult&, bool& taken);
// An expression whose value is used, into `out`: false when it ends in a
// signal, which `res` then holds.
using ValueFn = bool (*)(const Op&, Interpreter&, Context*, Slot& out, RTResult&);

// One node compiled: the functions that run it in the ways it is used, and
// its operands.
struct Op {
    ExecFn exec = nullptr;
    NumFn num = nullptr;
    CondFn cond = nullptr;
    ValueFn value = nullptr;
    const Node* node = nullptr;
    const Op* a = nullptr;
    const Op* b = nullptr;
    const CompiledBlock* block = nullptr;
    std::vector<const Op*> list;
    TokenType op{};
    // A number known before running: a literal's, or an operator's on two
    // such numbers (see Compiler::number).
    const Num* literal = nullptr;
    Num constant;
};

// A number expression as a short list of steps over a small stack of
// numbers: the form a call takes when it needs no frame (see
// run_frameless). A call's arguments push one number each; a function's
// body reads its parameters from the bottom of its stack (`Param`) and
// leaves its value on top. `Name` reads a name that is not a parameter
// where a frame would look it up: among the parameters of the calls in
// progress without frames, then in the context of the call that started
// them. `Call` calls a function with the numbers on top of the stack;
// `JumpIfZero` and `Jump` make an IF expression. `End` ends the code (or a
// RETURN in a body), its value the number on top.
struct NumberStep {
    enum class Kind : uint8_t {
        Literal,
        Param,
        Name,
        Operator,
        ParamOpLiteral,  // a parameter and a literal under an operator
        ParamOpParam,    // two parameters under an operator
        ParamOpTop,      // a parameter and the number on top under an operator
        TopOpLiteral,    // the number on top and a literal under an operator
        Negate,          // the number on top, negated
        Call,
        JumpIfZero,
        Jump,
        // In a number loop, `name / index` where the name is not bound in
        // the loop (`param` its slot): an element read when the name holds
        // a list, a division when it holds a number. The index is the
        // number on top, or the parameter `index` when that is not kNoIndex.
        // `target` 1: the value's context would be the element's, which
        // leaves the route. `given` 1: the element is a call's argument on
        // its own, which takes the call's frame as its context.
        Element,
        End
    };
    Kind kind;
    uint8_t param = 0;  // which parameter; Call: how many arguments
    TokenType op{};
    static constexpr uint8_t kNoIndex = 0xFF;
    uint8_t index = kNoIndex;  // Element: the parameter that is its index
    uint8_t given = 0;  // Element: see above; Call: how many arguments are given elements
    const Node* node = nullptr;
    const Num* literal = nullptr;
    uint32_t target = 0;  // JumpIfZero, Jump: the step to go on at; ParamOpParam: the
                          // second parameter
};
using NumberCode = std::vector<NumberStep>;
// How many numbers the stack holds, the arguments included.
inline constexpr size_t kNumberStack = 8;

// A FOR or WHILE loop whose statements only bind names to number
// expressions (`VAR name = expression`: names, literals, number operators,
// element reads by index, calls of names; no element read on its own) or
// append such numbers to lists (`APPEND(list, expression)`), maybe under
// IF statements whose conditions are such expressions: its
// passes can run over the names' numbers held unboxed, one slot a name,
// and bind them in the loop's table only once the loop leaves that route
// (see run_number_loop). The number code reads the slots as its
// parameters.
struct NumberLoop {
    // A FOR loop's own name (null for a WHILE loop), then the names bound
    // in the order they are first bound, then the names only read: at most
    // kMaxNames.
    std::vector<Symbol*> names;
    static constexpr size_t kMaxNames = 64;
    uint64_t read_only = 0;  // the slots of names no statement binds
    uint64_t bound_bits = 0;  // the scope bits of the names bound (see Symbol::scope_bit)
    bool calls = false;       // whether any value calls a function
    // A value or a condition as number code.
    struct Assign {
        NumberCode code;
        uint64_t reads = 0;  // the slots the code reads, one bit each
        uint8_t name = 0;    // the slot bound
        // One slot, or one operator on a slot and a slot or a literal, the
        // most common values, are read or applied at once.
        enum class Shape : uint8_t { Code, Slot, SlotOpSlot, SlotOpLiteral };  // in this order
        Shape shape = Shape::Code;
        bool calls = false;     // whether the code calls functions (without frames)
        const Node* span = nullptr;  // the value's node, which the value spans
    };
    // Statements the general route runs in place of the rest of a pass:
    // from `next` up to `end` in one list, then the lists outward.
    struct Resume {
        const Node* const* next;
        const Node* const* end;
    };
    // One step of a pass: bind a name, test an IF's condition (going on at
    // `target` when it is zero), go on at `target`, or append a number to
    // a list (`APPEND(list, value)`, where neither name is bound in the
    // loop; the slots `list` and `callee` hold what they name).
    struct Step {
        enum class Kind : uint8_t { Assign, Test, Jump, Append };
        Kind kind = Kind::Assign;
        bool counts = false;  // a Test that counts its IF statement's step
        uint8_t list = 0;
        uint8_t callee = 0;
        uint32_t target = 0;
        Assign value;                // the value bound or appended, or the condition
        const CallNode* call = nullptr;  // an Append's
        std::vector<Resume> resume;  // where the general route takes over
    };
    std::vector<Step> steps;
    // The slots of the names an Append step appends to, and of the names it
    // calls: the route is taken only while they hold a list and APPEND.
    uint64_t appended = 0;
    uint64_t appenders = 0;
    // A WHILE loop's condition (its `name` unused), run before each pass.
    Assign condition;
};

// A block's statements, compiled.
struct CompiledBlock {
    std::vector<const Op*> statements;
};

// The compiled form of one program's statements and blocks, made as they
// are first run and kept for as long as the program.
class CompiledProgram {
public:
    explicit CompiledProgram(const Program& prog);
    ~CompiledProgram();
    CompiledProgram(const CompiledProgram&) = delete;
    CompiledProgram& operator=(const CompiledProgram&) = delete;

    const CompiledBlock& block(const ListNode* node) {
        if (const CompiledBlock* b = blocks_[node->slot].get()) return *b;
        return compile_block(node);
    }
    // The node as a statement whose value nobody reads.
    const Op& statement(const Node* node);
    // The node as an expression whose value is used.
    const Op& value(const Node* node) {
        if (const Op* op = values_[node->id]) return *op;
        return compile_value(node);
    }

    // A string literal's text, made once for every string the literal
    // makes.
    const Ref<StrData>& literal_text(const StringNode* node) {
        Ref<StrData>& text = literal_texts_[node->slot];
        if (!text) text = make_literal_text(node);
        return text;
    }

    // A function's body as number code, when it needs no frame and has
    // not left the route (see number_code_missed); else null.
    const NumberCode* number_body(const FuncDefNode* def) {
        const NumberCode* code = number_code_[def->slot];
        return code ? (code == &kNone ? nullptr : code) : compile_number_body(def);
    }
    // A call's arguments as number code, when each is a number expression
    // and they have not left the route; else null.
    const NumberCode* number_args(const CallNode* call) {
        const NumberCode* code = number_code_[call->slot];
        return code ? (code == &kNone ? nullptr : code) : compile_number_args(call);
    }

    // A FOR loop's passes as a number loop, when every statement fits
    // one and the loop has not left that route; else null.
    const NumberLoop* number_loop(const ForNode* node) {
        const NumberLoop* loop = number_loops_[node->slot];
        return loop ? (loop == &kNoLoop ? nullptr : loop)
                    : compile_number_loop(node, node->name, nullptr, node->body_node,
                                          node->should_return_null);
    }
    // The same for a WHILE loop whose condition is a number expression.
    const NumberLoop* number_loop(const WhileNode* node) {
        const NumberLoop* loop = number_loops_[node->slot];
        return loop ? (loop == &kNoLoop ? nullptr : loop)
                    : compile_number_loop(node, nullptr, node->condition_node, node->body_node,
                                          node->should_return_null);
    }
    // A loop that left the number route is not tried again, for the
    // reasons number_code_missed() gives.
    void number_loop_missed(const Node* node) { number_loops_[slot_of(node)] = &kNoLoop; }

    // A body or a call's arguments whose number code left the route
    // without a value is not tried again: what made it leave (a list
    // where a number was read, a big integer, a fault) mostly comes back,
    // and the general route, which runs it instead, gives the same outcome
    // without the attempt's cost.
    void number_code_missed(const Node* node) { number_code_[slot_of(node)] = &kNone; }

private:
    friend class Compiler;
    const NumberCode* compile_number_body(const FuncDefNode* def);
    const NumberCode* compile_number_args(const CallNode* call);
    const NumberCode* keep_number_code(const Node* node, NumberCode code, bool made);
    static const NumberCode kNone;  // marks a node that has no number code
    const NumberLoop* compile_number_loop(const Node* node, Symbol* counter,
                                          const Node* condition, const Node* const& body,
                                          bool block_form);
    static const NumberLoop kNoLoop;  // marks a loop that is no number loop
    const CompiledBlock& compile_block(const ListNode* node);
    static Ref<StrData> make_literal_text(const StringNode* node);
    const Op& compile_value(const Node* node);

    std::vector<std::unique_ptr<CompiledBlock>> blocks_;  // by slot
    std::vector<const Op*> statements_;                   // by node id
    std::vector<const Op*> values_;                       // by node id
    std::vector<std::unique_ptr<Op>> ops_;
    std::vector<const NumberCode*> number_code_;  // by slot
    std::vector<std::unique_ptr<NumberCode>> number_codes_;
    std::vector<const NumberLoop*> number_loops_;  // by slot
    std::vector<std::unique_ptr<NumberLoop>> number_loop_store_;
    std::vector<Ref<StrData>> literal_texts_;  // by slot
};

// How a call fared without a frame.
enum class Frameless : uint8_t {
    Done,     // its value computed
    NotHere,  // not such a call here: nothing was done but reads
    Failed,   // its body met what it cannot do without frames
};
// Calls `fn`, whose body is `body`, without a frame when the call's
// arguments are number code: the value into `result`. Anything else (a name holding no
// number, a callee that needs a frame, a fault, a limit) leaves the call
// to the general route, which repeats nothing a program can see: this
// only read. A call whose body failed so should run everything it calls
// with frames (see call_frameless).
Frameless run_frameless(const CallNode* node, Context* context, const Function* fn,
                        const NumberCode& body, Num& result);

// Evaluates an expression (a function's body) by its compiled ops into
// `out`: false when that ends in a signal, which `res` then holds.
[[gnu::always_inline]] inline bool evaluate_compiled(const Node* node, Interpreter& in,
                                                     Context* ctx, Slot& out, RTResult& res) {
    const Op& op = node->program()->compiled().value(node);
    return op.value(op, in, ctx, out, res);
}

}  // namespace brelk
