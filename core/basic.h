// The language's entry: run a program text with the predefined global names.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/runtime.h"
#include "core/values.h"

namespace brelk {

// What the core needs from the world around it. The core reaches the
// console, standard input, script files and the console-clearing command
// only through this, so every host (the command, the runner, tests, the
// fuzzers) decides what those are.
class Host {
public:
    virtual ~Host() = default;
    // Console output, exactly as given.
    virtual void write(std::string_view text) = 0;
    // One line without its terminator, or nothing at the end of input.
    virtual std::optional<std::string> read_line() = 0;
    // The whole file as bytes; on failure false, with the system's
    // description. A name holding a NUL never gets here (it cannot name a
    // file); a FIFO or socket should fail at once rather than wait.
    virtual bool read_file(const std::string& path, std::string& bytes, std::string& error) = 0;
    // Clears the console, where there is one to clear.
    virtual void clear_console() = 0;
};

// What a run hands back: the program's value or its first error, or neither
// when a top-level RETURN, BREAK or CONTINUE ended it.
struct RunResult {
    Ref<Value> value;
    Ref<Error> error;
};

// Lexes, parses and evaluates `text` under the file name `fn`, in the one
// global table that every run of the process shares. The parse is kept
// for a later run of the same text under the same name, within these
// bounds. A parsed program of dense code takes about 45 bytes per character
// of its text (the text at four bytes a character, its tokens and nodes), so
// the text bound keeps the cache under about 50 MB, yet holds far more code
// than the scripts a program starts over and over. An interactive session's
// entries are short: for them the count bound holds, and a line typed again
// within the last 64 entries is still reused. The newest program stays
// whatever its size, so one large script run in a loop is parsed once.
//
// `value` Dropped: nobody reads the program's value (a file run, a script
// that RUN starts), so the top level's statement values are not built and
// the result holds no value; everything else the run does is the same.
inline constexpr size_t kMaxCachedPrograms = 64;
inline constexpr size_t kMaxCachedText = size_t{1} << 20;  // bytes of text
enum class ProgramValue : bool { Kept, Dropped };
// `text` is UTF-8; text that does not decode is reported as an error.
RunResult run(const std::string& fn, std::string text, Host& host,
              ProgramValue value = ProgramValue::Kept);

// Whether the text fails to parse only because it ends too early: a block,
// a string, or a list or call holding a block, is still open, so that more
// lines could complete it. For interactive sessions that read an entry of
// several lines.
bool ends_too_early(std::string_view utf8_text);

// Whether the outermost run frees the reference cycles it leaves behind
// when it ends (the default). A process that exits right after its one run
// may turn this off: the system takes back its memory faster.
void set_collect_after_run(bool on);

// Turns "\r\n" and a lone "\r" into "\n", as script files are read.
std::string normalize_newlines(std::string_view text);
// A program file's bytes as the program text: without the one byte-order
// mark some editors put first (positions count from after it), and with
// its line ends normalized.
std::string program_file_text(std::string bytes);

// The one global table, made and filled with the nineteen names on first use.
SymbolTable& global_symbol_table();
// Whether the global name still holds the object the language binds it to
// at the start (a constant, or a built-in under one of its names).
bool holds_predefined(const Symbol* name, const Value* v);
// Forgets every binding a program made and binds the nineteen names afresh.
// For hosts that run unrelated programs in one process (tests, fuzzers).
void reset_global_symbol_table();

// Runs `work` on a thread with a large stack, so deep recursion in programs
// ends in the language's recursion error rather than a crash. Blocks until
// the work is done; meanwhile the process's signals go to that thread, so
// an interrupt also breaks off a read it is waiting in.
void run_with_large_stack(const std::function<void()>& work);

// For the evaluator: the built-ins, one row each, from which their global
// names, parameters, operation and argument handling all follow.
struct Callee;
struct BuiltinCall;
struct Slot;
struct Builtin {
    std::string_view name;        // shown as <built-in function NAME>
    std::string_view globals[2];  // the global names bound to it (unused: empty)
    std::string_view params[2];   // its parameters, in order (unused: empty)
    // Bit i: argument i outlives the call, so it must be the copy that
    // reading a name makes, never the binding itself.
    uint8_t keeps;
    // The operation: false when it fails, the error then in the call's
    // result record.
    bool (*execute)(BuiltinCall& call);
    // Whether the operation runs a program (in which frames come and go).
    bool runs_programs;
};
std::span<const Builtin> builtins();
// The row's parameters as interned names.
const std::vector<Symbol*>& builtin_arg_names(const Builtin& row);
// How many parameters the row has.
inline size_t builtin_arity(const Builtin& row) {
    return size_t{!row.params[0].empty()} + size_t{!row.params[1].empty()};
}
// Runs a built-in's operation on its arguments, its value into `out`:
// false when it fails, the error then in `res`. `frame` is the call's frame,
// or null while none has been needed; one made on the way is held in
// `frame_hold`, which the caller ends.
bool execute_builtin(const Callee& callee, ArgList& args, Context* frame,
                     Ref<Context>& frame_hold, Slot& out, RTResult& res);
// Whether the value is the built-in APPEND, which loops of numbers call
// themselves (see NumberLoop).
bool is_append(const Value* v);

// For harnesses that must stop runaway programs: each run may take at most
// `max_steps` evaluation steps (0: no limit) before it ends with an error.
void set_step_budget(uint64_t max_steps);
void refill_step_budget();

// Asks the run in progress to stop: its next evaluation step ends it with
// the error "Program stopped". For hosts that end a run on an interrupt or
// when its output cannot be written; safe in a signal handler that runs on
// the evaluating thread (run_with_large_stack delivers signals there).
void request_stop();
bool stop_requested();
// Lets later runs go on; the step budget starts afresh.
void clear_stop_request();

}  // namespace brelk
