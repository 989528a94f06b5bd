#include "core/basic.h"

#include <sys/mman.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <list>
#include <unordered_map>

#include "core/compiled.h"
#include "core/interpreter.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/reads.h"
#include "core/routes.h"
#include "core/state.h"
#include "core/utf8.h"

namespace brelk {

namespace {

// Scripts started by RUN that may be unfinished at once. A script that runs
// itself would otherwise nest until memory, not the stack, runs out, and
// each level wraps the inner report into its own, so the bound stays modest.
constexpr int kMaxRunDepth = 1000;

struct GlobalName {
    const char* name;
    Value* value;
};

size_t builtin_index(const Builtin& row) { return static_cast<size_t>(&row - builtins().data()); }

Value* builtin_object(const Builtin& row) {
    // Made once and held for the process, like the constants.
    static Value** objects = new Value*[builtins().size()]();
    Value*& slot = objects[builtin_index(row)];
    if (!slot) {
        slot = new BuiltInFunction(&row);
        slot->retain();
    }
    return slot;
}

// Calls `f` with each predefined name and the object bound to it at the
// start: the four constants, then the built-ins under each of their names.
template <typename F>
void for_each_predefined(F&& f) {
    const GlobalName names[] = {
        {"NULL", Number::null_()},
        {"FALSE", Number::false_()},
        {"TRUE", Number::true_()},
        {"MATH_PI", Number::math_PI()},
    };
    for (const GlobalName& g : names) f(std::string_view(g.name), g.value);
    for (const Builtin& row : builtins())
        for (std::string_view name : row.globals)
            if (!name.empty()) f(name, builtin_object(row));
}

void bind_predefined_names(SymbolTable& table) {
    for_each_predefined(
        [&](std::string_view name, Value* value) { table.set(intern(name), Ref<Value>(value)); });
}

// Parsed programs kept for reuse: a text that runs again under the same
// name (a script that RUN starts in a loop, a repeated line) is parsed once.
// Past the bounds (see basic.h) the least recently used goes first. A
// program let go lives on while anything points into it (a value, a
// function, a run still in it), but no longer keeps frames.
class ProgramCache {
public:
    Ref<Program> find(const std::string& fn, const std::string& text) {
        auto [first, last] = by_key_.equal_range(key(fn, text));
        for (auto it = first; it != last; ++it) {
            const Ref<Program>& p = it->second->program;
            if (p->source->fn == fn && p->source->text == text) {
                order_.splice(order_.begin(), order_, it->second);
                return p;
            }
        }
        return nullptr;
    }

    void add(Ref<Program> program) {
        const size_t length = program->source->text.size();
        const size_t k = key(program->source->fn, program->source->text);
        program->set_keeps_frames(true);
        order_.push_front({k, length, std::move(program)});
        by_key_.emplace(k, order_.begin());
        text_length_ += length;
        while (order_.size() > 1 &&
               (order_.size() > kMaxCachedPrograms || text_length_ > kMaxCachedText))
            evict(std::prev(order_.end()));
    }

    void clear() {
        while (!order_.empty()) evict(std::prev(order_.end()));
    }

private:
    struct Entry {
        size_t key;
        size_t length;
        Ref<Program> program;
    };
    using Order = std::list<Entry>;

    static size_t key(const std::string& fn, const std::string& text) {
        return std::hash<std::string>()(text) * 31 + std::hash<std::string>()(fn);
    }

    void evict(Order::iterator entry) {
        auto [first, last] = by_key_.equal_range(entry->key);
        for (auto it = first; it != last; ++it) {
            if (it->second == entry) {
                by_key_.erase(it);
                break;
            }
        }
        text_length_ -= entry->length;
        Ref<Program> program = std::move(entry->program);
        order_.erase(entry);
        program->set_keeps_frames(false);
        // Frames put aside for later calls still hold the text they were
        // entered from, perhaps this one's.
        drop_idle_frames();
    }

