// The syntax tree: fifteen node kinds, each with the span of source text it
// stands for. Nodes never change once built.
//
// A Program owns every node of one parsed text in pages of its own, so a
// tree of any depth is freed without recursion and a node costs its fields
// only; nodes refer to their children by plain pointers. Values and function values made from its nodes keep their
// Program alive, and with it those nodes, for as long as they exist.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "core/invariant.h"
#include "core/lexer.h"
#include "core/symbol.h"

namespace brelk {

class Context;

// ORDER NODE: kind_name() follows this order.
enum class NodeKind : uint8_t {
    NumberNode, StringNode, ListNode, VarAccessNode, VarAssignNode, BinOpNode, UnaryOpNode,
    IfNode, ForNode, WhileNode, FuncDefNode, CallNode, ReturnNode, ContinueNode, BreakNode,
};

std::string_view kind_name(NodeKind kind);

class Program;
class CompiledProgram;

// A node keeps its span as two character indices, its lines and columns
// found from its program's text when they are shown (see Source): a
// program of operators has a node for every few characters. An end is
// the position just past its last character, which after a line feed is
// that line feed's own line moved a column on, not the next line's
// start: `end_after_line_feed_` tells those apart.
struct Node {
    // A span from the lexer's positions.
    Node(NodeKind kind, Position pos_start, Position pos_end) : kind(kind) {
        set_start(pos_start);
        set_end(pos_end);
    }
    // From the start of `first` to the end of `last`.
    Node(NodeKind kind, const Node* first, const Node* last)
        : start_(first->start_),
          end_(last->end_),
          kind(kind),
          end_after_line_feed_(last->end_after_line_feed_) {}
    // From `pos_start` to the end of `last`.
    Node(NodeKind kind, Position pos_start, const Node* last)
        : end_(last->end_), kind(kind), end_after_line_feed_(last->end_after_line_feed_) {
        set_start(pos_start);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Its place among its program's nodes (see Program::compiled).
    uint32_t id = 0;

    Position pos_start() const;
    Position pos_end() const;
    // The index of its first character.
    int32_t start_idx() const { return start_; }
    // The parsed program this node belongs to: a value whose span is this
    // node holds it through the node.
    const Program* program() const;

private:
    void set_start(Position p);
    void set_end(Position p);

    int32_t start_ = 0;
    int32_t end_ = 0;

public:
    // Last, so that a kind's first small fields fill the two bytes after.
    const NodeKind kind;

private:
    bool end_after_line_feed_ = false;
};

struct NumberNode : Node {
    explicit NumberNode(const Token& tok)
        : Node(NodeKind::NumberNode, tok.pos_start, tok.pos_end), tok(tok) {
        BRELK_ASSERT(reinterpret_cast<uintptr_t>(&this->tok.num) % 8 == 7);
    }
    // Right after the node's own fields, which puts the number's word on an
    // 8-byte boundary (see NumberToken).
    NumberToken tok;
};

struct StringNode : Node {
    explicit StringNode(Token tok)
        : Node(NodeKind::StringNode, tok.pos_start, tok.pos_end), tok(std::move(tok)) {}
    Token tok;
    // Its place among its program's nodes that the evaluator keeps more
    // for (see Program::slot_count).
    uint32_t slot = 0;
};

// A list literal, or a sequence of statements (a block or a whole program).
struct ListNode : Node {
    ListNode(std::vector<const Node*> element_nodes, Position pos_start, Position pos_end)
        : Node(NodeKind::ListNode, pos_start, pos_end), element_nodes(std::move(element_nodes)) {}
    std::vector<const Node*> element_nodes;
    // Its place among its program's nodes that the evaluator keeps more
    // for (see Program::slot_count).
    uint32_t slot = 0;
};

// The name's text is its symbol's, which lives as long as the process: a
// program of names has one such node per name.
struct VarAccessNode : Node {
    explicit VarAccessNode(const Token& var_name_tok)
        : Node(NodeKind::VarAccessNode, var_name_tok.pos_start, var_name_tok.pos_end),
          name(intern(var_name_tok.text)) {}
    Symbol* name;
};

// The name's text is its symbol's (see VarAccessNode).
struct VarAssignNode : Node {
    VarAssignNode(const Token& var_name_tok, const Node* value_node)
        : Node(NodeKind::VarAssignNode, var_name_tok.pos_start, value_node),
          value_node(value_node),
          name(intern(var_name_tok.text)) {}
    const Node* value_node;
    Symbol* name;
};

struct BinOpNode : Node {
    BinOpNode(const Node* left_node, OpToken op_tok, const Node* right_node)
        : Node(NodeKind::BinOpNode, left_node, right_node),
          op_tok(op_tok),
          left_node(left_node),
          right_node(right_node) {}
    OpToken op_tok;  // first: it fits beside the node's own fields
    const Node* left_node;
    const Node* right_node;
};

struct UnaryOpNode : Node {
    UnaryOpNode(const Token& op_tok, const Node* node)
        : Node(NodeKind::UnaryOpNode, op_tok.pos_start, node),
          op_tok(op_tok),
          node(node) {}
    OpToken op_tok;
    const Node* node;
};

// One IF or ELIF: the branch is a statement list in block form
// (should_return_null) and a single statement in one-line form.
struct IfCase {
    const Node* condition;
    const Node* expr;
    bool should_return_null;
};
struct ElseCase {
    const Node* expr;
    bool should_return_null;
};

struct IfNode : Node {
    IfNode(std::vector<IfCase> cases, std::optional<ElseCase> else_case)
        : Node(NodeKind::IfNode, cases.front().condition,
               else_case ? else_case->expr : cases.back().condition),
          cases(std::move(cases)),
          else_case(else_case) {}
    std::vector<IfCase> cases;
    std::optional<ElseCase> else_case;
};

struct ForNode : Node {
    ForNode(const Token& var_name_tok, const Node* start_value_node, const Node* end_value_node,
            const Node* step_value_node, const Node* body_node, bool should_return_null)
        : Node(NodeKind::ForNode, var_name_tok.pos_start, body_node),
          start_value_node(start_value_node),
          end_value_node(end_value_node),
          step_value_node(step_value_node),
          body_node(body_node),
          should_return_null(should_return_null),
          name(intern(var_name_tok.text)) {}
    const Node* start_value_node;
    const Node* end_value_node;
    const Node* step_value_node;  // null without STEP
    const Node* body_node;
    bool should_return_null;
    Symbol* name;
    // Its place among its program's nodes that the evaluator keeps more
    // for (see Program::slot_count).
    uint32_t slot = 0;
};

struct WhileNode : Node {
    WhileNode(const Node* condition_node, const Node* body_node, bool should_return_null)
        : Node(NodeKind::WhileNode, condition_node, body_node),
          condition_node(condition_node),
          body_node(body_node),
          should_return_null(should_return_null) {}
    const Node* condition_node;
    const Node* body_node;
    bool should_return_null;
    // Its place among its program's nodes that the evaluator keeps more
    // for (see Program::slot_count).
    uint32_t slot = 0;
};

struct FuncDefNode : Node {
    FuncDefNode(std::optional<Token> var_name_tok, std::vector<Token> arg_name_toks,
                const Node* body_node, bool should_auto_return);
    std::optional<Token> var_name_tok;  // none for an anonymous function
    std::vector<Token> arg_name_toks;
    const Node* body_node;
    bool should_auto_return;
    Symbol* name;                   // null when anonymous
    std::vector<Symbol*> arg_names;
    bool distinct_arg_names;        // no parameter name repeats
    // The body is one number expression that may also call functions, or
    // a block that only RETURNs such expressions (see is_frameless_block):
    // a call may compute it without a frame.
    bool frameless_body;
    // The scope bits of the parameters (see Symbol::scope_bit).
    uint64_t param_bits = 0;
    // Its place among its program's nodes that the evaluator keeps more
    // for (see Program::slot_count).
    uint32_t slot = 0;
};

struct CallNode : Node {
    CallNode(const Node* node_to_call, std::vector<const Node*> arg_nodes);
    ~CallNode();
    const Node* node_to_call;
    std::vector<const Node*> arg_nodes;
    // Its place among its program's calls (see Program::kept_frame).
    uint32_t site = 0;
    // Its place among its program's nodes that the evaluator keeps more
    // for (see Program::slot_count).
    uint32_t slot = 0;

