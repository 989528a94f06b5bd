/*
 * Exercises the Num number type from the outside: construction, arithmetic, comparison,
 * conversion, text output and parsing. Nearly all cases sit at edges where an implementation tends
 * to slip: the limits of a signed 64-bit word, the 53-bit precision of a double, and overflow and
 * underflow. Small helpers build operands from doubles or exact big integers, and results are
 * mostly compared as text, often with a prefix naming the storage kind. The tests share only
 * constants and helpers, so they can run in any order. Most are tables walked by one loop that
 * prints the operands on failure.
 */
#include "core/number.h"
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace brelk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is unequal even to itself, so expectations about it go through text, an ordering value or a
// predicate, not through a comparison of doubles.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The word range is lopsided: kMax is 2^63 - 1 while kMin is -2^63. Negating kMin, or multiplying
// it by -1, therefore leaves the word, and many cases below depend on that.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

Num F(double d) { return Num::from_double(d); }
Num Z(const mpz_class& z) { return Num::from_mpz(z); }
// The shift is done on an mpz_class, so k may go far past 63 and the power stays exact.
mpz_class P2(unsigned k) { return mpz_class(1) << k; }

// Turns an empty optional into a word, so a rejected parse shows up as a text mismatch instead of
// a dereference of nothing.
std::string text(const std::optional<Num>& n) { return n ? n->to_string() : "nothing"; }

// Value and kind together, so tests catch a right value of the wrong kind.
std::string shown(const Num& n) {
    // Any kind that is neither Small nor Big gets the F: prefix, so a new kind would be reported
    // as a float until it is given its own branch here.
    const char* k = n.kind() == Num::Kind::Small ? "S:" : n.kind() == Num::Kind::Big ? "B:" : "F:";
    return k + n.to_string();
}

// A byte beside a naturally aligned 64-bit word would be padded to 16 bytes, so 9 holds only while
// the layout is packed. Adding a field or changing the alignment fails here.
TEST(Num, IsAKindByteAndAWord) { EXPECT_EQ(sizeof(Num), 9u); }

// The kernel's inline part only decides when it applies: whatever it
// computes, the out-of-line part computes the same, fault included.
TEST(Kernel, InlinePartAgreesWithTheSlowPart) {
    // Operands sit where a fast path could go wrong: both word limits, both signed zeros,
    // infinities, NaN and a value too big for a word. 2^53 + 1 is the first positive integer a
    // double cannot hold, and the literal 9007199254740993.0 is already rounded to 2^53 when
    // compiled.
    const std::vector<Num> operands = {
        Num(0),         Num(1),          Num(-7),         Num(kMax),
        Num(kMin),      Num(int64_t{1} << 53),            Num((int64_t{1} << 53) + 1),
        Num(-(int64_t{1} << 53) - 1),    F(0.0),          F(-0.0),
        F(2.5),         F(-3.75),        F(kInf),         F(-kInf),
        F(kNan),        F(9007199254740993.0),            Z(P2(70)),
    };
    // The 13 operators run over all ordered pairs of the 17 operands, 3757 combinations, so both
    // operand orders of each mixed pair are covered.
    const TokenType ops[] = {TT_PLUS, TT_MINUS, TT_MUL, TT_DIV, TT_POW, TT_EE, TT_NE,
                             TT_LT,   TT_GT,    TT_LTE, TT_GTE, TT_AND, TT_OR};
    for (TokenType op : ops) {
        for (const Num& a : operands) {
            for (const Num& b : operands) {
                Num inline_result, slow_result;
                const NumFault inline_fault = apply_number_op(op, a, b, inline_result);
                const NumFault slow_fault = apply_number_op_slow(op, a, b, slow_result);
                const std::string what = shown(a) + " op" + std::to_string(static_cast<int>(op)) +
                                         " " + shown(b);
                EXPECT_EQ(inline_fault, slow_fault) << what;
                // After a fault only the fault codes have to agree; whatever is left in the result
                // objects is not examined.
                if (inline_fault == NumFault::None && slow_fault == NumFault::None) {
                    // Comparing text lets NaN match NaN and tells -0.0 from 0.0, neither of which
                    // a comparison of doubles would do.
                    EXPECT_EQ(shown(inline_result), shown(slow_result)) << what;
                }
            }
        }
    }
}

