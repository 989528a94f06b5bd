#include "core/parser.h"

#include <pthread.h>

#include <algorithm>

#include "core/sanitizer.h"

namespace brelk {

namespace {

constexpr const char* kStatementMessage =
    "Expected 'RETURN', 'CONTINUE', 'BREAK', 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, "
    "identifier, '+', '-', '(', '[' or 'NOT'";
constexpr const char* kExpressionMessage =
    "Expected 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, identifier, '+', '-', '(', '[' or "
    "'NOT'";
constexpr const char* kComparisonMessage =
    "Expected int, float, identifier, '+', '-', '(', '[', 'IF', 'FOR', 'WHILE', 'FUN' or 'NOT'";
// The missing quote before IF is part of the message users see.
constexpr const char* kAtomMessage =
    "Expected int, float, identifier, '+', '-', '(', '[', IF', 'FOR', 'WHILE', 'FUN'";
constexpr const char* kCallMessage =
    "Expected ')', 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, identifier, '+', '-', '(', "
    "'[' or 'NOT'";
constexpr const char* kListMessage =
    "Expected ']', 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, identifier, '+', '-', '(', "
    "'[' or 'NOT'";

// Room kept free below the deepest parser frame: for building the error and
// for whatever the thread does after parsing. Sanitizer frames are larger.
#ifdef BRELK_ASAN
constexpr size_t kStackReserve = size_t{1} << 20;
#else
constexpr size_t kStackReserve = size_t{256} << 10;
#endif

// The lowest stack address the parser may reach on this thread, or null when
// the thread's stack is unknown. Worked out once per thread.
const char* stack_floor() {
    thread_local const char* floor = [] {
        const char* result = nullptr;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return result;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0 && size > 0)
            result = static_cast<const char*>(addr) + std::min(kStackReserve, size / 2);
        pthread_attr_destroy(&attr);
        return result;
    }();
    return floor;
}

bool stack_nearly_full() {
    const char* floor = stack_floor();
    return floor && static_cast<const char*>(__builtin_frame_address(0)) < floor;
}

// Holds the nesting depth up for the lifetime of one nested rule call. The
// stack check covers threads whose stack cannot hold the full depth (small
// stacks, and sanitizer builds, whose frames are several times larger).
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    bool exceeded() const { return depth_ > kMaxNesting || stack_nearly_full(); }

private:
    int& depth_;
};

}  // namespace

Parser::Parser(Tokens tokens, Ref<Program> program)
    : tokens_(std::move(tokens)), program_(std::move(program)) {
    advance();
}

const Token& Parser::advance() {
    ++tok_idx_;
    update_current_tok();
    return *current_tok_;
}

const Token& Parser::reverse(int64_t amount) {
    tok_idx_ -= amount;
    update_current_tok();
    return *current_tok_;
}

void Parser::update_current_tok() {
    if (tok_idx_ >= 0 && tok_idx_ < static_cast<int64_t>(tokens_.size()) &&
        tok_idx_ != current_idx_) {
        current_ = tokens_.at(tok_idx_);
        current_idx_ = tok_idx_;
    }
}

Ref<Error> Parser::syntax_error(const char* details) const {
    return make_ref<InvalidSyntaxError>(program_->source, current_tok_->pos_start,
                                        current_tok_->pos_end, details);
}

ParseResult Parser::nesting_failure() const {
    ParseResult res;
    res.fatal = true;
    res.error = make_ref<InvalidSyntaxError>(
        program_->source, current_tok_->pos_start, current_tok_->pos_end,
        "Too deeply nested: more than " + std::to_string(kMaxNesting) +
            " levels of parentheses, brackets, operators or blocks");
    return res;
}

bool Parser::matches(const Op& op) const {
    if (op.keyword) return current_tok_->matches(op.type, *op.keyword);
    return current_tok_->type == op.type;
}

// parse = statements EOF
ParseResult Parser::parse() {
    ParseResult res = statements();
    if (!res.error && current_tok_->type != TT_EOF)
        return std::move(res.failure(syntax_error("Token cannot appear after previous tokens")));
    return res;
}

