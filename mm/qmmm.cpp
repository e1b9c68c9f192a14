// The QM/MM input groups: $FELXYZ, $FELKEY, $LINK and $TOPTMZ.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "core/daf.h"
#include "core/records/contrl.h"
#include "input/input.h"
#include "input/nameio.h"
#include "input/zmat.h"
#include "geometry/intcoord.h"
#include "mm/mm.h"
#include "mm/text.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
// One line of the input unit on the master, shared with every process as character codes;
// false at the end of the input.
bool shared_line(int ir, std::string& line, int width) {
    int32_t more = 0;
    // Code 32 is the blank. The buffer has the full width on every process, so the broadcast below
    // moves the same number of codes everywhere.
    std::vector<int32_t> codes(size_t(width), 32);
    if (mm_master()) {
        std::string raw;
        more = card_read_line(ir, raw) ? 1 : 0;
        if (more) {
            // Text beyond the width is dropped and a shorter line is padded with blanks, so
            // callers may rely on exactly width characters.
            std::string img = raw.substr(0, std::min(raw.size(), size_t(width)));
            // Carriage returns and tabs become blanks, so a file with CR LF line ends yields the
            // same words as one with plain LF.
            for (char& c : img)
                if (c == '\r' || c == '\t') c = ' ';
            img.resize(size_t(width), ' ');
            // The cast through unsigned char keeps bytes above 127 positive where char is signed.
            for (int i = 0; i < width; ++i) codes[size_t(i)] = static_cast<unsigned char>(img[size_t(i)]);
        }
    }
    // The flag travels first, and the text follows only if there is a line. Since the broadcasts
    // involve all processes, each of them has to call this function equally often and with the
    // same width.
    if (PAR.nproc > 1) {
        pxj_bcast(250, 'I', &more, 1, 0);
        if (more) pxj_bcast(251, 'I', codes.data(), width, 0);
    }
    if (!more) return false;
    line.assign(size_t(width), ' ');
    for (int i = 0; i < width; ++i) line[size_t(i)] = char(codes[size_t(i)]);
    return true;
}
}  // namespace

// Expects the input to stand just behind the $FELKEY card, where feldin leaves it. Old keywords
// are dropped first, then each line is echoed and handed to set_keys, and a last pass over the
// stored lines prints the texts of the ECHO keywords.
void getkey(int ir, int /*iw*/) {
    KEYS.nkey = 0;
    KEYS.keyline.clear();
    std::string rec;
    // The group ends at its $END card only: keyword lines may hold the letters END anywhere.
    while (shared_line(ir, rec, 80)) {
        if (mm_master()) fwrite(6, "(A)", rec);
        int next = 1;
        // Comparing five characters, blank included, matches the whole word: a line starting with
        // $ENDING does not close the group. The card that does close it has already been passed to
        // set_keys by the time the loop stops. The end of the input ends the loop as well.
        const std::string first = upcase(gettext(rec, next));
        set_keys({rec});
        if (first.compare(0, 5, "$END ") == 0) break;
    }
    bool first_echo = true;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        if (upcase(gettext(line, next)).compare(0, 5, "ECHO ") != 0) continue;
        // next counts from 1 and now stands behind the keyword, so next - 1 is the offset of the
        // text to print.
        const std::string rest = line.substr(size_t(next - 1));
        const int n = trimtext(rest);
        if (!mm_master()) continue;
        if (first_echo) fwrite(IOUNIT.iout, "()");
        first_echo = false;
        // ECHO without text prints an empty line, which lets the input space out its messages.
        if (n > 0) fwrite(IOUNIT.iout, "(A)", rest.substr(0, size_t(n)));
        else fwrite(IOUNIT.iout, "()");
    }
}

namespace {
// The structure's first card (atom count and title) is missing or unreadable.
[[noreturn]] void header_error() {
    // The header is reported as atom 0, which tells it apart from errors in the atom cards,
    // numbered from 1.
    if (mm_master()) fwrite(IOUNIT.iout, "(/,' READXYZ  --  Error in Coordinate File at Atom',I6)", 0);
    fatal();
}
}  // namespace

