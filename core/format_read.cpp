// Input side of the writer: formatted reads of one record.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/format.h"
#include "core/format_parse.h"

namespace korvid {
using namespace fmt_detail;

namespace {

// One scalar destination drawn from the read list.
struct Dest {
    enum Kind { I32, I64, Real, Str, Bool } kind;
    // The type behind p is known only from kind, and fread_record casts on the strength of it, so
    // the two must be set together.
    void* p;
};

// Walks the read list one scalar at a time, giving out the elements of a span singly. The order of
// calls matters: next() leaves a used-up span in place, and it is more() that steps over it.
class Dests {
  public:
    Dests(const FReadItem* b, const FReadItem* e) : it_(b), end_(e) {}
    bool more() {
        while (it_ != end_) {
            const auto& t = it_->target;
            // size_t(-1) marks a target that is a single pointer, which is available as long as
            // it_ stands on it. An empty span fails the test below and is skipped.
            size_t n = std::holds_alternative<std::span<double>>(t)    ? std::get<std::span<double>>(t).size()
                       : std::holds_alternative<std::span<int32_t>>(t) ? std::get<std::span<int32_t>>(t).size()
                                                                       : size_t(-1);
            if (n == size_t(-1) || sub_ < n) return true;
            ++it_;
            sub_ = 0;
        }
        return false;
    }
    // Needs a preceding more() that returned true, since neither end_ nor the span's size is
    // checked here. A scalar moves it_ on at once, while a span only raises sub_.
    Dest next() {
        const auto& t = it_->target;
        Dest d{Dest::I32, nullptr};
        if (auto* s = std::get_if<std::span<double>>(&t)) {
            d = {Dest::Real, &(*s)[sub_++]};
            return d;
        }
        if (auto* s = std::get_if<std::span<int32_t>>(&t)) {
            d = {Dest::I32, &(*s)[sub_++]};
            return d;
        }
        if (auto* p = std::get_if<int32_t*>(&t)) d = {Dest::I32, *p};
        if (auto* p = std::get_if<int64_t*>(&t)) d = {Dest::I64, *p};
        if (auto* p = std::get_if<double*>(&t)) d = {Dest::Real, *p};
        if (auto* p = std::get_if<std::string*>(&t)) d = {Dest::Str, *p};
        if (auto* p = std::get_if<bool*>(&t)) d = {Dest::Bool, *p};
        ++it_;
        return d;
    }

  private:
    const FReadItem* it_;
    const FReadItem* end_;
    // Index of the next element in the span at it_; back to 0 when more() leaves that span.
    size_t sub_ = 0;
};

// The field's characters with blanks dropped (or made zeros under BZ). Returns false on overlong fields.
bool squeeze(std::string_view f, bool bz, char* out, size_t cap, size_t& n) {
    n = 0;
    // Leading blanks are dropped in both modes, so bz matters only after the first nonblank. The
    // field "  1 2 " becomes 12 without bz and 1020 with it. An all-blank field succeeds with n =
    // 0, which the numeric readers take as zero.
    size_t first = f.find_first_not_of(' ');
    if (first == std::string_view::npos) return true;
    for (size_t i = first; i < f.size(); ++i) {
        char c = f[i];
        if (c == ' ' || c == '\t') {
            if (!bz) continue;
            c = '0';
        }
        // The limit counts characters kept, not the field width, so a wide field that is mostly
        // blank still fits when bz is off.
        if (n >= cap) return false;
        out[n++] = c;
    }
    return true;
}

// Blank fields give 0, but a sign with no digits is refused, unlike in read_real. v is written
// only on success.
bool read_int(std::string_view f, bool bz, int64_t& v) {
    char s[128];
    size_t n;
    if (!squeeze(f, bz, s, sizeof s, n)) return false;
    if (n == 0) {
        v = 0;
        return true;
    }
    size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == n) return false;
    uint64_t a = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        // Tested before the multiplication so that a cannot wrap: the largest value let through is
        // 922337203685477580, and ten times that plus 9 still fits in 64 unsigned bits.
        if (a > (uint64_t(1) << 63) / 10) return false;
        a = a * 10 + uint64_t(s[i] - '0');
    }
    // The negative side reaches one further, so -9223372036854775808 is accepted and
    // +9223372036854775808 is not.
    if (a > (uint64_t(1) << 63) - (neg ? 0 : 1)) return false;
    v = neg ? int64_t(0 - a) : int64_t(a);
    return true;
}

