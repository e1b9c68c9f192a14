/*
 * Splits physical cards into logical cards and scans words, quoted text and numbers out of them.
 * rdcard fills FREFM2 through read_physical, and set_logical then puts the bounds of the logical
 * card into FREFM1; gstrng and decodn scan between loc and len and call rdcard themselves at a
 * continuation mark. With more than one process each physical card is a broadcast, so all
 * processes must make the same reading calls in the same order. lastst keeps the start of the last
 * field for reread, while curstart keeps the start of the logical card.
 */
#include "input/cards.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/groups.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Private state of rdcard: a further logical card waiting on the physical card in the buffer.
struct CardState {
    bool pending = false;
    int32_t nextcol = 1;   // first column of the waiting logical card
    int32_t curstart = 1;  // first column of the current logical card
    bool probing = false;  // the parameter-card probe never reads a further card
};
CardState CS;

// Serves as the echo label of a continuation card and also as a switch: rdcard compares against it
// to leave out the search for settings.
const Word8 CONT_LABEL("   *    ");

bool is_blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Reads one physical card on the master and hands it to every process: the end-of-file status
// and the 80 columns in one message (a deck of thousands of fragment cards waits on each).
bool read_physical(int unit) {
    // codes[0] is the end-of-file status and codes[1] to codes[80] are the columns. At the end of
    // the file the card buffer keeps its former contents.
    int32_t codes[81] = {};
    std::string line;
    if (PAR.maswrk) {
        codes[0] = card_read_line(unit, line) ? 0 : 1;
        if (codes[0] == 0) {
            std::string img = card_image(line);
            for (int i = 0; i < 80; ++i) codes[1 + i] = static_cast<unsigned char>(img[i]);
        }
    }
    if (PAR.nproc > 1) pxj_bcast(301, 'I', codes, 81, 0);
    if (codes[0] != 0) return false;
    for (int i = 0; i < 80; ++i) FREFM2.card[i] = char(codes[1 + i]);
    return true;
}

// Makes the logical card that starts at column `from` current.
void set_logical(int32_t from) {
    int32_t ncol = FREFM1.ncol;
    int32_t end = ncol;
    CS.pending = false;
    // The end-of-card mark is looked for first and over the whole card, so one that stands behind
    // a comment mark still starts a further logical card.
    for (int32_t c = from; c <= ncol; ++c) {
        if (FREFM2.at(c) == FREFM2.eoc) {
            end = c - 1;
            CS.pending = true;
            CS.nextcol = c + 1;
            break;
        }
    }
    int32_t data_end = end;
    // With ncol = 80, the card " A=1 ; B=2 ! note" gives a first logical card with loc 1 and len
    // 5, and nextcol 7. The call with from = 7 finds no further mark, and the comment in column 12
    // makes len 11. When nothing stands before a mark, len is from - 1 and every field search
    // finds the card used up.
    for (int32_t c = from; c <= end; ++c) {
        if (FREFM2.at(c) == FREFM2.eod) {
            data_end = c - 1;
            break;
        }
    }
    CS.curstart = from;
    FREFM1.len = data_end;
    FREFM1.loc = from;
    FREFM1.lastst = from;
}

void echo_card(const Word8& label) {
    if (PAR.maswrk && FREFM1.iwr > 0)
        fwrite(FREFM1.iwr, "(1X,A8,'>',A80)", label.str(), std::string(FREFM2.card, 80));
}

// Settings of a parameter card; returns how many were made.
int parameter_card() {
    int made = 0;
    std::string word;
    for (;;) {
        // gstrng cuts the word to four upper-case characters padded with blanks, so "set" compares
        // as "SET ". n is set again before each call because gstrng takes it by reference.
        int32_t n = -4;
        gstrng(word, n);
        if (word.substr(0, 4) != "SET ") break;
        n = -4;
        gstrng(word, n);
        std::string key = word.substr(0, 4);
        if (key == "COL ") {
            int32_t err = 0;
            int32_t v = ifind(Word8("MAXCOL  "), err);
            FREFM1.ncol = v;
            ++made;
        } else if (key == "EOD " || key == "EOC ") {
            // The word search has consumed the '=', so loc stands on the new character. For "SET
            // EOD=#" from column 1 that is column 9, and the field counts as four columns wide,
            // which moves loc to 13. The new mark first acts on the next card, since this one is
            // already split.
            int32_t col = FREFM1.loc;
            char ch = (col >= 1 && col <= 80) ? FREFM2.at(col) : ' ';
            if (key == "EOD ")
                FREFM2.eod = ch;
            else
                FREFM2.eoc = ch;
            FREFM1.loc = col + 4;
            ++made;
        } else {
            break;
        }
    }
    return made;
}

