#include "core/number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "core/object.h"
#include "core/utf8.h"

namespace brelk {

static_assert(sizeof(long) == 8, "GMP's long-based calls must hold an int64_t");
static_assert(sizeof(Num) == 9, "Num must stay a kind byte and one word");
static_assert(GMP_LIMB_BITS == 64, "limb reads below assume 64-bit limbs");

namespace {

// GMP's own allocation functions abort the process when memory runs out;
// these end the run the way every other failed allocation does. Unwinding
// through GMP leaks at most its temporaries, and the run is over anyway.
//
// The digits of the integers programs mostly make (up to some six hundred
// decimal digits) come from the small-object pool, as values do: GMP
// allocates for every result and temporary, and gives each block's size
// back when it frees it.
void* gmp_allocate(size_t size) {
    if (size <= detail::kMaxPooled) return detail::pool_allocate(size);
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void gmp_free(void* p, size_t size) {
    if (size <= detail::kMaxPooled)
        detail::pool_free(p, size);
    else
        std::free(p);
}
void* gmp_reallocate(void* old, size_t old_size, size_t size) {
    if (old_size > detail::kMaxPooled && size > detail::kMaxPooled) {
        void* p = std::realloc(old, size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void* p = gmp_allocate(size);
    std::memcpy(p, old, std::min(old_size, size));
    gmp_free(old, old_size);
    return p;
}

// A static initialiser, so no caller has to remember to install the functions. GMP needs the three
// as a set: a block from one is later handed to the others.
[[maybe_unused]] const bool gmp_allocation_set = [] {
    mp_set_memory_functions(gmp_allocate, gmp_reallocate, gmp_free);
    return true;
}();

// A big integer's GMP record, from the pool too.
mpz_class* new_big(const mpz_class& z) {
    return new (detail::pool_allocate(sizeof(mpz_class))) mpz_class(z);
}
void delete_big(mpz_class* z) {
    z->~mpz_class();
    detail::pool_free(z, sizeof(mpz_class));
}

// Exact as a double, unlike the largest int64_t, 2^63 - 1. Range checks therefore use this bound
// and exclude it at the top.
constexpr double kTwo63 = 9223372036854775808.0;  // 2^63

// Integer operand as a GMP value: borrows a Big, materialises a Small.
class ZView {
public:
    // n must be an integer, since anything that is not Small is read as Big. A Big is not copied,
    // so n must outlive the view and stay unchanged meanwhile.
    explicit ZView(const Num& n) {
        if (n.is_small()) {
            mpz_init_set_si(tmp_, n.small());
            p_ = tmp_;
            owned_ = true;
        } else {
            p_ = n.big().get_mpz_t();
        }
    }
    ~ZView() {
        if (owned_) mpz_clear(tmp_);
    }
    // A copy would clear tmp_ twice and keep a pointer into the other view.
    ZView(const ZView&) = delete;
    ZView& operator=(const ZView&) = delete;
    mpz_srcptr get() const { return p_; }

private:
    mpz_t tmp_;
    mpz_srcptr p_;
    bool owned_ = false;
};

// The negation is done unsigned because -INT64_MIN overflows int64_t; here it yields 2^63.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// Rounds (q + f) * 2^e0, where 0 <= f < 1 and `sticky` says f > 0, to the
// nearest double, ties to even, with gradual underflow and overflow to inf.
// When sticky is set q must carry at least two bits below the double's last
// place (callers pass 55 or more significant bits).
double round_scaled(uint64_t q, int64_t e0, bool sticky) {
    if (q == 0) return 0.0;
    const int bl = std::bit_width(q);
    const int64_t top = bl - 1 + e0;  // exponent of the leading bit
    if (top > 1023) return std::numeric_limits<double>::infinity();
    // Exponent of the last bit the result can hold: 53 significant bits for a normal double, fewer
    // once the floor of -1074 applies. With top = -1060 the floor leaves 15 bits.
    const int64_t lsb = std::max<int64_t>(top - 52, -1074);
    const int64_t drop = lsb - e0;
    // Nothing to drop means q has at most 53 bits, so both the conversion and the scaling are
    // exact. A sticky fraction would be lost here, hence the demand for extra bits: with 55 of
    // them drop is at least 2.
    if (drop <= 0) return std::ldexp(static_cast<double>(q), static_cast<int>(e0));
    if (drop > bl) return 0.0;  // below half of the smallest subnormal
    // drop can still be 64 when q uses all 64 bits, and shifting a 64-bit value by 64 is
    // undefined. In that case the whole of q is remainder.
    uint64_t m = drop >= 64 ? 0 : q >> drop;
    const uint64_t rem = drop >= 64 ? q : q & ((uint64_t{1} << drop) - 1);
    const uint64_t half = uint64_t{1} << (drop - 1);
    // An exact half goes to the even neighbour, but with sticky set the true value lies above half
    // and goes up. For q = 2^53 + 1 and e0 = 0, one bit drops, m = 2^52 is even and the result is
    // 2^53; for q = 2^53 + 3, m is odd and rounds up to give 2^53 + 4.
    if (rem > half || (rem == half && (sticky || (m & 1)))) ++m;
    // If rounding carried m up to 2^53 it is still exact, and ldexp gives the next power of two,
    // or infinity at the top of the range.
    return std::ldexp(static_cast<double>(m), static_cast<int>(lsb));
}

// Nearest double to an arbitrary integer (mpz_get_d truncates instead).
double mpz_to_double(mpz_srcptr z) {
    const int sign = mpz_sgn(z);
    if (sign == 0) return 0.0;
    const size_t bits = mpz_sizeinbase(z, 2);
    double r;
    if (bits > 1024) {
        r = std::numeric_limits<double>::infinity();
    } else if (bits <= 64) {
        // A limb is read from the absolute value, so the sign is put back at the end.
        r = round_scaled(mpz_getlimbn(z, 0), 0, false);
    } else {
        const mp_bitcnt_t shift = bits - 55;
        mpz_t top;
        mpz_init(top);
        mpz_tdiv_q_2exp(top, z, shift);  // |top| keeps the leading 55 bits
        const uint64_t q = mpz_getlimbn(top, 0);
        mpz_clear(top);
        // Any set bit below the cut makes the dropped part non-zero. The lowest set bit of a
        // negative number is where it is in its magnitude, so the sign does not matter. For 2^64 +
        // 1 the shift is 10 and the lowest set bit is 0, so sticky is set.
        const bool sticky = mpz_scan1(z, 0) < shift;
        r = round_scaled(q, static_cast<int64_t>(shift), sticky);
    }
    return sign < 0 ? -r : r;
}

// Nearest double to a / b for integers, b != 0.
double exact_quotient(mpz_srcptr a, mpz_srcptr b) {
    const bool neg = (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0);
    // Zero over a negative number gives -0.0, as the division of doubles in true_div does.
    if (mpz_sgn(a) == 0) return neg ? -0.0 : 0.0;
    const int64_t na = static_cast<int64_t>(mpz_sizeinbase(a, 2));
    const int64_t nb = static_cast<int64_t>(mpz_sizeinbase(b, 2));
    // |a/b| lies in [2^(na-nb-1), 2^(na-nb+1)).
    double r;
    // The lower bound is already 2^1024, beyond every finite double. The next test is its
    // counterpart: a quotient under 2^-1075 is less than half the smallest subnormal.
    if (na - nb - 1 >= 1024) {
        r = std::numeric_limits<double>::infinity();
    } else if (na - nb + 1 <= -1075) {
        r = 0.0;
    } else {
        // Scale so the integer quotient has 55 or 56 bits; the remainder is
        // the sticky bit.
        const int64_t s = 55 + nb - na;
        mpz_t num, den, q, rem;
        mpz_inits(num, den, q, rem, nullptr);
        mpz_abs(num, a);
        mpz_abs(den, b);
        // One side is always scaled up, never the other down, so no bit is lost before the
        // remainder is taken.
        if (s >= 0) {
            mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(s));
        } else {
            mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(-s));
        }
        mpz_tdiv_qr(q, rem, num, den);
        const uint64_t qi = mpz_getlimbn(q, 0);
        const bool sticky = mpz_sgn(rem) != 0;
        mpz_clears(num, den, q, rem, nullptr);
        r = round_scaled(qi, -s, sticky);
    }
    return neg ? -r : r;
}

// Exact comparison of an integer with a finite double.
std::partial_ordering cmp_int_double(const Num& i, double d) {
    // NaN and the infinities are settled first, because neither the cast to int64_t nor mpz_cmp_d
    // below can take a NaN, and an infinity has no integer part to compare.
    if (std::isnan(d)) return std::partial_ordering::unordered;
    if (std::isinf(d)) return d > 0 ? std::partial_ordering::less : std::partial_ordering::greater;
    if (i.is_small()) {
        const int64_t v = i.small();
        // Up to 2^53 each integer converts exactly. Beyond that conversion could round, and 2^53 +
        // 1 would compare equal to 2^53, so the double is brought to an integer instead.
        if (magnitude(v) <= (uint64_t{1} << 53)) return static_cast<double>(v) <=> d;
        const double t = std::trunc(d);
        // These two tests also keep the cast below in range; casting a double outside int64_t is
        // undefined.
        if (t >= kTwo63) return std::partial_ordering::less;
        if (t < -kTwo63) return std::partial_ordering::greater;
        const int64_t ti = static_cast<int64_t>(t);
        if (v != ti) return v <=> ti;
        return 0.0 <=> (d - t);  // equal integer parts: the fraction decides
    }
    // mpz_cmp_d compares exactly, fractional part included.
    const int c = mpz_cmp_d(i.big().get_mpz_t(), d);
    return c <=> 0;
}

std::string float_text(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    std::string out;
    // signbit also catches -0.0, which a test for d < 0 would miss; it prints as "-0.0".
    if (std::signbit(d)) out += '-';
    d = std::fabs(d);
    if (d == 0.0) return out + "0.0";

    // Shortest round-trip digits, nearest to the value, as d.ddde+XX.
    char buf[40];
    // 1234.5 comes out as "1.2345e+03", which the code below splits into digits "12345" and exp 3.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c != '.') digits += c;
    }
    int exp = 0;
    const std::string_view et = sci.substr(epos + 1);
    // from_chars accepts a minus but not a plus, so the plus is stepped over.
    std::from_chars(et.data() + (et[0] == '+' ? 1 : 0), et.data() + et.size(), exp);
    const int n = static_cast<int>(digits.size());

    // Plain notation for exponents -4 to 15, one case for each place of the point: 0.00012 (digits
    // "12", exp -4) gets three zeros after "0."; 1500 (digits "15", exp 3) gets two zeros and
    // ".0"; 1234.5 is split after four digits.
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exp - 1), '0');
            out += digits;
        } else if (n <= exp + 1) {
            out += digits;
            out.append(static_cast<size_t>(exp + 1 - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<size_t>(exp + 1));
            out += '.';
            out.append(digits, static_cast<size_t>(exp + 1));
        }
        return out;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    const int ae = exp < 0 ? -exp : exp;
    // The exponent has at least two digits, as in "1e-05" or "1.5e+20".
    if (ae < 10) out += '0';
    out += std::to_string(ae);
    return out;
}