// Reads the group twice. The first pass takes the raw header line for the atom count and the
// title; the second finds the group again and reads header and atoms field by field through the
// card reader. Then the bond lists are counted, renumbered if needed and checked. The input must
// stand just behind the $FELXYZ card on entry.
void readxyz(int ir, int iw) {
    const bool m = mm_master();
    std::string rec;
    if (!shared_line(ir, rec, 120)) header_error();
    int next = 1;
    const std::string w = gettext(rec, next, 120);
    FreeList fl(w);
    int32_t n = 0;
    if (!fl.integer(n)) header_error();
    ATOMST.n = n;
    const std::string rest = rec.substr(size_t(next - 1));
    // Both positions count from 1, and first is 0 when nothing follows the count. For "  water
    // box" they are 3 and 11, so 9 characters are taken from offset 2.
    const int first = nexttext(rest), last = trimtext(rest);
    // The title is kept at 80 characters even when empty, because the second pass takes its tail
    // with substr(70).
    TITLES.title = std::string(80, ' ');
    TITLES.ltitle = 0;
    if (first > 0) {
        TITLES.title = fitted(rest.substr(size_t(first - 1), size_t(last - first + 1)), 80);
        TITLES.ltitle = trimtext(TITLES.title);
    }
    // The raw read has moved past the header, so the input is rewound and the group located again
    // before the card reader starts on it.
    seqrew(ir);
    if (mm_master()) card_rewind(ir);
    int32_t ieof = 0;
    fndgrp(ir, Word8(" $FELXYZ"), ieof);
    opncrd(ir, -iw);
    ieof = 0;
    rdcard(Word8("$FELXYZ1"), ieof);
    if (ieof == 1) header_error();
    int32_t ierr = 0;
    n = ifind(Word8("NATOM"), ierr);
    if (ierr != 0) header_error();
    ATOMST.n = n;
    std::string word(70, ' ');
    int32_t len = -70;
    gstrng(word, len);
    // The first 70 characters come from the card reader and the last 10 from the first pass, 80
    // together. The length in ltitle stays the one found in the first pass.
    TITLES.title = fitted(word, 70) + TITLES.title.substr(70);
    // Checked before the loop, since the atom number indexes the coordinate, type and bond arrays
    // directly.
    if (n > MAXATM) {
        if (m) fwrite(IOUNIT.iout, "(/,' READXYZ  --  The Maximum of',I6,' Atoms',' has been Exceeded')", MAXATM);
        abrt();
    }
    // Counts the atoms whose fields were all read. A break at any field leaves it at the atom
    // before, which is how the test after the loop notices an incomplete atom.
    int done = 0;
    for (int i = 1; i <= n; ++i) {
        COUPLE.i12[size_t(i)].fill(0);
        ieof = 0;
        rdcard(Word8("$FELXYZ2"), ieof);
        if (ieof == 1) break;
        ATMTYP.tag[size_t(i)] = ifind(Word8("ANUM"), ierr);
        if (ierr) break;
        std::string nm(10, ' ');
        int32_t l10 = -10;
        gstrng(nm, l10);
        ATMTYP.name[size_t(i)] = fitted(nm, 10);
        ATOMST.x[size_t(i)] = rfind(Word8("COORD"), ierr);
        if (ierr) break;
        ATOMST.y[size_t(i)] = rfind(Word8("COORD"), ierr);
        if (ierr) break;
        ATOMST.z[size_t(i)] = rfind(Word8("COORD"), ierr);
        if (ierr) break;
        ATOMST.type[size_t(i)] = ifind(Word8("TYPE"), ierr);
        if (ierr) break;
        bool bad = false;
        for (int k = 1; k <= MAXVAL && !bad; ++k) {
            COUPLE.i12[size_t(i)][size_t(k)] = ifind(Word8("CONNET"), ierr);
            bad = ierr != 0;
        }
        if (bad) break;
        done = i;
    }
    // Cards that end before the last atom (the $END card met early) or a field the card reader
    // refused would leave atoms without label, position or bonds in the model.
    if (done < n) {
        // done + 1 is the first atom that was not completed: if atom 4 of 5 fails, done is 3 and
        // the message names atom 4.
        if (m) fwrite(IOUNIT.iout, "(/,' READXYZ  --  Error in Coordinate File at Atom',I6)", done + 1);
        fatal();
    }
    for (int i = 1; i <= n; ++i) {
        auto& l = COUPLE.i12[size_t(i)];
        int cnt = 0;
        // The count is the position of the last nonzero partner, so a zero between two partners is
        // counted. The entries 7, 0, 3 give 3 and sort to 0, 3, 7; the connection check further
        // down then stops at the 0.
        for (int k = 1; k <= MAXVAL; ++k)
            if (l[size_t(k)] != 0) cnt = k;
        COUPLE.n12[size_t(i)] = cnt;
        std::sort(l.begin() + 1, l.begin() + 1 + cnt);
    }
    bool renumber = false;
    for (int i = 1; i <= n; ++i) renumber = renumber || ATMTYP.tag[size_t(i)] != i;
    if (renumber) {
        if (m) fwrite(IOUNIT.iout, "(/,' READXYZ  --  Atom Labels not Sequential,',' Attempting to Renumber')");
        // Maps a label to the atom's place in the list. Labels 10, 20, 30 become 1, 2, 3, and a
        // bond to 20 becomes a bond to 2. The table has to be complete before any bond is
        // translated, since a partner may come later in the list. If a label occurs twice, the
        // later atom takes it.
        std::vector<int32_t> table(MAXATM + 1, 0);
        for (int i = 1; i <= n; ++i) {
            const int t = ATMTYP.tag[size_t(i)];
            if (t >= 1 && t <= MAXATM) table[size_t(t)] = i;
        }
        for (int i = 1; i <= n; ++i) {
            ATMTYP.tag[size_t(i)] = i;
            auto& l = COUPLE.i12[size_t(i)];
            const int cnt = COUPLE.n12[size_t(i)];
            // A label outside the table maps to no atom; the connection check below stops it.
            for (int k = 1; k <= cnt; ++k) {
                const int t = l[size_t(k)];
                l[size_t(k)] = t >= 1 && t <= MAXATM ? table[size_t(t)] : 0;
            }
            // Places need not follow the order of the labels, so the list sorted by label is
            // sorted again.
            std::sort(l.begin() + 1, l.begin() + 1 + cnt);
        }
    }
    // Every bond must be listed by both of its atoms. The partner's own list is searched only
    // after its number is known to lie within 1 to n, because that number indexes the arrays.
    for (int i = 1; i <= n; ++i) {
        for (int kk = 1; kk <= COUPLE.n12[size_t(i)]; ++kk) {
            const int k = COUPLE.i12[size_t(i)][size_t(kk)];
            bool ok = k >= 1 && k <= n;
            if (ok) {
                ok = false;
                for (int j = 1; j <= COUPLE.n12[size_t(k)]; ++j) ok = ok || COUPLE.i12[size_t(k)][size_t(j)] == i;
            }
            if (!ok) {
                if (m) fwrite(IOUNIT.iout, "(/,' READXYZ  --  Check Connection of Atom',I6,' to Atom',I6)", k, i);
                fatal();
            }
        }
    }
}

