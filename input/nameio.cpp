/*
 * Scans the input file for each occurrence of one keyword group and writes the values it finds
 * through the caller's pointers. The master alone reads the file; each card is broadcast, and
 * every process then parses the same 80 columns, so all of them take the same branches and store
 * the same values. For each header card found, the reader takes a name, an optional subscript and
 * the values in turn until $END. The parsing routines share one card buffer and one scan column,
 * and each leaves the column on the first character it has not used. The first error ends the
 * search, but values stored before it stay in the caller's variables.
 */
#include "input/nameio.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/groups.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Only capitals count as letters, which is enough because next_card turns each card into upper
// case before it is scanned.
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One call's scanner: the current card (upper case, columns 1..80) and the scan column.
struct Scanner {
    int ir = 5;
    Word8 group;
    int namelen = 0;
    // Column n of the card sits at index n; indices 0 and 81 are blank guards on either side.
    char card[82] = {};
    int col = 1;
    long cardno = 0;  // counts cards read, so a token can tell whether it crossed a card

    // The master reads a card and hands it to every process; false at the end of the file.
    bool next_card(int tag_status, int tag_card, bool header_search) {
        // The master clears this only once it has a card. On the other processes both variables
        // are filled by the broadcasts below.
        int32_t status = 1;
        int32_t codes[80];
        if (PAR.maswrk) {
            std::string line;
            for (;;) {
                if (!card_read_line(ir, line)) {
                    status = 1;
                    break;
                }
                // Only a card with '$' in column 2 can open a group: the others are passed over
                // without making their images.
                if (header_search && (line.size() < 2 || line[1] != '$')) continue;
                std::string img = card_image(line);
                uprcas(img.data(), 80);
                if (header_search && !opens_group(img)) continue;
                for (int i = 0; i < 80; ++i) codes[i] = static_cast<unsigned char>(img[i]);
                status = 0;
                break;
            }
        }
        // The status goes out before the card, so at the end of the file every process leaves here
        // and none waits for a card that will not come. All processes must therefore call
        // next_card in step, with the same tags.
        if (PAR.nproc > 1) pxj_bcast(tag_status, 'I', &status, 1, 0);
        if (status != 0) return false;
        if (PAR.nproc > 1) pxj_bcast(tag_card, 'I', codes, 80, 0);
        for (int i = 0; i < 80; ++i) card[i + 1] = char(codes[i]);
        card[0] = card[81] = ' ';
        ++cardno;
        return true;
    }

    // The name must start in column 3 and be followed by a blank, so a search for SCF (length 3,
    // blank wanted at img[5]) does not stop at $SCFMI.
    bool opens_group(const std::string& img) const {
        if (img[0] != ' ' || img[1] != '$') return false;
        if (std::memcmp(img.data() + 2, group.c, namelen) != 0) return false;
        return img[2 + namelen] == ' ';
    }

    // Any column off the card reads as a blank, so callers need no bounds test of their own.
    char ch() const { return (col >= 1 && col <= 80) ? card[col] : ' '; }

    // qnzcrd: one column on, across cards, skipping comments. 1 at the end of the file.
    int qnzcrd() {
        // Nothing is put between column 80 and column 1 of the next card, so a token that reaches
        // column 80 goes on in the next card's first column.
        ++col;
        for (;;) {
            if (col > 80) {
                if (!next_card(260, 261, false)) return 1;
                col = 1;
            }
            // A comment runs to the next '!' or to the end of the card. Without a closing mark j
            // stops at 81 and col becomes 82, so the loop fetches the next card; a comment never
            // carries over to it.
            if (card[col] == '!') {
                int j = col + 1;
                while (j <= 80 && card[j] != '!') ++j;
                col = j + 1;
                continue;
            }
            return 0;
        }
    }
};

// The end of the file is kept apart from an error because nameio reports the two differently; end
// is returned only by qtznam, at $END.
enum class Item { ok, error, eof, end };

// Parses the values of one nameio call. The names, types and vars tables run in parallel over nvar
// entries and belong to the caller, so they must outlive the call.
struct Reader {
    Scanner s;
    int nvar;
    const Word8* names;
    const int32_t* types;
    void* const* vars;
    // One Reader serves all occurrences of the group, so a keyword given again in a second
    // occurrence is noticed as well.
    std::set<std::pair<int, int>> given_elements;  // (keyword, element) stored so far

