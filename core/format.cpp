// Output side of the writer: Fortran edit descriptors and list-directed records, matching the
// characters gfortran writes (correctly rounded, ties to even on the exact binary value).
#include "core/format.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/format_edit.h"
#include "core/format_parse.h"

namespace korvid {
using namespace fmt_detail;

namespace fmt_detail {

// ---- Field buffer --------------------------------------------------------------------------

void Rec::put(const char* p, size_t n) {
    // pos can lie past the end of buf after X or T, or inside it after TL or T. A gap is filled
    // with blanks only when something is written behind it, and text inside the record is
    // overwritten in place: with buf "ab" and pos 5, putting "c" gives "ab   c".
    if (pos + n > buf.size()) {
        if (pos > buf.size()) buf.append(pos - buf.size(), ' ');
        buf.resize(pos + n);
    }
    std::memcpy(buf.data() + pos, p, n);
    pos += n;
}

// Follows the same cursor rules as put. Even with n == 0 a pending gap before pos is turned into
// blanks.
void Rec::fill(char c, size_t n) {
    if (pos + n > buf.size()) {
        if (pos > buf.size()) buf.append(pos - buf.size(), ' ');
        buf.resize(pos + n);
    }
    std::memset(buf.data() + pos, c, n);
    pos += n;
}

// Right-justifies text in w columns, or w asterisks when it does not fit. w==0: the text as is.
static void justify(Rec& r, const char* p, size_t n, int w) {
    if (w == 0) return r.put(p, n);
    // Overflow is shown as a full field of asterisks, so the columns after it keep their place.
    if (n > size_t(w)) return r.fill('*', size_t(w));
    r.fill(' ', size_t(w) - n);
    r.put(p, n);
}

// ---- Decimal digits ------------------------------------------------------------------------

constexpr int kMaxDigits = 340;

// nd significant digits of ax (finite, > 0), correctly rounded; ax = 0.D * 10^exp.
void sci_digits(double ax, int nd, char* dig, int& exp) {
    // Needs ax > 0 and nd of at least 1, and dig must hold nd characters. The buffer has room for
    // the digits, the point and an exponent such as e-308.
    char buf[kMaxDigits + 16];
    int p = nd > kMaxDigits ? kMaxDigits : nd;
    // The precision counts digits after the point, hence p - 1. For 12.34 and nd 3 the text is
    // "1.23e+01", giving dig "123" and exp 2. Rounding may carry into the exponent: 9.996 gives
    // "100" and exp 2.
    auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, p - 1);
    const char* q = buf;
    int k = 0;
    dig[k++] = *q++;
    if (*q == '.') ++q;
    while (*q != 'e') dig[k++] = *q++;
    ++q;
    int e = 0;
    // from_chars accepts a minus but no leading plus, so the plus is stepped over first.
    std::from_chars(*q == '+' ? q + 1 : q, res.ptr, e);
    while (k < nd) dig[k++] = '0';
    // The text has one digit before the point, while callers expect 0.D, so the exponent is one
    // higher.
    exp = e + 1;
}

// ---- Edits -----------------------------------------------------------------------------------

void edit_nonfinite(Rec& r, double x, int w, bool plus) {
    // NaN carries no sign, even when plus signs are switched on.
    if (std::isnan(x)) return justify(r, "NaN", 3, w);
    bool neg = std::signbit(x);
    bool sign = neg || plus;
    char s[16];
    size_t n = 0;
    if (sign) s[n++] = neg ? '-' : '+';
    // The long word needs 8 columns, or 9 with a sign: minus infinity in width 8 gives "-Inf"
    // after four blanks. Width 0 takes the short word as well.
    const char* word = w >= 8 + int(sign) ? "Infinity" : "Inf";
    std::memcpy(s + n, word, std::strlen(word));
    n += std::strlen(word);
    justify(r, s, n, w);
}

void edit_I(Rec& r, int64_t v, int w, bool has_m, int m, bool plus) {
    char s[48];
    size_t n = 0;
    // Negating in unsigned arithmetic gives the right magnitude for INT64_MIN too, which has no
    // positive int64_t counterpart.
    uint64_t a = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    char dig[24];
    int nd = 0;
    // With m == 0 a zero value has no digits at all, so the field comes out blank.
    if (!(has_m && m == 0 && v == 0)) {
        do {
            dig[nd++] = char('0' + a % 10);
            a /= 10;
        } while (a);
    }
    if (v < 0)
        s[n++] = '-';
    else if (plus && nd + (has_m ? m : 0) > 0)
        s[n++] = '+';
    if (has_m && m > nd) {
        // A minimum of up to 40 digits plus a sign fits s; a larger m is answered with asterisks.
        // Within the limit, I5.3 of 7 gives "  007".
        if (m > 40) return r.fill('*', size_t(w > 0 ? w : 1));
        for (int i = nd; i < m; ++i) s[n++] = '0';
    }
    while (nd) s[n++] = dig[--nd];
    // Returning here leaves the record untouched. Going through justify would turn a pending X or
    // T gap into blanks.
    if (n == 0 && w == 0) return;
    justify(r, s, n, w);
}

// Zw[.m]: the bits in hexadecimal; a negative integer shows its 32-bit two's complement when it
// fits 32 bits, else its 64-bit one.
void edit_Z(Rec& r, uint64_t bits, int w, bool has_m, int m) {
    char s[64];
    size_t n = 0;
    char dig[20];
    int nd = 0;
    // Digits are taken four bits at a time, lowest first, and written out in reverse below. As
    // with edit_I, m == 0 and a zero value leave a blank field.
    if (!(has_m && m == 0 && bits == 0)) {
        do {
            dig[nd++] = "0123456789ABCDEF"[bits & 15];
            bits >>= 4;
        } while (bits);
    }
    if (has_m && m > nd) {
        if (m > 40) return r.fill('*', size_t(w > 0 ? w : 1));
        for (int i = nd; i < m; ++i) s[n++] = '0';
    }
    while (nd) s[n++] = dig[--nd];
    if (n == 0 && w == 0) return;
    justify(r, s, n, w);
}

// The letter is written even for w of 1 or less; edit_item passes 1 for a missing or zero width.
void edit_L(Rec& r, bool v, int w) {
    if (w > 1) r.fill(' ', size_t(w - 1));
    r.put(v ? "T" : "F", 1);
}

void edit_A(Rec& r, std::string_view s, bool has_w, int w) {
    // Text shorter than the field is padded on the left, longer text keeps its leftmost
    // characters: "hello" gives "  hello" in A7 and "hel" in A3.
    if (!has_w || size_t(w) == s.size()) return r.put(s.data(), s.size());
    if (size_t(w) > s.size()) {
        r.fill(' ', size_t(w) - s.size());
        return r.put(s.data(), s.size());
    }
    r.put(s.data(), size_t(w));
}

// Fw.d with scale factor k; w==0 is the minimal-width form.
void edit_F(Rec& r, double x, int w, int d, int k, bool plus) {
    if (!std::isfinite(x)) return edit_nonfinite(r, x, w, plus);
    // The sign is read from the sign bit before rounding, so it stays when the digits round to
    // zero: -0.001 in F6.2 gives " -0.00".
    bool neg = std::signbit(x);
    double ax = std::fabs(x);
    if (d > kMaxDigits) d = kMaxDigits;
    if (k > 300 || k < -300) return r.fill('*', size_t(w > 0 ? w : 1));
    // With d + k negative there is no valid precision for to_chars, so the value itself is scaled
    // and k dropped: k = -3 and d = 2 print 5000 as 5.00. In other cases the point is moved in the
    // digit text, which keeps the rounding on the exact binary value.
    if (k != 0 && d + k < 0) {
        ax *= std::pow(10.0, k);
        k = 0;
    }
    // Digits with d+k decimals, then the point moved k places right.
    static thread_local char buf[2 * kMaxDigits + 400];
    // With k = 1 and d = 2, 1.23456 becomes "1.235" here; the digits "1235" with two of them
    // before the point then give 12.35.
    auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, d + k);
    if (res.ec != std::errc()) return r.fill('*', size_t(w > 0 ? w : 1));
    size_t len = size_t(res.ptr - buf);
    char* dot = static_cast<char*>(std::memchr(buf, '.', len));
    int ip;  // digits before the point
    // to_chars writes no point when d + k is 0. Otherwise the point is squeezed out, so that buf
    // holds digits alone; the ranges overlap, hence memmove.
    if (dot) {
        ip = int(dot - buf);
        std::memmove(dot, dot + 1, len - size_t(ip) - 1);
        --len;
    } else {
        ip = int(len);
    }
    ip += k;
    // buf[0..len) are the digits; the first ip of them are the integer part (ip may be <= 0).
    const char* dg = buf;
    int ndig = int(len);
    int lead = 0;  // zeros to put in front when ip < 0
    // A negative scale can push the point left of the first digit. With k = -2 and d = 4, 1.5
    // gives digits "150" and ip -1, so one zero goes in front and the result is 0.0150.
    if (ip < 0) {
        lead = -ip;
        ip = 0;
    }
    // Integer part without leading zeros.
    int start = 0;
    while (start < ip && start < ndig && dg[start] == '0') ++start;
    // Leading zeros were stepped over, so a value below 1 has no integer digits here and the zero
    // before the point becomes a separate decision.
    int int_len = ip - start;
    bool zero_int = int_len == 0;