std::string right4(char c) { return std::string("   ") + c; }

}  // namespace

void reset_card_reader() {
    FREFM1 = Frefm1{};
    FREFM2 = Frefm2{};
    CS = CardState{};
    forget_group_warnings();
}

void card_reader_drop_pending() { CS.pending = false; }

void opncrd(int ird, int iwr) {
    FREFM1.ird = ird;
    FREFM1.iwr = iwr;
    FREFM1.iwrabs = std::abs(iwr);
    FREFM1.ncol = 80;
    FREFM1.ieof = 0;
    FREFM1.ierr = 0;
    FREFM2.cont = '>';
    FREFM2.eod = '!';
    FREFM2.eoc = ';';
}

void rdcard(const Word8& label_in, int32_t& ieof) {
    Word8 label = label_in;
    // ncol is 0 until the first opncrd, so a reader that was never opened is opened here on units
    // 5 and 6, as is one whose column count or unit is out of range.
    if (FREFM1.ncol < 1 || FREFM1.ncol > 80 || FREFM1.ird < 1 || FREFM1.ird > 99) {
        opncrd(5, 6);
        CS.pending = false;
    }
    if (ieof == 1) return;
    // A reread request goes back to the start of the current logical card without touching the
    // buffer, and clears the request.
    if (ieof == -1) {
        FREFM1.loc = CS.curstart;
        FREFM1.lastst = CS.curstart;
        if (PAR.maswrk && FREFM1.iwr > 0) fwrite(FREFM1.iwr, "(10X,'REREAD AT ',A8)", label.str());
        ieof = 0;
        return;
    }
    // A waiting logical card is served before any new physical card is read, and this holds for a
    // continuation read too.
    if (CS.pending) {
        set_logical(CS.nextcol);
        if (PAR.maswrk && FREFM1.iwr > 0)
            fwrite(FREFM1.iwr, "(10X,'COLUMNS ',I2,' - ',I2,1X,'READ AT ',A8)", CS.curstart, FREFM1.len,
                   label.str());
        ieof = 0;
        return;
    }
    for (;;) {
        if (!read_physical(FREFM1.ird)) {
            ieof = 1;
            FREFM1.loc = FREFM1.ncol + 1;
            return;
        }
        echo_card(label);
        set_logical(1);
        // A continuation card is taken as data even if it begins with SET.
        if (label == CONT_LABEL) break;
        // A card of settings is consumed here and never reaches the caller.
        bool pending = CS.pending;
        int32_t nextcol = CS.nextcol;
        CS.probing = true;
        int made = parameter_card();
        CS.probing = false;
        if (made == 0) {
            CS.pending = pending;
            CS.nextcol = nextcol;
            // No setting was found. The probe has moved loc, so the card is split again from
            // column 1 for the caller.
            set_logical(1);
            break;
        }
        // A COL value outside 1 to 80 falls back to 80, as does an unreadable one, which ifind
        // returned as 0.
        if (FREFM1.ncol < 1 || FREFM1.ncol > 80) FREFM1.ncol = 80;
        if (PAR.maswrk && FREFM1.iwr > 0) {
            fwrite(FREFM1.iwr, "(1X)");
            fwrite(FREFM1.iwr, "(6X,I2,' CARD PARAMETERS HAVE BEEN RESET --')", made);
            fwrite(FREFM1.iwr, "(1X,'  COL =',I3,3X,' EOD = ',A4,' EOC = ',A4,' CONT = ',A4)", FREFM1.ncol,
                   right4(FREFM2.eod), right4(FREFM2.eoc), right4(FREFM2.cont));
            fwrite(FREFM1.iwr, "(1X)");
        }
        CS.pending = false;
        label = Word8("   **   ");
    }
    FREFM1.loc = CS.curstart;
    FREFM1.lastst = CS.curstart;
    ieof = 0;
}

