// Run-time values: numbers, strings, lists and the function kinds, with the
// operations the language's operators apply to them.
#pragma once

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/nodes.h"
#include "core/number.h"
#include "core/object.h"
#include "core/small_vec.h"

namespace brelk {

class Context;
class Value;

// Strings beyond this many bytes are refused: far larger than any text a
// program means to make, and well within memory.
inline constexpr size_t kMaxStringBytes = size_t{1} << 30;

// The argument values of one call.
using ArgList = SmallVec<Ref<Value>, 4>;

// Text shared between string values. Copies of a string share it, and
// appending to the newest string made from it extends it in place, which
// keeps building a string piece by piece linear.
class StrData : public Object {
public:
    StrData() : Object(ObjKind::StrData) {}
    explicit StrData(std::string s) : Object(ObjKind::StrData), buf(std::move(s)) {}
    // The text of a string literal, which every string the literal makes
    // shares: it is never extended in place.
    bool literal = false;
    std::string buf;
};

// The elements of a list, in buffers from the small-object pool.
using ElementVec = std::vector<Ref<Value>, PoolAllocator<Ref<Value>>>;

// The element storage of a list: shared by every List value made from it.
class ListStorage : public Container {
public:
    ListStorage() : Container(ObjKind::ListStorage) {}
    ElementVec elements;

    // Adds an element at the end: what APPEND does, by whichever route.
    void append(Ref<Value> element) { elements.push_back(std::move(element)); }

    // Removes the element at `index` (which must be valid) and hands it
    // back; the elements after it move down with one memory move.
    Ref<Value> take(size_t index);

    // Drops every element, cutting the cycles that run through here.
    void cut() {
        ElementVec old = std::move(elements);
        elements.clear();
    }
    // Whether the `holders` references left to this storage all come from
    // its own elements, each a list value over it that nothing else holds
    // (as `a + a` stores one): the storage is then garbage, in a cycle
    // nothing can reach. Only small storages are looked through.
    bool held_only_by_own_elements(uint32_t holders) const;
};

// An operator applied to two numbers: the one place that says what each
// arithmetic operator and comparison makes of two numbers, for every route
// that applies one. A fault is reported by the caller, as an error over
// the operands.
enum class NumFault : uint8_t {
    None,
    DivisionByZero,
    TooLarge,     // an integer result beyond the size limit
    NotInteger,   // AND or OR chose an infinity or NaN, which has no integer part
    NotNumeric,   // not an operator this applies
};
NumFault apply_number_op_slow(TokenType op, const Num& a, const Num& b, Num& out);
// The kernel's first case, word-sized operands of + - * and the
// comparisons, computed inline: false when the operator is another or the
// result would not fit a word.
[[gnu::always_inline]] inline bool small_number_op(TokenType op, int64_t x, int64_t y,
                                                   int64_t& r) {
    switch (op) {
        case TT_PLUS: return !__builtin_add_overflow(x, y, &r);
        case TT_MINUS: return !__builtin_sub_overflow(x, y, &r);
        case TT_MUL: return !__builtin_mul_overflow(x, y, &r);
        case TT_EE: r = x == y; return true;
        case TT_NE: r = x != y; return true;
        case TT_LT: r = x < y; return true;
        case TT_GT: r = x > y; return true;
        case TT_LTE: r = x <= y; return true;
        case TT_GTE: r = x >= y; return true;
        // AND keeps a zero left operand, OR a non-zero one; else the right.
        case TT_AND: r = x == 0 ? x : y; return true;
        case TT_OR: r = x != 0 ? x : y; return true;
        default: return false;
    }
}

// A comparison of two floats: false when the operator is no comparison.
[[gnu::always_inline]] inline bool float_comparison(TokenType op, double x, double y,
                                                    bool& holds) {
    switch (op) {
        case TT_EE: holds = x == y; return true;
        case TT_NE: holds = x != y; return true;
        case TT_LT: holds = x < y; return true;
        case TT_GT: holds = x > y; return true;
        case TT_LTE: holds = x <= y; return true;
        case TT_GTE: holds = x >= y; return true;
        default: return false;
    }
}

// What the kernel's inline part computes of a float and a float or a
// machine integer, given as doubles (`both`: both are floats): + - * / in
// doubles, into `r` (a division by zero is the slow part's fault), 1; two
// floats compared as doubles, into `holds`, 2; anything else (a machine
// integer and a float compare exactly, in the slow part), 0.
[[gnu::always_inline]] inline int float_number_op(TokenType op, double x, double y, bool both,
                                                  double& r, bool& holds) {
    switch (op) {
        case TT_PLUS: r = x + y; return 1;
        case TT_MINUS: r = x - y; return 1;
        case TT_MUL: r = x * y; return 1;
        case TT_DIV:
            if (y == 0.0) return 0;
            r = x / y;
            return 1;
        default: return both && float_comparison(op, x, y, holds) ? 2 : 0;
    }
}

// Word-sized operands, and floats under + - * /, AND, OR and the
// comparisons, are computed inline; everything else goes to the
// out-of-line part.
[[gnu::always_inline]] inline NumFault apply_number_op(TokenType op, const Num& a, const Num& b,
                                                      Num& out) {
    if (a.is_small() && b.is_small()) {
        int64_t r;
        if (small_number_op(op, a.small(), b.small(), r)) {
            out.set_small(r);
            return NumFault::None;
        }
        // Division of integers both exact as doubles is one IEEE division.
        constexpr int64_t kExact = int64_t{1} << 53;
        const int64_t x = a.small(), y = b.small();
        if (op == TT_DIV && y != 0 && x >= -kExact && x <= kExact && y >= -kExact && y <= kExact) {
            out = Num::from_double(static_cast<double>(x) / static_cast<double>(y));
            return NumFault::None;
        }
    } else if (!a.is_big() && !b.is_big() && (a.is_float() || b.is_float())) {
        // A float and a float or a machine integer: + - * / in doubles, as
        // the slow part computes them (a division by zero is its fault). Two
        // floats compare as doubles; a machine integer and a float compare
        // exactly, in the slow part.
        const double x = a.is_float() ? a.fl() : static_cast<double>(a.small());
        const double y = b.is_float() ? b.fl() : static_cast<double>(b.small());
        double r;
        bool holds;
        switch (float_number_op(op, x, y, a.is_float() && b.is_float(), r, holds)) {
            case 1: out = Num::from_double(r); return NumFault::None;
            case 2: out.set_small(holds); return NumFault::None;
            default: break;
        }
        if (op == TT_AND || op == TT_OR) {
            // AND keeps a zero left operand, OR a non-zero one; else the
            // right: its integer part, here when it fits a word (a NaN or an
            // infinity fails both tests, and is the slow part's fault).
            const Num& chosen = (op == TT_AND) == a.is_zero() ? a : b;
            const double c = chosen.is_float() ? chosen.fl() : 0.0;
            if (chosen.is_small()) {
                out.set_small(chosen.small());
                return NumFault::None;
            }
            if (c > -9.2e18 && c < 9.2e18) {
                out.set_small(static_cast<int64_t>(c));
                return NumFault::None;
            }
        }
    }
    return apply_number_op_slow(op, a, b, out);
}

// The outcome of an operator: a new value or an error.
struct [[nodiscard]] OpResult {
    Ref<Value> value;
    Ref<RTError> error;
};

// What a value's span refers to: a node of a parsed program. Values take
// their spans from nodes only, and hold the program the node belongs to, so
// a span stays valid after the cache of parsed programs lets it go.
class Value : public Object {
public:
    explicit Value(ObjKind kind) : Object(kind) {}
    ~Value();