    Order order_;  // most recently used first
    std::unordered_multimap<size_t, Order::iterator> by_key_;
    size_t text_length_ = 0;
};

ProgramCache& programs() {
    static auto* cache = new ProgramCache();
    return *cache;
}

}  // namespace

SymbolTable& global_symbol_table() {
    static SymbolTable* table = [] {
        auto* t = new SymbolTable(nullptr, /*global=*/true);
        bind_predefined_names(*t);
        return t;
    }();
    return *table;
}

void reset_global_symbol_table() {
    SymbolTable& table = global_symbol_table();
    table.clear_globals();
    bind_predefined_names(table);
    programs().clear();
    drop_idle_frames();
    collect_cycles();
}

CoreState core_state;

void reset_state() {
    reset_global_symbol_table();
    CoreState& s = core_state;
    s.host = nullptr;
    s.run_depth = 0;
    s.collect_after_run = true;
    s.stop_asked = 0;
    s.frameless_paused = 0;
    s.hook = nullptr;
    s.call_depth = 0;
    set_step_budget(0);
}

namespace {

// Turns the line ends of `text` from byte `from` on into "\n", in place,
// and drops what comes before `from`: line ends only shrink.
void normalize_in_place(std::string& text, size_t from) {
    size_t out = 0;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
}

}  // namespace

std::string normalize_newlines(std::string_view text) {
    std::string out(text);
    normalize_in_place(out, 0);
    return out;
}

// In place: a file's text may be most of the memory a run takes, so it is
// not copied.
std::string program_file_text(std::string bytes) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    normalize_in_place(bytes, std::string_view(bytes).starts_with(kByteOrderMark)
                                  ? kByteOrderMark.size()
                                  : 0);
    return bytes;
}

void set_collect_after_run(bool on) { core_state.collect_after_run = on; }

RunResult run(const std::string& fn, std::string text, Host& host, ProgramValue value) {
    if (!valid_utf8(text)) {
        auto source = make_ref<Source>(fn, std::string());
        return {nullptr, make_ref<IllegalCharError>(source, Position{}, Position{0, 0, 1},
                                                    "the text is not valid UTF-8")};
    }
    Host* outer_host = core_state.host;
    core_state.host = &host;
    struct Restore {
        Host* h;
        ~Restore() { core_state.host = h; }
    } restore{outer_host};

    // With the fast routes off every run parses afresh.
    Ref<Program> program = fast_routes() ? programs().find(fn, text) : nullptr;
    if (!program) {
        auto source = make_ref<Source>(fn, std::move(text));
        Lexer lexer(source);
        Lexer::Lexed lexed = lexer.lex();
        if (lexed.error) return {nullptr, lexed.error};

        program = make_ref<Program>(source);
        Parser parser(std::move(lexed.tokens), program);
        ParseResult ast = parser.parse();
        if (ast.error) return {nullptr, ast.error};
        program->root = static_cast<const ListNode*>(ast.node);
        programs().add(program);
    }

    Interpreter interpreter(program.get());
    // A script that RUN starts runs a level deeper, as a call does.
    ScopedCount depth(core_state.call_depth, outer_host != nullptr);
    auto context = make_ref<Context>("<program>", &global_symbol_table());
    RTResult result = value == ProgramValue::Kept
                          ? interpreter.visit(program->root, context.get())
                          : interpreter.run_unread(program->root, context.get());
    // A top-level RETURN, BREAK or CONTINUE ends the program with neither.
    RunResult out{result.should_return() ? nullptr : std::move(result.value),
                  std::move(result.error)};
    result.reset();
    context.reset();
    // When the outermost run ends, free whatever cycles it left behind.
    if (!outer_host && core_state.collect_after_run) collect_cycles();
#if defined(BRELK_ASAN)
    if (!outer_host) check_state(true);
#endif
    return out;
}

namespace {

// Where parsing the text fails: the index of its error, or -1 when it
// parses; and how many characters the text has.
struct ParseFailure {
    int64_t at;
    int64_t length;
};
ParseFailure parse_failure_at(std::string text) {
    auto source = make_ref<Source>("<stdin>", std::move(text));
    const int64_t length = source->length();
    Lexer lexer(source);
    Lexer::Lexed lexed = lexer.lex();
    if (lexed.error) return {lexed.error->pos_start.idx, length};
    auto program = make_ref<Program>(source);
    Parser parser(std::move(lexed.tokens), program);
    ParseResult ast = parser.parse();
    return {ast.error ? ast.error->pos_start.idx : -1, length};
}

}  // namespace

