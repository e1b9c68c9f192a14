// The card groups of a fragment run: $FMOXYZ (the atoms of the whole system), $FMOHYB or
// $FMOLMO (hybrid-orbital sets) and $FMOBND (cut bonds), with the text routines they share.
// Only the master reads cards; what it read is broadcast.
#include <algorithm>
#include <cmath>
#include <cctype>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Parses the cards on the master into caller arrays and then shares them. In the three group
// readers the counter also counts the closing card, so it is broadcast one too high and lowered
// afterwards. fmoxyz and fmolmo use that same count to tell waiting processes of an input error,
// by sending a value that makes them stop. fmolmo must run before fmobon, which looks up its
// orbital set names in the list and count that fmolmo leaves behind.
bool master() { return PAR.maswrk != 0; }

// Does nothing in a serial run or for an empty array, so callers need not test for either. In a
// parallel run every process must reach the same broadcasts in the same order, with the same
// count.
void bcast(int tag, char type, void* buf, int64_t count) {
    if (PAR.goparr() && count > 0) pxj_bcast(tag, type, buf, count, PAR.master);
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives exactly eight characters, cut or padded with blanks, so that names compare equal whatever
// their typed length.
std::string trim8(const std::string& s) {
    std::string t = s.substr(0, std::min<size_t>(8, s.size()));
    t.resize(8, ' ');
    return t;
}

// The next card of the input deck as an 80-column image; false at the end of the file.
bool next_card(std::string& card) {
    std::string line;
    if (!card_read_line(5, line)) return false;
    card = card_image(line);
    return true;
}

// The empty entry at 0 makes the index equal to the atomic number.
const char* const kLabels[110] = {
    "",   "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL", "AR",
    "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR",
    "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB", "TE", "I",  "XE",
    "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER", "TM", "YB", "LU", "HF",
    "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT", "RN", "FR", "RA", "AC", "TH",
    "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO", "LR", "RF", "HA", "SG", "NS", "HS",
    "MT"};

}  // namespace

// Elements from 110 up to NELEM have no symbol here, so their number in digits serves as the
// label. A number outside the table gives an empty string.
std::string element_label(int iz) {
    if (iz >= 1 && iz <= 109) return kLabels[iz];
    if (iz >= 110 && iz <= NELEM) return std::to_string(iz);
    return "";
}

// A number is tried first, on the text before a decimal point, so "8.0" gives 8. Otherwise the
// first four characters are compared with the blank-padded labels; these are upper case, so the
// caller must convert the symbol beforehand. Zero is accepted as a number, a negative one is not.
int zsymnum(const std::string& symbol) {
    const std::string s8 = trim8(symbol);
    const size_t dot = s8.find('.');
    const std::string head = dot == std::string::npos ? s8 : s8.substr(0, dot);
    int32_t iz = 0;
    bool found = fread_record(head, "(I4)", {&iz});
    if (!found) {
        std::string four = s8.substr(0, 4);
        for (int z = 1; z <= NELEM; ++z) {
            std::string lab = element_label(z);
            lab.resize(4, ' ');
            if (lab == four) {
                iz = z;
                found = true;
                break;
            }
        }
    }
    // The per-element tables end at 137: a number past them names no element.
    if (!found || iz < 0 || iz > NELEM) {
        if (master()) lwrite(6, "Unknown element: ", s8);
        abrt();
    }
    return iz;
}

// Puts quotes round the words marked in iquote so that list-directed reading takes them as text.
// With marks 1, 1, 0 the card "O 8 0.5" becomes "'O' '8' 0.5". Only blanks separate words, and
// columns past the end of the line count as blanks.
std::string convsf77(int n, const std::string& line, int nwords, const int* iquote) {
    // fmobon asks for nlayer + 3 words, so this limit also holds it to six layers.
    if (nwords > 9) abrt();
    std::string out;
    int w = 0;
    bool inword = false;
    auto quoted = [&](int word) { return word >= 1 && word <= nwords && iquote[word - 1] != 0; };
    for (int i = 0; i < n; ++i) {
        const char c = i < int(line.size()) ? line[size_t(i)] : ' ';
        if (c == ' ') {
            if (inword && quoted(w)) out.push_back('\'');
            inword = false;
            out.push_back(c);
        } else {
            if (!inword) {
                ++w;
                if (quoted(w)) out.push_back('\'');
                inword = true;
            }
            out.push_back(c);
        }
    }
    if (inword && quoted(w)) out.push_back('\'');
    return out;
}