// statements = NEWLINE* statement (NEWLINE+ statement)*
// Statements after the first are only attempted: one that fails ends the
// sequence where it began, and the enclosing rule judges that token.
ParseResult Parser::statements() {
    ParseResult res;
    std::vector<const Node*> stmts;
    const Position pos_start = current_tok_->pos_start;

    while (current_tok_->type == TT_NEWLINE) {
        res.register_advancement();
        advance();
    }
    // The parser never backs up past a statement of the program's own list,
    // so failures remembered within it are let go as it ends: a long
    // program keeps only those of its current statement.
    const auto done = [&](const Node* stmt) {
        stmts.push_back(stmt);
        if (depth_ == 0) failed_exprs_.clear();
    };
    const Node* first = res.register_(statement());
    if (res.error) return res;
    done(first);

    while (true) {
        int newline_count = 0;
        while (current_tok_->type == TT_NEWLINE) {
            res.register_advancement();
            advance();
            ++newline_count;
        }
        if (newline_count == 0) break;
        const Node* stmt = res.try_register(statement());
        if (res.error) return res;
        if (!stmt) {
            reverse(res.to_reverse_count);
            break;
        }
        done(stmt);
    }
    return std::move(
        res.success(program_->make<ListNode>(std::move(stmts), pos_start, current_tok_->pos_end)));
}

// statement = RETURN expr? | CONTINUE | BREAK | expr
ParseResult Parser::statement() {
    ParseResult res;
    const Position pos_start = current_tok_->pos_start;

    if (current_tok_->is_keyword(Keyword::RETURN)) {
        res.register_advancement();
        advance();
        const Node* e = res.try_register(expr());
        if (res.error) return res;
        if (!e) reverse(res.to_reverse_count);
        return std::move(
            res.success(program_->make<ReturnNode>(e, pos_start, current_tok_->pos_start)));
    }
    if (current_tok_->is_keyword(Keyword::CONTINUE)) {
        res.register_advancement();
        advance();
        return std::move(
            res.success(program_->make<ContinueNode>(pos_start, current_tok_->pos_start)));
    }
    if (current_tok_->is_keyword(Keyword::BREAK)) {
        res.register_advancement();
        advance();
        return std::move(
            res.success(program_->make<BreakNode>(pos_start, current_tok_->pos_start)));
    }
    const Node* e = res.register_(expr());
    if (res.error) return std::move(res.failure(syntax_error(kStatementMessage)));
    return std::move(res.success(e));
}

// Backtracking can parse the same tokens as an expression more than once: a
// statement that is only attempted and fails is parsed again as the
// arguments of a call ("IF 0 THEN\n P\n(..."), and nested, that doubles per
// level. A failure is remembered by its first token and handed back again,
// with the parser where it stopped. Nesting failures are never remembered,
// and a remembered one is used only at the same or a shallower depth, where
// the outcome cannot differ.
ParseResult Parser::expr() {
    const int64_t start = tok_idx_;
    if (auto it = failed_exprs_.find(start);
        it != failed_exprs_.end() && depth_ <= it->second.depth) {
        tok_idx_ = it->second.end_idx;
        update_current_tok();
        return it->second.result;
    }
    ParseResult res = expr_uncached();
    if (res.error && !res.fatal) failed_exprs_[start] = FailedExpr{res, tok_idx_, depth_};
    return res;
}

// expr = VAR IDENTIFIER EQ expr | comp_expr ((AND | OR) comp_expr)*
ParseResult Parser::expr_uncached() {
    DepthGuard depth(depth_);
    ParseResult res;
    if (depth.exceeded()) return nesting_failure();

    if (current_tok_->is_keyword(Keyword::VAR)) {
        res.register_advancement();
        advance();
        if (current_tok_->type != TT_IDENTIFIER)
            return std::move(res.failure(syntax_error("Expected identifier")));
        Token var_name = *current_tok_;
        res.register_advancement();
        advance();
        if (current_tok_->type != TT_EQ) return std::move(res.failure(syntax_error("Expected '='")));
        res.register_advancement();
        advance();
        const Node* value = res.register_(expr());
        if (res.error) return res;
        return std::move(res.success(program_->make<VarAssignNode>(std::move(var_name), value)));
    }

    const Node* node = res.register_(bin_op(&Parser::comp_expr, {{TT_KEYWORD, Keyword::AND},
                                                                 {TT_KEYWORD, Keyword::OR}}));
    if (res.error) return std::move(res.failure(syntax_error(kExpressionMessage)));
    return std::move(res.success(node));
}