    char s[2 * kMaxDigits + 420];
    size_t n = 0;
    if (neg)
        s[n++] = '-';
    else if (plus)
        s[n++] = '+';
    size_t need = n + size_t(int_len) + 1 + size_t(d);
    // The zero before the point is optional when decimals follow: 0.25 is "0.25" in F4.2, ".25" in
    // F3.2 and "**" in F2.2. With d == 0 it is required, since the field would otherwise hold no
    // digit. Width 0 leaves it out unless d is 0.
    bool want_zero = zero_int && (w == 0 ? d == 0 : need + 1 <= size_t(w) || d == 0);
    if (w > 0 && need + (zero_int && d == 0 ? 1 : 0) > size_t(w)) return r.fill('*', size_t(w));
    if (want_zero) s[n++] = '0';
    std::memcpy(s + n, dg + start, size_t(int_len));
    n += size_t(int_len);
    s[n++] = '.';
    for (int i = 0; i < lead && i < d; ++i) s[n++] = '0';
    int frac_from = ip;  // index in dg where the fraction begins
    for (int i = lead; i < d; ++i) {
        int j = frac_from + (i - lead);
        s[n++] = j < ndig ? dg[j] : '0';
    }
    justify(r, s, n, w);
}

// Ew.d[Ee], Dw.d, ESw.d, ENw.d with scale factor k (E and D only).
void edit_E(Rec& r, Op op, double x, int w, int d, int e, int k, bool plus) {
    if (!std::isfinite(x)) return edit_nonfinite(r, x, w, plus);
    bool neg = std::signbit(x);
    double ax = std::fabs(x);
    // Keeps room in dig for the extra integer digits of EN and the zero appended after a carry.
    if (d > kMaxDigits - 4) d = kMaxDigits - 4;
    // ES and EN fix the place of the point themselves, so a P scale factor has no effect on them.
    if (op == Op::ES || op == Op::EN) k = 0;
    char dig[kMaxDigits + 8];
    int ex = 0;
    int nint = 0;   // digits before the point
    int zeros = 0;  // zeros after the point, before the digits (negative scale)
    int nd;         // significant digits
    int shown;      // printed exponent
    if (op == Op::ES) {
        nd = d + 1;
        nint = 1;
    } else if (op == Op::EN) {
        nd = d + 3;
        nint = 1;
    } else if (k > 0) {
        // A positive scale puts k digits before the point and d - k + 1 after it, d + 1 in total.
        // 1PE12.4 of 1234.5 takes the digits "12345" and prints "  1.2345E+03". More than d + 1
        // integer digits cannot be supplied.
        if (k > d + 1) return r.fill('*', size_t(w));
        nd = d + 1;
        nint = k;
    } else {
        // A negative scale keeps d places after the point but spends -k of them on zeros, so d + k
        // significant digits remain.
        if (d + k <= 0) return r.fill('*', size_t(w));  // no significant digit would be shown
        nd = d + k;
        zeros = -k;
    }
    // Zero is handled apart because sci_digits needs a positive value; its exponent is printed as
    // 0.
    if (ax == 0) {
        if (op == Op::EN) nd = d + 1;
        std::memset(dig, '0', size_t(nd > 0 ? nd : 1));
        shown = 0;
    } else {
        if (op == Op::EN) {
            // The exponent comes from the value rounded to d+3 digits; a carry in the final
            // rounding (99.995 -> 100.00) adds an integer digit instead of changing the exponent.
            sci_digits(ax, d + 3, dig, ex);
            int sx = ex - 1;
            // The remainder is made non-negative so that small values group correctly as well. For
            // 0.05, sx is -2, which gives two integer digits and the exponent -3: 50.00E-03 with d
            // = 2.
            nint = ((sx % 3) + 3) % 3 + 1;
            nd = nint + d;
            int ex2;
            sci_digits(ax, nd, dig, ex2);
            // After a carry the digits stand for a value ten times larger in scale, so one more
            // digit is needed to keep d decimals. With d = 2, 99.996 yields "1000", extended to
            // "10000" and printed as 100.00E+00.
            if (ex2 != ex) {
                dig[nd] = '0';
                ++nint;
            }
            shown = sx - (sx % 3 + 3) % 3;
        } else {
            sci_digits(ax, nd, dig, ex);
            // sci_digits returns the form 0.D, so each digit placed before the point lowers the
            // printed exponent by one.
            shown = op == Op::ES ? ex - 1 : ex - k;
        }
    }
    // Exponent field.
    char et[40];  // letter, sign and up to 30 digits
    size_t en = 0;
    int ae = shown < 0 ? -shown : shown;
    char letter = op == Op::D ? 'D' : 'E';
    int edig;
    if (e == 0) {
        // Without an explicit exponent width the exponent part takes four columns. Three-digit
        // exponents drop the letter to stay within them: 1E150 in E12.4 gives "  0.1000+151".
        if (ae <= 99) {
            et[en++] = letter;
            edig = 2;
        } else if (ae <= 999) {
            edig = 3;
        } else {
            return r.fill('*', size_t(w));
        }
    } else {
        if (e > 30) return r.fill('*', size_t(w));
        int lim = 1;
        for (int i = 0; i < e && lim <= 100000; ++i) lim *= 10;
        // For e up to 5, lim is 10 to the power e, so E12.4E1 cannot show exponent 10 and gives
        // asterisks. Wider fields need no test, as the exponents of a double are far shorter.
        if (e <= 5 && ae >= lim) return r.fill('*', size_t(w));
        et[en++] = letter;
        // tmp takes at most 9 digits; for a wider exponent field the remaining places are filled
        // with zeros in front.
        edig = e > 9 ? 9 : e;
    }
    et[en++] = shown < 0 ? '-' : '+';
    {
        char tmp[12];
        int t = 0;
        int a = ae;
        for (int i = 0; i < edig; ++i) {
            tmp[t++] = char('0' + a % 10);
            a /= 10;
        }
        if (e > 9)
            for (int i = 9; i < e; ++i) et[en++] = '0';
        while (t) et[en++] = tmp[--t];
    }
    // Mantissa.
    char s[kMaxDigits + 40];
    size_t n = 0;
    if (neg)
        s[n++] = '-';
    else if (plus)
        s[n++] = '+';
    int frac = (k > 0 && (op == Op::E || op == Op::D)) ? d - k + 1 : d;
    size_t need = n + size_t(nint) + 1 + size_t(frac) + en;
    // The zero before the point appears only when a column is left for it: 0.1234E+01 fits E10.4,
    // while E9.4 shows .1234E+01.
    bool lead_zero = nint == 0 && need + 1 <= size_t(w);
    if (need > size_t(w)) return r.fill('*', size_t(w));
    if (lead_zero) s[n++] = '0';
    std::memcpy(s + n, dig, size_t(nint));
    n += size_t(nint);
    s[n++] = '.';
    for (int i = 0; i < zeros && i < frac; ++i) s[n++] = '0';
    for (int i = zeros; i < frac; ++i) s[n++] = dig[nint + i - zeros];
    std::memcpy(s + n, et, en);
    n += en;
    justify(r, s, n, w);
}