// Returns a position counted from 1, the form in which fmobon stores it. A name that is not in the
// list ends the run, so callers need no test for failure.
int ifndtxt(int n, const Word8* list, const Word8& name) {
    for (int i = 0; i < n; ++i)
        if (list[i] == name) return i + 1;
    if (master()) lwrite(6, name, " not found in the stored area.");
    abrt();
}

// The position counts from 1, which leaves 0 free to mean that the character is absent.
int ifndchr(const std::string& text, int len, char ch) {
    for (int i = 0; i < len && i < int(text.size()); ++i)
        if (text[size_t(i)] == ch) return i + 1;
    return 0;
}

// The leading blank is part of the match, so the word has to start in column 2 of the card image;
// its case does not matter.
bool dolend(const std::string& card) { return upper(card.substr(0, 5)) == " $END"; }

// Mode 0 keeps every atom. The other mode is a sizing pass: it overwrites the first slot with each
// card, so the arrays need room for one atom only, and what counts afterwards is nat and the
// largest basis number.
void fmoxyz(const Word8& group, int mode, int32_t& nat, double* zan, double* c, int32_t* ibas) {
    const double tobohr = fmo_tobohr();
    const bool angs = CTLOPT.unitcod == 1;
    const std::string gname(group.c, 8);
    int32_t ieof = 0;
    if (master()) card_rewind(5);
    fndgrp(5, group, ieof);
    if (ieof != 0) {
        if (master()) lwrite(6, gname, " not found");
        abrt();
    }
    nat = 0;
    int32_t nfmobs = FMODIM.nfmobs;
    if (master()) {
        static const int quote[5] = {1, 1, 0, 0, 0};
        bool failed = false;
        for (;;) {
            // Counted before the card is read, so an error message can name the atom at fault, and
            // the closing card leaves nat one above the number of atoms.
            ++nat;
            const int slot = mode == 0 ? nat : 1;
            std::string card;
            if (!next_card(card)) {
                failed = true;
                break;
            }
            if (dolend(card)) break;
            std::string name, elem;
            double xyz[3] = {0, 0, 0};
            // The name and the element are quoted, so an element given as a bare number also
            // arrives as text for zsymnum.
            ListInput in(convsf77(80, card, 5, quote));
            if (!in.read({&name, &elem, &xyz[0], &xyz[1], &xyz[2]})) {
                failed = true;
                break;
            }
            name = upper(trim8(name));
            elem = upper(trim8(elem));
            if (angs)
                for (double& v : xyz) v *= tobohr;
            const int iz = zsymnum(elem);
            // The basis number defaults to 1 and is otherwise taken from behind the point in the
            // name: "O.2" selects 2. The name was cut to eight characters before, so digits
            // further right are not seen.
            int32_t nb = 1;
            const size_t dot = name.find('.');
            if (dot != std::string::npos) {
                if (!fread_record(name.substr(dot + 1), "(I3)", {&nb})) {
                    failed = true;
                    break;
                }
                if (nb <= 0) {
                    lwrite(6, "Invalid basis number in $FMOXYZ", nb);
                    abrt();
                }
            }
            // As for the atoms of $DATA: past this the monomers lose their printed digits (a water
            // moved 1e7 angstrom out changes the total by 1.5e-6).
            const double far = std::max({std::fabs(xyz[0]), std::fabs(xyz[1]), std::fabs(xyz[2])});
            // The tiny relative margin lets a coordinate that sits on the limit pass even if the
            // conversion to bohr rounded it up.
            if (far > FARTHEST_COORDINATE * (1 + 1e-12)) {
                fwrite(6,
                       "(/,1X,'*** ERROR *** $FMOXYZ ATOM ',A,' HAS A COORDINATE OF',1P,E12.4,' BOHR: PAST',0P,F7.1,"
                       "' BOHR',/,1X,'THE INTEGRALS LOSE THEIR PRINTED DIGITS. MOVE THE MOLECULE NEARER THE ORIGIN.')",
                       name.substr(0, name.find_last_not_of(' ') + 1), far, FARTHEST_COORDINATE);
                // The other processes are waiting in the count broadcast below. Receiving 1, they
                // lower it to 0 and stop as for an empty group, instead of waiting on.
                int32_t one = 1;
                bcast(1401, 'I', &one, 1);
                abrt();
            }
            // The maximum starts from the value already in FMODIM, so this pass can raise nfmobs
            // but not lower it.
            if (mode == 1) nfmobs = std::max(nfmobs, nb);
            zan[slot - 1] = double(iz);
            for (int k = 0; k < 3; ++k) c[3 * (slot - 1) + k] = xyz[k];
            ibas[slot - 1] = nb;
        }
        if (failed) {
            lwrite(6, "error reading ", gname, ", check atom", nat);
            int32_t one = 1;
            bcast(1401, 'I', &one, 1);
            abrt();
        }
    }
    // Matches the broadcast of the error paths above by its tag. Only after the subtraction is nat
    // the number of atoms, which the array broadcasts below rely on for their lengths.
    bcast(1401, 'I', &nat, 1);
    nat -= 1;
    if (nat <= 0) {
        if (master()) lwrite(6, "No atomic coordinates found");
        abrt();
    }
    if (mode == 0) {
        bcast(1402, 'F', c, 3 * int64_t(nat));
        bcast(1403, 'F', zan, nat);
        bcast(1404, 'I', ibas, nat);
        // The molecule's own close-contact check sees only the fragments' basis atoms: the atoms of
        // the whole system get it here, on every process alike.
        const double close = 0.1 / 0.52917724924;
        for (int i = 0; i < nat; ++i) {
            const double* p = &c[3 * size_t(i)];
            // Tested separately because a NaN makes the distance comparison below false, and the
            // atom would slip through it.
            if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) {
                if (master()) lwrite(6, "error reading ", gname, ", check atom", i + 1);
                abrt();
            }
            // With j < i each pair is tested once, so the work grows with the square of nat: 1000
            // atoms give 499500 pairs. Squared distances are compared to avoid the root.
            for (int j = 0; j < i; ++j) {
                const double* q = &c[3 * size_t(j)];
                const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
                if (dx * dx + dy * dy + dz * dz <= close * close) {
                    if (master()) {
                        fwrite(6, "(1X,'ATOMS',I8,' AND',I8,' OF ',A,' COINCIDE')", j + 1, i + 1, trim8(gname));
                        fwrite(6, "(1X,'**** THERE ARE ATOMS LESS THAN',F8.3,' APART, QUITTING... ****')", 0.1);
                    }
                    abrt();
                }
            }
        }
    } else {
        bcast(1405, 'I', &nfmobs, 1);
        FMODIM.nfmobs = nfmobs;
    }
}