// comp_expr = NOT comp_expr | arith_expr ((EE | NE | LT | GT | LTE | GTE) arith_expr)*
ParseResult Parser::comp_expr() {
    ParseResult res;
    if (current_tok_->is_keyword(Keyword::NOT)) {
        DepthGuard depth(depth_);
        if (depth.exceeded()) return nesting_failure();
        Token op_tok = *current_tok_;
        res.register_advancement();
        advance();
        const Node* node = res.register_(comp_expr());
        if (res.error) return res;
        return std::move(res.success(program_->make<UnaryOpNode>(std::move(op_tok), node)));
    }
    const Node* node = res.register_(bin_op(
        &Parser::arith_expr,
        {{TT_EE, {}}, {TT_NE, {}}, {TT_LT, {}}, {TT_GT, {}}, {TT_LTE, {}}, {TT_GTE, {}}}));
    if (res.error) return std::move(res.failure(syntax_error(kComparisonMessage)));
    return std::move(res.success(node));
}

// arith_expr = term ((PLUS | MINUS) term)*
ParseResult Parser::arith_expr() {
    return bin_op(&Parser::term, {{TT_PLUS, {}}, {TT_MINUS, {}}});
}

// term = factor ((MUL | DIV) factor)*
ParseResult Parser::term() { return bin_op(&Parser::factor, {{TT_MUL, {}}, {TT_DIV, {}}}); }

// factor = (PLUS | MINUS) factor | power
ParseResult Parser::factor() {
    if (current_tok_->type == TT_PLUS || current_tok_->type == TT_MINUS) {
        ParseResult res;
        DepthGuard depth(depth_);
        if (depth.exceeded()) return nesting_failure();
        Token sign = *current_tok_;
        res.register_advancement();
        advance();
        const Node* node = res.register_(factor());
        if (res.error) return res;
        return std::move(res.success(program_->make<UnaryOpNode>(std::move(sign), node)));
    }
    return power();
}

// power = call (POW factor)*
ParseResult Parser::power() {
    return bin_op(&Parser::call, {{TT_POW, {}}}, &Parser::power_operand);
}

// The factor right of a POW. POW groups to the right, so each one in a chain
// nests one level deeper.
ParseResult Parser::power_operand() {
    DepthGuard depth(depth_);
    if (depth.exceeded()) return nesting_failure();
    return factor();
}

// call = atom (LPAREN (expr (COMMA expr)*)? RPAREN)?
ParseResult Parser::call() {
    ParseResult res;
    const Node* atom_node = res.register_(atom());
    if (res.error) return res;
    if (current_tok_->type != TT_LPAREN) return std::move(res.success(atom_node));

    res.register_advancement();
    advance();
    std::vector<const Node*> arg_nodes;
    if (current_tok_->type == TT_RPAREN) {
        res.register_advancement();
        advance();
    } else {
        arg_nodes.push_back(res.register_(expr()));
        if (res.error) return std::move(res.failure(syntax_error(kCallMessage)));
        while (current_tok_->type == TT_COMMA) {
            res.register_advancement();
            advance();
            arg_nodes.push_back(res.register_(expr()));
            if (res.error) return res;
        }
        if (current_tok_->type != TT_RPAREN)
            return std::move(res.failure(syntax_error("Expected ',' or ')'")));
        res.register_advancement();
        advance();
    }
    return std::move(res.success(program_->make<CallNode>(atom_node, std::move(arg_nodes))));
}