    void blank_line() {
        if (PAR.maswrk) fwrite(6, "(1X)");
    }
    void say(const std::string& text) {
        if (PAR.maswrk) fwrite(6, "(1X,A)", text);
    }

    void error_block() {
        if (!PAR.maswrk) return;
        fwrite(6, "(1X,'**** ERROR READING INPUT GROUP $',A8,' *****')", s.group.str());
        fwrite(6, "(1X,'THE PROBLEM IS WITH THIS INPUT LINE, NEAR THE X MARKER')");
        fwrite(6, "(1X,A80)", std::string(s.card + 1, 80));
        // The card is printed after one blank, so its column n stands at print position n+1. For
        // col = 5, five blanks and then X put the marker right under column 5.
        int marker = s.col < 0 ? 0 : (s.col > 81 ? 81 : s.col);
        fwrite(6, "(A)", std::string(marker, ' ') + "X");
        fwrite(6, "(1X,'THE ONLY KEYWORDS ACCEPTED IN THIS GROUP ARE:')");
        std::vector<std::string> list;
        for (int i = 0; i < nvar; ++i) list.push_back(names[i].str());
        if (!list.empty()) fwrite(6, "(6(2X,A8))", list);
    }

    // Skips blanks (and commas when asked); false at the end of the file.
    bool skip(bool commas) {
        while (s.ch() == ' ' || (commas && s.ch() == ',')) {
            if (s.qnzcrd()) return false;
        }
        return true;
    }

    // Expects the column to stand on '$'. The limit of 77 keeps all three letters on the same
    // card; what follows END is not looked at.
    bool at_end_card() const {
        return s.col <= 77 && s.card[s.col + 1] == 'E' && s.card[s.col + 2] == 'N' && s.card[s.col + 3] == 'D';
    }

    // qtznam: the next keyword name, or the end of the occurrence.
    Item qtznam(Word8& name) {
        if (!skip(true)) return Item::eof;
        // A '$' that does not begin $END is an error, so a group whose $END was forgotten is
        // caught at the next group's header.
        if (s.ch() == '$') return at_end_card() ? Item::end : Item::error;
        if (!is_letter(s.ch())) {
            if (PAR.maswrk)
                fwrite(6, "(1X,'FIRST CHARACTER OF ANY KEYWORD >',A1,'< MUST ALWAYS BE A LETTER')",
                       std::string(1, s.ch()));
            return Item::error;
        }
        std::string text;
        for (;;) {
            char c = s.ch();
            if (is_letter(c) || is_digit(c)) {
                text.push_back(c);
                // Names have at most six characters; the seventh is refused at once, with the
                // column still on it for the error marker.
                if (text.size() > 6) {
                    invalid_name(text);
                    return Item::error;
                }
                if (s.qnzcrd()) return Item::eof;
                continue;
            }
            // The '=' or '(' is left under the scan column, since occurrence looks at it to tell a
            // plain name from a subscripted one.
            if (c == '=' || c == '(') break;
            if (c == ' ') {
                if (!skip(false)) return Item::eof;
                if (s.ch() == '=' || s.ch() == '(') break;
                say("INPUT SCANNER WAS EXPECTING = OR ( VALUE.");
                return Item::error;
            }
            text.push_back(c);
            invalid_name(text);
            return Item::error;
        }
        name = Word8(text);
        return Item::ok;
    }

    void invalid_name(const std::string& text) {
        if (PAR.maswrk) fwrite(6, "(1X,'INVALID NAME >',A8,'< ENCOUNTERED IN NAMELIST')", Word8(text).str());
    }