void prtxyz(int unit) {
    const std::string rule(76, '-');
    lwrite(unit, rule);
    lwrite(unit, "           Cartesian Coordinates of Atoms in Bulk Model (ANGS)");
    lwrite(unit, rule);
    if (TITLES.ltitle != 0) fwrite(unit, "(I6,2X,A)", ATOMST.n, TITLES.title.substr(0, size_t(TITLES.ltitle)));
    else fwrite(unit, "(I6)", ATOMST.n);
    for (int i = 1; i <= ATOMST.n; ++i) {
        // Slot 0 of the bond list is unused, so the copy starts one further on. The group 9(1X,I4)
        // has room for the atom type and eight partners on the line.
        std::vector<int32_t> b(COUPLE.i12[size_t(i)].begin() + 1, COUPLE.i12[size_t(i)].begin() + 1 + COUPLE.n12[size_t(i)]);
        fwrite(unit, "(1X,I4,2X,A3,3F12.6,9(1X,I4))", i, fitted(ATMTYP.name[size_t(i)], 3), ATOMST.x[size_t(i)],
               ATOMST.y[size_t(i)], ATOMST.z[size_t(i)], ATOMST.type[size_t(i)], b);
    }
    lwrite(unit, rule);
}

// Brings in the MM model in a fixed order: coordinates, then keywords, then the setup calls
// control and mechanic, which run once both are in place. Both groups are required; a missing one
// ends the run.
void feldin(int ir, int iw) {
    const bool m = mm_master();
    seqrew(ir);
    if (mm_master()) card_rewind(ir);
    int32_t ieof = 0;
    fndgrp(ir, Word8(" $FELXYZ"), ieof);
    if (ieof != 0) {
        if (m) {
            lwrite(iw, "    *** ERROR ***");
            lwrite(iw, " $FELXYZ CARD NOT FOUND ");
            lwrite(iw, " CHECK SPACING AND SPELLING  ");
        }
        abrt();
    }
    initial();
    readxyz(ir, iw);
    if (m) prtxyz(iw);
    // Starting again from the top lets $FELKEY stand before or after $FELXYZ in the input.
    seqrew(ir);
    if (mm_master()) card_rewind(ir);
    fndgrp(ir, Word8(" $FELKEY"), ieof);
    if (ieof != 0) {
        if (m) {
            lwrite(iw, "    *** ERROR ***");
            lwrite(iw, " $FELKEY CARD NOT FOUND ");
            lwrite(iw, " CHECK SPACING AND SPELLING  ");
        }
        abrt();
    }
    getkey(ir, iw);
    control();
    mechanic();
    if (m) {
        lwrite(iw, "     *** FELDOR INTIALIZATION COMPLETE ***");
        lwrite(iw);
    }
}