// Reads the sets from group1 or, if that is absent, from group2. With neither present it returns
// at once and leaves the arrays and nhytyp as they were. The set is the slowest index in all
// arrays, followed by the orbital and, in coef, by the AO as the fastest.
void fmolmo(const Word8& group1, const Word8& group2, Word8* names, int32_t* flag1, int32_t* flag2, double* coef,
            double* aux, int32_t* naot, int32_t* nmot, double* shift, double shift0, int convert) {
    const Fmodim& d = FMODIM;
    int32_t ieof = 0;
    if (master()) card_rewind(5);
    fndgrp(5, group1, ieof);
    if (ieof != 0) {
        if (master()) card_rewind(5);
        fndgrp(5, group2, ieof);
        if (ieof != 0) return;
    }
    // Conversion works on three times as many sets as can be read, so nmot, and coef as broadcast
    // below, must be sized for 3*maxknd. The counts are cleared first so that sets not read in
    // show no orbitals.
    const int nset = convert ? 3 * d.maxknd : d.maxknd;
    if (convert)
        for (int i = 0; i < nset; ++i) nmot[i] = 0;
    int32_t n = 0;
    if (master()) {
        static const int quote[3] = {1, 0, 0};
        const char* why = nullptr;
        for (;;) {
            ++n;
            // The closing card takes an entry too, whose name is blanked below, so maxknd has to
            // be at least one more than the number of sets in the input.
            if (n > d.maxknd) {
                lwrite(6, "Two many LMO types", n, d.maxknd);
                abrt();
            }
            names[n - 1] = Word8("");
            std::string card;
            if (!next_card(card)) {
                why = "format error (or insufficient data).";
                break;
            }
            if (dolend(card)) break;
            std::string name;
            int32_t nao = 0, nmo = 0;
            ListInput head(convsf77(80, card, 3, quote));
            if (!head.read({&name, &nao, &nmo})) {
                why = "format error (or insufficient data).";
                break;
            }
            names[n - 1] = Word8(upper(trim8(name)));
            if (nao > d.maxnao || nmo > d.maxcao) {
                lwrite(6, "Two many AOs/MOs in $FMOLMO", nao, d.maxnao, nmo, d.maxcao);
                abrt();
            }
            if (nao < 0 || nmo < 0) {
                why = "format error (or insufficient data).";
                break;
            }
            // This reader fetches cards by itself, so an orbital may run over several of them. It
            // is made anew for each set, and the header of the next set is read from a card of its
            // own.
            ListInput body(next_card);
            bool ok = true;
            for (int j = 1; j <= nmo && ok; ++j) {
                const size_t f = size_t(j - 1) + size_t(d.maxcao) * size_t(n - 1);
                ok = body.read({&flag1[f], &flag2[f]});
                for (int k = 1; k <= nao && ok; ++k) {
                    // With maxnao = 5 and maxcao = 4, AO 3 of orbital 2 in set 2 lies at 2 + 5*(1
                    // + 4*1) = 27.
                    const size_t at = size_t(k - 1) + size_t(d.maxnao) * (size_t(j - 1) + size_t(d.maxcao) * size_t(n - 1));
                    ok = body.read({&coef[at]});
                    // An orbital coefficient of 1E30 turns the projector into nonsense without a word.
                    if (ok && !(std::abs(coef[at]) < 1e4)) {
                        why = "a coefficient that is no number or past 1E4.";
                        ok = false;
                    }
                }
            }
            // Has to come before the test of ok, or the general message would replace the specific
            // one about the coefficient.
            if (why != nullptr) break;
            if (!ok) {
                why = "format error (or insufficient data).";
                break;
            }
            naot[n - 1] = nao;
            nmot[n - 1] = nmo;
            for (int j = 0; j < nmo; ++j) shift[size_t(j) + size_t(d.maxcao) * size_t(n - 1)] = shift0;
            if (nmo > nao) {
                why = "more MOs than AOs.";
                break;
            }
        }
        if (why != nullptr) {
            lwrite(6, "error reading LMO: check input", n);
            lwrite(6, why);
            // Zero is a signal that no normal reading produces: an empty group sends 1. The
            // receivers lower it to -1 and stop at the test below.
            int32_t zero = 0;
            bcast(1411, 'I', &zero, 1);
            abrt();
        }
    }
    bcast(1411, 'I', &n, 1);
    n -= 1;
    if (n < 0) {
        lwrite(6, "Invalid naotyp", n);
        abrt();
    }
    // fmobon searches this many names when it resolves the orbital sets of a bond.
    FMOINF.nhytyp = n;
    if (n == 0 && master()) lwrite(6, "No LMOs found");
    const int nb = convert ? nset : n;
    bcast(1412, 'F', names, n);
    // As the set is the slowest index, the n filled sets form one unbroken stretch at the start of
    // each array, and the unused rest need not be sent.
    bcast(1413, 'I', flag1, int64_t(d.maxcao) * n);
    bcast(1414, 'I', flag2, int64_t(d.maxcao) * n);
    bcast(1415, 'F', coef, int64_t(d.maxnao) * d.maxcao * nb);
    bcast(1416, 'I', naot, n);
    bcast(1417, 'I', nmot, convert ? nset : n);
    bcast(1418, 'F', shift, int64_t(d.maxcao) * n);
    if (FMOOPT.nguess % 2 == 1) bcast(1419, 'F', aux, int64_t(d.maxcao) * n);
    // Runs on every process after the broadcasts, since it must find the same sets everywhere.
    if (convert)
        for (int t = 1; t <= n; ++t) convlmo(t);
}