    // qtzsub: an unsigned positive subscript after "(".
    Item qtzsub(int& sub) {
        if (s.qnzcrd()) return Item::eof;
        if (!skip(false)) return Item::eof;
        long v = 0;
        int nd = 0;
        while (is_digit(s.ch())) {
            // Digits stop being added once the value has nine, so the largest result is 999999999,
            // which fits an int. Further digits are still passed over, and the bounds check in
            // values decides whether the element exists.
            if (v < 100000000) v = v * 10 + (s.ch() - '0');
            ++nd;
            if (s.qnzcrd()) return Item::eof;
        }
        if (!skip(false)) return Item::eof;
        // Rejects empty brackets, a zero and a sign alike: a sign is no digit, so the test for ')'
        // fails on it.
        if (nd == 0 || v == 0 || s.ch() != ')') {
            if (PAR.maswrk)
                fwrite(6, "(1X,'ARRAY SUBSCRIPT INPUT SCANNER EXPECTS UNSIGNED',' POSITIVE INTEGER')");
            return Item::error;
        }
        sub = int(v);
        if (s.qnzcrd()) return Item::eof;
        return Item::ok;
    }

    // A number after "=" or a separator. kind: 0 value, -1 $END, -2 next keyword.
    Item number(double& value, int& kind) {
        if (!skip(true)) return Item::eof;
        char c = s.ch();
        if (c == '$') {
            if (at_end_card()) {
                kind = -1;
                return Item::ok;
            }
            incorrect();
            return Item::error;
        }
        // Anything that cannot begin a number is taken as the next keyword. The column is not
        // moved, so qtznam reads that name from its first letter.
        if (!(c == '+' || c == '-' || c == '.' || is_digit(c))) {
            kind = -2;
            return Item::ok;
        }
        // The token is collected and converted in one step, so 1.0D-5 is exactly 1.0E-5.
        std::string tok;
        if (c == '+' || c == '-') {
            tok.push_back(c);
            if (s.qnzcrd()) return Item::eof;
        }
        // Digits are counted apart from the token so that a lone sign or point is not taken for a
        // number.
        int ndig = 0;
        bool point = false;
        for (;;) {
            c = s.ch();
            if (is_digit(c)) {
                ++ndig;
            } else if (c == '.') {
                if (point) {
                    incorrect();
                    return Item::error;
                }
                point = true;
            } else {
                break;
            }
            tok.push_back(c);
            if (s.qnzcrd()) return Item::eof;
        }
        if (ndig == 0) {
            // A logical given to a numeric keyword is refused without the message.
            if (point && (c == 'T' || c == 'F')) return Item::error;
            incorrect();
            return Item::error;
        }
        // A D exponent is written as E because strtod does not know the Fortran form.
        if (c == 'E' || c == 'D') {
            tok.push_back('E');
            if (s.qnzcrd()) return Item::eof;
            if (s.ch() == '+' || s.ch() == '-') {
                tok.push_back(s.ch());
                if (s.qnzcrd()) return Item::eof;
            }
            int nd = 0;
            while (is_digit(s.ch())) {
                // Only six exponent digits are kept, already far beyond the range of a double; the
                // rest are passed over so that the column ends behind the number.
                if (nd < 6) tok.push_back(s.ch());
                ++nd;
                if (s.qnzcrd()) return Item::eof;
            }
            if (nd == 0) {
                incorrect();
                return Item::error;
            }
            c = s.ch();
        }
        // A number must be closed by a blank or a comma, so 3$END and 3X are both refused.
        if (c != ' ' && c != ',') {
            incorrect();
            return Item::error;
        }
        value = std::strtod(tok.c_str(), nullptr);
        kind = 0;
        return Item::ok;
    }

    void incorrect() {
        blank_line();
        say("INCORRECT DATA VALUE FOUND");
    }

    // qtzlog: a logical beginning exactly at the scan column.
    Item logical(int32_t& value) {
        auto illegal = [&] {
            blank_line();
            if (PAR.maswrk)
                fwrite(6, "(1X,'ILLEGAL LOGICAL INPUT VALUE (MUST BE .T. OR .F. OR',' .TRUE. OR .FALSE. ONLY)')");
            blank_line();
            return Item::error;
        };
        // No blanks are skipped first, so the point has to follow the '=' directly.
        if (s.ch() != '.') return illegal();
        if (s.qnzcrd()) return Item::eof;
        std::string word;
        while (is_letter(s.ch())) {
            word.push_back(s.ch());
            // Five letters are enough for FALSE, the longest word accepted.
            if (word.size() > 5) return illegal();
            if (s.qnzcrd()) return Item::eof;
        }
        if (word == "T" || word == "TRUE")
            value = 1;
        else if (word == "F" || word == "FALSE")
            value = 0;
        else
            return illegal();
        if (s.ch() != '.') return illegal();
        if (s.qnzcrd()) return Item::eof;
        if (s.ch() != ' ' && s.ch() != ',') return illegal();
        // Exactly one separator is stepped over, so in a list the next logical must start in the
        // very next column: .T.,.F. is read as two values.
        if (s.qnzcrd()) return Item::eof;
        return Item::ok;
    }