bool ends_too_early(std::string_view utf8_text) {
    if (!valid_utf8(utf8_text)) return false;
    std::string text(utf8_text);
    // A text that a line feed and more lines could complete still fails
    // after that line feed, at its very end: a statement that a line feed
    // ends (such as "1 +") fails at the line feed itself.
    text.push_back('\n');
    const ParseFailure failed = parse_failure_at(text);
    if (failed.at >= failed.length) return true;
    if (failed.at >= 0) return false;
    // A block IF may end without its END, so it parses; but one that is
    // still open takes an END (or ELIF, ELSE) as its own, which a finished
    // text refuses.
    text += "END";
    return parse_failure_at(std::move(text)).at < 0;
}

// ---------------------------------------------------------------- large stack

namespace {

// Reserves the largest stack the process may map, up to 8 GiB. Address
// space is reserved, not committed: only the pages a deep recursion
// actually touches cost memory. Under a limit on address space the biggest
// reservation would leave nothing for the heap, and each level of a deep
// recursion takes heap for its frame beside its stack, so a quarter of what
// fits is taken then.
std::pair<void*, size_t> reserve_stack() {
    constexpr size_t kMaxStack = size_t{8} << 30;
    constexpr size_t kMinStack = size_t{16} << 20;
    auto map = [](size_t size) {
        return mmap(nullptr, size, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    };
    for (size_t size = kMaxStack; size >= kMinStack; size /= 2) {
        void* stack = map(size);
        if (stack == MAP_FAILED) continue;
        if (size == kMaxStack) return {stack, size};
        munmap(stack, size);
        stack = map(size / 4);
        if (stack != MAP_FAILED) return {stack, size / 4};
    }
    return {nullptr, 0};
}

}  // namespace

void run_with_large_stack(const std::function<void()>& work) {
    auto [stack, stack_size] = reserve_stack();
    if (!stack) {
        work();  // fall back to the current stack; the depth check still holds
        return;
    }
    // Beyond the first few megabytes, which every program's calls use, the
    // stack is reached only by deep recursion: there whole huge pages take
    // a page fault per 2 MB instead of one per 4 KB, which was most of the
    // time a recursion a million calls deep took.
    constexpr size_t kSmallPagesAtTop = size_t{8} << 20;
    if (stack_size > 2 * kSmallPagesAtTop)
        madvise(stack, stack_size - kSmallPagesAtTop, MADV_HUGEPAGE);
    struct Job {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } job{&work, nullptr};

    // The new thread starts with the signals this one lets through, and
    // this one blocks them while it waits: an interrupt then lands on the
    // thread that runs the program, and breaks off a read it waits in.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    struct RestoreMask {
        sigset_t* mask;
        ~RestoreMask() { pthread_sigmask(SIG_SETMASK, mask, nullptr); }
    } restore_mask{&before};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, stack_size);
    pthread_t thread;
    struct Entry {
        Job* job;
        sigset_t mask;
    } entry_arg{&job, before};
    auto entry = [](void* arg) -> void* {
        auto* e = static_cast<Entry*>(arg);
        pthread_sigmask(SIG_SETMASK, &e->mask, nullptr);
        set_stack_limit_for_current_thread();
        try {
            (*e->job->work)();
        } catch (...) {
            e->job->failure = std::current_exception();
        }
        return nullptr;
    };
    if (pthread_create(&thread, &attr, entry, &entry_arg) != 0) {
        pthread_attr_destroy(&attr);
        munmap(stack, stack_size);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        work();
        return;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    munmap(stack, stack_size);
    if (job.failure) std::rethrow_exception(job.failure);
}

// ---------------------------------------------------------------- built-ins

namespace {

const Number* as_number(const Ref<Value>& v) {
    return v->obj_kind == ObjKind::Number ? static_cast<const Number*>(v.get()) : nullptr;
}
List* as_list(const Ref<Value>& v) {
    return v->obj_kind == ObjKind::List ? static_cast<List*>(v.get()) : nullptr;
}

// Shown as tracebacks show names, so the message stays valid UTF-8.
std::string quoted_name(std::string_view fn) {
    std::string out(1, '"');
    out.append(shown_name(fn)).push_back('"');
    return out;
}

}  // namespace