// Each card holds two atom indices and nlayer + 1 orbital set names. The names are turned into
// positions in the list passed in, so the sets must have been read already. If the group is
// absent, nbdfmo and the arrays stay unchanged.
void fmobon(const Word8& group, const Word8* names, int32_t* ia, int32_t* ib, int32_t* ityp) {
    const int nl = FMOINF.nlayer;
    const int maxbnd = FMODIM.maxbnd;
    const std::string gname(group.c, 8);
    int32_t ieof = 0;
    if (master()) card_rewind(5);
    fndgrp(5, group, ieof);
    if (ieof != 0) return;
    int32_t n = 0;
    if (master()) {
        std::vector<int> quote(size_t(nl) + 3, 1);
        // The two indices stay unquoted and are read as integers; the remaining words are set
        // names.
        quote[0] = quote[1] = 0;
        bool failed = false;
        for (;;) {
            ++n;
            // The closing card is counted here as well, so the arrays need one entry more than
            // there are bonds.
            if (n > maxbnd) {
                lwrite(6, "Two many cut bonds", n, maxbnd);
                abrt();
            }
            std::string card;
            if (!next_card(card)) {
                failed = true;
                break;
            }
            if (dolend(card)) break;
            int32_t a = 0, b = 0;
            std::vector<std::string> set(size_t(nl) + 1);
            std::vector<ListTarget> items{&a, &b};
            for (auto& s : set) items.emplace_back(&s);
            ListInput in(convsf77(80, card, nl + 3, quote.data()));
            if (!in.read(items)) {
                failed = true;
                break;
            }
            // Moves a negative second index to the front: a card with 5 and -4 is stored as ia =
            // -4 and ib = 5.
            if (b < 0) {
                std::swap(a, b);
                lwrite(6, "Warning: indices reordered", n);
            }
            ia[n - 1] = a;
            ib[n - 1] = b;
            // The bond runs fastest and the columns are maxbnd apart: with maxbnd = 10, the third
            // name of bond 2 goes to 1 + 10*2 = 21.
            for (int k = 1; k <= nl + 1; ++k)
                ityp[size_t(n - 1) + size_t(maxbnd) * size_t(k - 1)] =
                    ifndtxt(FMOINF.nhytyp, names, Word8(upper(trim8(set[size_t(k - 1)]))));
        }
        if (failed) {
            lwrite(6, "error reading ", gname, " check entry ", n);
            abrt();
        }
    }
    bcast(1421, 'I', &n, 1);
    // The arrays are sent at full length, not just the filled part, because the columns of ityp
    // are spaced by maxbnd.
    bcast(1422, 'I', ia, maxbnd);
    bcast(1423, 'I', ib, maxbnd);
    bcast(1424, 'I', ityp, int64_t(maxbnd) * (nl + 1));
    FMOINF.nbdfmo = n - 1;
    if (FMOINF.nbdfmo == 0 && master()) lwrite(6, "No bond cuts found.");
}

}  // namespace korvid
