// The parser: tokens to a syntax tree, by recursive descent with one
// operation per grammar rule.
#pragma once

#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/nodes.h"

namespace brelk {

// Deepest nesting of parentheses, brackets, prefix operators, powers and blocks that
// the parser accepts. Far beyond hand-written code, and low enough that the
// recursion stays well inside the evaluator thread's stack.
inline constexpr int kMaxNesting = 1000;

// What one rule hands back. The counts record how many tokens the rule
// consumed: they let the parser back up after a failed attempt, and they
// decide which of several nested error messages reaches the user.
struct [[nodiscard]] ParseResult {
    Ref<Error> error;
    const Node* node = nullptr;
    int64_t last_registered_advance_count = 0;
    int64_t advance_count = 0;
    int64_t to_reverse_count = 0;
    // The IF rules hand back their case list and else pair here.
    std::vector<IfCase> cases;
    std::optional<ElseCase> else_case;
    // A nesting-limit error: never replaced by an outer rule's message and
    // never dropped by backtracking, so the user sees why parsing stopped.
    bool fatal = false;

    void register_advancement() {
        last_registered_advance_count = 1;
        ++advance_count;
    }
    const Node* register_(const ParseResult& res) {
        last_registered_advance_count = res.advance_count;
        advance_count += res.advance_count;
        if (res.error && !error) {
            error = res.error;
            fatal = res.fatal;
        }
        return res.node;
    }
    // An attempt whose failure is tolerated: on failure only the count to
    // back up by is kept.
    const Node* try_register(const ParseResult& res) {
        if (res.error && !res.fatal) {
            to_reverse_count = res.advance_count;
            return nullptr;
        }
        return register_(res);
    }
    ParseResult& success(const Node* n) {
        node = n;
        return *this;
    }
    // A new error replaces an existing one only while nothing has been
    // consumed since the last registration.
    ParseResult& failure(Ref<Error> e) {
        if (!error || (last_registered_advance_count == 0 && !fatal)) error = std::move(e);
        return *this;
    }
};

class Parser {
public:
    // `tokens` ends with EOF; `program` receives the nodes.
    Parser(Tokens tokens, Ref<Program> program);

    // On success node is the program's statement list.
    ParseResult parse();

private:
    // An operator that bin_op accepts: a token type, or a keyword.
    struct Op {
        TokenType type;
        std::optional<Keyword> keyword;
    };
    using Rule = ParseResult (Parser::*)();

    const Token& advance();
    const Token& reverse(int64_t amount = 1);
    void update_current_tok();
    Ref<Error> syntax_error(const char* details) const;
    ParseResult nesting_failure() const;

    ParseResult statements();
    ParseResult statement();
    ParseResult expr();
    ParseResult expr_uncached();
    ParseResult comp_expr();
    ParseResult arith_expr();
    ParseResult term();
    ParseResult factor();
    ParseResult power();
    ParseResult power_operand();
    ParseResult call();
    ParseResult atom();
    ParseResult list_expr();
    ParseResult if_expr();
    ParseResult if_expr_c();
    ParseResult if_expr_cases(Keyword case_keyword);
    ParseResult for_expr();
    ParseResult while_expr();
    ParseResult func_def();
    ParseResult bin_op(Rule func_a, std::initializer_list<Op> ops, Rule func_b = nullptr);

    bool matches(const Op& op) const;

    Tokens tokens_;
    Ref<Program> program_;
    int64_t tok_idx_ = -1;
    // The token at tok_idx_, made whole as the parser reaches it: only the
    // token in hand is ever whole. What a rule needs of it once it has
    // moved on, it copies.
    Token current_;
    int64_t current_idx_ = -1;
    const Token* current_tok_ = &current_;
    int depth_ = 0;
    // Expressions that failed, by the token index they started at (see expr()).
    struct FailedExpr {
        ParseResult result;
        int64_t end_idx;
        int depth;
    };
    std::unordered_map<int64_t, FailedExpr> failed_exprs_;
};

}  // namespace brelk