// Each integer has one representation: Small if it lies in [-2^63, 2^63 - 1], Big otherwise. An
// operation that can shrink a big value has to restore this before it returns.
TEST(Num, ValuesThatFitAWordAreAlwaysSmall) {
    EXPECT_EQ(shown(Z(mpz_class(kMax))), "S:9223372036854775807");
    EXPECT_EQ(shown(Z(mpz_class(kMin))), "S:-9223372036854775808");
    // 2^63 is one above kMax, and the next case is one below kMin, so these are the nearest values
    // on either side that need Big.
    EXPECT_EQ(shown(Z(P2(63))), "B:9223372036854775808");
    EXPECT_EQ(shown(Z(-P2(63) - 1)), "B:-9223372036854775809");
    // Results of big arithmetic fall back into a word.
    const Num big = Z(P2(63));
    EXPECT_EQ(shown(big - Num(1)), "S:9223372036854775807");
    // 2^63 is Big but its negation is exactly kMin, which fits, so even a sign change can move a
    // value back into a word.
    EXPECT_EQ(shown(big.negated()), "S:-9223372036854775808");
    EXPECT_EQ(shown(big * Num(0)), "S:0");
    EXPECT_EQ(shown(Z(P2(200)) - Z(P2(200))), "S:0");
    // The kind follows the value, not the digit count: this text is longer than the 19 digits of
    // kMax but is still 42.
    EXPECT_EQ(shown(Num::from_decimal("0000000000000000000000000000042")), "S:42");
    EXPECT_EQ(shown(Num::from_decimal("9223372036854775807")), "S:9223372036854775807");
    EXPECT_EQ(shown(Num::from_decimal("9223372036854775808")), "B:9223372036854775808");
}

TEST(Num, CopyAndMoveOfBigValues) {
    const mpz_class v = P2(100) + 7;
    Num a = Z(v);
    Num b = a;  // deep copy
    // Changing b after the copy must leave a alone; if the two shared storage, the next check on a
    // would see v + 1.
    b = b + Num(1);
    EXPECT_EQ(a.big(), v);
    EXPECT_EQ(b.big(), v + 1);

    Num c = std::move(b);  // steals
    EXPECT_EQ(c.big(), v + 1);
    EXPECT_TRUE(b.is_small());  // NOLINT(bugprone-use-after-move): moved-from is a valid 0

    // Assignment across every kind pairing, including over a live Big.
    Num d = F(1.5);
    // The assignments that follow take d from Float to Big, Big to Big, Big to Small, Small to Big
    // and Big to Float. A live big value has to be released when overwritten, and a plain word
    // must never be treated as one.
    d = a;
    EXPECT_EQ(d.big(), v);
    d = c;
    EXPECT_EQ(d.big(), v + 1);
    d = Num(3);
    EXPECT_EQ(shown(d), "S:3");
    d = std::move(c);
    EXPECT_EQ(d.big(), v + 1);
    d = F(2.5);
    EXPECT_EQ(shown(d), "F:2.5");
    Num& self = a;
    // Both sides are the same object here. An assignment that released the old big value before
    // reading its source would lose v.
    a = self;
    EXPECT_EQ(a.big(), v);
    // Self-move must keep the value, although a move into another object leaves the source at 0.
    // Resetting the source without checking for identity would turn a into 0.
    a = std::move(self);
    EXPECT_EQ(a.big(), v);
}

TEST(Num, IntegerArithmeticIsExactAcrossTheWordBoundary) {
    struct Case {
        Num a;
        char op;
        Num b;
        const char* want;
    };
    // Several cases have wrapped results that look harmless: kMin + kMin is -2^64 and 4294967296 *
    // 4294967296 is 2^64, and both have 64 zero low bits. The product of 3037000499 and its
    // negative is the opposite check, large but still within a word, so it must stay Small.
    const Case cases[] = {
        {Num(2), '+', Num(3), "S:5"},
        {Num(kMax), '+', Num(1), "B:9223372036854775808"},
        {Num(kMin), '-', Num(1), "B:-9223372036854775809"},
        {Num(kMin), '+', Num(kMin), "B:-18446744073709551616"},
        {Num(kMin), '*', Num(-1), "B:9223372036854775808"},
        {Num(kMax), '*', Num(kMax), "B:85070591730234615847396907784232501249"},
        {Num(4294967296), '*', Num(4294967296), "B:18446744073709551616"},
        {Num(-3037000499), '*', Num(3037000499), "S:-9223372030926249001"},
        {Z(P2(64)), '-', Num(1), "B:18446744073709551615"},
        {Z(P2(64)), '-', Z(P2(64) - 5), "S:5"},
        {Num(7), '-', Z(P2(70)), "B:-1180591620717411303417"},
        {Z(P2(70)), '*', Z(-P2(70)), "B:-1393796574908163946345982392040522594123776"},
    };
    for (const auto& c : cases) {
        // Any op character other than '+' or '-' is taken as multiplication, so a new operator in
        // the table needs its own branch here.
        const Num r = c.op == '+' ? c.a + c.b : c.op == '-' ? c.a - c.b : c.a * c.b;
        EXPECT_EQ(shown(r), c.want) << c.a.to_string() << ' ' << c.op << ' ' << c.b.to_string();
    }
}