// Gw.d[Ee] for a real: F editing with trailing blanks when the magnitude suits, else E.
void edit_G(Rec& r, double x, int w, int d, int e, int k, bool plus) {
    if (!std::isfinite(x)) return edit_nonfinite(r, x, w, plus);
    // Columns kept blank behind the F form, equal to the width of the exponent part, so that F and
    // E values line up in a table.
    int nb = e > 0 ? e + 2 : 4;
    double ax = std::fabs(x);
    int ex;
    if (ax == 0) {
        ex = 1;
    } else {
        char dig[kMaxDigits + 8];
        // The choice of form rests on the value rounded to d digits: with d = 4, 0.099999 rounds
        // to 0.1000, so ex is 0 and F form is used.
        sci_digits(ax, d > 0 ? d : 1, dig, ex);
    }
    // The decimals shrink as the integer part grows, keeping d significant digits: G12.4 of 12.34
    // is edited as F8.2 and followed by four blanks. The scale factor is not applied in this
    // branch, only in the E form.
    if (d > 0 && ex >= 0 && ex <= d && w - nb > 0) {
        edit_F(r, x, w - nb, ax == 0 ? d - 1 : d - ex, 0, plus);
        r.fill(' ', size_t(nb));
        return;
    }
    edit_E(r, Op::E, x, w, d, e, k, plus);
}