// atom = INT | FLOAT | STRING | IDENTIFIER | LPAREN expr RPAREN
//      | list_expr | if_expr | for_expr | while_expr | func_def
ParseResult Parser::atom() {
    ParseResult res;
    const Token& tok = *current_tok_;

    // The node is made before moving on, while the token is in hand.
    if (tok.type == TT_INT || tok.type == TT_FLOAT) {
        const Node* node = program_->make<NumberNode>(tok);
        res.register_advancement();
        advance();
        return std::move(res.success(node));
    }
    if (tok.type == TT_STRING) {
        // The text moves into the node; the token is made whole again if
        // the parser comes back to it.
        const Node* node = program_->make<StringNode>(std::move(current_));
        current_idx_ = -1;
        res.register_advancement();
        advance();
        return std::move(res.success(node));
    }
    if (tok.type == TT_IDENTIFIER) {
        const Node* node = program_->make<VarAccessNode>(tok);
        res.register_advancement();
        advance();
        return std::move(res.success(node));
    }
    if (tok.type == TT_LPAREN) {
        res.register_advancement();
        advance();
        const Node* inner = res.register_(expr());
        if (res.error) return res;
        if (current_tok_->type != TT_RPAREN)
            return std::move(res.failure(syntax_error("Expected ')'")));
        res.register_advancement();
        advance();
        return std::move(res.success(inner));
    }
    if (tok.type == TT_LSQUARE) {
        const Node* node = res.register_(list_expr());
        if (res.error) return res;
        return std::move(res.success(node));
    }
    Rule rule = tok.is_keyword(Keyword::IF)      ? &Parser::if_expr
                : tok.is_keyword(Keyword::FOR)   ? &Parser::for_expr
                : tok.is_keyword(Keyword::WHILE) ? &Parser::while_expr
                : tok.is_keyword(Keyword::FUN)   ? &Parser::func_def
                                                 : nullptr;
    if (rule) {
        const Node* node = res.register_((this->*rule)());
        if (res.error) return res;
        return std::move(res.success(node));
    }
    return std::move(res.failure(syntax_error(kAtomMessage)));
}

// list_expr = LSQUARE (expr (COMMA expr)*)? RSQUARE
ParseResult Parser::list_expr() {
    ParseResult res;
    std::vector<const Node*> element_nodes;
    const Position pos_start = current_tok_->pos_start;

    if (current_tok_->type != TT_LSQUARE) return std::move(res.failure(syntax_error("Expected '['")));
    res.register_advancement();
    advance();

    if (current_tok_->type == TT_RSQUARE) {
        res.register_advancement();
        advance();
    } else {
        element_nodes.push_back(res.register_(expr()));
        if (res.error) return std::move(res.failure(syntax_error(kListMessage)));
        while (current_tok_->type == TT_COMMA) {
            res.register_advancement();
            advance();
            element_nodes.push_back(res.register_(expr()));
            if (res.error) return res;
        }
        if (current_tok_->type != TT_RSQUARE)
            return std::move(res.failure(syntax_error("Expected ',' or ']'")));
        res.register_advancement();
        advance();
    }
    return std::move(res.success(
        program_->make<ListNode>(std::move(element_nodes), pos_start, current_tok_->pos_end)));
}

// if_expr = if_expr_cases(IF)
ParseResult Parser::if_expr() {
    ParseResult res;
    ParseResult sub = if_expr_cases(Keyword::IF);
    res.register_(sub);
    if (res.error) return res;
    return std::move(res.success(
        program_->make<IfNode>(std::move(sub.cases), std::move(sub.else_case))));
}

// if_expr_c = (ELSE (NEWLINE statements END | statement))?
ParseResult Parser::if_expr_c() {
    ParseResult res;
    if (!current_tok_->is_keyword(Keyword::ELSE)) return res;
    res.register_advancement();
    advance();

    if (current_tok_->type == TT_NEWLINE) {
        res.register_advancement();
        advance();
        const Node* body = res.register_(statements());
        if (res.error) return res;
        res.else_case = ElseCase{body, true};
        if (!current_tok_->is_keyword(Keyword::END))
            return std::move(res.failure(syntax_error("Expected 'END'")));
        res.register_advancement();
        advance();
    } else {
        const Node* body = res.register_(statement());
        if (res.error) return res;
        res.else_case = ElseCase{body, false};
    }
    return res;
}