// Only a is folded to upper case, so b must already be given in capitals.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// A real field: d is the implied fraction length when no point is written; k the scale factor.
bool read_real(std::string_view f, int d, int k, bool bz, double& v) {
    char s[256];
    size_t n;
    if (!squeeze(f, bz, s, sizeof s, n)) return false;
    if (n == 0) {
        v = 0;
        return true;
    }
    size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    std::string_view rest(s + i, n - i);
    if (equal_nocase(rest, "INF") || equal_nocase(rest, "INFINITY")) {
        v = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equal_nocase(rest, "NAN")) {
        v = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (i == n) {  // a lone sign reads as zero, as gfortran does
        v = neg ? -0.0 : 0.0;
        return true;
    }
    // The digits are gathered without their point, and frac counts those that followed it. "12.50"
    // leaves dig = 1250 and frac = 2; the point comes back later as a power of ten.
    char dig[256];
    size_t nd = 0;
    bool point = false;
    int frac = 0;
    for (; i < n; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            dig[nd++] = c;
            if (point) ++frac;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (nd == 0) return false;
    bool has_exp = false;
    long ex = 0;
    if (i < n) {
        char c = char(std::toupper(static_cast<unsigned char>(s[i])));
        // The exponent letter may be left out if a sign is there, so "1.5+3" reads like "1.5E+3".
        // A bare sign is not consumed here; the sign test below takes it.
        if (c == 'E' || c == 'D' || c == 'Q')
            ++i;
        else if (c != '+' && c != '-')
            return false;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            eneg = s[i] == '-';
            ++i;
        }
        if (i == n) return false;
        for (; i < n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            // Digits past this bound are still checked but no longer added, which holds ex below
            // 1000000 and keeps a very long exponent from overflowing.
            if (ex < 100000) ex = ex * 10 + (s[i] - '0');
        }
        if (eneg) ex = -ex;
        has_exp = true;
    }
    // A written point overrides d, and a written exponent switches off k. With d = 2 and k = 0,
    // "12345" gives scale -2 and 123.45; "1.5E3" gives 15 with scale 2, or 1500; with k = 1,
    // "12.5" gives 125 with scale -2, or 1.25.
    long scale = ex - (point ? frac : d) - (has_exp ? 0 : k);
    char buf[300];
    std::memcpy(buf, dig, nd);
    size_t bn = nd;
    buf[bn++] = 'e';
    auto r = std::to_chars(buf + bn, buf + sizeof buf, scale);
    double x = 0;
    auto res = std::from_chars(buf, r.ptr, x);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a value.
        bool any = false;
        for (size_t j = 0; j < nd; ++j) any = any || dig[j] != '0';
        // The sign of scale tells the two cases apart. At most 256 digits are held, so with a
        // negative scale the value is below 1e256 and can only have underflowed; with scale 0 or
        // more, a nonzero digit string is at least 1 and can only have overflowed.
        if (!any || scale < 0)
            x = 0;
        else
            return false;
    } else if (res.ec != std::errc()) {
        return false;
    }
    v = neg ? -x : x;
    return true;
}

// Only the first letter after an optional point decides, so "T", ".TRUE." and "true" all give true
// and the rest of the field is ignored.
bool read_logical(std::string_view f, bool& v) {
    size_t i = f.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;  // a blank logical field is not a value
    if (f[i] == '.') ++i;
    if (i >= f.size()) return false;
    char c = char(std::toupper(static_cast<unsigned char>(f[i])));
    if (c != 'T' && c != 'F') return false;
    v = c == 'T';
    return true;
}

}  // namespace

FReadItem::FReadItem(int32_t* p) : target(p) {}
FReadItem::FReadItem(int64_t* p) : target(p) {}
FReadItem::FReadItem(double* p) : target(p) {}
FReadItem::FReadItem(std::string* p) : target(p) {}
FReadItem::FReadItem(bool* p) : target(p) {}
FReadItem::FReadItem(std::span<double> p) : target(p) {}
FReadItem::FReadItem(std::span<int32_t> p) : target(p) {}
// The span covers the elements the vector has now. It must be sized before the read, because
// reading fills elements and never adds them.
FReadItem::FReadItem(std::vector<double>& p) : target(std::span<double>(p)) {}
FReadItem::FReadItem(std::vector<int32_t>& p) : target(std::span<int32_t>(p)) {}