TEST(Num, FloatArithmeticConvertsIntegersToTheNearestDouble) {
    EXPECT_EQ(shown(Num(1) + F(0.5)), "F:1.5");
    EXPECT_EQ(shown(F(0.1) + F(0.2)), "F:0.30000000000000004");
    EXPECT_EQ(shown(F(2.0) * Num(3)), "F:6.0");
    // 2^53 + 1 is a tie between two doubles: to even.
    EXPECT_EQ(shown(Z(P2(53) + 1) + F(0.0)), "F:9007199254740992.0");
    // The same integer as in the previous check, built from a word instead of an mpz_class; both
    // routes must round alike.
    EXPECT_EQ(shown(Num(9007199254740993) - F(0.0)), "F:9007199254740992.0");
    EXPECT_EQ(shown(F(1e308) * Num(10)), "F:inf");
    EXPECT_EQ(shown(F(kInf) - F(kInf)), "F:nan");
    // 2^1024 lies just past the largest double, so the integer operand becomes infinity before the
    // multiplication.
    EXPECT_EQ(shown(Z(P2(1024)) * F(1.0)), "F:inf");
}

// A double keeps 53 significant bits, so longer integers are rounded to the nearest neighbour, and
// an exact half goes to the one whose last bit is 0.
TEST(Num, ToDoubleRoundsToNearestEven) {
    struct Case {
        mpz_class z;
        double want;
    };
    const double max = std::numeric_limits<double>::max();
    // At 2^54 neighbours are 4 apart, so 2^54 + 2 is a tie and falls to 2^54, while 2^54 + 3 rises
    // to 2^54 + 4. In the sticky case a single 1 about a thousand bits below the rounding position
    // breaks the tie upward, so discarded bits may not be ignored. 2^1024 - 2^970 is halfway
    // between the largest double and 2^1024, and that tie gives infinity.
    const Case cases[] = {
        {P2(53) + 1, 9007199254740992.0},     // tie, down to even
        {P2(53) + 3, 9007199254740996.0},     // tie, up to even
        {P2(54) + 2, 18014398509481984.0},    // tie at a wider spacing
        {P2(54) + 3, 18014398509481988.0},    // above the tie
        {P2(54) + 6, 18014398509481992.0},    // tie, up to even
        {P2(64) - 1, 18446744073709551616.0}, // carry into a new power of two
        {(P2(53) + 1) * P2(1000) + 1, std::ldexp(9007199254740994.0, 1000)},  // sticky low bit
        {(P2(53) + 1) * P2(1000), std::ldexp(9007199254740992.0, 1000)},      // exact tie
        {-(P2(100) + P2(47)), -std::ldexp(1.0, 100)},
        {-(P2(100) + P2(47) + 1), -(std::ldexp(1.0, 100) + std::ldexp(1.0, 48))},
        {P2(1024) - P2(971), max},
        {P2(1024) - P2(970) - 1, max},
        {P2(1024) - P2(970), kInf},  // rounds up past the largest double
        {-(P2(1024) - P2(970)), -kInf},
        {P2(5000), kInf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Z(c.z).to_double(), c.want) << c.z.get_str();
    }
    EXPECT_EQ(Num(kMax).to_double(), 9223372036854775808.0);
    EXPECT_EQ(Num(kMin).to_double(), -9223372036854775808.0);
}