enum class Op { Add, Sub, Mul };

Num arith(Op op, const Num& a, const Num& b) {
    // An integer operand is rounded to a double first, and one too large for a double becomes
    // infinity.
    if (a.is_float() || b.is_float()) {
        const double x = a.to_double(), y = b.to_double();
        switch (op) {
            case Op::Add: return Num::from_double(x + y);
            case Op::Sub: return Num::from_double(x - y);
            case Op::Mul: return Num::from_double(x * y);
        }
    }
    if (a.is_small() && b.is_small()) {
        int64_t r = 0;
        bool ovf = false;
        switch (op) {
            case Op::Add: ovf = __builtin_add_overflow(a.small(), b.small(), &r); break;
            case Op::Sub: ovf = __builtin_sub_overflow(a.small(), b.small(), &r); break;
            case Op::Mul: ovf = __builtin_mul_overflow(a.small(), b.small(), &r); break;
        }
        // On overflow r holds only the wrapped low bits, so it is thrown away and GMP repeats the
        // operation from the operands. 2^62 + 2^62 takes this path and ends as a Big.
        if (!ovf) return Num(r);
    }
    ZView x(a), y(b);
    mpz_class r;
    switch (op) {
        case Op::Add: mpz_add(r.get_mpz_t(), x.get(), y.get()); break;
        case Op::Sub: mpz_sub(r.get_mpz_t(), x.get(), y.get()); break;
        case Op::Mul: mpz_mul(r.get_mpz_t(), x.get(), y.get()); break;
    }
    return Num::from_mpz(r);
}