    // Every argument is a number expression that is not shaped as an
    // element read: a call that may need no frame.
    bool number_args;
};

// The operators the kernel for numbers applies to two numbers.
bool is_number_operator(TokenType op);
// A number literal, a name, or a number operator or a sign (`-`, `+`) on
// such expressions, nested a few levels at most: arguments a call without
// a frame can take.
bool is_number_expression(const Node* node, int depth = 0);
// Such an expression that may also call names with such arguments.
bool is_calling_number_expression(const Node* node);
// Such an expression that may also hold IF expressions with an ELSE whose
// conditions and branches are such expressions, and calls of names with
// such arguments: a body a call can compute without a frame.
bool is_frameless_expression(const Node* node, int depth = 0);
// A block of one-line IF statements whose every branch RETURNs such an
// expression, ending in a RETURN of one: a block body a call can run
// without a frame.
bool is_frameless_block(const Node* body);
// The shape of an element read by index: a name, or such a read, then `/`
// and a literal or a name (`l / i`, `a / i / k`).
bool is_element_read(const Node* node);

struct ReturnNode : Node {
    ReturnNode(const Node* node_to_return, Position pos_start, Position pos_end)
        : Node(NodeKind::ReturnNode, pos_start, pos_end), node_to_return(node_to_return) {}
    const Node* node_to_return;  // null for a bare RETURN
};

struct ContinueNode : Node {
    ContinueNode(Position pos_start, Position pos_end)
        : Node(NodeKind::ContinueNode, pos_start, pos_end) {}
};

struct BreakNode : Node {
    BreakNode(Position pos_start, Position pos_end)
        : Node(NodeKind::BreakNode, pos_start, pos_end) {}
};

// The slot of a node of a kind that has one.
uint32_t slot_of(const Node* node);

// The printed form of NumberNode, StringNode, BinOpNode and UnaryOpNode, for
// diagnostics; other kinds print as their kind name.
std::string node_repr(const Node* node);

// The nodes of one parsed text, with the text itself. Every value whose
// span is one of its nodes and every function defined in it holds it, so it
// lives exactly as long as something points into it.
class Program : public RefCounted {
public:
    explicit Program(Ref<Source> source);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    template <typename T, typename... Args>
    T* make(Args&&... args) {
        static_assert(alignof(T) <= alignof(void*) && sizeof(T) < kNodePage / 4);
        T* p = new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
        if constexpr (std::is_same_v<T, CallNode>) p->site = calls_++;
        if constexpr (requires { p->slot; }) p->slot = slot_count_++;
        p->id = node_count_++;
        // Only nodes that own memory beyond their fields are destroyed one
        // by one; the pages go as a whole.
        if constexpr (std::is_same_v<T, NumberNode>) {
            if (p->tok.num.is_big()) owners_.push_back(p);
        } else if constexpr (!std::is_trivially_destructible_v<T>) {
            owners_.push_back(p);
        }
        return p;
    }