void gstrng(std::string& dest, int32_t& n) {
    int width = std::max(4, std::abs(n));
    // Set before anything is skipped, so that reread returns to the place where this search began.
    // loc itself stays put while col runs ahead, until one of the branches below settles it.
    FREFM1.lastst = FREFM1.loc;
    int32_t col = FREFM1.loc;
    for (;;) {
        while (col <= FREFM1.len && is_blank(FREFM2.at(col))) ++col;
        // A mark counts as a continuation only as the first thing found after blanks. The next
        // card takes over the reader's position, so lastst must move to its start; the old value
        // would point into a card no longer current.
        if (col <= FREFM1.len && FREFM2.at(col) == FREFM2.cont && !CS.probing) {
            rdcard(CONT_LABEL, FREFM1.ieof);
            if (FREFM1.ieof != 0) {
                dest.assign(n == 0 ? 4 : width, ' ');
                if (n == 0) n = 0;
                return;
            }
            col = FREFM1.loc;
            FREFM1.lastst = col;
            continue;
        }
        break;
    }
    if (n > 0) {
        dest.assign(width, ' ');
        // A fixed field starts at loc and not at col, so leading blanks belong to it: n = 6 at
        // column 3 takes columns 3 to 8 and leaves loc at 9. Columns past len read as blanks.
        int32_t from = FREFM1.loc;
        for (int i = 0; i < width; ++i) {
            int32_t c = from + i;
            if (c >= 1 && c <= FREFM1.len) dest[i] = FREFM2.at(c);
        }
        FREFM1.loc = from + width;
        return;
    }
    if (col > FREFM1.len) {
        dest.assign(n == 0 ? 4 : width, ' ');
        FREFM1.loc = col;
        return;
    }
    if (n < 0) {
        dest.assign(width, ' ');
        int k = 0;
        while (col <= FREFM1.len) {
            char ch = FREFM2.at(col);
            if (ch == ' ' || ch == '=' || ch == ',' || ch == '(') {
                ++col;  // the delimiter is consumed
                break;
            }
            // Characters beyond the width are passed over but dropped: "nfrag=3" with n = -4 gives
            // "NFRA" and leaves loc on the 3.
            if (k < width) dest[k++] = upper(ch);
            ++col;
        }
        FREFM1.loc = col;
        return;
    }
    // Quoted text.
    if (FREFM2.at(col) != '\'') {
        // Without an opening quote the next four characters are only shown to the caller: loc
        // stays on the first of them and n stays 0.
        dest.assign(4, ' ');
        for (int i = 0; i < 4; ++i)
            if (col + i <= FREFM1.len) dest[i] = FREFM2.at(col + i);
        FREFM1.loc = col;
        return;
    }
    // A doubled quote stands for one quote. 'IT''S' in columns 1 to 7 gives IT'S with n = 4 and
    // loc = 8, and columns 1 to 7 of the buffer become IT'S and three blanks. Without a closing
    // quote the text runs to len.
    std::string text;
    int32_t open = col;
    int32_t c = col + 1;
    while (c <= FREFM1.len) {
        char ch = FREFM2.at(c);
        if (ch == '\'') {
            if (c + 1 <= FREFM1.len && FREFM2.at(c + 1) == '\'') {
                text.push_back('\'');
                c += 2;
                continue;
            }
            ++c;
            break;
        }
        text.push_back(ch);
        ++c;
    }
    // The quotes leave the card image, so a reread sees the bare text.
    for (int32_t k = open; k < c; ++k) {
        size_t i = size_t(k - open);
        FREFM2.card[k - 1] = i < text.size() ? text[i] : ' ';
    }
    dest = text;
    if (dest.size() < 4) dest.resize(4, ' ');
    // The length is that of the text itself, not of the padded destination.
    n = int32_t(text.size());
    FREFM1.loc = c;
}