// What a built-in's operation is given: its call and its arguments, the
// host of the run, and where its value goes. The call's frame is made
// only when something can show it: an argument that takes it as its
// context (made before the operation runs), or an error.
//
// A built-in's value never shows a context of its own: the call's copy
// takes the caller's, and a value nobody reads is dropped. A number is
// handed back unboxed, as compiled code holds one.
struct BuiltinCall {
    const Callee& callee;
    ArgList& args;
    Host& host;
    Slot& out;
    RTResult& res;
    Ref<Context>& frame_hold;
    Context* ctx;  // the call's frame, once made

    Context* frame() {
        if (!ctx) ctx = quiet_frame(callee, frame_hold);
        return ctx;
    }
    bool fail(std::string details) {
        res.failure(callee.error_here(std::move(details), frame()));
        return false;
    }
    // A failure with the report of a script it started inside its own.
    bool fail_with(std::string details, Ref<Error> inner) {
        Ref<RTError> e = callee.error_here(std::move(details), frame());
        e->inner = std::move(inner);
        res.failure(std::move(e));
        return false;
    }
    bool end_of_input() { return fail("No more input: standard input has ended"); }
    bool done(Ref<Value> value) {
        out.value = std::move(value);
        return true;
    }
    bool done(Num n) {
        out.value.reset();
        out.num = std::move(n);
        return true;
    }
    // Null, FALSE and TRUE are the numbers 0 and 1: the call's copy of the
    // constant is a number like any other.
    bool done_null() { return done(Num(int64_t{0})); }
    bool truth(bool b) { return done(Num(int64_t{b})); }
};