// The bond length is estimated as the sum of two radii: carbon and hydrogen, 6 and 1, give 0.77 +
// 0.30 = 1.07 Angstrom, and two carbons give 1.54.
double gtdist(int za, int zb) {
    // Covalent radii (Angstrom) by atomic number.
    static const double rad[] = {0.00, 0.30, 1.16, 1.23, 0.89, 0.88, 0.77, 0.70, 0.66, 0.58, 0.55, 1.40, 1.36,
                                 1.25, 1.17, 1.10, 1.04, 0.99, 1.58, 2.03, 1.74, 1.44, 1.32, 1.22, 1.19, 1.17, 1.165,
                                 1.16, 1.15, 1.17, 1.25, 1.25, 1.22, 1.21, 1.17, 1.14, 1.89};
    // The table ends at atomic number 36. A number outside 1 to 36 contributes zero, which leaves
    // the radius of the other atom alone.
    const auto r = [&](int z) { return z >= 1 && z < int(sizeof(rad) / sizeof(rad[0])) ? rad[z] : 0.0; };
    return r(za) + r(zb);
}

// With mode 0 the group is read and the run flags are set, nothing more. Any other mode also
// checks the QM list, builds the link table and switches MM atoms off, which needs the bonds,
// atomic numbers and use flags of a model that is already set up.
void linkin(int32_t mode) {
    const bool m = mm_master();
    const int iw = 6;
    // Results of an earlier call are cleared before the read, so a run without $LINK does not keep
    // old links or QM atoms.
    QMMM1.imomm = QMMM1.simomm = 0;
    QMMM3 = Qmmm3{};
    QMMM2.iqmatm.fill(0);
    int32_t imomm = 0, simomm = 0;
    std::array<int32_t, 100> list{};
    const Word8 names[3] = {Word8("IMOMM"), Word8("SIMOMM"), Word8("IQMATM")};
    const int32_t types[3] = {NAMEIO_LOGICAL, NAMEIO_LOGICAL, 1000 + NAMEIO_INTEGER};
    void* vars[3] = {&imomm, &simomm, list.data()};
    const int r = nameio(IOFILE.ir, Word8("LINK"), 3, names, types, vars);
    if (r == 1) {
        FELOPT.mmonly = FELOPT.qmmm = 0;
        return;
    }
    if (r >= 2) {
        if (m) lwrite(iw, "TROUBLE INTERPRETING $LINK ");
        abrt();
    }
    QMMM1.imomm = imomm, QMMM1.simomm = simomm;
    // The reader fills a list that starts at 0, while iqmatm is used from 1 throughout.
    for (int k = 0; k < 100; ++k) QMMM2.iqmatm[size_t(k + 1)] = list[size_t(k)];
    FELOPT.mmonly = 0;
    FELOPT.qmmm = 1;
    if (m) lwrite(iw, "---- QMMM procedure is ON ----");
    if (mode == 0) return;

    int nq = 0;
    for (int k = 1; k <= 100; ++k) nq += QMMM2.iqmatm[size_t(k)] != 0 ? 1 : 0;
    QMMM1.nqmatm = nq;
    if (nq == 0) {
        if (m) fwrite(iw, "(15X,'*** ERROR IN LINK SPECIFICATION *** ',/,15X,' QMMM REQUIRES at least one QM atom')");
        abrt();
    }
    // True when both are set or neither is: exactly one of the two schemes has to be chosen.
    if ((imomm != 0) == (simomm != 0)) {
        if (m)
            fwrite(iw, "(15X,'*** ERROR IN LINK SPECIFICATION *** ',/,15X,' QMMM REQUIRES to specify SIMOMM or IMOMM')");
        abrt();
    }
    // The QM atoms are the first nq entries: a gap, a repeat or an atom outside the model would
    // make the list and the active count disagree.
    std::vector<int32_t> qm(QMMM2.iqmatm.begin() + 1, QMMM2.iqmatm.begin() + 1 + nq);
    // The copy is sorted to bring repeats side by side and the extremes to the ends; qm itself
    // keeps the input order, because an atom's place in it is its number in the QM molecule. For
    // the input 5, 0, 7 the count is 2, the first two entries are 5 and 0, and the zero shows up
    // as a gap.
    std::vector<int32_t> sorted = qm;
    std::sort(sorted.begin(), sorted.end());
    const bool gap = std::count(qm.begin(), qm.end(), 0) > 0;
    const bool repeat = std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    const bool outside = sorted.front() < 1 || sorted.back() > ATOMST.n;
    if (gap || repeat || outside) {
        if (m)
            fwrite(iw, "(15X,'*** ERROR IN LINK SPECIFICATION *** ',/,15X,' IQMATM MUST LIST',I4,' DIFFERENT MM ATOMS',"
                       "' WITHOUT GAPS')",
                   nq);
        abrt();
    }
    if (m) fwrite(iw, "(/,10X,'LINKING ATOM PAIRS',/,10X,18(1H-),/,1X,10X,'NO',4X,'QM-ATOM',4X,'MM-ATOM')");
    // Collects the bonds that leave the QM region. With QM atoms 3 and 4, and atom 3 bonded to 2
    // and 4, the single pair is 3 and 2. A QM atom with two MM partners gives two pairs, hence two
    // links.
    std::vector<std::array<int32_t, 2>> pairs;
    for (int q : qm)
        for (int k = 1; k <= COUPLE.n12[size_t(q)]; ++k) {
            const int mm = COUPLE.i12[size_t(q)][size_t(k)];
            if (std::find(qm.begin(), qm.end(), mm) == qm.end()) pairs.push_back({q, mm});
        }
    // Refused before any row of jlink, rlink or blink is written.
    if (pairs.size() > 50) {
        if (m)
            fwrite(iw, "(15X,'*** ERROR IN LINK SPECIFICATION *** ',/,15X,' QMMM ALLOWS AT MOST',I4,' QM-MM BONDS, FOUND',I6)",
                   50, int(pairs.size()));
        abrt();
    }
    for (size_t k = 0; k < pairs.size(); ++k)
        if (m) fwrite(iw, "(5X,I8,3X,I8,3X,I8)", int(k + 1), pairs[k][0], pairs[k][1]);
    QMMM1.nlink = int32_t(pairs.size());
    if (QMMM1.nlink == 0) {
        if (m) fwrite(iw, "(15X,'*** ERROR IN LINK SPECIFICATION *** ',/,15X,' QMMM REQUIRES at least one Linkge')");
        abrt();
    }
    const bool feldor = CTLOPT.coordcod == 5;
    for (int k = 1; k <= QMMM1.nlink; ++k) {
        const int q = pairs[size_t(k - 1)][0], mm = pairs[size_t(k - 1)][1];
        int pos = 0;
        for (int j = 1; j <= nq; ++j)
            if (QMMM2.iqmatm[size_t(j)] == q) pos = j;
        // A row holds the QM atom, the number of the link hydrogen behind the nq QM atoms, and the
        // MM atom. With QM atoms 8, 9, 10 and a first link from 9 to 11 it is 2, 4, 11, or 9, 4,
        // 11 when coordcod is 5; fel2yrv and fel2fmo depend on that difference.
        QMMM3.jlink[size_t(k)] = {feldor ? q : pos, nq + k, mm};
        // rlink is the distance from the QM atom to a hydrogen, blink the one to the real MM
        // partner. A link between two carbons gets 1.07 and 1.54.
        QMMM3.rlink[size_t(k)] = gtdist(ATMTYP.atomic[size_t(q)], 1);
        QMMM3.blink[size_t(k)] = gtdist(ATMTYP.atomic[size_t(q)], ATMTYP.atomic[size_t(mm)]);
    }
    if (m) fwrite(iw, "(/,10X,'INACTIVE ATOMS IN MM REGION',/,10X,27(1H-))");
    for (int q : qm) {
        // The count drops only for an atom still in use, so one already inactive is not subtracted
        // a second time.
        if (USAGE.use[size_t(q)]) --USAGE.nuse;
        USAGE.use[size_t(q)] = false;
    }
    if (m) fwrite(iw, "(6(7X,I4))", qm);
    // IMOMM also switches off the MM atoms of the links, while SIMOMM leaves them active. An MM
    // atom bonded to two QM atoms appears in two rows, and the test of its use flag keeps it from
    // being counted twice.
    if (imomm)
        for (int k = 1; k <= QMMM1.nlink; ++k) {
            const int mm = QMMM3.jlink[size_t(k)][2];
            if (USAGE.use[size_t(mm)]) --USAGE.nuse;
            USAGE.use[size_t(mm)] = false;
        }
    if (m) {
        fwrite(iw, "(/,10X,A6,' LINKING SELECTED ',/)", simomm ? "SIMOMM" : " IMOMM");
        fwrite(iw, "(10X,'ALL QM ATOMS',/,10X,12(1H-))");
        fwrite(iw, "(6(7X,I4))", qm);
        if (imomm) {
            fwrite(iw, "(/,10X,'BRIDGE QM and MM BOND LENGTH FOR IMOMM RUN',/,10X,42(1H-),/,15X,'NO',6X,'QM REGION',6X,"
                       "'MM REGION')");
            for (int k = 1; k <= QMMM1.nlink; ++k)
                fwrite(iw, "(9X,I8,8X,F6.4,9X,F6.4)", k, QMMM3.rlink[size_t(k)], QMMM3.blink[size_t(k)]);
        }
    }
}