    // A text value; kind as for numbers.
    Item text(std::string& value, int width, int& kind) {
        if (!skip(true)) return Item::eof;
        char c = s.ch();
        if (c == '$') {
            if (at_end_card()) {
                kind = -1;
                return Item::ok;
            }
            incorrect();
            return Item::error;
        }
        // The start is remembered because the characters may prove to be the next keyword's name,
        // and the column must then go back. Only one card is held, so this works only while the
        // field stays on one card.
        int start_col = s.col;
        long start_card = s.cardno;
        value.clear();
        // Brackets are text characters, which lets a subscripted name such as A(2)= be collected
        // whole and recognised by its '='.
        auto text_char = [](char ch) {
            return is_letter(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '/' || ch == '(' || ch == ')';
        };
        for (;;) {
            c = s.ch();
            if (text_char(c)) {
                value.push_back(c);
                if (s.qnzcrd()) return Item::eof;
                continue;
            }
            if (c == ' ' || c == ',' || c == '$' || c == '=') break;
            blank_line();
            say("ILLEGAL CHARACTER FIELD IN NAMELIST");
            return Item::error;
        }
        bool same_card = s.cardno == start_card;
        // What stands after the characters tells whether they named the next keyword.
        int j = s.col;
        if (same_card) {
            while (j <= 80 && s.card[j] == ' ') ++j;
        }
        // In T(1)=AB CD N=3 the third field is N with '=' behind it: the column returns to N, the
        // list ends with two values, and qtznam reads N as a keyword.
        if (same_card && j <= 80 && s.card[j] == '=') {
            s.col = start_col;
            kind = -2;
            return Item::ok;
        }
        // Before a field is refused as too long, a second look passes over letters, digits and
        // blanks; if that run ends at '=', the field is left for qtznam instead.
        if (int(value.size()) > width) {
            if (same_card) {
                int k = start_col;
                while (k <= 80 && (is_letter(s.card[k]) || is_digit(s.card[k]) || s.card[k] == ' ')) ++k;
                if (k <= 80 && s.card[k] == '=') {
                    s.col = start_col;
                    kind = -2;
                    return Item::ok;
                }
            }
            blank_line();
            say("CHARACTER STRING TOO LONG");
            return Item::error;
        }
        kind = 0;
        return Item::ok;
    }

    // False when an integer keyword's value does not fit its 4-byte storage.
    bool store(int key, int element, double num, int32_t logic, const std::string& txt) {
        int t = types[key] % 10;
        void* base = vars[key];
        switch (t) {
            case NAMEIO_LOGICAL:
                static_cast<int32_t*>(base)[element - 1] = logic;
                break;
            case NAMEIO_REAL4:
                static_cast<float*>(base)[element - 1] = static_cast<float>(num);
                break;
            case NAMEIO_REAL8:
                static_cast<double*>(base)[element - 1] = num;
                break;
            case NAMEIO_TEXT4: {
                char* p = static_cast<char*>(base) + 4 * (element - 1);
                // Four characters are written, blank padded and without a terminating zero, so
                // neighbouring elements stay untouched.
                for (int i = 0; i < 4; ++i) p[i] = i < int(txt.size()) ? txt[i] : ' ';
                break;
            }
            case NAMEIO_TEXT8:
                static_cast<Word8*>(base)[element - 1] = Word8(txt);
                break;
            default: {
                // A value past the 4-byte range is a typing slip, never a silent 2147483647.
                const double v = std::trunc(num);
                // The range is tested on the double because converting an outside value to int32_t
                // is undefined; 3000000000 is refused here.
                if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
                    blank_line();
                    if (PAR.maswrk)
                        fwrite(6, "(1X,'THE VALUE OF INTEGER KEYWORD ',A,' IS OUTSIDE -2147483648 TO 2147483647')",
                               names[key].trimmed());
                    return false;
                }
                static_cast<int32_t*>(base)[element - 1] = int32_t(v);
            }
        }
        return true;
    }