// Gathers whole digits in ip, fraction digits as an integer in fd with their number in k, and the
// exponent in e. For "-1.25E+2" that is ip = 1, fd = 25, k = 2, e = 2, so the part is (1 + 0.25) *
// 100 = 125 and value is -125, with msign -1, nfrac -2 and emag 2. A field with nothing in it
// gives 0 without an error.
void decodn(const Word8& label, double& value, int32_t& msign, double& ipart, double& fdig, int32_t& nfrac,
            int32_t& esign, int32_t& emag) {
    // Kept because ierr is cleared next, while the message block at the end still has to know
    // whether the caller passed 30.
    const int32_t flag_in = FREFM1.ierr;
    FREFM1.ierr = 0;
    FREFM1.lastst = FREFM1.loc;
    int32_t start = FREFM1.loc;

    bool begun = false, sqrt_flag = false, slash = false;
    double numer = 0;
    // The current part.
    bool neg = false, point = false, inexp = false, eneg = false, esign_seen = false;
    double ip = 0, fd = 0;
    int32_t k = 0, e = 0, ndig = 0, edig = 0, run_start = 0, last_digit_col = 0;
    bool read_next = false;
    int32_t errcol = 0;

    auto reset_part = [&] {
        neg = point = inexp = eneg = esign_seen = false;
        ip = fd = 0;
        k = e = ndig = edig = run_start = 0;
    };
    auto part_value = [&] {
        double m = (ip + fd * std::pow(10.0, -k)) * std::pow(10.0, eneg ? -e : e);
        return m;
    };

    for (;;) {
        int32_t col = FREFM1.loc;
        if (col > FREFM1.len) {
            // A digit in the last card column leaves no room for a continuation mark, so the card
            // behind it is fetched as if the mark were there. The number itself ends here.
            if (begun && last_digit_col == FREFM1.ncol && FREFM1.len == FREFM1.ncol) read_next = true;
            break;
        }
        char raw = FREFM2.at(col);
        char c = upper(raw);
        if (c == FREFM2.cont) {
            if (CS.probing) break;
            if (!begun) {
                rdcard(CONT_LABEL, FREFM1.ieof);
                if (FREFM1.ieof != 0) break;
                start = FREFM1.loc;
                continue;
            }
            // The mark ends the number. The next card is fetched only once the value is made, and
            // not at all after an error, whose message still has to print this card.
            read_next = true;
            break;
        }
        if (c >= '0' && c <= '9') {
            begun = true;
            int d = c - '0';
            if (inexp) {
                // Digits stop counting once e reaches 100000, so e stays below 1000000 and cannot
                // overflow.
                if (e < 100000) e = e * 10 + d;
                ++edig;
            } else {
                if (ndig == 0) run_start = col;
                if (point) {
                    fd = fd * 10 + d;
                    ++k;
                } else {
                    ip = ip * 10 + d;
                }
                ++ndig;
            }
            last_digit_col = col;
            ++FREFM1.loc;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '=') {
            // A sign does not set begun, so blanks after it are skipped and "- 5" reads as -5. A
            // blank that ends a number is left on the card.
            if (begun) break;
            ++FREFM1.loc;
            continue;
        }
        // These end the field even before a digit and are consumed, so "3,,5" reads as 3, 0 and 5.
        if (c == ',' || c == '(' || c == ')') {
            ++FREFM1.loc;
            break;
        }
        if (c == '+' || c == '-') {
            if (inexp && edig == 0 && !esign_seen) {
                eneg = (c == '-');
                esign_seen = true;
            } else if (!inexp && ndig == 0 && !point) {
                if (c == '-') neg = true;
            } else {
                errcol = col;
                break;
            }
            ++FREFM1.loc;
            continue;
        }
        if (c == '.') {
            begun = true;
            if (inexp || point) {
                errcol = run_start > 0 ? run_start : start;
                break;
            }
            point = true;
            ++FREFM1.loc;
            continue;
        }
        if (c == 'E' || c == 'D') {
            if (inexp || ndig == 0) {
                errcol = run_start > 0 ? run_start : start;
                break;
            }
            inexp = true;
            ++FREFM1.loc;
            // One blank may stand in place of the exponent's sign: "1.5E 03" reads as 1500.
            if (FREFM1.loc <= FREFM1.len && FREFM2.at(FREFM1.loc) == ' ') ++FREFM1.loc;
            continue;
        }
        if (c == 'S') {
            // card is 0-based, so card[col] is the column after the S. The length test keeps all
            // four compared columns inside the logical card.
            if (col + 4 <= FREFM1.len && std::memcmp(&FREFM2.card[col], "QRT(", 4) == 0) {
                begun = true;
                sqrt_flag = true;
                FREFM1.loc += 5;
                continue;
            }
            errcol = col;
            break;
        }
        if (c == '/') {
            begun = true;
            // The part before the slash is folded into numer with its sign, so "8/2/2" goes from 8
            // to 4 and ends as 2. A zero denominator in the middle is carried on as NaN and
            // reported after the loop; a zero numerator gives 0 whatever follows.
            double m = part_value();
            double v = slash ? (numer == 0 ? 0 : (m == 0 ? NAN : numer / m)) : m;
            numer = neg ? -v : v;
            slash = true;
            reset_part();
            ++FREFM1.loc;
            continue;
        }
        errcol = col;
        break;
    }

    double m = part_value();
    double r = m;
    if (slash) {
        if (numer == 0)
            r = 0;
        else if (m == 0 || std::isnan(numer))
            errcol = errcol ? errcol : (run_start > 0 ? run_start : start);  // a zero denominator has no value
        else
            r = numer / m;
    }
    // The root covers the whole quotient, so "SQRT(3/4)" gives 0.8660, and a negative quotient
    // keeps its sign.
    if (sqrt_flag) r = std::copysign(std::sqrt(std::fabs(r)), r);
    if (neg) r = -r;

    msign = neg ? -1 : 1;
    ipart = ip;
    fdig = fd;
    nfrac = -k;
    esign = eneg ? -1 : 1;
    emag = e;
    if (errcol) {
        FREFM1.ierr = 1;
        value = 0;
        if (flag_in != 30 && PAR.maswrk) {
            int unit = FREFM1.iwr > 0 ? FREFM1.iwr : FREFM1.iwrabs;
            if (unit <= 0) unit = 6;
            fwrite(unit, "(1X,'**** ERROR READING VARIABLE ',A8,' CHECK COLUMN',I3)", label.str(), errcol);
            fwrite(unit, "(1X,A80)", std::string(FREFM2.card, 80));
            std::string ruler;
            // Each group is ten columns wide, so the eight groups line up under the 80 columns
            // printed above.
            for (int g = 1; g <= 8; ++g) ruler += "....V...." + std::to_string(g);
            fwrite(unit, "(1X,A)", ruler);
        }
        return;
    }
    value = r;
    if (read_next) rdcard(CONT_LABEL, FREFM1.ieof);
}

