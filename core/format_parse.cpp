/*
 * Turns the text of a Fortran format into a flat list of tokens in a single left-to-right pass,
 * then keeps the result for reuse. cached_format looks the text up and calls parse_format on a
 * miss; that drives Parser::run, which reads an optional count, picks a descriptor by its letter
 * and hands widths and literals to helpers sharing one cursor. Groups are not nested objects:
 * their Open and Close tokens hold each other's index. Errors do not throw; the first one is
 * recorded in the Format, whose ok flag must be checked before its tokens are used.
 */
#include "core/format_parse.h"

#include <cctype>
#include <memory>
#include <unordered_map>

namespace korvid::fmt_detail {
namespace {

// Counts the outermost parenthesis too, so at most 31 groups can be nested inside it.
constexpr int kMaxDepth = 32;

// State of one parse: s is the text, i the cursor that every method advances, f the result being
// built. An instance serves one text, since nothing resets i or f.
struct Parser {
    std::string_view s;
    size_t i = 0;
    Format f;

    // Only the first failure is kept, so callers may carry on briefly and fail again without
    // hiding the original cause. The column is 1-based and taken from the cursor, which is why
    // some callers move i back first. The constant false result lets a caller fail and return in
    // one statement.
    bool fail(const std::string& why) {
        if (f.ok) {
            f.ok = false;
            f.error = why + " at column " + std::to_string(i + 1);
        }
        return false;
    }
    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    // Moves the cursor past blanks but not past the character returned. Letters come back in upper
    // case, so descriptors match in either case; '\0' stands for the end of the text.
    char peek() {
        blanks();
        return i < s.size() ? char(std::toupper(static_cast<unsigned char>(s[i]))) : '\0';
    }
    // Unsigned integer, blanks allowed between digits as Fortran permits; -1 when none.
    int64_t number() {
        blanks();
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
        int64_t v = 0;
        while (i < s.size()) {
            if (std::isdigit(static_cast<unsigned char>(s[i]))) {
                v = v * 10 + (s[i] - '0');
                // Tested after each digit, so v never exceeds 10000009 before being rejected, and
                // every accepted value fits the int32_t casts made by the callers.
                if (v > 1000000) return fail("number too large"), -1;
                ++i;
            } else if (s[i] == ' ' || s[i] == '\t') {
                // Looks ahead before consuming blanks: "1 2" reads as 12, while in "3 X" the
                // cursor stays on the blank after 3.
                size_t j = i;
                while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
                if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    i = j;
                else
                    break;
            } else {
                break;
            }
        }
        return v;
    }

    // w[.d][Ee] after a data-edit letter.
    bool widths(Tok& t, bool allow_e, bool d_is_m) {
        // With no digits here the token is left without a width and the call still succeeds;
        // data() decides which descriptors may omit it.
        int64_t w = number();
        if (w >= 0) {
            t.has_w = true;
            t.w = int32_t(w);
            if (peek() == '.') {
                ++i;
                int64_t d = number();
                if (d < 0) return fail("missing digits after '.'");
                if (d_is_m) {
                    t.has_m = true;
                    t.m = int32_t(d);
                } else {
                    t.has_d = true;
                    t.d = int32_t(d);
                }
                // An E here is ambiguous. In "E12.4E3" digits follow, so it gives the exponent
                // width 3; in "F6.2ES12.3" none follow, so the cursor returns to the E and run()
                // reads it as the next descriptor.
                if (allow_e && peek() == 'E') {
                    size_t save = i;
                    ++i;
                    int64_t e = number();
                    if (e < 0) {
                        i = save;  // an E descriptor follows without a comma
                    } else {
                        if (e == 0) return fail("zero exponent width");
                        t.e = int32_t(e);
                    }
                }
            }
        }
        return true;
    }