void toptin() {
    const bool m = mm_master();
    // The defaults are set before the read; without a $TOPTMZ card they are what is reported and
    // stored.
    Word8 tmode("DTNCG"), tmeth("ICCG");
    double grdmin = 0.0001;
    const Word8 names[3] = {Word8("TMODE"), Word8("TMETH"), Word8("GRDMIN")};
    const int32_t types[3] = {NAMEIO_TEXT8, NAMEIO_TEXT8, NAMEIO_REAL8};
    void* vars[3] = {&tmode, &tmeth, &grdmin};
    const int r = nameio(IOFILE.ir, Word8("TOPTMZ"), 3, names, types, vars);
    NWTOPT.grdmin = grdmin;
    if (r == 0 && m)
        fwrite(6, "(15X,'USING VALUES FOR FELDOR OPTIMIZATION ',/,23X,' FROM $TOPTMZ CARD  ',/,10X,'MODE= ',A8,5X,"
                  "'METHOD= ',A8,'GRDMIN= ',F10.6)",
               tmode, tmeth, grdmin);
    else if (r == 1 && m)
        fwrite(6, "(/,15X,' *** NO $TOPTMZ CARD FOUND ****',/,5X,'USING DEFAULT VALUES FOR FELDOR OPTIMIZATION ',/,10X,"
                  "'MODE= ',A8,5X,'METHOD= ',A8,'GRDMIN= ',F10.6)",
               tmode, tmeth, grdmin);
    if (r >= 2) {
        if (m) lwrite(6, "TROUBLE INTERPRETING $TOPTMZ ");
        abrt();
    }
    static const char* modes[4] = {"AUTO", "NEWTON", "TNCG", "DTNCG"};
    static const char* meths[6] = {"AUTO", "NONE", "DIAG", "BLOCK", "SSOR", "ICCG"};
    // The word is stored in lower case, padded to six characters: DTNCG becomes "dtncg" and a
    // blank. A word that is not in the list leaves NWTOPT.mode as it was, and the method below is
    // treated the same way.
    for (const char* w : modes)
        if (tmode == Word8(w)) {
            std::string l = w;
            for (char& c : l) c = char(std::tolower(c));
            NWTOPT.mode = fitted(l, 6);
        }
    for (const char* w : meths)
        if (tmeth == Word8(w)) {
            std::string l = w;
            for (char& c : l) c = char(std::tolower(c));
            NWTOPT.method = fitted(l, 6);
        }
}

}  // namespace korvid