// G0 and G0.d: F form when the magnitude suits, else E form with as few exponent digits as
// needed, without blanks either way.
void edit_G0(Rec& r, double x, int d, bool plus) {
    if (!std::isfinite(x)) return edit_nonfinite(r, x, 0, plus);
    if (d <= 0) d = 1;
    double ax = std::fabs(x);
    int ex = 1;
    char dig[kMaxDigits + 8];
    if (ax != 0) sci_digits(ax, d, dig, ex);
    // The number is edited in a scratch record with columns to spare, then copied without its
    // leading blanks to the current position of r.
    Rec tmp;
    if (ex >= 0 && ex <= d) {
        edit_F(tmp, x, d + 6, ax == 0 ? d - 1 : d - ex, 0, plus);
    } else {
        int ae = ex < 0 ? -ex : ex;
        // With a scale of 0 the printed exponent equals ex, so its digit count can be fixed
        // beforehand: 1E20 with d = 17 has ex 21 and ends in E+21.
        int e = ae >= 100 ? 3 : ae >= 10 ? 2 : 1;
        edit_E(tmp, Op::E, x, d + e + 8, d, e, 0, plus);
    }
    size_t a = tmp.buf.find_first_not_of(' ');
    if (a != std::string::npos) r.put(tmp.buf.data() + a, tmp.buf.size() - a);
}

