#include "core/values.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/routes.h"
#include "core/runtime.h"

namespace brelk {

// The small-object pool aligns blocks to its granule only.
static_assert(alignof(Number) <= detail::kGranule && alignof(String) <= detail::kGranule &&
              alignof(List) <= detail::kGranule && alignof(Function) <= detail::kGranule &&
              alignof(BuiltInFunction) <= detail::kGranule &&
              alignof(ListStorage) <= detail::kGranule && alignof(StrData) <= detail::kGranule);
// A program may hold millions of numbers and lists; each kind's payload
// shares the header's last word (see Value).
static_assert(sizeof(Number) == 32 && sizeof(List) == 32 && sizeof(String) == 40);

namespace {

// Integers beyond this many bits (about ten million decimal digits) are
// refused rather than computed: larger ones take minutes to make and print
// and are far more likely a runaway than a result anyone wants.
constexpr uint64_t kMaxIntBits = uint64_t{1} << 25;

const Number* as_number(const Ref<Value>& v) {
    return v->obj_kind == ObjKind::Number ? static_cast<const Number*>(v.get()) : nullptr;
}

Ref<Value> make_number(Num n, Context* ctx) {
    Ref<Value> v = make_ref<Number>(std::move(n));
    v->set_context(ctx);
    return v;
}

Ref<Value> truth(bool b, Context* ctx) { return make_number(Num(int64_t{b ? 1 : 0}), ctx); }

}  // namespace

namespace {

// The most elements a storage may have for a dying list value to look
// through them (see ListStorage::held_only_by_own_elements).
constexpr size_t kSelfHeldCheckLimit = 8;

// Frees a list value. When the storage it leaves behind is held only by
// its own elements (a list that holds itself, the value that named it now
// gone), the cycle is cut here rather than left to the cycle collector: the
// collector would find it garbage all the same, after examining it at least
// once, and the most common cycle a program makes is this one. Out of line,
// so that freeing a number keeps its short path.
[[gnu::noinline]] void destroy_list(List* l) {
    ListStorage* s = l->elements().get();
    Ref<ListStorage> orphan;
    if (fast_routes() && !core_state.collecting && s->ref_count() > 1 &&
        s->held_only_by_own_elements(s->ref_count() - 1))
        orphan = s;
    delete l;
    if (orphan) orphan->cut();
}

}  // namespace

bool ListStorage::held_only_by_own_elements(uint32_t holders) const {
    if (elements.size() > kSelfHeldCheckLimit || holders > elements.size()) return false;
    uint32_t own = 0;
    for (const Ref<Value>& v : elements) {
        own += v->obj_kind == ObjKind::List && v->ref_count() == 1 &&
               static_cast<const List*>(v.get())->elements().get() == this;
    }
    return own == holders;
}

void destroy_object(Object* obj) {
    switch (obj->obj_kind) {
        case ObjKind::Number: delete static_cast<Number*>(obj); break;
        case ObjKind::String: delete static_cast<String*>(obj); break;
        case ObjKind::List: destroy_list(static_cast<List*>(obj)); break;
        case ObjKind::Function: delete static_cast<Function*>(obj); break;
        case ObjKind::BuiltInFunction: delete static_cast<BuiltInFunction*>(obj); break;
        case ObjKind::ListStorage: delete static_cast<ListStorage*>(obj); break;
        case ObjKind::Context: delete static_cast<Context*>(obj); break;
        case ObjKind::StrData: delete static_cast<StrData*>(obj); break;
        case ObjKind::SymbolTable: delete static_cast<SymbolTable*>(obj); break;
    }
}

// ---------------------------------------------------------------- Value

Value::~Value() {
    if (is_function() && context_) context_->release_function_ref();
    release_program(span_program());
}

[[gnu::noinline, gnu::cold]] void Value::free_program(const Program* prog) { delete prog; }

void Value::set_function_context(Context* ctx) {
    if (context_) context_->release_function_ref();
    if (ctx) ++ctx->function_refs;
    context_ = ctx;
}

Ref<RTError> Value::illegal_operation(const Value* other) const {
    Ref<RTError> e = error_here("Illegal operation", context_.get());
    if (e->source && other && other->has_span()) e->pos_end = other->span_node_->pos_end();
    return e;
}

Ref<RTError> Value::oversized(const Value* other, const char* details) const {
    // Over both operands, as for an illegal operation.
    Ref<RTError> e = illegal_operation(other);
    e->details = details;
    return e;
}

Ref<RTError> Value::error_here(std::string details, Context* ctx) const {
    if (!span_node_)
        return make_ref<RTError>(nullptr, Position{}, Position{}, std::move(details), ctx);
    return make_ref<RTError>(span_program()->source, span_node_->pos_start(), span_node_->pos_end(),
                             std::move(details), ctx);
}

Ref<Value> Value::copy() const { return copy_with(span_node_, context_.get()); }

Ref<Value> Value::copy_other_with(const Node* node, Context* ctx) const {
    Ref<Value> c;
    switch (obj_kind) {
        case ObjKind::String: {
            auto* s = static_cast<const String*>(this);
            c = make_ref<String>(s->data, s->len());
            break;
        }
        case ObjKind::List:
            c = make_ref<List>(static_cast<const List*>(this)->elements());
            break;
        case ObjKind::Function: {
            auto* f = static_cast<const Function*>(this);
            c = make_ref<Function>(f->def, f->prog);
            break;
        }
        case ObjKind::BuiltInFunction:
            c = make_ref<BuiltInFunction>(static_cast<const BuiltInFunction*>(this)->row);
            break;
        default:
            throw std::logic_error("No copy method defined");
    }
    c->set_pos(node);
    c->set_context(ctx);
    return c;
}

bool Value::is_true() const {
    switch (obj_kind) {
        case ObjKind::Number:
            return !static_cast<const Number*>(this)->num().is_zero();
        case ObjKind::String:
            return static_cast<const String*>(this)->len() != 0;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- operators

NumFault apply_number_op_slow(TokenType op, const Num& a, const Num& b, Num& out) {
    switch (op) {
        case TT_PLUS:
        case TT_MINUS:
            if (a.bit_length() > kMaxIntBits || b.bit_length() > kMaxIntBits)
                return NumFault::TooLarge;
            out = op == TT_PLUS ? a + b : a - b;
            return NumFault::None;
        case TT_MUL:
            if (a.is_int() && b.is_int() && a.bit_length() + b.bit_length() > kMaxIntBits)
                return NumFault::TooLarge;
            out = a * b;
            return NumFault::None;
        case TT_DIV:
            if (b.is_zero()) return NumFault::DivisionByZero;
            out = true_div(a, b);
            return NumFault::None;
        case TT_POW:
            if (auto r = power(a, b, kMaxIntBits)) {
                out = std::move(*r);
                return NumFault::None;
            }
            return NumFault::TooLarge;
        case TT_EE: out.set_small(compare(a, b) == 0); return NumFault::None;
        case TT_NE: out.set_small(compare(a, b) != 0); return NumFault::None;
        case TT_LT: out.set_small(compare(a, b) < 0); return NumFault::None;
        case TT_GT: out.set_small(compare(a, b) > 0); return NumFault::None;
        case TT_LTE: out.set_small(compare(a, b) <= 0); return NumFault::None;
        case TT_GTE: out.set_small(compare(a, b) >= 0); return NumFault::None;
        case TT_AND:
        case TT_OR: {
            // AND keeps a zero left operand, OR a non-zero one; otherwise
            // the right one. The payload chosen is truncated toward zero.
            const Num& chosen = (op == TT_AND) == a.is_zero() ? a : b;
            std::optional<Num> t = chosen.truncated();
            if (!t) return NumFault::NotInteger;
            out = std::move(*t);
            return NumFault::None;
        }
        default: return NumFault::NotNumeric;
    }
}

// An operator on this number and another, through the kernel above: the
// result carries this operand's context; a fault is an error over both.
OpResult Value::number_op(TokenType op, const Ref<Value>& other) {
    Num out;
    switch (apply_number_op(op, static_cast<Number*>(this)->num(),
                            static_cast<const Number*>(other.get())->num(), out)) {
        case NumFault::None: return {make_number(std::move(out), context()), nullptr};
        case NumFault::DivisionByZero:
            return {nullptr, other->error_here("Division by zero", context())};
        case NumFault::TooLarge: return {nullptr, oversized(other.get(), "Integer too large")};
        case NumFault::NotInteger: {
            // Only AND and OR fail so; the payload that had no integer part
            // names the fault.
            const Num& a = static_cast<Number*>(this)->num();
            const Num& chosen =
                (op == TT_AND) == a.is_zero() ? a : static_cast<const Number*>(other.get())->num();
            Ref<RTError> e = illegal_operation(other.get());
            e->details = std::isnan(chosen.fl()) ? "Cannot convert float NaN to integer"
                                                 : "Cannot convert float infinity to integer";
            return {nullptr, e};
        }
        case NumFault::NotNumeric: break;
    }
    return {nullptr, illegal_operation(other.get())};
}

Ref<Value> join_strings(String* a, const String* b) {
    if (a->len() + b->len() > kMaxStringBytes) return nullptr;
    if (fast_routes() && a->len() == a->data->buf.size() && !a->data->literal &&
        a->data.get() != b->data.get()) {
        // This string is the newest made from its text: extend in place.
        a->data->buf.append(b->text());
        return make_ref<String>(a->data, a->len() + b->len());
    }
    std::string s;
    s.reserve(a->len() + b->len());
    s.append(a->text());
    s.append(b->text());
    return make_ref<String>(std::move(s));
}

OpResult Value::added_to(const Ref<Value>& other) {
    switch (obj_kind) {
        case ObjKind::Number:
            if (as_number(other)) return number_op(TT_PLUS, other);
            break;
        case ObjKind::String:
            if (other->obj_kind == ObjKind::String) {
                Ref<Value> r = join_strings(static_cast<String*>(this),
                                            static_cast<const String*>(other.get()));
                if (!r) return {nullptr, oversized(other.get(), "String too long")};
                r->set_context(context());
                return {r, nullptr};
            }
            break;
        case ObjKind::List:
            return {List::added(static_cast<List*>(this)->elements(), other, span_node_,
                                context()),
                    nullptr};
        default:
            break;
    }
    return {nullptr, illegal_operation(other.get())};
}

Ref<Value> List::over(Ref<ListStorage> storage, const Node* span, Context* ctx) {
    Ref<Value> list = make_ref<List>(std::move(storage));
    list->set_pos(span)->set_context(ctx);
    return list;
}

Ref<Value> List::added(const Ref<ListStorage>& storage, const Ref<Value>& value,
                       const Node* span, Context* ctx) {
    storage->elements.push_back(value);
    return over(storage, span, ctx);
}

Ref<Value> ListStorage::take(size_t index) {
    // A handle is one pointer and moving it changes no count, so the tail
    // can move as raw bytes: removing from the front of a long list then
    // costs one memmove, not a counted assignment per element.
    static_assert(sizeof(Ref<Value>) == sizeof(Value*));
    Ref<Value> taken = std::move(elements[index]);
    Ref<Value>* slot = elements.data() + index;
    std::memmove(static_cast<void*>(slot), static_cast<const void*>(slot + 1),
                 (elements.size() - index - 1) * sizeof(Ref<Value>));
    // The last slot's pointer now also sits one place lower: empty the slot
    // without releasing it, and drop it.
    new (static_cast<void*>(&elements.back())) Ref<Value>();
    elements.pop_back();
    return taken;
}

OpResult Value::subbed_by(const Ref<Value>& other) {
    if (obj_kind == ObjKind::Number) {
        if (as_number(other)) return number_op(TT_MINUS, other);
    } else if (obj_kind == ObjKind::List) {
        if (const Number* b = as_number(other)) {
            auto& elems = static_cast<List*>(this)->elements()->elements;
            auto idx = b->num().as_index(elems.size());
            if (!idx) {
                return {nullptr,
                        other->error_here("Element at this index could not be removed from list "
                                          "because index is out of bounds",
                                          context())};
            }
            static_cast<List*>(this)->elements()->take(*idx);
            return {copy(), nullptr};
        }
    }
    return {nullptr, illegal_operation(other.get())};
}

namespace {

// `times` copies of `text` end to end. The copies made so far are copied
// whole, doubling them, so a long repetition takes a few large copies
// rather than one small one per repetition.
std::string repeated(std::string_view text, uint64_t times) {
    const size_t total = text.size() * times;
    if (text.size() == 1) return std::string(total, text[0]);
    std::string s(total, '\0');
    if (total == 0) return s;
    char* out = s.data();
    // Short copies come from the text itself: copying bytes just written
    // stalls the processor, which only pays off for long copies.
    size_t made = 0;
    for (; made < total && made < 256; made += text.size())
        std::memcpy(out + made, text.data(), text.size());
    while (made < total) {
        const size_t n = std::min(made, total - made);
        std::memcpy(out + made, out, n);
        made += n;
    }
    return s;
}

}  // namespace

OpResult Value::multed_by(const Ref<Value>& other) {
    switch (obj_kind) {
        case ObjKind::Number:
            if (as_number(other)) return number_op(TT_MUL, other);
            break;
        case ObjKind::String:
            if (const Number* b = as_number(other)) {
                if (!b->num().is_int()) break;
                auto* a = static_cast<String*>(this);
                uint64_t times = 0;
                // An empty string repeated any number of times stays empty.
                if (a->len() != 0 && compare(b->num(), Num(int64_t{0})) > 0) {
                    if (!b->num().is_small() ||
                        static_cast<uint64_t>(b->num().small()) > kMaxStringBytes / a->len())
                        return {nullptr, oversized(other.get(), "String too long")};
                    times = static_cast<uint64_t>(b->num().small());
                }
                Ref<Value> r = make_ref<String>(repeated(a->text(), times));
                r->set_context(context());
                return {r, nullptr};
            }
            break;
        case ObjKind::List:
            if (other->obj_kind == ObjKind::List) {
                auto& dst = static_cast<List*>(this)->elements()->elements;
                const auto& src = static_cast<const List*>(other.get())->elements()->elements;
                const size_t n = src.size();  // the same storage on both sides doubles once
                dst.reserve(dst.size() + n);
                for (size_t i = 0; i < n; ++i) dst.push_back(src[i]);
                return {copy(), nullptr};
            }
            break;
        default:
            break;
    }
    return {nullptr, illegal_operation(other.get())};
}

OpResult Value::dived_by(const Ref<Value>& other) {
    if (obj_kind == ObjKind::Number) {
        if (as_number(other)) return number_op(TT_DIV, other);
    } else if (obj_kind == ObjKind::List) {
        if (const Number* b = as_number(other)) {
            auto& elems = static_cast<List*>(this)->elements()->elements;
            auto idx = b->num().as_index(elems.size());
            if (!idx) {
                return {nullptr,
                        other->error_here("Element at this index could not be retrieved from list "
                                          "because index is out of bounds",
                                          context())};
            }
            return {elems[*idx], nullptr};
        }
    }
    return {nullptr, illegal_operation(other.get())};
}

OpResult Value::powed_by(const Ref<Value>& other) {
    if (obj_kind == ObjKind::Number) {
        if (as_number(other)) return number_op(TT_POW, other);
    }
    return {nullptr, illegal_operation(other.get())};
}

#define BRELK_COMPARISON(NAME, OP)                                         \
    OpResult Value::NAME(const Ref<Value>& other) {                        \
        if (obj_kind == ObjKind::Number && as_number(other)) return number_op(OP, other); \
        return {nullptr, illegal_operation(other.get())};                  \
    }
BRELK_COMPARISON(get_comparison_eq, TT_EE)
BRELK_COMPARISON(get_comparison_ne, TT_NE)
BRELK_COMPARISON(get_comparison_lt, TT_LT)
BRELK_COMPARISON(get_comparison_gt, TT_GT)
BRELK_COMPARISON(get_comparison_lte, TT_LTE)
BRELK_COMPARISON(get_comparison_gte, TT_GTE)
#undef BRELK_COMPARISON

OpResult Value::anded_by(const Ref<Value>& other) {
    if (obj_kind == ObjKind::Number && as_number(other)) return number_op(TT_AND, other);
    return {nullptr, illegal_operation(other.get())};
}

OpResult Value::ored_by(const Ref<Value>& other) {
    if (obj_kind == ObjKind::Number && as_number(other)) return number_op(TT_OR, other);
    return {nullptr, illegal_operation(other.get())};
}

OpResult Value::notted() {
    if (obj_kind == ObjKind::Number)
        return {truth(static_cast<Number*>(this)->num().is_zero(), context()), nullptr};
    return {nullptr, illegal_operation()};
}

// ---------------------------------------------------------------- text forms

namespace {

// A lower bound on the length of the printed or quoted form, found without
// building it: lists that share sub-lists can have forms far larger than
// memory, and these are refused at once. Each sub-list that reaches no list
// open further out has the same length wherever it appears, so it is
// measured once. Counting stops past `limit`, or after a bounded amount of
// work, with what was counted so far.
size_t form_length_at_least(const Value* root, bool quoted, size_t limit) {
    struct Frame {
        const ListStorage* storage;
        size_t next;
        size_t length;
        size_t low;  // the outermost depth a "[...]" below refers to
    };
    std::vector<Frame> stack;
    std::unordered_map<const ListStorage*, size_t> depth_of_open;
    std::unordered_map<const ListStorage*, size_t> measured;
    size_t total = 0;
    size_t work = 0;
    constexpr size_t kMaxWork = size_t{1} << 24;

    auto add = [&](size_t n) {
        size_t& to = stack.empty() ? total : stack.back().length;
        to = n > limit - std::min(to, limit) ? limit + 1 : to + n;
    };
    auto begin = [&](const Value* v) {
        if (v->obj_kind == ObjKind::String) {
            add(static_cast<const String*>(v)->len() + (quoted ? 2 : 0));
            return;
        }
        if (v->obj_kind != ObjKind::List) {
            add(1);
            return;
        }
        const ListStorage* s = static_cast<const List*>(v)->elements().get();
        if (auto it = measured.find(s); it != measured.end()) {
            add(it->second);
            return;
        }
        if (auto it = depth_of_open.find(s); it != depth_of_open.end()) {
            add(5);  // "[...]"
            stack.back().low = std::min(stack.back().low, it->second);
            return;
        }
        depth_of_open.emplace(s, stack.size());
        stack.push_back({s, 0, quoted ? size_t{2} : size_t{0}, SIZE_MAX});
    };

    begin(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (++work > kMaxWork || f.length > limit) {
            size_t sum = total;
            for (const Frame& open : stack) sum += std::min(open.length, limit + 1);
            return std::min(sum, limit + 1);
        }
        if (f.next == f.storage->elements.size()) {
            const Frame done = f;
            stack.pop_back();
            depth_of_open.erase(done.storage);
            if (done.low >= stack.size()) measured.emplace(done.storage, done.length);
            if (!stack.empty()) stack.back().low = std::min(stack.back().low, done.low);
            add(done.length);
            continue;
        }
        if (f.next > 0) add(2);  // ", "
        begin(f.storage->elements[f.next++].get());
    }
    return total;
}

// Appends the printed or quoted form of anything but a list; false, with
// nothing appended, when a string would take `out` past `limit` bytes.
bool scalar_form(const Value* v, bool quoted, size_t limit, std::string& out) {
    switch (v->obj_kind) {
        case ObjKind::Number:
            out += static_cast<const Number*>(v)->num().to_string();
            break;
        case ObjKind::String: {
            const std::string_view text = static_cast<const String*>(v)->text();
            if (out.size() > limit || text.size() + (quoted ? 2 : 0) > limit - out.size())
                return false;  // never copied: it may be most of memory
            if (quoted) out += '"';
            out += text;
            if (quoted) out += '"';
            break;
        }
        case ObjKind::Function:
            out += "<function ";
            out += static_cast<const Function*>(v)->name();
            out += ">";
            break;
        case ObjKind::BuiltInFunction:
            out += "<built-in function ";
            out += static_cast<const BuiltInFunction*>(v)->name();
            out += ">";
            break;
        default:
            break;
    }
    return true;
}

// Builds the printed or quoted form without recursion, so lists nested a
// million deep print as well as flat ones. A list whose storage is already
// being printed further out shows as "[...]". Gives up, with false, as soon
// as the form would pass `limit` bytes: lists that share sub-lists can have
// forms far larger than memory.
bool text_form(const Value* root, bool quoted, size_t limit, std::string& out) {
    out.clear();
    if (root->obj_kind != ObjKind::List) return scalar_form(root, quoted, limit, out);
    if (limit != SIZE_MAX && form_length_at_least(root, quoted, limit) > limit) return false;
    struct Frame {
        const ListStorage* storage;
        size_t next;
    };
    std::vector<Frame> stack;
    std::unordered_set<const ListStorage*> open;
    bool too_long = false;

    // Starts a value: scalars are written at once, lists open a frame.
    auto begin = [&](const Value* v) {
        if (v->obj_kind != ObjKind::List) {
            too_long |= !scalar_form(v, quoted, limit, out);
            return;
        }
        const ListStorage* s = static_cast<const List*>(v)->elements().get();
        if (open.count(s)) {
            out += "[...]";
            return;
        }
        open.insert(s);
        if (quoted) out += '[';
        stack.push_back({s, 0});
    };

    begin(root);
    while (!stack.empty()) {
        // No single piece is larger than the limit, so checking after each
        // keeps the text within twice the limit.
        if (too_long || out.size() > limit) return false;
        Frame& f = stack.back();
        if (f.next == f.storage->elements.size()) {
            if (quoted) out += ']';
            open.erase(f.storage);
            stack.pop_back();
            continue;
        }
        if (f.next > 0) out += ", ";
        const Value* child = f.storage->elements[f.next++].get();
        begin(child);
    }
    return !too_long && out.size() <= limit;
}

}  // namespace

std::string Value::printed() const {
    std::string out;
    text_form(this, false, SIZE_MAX, out);
    return out;
}
std::string Value::quoted() const {
    std::string out;
    text_form(this, true, SIZE_MAX, out);
    return out;
}
std::optional<std::string> Value::printed_within_cap() const {
    std::string out;
    if (!text_form(this, false, kMaxStringBytes, out)) return std::nullopt;
    return out;
}
std::optional<std::string> Value::quoted_within_cap() const {
    std::string out;
    if (!text_form(this, true, kMaxStringBytes, out)) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------- numbers and functions

namespace {

Number* make_constant(Num n) {
    auto* c = new Number(std::move(n));
    c->retain();  // held for the whole process
    c->shared_constant = true;
    return c;
}

}  // namespace

Number* Number::null_() {
    static Number* c = make_constant(Num(int64_t{0}));
    return c;
}
Number* Number::false_() {
    static Number* c = make_constant(Num(int64_t{0}));
    return c;
}
Number* Number::true_() {
    static Number* c = make_constant(Num(int64_t{1}));
    return c;
}
Number* Number::math_PI() {
    static Number* c = make_constant(Num::from_double(M_PI));
    return c;
}

std::string_view BaseFunction::name() const {
    if (obj_kind == ObjKind::Function) return static_cast<const Function*>(this)->name();
    return static_cast<const BuiltInFunction*>(this)->name();
}

}  // namespace brelk
