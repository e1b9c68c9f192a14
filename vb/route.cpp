// The head of the package input: route line, method word, title; and the scanners it uses.
#include <algorithm>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"

namespace korvid {

namespace {

// Columns count from 1, and a column outside the text reads as blank, so the scanners can run to a
// fixed last column over a shorter text.
char at(const std::string& t, int col) { return col >= 1 && col <= int(t.size()) ? t[col - 1] : ' '; }

// Each symbol is two columns wide, padded with a blank, and stands at its atomic number less one;
// lkelem_number compares the padded form.
const char* const ELEMENTS[92] = {
    "H ", "He", "Li", "Be", "B ", "C ", "N ", "O ", "F ", "Ne", "Na", "Mg", "Al", "Si", "P ", "S ", "Cl", "Ar", "K ",
    "Ca", "Sc", "Ti", "V ", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr",
    "Y ", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I ", "Xe", "Cs", "Ba", "La",
    "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W ", "Re", "Os",
    "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U "};

// Skips separators from pos, then takes characters up to the next separator or to last. On return
// pos is on that separator, or on last when the text ran out: "VB(4)" with paren set gives "VB",
// len 2 and pos 3, on the "(". With nothing left len is 0 and word keeps its old content. The
// result is padded to at least the width word had on entry, so callers pass in 80 blanks to get a
// fixed-width field.
void scan_word(const std::string& text, std::string& word, int& len, int& pos, int last, bool paren) {
    auto sep = [&](char c) { return c == ' ' || (paren && c == '('); };
    while (pos <= last && sep(at(text, pos))) ++pos;
    len = 0;
    if (pos > last) {
        pos = last;
        return;
    }
    const int start = pos;
    while (pos <= last && !sep(at(text, pos))) ++pos;
    len = pos - start;
    std::string w = text.substr(start - 1, len);
    w.resize(std::max<size_t>(word.size(), w.size()), ' ');
    word = w;
    if (pos > last) pos = last;
}

}  // namespace

// Mode 1 raises and mode 2 lowers the ASCII letters of the first len characters; another mode
// changes nothing.
void convcase(std::string& text, int len, int mode) {
    for (int k = 0; k < len && k < int(text.size()); ++k) {
        char& c = text[k];
        if (mode == 1 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        else if (mode == 2 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
}

int isnumber(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

void readwd(const std::string& text, std::string& word, int& len, int& pos, int last) {
    scan_word(text, word, len, pos, last, false);
}
void readwdm(const std::string& text, std::string& word, int& len, int& pos, int last) {
    scan_word(text, word, len, pos, last, true);
}

// Appends to words without clearing it, while count covers this call alone. precalc depends on
// both: it gathers several lines into one list and takes a count of 0 as a blank line.
void readwds(const std::string& text, std::vector<std::string>& words, int& pos, int last, int& count) {
    count = 0;
    while (true) {
        std::string w(80, ' ');
        int len = 0;
        const int before = pos;
        readwd(text, w, len, pos, last);
        if (len == 0) break;
        words.push_back(w);
        ++count;
        // A word that reaches last leaves pos on its own final character. Going on would read that
        // character again: "AB" with last 2 would give "AB" and then "B".
        if (pos >= last || pos == before) break;
    }
}

// The number starts at the first digit from 1 to 9, so leading zeros are passed over and not
// counted in ndig: "(012)" gives 12 with ndig 2. A lone 0 counts as no number, giving value 0 and
// ndig 0. Signs and letters before the digit are skipped without notice, which is why parmthd
// looks at the characters around the number.
void readnum(const std::string& text, int& value, int& ndig, int& pos, int last) {
    value = 0;
    ndig = 0;
    while (pos <= last && !(isnumber(at(text, pos)) >= 1)) ++pos;
    if (pos > last) {
        pos = last;
        return;
    }
    while (pos <= last && isnumber(at(text, pos)) >= 0) {
        // A number past the integer range stays at its largest value; the counts it feeds are checked.
        value = value > (INT32_MAX - 9) / 10 ? INT32_MAX : value * 10 + isnumber(at(text, pos));
        ++ndig;
        ++pos;
    }
    // After this clamp pos on last can mean that the number stopped before that column or that it
    // includes it; a caller has to look at the character there to tell.
    if (pos > last) pos = last;
}

// Compares the first three columns with "-" and a padded symbol and returns the atomic number, or
// 0 for no match. A short line is padded first, so "-H" gives 1. Case counts: "-He" gives 2, "-HE"
// gives 0.
int lkelem_number(const std::string& line) {
    std::string head = line.substr(0, std::min<size_t>(3, line.size()));
    head.resize(3, ' ');
    for (int z = 1; z <= 92; ++z)
        if (head == std::string("-") + ELEMENTS[z - 1]) return z;
    return 0;
}

// Compares the first n columns alone, so a longer word with the same beginning matches too: key
// "RESTART" with n 7 also accepts "RESTARTED".
int searchfor(const std::string& key, int n, const std::vector<std::string>& words) {
    std::string k = key.substr(0, std::min<size_t>(n, key.size()));
    k.resize(n, ' ');
    for (const auto& w : words) {
        std::string x = w;
        x.resize(std::max<size_t>(x.size(), n), ' ');
        if (x.compare(0, n, k) == 0) return 1;
    }
    return 0;
}

// Clears the switches first, then sets them from the words, mostly both in a GENCTL field and in a
// ctl slot. The words must already be in upper case, as searchfor does not fold it.
void setkeyval(const std::vector<std::string>& words) {
    GENCTL.frozen = GENCTL.lcionly = GENCTL.prtall = GENCTL.hybrid = GENCTL.nobias = GENCTL.test = 0;
    GENCTL.ctl.fill(0);
    auto& c = GENCTL.ctl;
    c[3] = searchfor("UNITS=BOHR", 10, words) ? 2 : 1;
    if (searchfor("FROZEN", 6, words)) c[4] = GENCTL.frozen = 1;
    if (searchfor("CIONLY", 6, words)) c[5] = GENCTL.lcionly = 1;
    if (searchfor("HYBRID", 6, words)) c[6] = GENCTL.hybrid = 1;
    if (searchfor("PRINTALL", 8, words)) c[7] = GENCTL.prtall = 1;
    if (searchfor("NOBIAS", 6, words)) c[8] = GENCTL.nobias = 1;
    GENCTL.irest = 0;
    // The three tests on irest go from weakest to strongest, so their order matters: LMONLY
    // overrides RESTART, and GUESS=READ overrides both. RESTART with LMONLY ends with irest -1
    // while c[10] stays 1.
    if (searchfor("RESTART", 7, words)) {
        c[9] = GENCTL.irest = 2;
        c[10] = 1;
    }
    if (searchfor("LMONLY", 6, words)) c[9] = GENCTL.irest = -1;
    if (searchfor("GUESS=READ", 10, words)) {
        c[9] = GENCTL.irest = 1;
        c[10] = 1;
    }
    GENCTL.nitrot = 1;
    if (searchfor("NOROT", 5, words)) {
        c[11] = 1;
        GENCTL.nitrot = 0;
    }
    // TEST turns on GENCTL.prtall as well but leaves c[7] as PRINTALL set it, so the two can
    // differ.
    if (searchfor("TEST", 4, words)) {
        c[12] = 1;
        GENCTL.test = 1;
        GENCTL.prtall = 1;
    }
    if (searchfor("SPDEN", 5, words)) c[13] = 1;
    if (searchfor("DIIS", 4, words)) c[14] = 1;
}

// Without a dot the word names one method. With dots each part is a group of its own, numbered
// from 2: "VB(4).CASVB(6,5)" gives ngroups 3, group 2 with 4 electrons in 4 orbitals and group 3
// with 6 in 5. An empty word reaches the unknown method stop.
void parmthd(const std::string& word, int& mtype, int& ngroups, int& pos) {
    const int last = int(word.size());
    const int ndots = int(std::count(word.begin() + std::min(pos - 1, last), word.end(), '.'));
    std::string name(80, ' ');
    int len = 0, n = 0, m = 0, nd = 0;
    auto trimmed = [&] { return name.substr(0, len); };
    // The number reader passes over a sign: a count written negative is refused here.
    auto count = [&](int& v, const char* what) {
        // In "VB(-4)" the reader passes the sign and stops on ")" at column 6, so before is 6 - 1
        // - 1 = 4, the "-". In "VB(4" the digit is itself the last column; the end is then counted
        // as column 5, and a closing ")" is assumed.
        readnum(word, v, nd, pos, last);
        // Column before the first digit read: the number ended on pos, or ran to the last column.
        int before = (pos == last && isnumber(at(word, last)) >= 0 ? last + 1 : pos) - nd - 1;
        while (before >= 1 && at(word, before) == '0') --before;
        if (nd > 0 && at(word, before) == '-') {
            lwrite(6, std::string("The number of ") + what + " in a VB group must > 0");
            abort0("parath0000");
        }
        // A count stands alone between "(" or "," and "," or ")": 1E30 is not read as 1, nor NaN as
        // a digit found further on.
        const char after = pos == last && isnumber(at(word, last)) >= 0 ? ')' : at(word, pos);
        // A missing electron count passes here with v = 0, and the undotted VB branch tests for
        // that itself.
        const bool missing = nd == 0 && std::string(what) == "orbitals";
        if (missing || (nd > 0 && (!(at(word, before) == '(' || at(word, before) == ',') || !(after == ')' || after == ',')))) {
            lwrite(6, std::string("The number of ") + what + " in a VB group is no plain count: " + word);
            abort0("parath0000");
        }
    };
    if (ndots == 0) {
        readwdm(word, name, len, pos, last);
        ngroups = 1;
        const std::string w = trimmed();
        if (w == "HF") {
            mtype = 1;
            return;
        }
        if (w == "VB") {
            mtype = 2;
            count(n, "electrons");
            if (n <= 0) {
                lwrite(6, "The number of electrons in a VB group must > 0");
                abort0("parath0000");
            }
            m = n;
        } else if (w == "SCVB") {
            mtype = 3;
            count(n, "electrons");
            m = n;
        } else if (w == "CASVB") {
            mtype = 4;
            count(n, "electrons");
            count(m, "orbitals");
        } else if (w == "GPF") {
            mtype = 5;
            readnum(word, ngroups, nd, pos, last);
            return;
        } else {
            fwrite(6, "(A)", std::string_view(" Unknown method"));
            abort0("parmth0001");
        }
        // A single correlated method still makes two groups: group 1 is entered as HF with zero
        // counts, and the method read takes group 2.
        ngroups = 2;
        GENCTL.method[1] = 1;
        GENCTL.mele[1] = 0;
        GENCTL.mlorbit[1] = 0;
        GENCTL.method[2] = mtype;
        GENCTL.mele[2] = n;
        GENCTL.mlorbit[2] = m;
        return;
    }
    mtype = 6;
    ngroups = ndots + 2;
    for (int g = 2; g <= ndots + 2; ++g) {
        readwdm(word, name, len, pos, last);
        const std::string w = trimmed();
        if (w == "VB" || w == "SCVB") {
            GENCTL.method[g] = w == "VB" ? 2 : 3;
            count(n, "electrons");
            GENCTL.mele[g] = GENCTL.mlorbit[g] = n;
        } else if (w == "CASVB") {
            GENCTL.method[g] = 4;
            count(n, "electrons");
            count(m, "orbitals");
            GENCTL.mele[g] = n;
            GENCTL.mlorbit[g] = m;
        } else {
            lwrite(6, "Error in dot notation. No space is allowed in keywords");
            lwrite(6, "word=", w);
            abort0("parmth0002");
        }
        // pos is on the ")" that ended the count; two columns on, past the ".", the next name
        // begins. Without this step the next word would start with ")." and match no method.
        pos += 2;
    }
}

// Depends on the read position of IOENGI_UNIT, which must be open: loctor2 leaves it just after
// the "#!" line, continuation lines follow up to a blank line, then the title block up to the next
// one.
void precalc() {
    GENCTL.frozen = GENCTL.nobias = GENCTL.lcionly = GENCTL.prtall = GENCTL.hybrid = 0;
    int32_t found = 0;
    std::string route;
    loctor2(IOENGI_UNIT, "#!", 2, found, 1, route);
    if (found == 0) abort0("NOKEYWORDS");
    lwrite(6, "");
    fwrite(6, "(A)", std::string_view(" Input of molecule"));
    fwrite(6, "(A)", std::string_view(" ================="));
    route.resize(80, ' ');
    convcase(route, 80, 1);
    fwrite(6, "(A)", route.substr(0, 72));
    lwrite(6, "");
    // Splits method from basis: "#! VB(4)/6-31G" becomes the words "#!", "VB(4)" and "6-31G",
    // which are read below as words[0] to words[2].
    std::replace(route.begin(), route.end(), '/', ' ');
    std::vector<std::string> words;
    int pos = 1, count = 0;
    readwds(route, words, pos, 80, count);
    std::string line;
    while (vbread_line(IOENGI_UNIT, line)) {
        line.resize(80, ' ');
        convcase(line, 80, 1);
        int p = 1, n = 0;
        readwds(line, words, p, 80, n);
        if (n == 0) break;
    }
    // The route tables hold VB_MAX_ROUTE_WORDS words: more would be lost, so such a head is refused.
    if (int(words.size()) > VB_MAX_ROUTE_WORDS) {
        fwrite(6, "(1X,'THE ROUTE LINE AND ITS CONTINUATION LINES HOLD',I5,' WORDS; AT MOST',I4,' ARE READ')",
               int(words.size()), VB_MAX_ROUTE_WORDS);
        abort0("PRECALC002");
    }
    setkeyval(words);
    GENCTL.irest = GENCTL.ctl[9];
    auto trim = [](std::string w) {
        while (!w.empty() && w.back() == ' ') w.pop_back();
        return w;
    };
    int mpos = 1;
    const std::string mword = words.size() > 1 ? trim(words[1]) : std::string();
    parmthd(mword, GENCTL.mtype, GENCTL.ngmeth, mpos);
    GENINF.basnam = words.size() > 2 ? words[2].substr(0, 20) : std::string(20, ' ');
    if (vbread_line(IOENGI_UNIT, line)) {
        fwrite(6, "(A)", " Title: " + trim(line));
        while (vbread_line(IOENGI_UNIT, line) && !trim(line).empty()) fwrite(6, "(A)", "        " + trim(line));
    }
    lwrite(6, "");
}

}  // namespace korvid
