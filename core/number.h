// Number payloads: exact integers of any size and IEEE doubles.
//
// Integers that fit in 64 bits stay in a machine word; arithmetic on them is
// checked and promotes to GMP only on overflow, so everyday arithmetic never
// allocates. Results that fit back into a word are demoted again.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gmpxx.h>

namespace brelk {

// Packed to nine bytes with no alignment, so that a number value can keep
// one in the spare byte of its header and the word after it (core/values.h).
class [[gnu::packed]] Num {
public:
    enum class Kind : uint8_t { Small, Big, Float };

    Num() : kind_(Kind::Small), small_(0) {}
    explicit Num(int64_t v) : kind_(Kind::Small), small_(v) {}
    static Num from_double(double d) {
        Num n;
        n.kind_ = Kind::Float;
        n.fl_ = d;
        return n;
    }
    static Num from_mpz(const mpz_class& z);          // demotes to Small when it fits
    // Decimal digits, leading zeros allowed (an integer literal).
    static Num from_decimal(std::string_view digits);
    // Decimal text with one point, digits on either side optional ("5.", "1.25"):
    // the nearest double, infinity beyond the double range.
    static Num float_from_decimal(std::string_view text);

    // Copies and destruction are inline for the word and double cases,
    // which are nearly all the numbers a program makes.
    [[gnu::always_inline]] Num(const Num& o) : kind_(o.kind_), small_(o.small_) {
        if (kind_ == Kind::Big) copy_big(o);
    }
    [[gnu::always_inline]] Num(Num&& o) noexcept : kind_(o.kind_), small_(o.small_) {
        if (o.kind_ == Kind::Big) {
            o.kind_ = Kind::Small;
            o.small_ = 0;
        }
    }
    [[gnu::always_inline]] Num& operator=(const Num& o) {
        if (kind_ == Kind::Big || o.kind_ == Kind::Big) return assign_big(o);
        kind_ = o.kind_;
        small_ = o.small_;
        return *this;
    }
    [[gnu::always_inline]] Num& operator=(Num&& o) noexcept {
        if (kind_ == Kind::Big || o.kind_ == Kind::Big) return assign_big(std::move(o));
        kind_ = o.kind_;
        small_ = o.small_;
        return *this;
    }
    [[gnu::always_inline]] ~Num() {
        if (kind_ == Kind::Big) destroy();
    }

    Kind kind() const { return kind_; }
    bool is_int() const { return kind_ != Kind::Float; }
    bool is_float() const { return kind_ == Kind::Float; }
    bool is_small() const { return kind_ == Kind::Small; }
    bool is_big() const { return kind_ == Kind::Big; }
    int64_t small() const { return small_; }
    void set_small(int64_t v) {
        if (kind_ == Kind::Big) destroy();
        kind_ = Kind::Small;
        small_ = v;
    }
    double fl() const { return fl_; }
    const mpz_class& big() const { return *big_; }

    bool is_zero() const {  // 0, 0.0 and -0.0
        return kind_ == Kind::Small ? small_ == 0 : kind_ == Kind::Float && fl_ == 0.0;
    }
    // The nearest double (ties to even), also for integers beyond 2^53;
    // +-inf when the integer is beyond the double range.
    double to_double() const;
    // A valid list index for a list of n elements, as 0..n-1, or nothing.
    // Only integer payloads can be indices; negative ones count from the back.
    std::optional<size_t> as_index(size_t n) const {
        // An index from the front, the common case, is decided inline.
        if (kind_ == Kind::Small && small_ >= 0 && static_cast<uint64_t>(small_) < n)
            return static_cast<size_t>(small_);
        return as_index_slow(n);
    }
    // The printed text: "12", "-3", "2.0", "0.30000000000000004", "1e+16",
    // "1e-05", "inf", "-inf", "nan", "-0.0".
    std::string to_string() const;

    // True division; the caller has checked that b is not zero.
    // Two integers give the double nearest to the exact quotient.
    friend Num true_div(const Num& a, const Num& b);
    // Exact for integer base and non-negative integer exponent, else double pow.
    // Fails (nothing) only when an exact integer result would be absurdly large
    // (more than max_bits bits), so callers can report instead of exhausting memory.
    friend std::optional<Num> power(const Num& a, const Num& b, uint64_t max_bits);
    // Truncation toward zero to an exact integer (AND/OR); nothing for inf/nan.
    std::optional<Num> truncated() const;
    // Negation (unary minus): integers stay integers, 0.0 becomes -0.0.
    Num negated() const;
    // Number of bits of an integer payload's magnitude (0 for floats).
    uint64_t bit_length() const;

private:
    Kind kind_;
    union {
        int64_t small_;
        double fl_;
        mpz_class* big_;
    };
    std::optional<size_t> as_index_slow(size_t n) const;
    void destroy();
    void copy_big(const Num& o);
    Num& assign_big(const Num& o);
    Num& assign_big(Num&& o) noexcept;
    friend Num add_slow(const Num& a, const Num& b);
    friend Num sub_slow(const Num& a, const Num& b);
    friend Num mul_slow(const Num& a, const Num& b);
    friend std::partial_ordering compare_slow(const Num& a, const Num& b);
};

Num add_slow(const Num& a, const Num& b);
Num sub_slow(const Num& a, const Num& b);
Num mul_slow(const Num& a, const Num& b);
std::partial_ordering compare_slow(const Num& a, const Num& b);

// Word-sized operands take the inline path; overflow and the other kinds
// go to the general code.
inline Num operator+(const Num& a, const Num& b) {
    int64_t r;
    if (a.is_small() && b.is_small() && !__builtin_add_overflow(a.small(), b.small(), &r))
        return Num(r);
    return add_slow(a, b);
}
inline Num operator-(const Num& a, const Num& b) {
    int64_t r;
    if (a.is_small() && b.is_small() && !__builtin_sub_overflow(a.small(), b.small(), &r))
        return Num(r);
    return sub_slow(a, b);
}
inline Num operator*(const Num& a, const Num& b) {
    int64_t r;
    if (a.is_small() && b.is_small() && !__builtin_mul_overflow(a.small(), b.small(), &r))
        return Num(r);
    return mul_slow(a, b);
}
// Exact comparison by mathematical value; NaN is unordered with everything.
inline std::partial_ordering compare(const Num& a, const Num& b) {
    if (a.is_small() && b.is_small()) return a.small() <=> b.small();
    return compare_slow(a, b);
}

// Integer text as INPUT_INT accepts it: after trimming white space at both ends,
// an optional '+' or '-', then decimal digits of any script (Unicode Nd), with
// single underscores allowed between digits. Input is UTF-8.
std::optional<Num> parse_integer_text(std::string_view utf8);

}  // namespace brelk