// The list-directed form of a real: 17 significant digits, F form in 20 columns followed by
// 5 blanks when 0.1 <= |x| < 1e17 (after rounding), else 1P E form with a 3-digit exponent in 25.
void list_real(Rec& r, double x) {
    if (!std::isfinite(x)) return edit_nonfinite(r, x, 25, false);
    double ax = std::fabs(x);
    int ex = 1;
    char dig[24];
    if (ax != 0) sci_digits(ax, 17, dig, ex);
    if (ex >= 0 && ex <= 17) {
        // Twenty columns hold the longest case exactly: sign, zero, point and 17 decimals for a
        // negative value between 0.1 and 1.
        edit_F(r, x, 20, ax == 0 ? 16 : 17 - ex, 0, false);
        r.fill(' ', 5);
        return;
    }
    edit_E(r, Op::E, x, 25, 16, 3, 1, false);
}

}  // namespace fmt_detail

namespace {

// One scalar drawn from the item list.
struct Item {
    enum Kind { Int, Real, Str, Bool } kind = Int;
    int64_t i = 0;
    double r = 0;
    std::string_view s;
    bool b = false;
};

// Walks the items, one element of a span at a time.
class Items {
  public:
    // Keeps pointers into the caller's item list, which must outlive the walk.
    Items(const FArg* b, const FArg* e) : it_(b), end_(e) {}
    bool more() {
        // Steps over used-up and empty spans, so an empty vector in the list counts as no item.
        // The size size_t(-1) marks a scalar, which is still unread while it_ points at it.
        while (it_ != end_) {
            size_t n = span_size(it_->value());
            if (n == size_t(-1) || sub_ < n) return true;
            ++it_;
            sub_ = 0;
        }
        return false;
    }
    // Call more() first: it moves on from a finished span, and next() itself checks neither the
    // end of the list nor the span's bounds. String items are views, not copies.
    Item next() {
        Item out;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, int64_t>) {
                    out.kind = Item::Int;
                    out.i = v;
                } else if constexpr (std::is_same_v<T, double>) {
                    out.kind = Item::Real;
                    out.r = v;
                } else if constexpr (std::is_same_v<T, std::string_view>) {
                    out.kind = Item::Str;
                    out.s = v;
                } else if constexpr (std::is_same_v<T, bool>) {
                    out.kind = Item::Bool;
                    out.b = v;
                } else if constexpr (std::is_same_v<T, std::span<const double>>) {
                    out.kind = Item::Real;
                    out.r = v[sub_];
                } else if constexpr (std::is_same_v<T, std::span<const std::string>>) {
                    out.kind = Item::Str;
                    out.s = v[sub_];
                } else {
                    out.kind = Item::Int;
                    out.i = int64_t(v[sub_]);
                }
            },
            it_->value());
        // A scalar is finished after one read. In a span only sub_ advances, and more() moves to
        // the next argument once the span runs out.
        if (span_size(it_->value()) == size_t(-1)) {
            ++it_;
        } else {
            ++sub_;
        }
        return out;
    }

  private:
    static size_t span_size(const FArg::Value& v) {
        return std::visit(
            [](const auto& x) -> size_t {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                              std::is_same_v<T, std::string_view> || std::is_same_v<T, bool>)
                    return size_t(-1);
                else
                    return x.size();
            },
            v);
    }
    const FArg* it_;
    const FArg* end_;
    size_t sub_ = 0;
};

void bad_format(const Format& f, std::string_view text) {
    std::fprintf(stderr, "korvid: bad format %.*s: %s\n", int(text.size()), text.data(), f.error.c_str());
}

// The answer to an item whose type does not suit the descriptor: the field is filled with
// asterisks, a single one without a width, and output goes on.
void stars(Rec& r, const Tok& t) { r.fill('*', size_t(t.has_w && t.w > 0 ? t.w : 1)); }