// Exact integer power for |base| >= 2 and a result of at most max_bits bits.
std::optional<Num> int_power(const Num& a, const Num& b, uint64_t max_bits) {
    if (!b.is_small()) return std::nullopt;  // at least 2^63 bits
    // power sends only non-negative exponents here, so the cast keeps the value.
    const uint64_t e = static_cast<uint64_t>(b.small());
    const uint64_t bl = a.bit_length();
    // The result has between (bl-1)*e+1 and bl*e bits.
    uint64_t lower;
    // The result has at least lower + 1 bits, so reaching max_bits already means too many. 2^100
    // with max_bits 100 has lower = 100 and is refused; it needs 101 bits.
    if (__builtin_mul_overflow(bl - 1, e, &lower) || lower >= max_bits) return std::nullopt;
    uint64_t upper;
    const bool upper_ovf = __builtin_mul_overflow(bl, e, &upper);
    if (upper_ovf || upper > max_bits) {
        // In between: estimate from log2|a| so that nothing much larger
        // than max_bits is ever computed; verify the size afterwards.
        long ex = 0;
        double m;
        if (a.is_small()) {
            int iex = 0;
            m = std::frexp(static_cast<double>(magnitude(a.small())), &iex);
            ex = iex;
        } else {
            m = mpz_get_d_2exp(&ex, a.big().get_mpz_t());
        }
        // 3^100 with max_bits 180 has bounds 100 and 200, so it lands here: 3 is 0.75 * 2^2, whose
        // log2 is about 1.585, giving an estimate of 158.5, and the power is computed.
        const double est = static_cast<double>(e) * (std::log2(std::fabs(m)) + static_cast<double>(ex));
        if (est > static_cast<double>(max_bits) + 1.0) return std::nullopt;
    }
    if (a.is_small()) {
        // Square-and-multiply in a word while it fits.
        int64_t base = a.small(), acc = 1;
        uint64_t k = e;
        bool ovf = false;
        while (true) {
            if (k & 1) ovf |= __builtin_mul_overflow(acc, base, &acc);
            k >>= 1;
            // Leaving before the next squaring matters: for 10^16 the base has just reached 10^16,
            // and squaring it again would report an overflow though the result fits.
            if (!k || ovf) break;
            ovf |= __builtin_mul_overflow(base, base, &base);
            if (ovf) break;
        }
        if (!ovf) return Num(acc);
    }
    ZView x(a);
    mpz_class r;
    mpz_pow_ui(r.get_mpz_t(), x.get(), static_cast<unsigned long>(e));
    if (mpz_sizeinbase(r.get_mpz_t(), 2) > max_bits) return std::nullopt;
    return Num::from_mpz(r);
}

