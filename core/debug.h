// The statement hook: one call at the start of every statement a program
// runs, off unless a hook is set, and what a reader can see from there.
//
// A debugger pauses the program by not returning from the call: the
// evaluating thread waits in it while the reader looks at the frames, so
// nothing else in the evaluator knows about debugging. Statements are the
// statements of blocks and of a program's top level (and a function's
// body expression when it is called); a one-line loop's or IF's body is
// part of its statement. While a hook is set, every statement runs where
// it can be seen: the routes that run a loop of numbers or a call without
// frames in one piece stand aside.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brelk {

class Context;
struct Node;

// Where a statement starts: its node (file, line and span through it), the
// frame it runs in, and how many calls and scripts started by RUN are in
// progress around it (0 at the top level of the outermost program).
struct StatementPoint {
    const Node* statement;
    Context* frame;
    uint32_t depth;

    const std::string& file() const;
    int line() const;    // from 1
    int column() const;  // from 1
};

class StatementHook {
public:
    virtual ~StatementHook() = default;
    virtual void at_statement(const StatementPoint& point) = 0;
};

// Sets the hook every statement of later runs reports to; null turns it
// off. Set between runs, or from within the hook itself.
void set_statement_hook(StatementHook* hook);
StatementHook* statement_hook();

// A frame as a reader sees it.
struct FrameView {
    std::string name;  // as tracebacks show it: "<program>", a function's name
    // Where it was entered: the start of the call in its caller (line and
    // column from 1); no file for a program's top level.
    std::string file;
    int line = 0;
    int column = 0;
    // Its own names, in the order first bound, each with its value as a
    // list shows it among its elements (cut to the given length). A program's top level leaves out the
    // predefined names while they hold what they held at the start.
    std::vector<std::pair<std::string, std::string>> names;
};

// The chain of frames from `frame` outward (the running one first), as a
// traceback walks it. Reading changes nothing the program can see.
std::vector<FrameView> frames_of(const Context* frame, size_t max_value_chars = 200);

// Where the name would be found from `frame` now, as the evaluator looks it
// up through the chain of calls: the index of the frame that binds it in
// frames_of(frame), and the value's form as frames_of shows it; nothing when no frame
// does.
struct FoundName {
    size_t frame;
    std::string value;
};
std::optional<FoundName> find_name(const Context* frame, std::string_view name,
                                   size_t max_value_chars = 200);

// A hook that steps: it pauses at the first statement (or, with
// `run_to_break` set, at the first statement on a breakpoint's line) and
// asks `on_pause` what to do next. Into pauses at the next statement, Over
// at the next one no deeper than this one, Out at the next one outward of
// this one's call; Continue runs to the next breakpoint; Stop ends the run
// with the error a stop request makes.
class Stepper : public StatementHook {
public:
    enum class Command { Into, Over, Out, Continue, Stop };
    using OnPause = std::function<Command(const StatementPoint&)>;

    explicit Stepper(OnPause on_pause, bool run_to_break = false);
    // Pauses at every statement that starts on this line (from 1) of this file.
    void break_at(std::string file, int line);
    void at_statement(const StatementPoint& point) override;

private:
    bool should_pause(const StatementPoint& point) const;

    OnPause on_pause_;
    Command mode_;
    uint32_t depth_ = 0;
    std::vector<std::pair<std::string, int>> breaks_;
};

}  // namespace brelk