    // The values of one keyword after "=".
    Item values(int key, int sub) {
        const Word8& name = names[key];
        int t = types[key] % 10;
        // A type code of 33 splits into t = 3, a double, and n = 3 elements.
        int n = types[key] / 10;
        if (s.qnzcrd()) return Item::eof;  // past "="
        int element = sub > 0 ? sub : 1;
        int given = 0;
        // Without a subscript one value is allowed, even for an array. With sub = 2 and n = 3,
        // elements 2 and 3 may be given; a scalar with n = 0 takes no subscript.
        const int limit = sub > 0 ? n : 1;  // the last element that may be given
        for (;;) {
            double num = 0;
            int32_t logic = 0;
            std::string txt;
            int kind = 0;
            // Logicals never set kind, so a subscripted logical list cannot stop at the next
            // keyword and has to run to its last element.
            if (t == NAMEIO_LOGICAL) {
                Item r = logical(logic);
                if (r != Item::ok) return r;
            } else if (t == NAMEIO_INTEGER || t == NAMEIO_REAL4 || t == NAMEIO_REAL8) {
                Item r = number(num, kind);
                if (r != Item::ok) return r;
            } else if (t == NAMEIO_TEXT4 || t == NAMEIO_TEXT8) {
                Item r = text(txt, t == NAMEIO_TEXT4 ? 4 : 8, kind);
                if (r != Item::ok) return r;
            } else {
                blank_line();
                if (PAR.maswrk) fwrite(6, "(1X,'INVALID DATA TYPE ',I8)", t);
                return Item::error;
            }
            // Reached also when nothing follows the '=': the keyword then keeps the value the
            // caller gave it.
            if (kind == -1 || kind == -2) return Item::ok;
            // Stops a second number after an unsubscripted keyword; logical and text values have
            // already returned below after their first.
            if (given > 0 && sub == 0) {
                blank_line();
                say("CONSTANT LIST TOO LONG");
                return Item::error;
            }
            if (element > limit) {
                blank_line();
                if (PAR.maswrk) {
                    fwrite(6, "(1X,'OUT OF BOUNDS REFERENCE FOR INPUT ARRAY KEYWORD ',A8)", name.str());
                    fwrite(6, "(1X,'ONLY',I8,' DATA ITEMS MAY BE GIVEN FOR THIS KEYWORD.')", n == 0 ? 1 : n);
                }
                return Item::error;
            }
            // A repeat brings only a warning, and the later value replaces the earlier one.
            // Scalars are reported with element 0.
            if (!given_elements.insert({key, element}).second)
                warn_repeated_keyword(s.group, name, n > 1 ? element : 0);
            if (!store(key, element, num, logic, txt)) return Item::error;
            ++element;
            ++given;
            // Logical and text lists end by themselves once their last element is given.
            if ((t == NAMEIO_LOGICAL || t == NAMEIO_TEXT4 || t == NAMEIO_TEXT8) && element > limit) return Item::ok;
        }
    }

    // Reads one occurrence whose header card is current. ok at $END.
    Item occurrence() {
        // The name fills columns 3 to 2 + namelen, so scanning starts on the blank that
        // opens_group required; for SCF that is column 6.
        s.col = 3 + s.namelen;
        for (;;) {
            Word8 name;
            Item r = qtznam(name);
            if (r == Item::end) return Item::ok;
            if (r != Item::ok) return r;
            int key = -1;
            for (int i = 0; i < nvar; ++i)
                if (names[i] == name) {
                    key = i;
                    break;
                }
            // An unknown keyword ends the read; error_block then prints the list of accepted
            // names.
            if (key < 0) return Item::error;
            int sub = 0;
            if (s.ch() == '(') {
                r = qtzsub(sub);
                if (r != Item::ok) return r;
                if (!skip(false)) return Item::eof;
                if (s.ch() != '=') {
                    if (PAR.maswrk)
                        fwrite(6, "(1X,'INPUT SCANNER WAS EXPECTING = OR ( BUT FOUND',A8)", s.group.str());
                    return Item::error;
                }
            }
            r = values(key, sub);
            if (r != Item::ok) return r;
        }
    }
};

}  // namespace