// Interprets the token list against the record, storing each value as soon as it is read; when
// false is returned, items handled earlier keep their new values. Running out of items is success,
// even in mid-format, while running out of format with items left is failure.
bool fread_record(std::string_view record, std::string_view format, std::initializer_list<FReadItem> items) {
    const Format& f = cached_format(format);
    if (!f.ok) {
        std::fprintf(stderr, "korvid: bad format %.*s: %s\n", int(format.size()), format.data(), f.error.c_str());
        return false;
    }
    Dests dests(items.begin(), items.end());
    // Every take() overwrites this buffer, so a view it returned must be used up before the next
    // call.
    thread_local std::string field;
    size_t pos = 0;
    // The w characters at pos, padded with blanks past the end of the record.
    auto take = [&](size_t w) -> std::string_view {
        field.assign(w, ' ');
        if (pos < record.size()) {
            size_t n = std::min(w, record.size() - pos);
            std::memcpy(field.data(), record.data() + pos, n);
        }
        pos += w;
        return field;
    };
    // One entry per open inner group: the index of its Open token and the passes left, counting
    // the current one.
    struct Frame {
        int32_t open, left;
    };
    Frame stack[34];
    int sp = 0;
    int k = 0;
    bool bz = false;
    // Token 0 is the outer Open, which gets no stack entry; the Close whose match is 0 therefore
    // ends the format.
    size_t pc = 1;
    for (;;) {
        const Tok& t = f.toks[pc];
        switch (t.op) {
            case Op::Open:
                stack[sp++] = {int32_t(pc), t.rep};
                ++pc;
                break;
            case Op::Close:
                if (t.match == 0) return !dests.more();
                // For a group with rep 2, the first Close lowers left to 1 and jumps back to just
                // after the Open; the second lowers it to 0, pops the entry and moves on.
                if (--stack[sp - 1].left > 0) {
                    pc = size_t(stack[sp - 1].open) + 1;
                } else {
                    --sp;
                    ++pc;
                }
                break;
            case Op::Slash:
                return !dests.more();
            case Op::Colon:
                if (!dests.more()) return true;
                ++pc;
                break;
            case Op::Lit:
                // The literal's width is skipped without comparing its text with the record.
                pos += size_t(t.lit_len), ++pc;
                break;
            case Op::X:
            case Op::TR:
                pos += size_t(t.n), ++pc;
                break;
            case Op::TL:
                // Moving left stops at the first column, as pos is unsigned and would wrap
                // otherwise.
                pos = size_t(t.n) > pos ? 0 : pos - size_t(t.n), ++pc;
                break;
            case Op::T:
                // Columns count from 1 and pos from 0, so T5 sets pos to 4.
                pos = size_t(t.n - 1), ++pc;
                break;
            case Op::P:
                // The scale stays in force for later real edits of this call until another P
                // replaces it.
                k = t.n, ++pc;
                break;
            case Op::BN:
                bz = false, ++pc;
                break;
            case Op::BZ:
                bz = true, ++pc;
                break;
            case Op::SP:
            case Op::SS:
            case Op::S:
            case Op::Dollar:
                ++pc;
                break;
            default:
                for (int i = 0; i < t.rep; ++i) {
                    if (!dests.more()) return true;
                    Dest d = dests.next();
                    Op op = t.op;
                    // G takes its meaning from the destination, so the type checks below then pass
                    // for any kind.
                    if (op == Op::G) {
                        op = d.kind == Dest::Real   ? Op::F
                             : d.kind == Dest::Bool ? Op::L
                             : d.kind == Dest::Str  ? Op::A
                                                    : Op::I;
                    }
                    switch (op) {
                        case Op::Z:
                            return false;  // hexadecimal input is not supported
                        case Op::I: {
                            if (d.kind != Dest::I32 && d.kind != Dest::I64) return false;
                            // Input needs a known number of columns, so the minimal-width form is
                            // refused.
                            if (t.w == 0) return false;
                            int64_t v;
                            if (!read_int(take(size_t(t.w)), bz, v)) return false;
                            if (d.kind == Dest::I32) {
                                // Parsing is done in 64 bits, so 3000000000 is caught here instead
                                // of being cut down to 32.
                                if (v < INT32_MIN || v > INT32_MAX) return false;
                                *static_cast<int32_t*>(d.p) = int32_t(v);
                            } else {
                                *static_cast<int64_t*>(d.p) = v;
                            }
                            break;
                        }
                        case Op::F:
                        case Op::E:
                        case Op::ES:
                        case Op::EN:
                        case Op::D: {
                            if (d.kind != Dest::Real || t.w == 0) return false;
                            double v;
                            if (!read_real(take(size_t(t.w)), t.d, k, bz, v)) return false;
                            *static_cast<double*>(d.p) = v;
                            break;
                        }
                        case Op::L: {
                            if (d.kind != Dest::Bool) return false;
                            bool v;
                            if (!read_logical(take(size_t(t.w == 0 ? 1 : t.w)), v)) return false;
                            *static_cast<bool*>(d.p) = v;
                            break;
                        }
                        default: {  // A
                            if (d.kind != Dest::Str) return false;
                            auto* s = static_cast<std::string*>(d.p);
                            size_t w;
                            // Without a positive width, the string's present length sets the
                            // field; an empty string takes the rest of the record. At pos 2 of
                            // "ABCDEF" an empty string receives "CDEF", and one of length 6
                            // receives "CDEF" and two blanks.
                            if (t.has_w && t.w > 0)
                                w = size_t(t.w);
                            else if (!s->empty())
                                w = s->size();
                            else
                                w = pos < record.size() ? record.size() - pos : 0;
                            std::string_view v = take(w);
                            s->assign(v);
                            break;
                        }
                    }
                }
                ++pc;
                break;
        }
    }
}

}  // namespace korvid