namespace korvid {

// The order matters: linkin with mode 1 works on the bonds, atomic numbers and use flags that
// feldin has set up.
void qmmm_setup() {
    feldin(IOFILE.ir, IOFILE.iw);
    linkin(1);
    toptin();
}

// Has to run before anything calls through these tables; afterwards callers reach the MM functions
// through the pointers set here.
void mm_install_hooks() {
    INPUT_READERS.linkin = linkin;
    INPUT_READERS.qmmm_setup = qmmm_setup;
    // The run's report of the force field: an MM atom placed absurdly far (a coordinate of 1E30)
    // gives an energy past every field of it, which is no result to report as a normal end.
    MM_HOOKS.analyze = [] {
        const double e = energy();
        // Written as a negated less-than so that NaN is caught too: every comparison with NaN is
        // false, and a plain test for e >= 1e10 would let it pass.
        if (!(std::abs(e) < 1e10)) {
            if (mm_master())
                fwrite(IOUNIT.iout, "(/,' THE MM ENERGY',1P,E14.6,' KCAL/MOL IS NO FINITE ENERGY: CHECK THE MM ATOMS',"
                                    "' OF $FELXYZ OR $DATA',/)", e);
            fatal();
        }
        analyze();
    };
    MM_HOOKS.toys = toys;
    MM_HOOKS.bmatrix = bandbi;
    MM_HOOKS.prtxyz = prtxyz;
    MM_HOOKS.relaxed_energy = relaxed_energy;
    MM_HOOKS.fel2fmo = fel2fmo;
    MM_HOOKS.couple_cartesian = couple_cartesian;
    MM_END = abrt;
    INPUT_READERS.fel2yrv = fel2yrv;
}

}  // namespace korvid