void edit_item(Rec& r, const Tok& t, const Item& it, int k, bool plus) {
    switch (t.op) {
        case Op::I:
            if (it.kind != Item::Int) return stars(r, t);
            return edit_I(r, it.i, t.w, t.has_m, t.m, plus);
        case Op::Z: {
            uint64_t bits;
            if (it.kind == Item::Int) {
                // Integers arrive widened to 64 bits, so -1 would print sixteen digits; narrowing
                // it to 32 bits first gives FFFFFFFF.
                bits = it.i >= INT32_MIN && it.i <= INT32_MAX ? uint64_t(uint32_t(int32_t(it.i))) : uint64_t(it.i);
            } else if (it.kind == Item::Real) {
                // A real shows its bit pattern, not its value converted to an integer.
                std::memcpy(&bits, &it.r, sizeof bits);
            } else {
                return stars(r, t);
            }
            return edit_Z(r, bits, t.w, t.has_m, t.m);
        }
        case Op::F:
        case Op::E:
        case Op::ES:
        case Op::EN:
        case Op::D: {
            if (it.kind != Item::Real && it.kind != Item::Int) return stars(r, t);
            double x = it.kind == Item::Real ? it.r : double(it.i);
            if (t.op == Op::F) return edit_F(r, x, t.w, t.d, k, plus);
            return edit_E(r, t.op, x, t.w, t.d, t.e, k, plus);
        }
        case Op::G:
            switch (it.kind) {
                case Item::Int:
                    return edit_I(r, it.i, t.w, false, 0, plus);
                case Item::Bool:
                    return edit_L(r, it.b, t.w == 0 ? 1 : t.w);
                case Item::Str:
                    return edit_A(r, it.s, t.w > 0, t.w);
                case Item::Real:
                    if (t.w > 0) return edit_G(r, it.r, t.w, t.d, t.e, k, plus);
                    // A plain G0 uses 17 digits, enough to read the same double back.
                    return edit_G0(r, it.r, t.has_d ? t.d : 17, plus);
            }
            return;
        case Op::L:
            if (it.kind != Item::Bool) return stars(r, t);
            return edit_L(r, it.b, t.w == 0 ? 1 : t.w);
        case Op::A:
            if (it.kind != Item::Str) return stars(r, t);
            return edit_A(r, it.s, t.has_w, t.w);
        default:
            return;
    }
}

// Runs format control over the items; sink(record, newline) receives each finished record;
// newline is false for records of a format holding '$' (the next output continues the line).
template <class Sink>
void run_output(std::string_view text, const FArg* b, const FArg* e, Sink&& sink) {
    // A format that did not parse is reported on stderr and sink is not called, so the caller gets
    // no record at all.
    const Format& f = cached_format(text);
    if (!f.ok) {
        bad_format(f, text);
        return;
    }
    // One record per thread is reused to spare allocations. The view handed to sink lasts only
    // until the clear that follows, so a sink must copy or write it at once.
    thread_local Rec rec;
    rec.buf.clear();
    rec.pos = 0;
    Items items(b, e);
    struct Frame {
        int32_t open, left;
    };
    Frame stack[34];
    int sp = 0;
    // The scale factor and the sign mode are set outside the loop, so they stay in force across
    // new records and when the format is run again.
    int k = 0;
    bool plus = false;
    bool consumed = false;
    size_t pc = 1;
    // A format holding '$' leaves every line open except those ended by '/'.
    auto end_record = [&](bool slash) {
        sink(std::string_view(rec.buf), slash || !f.has_dollar);
        rec.buf.clear();
        rec.pos = 0;
    };
    for (;;) {
        const Tok& t = f.toks[pc];
        switch (t.op) {
            case Op::Open:
                stack[sp++] = {int32_t(pc), t.rep};
                ++pc;
                break;
            case Op::Close:
                if (t.match == 0) {
                    // At the final parenthesis the format is run again while items remain: (2I3)
                    // with 1, 2, 3 gives "  1  2" and "  3". The test on consumed and
                    // revert_has_data ends the run when a pass takes no item; without it such a
                    // format would loop forever.
                    if (!items.more() || !consumed || !f.revert_has_data) goto done;
                    end_record(false);
                    consumed = false;
                    pc = f.revert == 0 ? 1 : size_t(f.revert);
                    sp = 0;
                    break;
                }
                // left counts the passes still due, the current one included, so a group with
                // repeat count 3 runs three times before its frame is dropped.
                if (--stack[sp - 1].left > 0) {
                    pc = size_t(stack[sp - 1].open) + 1;
                } else {
                    --sp;
                    ++pc;
                }
                break;
            case Op::Slash:
                // Two slashes in a row end two records, the second of them empty.
                for (int i = 0; i < t.rep; ++i) end_record(true);
                ++pc;
                break;
            case Op::Dollar:
                ++pc;
                break;
            case Op::Colon:
                // Stops before the text that follows once the items are used up: (3(I2,:,','))
                // with 1 and 2 gives " 1, 2", without a trailing comma.
                if (!items.more()) goto done;
                ++pc;
                break;
            case Op::Lit:
                rec.put(f.lits.data() + t.lit_off, size_t(t.lit_len));
                ++pc;
                break;
            case Op::X:
            case Op::TR:
                // Only the position moves. The blanks appear when a later edit writes behind them,
                // so an X at the end of a record leaves nothing.
                rec.pos += size_t(t.n), ++pc;
                break;
            case Op::TL:
                // Moving left stops at the first column. Text already in the record stays until
                // something is written over it.
                rec.pos = size_t(t.n) > rec.pos ? 0 : rec.pos - size_t(t.n), ++pc;
                break;
            case Op::T:
                rec.pos = size_t(t.n - 1), ++pc;
                break;
            case Op::P:
                k = t.n, ++pc;
                break;
            case Op::SP:
                plus = true, ++pc;
                break;
            case Op::SS:
            case Op::S:
                plus = false, ++pc;
                break;
            case Op::BN:
            case Op::BZ:
                ++pc;
                break;
            default:
                for (int i = 0; i < t.rep; ++i) {
                    // Running out of items ends the format at this descriptor, but text before it
                    // has already been written: ('x=',I3) without items gives "x=".
                    if (!items.more()) goto done;
                    edit_item(rec, t, items.next(), k, plus);
                    consumed = true;
                }
                ++pc;
                break;
        }
    }
done:
    // The last record is delivered even when it is empty.
    end_record(false);
}