// Zero code point of every run of ten decimal digits (general category Nd)
// in Unicode 15; each run holds the digits 0 to 9 in order.
constexpr char32_t kDigitZeros[] = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
    0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

// The digit value of c, or -1.
int digit_value(char32_t c) {
    // Besides being quick, this keeps the search below in bounds: what remains is greater than the
    // first table entry, so it - 1 exists.
    if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
    // Last run whose zero is <= c.
    const char32_t* end = kDigitZeros + std::size(kDigitZeros);
    // Needs kDigitZeros in ascending order. U+0665 finds 0x0660 and gives 5; U+066A finds the same
    // run but lies 10 past it, so it is no digit.
    const char32_t* it = std::upper_bound(kDigitZeros, end, c);
    const char32_t zero = *(it - 1);
    return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

// Unicode White_Space. The information separators U+001C..U+001F are not
// white space here: integer text with one of them at an edge is rejected.
bool is_space(char32_t c) {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

Num Num::from_mpz(const mpz_class& z) {
    if (z.fits_slong_p()) return Num(static_cast<int64_t>(z.get_si()));
    Num n;
    n.big_ = new_big(z);
    n.kind_ = Kind::Big;
    return n;
}

Num Num::from_decimal(std::string_view digits) {
    // Eighteen digits stay below 10^18 and so cannot overflow; nineteen can. The characters must
    // be ASCII digits, and empty text gives 0.
    if (digits.size() <= 18) {
        int64_t v = 0;
        for (char c : digits) v = v * 10 + (c - '0');
        return Num(v);
    }
    mpz_class z;
    const std::string s(digits);
    mpz_set_str(z.get_mpz_t(), s.c_str(), 10);
    return from_mpz(z);
}

Num Num::float_from_decimal(std::string_view text) {
    double d = 0.0;
    // from_chars ignores the locale, unlike strtod.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::fixed);
    // from_chars reports overflow and underflow with the same error and leaves d untouched, so the
    // text itself has to tell them apart.
    if (res.ec == std::errc::result_out_of_range) {
        // Too large when a non-zero digit precedes the point, else too small.
        bool big = false;
        for (char c : text) {
            if (c == '.') break;
            if (c >= '1' && c <= '9') big = true;
        }
        d = big ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return from_double(d);
}

void Num::copy_big(const Num& o) { big_ = new_big(*o.big_); }

Num& Num::assign_big(const Num& o) {
    if (this == &o) return *this;
    if (o.kind_ == Kind::Big) {
        if (kind_ == Kind::Big) {
            *big_ = *o.big_;
        } else {
            big_ = new_big(*o.big_);
            kind_ = Kind::Big;
        }
        return *this;
    }
    destroy();
    kind_ = o.kind_;
    small_ = o.small_;
    return *this;
}

Num& Num::assign_big(Num&& o) noexcept {
    if (this == &o) return *this;
    destroy();
    kind_ = o.kind_;
    small_ = o.small_;
    if (o.kind_ == Kind::Big) {
        big_ = o.big_;
        // Ownership has moved; resetting o keeps its destructor from deleting the same integer.
        o.kind_ = Kind::Small;
        o.small_ = 0;
    }
    return *this;
}

void Num::destroy() {
    if (kind_ == Kind::Big) {
        delete_big(big_);
        kind_ = Kind::Small;
        small_ = 0;
    }
}


double Num::to_double() const {
    switch (kind_) {
        case Kind::Small: return static_cast<double>(small_);  // rounds to nearest even
        case Kind::Big: return mpz_to_double(big_->get_mpz_t());
        case Kind::Float: return fl_;
    }
    return 0.0;
}

// A negative index counts from the end: with n = 5, -1 gives 4, -5 gives 0 and -6 gives nothing.
// With n = 0 no index is valid. Floats and Bigs are never indexes.
std::optional<size_t> Num::as_index_slow(size_t n) const {
    if (kind_ != Kind::Small) return std::nullopt;
    if (small_ >= 0) {
        if (static_cast<uint64_t>(small_) < n) return static_cast<size_t>(small_);
        return std::nullopt;
    }
    const uint64_t back = magnitude(small_);
    if (back <= n) return n - back;
    return std::nullopt;
}

std::string Num::to_string() const {
    switch (kind_) {
        case Kind::Small: {
            char buf[24];
            const auto res = std::to_chars(buf, buf + sizeof buf, small_);
            return std::string(buf, res.ptr);
        }
        case Kind::Big: return big_->get_str(10);
        case Kind::Float: return float_text(fl_);
    }
    return {};
}

Num add_slow(const Num& a, const Num& b) { return arith(Op::Add, a, b); }
Num sub_slow(const Num& a, const Num& b) { return arith(Op::Sub, a, b); }
Num mul_slow(const Num& a, const Num& b) { return arith(Op::Mul, a, b); }

// Integers also give a Float, so 6 / 3 is 2.0. A float division follows IEEE rules; in the large
// integer case b must not be zero, as exact_quotient cannot divide by it.
Num true_div(const Num& a, const Num& b) {
    if (a.is_float() || b.is_float()) return Num::from_double(a.to_double() / b.to_double());
    if (a.is_small() && b.is_small() && magnitude(a.small()) <= (uint64_t{1} << 53) &&
        magnitude(b.small()) <= (uint64_t{1} << 53)) {
        // Both exact as doubles, so one IEEE division rounds correctly.
        return Num::from_double(static_cast<double>(a.small()) / static_cast<double>(b.small()));
    }
    // Converting each side first would round twice and could overflow: 10^400 / 10^399 would be
    // infinity over infinity, while the exact path gives 10.0.
    ZView x(a), y(b);
    return Num::from_double(exact_quotient(x.get(), y.get()));
}

std::optional<Num> power(const Num& a, const Num& b, uint64_t max_bits) {
    // A Big is never zero, so testing it for greater than zero is enough.
    const bool b_nonneg = b.is_small() ? b.small() >= 0 : b.is_int() && mpz_sgn(b.big().get_mpz_t()) > 0;
    // A negative exponent leaves the integers and goes to pow: 2 to the power -1 is 0.5.
    if (a.is_int() && b.is_int() && b_nonneg) {
        // Comes before the look at the base, so 0 to the power 0 is 1.
        if (b.is_zero()) return Num(1);
        // These bases never grow, so they are answered for any exponent, even a Big one that
        // int_power would refuse. For -1 only the exponent's parity counts.
        if (a.is_small() && a.small() >= -1 && a.small() <= 1) {
            if (a.small() != -1) return a;  // 0 and 1
            const bool odd = b.is_small() ? (b.small() & 1) != 0 : mpz_odd_p(b.big().get_mpz_t()) != 0;
            return Num(odd ? -1 : 1);
        }
        return int_power(a, b, max_bits);
    }
    return Num::from_double(std::pow(a.to_double(), b.to_double()));
}

std::partial_ordering compare_slow(const Num& a, const Num& b) {
    if (a.is_small() && b.is_small()) return a.small() <=> b.small();
    if (a.is_float() && b.is_float()) return a.fl() <=> b.fl();
    // The helper takes the integer first, so the operands are swapped and comparing 0 with the
    // outcome turns it round again; unordered stays unordered.
    if (a.is_float()) return 0 <=> cmp_int_double(b, a.fl());
    if (b.is_float()) return cmp_int_double(a, b.fl());
    ZView x(a), y(b);
    return mpz_cmp(x.get(), y.get()) <=> 0;
}

std::optional<Num> Num::truncated() const {
    if (kind_ != Kind::Float) return *this;
    // NaN and the infinities have no integer part. Integers were returned unchanged above.
    if (!std::isfinite(fl_)) return std::nullopt;
    const double t = std::trunc(fl_);
    // -2^63 fits int64_t and 2^63 does not, hence the uneven bounds. -2.7 gives -2.
    if (t >= -kTwo63 && t < kTwo63) return Num(static_cast<int64_t>(t));
    mpz_class z;
    mpz_set_d(z.get_mpz_t(), t);  // exact: t is integral
    return from_mpz(z);
}

Num Num::negated() const {
    switch (kind_) {
        case Kind::Small:
            // The smallest int64_t has no positive counterpart in a word, so it goes on to GMP and
            // becomes the Big 2^63. Negating that Big returns to a word through from_mpz.
            if (small_ != std::numeric_limits<int64_t>::min()) return Num(-small_);
            break;
        case Kind::Big: break;
        case Kind::Float: return from_double(-fl_);
    }
    ZView x(*this);
    mpz_class r;
    mpz_neg(r.get_mpz_t(), x.get());
    return from_mpz(r);
}

uint64_t Num::bit_length() const {
    switch (kind_) {
        // The sign is ignored: -8 has 4 bits, and 0 has none.
        case Kind::Small: return static_cast<uint64_t>(std::bit_width(magnitude(small_)));
        case Kind::Big: return mpz_sizeinbase(big_->get_mpz_t(), 2);
        case Kind::Float: return 0;
    }
    return 0;
}

std::optional<Num> parse_integer_text(std::string_view utf8) {
    // Works on code points rather than bytes, since spaces and digits outside ASCII take several
    // bytes each.
    const auto decoded = decode_utf8(utf8);
    if (!decoded) return std::nullopt;
    const std::u32string& text = *decoded;
    size_t i = 0, end = text.size();
    while (i < end && is_space(text[i])) ++i;
    while (end > i && is_space(text[end - 1])) --end;
    bool neg = false;
    // One sign at most, with the digits right behind it: "- 5" and "+-5" fail in the loop below
    // because neither a space nor a sign is a digit.
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    std::string digits;
    digits.reserve(end - i);
    bool after_digit = false;  // an underscore needs a digit on its left...
    for (; i < end; ++i) {
        // "1_000" is accepted; "_1", "1__0" and "1_" are not.
        if (text[i] == '_') {
            if (!after_digit) return std::nullopt;
            after_digit = false;
            continue;
        }
        const int v = digit_value(text[i]);
        if (v < 0) return std::nullopt;
        // Digits of any script become ASCII, the form from_decimal expects.
        digits += static_cast<char>('0' + v);
        after_digit = true;
    }
    if (!after_digit) return std::nullopt;  // ...and on its right; also rejects ""
    Num n = Num::from_decimal(digits);
    // The magnitude is built first and then negated. "-9223372036854775808" passes through the Big
    // 2^63 and still ends as a Small.
    return neg ? n.negated() : n;
}

}  // namespace brelk