    bool is_function() const {
        return obj_kind == ObjKind::Function || obj_kind == ObjKind::BuiltInFunction;
    }

    Value* set_pos(const Node* node) {
        // Mostly the same node again: an element read by the same
        // expression on every pass of a loop.
        if (span_node_ == node) return this;
        const Program* old = span_program();
        const Program* prog = node ? node->program() : nullptr;
        span_node_ = node;
        // Mostly the same program again: a result in the frame that made
        // its operands.
        if (old != prog) {
            if (prog) prog->retain();
            release_program(old);
        }
        return this;
    }
    Value* set_context(Context* ctx) {
        if (context_.get() == ctx) return this;
        if (is_function())
            set_function_context(ctx);
        else
            context_ = ctx;
        return this;
    }
    Context* context() const { return context_.get(); }
    const Node* span_node() const { return span_node_; }
    bool has_span() const { return span_node_ != nullptr; }
    const Program* span_program() const { return span_node_ ? span_node_->program() : nullptr; }

    // Operators, by kind of this (left) operand.
    OpResult added_to(const Ref<Value>& other);
    OpResult subbed_by(const Ref<Value>& other);
    OpResult multed_by(const Ref<Value>& other);
    OpResult dived_by(const Ref<Value>& other);
    OpResult powed_by(const Ref<Value>& other);
    OpResult get_comparison_eq(const Ref<Value>& other);
    OpResult get_comparison_ne(const Ref<Value>& other);
    OpResult get_comparison_lt(const Ref<Value>& other);
    OpResult get_comparison_gt(const Ref<Value>& other);
    OpResult get_comparison_lte(const Ref<Value>& other);
    OpResult get_comparison_gte(const Ref<Value>& other);
    OpResult anded_by(const Ref<Value>& other);
    OpResult ored_by(const Ref<Value>& other);
    OpResult notted();
    bool is_true() const;
    Ref<Value> copy() const;
    // A copy that carries the given span and context instead of this
    // value's, as reading a variable makes.
    Ref<Value> copy_with(const Node* node, Context* ctx) const;

    // An arithmetic operator or comparison on this number and another.
    OpResult number_op(TokenType op, const Ref<Value>& other);

    // "Illegal operation" over this value's span, to the other's end.
    Ref<RTError> illegal_operation(const Value* other = nullptr) const;
    // A result too large to make, over both operands.
    Ref<RTError> oversized(const Value* other, const char* details) const;
    // A run-time error over this value's span, in the given context.
    Ref<RTError> error_here(std::string details, Context* ctx) const;