    // Reads the widths, then checks them against what the descriptor requires. The token is
    // appended only after all checks pass.
    bool data(Op op, int32_t rep) {
        Tok t;
        t.op = op;
        t.rep = rep;
        switch (op) {
            case Op::I:
            case Op::Z:
                widths(t, false, true);
                break;
            case Op::A:
                widths(t, false, false);
                break;
            case Op::L:
                widths(t, false, false);
                break;
            default:
                widths(t, true, false);
                break;
        }
        // The results of widths() are ignored above, so this test is what stops a failed field.
        if (!f.ok) return false;
        bool real = op == Op::F || op == Op::E || op == Op::ES || op == Op::EN || op == Op::D;
        if ((real || op == Op::I || op == Op::Z || op == Op::L) && !t.has_w) return fail("missing field width");
        if (real && !t.has_d) return fail("missing decimal count");
        if (op == Op::G && !t.has_w) return fail("missing field width");
        // G0 may stand without decimals; a G with a positive width may not.
        if (op == Op::G && t.w > 0 && !t.has_d) return fail("missing decimal count");
        // What remains after these exclusions is E, ES, EN and D: "E0.3" is rejected, while "F0.3"
        // and "I0" pass.
        if (op != Op::A && op != Op::G && t.has_w && t.w == 0 && op != Op::I && op != Op::Z && op != Op::F &&
            op != Op::L)
            return fail("zero field width");
        // "I3.5" is rejected, but "I0.5" passes because a zero width sets no limit to exceed.
        if ((op == Op::I || op == Op::Z) && t.has_m && t.w > 0 && t.m > t.w) return fail("minimum digits exceed width");
        f.toks.push_back(t);
        return true;
    }

    void add(Op op, int32_t n = 0, int32_t rep = 1) {
        Tok t;
        t.op = op;
        t.n = n;
        t.rep = rep;
        f.toks.push_back(t);
    }

