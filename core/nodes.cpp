/*
 * Classifies syntax tree nodes by shape, finishes building call and function nodes, and runs the
 * page memory that a program's nodes live in. The shape tests share one depth-limited walker, and
 * the two constructors store its verdicts in their nodes, so each shape is judged once, after the
 * children exist. Program hands out node memory in pages that begin with a pointer back to it,
 * which is how a node finds its source text. On destruction it drops compiled code and kept frames
 * first, then the nodes that own memory, then the pages.
 */
#include "core/nodes.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/compiled.h"

#include "core/runtime.h"

namespace brelk {

namespace {

// ORDER NODE
constexpr std::string_view kKindNames[] = {
    "NumberNode", "StringNode", "ListNode",  "VarAccessNode", "VarAssignNode",
    "BinOpNode",  "UnaryOpNode", "IfNode",   "ForNode",       "WhileNode",
    "FuncDefNode", "CallNode",  "ReturnNode", "ContinueNode", "BreakNode",
};
// kind_name indexes the table unchecked, so a kind added without its name must stop the build
// here. This catches a wrong count, not a wrong order.
static_assert(std::size(kKindNames) == static_cast<size_t>(NodeKind::BreakNode) + 1);
// The nodes a program of operators is made of, each a few bytes per
// character of its text.
static_assert(sizeof(Node) == 16 && sizeof(NumberNode) == 24 && sizeof(BinOpNode) == 32 &&
              sizeof(UnaryOpNode) == 24 && sizeof(VarAccessNode) == 24);

// With no name, the span starts at the first parameter, else at the body.
Position func_def_start(const std::optional<Token>& name, const std::vector<Token>& args,
                        const Node* body) {
    if (name) return name->pos_start;
    if (!args.empty()) return args.front().pos_start;
    return body->pos_start();
}

}  // namespace

std::string_view kind_name(NodeKind kind) { return kKindNames[static_cast<size_t>(kind)]; }

// NOT stays out: its op is TT_KEYWORD, while AND and OR have codes of their own from OpToken.
bool is_number_operator(TokenType op) {
    return op == TT_PLUS || op == TT_MINUS || op == TT_MUL || op == TT_DIV || op == TT_POW ||
           op == TT_EE || op == TT_NE || op == TT_LT || op == TT_GT || op == TT_LTE ||
           op == TT_GTE || op == TT_AND || op == TT_OR;
}

namespace {

// How deep the expressions a call without a frame computes may nest.
constexpr int kMaxNumberDepth = 8;

// The walker behind the three public tests; `calls` and `ifs` say which extra kinds are let in.
// Each operator, IF or call adds a level, and a node deeper than 8 fails the whole expression.
// From depth 0, a left-nested sum of nine terms passes (its innermost name is at depth 8) and one
// of ten does not. The limit also bounds this function's own recursion.
bool number_expression(const Node* node, int depth, bool calls, bool ifs) {
    if (depth > kMaxNumberDepth) return false;
    switch (node->kind) {
        case NodeKind::NumberNode:
        case NodeKind::VarAccessNode: return true;
        case NodeKind::BinOpNode: {
            auto* bin = static_cast<const BinOpNode*>(node);
            return is_number_operator(bin->op_tok.op) &&
                   number_expression(bin->left_node, depth + 1, calls, ifs) &&
                   number_expression(bin->right_node, depth + 1, calls, ifs);
        }
        case NodeKind::UnaryOpNode: {
            auto* unary = static_cast<const UnaryOpNode*>(node);
            return (unary->op_tok.type() == TT_MINUS || unary->op_tok.type() == TT_PLUS) &&
                   number_expression(unary->node, depth + 1, calls, ifs);
        }
        // ELSE is required because an expression must give a value even when no condition holds.
        // Block-form branches are refused, as they are statement lists.
        case NodeKind::IfNode: {
            auto* expr = static_cast<const IfNode*>(node);
            if (!ifs || !expr->else_case || expr->else_case->should_return_null ||
                !number_expression(expr->else_case->expr, depth + 1, calls, ifs))
                return false;
            for (const IfCase& c : expr->cases)
                if (c.should_return_null ||
                    !number_expression(c.condition, depth + 1, calls, ifs) ||
                    !number_expression(c.expr, depth + 1, calls, ifs))
                    return false;
            return true;
        }
        case NodeKind::CallNode: {
            auto* call = static_cast<const CallNode*>(node);
            // The callee must be a plain name and costs no level of its own; only the arguments
            // are walked further.
            if (!calls || call->node_to_call->kind != NodeKind::VarAccessNode) return false;
            for (const Node* arg : call->arg_nodes)
                if (!number_expression(arg, depth + 1, calls, ifs)) return false;
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool is_number_expression(const Node* node, int depth) {
    return number_expression(node, depth, false, false);
}

bool is_calling_number_expression(const Node* node) {
    return number_expression(node, 0, true, false);
}

bool is_frameless_expression(const Node* node, int depth) {
    return number_expression(node, depth, true, true);
}

namespace {

// `RETURN expression`, with a number expression that may call functions.
bool is_frameless_return(const Node* node) {
    if (node->kind != NodeKind::ReturnNode) return false;
    const Node* value = static_cast<const ReturnNode*>(node)->node_to_return;
    // Depth starts at 1, since the RETURN itself counts as a level; one operator fewer fits than
    // in a body that is a bare expression.
    return value && is_frameless_expression(value, 1);
}

}  // namespace

bool is_frameless_block(const Node* body) {
    if (body->kind != NodeKind::ListNode) return false;
    const std::vector<const Node*>& statements = static_cast<const ListNode*>(body)->element_nodes;
    // The empty test must come first, as back() needs an element. The closing RETURN ensures that
    // a run which takes no IF branch still ends with a value.
    if (statements.empty() || !is_frameless_return(statements.back())) return false;
    for (size_t i = 0; i + 1 < statements.size(); ++i) {
        if (statements[i]->kind != NodeKind::IfNode) return false;
        auto* stmt = static_cast<const IfNode*>(statements[i]);
        for (const IfCase& c : stmt->cases)
            if (c.should_return_null || !is_frameless_expression(c.condition, 1) ||
                !is_frameless_return(c.expr))
                return false;
        // Unlike in an expression, ELSE may be missing here: control then goes on to the next
        // statement.
        if (stmt->else_case &&
            (stmt->else_case->should_return_null || !is_frameless_return(stmt->else_case->expr)))
            return false;
    }
    return true;
}

// `a / i / k` parses as `(a / i) / k`: the first pass accepts `k` and steps left, the second
// accepts `i` and finds the name `a`. `2 / i` fails, because its leftmost operand is a literal.
bool is_element_read(const Node* node) {
    // Nested reads (`a / i / k`) go as deep as the parser lets them.
    for (;;) {
        if (node->kind != NodeKind::BinOpNode) return false;
        auto* bin = static_cast<const BinOpNode*>(node);
        if (bin->op_tok.type() != TT_DIV || (bin->right_node->kind != NodeKind::NumberNode &&
                                           bin->right_node->kind != NodeKind::VarAccessNode))
            return false;
        if (bin->left_node->kind == NodeKind::VarAccessNode) return true;
        node = bin->left_node;
    }
}

// The base is initialized first, so it reads the parameter `arg_nodes` before the vector is moved
// into the member. The span ends with the last argument, or with the callee when there is none.
CallNode::CallNode(const Node* node_to_call, std::vector<const Node*> arg_nodes)
    : Node(NodeKind::CallNode, node_to_call, arg_nodes.empty() ? node_to_call : arg_nodes.back()),
      node_to_call(node_to_call),
      arg_nodes(std::move(arg_nodes)) {
    // Stays true for a call without arguments. `l / i` passes as a number expression by shape, so
    // the element read test has to exclude it separately.
    number_args = true;
    for (const Node* arg : this->arg_nodes)
        if (is_element_read(arg) || !is_number_expression(arg)) number_args = false;
}

CallNode::~CallNode() = default;

// The start position is worked out before the tokens are moved. After that the parameters are
// spent, so the name and the body below read the members through `this`.
FuncDefNode::FuncDefNode(std::optional<Token> var_name_tok, std::vector<Token> arg_name_toks,
                         const Node* body_node, bool should_auto_return)
    : Node(NodeKind::FuncDefNode, func_def_start(var_name_tok, arg_name_toks, body_node),
           body_node),
      var_name_tok(std::move(var_name_tok)),
      arg_name_toks(std::move(arg_name_toks)),
      body_node(body_node),
      should_auto_return(should_auto_return),
      name(this->var_name_tok ? intern(this->var_name_tok->text) : nullptr) {
    arg_names.reserve(this->arg_name_toks.size());
    for (const Token& t : this->arg_name_toks) {
        arg_names.push_back(intern(t.text));
        param_bits |= arg_names.back()->scope_bit;
    }
    // Sorted, a repeated name sits next to itself: no pass per parameter.
    std::vector<Symbol*> sorted(arg_names);
    // Equal names share one interned symbol, so comparing pointers is enough: (a, b, a) sorts with
    // both `a` side by side. A copy is sorted because arg_names must keep the parameters' order.
    std::sort(sorted.begin(), sorted.end());
    distinct_arg_names = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    // An auto-return body is judged as one expression, the other form as a block. Needs
    // distinct_arg_names to be set already.
    frameless_body = distinct_arg_names && (should_auto_return ? is_frameless_expression(body_node)
                                                                : is_frameless_block(body_node));
}

namespace {
size_t live_programs = 0;
}  // namespace

Program::Program(Ref<Source> source) : source(std::move(source)) { ++live_programs; }

namespace {

// Ends the life of a node that owns memory beyond its fields.
void destroy(Node* node) {
    // Node has no virtual destructor, so the kind picks the right one. A new kind that owns memory
    // needs a case here, or Program::make will list it in owners_ and its memory will leak. The
    // node's own bytes are not freed here; they go with their page.
    switch (node->kind) {
        case NodeKind::NumberNode: static_cast<NumberNode*>(node)->~NumberNode(); break;
        case NodeKind::StringNode: static_cast<StringNode*>(node)->~StringNode(); break;
        case NodeKind::ListNode: static_cast<ListNode*>(node)->~ListNode(); break;
        case NodeKind::VarAssignNode: static_cast<VarAssignNode*>(node)->~VarAssignNode(); break;
        case NodeKind::IfNode: static_cast<IfNode*>(node)->~IfNode(); break;
        case NodeKind::ForNode: static_cast<ForNode*>(node)->~ForNode(); break;
        case NodeKind::FuncDefNode: static_cast<FuncDefNode*>(node)->~FuncDefNode(); break;
        case NodeKind::CallNode: static_cast<CallNode*>(node)->~CallNode(); break;
        default: break;  // nothing beyond their fields
    }
}

}  // namespace

Program::~Program() {
    // What the evaluator keeps of the nodes goes before they do.
    compiled_.reset();
    // The swap empties the member before the old frames are released, at the end of this
    // statement, and gives up the vector's storage too.
    std::vector<Ref<Context>>().swap(kept_frames_);
    // Order does not matter: children are plain pointers that no node destructor follows.
    for (Node* node : owners_) destroy(node);
    for (void* block : blocks_) std::free(block);
    --live_programs;
}

// Blocks of whole pages, each twice the last up to 1024 pages, so that a
// one-line program takes one page and a large one few blocks. Every page
// starts with its program.
void* Program::allocate(size_t size) {
    // Rounds up to pointer alignment: with 8-byte pointers, 20 becomes 24 and 24 stays.
    size = (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
    // For an address exactly on a page boundary this gives the end of the page that starts there,
    // so `next_` must not rest on a boundary (see the last step below).
    const auto page_end = [](char* p) {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) | (kNodePage - 1)) + 1);
    };
    // A node that would cross a page's end goes to the next page, past its program pointer, and
    // the rest of the old page stays unused. After a block's last page this puts `next_` beyond
    // block_end_, which the next test turns into a new block.
    if (next_ && next_ + size > page_end(next_)) next_ = page_end(next_) + sizeof(Program*);
    if (!next_ || next_ + size > block_end_) {
        const size_t pages = size_t{1} << std::min<size_t>(blocks_.size(), 10);
        void* block = std::aligned_alloc(kNodePage, pages * kNodePage);
        if (!block) throw std::bad_alloc();
        blocks_.push_back(block);
        // Must be done before a node is built in the page: Node's constructor already reaches the
        // source through this pointer.
        for (size_t i = 0; i < pages; ++i)
            new (static_cast<char*>(block) + i * kNodePage) const Program*(this);
        next_ = static_cast<char*>(block) + sizeof(Program*);
        block_end_ = static_cast<char*>(block) + pages * kNodePage;
    }
    void* p = next_;
    next_ += size;
    // A node that ends exactly on a boundary, say 24 bytes at offset 1000, would leave the next
    // one on top of the following page's program pointer. Stepping over that pointer prevents
    // this.
    if (reinterpret_cast<uintptr_t>(next_) % kNodePage == 0) next_ += sizeof(Program*);
    return p;
}

CompiledProgram& Program::start_compiled() const {
    compiled_ = std::make_unique<CompiledProgram>(*this);
    return *compiled_;
}

size_t Program::live_count() { return live_programs; }

void Program::set_keeps_frames(bool on) {
    keeps_frames_ = on;
    if (on) {
        // One empty entry per call made so far, indexed by CallNode::site without a check. Turn
        // this on only once the whole tree is built, since a call made later would have no entry.
        kept_frames_.resize(calls_);
        return;
    }
    // The caller holds this program, so dropping a frame that holds the last
    // value pointing into it does not free it meanwhile.
    std::vector<Ref<Context>>().swap(kept_frames_);
}

// Each kind keeps `slot` at its own offset, so the cast must match the kind. Asking for a kind
// without one is a caller's error and ends the process.
uint32_t slot_of(const Node* node) {
    switch (node->kind) {
        case NodeKind::StringNode: return static_cast<const StringNode*>(node)->slot;
        case NodeKind::ListNode: return static_cast<const ListNode*>(node)->slot;
        case NodeKind::ForNode: return static_cast<const ForNode*>(node)->slot;
        case NodeKind::WhileNode: return static_cast<const WhileNode*>(node)->slot;
        case NodeKind::FuncDefNode: return static_cast<const FuncDefNode*>(node)->slot;
        case NodeKind::CallNode: return static_cast<const CallNode*>(node)->slot;
        default: std::abort();  // no slot
    }
}

// Recurses through operators only: `1 + 2` prints as `(INT:1, PLUS, INT:2)` and `-x` as `(MINUS,
// VarAccessNode)`. Stack use grows with how deep the operators nest.
std::string node_repr(const Node* node) {
    switch (node->kind) {
        case NodeKind::NumberNode:
            return static_cast<const NumberNode*>(node)->tok.repr();
        case NodeKind::StringNode:
            return static_cast<const StringNode*>(node)->tok.repr();
        case NodeKind::BinOpNode: {
            auto* n = static_cast<const BinOpNode*>(node);
            return std::string("(").append(node_repr(n->left_node)).append(", ")
                .append(n->op_tok.repr()).append(", ").append(node_repr(n->right_node)).append(")");
        }
        case NodeKind::UnaryOpNode: {
            auto* n = static_cast<const UnaryOpNode*>(node);
            return std::string("(").append(n->op_tok.repr()).append(", ")
                .append(node_repr(n->node)).append(")");
        }
        default:
            return std::string(kind_name(node->kind));
    }
}

}  // namespace brelk