    // What PRINT shows, and the form a list shows for its elements.
    std::string printed() const;
    std::string quoted() const;
    // The same, or nothing when the form would pass the string cap.
    std::optional<std::string> printed_within_cap() const;
    std::optional<std::string> quoted_within_cap() const;

private:
    // copy_with for every kind but numbers, the most common copy, which is inline.
    Ref<Value> copy_other_with(const Node* node, Context* ctx) const;
    // A function value counts among its context's function_refs.
    void set_function_context(Context* ctx);
    // Drops this value's count on its span's program. Counted by hand, and
    // the rare freeing kept out of line, because values are made and
    // dropped at a very high rate.
    static void release_program(const Program* prog) {
        if (prog && prog->release_last()) free_program(prog);
    }
    static void free_program(const Program* prog);

protected:
    // Each kind keeps its own payload here: the spare byte of the object
    // header and the word after it. A number's nine-byte Num fills it all,
    // so a number is 32 bytes; other kinds use the aligned word.
    template <typename T>
    T* word() {
        static_assert(sizeof(T) <= 8 && alignof(T) <= 8);
        return std::launder(reinterpret_cast<T*>(payload_ + 1));
    }
    template <typename T>
    const T* word() const {
        return std::launder(reinterpret_cast<const T*>(payload_ + 1));
    }
    unsigned char payload_[9];

private:
    Ref<Context> context_;
    const Node* span_node_ = nullptr;  // holds a count on its program
};

class Number : public Value {
public:
    explicit Number(Num v) : Value(ObjKind::Number) { new (payload_) Num(std::move(v)); }
    ~Number() { num().~Num(); }
    // Never changes once anything but its maker can see the number; the
    // evaluator may reuse a temporary that only it holds for a result.
    Num& num() { return *std::launder(reinterpret_cast<Num*>(payload_)); }
    const Num& num() const { return *std::launder(reinterpret_cast<const Num*>(payload_)); }
    // The four constants made once for the process.
    static Number* null_();
    static Number* false_();
    static Number* true_();
    static Number* math_PI();
};

class String : public Value {
public:
    explicit String(std::string s) : String(make_ref<StrData>(std::move(s))) {}
    String(Ref<StrData> d, size_t n) : Value(ObjKind::String), data(std::move(d)) {
        new (payload_ + 1) size_t(n);
    }
    std::string_view text() const { return std::string_view(data->buf).substr(0, len()); }
    // Its length in bytes: a prefix of the shared text.
    size_t len() const { return *word<size_t>(); }
    const Ref<StrData> data;

private:
    explicit String(Ref<StrData> d) : String(d, d->buf.size()) {}
};

// `a + b` for two strings: the one place that joins them, for every route.
// A new string, over `a`'s own text extended in place when `a` is the
// newest string made from it; null when it would pass the string cap.
Ref<Value> join_strings(String* a, const String* b);

class List : public Value {
public:
    explicit List(Ref<ListStorage> s) : Value(ObjKind::List) {
        new (payload_ + 1) Ref<ListStorage>(std::move(s));
    }
    List() : List(make_ref<ListStorage>()) {}
    ~List() { std::destroy_at(word<Ref<ListStorage>>()); }
    const Ref<ListStorage>& elements() const { return *word<Ref<ListStorage>>(); }

    // A new list value over the storage, with the given span and context.
    static Ref<Value> over(Ref<ListStorage> storage, const Node* span, Context* ctx);
    // `list + value`: the value joins the storage itself, and the result is
    // one more list value over it.
    static Ref<Value> added(const Ref<ListStorage>& storage, const Ref<Value>& value,
                            const Node* span, Context* ctx);
};

// A built-in's row in the table of built-ins (core/basic.h).
struct Builtin;

class BaseFunction : public Value {
public:
    using Value::Value;
    std::string_view name() const;
};

// A user function made by FUN. It keeps its definition, and with it the
// parsed program the body belongs to.
class Function : public BaseFunction {
public:
    Function(const FuncDefNode* def, Ref<Program> prog)
        : BaseFunction(ObjKind::Function), def(def), prog(std::move(prog)) {}
    const FuncDefNode* const def;
    const Ref<Program> prog;
    std::string_view name() const {
        return def->name ? std::string_view(def->name->name) : std::string_view("<anonymous>");
    }
    const Node* body_node() const { return def->body_node; }
    const std::vector<Symbol*>& arg_names() const { return def->arg_names; }
    bool should_auto_return() const { return def->should_auto_return; }
};

class BuiltInFunction : public BaseFunction {
public:
    explicit BuiltInFunction(const Builtin* row) : BaseFunction(ObjKind::BuiltInFunction), row(row) {}
    const Builtin* const row;
    std::string_view name() const;
};

inline Ref<Value> Value::copy_with(const Node* node, Context* ctx) const {
    if (obj_kind != ObjKind::Number) return copy_other_with(node, ctx);
    Ref<Value> c = make_ref<Number>(static_cast<const Number*>(this)->num());
    c->set_pos(node)->set_context(ctx);
    return c;
}

}  // namespace brelk