namespace korvid {

// Builds the QM molecule from the MM model: the QM atoms in the order of iqmatm, then one hydrogen
// per link. The first entry of each link row is used as an MM atom number here and replaced at the
// end, so linkin must have filled the rows in their coordcod 5 form.
void fel2yrv() {
    const int nq = QMMM1.nqmatm, nl = QMMM1.nlink;
    int k = 0;
    for (int q = 1; q <= nq; ++q) {
        const int c = QMMM2.iqmatm[size_t(q)];
        ++k;
        COORDN.label[size_t(k)] = fitted(ATMTYP.name[size_t(c)], 10);
        COORDN.zan[size_t(k)] = ATMTYP.atomic[size_t(c)];
        COORDN.c[size_t(k)] = {ATOMST.x[size_t(c)], ATOMST.y[size_t(c)], ATOMST.z[size_t(c)]};
    }
    for (int l = 1; l <= nl; ++l) {
        const int a = QMMM3.jlink[size_t(l)][0], b = QMMM3.jlink[size_t(l)][2];
        const double d = gtdist(ATMTYP.atomic[size_t(a)], 1);
        const double dx = ATOMST.x[size_t(b)] - ATOMST.x[size_t(a)], dy = ATOMST.y[size_t(b)] - ATOMST.y[size_t(a)],
                     dz = ATOMST.z[size_t(b)] - ATOMST.z[size_t(a)];
        // The hydrogen is placed on the line from QM atom a to MM atom b at the distance d. For
        // two carbons 1.54 apart, d / w is 1.07 / 1.54, which puts it 1.07 from a.
        const double w = std::sqrt(dx * dx + dy * dy + dz * dz);
        ++k;
        COORDN.label[size_t(k)] = fitted("H", 10);
        COORDN.zan[size_t(k)] = 1.0;
        COORDN.c[size_t(k)] = {ATOMST.x[size_t(a)] + d / w * dx, ATOMST.y[size_t(a)] + d / w * dy,
                               ATOMST.z[size_t(a)] + d / w * dz};
    }
    // The label behind the last atom closes the list, so the array needs one slot more than there
    // are atoms.
    COORDN.label[size_t(k + 1)] = fitted("$END", 10);
    // The whole molecule, as the atom reader's check of the generated atoms wants it.
    ZMINF.nat = k;
    for (int i = 1; i <= k; ++i) ZMINF.zan[size_t(i)] = COORDN.zan[size_t(i)], ZMINF.c[size_t(i)] = COORDN.c[size_t(i)];
    COORDN.nat = k;
    COORDN.nuniq = k;
    ZMTALT.coord = 5;
    // The link table names each QM atom by its place in the QM molecule from now on.
    for (int l = 1; l <= nl; ++l) {
        // The old number is kept in a, as the row is overwritten inside the loop. With QM atoms 2
        // and 1, atom 2 becomes place 1; comparing the new value would match the second entry and
        // turn it into 2.
        const int a = QMMM3.jlink[size_t(l)][0];
        for (int q = 1; q <= nq; ++q)
            if (QMMM2.iqmatm[size_t(q)] == a) QMMM3.jlink[size_t(l)][0] = q;
    }
}

}  // namespace korvid

