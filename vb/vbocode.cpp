/*
 * Turns 80-column cards such as "0.8 1->2 + 0.2 1->3" into parallel lists of items and
 * coefficients, each item carrying the number of the orbital it adds to. scanvbo finds a group's
 * block, vbocode feeds its cards one by one to vboparser, and that reads a card as repeated sign,
 * coefficient and orbital part. The readers hand on one column position by reference, so each
 * starts where the last stopped and their order matters. Item list and orbital counter run through
 * the whole block. An unreadable first term of a card ends the run; an unreadable later one only
 * ends its card.
 */
#include "vb/vbocode.h"

#include <cstdio>
#include <cstdlib>

#include "core/format.h"
#include "vb/package.h"

namespace korvid {

namespace {

// At most this many items per block (after the bonds are expanded).
constexpr int MAX_ITEMS = 100;

// Columns outside the card read as blank, so the readers can look one column ahead, or past len,
// without a bounds check.
char at(const std::string& card, int pos) { return pos >= 1 && pos <= int(card.size()) ? card[pos - 1] : ' '; }

// When the rest is blank, pos ends at len + 1; callers test for that with pos > len.
void skip_blanks(const std::string& card, int& pos, int len) {
    while (pos <= len && at(card, pos) == ' ') ++pos;
}

// An empty range (pos > len) counts as blank.
bool rest_blank(const std::string& card, int pos, int len) {
    for (int p = pos; p <= len; ++p)
        if (at(card, p) != ' ') return false;
    return true;
}

bool digit(char c) { return isnumber(c) >= 0; }

// An integer (kind 1) at pos, converted as atom numbers are (value + 1e-5, truncated).
bool read_integer(const std::string& card, int& pos, int len, int& out) {
    double v = 0;
    int kind = -1, err = 0;
    rnumrd(card, v, pos, len, kind, err);
    // A number with a point, or no number at all, is refused and leaves out as it was.
    if (err != 0 || kind != 1) return false;
    out = int(v + 1.0e-5);
    return true;
}

}  // namespace

void rnumrd(const std::string& card, double& value, int& pos, int len, int& kind, int& err) {
    value = 0;
    kind = -1;
    err = 0;
    skip_blanks(card, pos, len);
    if (pos > len) {
        // Only blanks were left: that is "no number" (kind -1), not an error.
        pos = len;
        return;
    }
    const char c0 = at(card, pos);
    // pos now stands on the first non-blank character, so the caller can try to read something
    // else there.
    if (!digit(c0) && c0 != '.') return;
    if (c0 == '.' && !digit(at(card, pos + 1))) {
        err = 1;
        return;
    }
    bool point = false;
    std::string text;
    int p = pos;
    for (; p <= len; ++p) {
        const char c = at(card, p);
        if (digit(c)) {
            text += c;
        } else if (c == '.') {
            text += c;
            if (point) {
                // In "1.2.3" the error leaves pos on the second point and value at 0.
                err = 1;
                kind = -1;
                pos = p;
                return;
            }
            point = true;
        } else {
            break;
        }
    }
    // "12" gives kind 1, while "12." and ".5" give kind 0. The kind matters because only an
    // integer can be an atom number.
    kind = point ? 0 : 1;
    value = std::strtod(text.c_str(), nullptr);
    pos = p > len ? len : p;
}

// Takes at most one sign; none means plus. Blanks after the sign are left to the next reader.
void signrd(const std::string& card, int len, int& pos, double& sign) {
    sign = 1.0;
    skip_blanks(card, pos, len);
    if (pos > len) return;
    if (at(card, pos) == '+') {
        ++pos;
    } else if (at(card, pos) == '-') {
        sign = -1.0;
        ++pos;
    }
}

// pos is a copy, so this lookahead never moves the caller's position. The "-" test also catches
// the arrow of "1->2".
void srchvboflag(const std::string& card, int pos, int len, int& flag) {
    flag = 0;
    if (pos > len) return;
    const char c = at(card, pos);
    if (c == ':' || c == '^') {
        flag = 1;
        return;
    }
    skip_blanks(card, pos, len);
    const char d = at(card, pos);
    if (pos <= len && (d == '-' || d == '=' || d == '#')) flag = 1;
}

// Decides whether a leading number is a weight or already the first atom. In "0.8 1->2" the point
// settles it: the weight is 0.8. In "2 1->2" the 2 is followed by a digit, so it is a weight. In
// "1->2" the 1 is followed by "-", so the weight is 1 and pos returns to the start for vbocrd to
// read the atom.
void coefrd(const std::string& card, double& value, int& pos, int len, int& kind, int& err) {
    const int start = pos;
    int p = pos;
    rnumrd(card, value, p, len, kind, err);
    if (err != 0) {
        pos = p;
        return;
    }
    if (kind == -1) {
        value = 1.0;
        pos = p;
        return;
    }
    if (kind == 1) {
        int flag = 0;
        srchvboflag(card, p, len, flag);
        if (flag == 1) {
            // An atom number: no coefficient; the orbital part starts at the number.
            value = 1.0;
            kind = -1;
            pos = start;
            return;
        }
    }
    pos = p;
}

// Reads one orbital part: optional opening bracket, atom, bond mark, second atom where the mark
// needs one, optional index, closing bracket. The item starts from its defaults, so an index that
// is not written stays 1.
void vbocrd(const std::string& card, int& pos, int len, VboItem& item, int& err) {
    item = VboItem{};
    err = 0;
    // A multi-centre term: "MC" anywhere in the rest of the card, then its number.
    for (int p = pos; p < len; ++p)
        if (at(card, p) == 'M' && at(card, p + 1) == 'C') {
            item.kind = 7;
            item.a = item.b = 0;
            // Steps over "MC" and the character after it: with M in column 1 of "MC(1)", the
            // number is read from column 4.
            pos = p + 3;
            if (pos > len || !read_integer(card, pos, len, item.sub)) err = 1;
            return;
        }
    skip_blanks(card, pos, len);
    char open = 0;
    const char c0 = at(card, pos);
    if (pos > len || !(c0 == '(' || c0 == '[' || digit(c0))) {
        err = 1;
        return;
    }
    if (c0 == '(' || c0 == '[') {
        open = c0;
        ++pos;
    }
    if (!read_integer(card, pos, len, item.a)) {
        err = 1;
        return;
    }
    int p = pos;
    skip_blanks(card, p, len);
    if (p > len || (p == len && at(card, p) == ' ')) {
        // Only blanks follow the atom: the item keeps kind 1 with b equal to a, and pos = len ends
        // the loop in vboparser.
        item.b = item.a;
        pos = len;
        return;
    }
    const char m = at(card, p);
    if (m == ':') {
        item.kind = 3;
    } else if (m == '^') {
        item.kind = 2;
    } else if (m == '-' && at(card, p + 1) == '>') {
        // The arrow has to be tested before the plain "-", which would otherwise claim it. The
        // extra step puts p on ">", so the second atom is read after it.
        item.kind = 1;
        ++p;
    } else if (m == '-') {
        item.kind = 4;
    } else if (m == '=') {
        item.kind = 5;
        lwrite(6, "FOUND =");
    } else if (m == '#') {
        item.kind = 6;
    } else if (rest_blank(card, p, len)) {
        item.b = item.a;
        pos = len;
        return;
    } else {
        err = 1;
        return;
    }
    pos = p + 1;
    // Kinds 2 and 3 belong to one atom, so b stays 0 for them.
    if (item.kind == 1 || item.kind >= 4) {
        if (!read_integer(card, pos, len, item.b)) {
            err = 1;
            return;
        }
    }
    if (item.kind >= 2 && item.kind <= 6) {
        // A separate position is used for the lookahead, so pos moves only when a bracket was
        // really there. "3:(2)" ends with a = 3, kind 3, sub 2.
        int q = pos;
        skip_blanks(card, q, len);
        if (q <= len && at(card, q) == '(') {
            ++q;
            if (!read_integer(card, q, len, item.sub)) {
                err = 1;
                return;
            }
            skip_blanks(card, q, len);
            if (at(card, q) != ')') {
                err = 1;
                return;
            }
            pos = q + 1;
        }
    }
    if (item.kind == 1) {
        int q = pos;
        skip_blanks(card, q, len);
        // The length test keeps all four characters inside the card; q - 1 converts the column to
        // a string offset.
        if (q + 3 <= len && card.compare(q - 1, 4, "(PI)") == 0) {
            item.kind = 8;
            pos = q + 4;
        }
    }
    if (open != 0) {
        int q = pos;
        skip_blanks(card, q, len);
        if (q <= len) {
            // The closing bracket must match the opening one, but a card that is blank from here
            // on is accepted without it.
            const char want = open == '(' ? ')' : ']';
            if (at(card, q) != want) {
                err = 1;
                return;
            }
            pos = q + 1;
        } else {
            pos = len;
        }
    }
    if (pos > len) pos = len;
}

void vboparser(const std::string& card, int len, int& nitems, std::vector<VboItem>& items, std::vector<double>& coefs,
               int& counter, int& err) {
    nitems = 0;
    err = 0;
    int pos = 1, card_vbo = 0;
    auto add = [&](VboItem it, double c) {
        // The limit covers the whole block, since items is carried from card to card.
        if (int(items.size()) >= MAX_ITEMS) {
            lwrite(6, "MORE THAN", MAX_ITEMS, "VBO ITEMS IN ONE VBORB BLOCK");
            abort0("VBOCODE02");
        }
        items.push_back(it);
        coefs.push_back(c);
        ++nitems;
    };
    while (pos < len && !rest_blank(card, pos, len)) {
        double sign = 1, mag = 1;
        int kind = -1, nerr = 0;
        signrd(card, len, pos, sign);
        coefrd(card, mag, pos, len, kind, nerr);
        if (nerr != 0) {
            // Terms already read from this card are kept and the rest is dropped without a
            // message.
            if (nitems > 0) return;
            lwrite(6, "ERROR POSITION = ", pos, " IN THE VBO CODE:");
            fwrite(6, "(A80)", card);
            abort0("VBOPARSER1");
        }
        VboItem it;
        int cerr = 0;
        vbocrd(card, pos, len, it, cerr);
        if (cerr != 0) {
            if (nitems == 0) err = 1;
            return;
        }
        const double c = sign * mag;
        const int a = it.a, b = it.b;
        switch (it.kind) {
            case 4: {
                // Index 1 gives two hybrids, 2 and 3 give pi pairs with sub 1 and 2: "1-2(3)"
                // becomes {1,2,2,2} and {2,1,2,2}. Each half gets its own orbital number.
                int kind2 = 1, sub2 = 1;
                if (it.sub == 2) {
                    kind2 = 2;
                } else if (it.sub == 3) {
                    kind2 = 2;
                    sub2 = 2;
                } else if (it.sub != 1) {
                    // Only sigma (1) and the two pi bonds (2, 3) are defined for a single bond.
                    lwrite(6, "A SINGLE BOND TAKES (1), (2) OR (3), NOT", it.sub);
                    fwrite(6, "(A80)", card);
                    abort0("VBOCODE03");
                }
                add({a, b, kind2, sub2, ++counter}, c);
                add({b, a, kind2, sub2, ++counter}, c);
                break;
            }
            case 5:
            case 6: {
                // One hybrid per atom, then one pi orbital per atom and pi bond: four orbitals for
                // "=", six for "#".
                add({a, b, 1, 1, ++counter}, c);
                add({b, a, 1, 1, ++counter}, c);
                add({a, b, 2, 1, ++counter}, c);
                add({b, a, 2, 1, ++counter}, c);
                if (it.kind == 6) {
                    add({a, b, 2, 2, ++counter}, c);
                    add({b, a, 2, 2, ++counter}, c);
                }
                break;
            }
            default:
                // The number is taken at the first plain term and reused, so "0.8 1->2 + 0.2 1->3"
                // makes one orbital from two items.
                if (card_vbo == 0) card_vbo = ++counter;
                it.orbital = card_vbo;
                add(it, c);
        }
    }
}

void vbocode(int32_t unit, int& nvbo, std::vector<VboItem>& items, std::vector<double>& coefs, int& nitems) {
    items.clear();
    coefs.clear();
    nitems = 0;
    int counter = 0;
    std::string line;
    while (vbread_line(unit, line)) {
        std::string card = line.substr(0, std::min<size_t>(line.size(), 80));
        // Padding to 80 lets the readers work with a fixed len; text beyond column 80 is ignored.
        card.resize(80, ' ');
        if (rest_blank(card, 1, 80)) break;
        int n = 0, err = 0;
        vboparser(card, 80, n, items, coefs, counter, err);
        if (err != 0) {
            lwrite(6, "SYNTAX ERROR IN THIS VBORB SPECIFICATION");
            lwrite(6, card);
            abort0("VBOCODE01");
        }
        nitems += n;
    }
    nvbo = counter;
}

void scanvbo(int ng, std::vector<int32_t>& mlorbit) {
    for (int g = 1; g <= ng; ++g) {
        char key[24];
        // The key has eight characters for groups up to 99, matching the length given to loctor.
        std::snprintf(key, sizeof key, "$%02dVBORB", g);
        int32_t found = 0;
        loctor(IOENGI_UNIT, key, 8, found, 0);
        if (found == 0) continue;
        int nvbo = 0, nitems = 0;
        std::vector<VboItem> items;
        std::vector<double> coefs;
        vbocode(IOENGI_UNIT, nvbo, items, coefs, nitems);
        // mlorbit[g] still holds the group's orbital count here; a larger VBO count is accepted
        // and raises it.
        if (nvbo < mlorbit[g]) {
            lwrite(6, "VBO ENTRES FOR GROUP ", g, " IS NOT ENOUGH");
            abort0("SCANEVBO01");
        }
        mlorbit[g] = nvbo;
    }
}

}  // namespace korvid