double rfind(const Word8& label, int32_t& ierr) {
    // ierr goes both ways: 30 on entry silences the message, and 0 or 1 comes back.
    FREFM1.ierr = ierr;
    double value, ip, fd;
    int32_t ms, nf, es, em;
    decodn(label, value, ms, ip, fd, nf, es, em);
    ierr = FREFM1.ierr;
    return ierr ? 0.0 : value;
}

int32_t ifind(const Word8& label, int32_t& ierr) {
    FREFM1.ierr = ierr;
    double value, ip, fd;
    int32_t ms, nf, es, em;
    decodn(label, value, ms, ip, fd, nf, es, em);
    ierr = FREFM1.ierr;
    if (ierr) return 0;
    // The integer is put together from the digits and not from value, and fractions are cut toward
    // zero. "1.2345E2" has ip = 1, fd = 2345 and pw = 2 - 4 = -2, so frac = 23 and r = 123;
    // "25E-1" gives 2.
    long double r;
    long double p10 = std::pow(10.0L, em);
    if (es < 0) {
        r = std::trunc(ip / p10);
    } else {
        int pw = em + nf;  // e - k
        long double frac = pw >= 0 ? fd * std::pow(10.0L, pw) : std::trunc(fd / std::pow(10.0L, -pw));
        r = ip * p10 + frac;
    }
    r *= ms;
    // The negated comparisons also catch a NaN, whose conversion to an integer would be undefined.
    if (!(r < 2147483647.0L)) return INT32_MAX;
    if (!(r > -2147483648.0L)) return INT32_MIN;
    return int32_t(r);
}

// Goes back one field only, since the next search overwrites lastst.
void reread() { FREFM1.loc = FREFM1.lastst; }

bool card_field_left() {
    // Only looks ahead: loc is unchanged, so the next read still finds the field.
    for (int32_t col = std::max(FREFM1.loc, 1); col <= FREFM1.len && col <= 80; ++col) {
        const char c = FREFM2.at(col);
        if (c != ' ' && c != '\t' && c != '=' && c != ',') return true;
    }
    return false;
}

void fndgrp(int ir, const Word8& group, int32_t& ieof) {
    note_group_sought(group);
    int32_t flag = 0;
    // The name is a whole word of the card: " $FMO NFRAG=3" starts the $FMO group as " $FMO    NFRAG=3"
    // does, and neither starts $FMOXYZ.
    size_t len = 8;
    while (len > 0 && group.c[len - 1] == ' ') --len;
    if (PAR.maswrk) {
        std::string line;
        flag = 1;
        // The second column decides most cards (a group card has its '$' there) without making
        // the card's image: the search reads the whole deck, thousands of fragment cards.
        const char second = len >= 2 ? upper(group.c[1]) : ' ';
        // The search goes on from the unit's current position without a rewind. The line that
        // matches has then been read, so the next read of the unit gives the line after it.
        while (card_read_line(ir, line)) {
            if (len >= 2 && upper(card_column(line, 1)) != second) continue;
            std::string head = card_image(line).substr(0, 8);
            for (char& ch : head) ch = upper(ch);
            if (std::memcmp(head.data(), group.c, len) == 0 && (len == 8 || head[len] == ' ')) {
                flag = 0;
                break;
            }
        }
        if (flag == 0) warn_repeated_card_group(group);
    }
    if (PAR.nproc > 1) pxj_bcast(275, 'I', &flag, 1, 0);
    ieof = flag;
    // A logical card still waiting belongs to a card from before the search; if kept, rdcard would
    // serve it instead of the first card of the group.
    if (flag == 0) CS.pending = false;
}

void uprcas(char* text, int n) {
    // Changes exactly n bytes in place and does not look for a terminator.
    for (int i = 0; i < n; ++i) text[i] = upper(text[i]);
}

}  // namespace korvid