// The entries are atomic because units may be bound and written from different threads. Unit 6
// starts out on standard output.
struct UnitTable {
    std::atomic<std::FILE*> stream[100];
    std::atomic<bool> warned[100];
    UnitTable() {
        for (int i = 0; i < 100; ++i) {
            stream[i] = nullptr;
            warned[i] = false;
        }
        stream[6] = stdout;
    }
};
UnitTable& units() {
    // Built on first use, so output from the constructors of static objects finds a ready table.
    static UnitTable t;
    return t;
}

// The stream a record for this unit goes to; unbound units other than 6 go to stderr after a
// one-line warning (once per unit).
std::FILE* target(int unit) {
    std::FILE* fp = unit_stream(unit);
    if (fp) return fp;
    bool in_range = unit >= 0 && unit < 100;
    // exchange returns the old flag, so of several threads only one prints the warning. A unit
    // outside 0 to 99 has no flag and is reported on each call.
    if (!in_range || !units().warned[unit].exchange(true))
        std::fprintf(stderr, "korvid: no file is bound to unit %d; its records go to standard error\n", unit);
    return stderr;
}

void list_items(Rec& r, const FArg* b, const FArg* e) {
    Items items(b, e);
    // An empty list writes an empty record; otherwise the record starts with one blank.
    r.buf.assign(items.more() ? 1 : 0, ' ');
    // The position must follow the leading blank, as the first item would otherwise overwrite it;
    // it also resets a record reused from an earlier call.
    r.pos = r.buf.size();
    bool first = true;
    bool prev_str = false;
    while (items.more()) {
        Item it = items.next();
        bool str = it.kind == Item::Str;
        // Neighbouring strings are joined without a blank, other neighbours get one: "a", "b", 1
        // gives " ab", a blank and the 1 in 11 columns.
        if (!first && !(str && prev_str)) r.put(" ", 1);
        switch (it.kind) {
            case Item::Int:
                // 11 columns hold a 32-bit integer with its sign, and 20 hold the longest 64-bit
                // one.
                edit_I(r, it.i, it.i >= INT32_MIN && it.i <= INT32_MAX ? 11 : 20, false, 0, false);
                break;
            case Item::Real:
                list_real(r, it.r);
                break;
            case Item::Str:
                r.put(it.s.data(), it.s.size());
                break;
            case Item::Bool:
                r.put(it.b ? "T" : "F", 1);
                break;
        }
        first = false;
        prev_str = str;
    }
}

}  // namespace

