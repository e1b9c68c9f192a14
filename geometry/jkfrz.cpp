// The coordinates an elongation run's geometry search holds fixed: the $JKSTPT group, coordinate
// numbers and ranges of them (3-6) on free-format cards.
#include <climits>
#include <cstdint>
#include <string>

#include "core/format.h"
#include "core/run.h"
#include "geometry/geometry.h"
#include "input/cardio.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// An integer of at most four characters as an I-format field reads it: digits after an
// optional plus sign.
bool read_field(const std::string& tok, int32_t& v) {
    size_t k = tok[0] == '+' ? 1 : 0;
    if (k == tok.size()) return false;
    int32_t x = 0;
    for (; k < tok.size(); ++k) {
        if (tok[k] < '0' || tok[k] > '9') return false;
        x = 10 * x + (tok[k] - '0');
    }
    v = x;
    return true;
}

void reading_error() {
    lwrite(6, "CHECK YOUR INPUT DATA FILE");
    lwrite(6, "ERROR OCCURED DURING READING");
    lwrite(6, "GROUP $JKSTPT ..... $END   ");
    lwrite(6, "      !!!!!!!!!!!!!        ");
}

// The master's reading; list is 1-based, places nin..cap.
int jkfrz_read(int32_t* list, int cap, int nout, int nin, int ir) {
    card_rewind(ir);
    std::string line, img;
    size_t from = 0;
    for (;;) {
        if (!card_read_line(ir, line)) {
            card_rewind(ir);
            return nout;
        }
        img = upper(card_image(line));
        const size_t at = img.find("$JKSTPT");
        if (at != std::string::npos) {
            from = at + 7;
            break;
        }
    }
    int p = nin, s = INT_MIN;
    for (;;) {
        const size_t end = img.find("$END", from);
        const size_t to = end == std::string::npos ? img.size() : end;
        std::string tok;
        for (size_t c = from; c < to; ++c) {
            const char ch = img[c];
            if (ch != ' ' && ch != ',' && ch != '-') {
                tok += ch;
                continue;
            }
            // A minus sign opens a range, before the number it ends is stored: at that number
            // (3-6), or at the one before it when a blank separates them (3 -6).
            if (ch == '-') s = (c == 0 || img[c - 1] == ' ') ? p - 1 : p;
            if (tok.empty()) continue;
            if (tok.size() >= 5) {
                // Too wide for the field: its place is kept as it was.
                ++p;
            } else {
                int32_t v = 0;
                if (!read_field(tok, v)) {
                    reading_error();
                    card_rewind(ir);
                    return nout;
                }
                if (p <= cap) list[p] = v;
                if (p == s + 1 && s >= nin) {
                    // The range's first number, then the consecutive ones up to this one.
                    int q = s;
                    for (int32_t x = list[s] + 1; x <= v && q < cap; ++x) list[++q] = x;
                    p = q + 1;
                    s = INT_MIN;
                } else {
                    ++p;
                }
            }
            tok.clear();
        }
        // A token still open at the end of the range has no separator after it: not taken.
        nout = p - nin;
        if (end != std::string::npos) {
            card_rewind(ir);
            return nout;
        }
        if (!card_read_line(ir, line)) {
            reading_error();
            card_rewind(ir);
            return nout;
        }
        img = upper(card_image(line));
        from = 0;
    }
}

}  // namespace

int jkfrz(int32_t* list, int cap, int nout, int nin, int ir) {
    if (PAR.maswrk) nout = jkfrz_read(list, cap, nout, nin, ir);
    if (PAR.nproc > 1) {
        int32_t n = nout;
        pxj_bcast(2176, 'I', &n, 1, 0);
        nout = n;
        if (cap >= nin) pxj_bcast(2177, 'I', list + nin, cap - nin + 1, 0);
    }
    return nout;
}

}  // namespace korvid