// if_expr_cases(KEYWORD) = KEYWORD expr THEN
//     (NEWLINE statements (END | if_expr_b_or_c) | statement if_expr_b_or_c)
// if_expr_b_or_c = if_expr_cases(ELIF) | if_expr_c
//
// Each ELIF case is read by this same loop rather than by a nested call, so
// an ELIF chain of any length takes no more stack than a single IF. The
// counts come out as the nested form's would: every rule returns at its
// first error, so no message is ever replaced on the way out of the chain.
ParseResult Parser::if_expr_cases(Keyword case_keyword) {
    ParseResult res;
    while (true) {
        if (!current_tok_->is_keyword(case_keyword)) {
            return std::move(res.failure(syntax_error(
                case_keyword == Keyword::IF ? "Expected 'IF'" : "Expected 'ELIF'")));
        }
        res.register_advancement();
        advance();

        const Node* condition = res.register_(expr());
        if (res.error) return res;
        if (!current_tok_->is_keyword(Keyword::THEN))
            return std::move(res.failure(syntax_error("Expected 'THEN'")));
        res.register_advancement();
        advance();

        if (current_tok_->type == TT_NEWLINE) {
            res.register_advancement();
            advance();
            const Node* body = res.register_(statements());
            if (res.error) return res;
            res.cases.push_back(IfCase{condition, body, true});
            if (current_tok_->is_keyword(Keyword::END)) {
                res.register_advancement();
                advance();
                return res;
            }
        } else {
            const Node* body = res.register_(statement());
            if (res.error) return res;
            res.cases.push_back(IfCase{condition, body, false});
        }

        // if_expr_b_or_c: another case, or the else pair (or nothing).
        if (current_tok_->is_keyword(Keyword::ELIF)) {
            case_keyword = Keyword::ELIF;
            continue;
        }
        ParseResult else_part = if_expr_c();
        res.register_(else_part);
        if (res.error) return res;
        res.else_case = else_part.else_case;
        return res;
    }
}

// for_expr = FOR IDENTIFIER EQ expr TO expr (STEP expr)? THEN
//     (NEWLINE statements END | statement)
ParseResult Parser::for_expr() {
    ParseResult res;
    if (!current_tok_->is_keyword(Keyword::FOR))
        return std::move(res.failure(syntax_error("Expected 'FOR'")));
    res.register_advancement();
    advance();

    if (current_tok_->type != TT_IDENTIFIER)
        return std::move(res.failure(syntax_error("Expected identifier")));
    Token var_name = *current_tok_;
    res.register_advancement();
    advance();

    if (current_tok_->type != TT_EQ) return std::move(res.failure(syntax_error("Expected '='")));
    res.register_advancement();
    advance();

    const Node* start_value = res.register_(expr());
    if (res.error) return res;
    if (!current_tok_->is_keyword(Keyword::TO))
        return std::move(res.failure(syntax_error("Expected 'TO'")));
    res.register_advancement();
    advance();

    const Node* end_value = res.register_(expr());
    if (res.error) return res;

    const Node* step_value = nullptr;
    if (current_tok_->is_keyword(Keyword::STEP)) {
        res.register_advancement();
        advance();
        step_value = res.register_(expr());
        if (res.error) return res;
    }

    if (!current_tok_->is_keyword(Keyword::THEN))
        return std::move(res.failure(syntax_error("Expected 'THEN'")));
    res.register_advancement();
    advance();

    if (current_tok_->type == TT_NEWLINE) {
        res.register_advancement();
        advance();
        const Node* body = res.register_(statements());
        if (res.error) return res;
        if (!current_tok_->is_keyword(Keyword::END))
            return std::move(res.failure(syntax_error("Expected 'END'")));
        res.register_advancement();
        advance();
        return std::move(res.success(program_->make<ForNode>(std::move(var_name), start_value,
                                                             end_value, step_value, body, true)));
    }
    const Node* body = res.register_(statement());
    if (res.error) return res;
    return std::move(res.success(
        program_->make<ForNode>(std::move(var_name), start_value, end_value, step_value, body, false)));
}