    // Expects the cursor on the opening quote. The text is copied to f.lits and the token keeps
    // offset and length, which stay valid as f.lits grows.
    void literal(char q) {
        ++i;  // opening quote
        Tok t;
        t.op = Op::Lit;
        t.lit_off = int32_t(f.lits.size());
        for (;;) {
            if (i >= s.size()) {
                fail("unterminated literal");
                return;
            }
            // A doubled quote stands for one: 'DON''T' yields DON'T. The other kind of quote is an
            // ordinary character.
            if (s[i] == q) {
                if (i + 1 < s.size() && s[i + 1] == q) {
                    f.lits.push_back(q);
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            f.lits.push_back(s[i++]);
        }
        t.lit_len = int32_t(f.lits.size()) - t.lit_off;
        f.toks.push_back(t);
    }

    void run() {
        if (peek() != '(') {
            fail("format must begin with '('");
            return;
        }
        ++i;
        add(Op::Open);
        // Token indices of the groups still open, innermost last. Index 0 is the outermost Open
        // just added.
        std::vector<int32_t> open{0};
        while (f.ok) {
            char c = peek();
            if (c == '\0') {
                fail("missing ')'");
                return;
            }
            // Optional count (signed only before P).
            bool neg = false, sign = false;
            if (c == '-' || c == '+') {
                sign = true;
                neg = c == '-';
                ++i;
            }
            int64_t num = number();
            if (sign && num < 0) {
                fail("sign without a number");
                return;
            }
            c = peek();
            if (c == '\0') {
                fail("missing ')'");
                return;
            }
            if (sign && c != 'P') {
                fail("signed number must precede P");
                return;
            }
            // P and X accept zero. H is let through so that its own check reports the error.
            if (num == 0 && c != 'P' && c != 'H' && c != 'X') {
                fail("zero repeat count");
                return;
            }
            int32_t rep = num < 0 ? 1 : int32_t(num);
            if (c == '(') {
                ++i;
                if (int(open.size()) >= kMaxDepth) {
                    fail("groups nested too deeply");
                    return;
                }
                open.push_back(int32_t(f.toks.size()));
                add(Op::Open, 0, rep);
                continue;
            }
            if (num >= 0 && (c == ')' || c == ',' || c == ':' || c == '\'' || c == '"' || c == '$' || c == '\\')) {
                fail("count without a descriptor");
                return;
            }
            // From here the cursor is past the descriptor letter; cases that need it on that
            // character step back.
            ++i;
            switch (c) {
                case ')': {
                    int32_t o = open.back();
                    open.pop_back();
                    int32_t here = int32_t(f.toks.size());
                    add(Op::Close);
                    // Linked by index, as f.toks may reallocate while growing.
                    f.toks[here].match = o;
                    f.toks[o].match = here;
                    if (open.empty()) {
                        blanks();
                        if (i != s.size()) fail("text after the closing ')'");
                        return;
                    }
                    // One group left open means the one just closed was top-level. Later ones
                    // overwrite earlier, so "(I5,2(F6.2),3(A4))" reverts to token 5, the Open with
                    // repeat 3.
                    if (open.size() == 1) f.revert = o;
                    break;
                }
                case ',':
                    break;
                case '/':
                    add(Op::Slash, 0, rep);
                    break;
                case ':':
                    add(Op::Colon);
                    break;
                case '$':
                case '\\':
                    add(Op::Dollar);
                    f.has_dollar = true;
                    break;
                case '\'':
                case '"':
                    --i;
                    literal(s[i]);
                    break;
                case 'P':
                    if (num < 0) {
                        fail("P needs a scale factor");
                        return;
                    }
                    add(Op::P, neg ? -int32_t(num) : int32_t(num));
                    break;
                case 'X':
                    add(Op::X, num < 0 ? 1 : int32_t(num));
                    break;
                case 'H': {
                    // The cursor is on the first character after H, and the count takes exactly
                    // that many, blanks and quotes included: "3HA'B" gives A'B.
                    if (num <= 0 || i + size_t(num) > s.size()) {
                        fail("bad Hollerith count");
                        return;
                    }
                    Tok t;
                    t.op = Op::Lit;
                    t.lit_off = int32_t(f.lits.size());
                    t.lit_len = int32_t(num);
                    f.lits.append(s.substr(i, size_t(num)));
                    i += size_t(num);
                    f.toks.push_back(t);
                    break;
                }
                case 'T': {
                    Op op = Op::T;
                    char n2 = peek();
                    if (n2 == 'L' || n2 == 'R') {
                        op = n2 == 'L' ? Op::TL : Op::TR;
                        ++i;
                    }
                    int64_t n = number();
                    if (n < 0 || (op == Op::T && n == 0)) {
                        fail("T needs a position");
                        return;
                    }
                    add(op, int32_t(n));
                    break;
                }
                case 'S': {
                    char n2 = peek();
                    if (n2 == 'P') {
                        ++i;
                        add(Op::SP);
                    } else if (n2 == 'S') {
                        ++i;
                        add(Op::SS);
                    } else {
                        add(Op::S);
                    }
                    break;
                }
                case 'B': {
                    char n2 = peek();
                    if (n2 != 'N' && n2 != 'Z') {
                        fail("unknown descriptor B");
                        return;
                    }
                    ++i;
                    add(n2 == 'N' ? Op::BN : Op::BZ);
                    break;
                }
                case 'E': {
                    char n2 = peek();
                    if (n2 == 'S') {
                        ++i;
                        data(Op::ES, rep);
                    } else if (n2 == 'N') {
                        ++i;
                        data(Op::EN, rep);
                    } else {
                        data(Op::E, rep);
                    }
                    break;
                }
                case 'I':
                    data(Op::I, rep);
                    break;
                case 'Z':
                    data(Op::Z, rep);
                    break;
                case 'F':
                    data(Op::F, rep);
                    break;
                case 'D':
                    data(Op::D, rep);
                    break;
                case 'G':
                    data(Op::G, rep);
                    break;
                case 'L':
                    data(Op::L, rep);
                    break;
                case 'A':
                    data(Op::A, rep);
                    break;
                default:
                    --i;
                    fail(std::string("unknown descriptor '") + s[i] + "'");
                    return;
            }
        }
    }
};

// Together with std::equal_to<>, is_transparent lets the cache be searched by string_view without
// building a std::string for each lookup.
struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

}  // namespace

Format parse_format(std::string_view text) {
    Parser p;
    p.s = text;
    p.run();
    // After a failure the group may have no matching Close, so its tokens are not walked.
    if (p.f.ok) {
        size_t from = size_t(p.f.revert);
        size_t to = size_t(p.f.toks[from].match);
        for (size_t i = from; i < to; ++i)
            if (is_data(p.f.toks[i].op)) p.f.revert_has_data = true;
    }
    return std::move(p.f);
}

// Each thread has its own cache, so no lock is needed, but the reference must not outlive the
// calling thread. Failed parses are cached as well, so a bad format returns its recorded error
// without being parsed again.
const Format& cached_format(std::string_view text) {
    thread_local std::unordered_map<std::string, std::unique_ptr<Format>, Hash, std::equal_to<>> cache;
    auto it = cache.find(text);
    if (it != cache.end()) return *it->second;
    auto f = std::make_unique<Format>(parse_format(text));
    // Taken before f is moved from; the move hands over ownership while the Format stays at the
    // same address.
    const Format& ref = *f;
    cache.emplace(std::string(text), std::move(f));
    return ref;
}

}  // namespace korvid::fmt_detail