namespace korvid {

// Writes the QM atoms and then the link hydrogens into the caller's arrays, which need room for nq
// + nl charges and three times as many coordinates. Coordinates are converted from Angstrom to
// bohr.
void fel2fmo(int32_t& na, double* zan, double* c) {
    constexpr double TOBOHR = 1.8897259877218677;
    const int nq = QMMM1.nqmatm, nl = QMMM1.nlink;
    na = nq + nl;
    for (int k = 1; k <= nq; ++k) {
        const size_t m = size_t(QMMM2.iqmatm[size_t(k)]);
        zan[k - 1] = ATMTYP.atomic[m];
        // Coordinates lie as x, y, z per atom, so atom k, counted from 1, starts at 3 * (k - 1).
        c[3 * (k - 1)] = ATOMST.x[m] * TOBOHR, c[3 * (k - 1) + 1] = ATOMST.y[m] * TOBOHR,
                    c[3 * (k - 1) + 2] = ATOMST.z[m] * TOBOHR;
    }
    for (int l = 1; l <= nl; ++l) {
        // Taken by reference because the row is rewritten at the end of the pass, after its old
        // entries have been used.
        auto& t = QMMM3.jlink[size_t(l)];
        // The link's QM atom by its MM number (COORD=FELDOR) or by its place in IQMATM.
        const int q = CTLOPT.coordcod == 5 ? t[0] : QMMM2.iqmatm[size_t(t[0])];
        int pos = 0;
        for (int k = 1; k <= nq; ++k)
            if (QMMM2.iqmatm[size_t(k)] == q) pos = k;
        const size_t qm = size_t(q), mm = size_t(t[2]);
        const double d[3] = {ATOMST.x[mm] - ATOMST.x[qm], ATOMST.y[mm] - ATOMST.y[qm], ATOMST.z[mm] - ATOMST.z[qm]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double len = gtdist(ATMTYP.atomic[qm], 1);
        const double at[3] = {ATOMST.x[qm], ATOMST.y[qm], ATOMST.z[qm]};
        zan[nq + l - 1] = 1.0;
        // The position is worked out in Angstrom and converted last: a carbon at the origin with
        // its partner along x gets the hydrogen at 1.07 Angstrom, about 2.022 bohr.
        for (int k = 0; k < 3; ++k) c[3 * (nq + l - 1) + k] = (at[k] + len * d[k] / r) * TOBOHR;
        // Whichever form the first entry had, it is now the atom's place in iqmatm, and the second
        // is the hydrogen's number in the arrays just filled.
        t = {pos, nq + l, t[2]};
    }
}

}  // namespace korvid