namespace {

bool do_print(BuiltinCall& c) {
    auto text = c.args[0]->printed_within_cap();
    if (!text) return c.fail("String too long");
    c.host.write(*text);
    c.host.write("\n");
    return c.done_null();
}

bool do_print_ret(BuiltinCall& c) {
    auto text = c.args[0]->printed_within_cap();
    if (!text) return c.fail("String too long");
    return c.done(make_ref<String>(std::move(*text)));
}

bool do_input(BuiltinCall& c) {
    auto line = c.host.read_line();
    if (!line) return c.end_of_input();
    return c.done(make_ref<String>(std::move(*line)));
}

bool do_input_int(BuiltinCall& c) {
    while (true) {
        auto line = c.host.read_line();
        if (!line) return c.end_of_input();
        if (auto n = parse_integer_text(*line)) return c.done(std::move(*n));
        c.host.write("'" + *line + "' must be an integer. Try again!\n");
    }
}

bool do_clear(BuiltinCall& c) {
    c.host.clear_console();
    return c.done_null();
}

bool do_is_number(BuiltinCall& c) { return c.truth(c.args[0]->obj_kind == ObjKind::Number); }
bool do_is_string(BuiltinCall& c) { return c.truth(c.args[0]->obj_kind == ObjKind::String); }
bool do_is_list(BuiltinCall& c) { return c.truth(c.args[0]->obj_kind == ObjKind::List); }
bool do_is_function(BuiltinCall& c) { return c.truth(c.args[0]->is_function()); }

bool do_append(BuiltinCall& c) {
    List* list = as_list(c.args[0]);
    if (!list) return c.fail("First argument must be list");
    list->elements()->append(c.args[1]);
    return c.done_null();
}

bool do_pop(BuiltinCall& c) {
    List* list = as_list(c.args[0]);
    if (!list) return c.fail("First argument must be list");
    const Number* index = as_number(c.args[1]);
    if (!index) return c.fail("Second argument must be number");
    auto& elems = list->elements()->elements;
    auto idx = index->num().as_index(elems.size());
    if (!idx) {
        return c.fail(
            "Element at this index could not be removed from list because index is out of "
            "bounds");
    }
    return c.done(list->elements()->take(*idx));
}

bool do_extend(BuiltinCall& c) {
    List* a = as_list(c.args[0]);
    if (!a) return c.fail("First argument must be list");
    List* b = as_list(c.args[1]);
    if (!b) return c.fail("Second argument must be list");
    auto& dst = a->elements()->elements;
    const auto& src = b->elements()->elements;
    const size_t n = src.size();  // the same storage on both sides doubles once
    dst.reserve(dst.size() + n);
    for (size_t i = 0; i < n; ++i) dst.push_back(src[i]);
    return c.done_null();
}

bool do_len(BuiltinCall& c) {
    List* list = as_list(c.args[0]);
    if (!list) return c.fail("Argument must be list");
    return c.done(Num(static_cast<int64_t>(list->elements()->elements.size())));
}

bool do_run(BuiltinCall& c) {
    if (c.args[0]->obj_kind != ObjKind::String) return c.fail("Argument must be string");
    if (core_state.run_depth >= kMaxRunDepth)
        return c.fail("Maximum recursion depth exceeded: scripts are nested too deeply");
    const std::string name(static_cast<const String*>(c.args[0].get())->text());

    std::string bytes, why;
    // The system would see only the part before a NUL, and open
    // another file than the one named.
    if (name.find('\0') != std::string::npos) why = std::strerror(EINVAL);
    if (!why.empty() || !c.host.read_file(name, bytes, why))
        return c.fail("Failed to load script " + quoted_name(name) + "\n" + why);
    std::string text = program_file_text(std::move(bytes));
    if (!valid_utf8(text)) {
        return c.fail("Failed to load script " + quoted_name(name) + "\n" +
                      "the file is not valid UTF-8 text");
    }
    ++core_state.run_depth;
    // The script's value is dropped, so it is not built.
    RunResult result = run(name, std::move(text), c.host, ProgramValue::Dropped);
    --core_state.run_depth;
    if (result.error) {
        return c.fail_with("Failed to finish executing script " + quoted_name(name),
                           std::move(result.error));
    }
    return c.done_null();
}

// The built-ins, one row each; the global table binds them in this order.
// Bit 1 of `keeps`: APPEND stores its value in the list, with the context
// the call gave it, so that argument is never lent from a name.
const Builtin kBuiltins[] = {
    {"print", {"PRINT"}, {"value"}, 0, do_print, false},
    {"print_ret", {"PRINT_RET"}, {"value"}, 0, do_print_ret, false},
    {"input", {"INPUT"}, {}, 0, do_input, false},
    {"input_int", {"INPUT_INT"}, {}, 0, do_input_int, false},
    {"clear", {"CLEAR", "CLS"}, {}, 0, do_clear, false},
    {"is_number", {"IS_NUM"}, {"value"}, 0, do_is_number, false},
    {"is_string", {"IS_STR"}, {"value"}, 0, do_is_string, false},
    {"is_list", {"IS_LIST"}, {"value"}, 0, do_is_list, false},
    {"is_function", {"IS_FUN"}, {"value"}, 0, do_is_function, false},
    {"append", {"APPEND"}, {"list", "value"}, 0b10, do_append, false},
    {"pop", {"POP"}, {"list", "index"}, 0, do_pop, false},
    {"extend", {"EXTEND"}, {"listA", "listB"}, 0, do_extend, false},
    {"len", {"LEN"}, {"list"}, 0, do_len, false},
    {"run", {"RUN"}, {"fn"}, 0, do_run, true},
};

}  // namespace

std::span<const Builtin> builtins() { return kBuiltins; }

std::string_view BuiltInFunction::name() const { return row->name; }

const std::vector<Symbol*>& builtin_arg_names(const Builtin& b) {
    static const auto* names = [] {
        auto* t = new std::vector<Symbol*>[std::size(kBuiltins)];
        for (const Builtin& row : kBuiltins)
            for (std::string_view p : row.params)
                if (!p.empty()) t[builtin_index(row)].push_back(intern(p));
        return t;
    }();
    return names[builtin_index(b)];
}

bool holds_predefined(const Symbol* name, const Value* v) {
    bool found = false;
    for_each_predefined([&](std::string_view n, Value* value) {
        found = found || (value == v && n == name->name);
    });
    return found;
}

bool is_append(const Value* v) {
    return v->obj_kind == ObjKind::BuiltInFunction &&
           static_cast<const BuiltInFunction*>(v)->row->execute == do_append;
}

bool execute_builtin(const Callee& callee, ArgList& args, Context* frame,
                     Ref<Context>& frame_hold, Slot& out, RTResult& res) {
    const Builtin* row = static_cast<const BuiltInFunction*>(callee.value)->row;
    BuiltinCall call{callee, args, *core_state.host, out, res, frame_hold, frame};
    return row->execute(call);
}

}  // namespace brelk