// while_expr = WHILE expr THEN (NEWLINE statements END | statement)
ParseResult Parser::while_expr() {
    ParseResult res;
    if (!current_tok_->is_keyword(Keyword::WHILE))
        return std::move(res.failure(syntax_error("Expected 'WHILE'")));
    res.register_advancement();
    advance();

    const Node* condition = res.register_(expr());
    if (res.error) return res;
    if (!current_tok_->is_keyword(Keyword::THEN))
        return std::move(res.failure(syntax_error("Expected 'THEN'")));
    res.register_advancement();
    advance();

    if (current_tok_->type == TT_NEWLINE) {
        res.register_advancement();
        advance();
        const Node* body = res.register_(statements());
        if (res.error) return res;
        if (!current_tok_->is_keyword(Keyword::END))
            return std::move(res.failure(syntax_error("Expected 'END'")));
        res.register_advancement();
        advance();
        return std::move(res.success(program_->make<WhileNode>(condition, body, true)));
    }
    const Node* body = res.register_(statement());
    if (res.error) return res;
    return std::move(res.success(program_->make<WhileNode>(condition, body, false)));
}

// func_def = FUN IDENTIFIER? LPAREN (IDENTIFIER (COMMA IDENTIFIER)*)? RPAREN
//     (ARROW expr | NEWLINE statements END)
ParseResult Parser::func_def() {
    ParseResult res;
    if (!current_tok_->is_keyword(Keyword::FUN))
        return std::move(res.failure(syntax_error("Expected 'FUN'")));
    res.register_advancement();
    advance();

    std::optional<Token> var_name;
    if (current_tok_->type == TT_IDENTIFIER) {
        var_name = *current_tok_;
        res.register_advancement();
        advance();
        if (current_tok_->type != TT_LPAREN)
            return std::move(res.failure(syntax_error("Expected '('")));
    } else if (current_tok_->type != TT_LPAREN) {
        return std::move(res.failure(syntax_error("Expected identifier or '('")));
    }
    res.register_advancement();
    advance();

    std::vector<Token> arg_name_toks;
    if (current_tok_->type == TT_IDENTIFIER) {
        arg_name_toks.push_back(*current_tok_);
        res.register_advancement();
        advance();
        while (current_tok_->type == TT_COMMA) {
            res.register_advancement();
            advance();
            if (current_tok_->type != TT_IDENTIFIER)
                return std::move(res.failure(syntax_error("Expected identifier")));
            arg_name_toks.push_back(*current_tok_);
            res.register_advancement();
            advance();
        }
        if (current_tok_->type != TT_RPAREN)
            return std::move(res.failure(syntax_error("Expected ',' or ')'")));
    } else if (current_tok_->type != TT_RPAREN) {
        return std::move(res.failure(syntax_error("Expected identifier or ')'")));
    }
    res.register_advancement();
    advance();

    if (current_tok_->type == TT_ARROW) {
        res.register_advancement();
        advance();
        const Node* body = res.register_(expr());
        if (res.error) return res;
        return std::move(res.success(program_->make<FuncDefNode>(
            std::move(var_name), std::move(arg_name_toks), body, true)));
    }
    if (current_tok_->type != TT_NEWLINE)
        return std::move(res.failure(syntax_error("Expected '->' or NEWLINE")));
    res.register_advancement();
    advance();

    const Node* body = res.register_(statements());
    if (res.error) return res;
    if (!current_tok_->is_keyword(Keyword::END))
        return std::move(res.failure(syntax_error("Expected 'END'")));
    res.register_advancement();
    advance();
    return std::move(res.success(
        program_->make<FuncDefNode>(std::move(var_name), std::move(arg_name_toks), body, false)));
}

// The left fold shared by the infix levels.
ParseResult Parser::bin_op(Rule func_a, std::initializer_list<Op> ops, Rule func_b) {
    if (!func_b) func_b = func_a;
    ParseResult res;
    const Node* left = res.register_((this->*func_a)());
    if (res.error) return res;

    auto any_match = [&] {
        for (const Op& op : ops)
            if (matches(op)) return true;
        return false;
    };
    while (any_match()) {
        const OpToken op_tok = *current_tok_;
        res.register_advancement();
        advance();
        const Node* right = res.register_((this->*func_b)());
        if (res.error) return res;
        left = program_->make<BinOpNode>(left, op_tok, right);
    }
    return std::move(res.success(left));
}

}  // namespace brelk