int nameio(int ir, const Word8& group, int nvar, const Word8* names, const int32_t* types, void* const* vars) {
    Reader rd;
    rd.s.ir = ir;
    rd.s.group = group;
    rd.nvar = nvar;
    rd.names = names;
    rd.types = types;
    rd.vars = vars;

    // Finds the length of the blank-padded name within its first seven characters, leaving room
    // for the trailing blank that the header match relies on.
    int last = 0;
    for (int i = 0; i < 7; ++i)
        if (group.c[i] != ' ') last = i + 1;
    if (last == 0) {
        if (PAR.maswrk) fwrite(6, "(1X,'BLANK GROUP NAME')");
        return 2;
    }
    // Can fail only when all seven characters are filled, because otherwise the character at last
    // is already known to be blank.
    if (group.c[last] != ' ') {
        if (PAR.maswrk) fwrite(6, "(1X,'*** ERROR:  GROUP NAME >',A8,'< HAS NO TRAILING BLANK')", group.str());
        return 2;
    }
    rd.s.namelen = last;
    note_group_sought(group);

    // This flag is zero for the whole read and restored after the loop. Errors leave the loop by
    // break rather than return, so the restore is reached on each path.
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 0;
    // Each call starts from the top of the file, so groups may stand in any order and be read in
    // any order.
    if (PAR.maswrk) card_rewind(ir);
    int status = 1, occurrences = 0;
    // The search resumes on the card after the one holding $END, so anything behind $END on that
    // card is ignored.
    while (rd.s.next_card(250, 251, true)) {
        ++occurrences;
        Item r = rd.occurrence();
        if (r == Item::ok) {
            // The search goes on after a good occurrence, so several occurrences add up and later
            // values win.
            status = 0;
            continue;
        }
        if (r == Item::eof) {
            // A group cut off by the end of the file is refused, never taken as absent.
            if (PAR.maswrk) fwrite(6, "(/,1X,'EOF ENCOUNTERED ON FILE',I4)", ir);
        } else {
            rd.error_block();
        }
        status = 2;
        break;
    }
    PAR.dskwrk = dskwrk;
    if (status == 0) warn_repeated_keyword_group(group, occurrences);
    if (RUNOPT.exetyp == "CHECK" && PAR.maswrk) {
        if (status == 0) fwrite(6, "(1X,'CHECK SHOWS $',A8,' GROUP SYNTAX IS OK')", group.str());
        if (status == 1) fwrite(6, "(1X,'CHECK SHOWS $',A8,' GROUP INPUT IS NOT PRESENT')", group.str());
    }
    return status;
}

// Both bounds are allowed values. Every process gets the same answer, while only the master
// prints.
bool keyword_in_range(const char* group, const char* keyword, int64_t value, int64_t lo, int64_t hi) {
    if (value >= lo && value <= hi) return true;
    if (PAR.maswrk) {
        std::string text = std::string("$") + group + " " + keyword + "=" + std::to_string(value);
        text += " IS OUT OF RANGE, ";
        // This case is tested first, so with no upper bound the message names the lower limit
        // alone.
        if (hi == INT32_MAX)
            text += "IT MUST BE AT LEAST " + std::to_string(lo);
        else if (lo > hi)
            text += "NO VALUE IS POSSIBLE HERE";
        else
            text += "IT MUST LIE IN " + std::to_string(lo) + " TO " + std::to_string(hi);
        fwrite(6, "(1X,A)", text);
    }
    return false;
}

bool keyword_in_range(const char* group, const char* keyword, int index, int64_t value, int64_t lo, int64_t hi) {
    // Good values return before the indexed name is built; a bad one goes to the scalar form,
    // which repeats the test and prints the message.
    if (value >= lo && value <= hi) return true;
    const std::string name = std::string(keyword) + "(" + std::to_string(index) + ")";
    return keyword_in_range(group, name.c_str(), value, lo, hi);
}

}  // namespace korvid
