// The parser: tree shapes, node spans, precedence, and which syntax error
// reaches the user over which token.
#include "core/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "core/basic.h"

namespace brelk {
namespace {

// The long messages, as the user sees them.
const std::string kStatement =
    "Expected 'RETURN', 'CONTINUE', 'BREAK', 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, "
    "identifier, '+', '-', '(', '[' or 'NOT'";
// This list leaves out RETURN, CONTINUE and BREAK, which can only start a statement. It is what
// "VAR x =" and "f(1," end in, and also "FUN f() -> RETURN 1", since the body after an arrow has
// to be an expression.
const std::string kExpression =
    "Expected 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, identifier, '+', '-', '(', '[' or "
    "'NOT'";
// Reported when the operand of AND, OR or NOT is missing, as in "x AND". It names 'NOT' but not
// 'VAR', since a VAR expression cannot stand as such an operand without parentheses.
const std::string kComparison =
    "Expected int, float, identifier, '+', '-', '(', '[', 'IF', 'FOR', 'WHILE', 'FUN' or 'NOT'";
// Reported when an arithmetic or comparison operator has no operand after it. NOT is not in the
// list: "a == NOT b" fails over the NOT, while "a == (NOT b)" parses.
const std::string kAtom =
    "Expected int, float, identifier, '+', '-', '(', '[', IF', 'FOR', 'WHILE', 'FUN'";
// The closing parenthesis comes first because an empty argument list is legal. This applies only
// before the first argument: after a comma, as in "f(1,", the error is kExpression.
const std::string kCall =
    "Expected ')', 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, identifier, '+', '-', '(', "
    "'[' or 'NOT'";
// The list counterpart of kCall: ']' is allowed right after '[', but "[1," gets kExpression.
const std::string kList =
    "Expected ']', 'VAR', 'IF', 'FOR', 'WHILE', 'FUN', int, float, identifier, '+', '-', '(', "
    "'[' or 'NOT'";
// Reported when a complete statement is followed by something that cannot continue it: "1 2" fails
// over the second number. It also stands in for the precise error when a later statement fails, so
// "0\n1 +\n2" reports it at index 2, where that statement starts.
const std::string kAfter = "Token cannot appear after previous tokens";

// The result of one parse. `root` is a plain pointer to a node that `program` owns, so a Parsed
// must stay alive for as long as a test looks at the tree.
struct Parsed {
    Ref<Program> program;  // keeps the nodes alive
    Ref<Error> error;
    const ListNode* root = nullptr;
};

// Lexes and parses `text` under the name "prog", which the full reports print. The texts given
// here must lex without error; a lexing error counts as a test failure, not as an outcome to
// compare.
Parsed parse(const std::u32string& text) {
    auto source = make_ref<Source>("prog", text);
    Lexer lexer(source);
    Lexer::Lexed lexed = lexer.lex();
    // The message is streamed only when the expectation fails, so the null error of a good run is
    // not dereferenced.
    EXPECT_FALSE(lexed.error) << lexed.error->as_string();
    Parsed p;
    p.program = make_ref<Program>(source);
    Parser parser(std::move(lexed.tokens), p.program);
    ParseResult res = parser.parse();
    p.error = res.error;
    // `root` stays null after an error, so callers have to check `error` before they use it. The
    // cast relies on the top node of a successful parse being the list of the program's
    // statements.
    if (!res.error) p.root = static_cast<const ListNode*>(res.node);
    return p;
}

// Widens byte by byte, so it is right only for ASCII. A multi-byte UTF-8 character would become
// several code points and shift every index after it; a test that needs such text writes a U""
// literal.
std::u32string u32(const std::string& ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// Gives the span as code point indices, with the end exclusive: "-x" gives 0..2.
std::string span(const Node* n) {
    return std::to_string(n->pos_start().idx) + ".." + std::to_string(n->pos_end().idx);
}

std::string op_name(const OpToken& t) {
    // A keyword operator prints as its bare word, so NOT and not KEYWORD:NOT. The keyword's value
    // is the index into KEYWORDS, so the order of that table has to match the enum.
    return t.type() == TT_KEYWORD ? std::string(KEYWORDS[static_cast<size_t>(t.keyword)]) : t.repr();
}

// A compact, complete rendering of a tree, so that shapes can be compared.
std::string show(const Node* n) {
    // Stands for an optional child that is absent: a RETURN without a value or a FOR without a
    // STEP.
    if (!n) return "-";
    // The switch has no default label, so a compiler that warns about unhandled enum values can
    // point at a node kind added later. Until it has a case, such a kind prints as "?".
    switch (n->kind) {
        case NodeKind::NumberNode:
            return static_cast<const NumberNode*>(n)->tok.repr();
        case NodeKind::StringNode:
            return static_cast<const StringNode*>(n)->tok.repr();
        case NodeKind::VarAccessNode:
            return std::string(static_cast<const VarAccessNode*>(n)->name->name);
        case NodeKind::ListNode: {
            std::string s = "[";
            // `s` starts out as "[", so a size above 1 means that an element has been written and
            // a comma is due.
            for (const Node* e : static_cast<const ListNode*>(n)->element_nodes)
                s += (s.size() > 1 ? ", " : "") + show(e);
            return s + "]";
        }
        case NodeKind::VarAssignNode: {
            auto* v = static_cast<const VarAssignNode*>(n);
            return "(VAR " + v->name->name + " " + show(v->value_node) + ")";
        }
        case NodeKind::BinOpNode: {
            auto* b = static_cast<const BinOpNode*>(n);
            return "(" + show(b->left_node) + " " + op_name(b->op_tok) + " " + show(b->right_node) + ")";
        }
        case NodeKind::UnaryOpNode: {
            auto* u = static_cast<const UnaryOpNode*>(n);
            return "(" + op_name(u->op_tok) + " " + show(u->node) + ")";
        }
        case NodeKind::IfNode: {
            auto* i = static_cast<const IfNode*>(n);
            std::string s = "IF(";
            // In all the compound nodes "->" marks a one-line body, whose value is kept, and "=>"
            // a block, whose value is dropped. Each branch has its own flag, so one IF can mix the
            // two: "IF a THEN\nx\nELSE z" gives "a => [x]; ELSE -> z".
            for (const IfCase& c : i->cases)
                s += show(c.condition) + (c.should_return_null ? " => " : " -> ") + show(c.expr) + "; ";
            if (i->else_case)
                s += std::string("ELSE") + (i->else_case->should_return_null ? " => " : " -> ") +
                     show(i->else_case->expr);
            else
                s += "no ELSE";
            return s + ")";
        }
        case NodeKind::ForNode: {
            auto* f = static_cast<const ForNode*>(n);
            return "FOR(" + f->name->name + " " + show(f->start_value_node) + " " +
                   show(f->end_value_node) + " " + show(f->step_value_node) +
                   (f->should_return_null ? " => " : " -> ") + show(f->body_node) + ")";
        }
        case NodeKind::WhileNode: {
            auto* w = static_cast<const WhileNode*>(n);
            return "WHILE(" + show(w->condition_node) + (w->should_return_null ? " => " : " -> ") +
                   show(w->body_node) + ")";
        }
        case NodeKind::FuncDefNode: {
            auto* f = static_cast<const FuncDefNode*>(n);
            // A function without a name has no name token and prints "-" in its place.
            std::string s = "FUN(" + (f->var_name_tok ? f->var_name_tok->text : std::string("-")) + " (";
            for (size_t k = 0; k < f->arg_name_toks.size(); ++k)
                s += (k ? " " : "") + f->arg_name_toks[k].text;
            // This flag has the opposite sense to `should_return_null` above: true means an arrow
            // body, so the two strings are swapped.
            return s + ")" + (f->should_auto_return ? " -> " : " => ") + show(f->body_node) + ")";
        }
        case NodeKind::CallNode: {
            auto* c = static_cast<const CallNode*>(n);
            std::string s = "CALL(" + show(c->node_to_call);
            // Arguments are only set apart by spaces, which stays unambiguous because compound
            // arguments bring their own brackets: "f(a, b + 1, [c])" gives "CALL(f a (b PLUS
            // INT:1) [c])".
            for (const Node* a : c->arg_nodes) s += " " + show(a);
            return s + ")";
        }
        case NodeKind::ReturnNode:
            return "RETURN(" + show(static_cast<const ReturnNode*>(n)->node_to_return) + ")";
        case NodeKind::ContinueNode:
            return "CONTINUE";
        case NodeKind::BreakNode:
            return "BREAK";
    }
    return "?";
}

// The whole program's statements, or the error's details over its span.
std::string outcome(const std::string& text) {
    // Parses `text` and turns either result into one string, so that a single table can hold good
    // and faulty programs.
    Parsed p = parse(u32(text));
    if (p.error)
        return "error " + p.error->details + " @" + std::to_string(p.error->pos_start.idx) + ".." +
               std::to_string(p.error->pos_end.idx);
    return show(p.root);
}

// Builds the text that `outcome` gives for an error. The two formats must change together, or
// every expected error stops matching.
std::string error_at(const std::string& details, int start, int end) {
    return "error " + details + " @" + std::to_string(start) + ".." + std::to_string(end);
}

struct Case {
    std::string text;
    std::string expected;
};

void check(const std::vector<Case>& cases) {
    // EXPECT and not ASSERT, so one failing case does not hide those after it; the text is printed
    // because the cases have no names.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << "text: " << c.text;
}

// The printed form of a literal drops a value that is zero or empty: 0 prints as INT, 0.0 as FLOAT
// and "" as STRING, while 2.5 prints as FLOAT:2.5. A variable access prints only the name of its
// node type.
TEST(Parser, PrintedForms) {
    struct {
        const char* text;
        const char* repr;
    } cases[] = {
        {"1 + -2", "(INT:1, PLUS, (MINUS, INT:2))"},
        {"NOT 0", "(KEYWORD:NOT, INT)"},
        {"0", "INT"},
        {"0.0", "FLOAT"},
        {"2.5 * \"ab\"", "(FLOAT:2.5, MUL, STRING:ab)"},
        {"\"\" == 1", "(STRING, EE, INT:1)"},
        {"x", "VarAccessNode"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(u32(c.text));
        // This has to be an ASSERT: after an error `root` is null and the next line would
        // dereference it.
        ASSERT_FALSE(p.error) << c.text;
        EXPECT_EQ(node_repr(p.root->element_nodes[0]), c.repr) << c.text;
    }
}

// AND and OR share one level and group from the left, so "a OR b AND c" is (a OR b) AND c. Power
// binds tighter than a sign on its left and groups from the right: -2^2 is -(2^2) and 2^3^2 is
// 2^(3^2). A call takes one argument list, so calling its result needs parentheses: "(f())()"
// parses and "f()()" does not.
TEST(Parser, PrecedenceAndGrouping) {
    check({
        {"VAR a = VAR b = 1", "[(VAR a (VAR b INT:1))]"},
        {"a OR b AND c", "[((a OR b) AND c)]"},
        {"NOT a == b", "[(NOT (a EE b))]"},
        {"NOT a AND b", "[((NOT a) AND b)]"},
        {"NOT NOT a", "[(NOT (NOT a))]"},
        {"1 < 2 < 3", "[((INT:1 LT INT:2) LT INT:3)]"},
        {"a == b != c <= d >= e < f > g", "[((((((a EE b) NE c) LTE d) GTE e) LT f) GT g)]"},
        {"1 - 2 + 3", "[((INT:1 MINUS INT:2) PLUS INT:3)]"},
        {"1 + 2 * 3", "[(INT:1 PLUS (INT:2 MUL INT:3))]"},
        {"8 / 4 / 2", "[((INT:8 DIV INT:4) DIV INT:2)]"},
        {"-2^2", "[(MINUS (INT:2 POW INT:2))]"},
        {"--+1", "[(MINUS (MINUS (PLUS INT:1)))]"},
        {"2^3^2", "[(INT:2 POW (INT:3 POW INT:2))]"},
        {"2^-1", "[(INT:2 POW (MINUS INT:1))]"},
        {"-a * b", "[((MINUS a) MUL b)]"},
        {"f(1)^2", "[(CALL(f INT:1) POW INT:2)]"},
        {"(f(1))(2)", "[CALL(CALL(f INT:1) INT:2)]"},
        {"(f())()", "[CALL(CALL(f))]"},
        {"(1 + 2) * 3", "[((INT:1 PLUS INT:2) MUL INT:3)]"},
        {"a == (NOT b)", "[(a EE (NOT b))]"},
        {"1 + IF a THEN 2 ELSE 3", "[(INT:1 PLUS IF(a -> INT:2; ELSE -> INT:3))]"},
        {"[1, [2], []]", "[[INT:1, [INT:2], []]]"},
        {"f(a, b + 1, [c])", "[CALL(f a (b PLUS INT:1) [c])]"},
        {"x AND y OR z", "[((x AND y) OR z)]"},
    });
}

// Line feeds and semicolons both separate statements, and empty ones leave no node. A separator
// right after THEN opens a block. FOR, WHILE and FUN blocks need END, but an IF branch may also
// run to the end of the text, as in "IF a THEN\n1\n2". RETURN takes no value from the next line,
// so "RETURN\n5" is two statements.
TEST(Parser, StatementsAndBlocks) {
    check({
        {"\n;\n1;;2\n\n", "[INT:1, INT:2]"},
        {"IF a THEN b ELSE c", "[IF(a -> b; ELSE -> c)]"},
        {"IF a THEN b ELIF c THEN d", "[IF(a -> b; c -> d; no ELSE)]"},
        {"IF a THEN\nx\nELIF b THEN\ny\nELSE\nz\nEND", "[IF(a => [x]; b => [y]; ELSE => [z])]"},
        {"IF a THEN\nx\nELIF b THEN\ny\nEND", "[IF(a => [x]; b => [y]; no ELSE)]"},
        {"IF a THEN\nx\nELSE z", "[IF(a => [x]; ELSE -> z)]"},
        {"IF a THEN\n1\n2", "[IF(a => [INT:1, INT:2]; no ELSE)]"},
        {"IF x THEN; PRINT(x); END", "[IF(x => [CALL(PRINT x)]; no ELSE)]"},
        {"IF a THEN\nx\nEND\ny", "[IF(a => [x]; no ELSE), y]"},
        {"FOR i = 1 TO 5 STEP 2 THEN i", "[FOR(i INT:1 INT:5 INT:2 -> i)]"},
        {"FOR i = 1 TO 5 THEN\ni\nEND", "[FOR(i INT:1 INT:5 - => [i])]"},
        {"WHILE x THEN y", "[WHILE(x -> y)]"},
        {"WHILE x THEN\nBREAK\nCONTINUE\nEND", "[WHILE(x => [BREAK, CONTINUE])]"},
        {"FUN (a, b) -> a + b", "[FUN(- (a b) -> (a PLUS b))]"},
        {"FUN f()\nRETURN 1\nEND", "[FUN(f () => [RETURN(INT:1)])]"},
        {"FUN f(x)\nIF x THEN\nRETURN 1\nEND\nEND", "[FUN(f (x) => [IF(x => [RETURN(INT:1)]; no ELSE)])]"},
        {"RETURN\n5", "[RETURN(-), INT:5]"},
        {"RETURN 1 + 2", "[RETURN((INT:1 PLUS INT:2))]"},
        // A comment swallows its line feed: a one-line IF, then END stands alone.
        {"IF x THEN # note\ny\nEND", error_at(kAfter, 19, 22)},
    });
}

// Many spans are narrower than the construct. An IF starts at its first condition and, without an
// ELSE, ends at its last condition: in "IF a THEN 1 ELIF bc THEN 2" that is `bc`, which ends at
// 19. A FUN starts at its name, else at its first parameter, else at its body. A call ends with
// its last argument, or with the callee if it has none, so "f(1, 2)" is 0..6, without the closing
// parenthesis.
TEST(Parser, NodeSpans) {
    struct {
        const char* text;
        const char* expected;  // span of the first statement
    } cases[] = {
        {"IF a THEN 1 ELSE 2", "3..18"},
        {"IF a THEN 1", "3..4"},
        {"IF a THEN 1 ELIF bc THEN 2", "3..19"},
        {"IF a THEN\n1\nEND", "3..4"},
        {"FUN () -> 5", "10..11"},
        {"FUN (x) -> 1", "5..12"},
        {"FUN f() -> 1", "4..12"},
        {"FUN f()\n1\nEND", "4..13"},  // the body list ends at END
        {"f()", "0..1"},
        {"f(1, 2)", "0..6"},
        {"VAR a = 5", "4..9"},
        {"FOR i = 1 TO 3 THEN i", "4..21"},
        {"WHILE x THEN y", "6..14"},
        {"(1 + 2)", "1..6"},
        {"-x", "0..2"},
        {"NOT x", "0..5"},
        {"\"ab\"", "0..4"},
        {"[1, 2] + 3", "0..10"},
        {"[1, 2]", "0..7"},  // ends with the token after the bracket (EOF)
        {"[]\n", "0..3"},
        {"RETURN 1 + 2\n", "0..12"},
        {"RETURN\n5", "0..6"},
        {"RETURN", "0..6"},
        {"CONTINUE ;", "0..9"},
        {"BREAK", "0..5"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(u32(c.text));
        ASSERT_FALSE(p.error) << c.text;
        EXPECT_EQ(span(p.root->element_nodes[0]), c.expected) << c.text;
    }
    // The program's list: from the first token (a leading NEWLINE) to the
    // end of the token that stopped it.
    EXPECT_EQ(span(parse(U"\n\n1\n").root), "0..5");
    // The text is five characters long; the end is 6 because the EOF token that stopped the list
    // counts as one character wide.
    EXPECT_EQ(span(parse(U"1 + 2").root), "0..6");
    // A block body runs from its first token to the end of its stopper.
    Parsed w = parse(U"WHILE x THEN\n y\nEND");
    auto* body = static_cast<const WhileNode*>(w.root->element_nodes[0])->body_node;
    // The first token of the body is `y` at 14, after the line feed at 12 and a space. END covers
    // 16..19, so the list ends at 19. The loop itself starts at its condition, at 6.
    EXPECT_EQ(span(body), "14..19");
    EXPECT_EQ(span(w.root->element_nodes[0]), "6..19");
}

// Each error lies over the token that could not be used. EOF is one wide, so even the empty text
// reports 0..1. A line feed does not continue an expression: "1 +\n2" fails over the line feed at
// 3. RETURN gives up a value that fails to parse and stands alone, so "RETURN 1 +" reports kAfter
// over the 1 at index 7, not the missing operand.
TEST(Parser, SyntaxErrors) {
    check({
        {"", error_at(kStatement, 0, 1)},
        {"\n ; # c\n;", error_at(kStatement, 9, 10)},
        {")", error_at(kStatement, 0, 1)},
        {"WHILE x THEN\nEND", error_at(kStatement, 13, 16)},
        {"FUN f()\nEND", error_at(kStatement, 8, 11)},
        {"VAR x =", error_at(kExpression, 7, 8)},
        {"(", error_at(kExpression, 1, 2)},
        {"1 +", error_at(kAtom, 3, 4)},
        {"1 * *", error_at(kAtom, 4, 5)},
        {"2 ^", error_at(kAtom, 3, 4)},
        {"-", error_at(kAtom, 1, 2)},
        {"1 <", error_at(kAtom, 3, 4)},
        {"a == NOT b", error_at(kAtom, 5, 8)},
        {"1 + VAR a = 2", error_at(kAtom, 4, 7)},
        {"x AND", error_at(kComparison, 5, 6)},
        {"NOT", error_at(kComparison, 3, 4)},
        {"x OR NOT", error_at(kComparison, 8, 9)},
        {"f(", error_at(kCall, 2, 3)},
        {"f(1 +)", error_at(kAtom, 5, 6)},
        {"f(1,", error_at(kExpression, 4, 5)},
        {"f(1 2)", error_at("Expected ',' or ')'", 4, 5)},
        {"[", error_at(kList, 1, 2)},
        {"[1,", error_at(kExpression, 3, 4)},
        {"[1 2]", error_at("Expected ',' or ']'", 3, 4)},
        {"(1 2)", error_at("Expected ')'", 3, 4)},
        {"1 2", error_at(kAfter, 2, 3)},
        {"1)", error_at(kAfter, 1, 2)},
        {"f()()", error_at(kAfter, 3, 4)},
        {"f(1)(2)", error_at(kAfter, 4, 5)},
        {"IF a THEN b\nELSE c", error_at(kAfter, 12, 16)},
        {"1 +\n2", error_at(kAtom, 3, 4)},
        {"0\n1 +\n2", error_at(kAfter, 2, 3)},
        {"(1\n)", error_at("Expected ')'", 2, 3)},
        {"VAR END = 1", error_at("Expected identifier", 4, 7)},
        {"VAR 1 = 1", error_at("Expected identifier", 4, 5)},
        {"VAR x == 1", error_at("Expected '='", 6, 8)},
        {"FUN f() -> RETURN 1", error_at(kExpression, 11, 17)},
        {"FUN f(a,)", error_at("Expected identifier", 8, 9)},
        {"FUN f(1)", error_at("Expected identifier or ')'", 6, 7)},
        {"FUN f() 1", error_at("Expected '->' or NEWLINE", 8, 9)},
        {"FUN f(a b)", error_at("Expected ',' or ')'", 8, 9)},
        {"FUN f", error_at("Expected '('", 5, 6)},
        {"FUN 1", error_at("Expected identifier or '('", 4, 5)},
        {"FUN f()\n1", error_at("Expected 'END'", 9, 10)},
        {"IF a", error_at("Expected 'THEN'", 4, 5)},
        {"IF a THEN 1 ELIF b", error_at("Expected 'THEN'", 18, 19)},
        {"IF a THEN 1 ELIF", error_at(kExpression, 16, 17)},
        {"IF a THEN\n1\nELSE\n2", error_at("Expected 'END'", 18, 19)},
        {"IF a THEN 1 ELSE", error_at(kStatement, 16, 17)},
        {"FOR 1", error_at("Expected identifier", 4, 5)},
        {"FOR i 1", error_at("Expected '='", 6, 7)},
        {"FOR i = 1 THEN", error_at("Expected 'TO'", 10, 14)},
        {"FOR i = 1 TO 2", error_at("Expected 'THEN'", 14, 15)},
        {"FOR i = 1 TO 2 STEP 1 x", error_at("Expected 'THEN'", 22, 23)},
        {"FOR i = 1 TO 2 THEN\n1", error_at("Expected 'END'", 21, 22)},
        {"WHILE 1", error_at("Expected 'THEN'", 7, 8)},
        {"WHILE 1 THEN\n1", error_at("Expected 'END'", 14, 15)},
        {"WHILE 1 THEN", error_at(kStatement, 12, 13)},
        {"RETURN 1 +", error_at(kAfter, 7, 8)},
        {"RETURN )", error_at(kAfter, 7, 8)},
        // A failed later statement in a block: the block reports its first token.
        {"FOR i = 1 TO 3 THEN\n1\nPRINT(\nEND", error_at("Expected 'END'", 22, 27)},
        {"FOR i = 1 TO 3 THEN\nPRINT(\nEND", error_at(kCall, 26, 27)},
        {"FUN f()\n1\n)\nEND", error_at("Expected 'END'", 10, 11)},
        // An IF branch stops at the failed attempt; the construct around reports.
        {"IF a THEN\n1\n)\nEND", error_at(kAfter, 12, 13)},
        {"FUN f()\nIF x THEN\n1\nEND", error_at("Expected 'END'", 23, 24)},
        {"IF a THEN b ELSE\n1", error_at("Expected 'END'", 18, 19)},  // a block ELSE
        {"IF a THEN b ELSE;", error_at(kStatement, 17, 18)},
        {"1 + (2 * (3 -))", error_at(kAtom, 13, 14)},
    });
}

// Full reports: a faulty first statement is reported precisely; a faulty
// later one only where the sequence stopped.
TEST(Parser, ReportText) {
    // The operand is missing at the line feed, which is index 12 of the line, so twelve spaces
    // come before a single caret.
    Parsed p = parse(U"VAR b = (a +\n");
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->as_string(), "Invalid Syntax: " + kAtom +
                                        "\nFile prog, line 1\n\nVAR b = (a +\n" +
                                        std::string(12, ' ') + "^");
    p = parse(U"VAR a = 1\nVAR b = (a +\n");
    ASSERT_TRUE(p.error);
    EXPECT_EQ(p.error->as_string(), "Invalid Syntax: " + kAfter +
                                        "\nFile prog, line 2\n\n\nVAR b = (a +\n^^^");
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct DeepCase {
    const char* what;
    std::string text;
    // A code point index, which equals a byte index here because the texts are ASCII.
    int error_idx;  // the token the error is reported over
};

std::vector<DeepCase> deep_cases() {
    // Each index is a number of whole units times the unit's length, plus an offset into the next
    // unit. "IF 1 THEN\n" is 10 long and its condition sits at 3, so 999 * 10 + 3 is the condition
    // of the 1000th IF. "FUN f()\n" is 8 long, so 1000 * 8 is the start of the 1001st FUN. The
    // repeat counts lie far above the limit, so the end of the text plays no part.
    return {
        {"parentheses", repeat("(", 100000) + "1" + repeat(")", 100000), 1000},
        {"brackets", repeat("[", 100000) + repeat("]", 100000), 1000},
        {"minus signs", repeat("-", 100000) + "1", 999},
        {"NOTs", repeat("NOT ", 100000) + "1", 999 * 4},
        {"powers", "2" + repeat("^2", 100000), 2 * 1000},
        {"IFs", repeat("IF 1 THEN\n", 10000) + "1", 999 * 10 + 3},
        {"one-line IFs", repeat("IF 1 THEN ", 10000) + "1", 999 * 10 + 3},
        {"FUN blocks", repeat("FUN f()\n", 10000) + "1", 1000 * 8},
        {"arrow FUNs", repeat("FUN () -> ", 10000) + "1", 1000 * 10},
        {"WHILEs", repeat("WHILE 1 THEN\n", 10000) + "1", 999 * 13 + 6},
        {"calls", repeat("f(", 100000) + repeat(")", 100000), 1000 * 2},
    };
}

bool is_nesting_error(const Ref<Error>& e) {
    // `rfind` with position 0 can only match at the start, so this is a prefix test; the rest of
    // the message is left open.
    return e && e->error_name == "Invalid Syntax" &&
           e->details.rfind("Too deeply nested: ", 0) == 0;
}

// Deep nesting ends in a syntax error over the token where the depth limit
// was reached: never in a crash.
TEST(Parser, NestingLimit) {
    // With a large stack it is the depth limit that stops the parser, not the stack check, so the
    // exact index can be demanded below.
    run_with_large_stack([] {
        for (const DeepCase& c : deep_cases()) {
            Parsed p = parse(u32(c.text));
            EXPECT_TRUE(is_nesting_error(p.error)) << c.what;
            // The expectation above does not end the test when it fails, so a missing error has to
            // be ruled out before it is read.
            if (p.error) {
                EXPECT_EQ(p.error->pos_start.idx, c.error_idx) << c.what;
            }
        }
    });
}

// On the ordinary main-thread stack too, where a sanitizer build's larger
// frames may make the stack check stop the parser before the depth limit.
TEST(Parser, NestingLimitOnMainThreadStack) {
    for (const DeepCase& c : deep_cases()) {
        Parsed p = parse(u32(c.text));
        EXPECT_TRUE(is_nesting_error(p.error)) << c.what;
        if (p.error) {
            // Only an upper bound: the stack check may stop the parser earlier, but the depth
            // limit must still stop it by this token.
            EXPECT_LE(p.error->pos_start.idx, c.error_idx) << c.what;
        }
    }
}

// The other side of the limit: 999 levels of each form still parse. Together with the indices in
// `deep_cases` this pins the limit, so a change to it, or to how many levels a construct counts
// for, has to update both tests.
TEST(Parser, NestingWithinTheLimitParses) {
    run_with_large_stack([] {
        for (const std::string& text :
             {repeat("(", 999) + "1" + repeat(")", 999), repeat("-", 999) + "1",
              "2" + repeat("^2", 999), repeat("NOT ", 999) + "1",
              repeat("IF 1 THEN\n", 999) + "1", repeat("[", 999) + repeat("]", 999)}) {
            Parsed p = parse(u32(text));
            // The text is cut to 20 characters so that a failure does not print thousands of
            // repeated ones.
            EXPECT_FALSE(p.error) << text.substr(0, 20) << ": " << (p.error ? p.error->details : "");
        }
    });
}

// A node keeps its span as indices and finds lines and columns from the
// text: an end just past a line feed stays on that line feed's own line, as
// a token's end does, and one at the next line's start stays there.
TEST(Parser, NodeSpansAcrossLineFeeds) {
    // The accented letter is one index here, though two bytes in UTF-8. The first string takes 0
    // to 2, the line feed 3, and the second string starts at 4.
    auto source = make_ref<Source>("prog", U"\"\u00e9\"\n\"\u00e9\"\n");
    Lexer::Result lexed = Lexer(source).make_tokens();
    ASSERT_FALSE(lexed.error);
    const Token& newline = lexed.tokens[1];  // ends at index 4, on line 0
    const Token& second = lexed.tokens[2];   // starts at index 4, on line 1
    ASSERT_EQ(newline.type, TT_NEWLINE);
    auto program = make_ref<Program>(source);
    const auto* moved_on = program->make<ListNode>(std::vector<const Node*>{},
                                                   lexed.tokens[0].pos_start, newline.pos_end);
    const auto* line_start = program->make<ListNode>(std::vector<const Node*>{},
                                                     lexed.tokens[0].pos_start, second.pos_start);
    EXPECT_EQ(moved_on->pos_end(), (Position{4, 0, 4}));
    EXPECT_EQ(line_start->pos_end(), (Position{4, 1, 0}));
    // Spans taken from other nodes keep the form.
    const auto* from_nodes = program->make<WhileNode>(line_start, moved_on, true);
    EXPECT_EQ(from_nodes->pos_start(), (Position{0, 0, 0}));
    EXPECT_EQ(from_nodes->pos_end(), (Position{4, 0, 4}));
}

// A long ELIF chain is not nesting: it parses whatever its length.
TEST(Parser, LongElifChain) {
    std::string text = "IF 0 THEN 0";
    // A parser that went one level deeper for each ELIF would run into the depth limit long before
    // 100000 of them.
    for (int i = 1; i <= 100000; ++i) text += " ELIF " + std::to_string(i % 10) + " THEN 1";
    text += " ELSE 2";
    Parsed p = parse(u32(text));
    ASSERT_FALSE(p.error) << p.error->details;
    auto* node = static_cast<const IfNode*>(p.root->element_nodes[0]);
    // The 100000 ELIF branches and the opening IF all sit in one flat list of cases.
    EXPECT_EQ(node->cases.size(), 100001u);
    EXPECT_TRUE(node->else_case.has_value());
}

// The same limits hold through `run`, on the large evaluation stack.
TEST(Parser, NestingLimitThroughRun) {
    // `run` needs a Host. This one drops output, has no input lines and refuses every file.
    struct NullHost : Host {
        void write(std::string_view) override {}
        std::optional<std::string> read_line() override { return std::nullopt; }
        bool read_file(const std::string&, std::string&, std::string& e) override {
            e = "no files";
            return false;
        }
        void clear_console() override {}
    } host;
    // Declared outside the lambda so that the result outlives the call on the large stack.
    RunResult r;
    run_with_large_stack([&] { r = run("deep", repeat("(", 100000) + "1" + repeat(")", 100000), host); });
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->as_string().rfind("Invalid Syntax: Too deeply nested: ", 0), 0u);
}

// The interactive session reads more lines while the text so far fails
// only because it ends too early.
TEST(Parser, EndsTooEarly) {
    // More lines are wanted while a block or a string is open, or when nothing follows ELSE. "IF x
    // THEN\nPRINT(1)" already parses as it stands, yet counts as unfinished. "1 +" does not,
    // because an expression cannot go on after a line feed, and for the same reason "IF x THEN\n1
    // +" is false although its block is open.
    const struct {
        const char* text;
        bool more;
    } cases[] = {
        {"IF x THEN", true},
        {"IF x THEN\nPRINT(1)", true},  // a block IF takes END, ELIF or ELSE
        {"IF x THEN\nPRINT(1)\nELSE", true},
        {"IF x THEN\nPRINT(1)\nEND", false},
        {"IF x THEN 1 ELSE", true},
        {"IF x THEN 1 ELSE 2", false},
        {"FUN f(a)", true},
        {"FUN f(a)\nRETURN a", true},
        {"FUN f(a)\nRETURN a\nEND", false},
        {"FUN f(a) -> a", false},
        {"WHILE 1 THEN", true},
        {"FOR i = 0 TO 3 THEN", true},
        {"PRINT(\"a", true},  // an open string
        {"PRINT(\"a\nb\")", false},
        {"[FUN ()", true},
        {"[FUN ()\nRETURN 1\nEND, 2]", false},
        {"PRINT(1", false},  // no line can continue a call's arguments
        {"1 +", false},
        {"VAR x =", false},
        {"1", false},
        {"END", false},
        {"$", false},
        {"IF x THEN\n1 +", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ends_too_early(c.text), c.more) << c.text;
}

}  // namespace
}  // namespace brelk

namespace brelk {
namespace {

// Whether a function's parameter names repeat, for lists short and long (a
// long list once took a pass per parameter).
TEST(Parser, RepeatedParameterNames) {
    // Builds a function with `n` numbered parameters and then `last`: params(3, "p0") gives "FUN
    // f(p0, p1, p2, p0) -> 1".
    auto params = [](int n, const std::string& last) {
        std::string text = "FUN f(";
        for (int i = 0; i < n; ++i) text.append("p").append(std::to_string(i)).append(", ");
        return text + last + ") -> 1";
    };
    // In the long lists the repeated name is either the very first, p0, or the direct neighbour,
    // p99999, so both the farthest and the nearest repeat are covered. Comparing every pair of
    // 100001 names would take about five billion steps.
    const struct {
        std::string text;
        bool distinct;
    } cases[] = {
        {"FUN f() -> 1", true},
        {"FUN f(a) -> a", true},
        {"FUN f(b, a, c) -> a", true},
        {"FUN f(a, b, a) -> a", false},
        {"FUN f(a, a) -> a", false},
        {params(100000, "last"), true},
        {params(100000, "p0"), false},
        {params(100000, "p99999"), false},
    };
    for (const auto& c : cases) {
        Parsed p = parse(u32(c.text));
        // A repeated name is not a syntax error: the parse succeeds and only the flag on the node
        // records it.
        ASSERT_FALSE(p.error) << c.text.substr(0, 40);
        auto* def = static_cast<const FuncDefNode*>(p.root->element_nodes[0]);
        EXPECT_EQ(def->distinct_arg_names, c.distinct) << c.text.substr(0, 40);
    }
}

}  // namespace
}  // namespace brelk