    // Nodes are made in pages of this size, each starting with the page's
    // program (see Node::program).
    static constexpr uintptr_t kNodePage = 1024;

    Ref<Source> source;
    const ListNode* root = nullptr;

    // Whether its calls may keep their frames for the next run. A kept
    // frame can hold values that hold this program, a cycle that only
    // dropping the frames ends; so only a program that something keeps for
    // reuse anyway (the cache of parsed programs) keeps frames, and turning
    // this off drops those it kept.
    bool keeps_frames() const { return keeps_frames_; }
    void set_keeps_frames(bool on);
    // The evaluator's, while the program keeps frames: the frame of the
    // call's last run, kept for reuse by the next one (see the evaluator's
    // reusable frames). Kept here, so that the nodes never change once
    // parsed.
    Ref<Context>& kept_frame(const CallNode* call) const { return kept_frames_[call->site]; }

    // The compiled form of its blocks, made as they are first run (see
    // core/compiled.h). Kept here, so that the nodes never change.
    CompiledProgram& compiled() const { return compiled_ ? *compiled_ : start_compiled(); }
    uint32_t node_count() const { return node_count_; }
    // How many of its nodes are blocks, lists, strings, loops, functions
    // and calls, which the evaluator keeps more for (by their `slot`).
    uint32_t slot_count() const { return slot_count_; }
    // How many programs exist, for tests of what the cache keeps.
    static size_t live_count();

private:
    // Room for a node of `size` bytes that does not cross a page's end.
    void* allocate(size_t size);

    std::vector<void*> blocks_;  // of whole pages, on page boundaries
    char* next_ = nullptr;       // where the next node goes
    char* block_end_ = nullptr;
    uint32_t node_count_ = 0;
    uint32_t slot_count_ = 0;
    std::vector<Node*> owners_;  // nodes to destroy when the program goes
    bool keeps_frames_ = false;
    uint32_t calls_ = 0;
    mutable std::vector<Ref<Context>> kept_frames_;  // one per call, while kept
    CompiledProgram& start_compiled() const;
    mutable std::unique_ptr<CompiledProgram> compiled_;
};

inline const Program* Node::program() const {
    const auto page = reinterpret_cast<uintptr_t>(this) & ~(Program::kNodePage - 1);
    return *reinterpret_cast<const Program* const*>(page);
}

inline Position Node::pos_start() const { return program()->source->position_of(start_); }

inline Position Node::pos_end() const {
    const Source& source = *program()->source;
    if (!end_after_line_feed_) return source.position_of(end_);
    Position p = source.position_of(end_ - 1);
    return p.advance();
}

inline void Node::set_start(Position p) {
    start_ = p.idx;
    BRELK_ASSERT(pos_start() == p);
}

inline void Node::set_end(Position p) {
    end_ = p.idx;
    end_after_line_feed_ = program()->source->starts_line(p.ln, p.idx);
    BRELK_ASSERT(pos_end() == p);
}

}  // namespace brelk