// The constructors reduce their argument to a 64-bit integer, a double, a bool, a string view or a
// span. Views and spans do not own their data, so strings and vectors passed as items must live
// until the formatting call returns.
FArg::FArg(int v) : v_(int64_t(v)) {}
FArg::FArg(long v) : v_(int64_t(v)) {}
FArg::FArg(long long v) : v_(int64_t(v)) {}
FArg::FArg(unsigned v) : v_(int64_t(v)) {}
FArg::FArg(unsigned long v) : v_(int64_t(v)) {}
FArg::FArg(unsigned long long v) : v_(int64_t(v)) {}
FArg::FArg(short v) : v_(int64_t(v)) {}
// Widening is exact, so the float's own rounding shows: 0.1f prints as 0.10000000149011612 with 17
// digits.
FArg::FArg(float v) : v_(double(v)) {}
FArg::FArg(double v) : v_(v) {}
FArg::FArg(bool v) : v_(v) {}
FArg::FArg(const char* v) : v_(std::string_view(v)) {}
FArg::FArg(const std::string& v) : v_(std::string_view(v)) {}
FArg::FArg(std::string_view v) : v_(v) {}
// Takes the full 8 characters, trailing blanks included.
FArg::FArg(const Word8& v) : v_(std::string_view(v.c, 8)) {}
FArg::FArg(std::span<const double> v) : v_(v) {}
FArg::FArg(std::span<double> v) : v_(std::span<const double>(v)) {}
FArg::FArg(const std::vector<double>& v) : v_(std::span<const double>(v)) {}
FArg::FArg(std::span<const int32_t> v) : v_(v) {}
FArg::FArg(std::span<int32_t> v) : v_(std::span<const int32_t>(v)) {}
FArg::FArg(const std::vector<int32_t>& v) : v_(std::span<const int32_t>(v)) {}
FArg::FArg(std::span<const int64_t> v) : v_(v) {}
FArg::FArg(const std::vector<int64_t>& v) : v_(std::span<const int64_t>(v)) {}
FArg::FArg(std::span<const std::string> v) : v_(v) {}
FArg::FArg(const std::vector<std::string>& v) : v_(std::span<const std::string>(v)) {}

std::vector<std::string> fformat_records(std::string_view format, std::initializer_list<FArg> items) {
    std::vector<std::string> out;
    bool join = false;  // the previous record ended without a newline
    // A record that ended without a newline is continued by the next one: (I2,$) with 1 and 2
    // gives the single string " 1 2". join starts false, so out has an element before back() is
    // used.
    run_output(format, items.begin(), items.end(), [&](std::string_view r, bool newline) {
        if (join)
            out.back().append(r);
        else
            out.emplace_back(r);
        join = !newline;
    });
    return out;
}

std::string fformat(std::string_view format, std::initializer_list<FArg> items) {
    std::string out;
    bool first = true;
    bool join = false;
    run_output(format, items.begin(), items.end(), [&](std::string_view r, bool newline) {
        // Newlines go between records and not after the last, unlike fwrite_records, which ends
        // the last line too unless the format holds '$'.
        if (!first && !join) out.push_back('\n');
        out.append(r);
        first = false;
        join = !newline;
    });
    return out;
}

std::string lformat(std::initializer_list<FArg> items) {
    Rec r;
    list_items(r, items.begin(), items.end());
    return std::move(r.buf);
}

std::FILE* unit_stream(int unit) {
    if (unit < 0 || unit >= 100) return nullptr;
    std::FILE* fp = units().stream[unit];
    // Unit 6 falls back to standard output even after it was bound to a null stream.
    if (!fp && unit == 6) return stdout;
    return fp;
}

void set_unit_stream(int unit, std::FILE* stream) {
    if (unit < 0 || unit >= 100) {
        std::fprintf(stderr, "korvid: unit %d is outside 0..99 and cannot be bound\n", unit);
        return;
    }
    // A null stream unbinds the unit. The stream is neither closed nor flushed here, so both the
    // old and the new one stay the caller's to close.
    units().stream[unit] = stream;
    // Clearing the flag lets the warning appear once more if the unit is later left unbound.
    units().warned[unit] = false;
}

void fwrite_records(int unit, std::string_view format, std::initializer_list<FArg> items) {
    // The stream is looked up once, so the records of one call stay together on it even if the
    // unit is bound elsewhere meanwhile.
    std::FILE* fp = target(unit);
    run_output(format, items.begin(), items.end(), [&](std::string_view r, bool newline) {
        std::fwrite(r.data(), 1, r.size(), fp);
        // Without the newline the line stays open in the stream, and the next write to this unit
        // continues it.
        if (newline) std::fputc('\n', fp);
    });
}

void lwrite_record(int unit, std::initializer_list<FArg> items) {
    std::FILE* fp = target(unit);
    thread_local Rec r;
    list_items(r, items.begin(), items.end());
    std::fwrite(r.buf.data(), 1, r.buf.size(), fp);
    std::fputc('\n', fp);
}

}  // namespace korvid