TEST(Num, FloatText) {
    // The text is the shortest that reads back as the same double, with .0 added to whole values.
    // Plain notation covers 0.0001 up to just under 1e16; outside that an exponent of at least two
    // digits is used. Near 1234567890123456.7 doubles are 0.25 apart, so the stored value ends in
    // .75 and prints as .8. Zero keeps its sign, NaN does not.
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {3.141592653589793, "3.141592653589793"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e-05, "1e-05"},
        {2.5e-05, "2.5e-05"},
        {1.5e-07, "1.5e-07"},
        {1000000000000000.0, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1234567890123456.7, "1234567890123456.8"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {1e22, "1e+22"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {1e300 * 10, "1e+301"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {5e-324, "5e-324"},
        {1e30, "1e+30"},
        {1.0 / 3, "0.3333333333333333"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNan, "nan"},
        {-kNan, "nan"},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(F(d).to_string(), want);
}

TEST(Num, IntegerText) {
    EXPECT_EQ(Num(0).to_string(), "0");
    EXPECT_EQ(Num(-3).to_string(), "-3");
    // The magnitude of kMin does not fit a signed word, so printing a minus and then the negated
    // word would overflow.
    EXPECT_EQ(Num(kMin).to_string(), "-9223372036854775808");
    EXPECT_EQ(Z(P2(100)).to_string(), "1267650600228229401496703205376");
    EXPECT_EQ(Z(-P2(64)).to_string(), "-18446744073709551616");
}

// The exact quotient is rounded once. Converting both operands to double first would round up to
// three times, and would turn 2^2000 / 2^2000 into infinity over infinity.
TEST(Num, TrueDivisionOfIntegersIsCorrectlyRounded) {
    struct Case {
        Num a, b;
        const char* want;
    };
    const mpz_class e30("1000000000000000000000000000000");
    // The smallest subnormal is 2^-1074. 2^1100 / 2^2175 is 2^-1075, exactly half of it, so the
    // tie goes to 0.0; adding 1 to the numerator lifts it to 5e-324. Three times that quotient is
    // 1.5 units, a tie that goes to 2 units, 1e-323. At the other end, (2^1124 - 2^1070) / 2^100
    // is 2^1024 - 2^970, which rounds up to infinity.
    const Case cases[] = {
        {Num(7), Num(2), "3.5"},
        {Num(4), Num(2), "2.0"},
        {Num(-1), Num(3), "-0.3333333333333333"},
        {Num(0), Num(-5), "-0.0"},
        {Num(1), Num(kMin), "-1.0842021724855044e-19"},
        {Z(e30), Num(3), "3.333333333333333e+29"},
        {Z(-e30), Num(7), "-1.4285714285714285e+29"},
        {Z(P2(53) + 1), Num(1), "9007199254740992.0"},
        {Z(P2(53) + 3), Num(1), "9007199254740996.0"},
        {Z(P2(64)), Num(3), "6.148914691236517e+18"},
        {Z(P2(63)), Z(P2(63) + 1), "1.0"},
        {Num(1), Z(-P2(64)), "-5.421010862427522e-20"},
        {Z(P2(1100) + 1), Z(P2(77)), "8.98846567431158e+307"},
        // Quotients of huge integers that are themselves ordinary doubles.
        {Z(mpz_class(10) * P2(2000)), Z(P2(2000)), "10.0"},
        {Z(P2(3000) + 1), Z(P2(3000) * 3), "0.3333333333333333"},
        // Gradual underflow: exact ties go to even, anything above rounds up.
        {Z(P2(1100)), Z(P2(2175)), "0.0"},
        {Z(P2(1100) + 1), Z(P2(2175)), "5e-324"},
        {Z(P2(1100) * 3), Z(P2(2175)), "1e-323"},
        {Z(P2(1100)), Z(P2(2173) * 3), "5e-324"},
        {Z(P2(1100)), Z(P2(2174) * 3), "0.0"},
        {Num(1), Z(P2(1100)), "0.0"},
        {Num(-1), Z(P2(1100)), "-0.0"},
        {Num(3), Z(P2(1075)), "1e-323"},
        // Overflow, including rounding up into infinity.
        {Z(P2(2100)), Z(P2(1076)), "inf"},
        {Z(-P2(2100)), Z(P2(1076)), "-inf"},
        {Z(P2(1124) - P2(1070)), Z(P2(100)), "inf"},
        {Z(P2(1124) - P2(1071)), Z(P2(100)), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        const Num r = true_div(c.a, c.b);
        // The quotient is a Float even when it is whole: 4 / 2 gives 2.0, not the integer 2.
        EXPECT_TRUE(r.is_float());
        EXPECT_EQ(r.to_string(), c.want) << c.a.to_string() << " / " << c.b.to_string();
    }
}

TEST(Num, TrueDivisionWithFloats) {
    EXPECT_EQ(true_div(Num(1), F(4.0)).to_string(), "0.25");
    EXPECT_EQ(true_div(F(1.0), Num(-3)).to_string(), "-0.3333333333333333");
    // Division by a float zero follows IEEE 754, where the sign of the zero decides the sign of
    // the infinity.
    EXPECT_EQ(true_div(F(1.0), F(-0.0)).to_string(), "-inf");
    EXPECT_EQ(true_div(F(kInf), Num(2)).to_string(), "inf");
    EXPECT_EQ(true_div(Z(P2(53) + 1), F(1.0)).to_string(), "9007199254740992.0");
}

TEST(Num, CompareIsExactBetweenIntegersAndDoubles) {
    using PO = std::partial_ordering;
    struct Case {
        Num a, b;
        PO want;
    };
    // Converting the integer to double would give wrong answers here: kMax would round to 2^63 and
    // appear equal to 9223372036854775808.0, yet it is less. Truncating the double alone is not
    // enough either: -3.5 truncates to -3, so the dropped fraction has to decide that -3 is
    // greater. NaN is unordered against everything, itself included.
    const Case cases[] = {
        {Num(1), F(1.0), PO::equivalent},
        {Num(0), F(-0.0), PO::equivalent},
        {F(-0.0), F(0.0), PO::equivalent},
        {Num(9007199254740993), F(9007199254740992.0), PO::greater},
        {F(9007199254740992.0), Num(9007199254740993), PO::less},
        {Num(kMax), F(9223372036854775808.0), PO::less},
        {Num(kMin), F(-9223372036854775808.0), PO::equivalent},
        {Num(kMin + 1), F(-9223372036854775808.0), PO::greater},
        {Num(kMax), F(9223372036854774784.0), PO::greater},
        {Num(3), F(2.5), PO::greater},
        {Num(-3), F(-2.5), PO::less},
        {Num(-3), F(-3.5), PO::greater},
        {Z(P2(63)), F(9223372036854775808.0), PO::equivalent},
        {Z(P2(1000)), F(1e301), PO::greater},
        {Z(P2(1000) - 1), F(std::ldexp(1.0, 1000)), PO::less},
        {Z(P2(1000)), F(std::nextafter(std::ldexp(1.0, 1000), 0.0)), PO::greater},
        {Z(P2(1000)), F(std::ldexp(1.0, 1000)), PO::equivalent},
        {Z(P2(1000) + 1), F(std::ldexp(1.0, 1000)), PO::greater},
        {Z(-P2(1000) - 1), F(-std::ldexp(1.0, 1000)), PO::less},
        {Z(P2(5000)), F(kInf), PO::less},
        {Z(-P2(5000)), F(-kInf), PO::greater},
        {Num(5), F(kNan), PO::unordered},
        {F(kNan), Z(P2(80)), PO::unordered},
        {F(kNan), F(kNan), PO::unordered},
        {Z(P2(70)), Z(P2(71)), PO::less},
        {Num(kMax), Z(P2(63)), PO::less},
        {Z(-P2(63) - 1), Num(kMin), PO::less},
        {Num(-2), Num(3), PO::less},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.want) << c.a.to_string() << " vs " << c.b.to_string();
    }
}

TEST(Num, ExactIntegerPower) {
    struct Case {
        Num a, b;
        const char* want;
    };
    // Bases 0, 1 and -1 must be answered without looking at the size of the exponent. For -1 only
    // parity counts: 2^200 + 1 is odd and gives -1, kMax - 1 is even and gives 1. The neighbouring
    // powers of -3 straddle the word limit: exponent 39 still fits, 41 does not.
    const Case cases[] = {
        {Num(2), Num(3), "S:8"},
        {Num(0), Num(0), "S:1"},
        {F(0.0), Num(0), "F:1.0"},
        {Num(2), Num(100), "B:1267650600228229401496703205376"},
        {Num(-3), Num(41), "B:-36472996377170786403"},
        {Num(-3), Num(39), "S:-4052555153018976267"},
        {Num(2), Num(62), "S:4611686018427387904"},
        {Num(-2), Num(63), "S:-9223372036854775808"},
        {Num(2), Num(63), "B:9223372036854775808"},
        {Num(10), Num(1), "S:10"},
        {Z(P2(64)), Num(2), "B:340282366920938463463374607431768211456"},
        // Trivial bases with exponents far beyond any size limit.
        {Num(0), Num(kMax), "S:0"},
        {Num(1), Z(P2(200)), "S:1"},
        {Num(-1), Z(P2(200) + 1), "S:-1"},
        {Num(-1), Num(kMax - 1), "S:1"},
    };
    for (const auto& c : cases) {
        // The third argument is the largest bit length allowed for an exact integer result, here
        // 1048576.
        const auto r = power(c.a, c.b, 1 << 20);
        // An empty result ends the test at once, because the next line dereferences it.
        ASSERT_TRUE(r) << c.a.to_string() << " ^ " << c.b.to_string();
        EXPECT_EQ(shown(*r), c.want) << c.a.to_string() << " ^ " << c.b.to_string();
    }
}

TEST(Num, PowerRefusesOnlyResultsBeyondTheBitLimit) {
    // 2^(k-1) has exactly k bits; 3^e sits strictly between the crude bounds.
    EXPECT_EQ(power(Num(2), Num(999), 1000)->bit_length(), 1000u);
    EXPECT_FALSE(power(Num(2), Num(1000), 1000));
    EXPECT_EQ(power(Num(3), Num(630), 1000)->bit_length(), 999u);  // 630 * log2(3) = 998.5
    EXPECT_FALSE(power(Num(3), Num(631), 1000));
    // The limit applies to the magnitude, so a negative base costs no extra bit: 356 * log2(7) is
    // about 999.4, which makes 1000 bits. One more factor of 7 gives 1003.
    EXPECT_EQ(power(Num(-7), Num(356), 1000)->bit_length(), 1000u);
    EXPECT_FALSE(power(Num(-7), Num(357), 1000));
    // (2^100)^10 is 2^1000, which has 1001 bits, one too many; the ninth power has 901.
    EXPECT_FALSE(power(Z(P2(100)), Num(10), 1000));
    EXPECT_TRUE(power(Z(P2(100)), Num(9), 1000));
    // The refusal has to come from an estimate made beforehand, since a result with about 2^63
    // bits could never be computed and then measured.
    EXPECT_FALSE(power(Num(2), Num(kMax), 1 << 20));
    EXPECT_FALSE(power(Num(2), Z(P2(64)), 1 << 20));
    EXPECT_FALSE(power(Z(P2(64)), Num(kMax), 1 << 20));
}

TEST(Num, FloatPower) {
    // A float operand or a negative integer exponent gives a Float. The bit limit does not apply
    // to these: 10.0 ^ 400 overflows to infinity instead of being refused. A negative base with a
    // fractional exponent gives NaN, and 0 ^ -1 gives infinity.
    const std::pair<std::pair<Num, Num>, const char*> cases[] = {
        {{Num(2), Num(-1)}, "0.5"},
        {{Num(2), F(0.5)}, "1.4142135623730951"},
        {{F(2.0), Num(10)}, "1024.0"},
        {{Num(10), Num(-2)}, "0.01"},
        {{F(-8.0), F(1.0 / 3)}, "nan"},
        {{Num(0), Num(-1)}, "inf"},
        {{Num(2), Z(-P2(70))}, "0.0"},
        {{F(10.0), Num(400)}, "inf"},
    };
    for (const auto& [ab, want] : cases) {
        const auto r = power(ab.first, ab.second, 1000);
        ASSERT_TRUE(r);
        EXPECT_EQ(shown(*r), std::string("F:") + want) << ab.first.to_string() << " ^ " << ab.second.to_string();
    }
}

TEST(Num, TruncatedTowardZero) {
    // The fraction is dropped and the exact binary value kept, which is why 1e30 yields digits
    // that differ from a 1 with 30 zeros. Fractions between -1 and 0 become a plain 0, as integers
    // have no negative zero. 2^63 needs Big, while -2^63 still fits a word.
    const std::pair<double, const char*> floats[] = {
        {1e30, "B:1000000000000000019884624838656"},
        {-1e30, "B:-1000000000000000019884624838656"},
        {-1.5, "S:-1"},
        {-2.7, "S:-2"},
        {0.5, "S:0"},
        {-0.5, "S:0"},
        {-0.0, "S:0"},
        {9223372036854775808.0, "B:9223372036854775808"},
        {-9223372036854775808.0, "S:-9223372036854775808"},
        {9223372036854774784.0, "S:9223372036854774784"},
        {std::numeric_limits<double>::max(),
         "B:179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878"
         "17154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
         "85084551339423045832369032229481658085593321233482747978262041447231687381771809192998812504040261841"
         "24858368"},
    };
    for (const auto& [d, want] : floats) EXPECT_EQ(shown(*F(d).truncated()), want) << d;
    // Infinities and NaN have no integer part, so the result is empty.
    EXPECT_FALSE(F(kInf).truncated());
    EXPECT_FALSE(F(-kInf).truncated());
    EXPECT_FALSE(F(kNan).truncated());
    // Integers come back unchanged, in the same kind.
    EXPECT_EQ(shown(*Num(-7).truncated()), "S:-7");
    EXPECT_EQ(shown(*Z(P2(90)).truncated()), "B:1237940039285380274899124224");
}

TEST(Num, Negated) {
    EXPECT_EQ(shown(Num(5).negated()), "S:-5");
    EXPECT_EQ(shown(Num(0).negated()), "S:0");
    EXPECT_EQ(shown(Num(kMin).negated()), "B:9223372036854775808");
    EXPECT_EQ(shown(Z(P2(63)).negated()), "S:-9223372036854775808");
    EXPECT_EQ(shown(Z(P2(64)).negated()), "B:-18446744073709551616");
    // Negating a float zero flips its sign, whereas the integer 0 above stays as it is.
    EXPECT_EQ(shown(F(0.0).negated()), "F:-0.0");
    EXPECT_EQ(shown(F(-0.0).negated()), "F:0.0");
    EXPECT_EQ(shown(F(kInf).negated()), "F:-inf");
}

TEST(Num, AsIndex) {
    struct Case {
        Num i;
        size_t n;
        std::optional<size_t> want;
    };
    // An index i in [0, n) maps to itself and one in [-n, 0) counts from the end as n + i: with n
    // = 3, -1 gives 2, -3 gives 0 and -4 gives nothing. Floats are refused even when whole. With n
    // = SIZE_MAX, kMin is a valid index, so its magnitude must be formed without negating a signed
    // word, and the sum must not pass through a signed type.
    const Case cases[] = {
        {Num(0), 3, 0},      {Num(2), 3, 2},       {Num(3), 3, std::nullopt},
        {Num(-1), 3, 2},     {Num(-3), 3, 0},      {Num(-4), 3, std::nullopt},
        {Num(0), 0, std::nullopt},                 {Num(-1), 0, std::nullopt},
        {Num(kMin), 3, std::nullopt},              {Num(kMax), 3, std::nullopt},
        {F(1.0), 3, std::nullopt},                 {F(0.0), 3, std::nullopt},
        {Z(P2(64)), SIZE_MAX, std::nullopt},       {Z(-P2(64)), SIZE_MAX, std::nullopt},
        {Num(kMin), SIZE_MAX, SIZE_MAX - (size_t{1} << 63)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.i.as_index(c.n), c.want) << c.i.to_string() << " of " << c.n;
    }
}

TEST(Num, ZeroAndBitLength) {
    EXPECT_TRUE(Num(0).is_zero());
    EXPECT_TRUE(F(0.0).is_zero());
    EXPECT_TRUE(F(-0.0).is_zero());
    // NaN and the smallest subnormal both count as nonzero; only the two signed float zeros match
    // the integer 0.
    EXPECT_FALSE(F(kNan).is_zero());
    EXPECT_FALSE(F(5e-324).is_zero());
    EXPECT_FALSE(Z(P2(64)).is_zero());

    EXPECT_EQ(Num(0).bit_length(), 0u);
    EXPECT_EQ(Num(1).bit_length(), 1u);
    // The length is that of the magnitude, without a sign bit: 8 is 1000 in binary, so 4 bits.
    // kMin has magnitude 2^63 and therefore 64.
    EXPECT_EQ(Num(-8).bit_length(), 4u);
    EXPECT_EQ(Num(kMin).bit_length(), 64u);
    EXPECT_EQ(Z(-P2(100)).bit_length(), 101u);
    // Floats report 0 whatever their size, so a caller cannot use this to judge how large a Float
    // is.
    EXPECT_EQ(F(1e300).bit_length(), 0u);
}

TEST(Num, DecimalLiterals) {
    EXPECT_EQ(shown(Num::from_decimal("007")), "S:7");
    EXPECT_EQ(shown(Num::from_decimal("0")), "S:0");
    // A round trip of 100000 digits shows that neither reading nor printing relies on a fixed-size
    // buffer of ordinary length.
    const std::string digits(100000, '7');
    const Num big = Num::from_decimal(digits);
    EXPECT_EQ(big.to_string(), digits);
    EXPECT_EQ(Num::from_decimal("000" + digits).to_string(), digits);

    // The text is rounded once from its full decimal value, however many digits it has. The last
    // entry is about 2.470328229206232721e-324, barely above half the smallest subnormal, so it
    // rounds up to 5e-324 where the entry before it falls to 0.0.
    const std::pair<std::string, const char*> floats[] = {
        {"5.", "5.0"},
        {"1.5", "1.5"},
        {"0.", "0.0"},
        {"000.100", "0.1"},
        {"9007199254740993.", "9007199254740992.0"},
        {"0.1000000000000000055511151231257827", "0.1"},
        {std::string(1, '1').append(400, '0') + ".", "inf"},
        {std::string(1, '1').append(308, '0') + ".5", "1e+308"},
        {std::string("0.").append(400, '0') + "1", "0.0"},
        {std::string("0.").append(323, '0') + "24", "0.0"},  // just below half the smallest subnormal
        {std::string("0.").append(323, '0') + "2470328229206232721", "5e-324"},
    };
    for (const auto& [t, want] : floats) {
        const Num n = Num::float_from_decimal(t);
        EXPECT_TRUE(n.is_float());
        EXPECT_EQ(n.to_string(), want) << t;
    }
}

TEST(Num, IntegerTextAccepted) {
    const std::pair<std::string, const char*> cases[] = {
        {"42", "42"},
        {" 42 ", "42"},
        {"+5", "5"},
        {"007", "7"},
        {"-0", "0"},
        {"-12", "-12"},
        {"1_000", "1000"},
        {"1_2_3", "123"},
        {"\t\n\v\f\r 9 \r\n", "9"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u30007\u0085", "7"},
        {"\u0661\u0662", "12"},                          // Arabic-Indic
        {"\u06f1\u06f2", "12"},                          // Extended Arabic-Indic
        {"-\u0967\u0968", "-12"},                        // Devanagari
        {"\uff11\uff10", "10"},                          // fullwidth
        {"\U0001d7ce\U0001d7d9\U0001d7e4\U0001d7ef\U0001d7ff", "1239"},  // five mathematical runs
        {"\U0001fbf9", "9"},                             // segmented digits
        {"\U00011f59\U0001e4f0", "90"},                  // Kawi, Nag Mundari
        {"1\u0662_\u0663", "123"},                       // scripts may mix
        {"99999999999999999999999999", "99999999999999999999999999"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9223372036854775808"},
    };
    for (const auto& [t, want] : cases) EXPECT_EQ(text(parse_integer_text(t)), want) << t;

    const std::string many = std::string(" -").append(5000, '3') + " ";
    EXPECT_EQ(text(parse_integer_text(many)), std::string("-").append(5000, '3'));
}

TEST(Num, IntegerTextRejected) {
    // One bad character anywhere rejects the whole text; no valid prefix is returned. The explicit
    // length 2 keeps the NUL byte in its case, which would otherwise be just "1". Literals such as
    // "\x1c" "1" are split because a \x escape swallows every hex digit that follows, so joining
    // them would change the bytes.
    const std::string cases[] = {
        "", " ", "+", "-", "- 1", "+-1", "--1", "4.0", "0x10", "1e3", "1__0", "_1", "1_", "-_1",
        "1 2", "\u00b2",   // superscript two is a digit but not a decimal digit
        "\u2167",          // roman numeral
        "\u0e5a",          // just past the Thai digits
        "\u200b1",         // zero width space is not white space
        "\x1c" "1",         // nor are the information separators
        "1\x1f",
        std::string("1\0", 2),
        "\xff", "1\x80", "\xc0\xb1",   // invalid and overlong UTF-8
        "\xed\xa0\x80" "1",            // encoded surrogate
        "\xd9",                         // truncated sequence
        "\xf4\x90\x80\x80",             // beyond U+10FFFF
    };
    for (const auto& t : cases) EXPECT_FALSE(parse_integer_text(t)) << t;
}

}  // namespace
}  // namespace brelk
