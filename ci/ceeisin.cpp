// $CEEIS: the group's presence, its options and lists of orbital counts with their checks, and
// the energy table $CEDATA of an earlier run.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ci/ceeis.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/records/detwfn.h"
#include "core/records/fccwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/nameio.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }

// The two printers below write on the master only. Their callers raise nerr on every process, so
// all processes see the same count and stop together.
void illegal_int(int iw, const char* key, int32_t v) {
    if (master()) fwrite(iw, "(/,1X,'ERROR: $CEEIS KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',I8,'.',/)", key, v);
}
void illegal_real(int iw, const char* key, double v) {
    if (master()) fwrite(iw, "(/,1X,'ERROR: $CEEIS KEYWORD ',A6,' WAS GIVEN AN ILLEGAL VALUE ',F10.8,'.',/)", key, v);
}

// Reads the lists of M1M2EX into LSTART and LCOUNT; returns the errors found.
int read_lists(int iw) {
    // Element 1 of M1M2EX is a 0 in front of the list of level 3, and each list ends with a 0
    // before the next starts. With MMIN 5, the elements 0, 6, -10, 0, 6, 8, 0 give level 3 LSTART
    // 2 and LCOUNT 2, then level 4 LSTART 5 and LCOUNT 2. Level 2 has no list.
    const Ceeis1& c = CEEIS1;
    Ceeis2& t = CEEIS2;
    const auto& m = c.m1m2ex;
    const int mmin = c.mmin;
    int nerr = 0;
    auto err = [&](auto... items) {
        if (master()) lwrite(iw, items...);
        ++nerr;
    };
    int k = 1;
    if (m[1] != 0) err("DELIMITER MUST BE 0 ", "IN", 3, "-PULE EXC");
    ++k;
    for (int lev = 3; lev <= c.istpex && k <= 500; ++lev) {
        t.lstart[size_t(lev)] = k;
        const int32_t first = m[size_t(k)];
        int count = 1;
        ++k;
        // The second position passes over values below MMIN.
        while (k <= 500 && m[size_t(k)] >= 1 && m[size_t(k)] < mmin) ++k;
        // An empty list still takes two zeros, with the delimiter as a third, so an array of zeros
        // puts level 3 at element 2, level 4 at element 5 and level 5 at element 8.
        if (first == 0) {
            if (k <= 500) {
                const int32_t v = m[size_t(k)];
                if (v >= mmin) err("VALUE IN ELEMENT ", k, " IS OTHER THAN 0 THOUGH PREV VALUE IS 0");
                if (v < 0) err("VALUE IN ELEMENT ", k, " IS NEGATIVE THOUGH PREV VALUE IS 0");
            }
            count = 2;
            ++k;
            if (lev < c.istpex && k <= 500 && m[size_t(k)] != 0)
                err("DELIMITER MUST BE 0 ", "IN", lev + 1, "-PULE EXC");
            ++k;
            t.lcount[size_t(lev)] = count;
            continue;
        }
        if (first < mmin) err("FIRST ELEMENT MUST BE MORE THAN", mmin - 1, "OR ZERO IN", lev, "-PULE EXC");
        // The array ended right after the first value: the list keeps the one element and no
        // further level is looked for, so the levels above stay at LSTART 0.
        if (k > 500) {
            t.lcount[size_t(lev)] = count;
            break;
        }
        int32_t v = m[size_t(k)];
        if (v == 0) {
            err("VALUE IN ELEMENT ", k, " IS 0 THOUGH PREV VALUE IS OTHER THAN 0");
        } else {
            if (v >= mmin && v <= first) err("ELEMENTS MUST BE ", "INCREMENTAL NUMBERS");
            if (v < 0 && -v <= first) err("ABSOLUTE VALUE IN ELEMENT ", k, " IS SMALLER THAN THE PREVIOUS VALUE");
            ++count;
            ++k;
            // From the third element on, the list runs to its closing 0 or to the end of the
            // array.
            for (; k <= 500 && m[size_t(k)] != 0; ++k, ++count) {
                v = m[size_t(k)];
                const int32_t prev = m[size_t(k - 1)];
                if (v > 0 && v <= mmin) err("VALUE IN ELEMENT ", k, " IS LESS THAN ", mmin);
                // A negative value closes a range that the element before it opens, so that
                // element must be positive and smaller than the range end: 12, -16 passes, while
                // 12, -10 and -16, -20 do not.
                if (v < 0 && (prev <= 0 || -v <= prev)) err("VALUE IN ELEMENT ", k - 1, " MUST BE CHANGED");
            }
        }
        t.lcount[size_t(lev)] = count;
        ++k;  // the closing 0 opens the next level
    }
    return nerr;
}

bool list_empty(int lev) {
    // A level that read_lists never reached still has LSTART 0 and counts as empty; the bound test
    // also keeps the index inside M1M2EX.
    const int s = CEEIS2.lstart[size_t(lev)];
    return s < 1 || s > 500 || CEEIS1.m1m2ex[size_t(s)] == 0;
}

// Column (from 0) of level lev, M = mmin + row.
int32_t m_read_status(int iw, int nc) {
    // Runs on the master alone and therefore returns a status instead of stopping: 0 for a full
    // table, 1 for missing or unreadable cards, 2 for a card whose M is out of sequence.
    const int ir = IOFILE.ir;
    Ceeis2& t = CEEIS2;
    std::string line;
    for (int mm = CEEIS1.mmin; mm <= t.mmax; ++mm) {
        // Each M takes as many cards as its nc energies need at five per card, and every card
        // repeats M. With nc = 7 the first card carries levels 2 to 6 and the second levels 7 and
        // 8.
        for (int j = 0; j < nc; j += 5) {
            const int cnt = std::min(5, nc - j);
            std::vector<double> vals(size_t(cnt), 0.0);
            int32_t mr = 0;
            bool ok = card_read_line(ir, line);
            if (ok) ok = fread_record(card_image(line), "(I2,5F16.8)", {&mr, vals});
            if (!ok) {
                fwrite(iw,
                       "(' *** ERROR: PREMATURE END OF CEDATA INPUT ENCOUNTERED',/,'            LOOKING FOR "
                       "ELEMENT',I4)",
                       mm);
                return 1;
            }
            if (mr != mm) {
                fwrite(iw, "(' *** ERROR READING THE ORMAS ENERGY MATRIX AT',I4,/,'     THE INPUT VALUES WERE',I4)", mm,
                       mr);
                return 2;
            }
            for (int q = 0; q < cnt; ++q) t.e(2 + j + q, mm) = vals[size_t(q)];
        }
    }
    return 0;
}

}  // namespace

void ceeischk() {
    // Both flags are cleared first, so a deck without the group leaves CEEIS switched off whatever
    // an earlier call had set.
    CEEIS3.memonly = 0;
    CEEIS0.ceeison = 0;
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $CEEIS "), ieof);
    CEEIS0.ceeison = ieof == 0 ? 1 : 0;
}

// A positive element stands for itself unless a negative one follows, which makes the two a range.
// With IDELTM 2, the list 10, 12, -16 gives 10, 12, 14, 16, whereas 10, -15 gives 10, 12, 14,
// because the end is taken only when a step lands on it.
std::vector<int32_t> ceeis_list(int level) {
    std::vector<int32_t> out;
    const int s = CEEIS2.lstart[size_t(level)], n = CEEIS2.lcount[size_t(level)];
    if (s < 1 || s > 500) return out;
    const auto& m = CEEIS1.m1m2ex;
    // ceeisin expands the lists before it stops on a bad IDELTM; a step of 0 or less would keep
    // the range loop below from ending.
    const int step = std::max(CEEIS1.ideltm, 1);
    for (int i = 0; i < n && s + i <= 500; ++i) {
        const int32_t v = m[size_t(s + i)];
        // Range ends were already used up by the element before them, and zeros are no orbital
        // counts.
        if (v <= 0) continue;
        const int32_t next = (i + 1 < n && s + i + 1 <= 500) ? m[size_t(s + i + 1)] : 0;
        if (next < 0)
            for (int32_t mm = v; mm <= -next; mm += step) out.push_back(mm);
        else
            out.push_back(v);
    }
    return out;
}

void rdceeis() {
    const int iw = IOFILE.iw;
    Ceeis2& t = CEEIS2;
    // MMAX bounds the rows to be read, so ceeisin sets it before calling here.
    if (t.mmax == 0) {
        if (master()) fwrite(iw, "(1X,'NACT AND NELS ARE WRONG IN $CIDET')");
        abrt();
    }
    int32_t ieof = 0;
    if (master()) card_rewind(IOFILE.ir);
    fndgrp(IOFILE.ir, Word8(" $CEDATA"), ieof);
    if (ieof != 0) {
        if (master()) lwrite(iw, "NO $CEDATA INPUT FOUND - STOP  ");
        abrt();
    }
    // One column per level from 2 up to ISTPEX - IEXPND: with ISTPEX 8 and IEXPND 0 that makes 7
    // columns.
    const int nc = CEEIS1.istpex - CEEIS1.iexpnd - 1;
    int32_t status = master() ? m_read_status(iw, nc) : 0;
    // The status goes out before the table, so that after a failed read every process stops here
    // and none waits for the second broadcast.
    if (PAR.nproc > 1) pxj_bcast(350, 'I', &status, 1, 0);
    if (status != 0) abrt();
    if (PAR.nproc > 1) pxj_bcast(351, 'F', t.emat.data(), int64_t(t.emat.size()), 0);
}

void ceeisin() {
    const int iw = IOFILE.iw;
    const bool m = master();
    Ceeis1& c = CEEIS1;
    Ceeis2& t = CEEIS2;
    const Detwfn& d = DETWFN;
    const Fccwfn& f = FCCWFN;
    if (m) {
        fwrite(iw, "(/3X,57('-'))");
        fwrite(iw, "(3X,'CEEIS CALCULATION')");
        fwrite(iw, "(3X,57('-'))");
    }
    t.enref = 0.0;
    c = Ceeis1{};
    // The reset above must come first, or it would wipe this value. With 2 core orbitals, 8 active
    // electrons and 6 orbitals in the spaces before the last, the least MMIN is 2 + max(8, 6) + 1
    // = 11.
    c.mminlo = d.ncore + std::max(d.nalact + d.nbeact, f.mstart[size_t(f.nspace)] - f.mstart[1]) + 1;
    c.mmin = c.mminlo;
    // Only levels 4 to 8 get a default. Higher levels keep 0, which the check further down
    // rejects, so ISTPEX 10 needs values for levels 9 and 10 in elements 6 and 7.
    for (int l = 4; l <= 8; ++l) c.xtrtol[size_t(l - 3)] = 2.0e-4;
    c.nsext.fill(1);
    t.lstart.fill(0);
    t.lcount.fill(0);

    int32_t enref_set = 0;
    double enref = 0.0;
    // The three tables run in parallel: name, type and target must stand at the same position. In
    // the type codes, 5000, 500 and 510 are ten times the 500, 50 and 51 usable elements of the
    // arrays they go with.
    static const Word8 names[13] = {"MMIN",   "IDELTM", "SMRCI",  "M1M2EX", "XTRTOL", "ISCHME", "ISTPEX",
                                    "RESTRT", "CEMEM",  "CEMXPN", "ENREF",  "NSEXT",  "IEXPND"};
    const int32_t types[13] = {NAMEIO_INTEGER,     NAMEIO_INTEGER, NAMEIO_LOGICAL, 5000 + NAMEIO_INTEGER,
                               500 + NAMEIO_REAL8, NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_LOGICAL,
                               NAMEIO_LOGICAL,     NAMEIO_LOGICAL, NAMEIO_REAL8,   510 + NAMEIO_INTEGER,
                               NAMEIO_INTEGER};
    void* const vars[13] = {&c.mmin,
                            &c.ideltm,
                            &c.smrci,
                            c.m1m2ex.data() + 1,
                            c.xtrtol.data() + 1,
                            &c.ischme,
                            &c.istpex,
                            &c.restrt,
                            &c.cemem,
                            &c.cemxpn,
                            &enref,
                            c.nsext.data() + 1,
                            &c.iexpnd};
    (void)enref_set;
    const int status = nameio(IOFILE.ir, Word8("CEEIS"), 13, names, types, vars);
    if (status == 2) {
        if (m) lwrite(iw, "TYPING ERROR IN $CEEIS INPUT - CHECK NEAR $ MARKER");
        abrt();
    }
    // Without the group the run goes on with CEEIS off, and none of the checks below apply.
    if (status == 1) {
        CEEIS0.ceeison = 0;
        return;
    }
    t.enref = enref;

    // Mistakes are counted rather than stopped at, so that one run lists them all before the stop
    // near the end.
    int nerr = 0;
    if (c.mmin < c.mminlo) illegal_int(iw, "MMIN", c.mmin), ++nerr;
    if (c.ideltm < 1) illegal_int(iw, "IDELTM", c.ideltm), ++nerr;
    if (c.smrci && (c.ideltm != 2 || c.istpex != 4)) {
        if (m) lwrite(iw, "IF SMRCI IS TRUE, IDELTM AND ISTPEX MUST BE 2 AND 4");
        ++nerr;
    }
    if (c.ischme != 1 && c.ischme != 2) {
        if (m) lwrite(iw, "ISCHME MUST BE 1 OR 2", c.ischme);
        ++nerr;
    }
    if (c.istpex > 50) {
        if (m) lwrite(iw, "ISTPEX MUST BE LESS THAN", 50);
        ++nerr;
    }
    if (c.istpex < 4) {
        if (m) lwrite(iw, "ISTPEX IS AT LEAST 4, QUADRUPLE");
        ++nerr;
    }
    if (t.enref > 0) illegal_real(iw, "ENREF", t.enref), ++nerr;
    for (int l = 4; l <= std::min(c.istpex, 50); ++l)
        if (c.xtrtol[size_t(l - 3)] == 0.0) {
            illegal_real(iw, "XTRTOL", c.xtrtol[size_t(l - 3)]);
            ++nerr;
            break;
        }
    if (c.cemem || c.cemxpn) {
        if (m) lwrite(iw, "CURRENTLY CEMEM AND CEMXPN ARE NOT AVAILABLE");
        ++nerr;
    }
    // A bad ISTPEX is already counted, but the checks go on; the clamp keeps their level loops
    // within LSTART, LCOUNT and the energy table.
    const int top = std::clamp(c.istpex, 3, 50);
    {
        // read_lists takes its last level from ISTPEX, so the clamped value stands in for the call
        // and the input value is put back for the messages and the printout.
        const int32_t keep = c.istpex;
        c.istpex = top;
        nerr += read_lists(iw);
        c.istpex = keep;
    }
    // The automatic scheme covers either all the levels from 4 on or none of them.
    int nempty = 0, nlev = 0;
    for (int l = 4; l <= top; ++l) {
        // Scheme 2 uses no odd level above 4. With ISTPEX 8 it looks at levels 4, 6 and 8, scheme
        // 1 at all five from 4 to 8.
        if (c.ischme == 2 && l > 4 && l % 2) continue;
        ++nlev;
        if (list_empty(l)) ++nempty;
    }
    if (nempty > 0 && nempty < nlev) {
        if (m) {
            lwrite(iw, "IF YOU USE RECURSIVE CEEIS, M1M2EX(1) ", "MUST BE ALL ZEROS EXCEPT FOR TRIPLE EXC");
            lwrite(iw, "ISTPEX MUST BE CHOSEN EQUAL TO HIGHEST ", "SPECIFIED EXCITATION LEVEL IN M1M2EX(1)");
        }
        ++nerr;
    } else if (nlev > 0 && nempty == 0 && c.smrci) {
        if (m) lwrite(iw, "SMRCI MUST BE RECURSIVE CEEIS");
        ++nerr;
    }
    for (int i = 1; i <= 51; ++i)
        if (c.nsext[size_t(i)] != 0 && c.nsext[size_t(i)] != 1) {
            if (m) lwrite(iw, "NSEXT(1) MUST BE 0 OR 1");
            ++nerr;
        }
    if (c.iexpnd < 0) {
        if (m) lwrite(iw, "IEXPEMT MUST BE POSITIVE");
        ++nerr;
    }

    t.mmax = INFOA.nqmt;
    // Restart data are read only from a sound set of options.
    if (c.restrt && nerr == 0) rdceeis();
    const int nrow = std::clamp(t.mmax - c.mmin + 1, 0, CEEIS_MROWS);
    // A negative entry is an energy already in the table, 0 one that was not computed. The range
    // tests come first, because e() does not check its indices.
    auto stored = [&](int lev, int mm) {
        const int r = mm - c.mmin;
        return r >= 0 && r < nrow && lev >= 2 && lev <= top && t.e(lev, mm) < 0;
    };
    // No list may ask for more orbitals than the molecule has.
    for (int l = 3; l <= top; ++l)
        for (int32_t mm : ceeis_list(l))
            if (mm > t.mmax) {
                if (m)
                    lwrite(iw, "ORBITAL COUNT", mm, "IN THE LIST OF", l, "-PULE EXC EXCEEDS THE", t.mmax, "ORBITALS");
                ++nerr;
                break;
            }
    // Every M of a level's list needs the level below at the same M.
    std::vector<int> levels;
    // With a top level of 8, scheme 1 pairs each level from 3 on with the next, while scheme 2
    // goes through 3, 4, 6, 8, so that level 6 is checked against level 4.
    for (int l = 3; l <= top; ++l)
        if (c.ischme == 1 || l <= 4 || l % 2 == 0) levels.push_back(l);
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
        const int lo = levels[i], hi = levels[i + 1];
        if (list_empty(lo) || list_empty(hi)) continue;
        const std::vector<int32_t> below = ceeis_list(lo);
        for (int32_t mm : ceeis_list(hi)) {
            // If level 3 lists M = 10 to 20 and level 4 asks for 22, the input passes only when
            // the restart table holds the level 3 energy at 22.
            if (std::find(below.begin(), below.end(), mm) != below.end() || stored(lo, mm)) continue;
            if (m) lwrite(iw, "FOR EXC ", lo + 1, " OR ", lo + 2, "REDUNDANT NUMBER ", mm, " IS INCLUDED IN M1M2EX(1)");
            ++nerr;
        }
    }
    if (nerr > 0) {
        if (m)
            fwrite(iw,
                   "(/,1X,'             *** ERROR(S) DETECTED ***',/,1X,'YOUR $CEEIS  INPUT HAS AT LEAST ONE "
                   "SPELLING OR',' LOGIC MISTAKE.',I4,/,1X,'PLEASE REVIEW THE REASON(S) JUST LISTED, AND TRY',' "
                   "YOUR RUN AGAIN.',/)",
                   nerr);
        abrt();
    }
    // The checks ran on every process; from here on there is only the printout.
    if (!m) return;
    fwrite(iw,
           "(/,5X,'$CEEIS  OPTIONS',/,5X,15(1H-),/,4X,'MMIN  =',I8,3X,'IDELTM=',I8,3X,'SMRCI =',L8,3X,'ISCHME=',I8,/,"
           "4X,'ISTPEX=',I8,3X,'RESTRT=',L8,3X,'CEMEM =',L8,3X,'CEMXPN=',L8,/,4X,'ENREF =',F16.8,3X,'IEXPEMT=',I8)",
           c.mmin, c.ideltm, c.smrci != 0, c.ischme, c.istpex, c.restrt != 0, c.cemem != 0, c.cemxpn != 0, t.enref,
           c.iexpnd);
    fwrite(iw,
           "(/,4X,50(1H-),/,4X,'ENERGIES REQUESTED FOR',/,4X,'EXCITATION LEVELS     HIGHEST ORBITALS USED',/,4X,"
           "50(1H-))");
    for (int l = 3; l <= c.istpex; ++l) {
        const int s = t.lstart[size_t(l)];
        std::vector<int32_t> raw;
        // The elements are shown as typed, so a range appears as its start and its negative end.
        for (int i = 0; i < t.lcount[size_t(l)] && s + i <= 500; ++i) raw.push_back(c.m1m2ex[size_t(s + i)]);
        fwrite(iw, "(11X,'X=',I2,20X,'M=',8I5)", l, raw);
    }
    std::vector<double> tol;
    for (int l = 4; l <= c.istpex; ++l) tol.push_back(c.xtrtol[size_t(l - 3)]);
    fwrite(iw, "(/,5X,'THRESHOLDS FOR EXCITATION ENERGIES',/,5X,8(1P,E8.1))", tol);
    fwrite(iw, "(/,4X,'ORMAS SEGMENTATION PATTERN OF REFERENCE FUNCTION')");
    if (d.ncore > 0) fwrite(iw, "(4X,'     CORE ORBITALS',I3,'-',I3,2X,' OCCUPATIONS',I3)", 1, d.ncore, 2 * d.ncore);
    const int ns = f.nspace;
    // The last space is the virtual one, printed after the loop with MMAX as its upper end.
    for (int i = 1; i < ns; ++i)
        fwrite(iw,
               c.nsext[size_t(i)] ? "(4X,'REFERENCE ORBITALS',I3,'-',I3,2X,' OCCUPATIONS',I3,'-',I3,2X,"
                                    "'EXCITATION-ACTIVE')"
                                  : "(4X,'REFERENCE ORBITALS',I3,'-',I3,2X,' OCCUPATIONS',I3,'-',I3,2X,"
                                    "'EXCITATION-INACTIVE')",
               f.mstart[size_t(i)], f.mstart[size_t(i + 1)] - 1, f.mine[size_t(i)], f.maxe[size_t(i)]);
    fwrite(iw, "(4X,'  VIRTUAL ORBITALS',I3,'-',I3,2X,' OCCUPATIONS',I3,'-',I3)", f.mstart[size_t(ns)], t.mmax,
           f.mine[size_t(ns)], f.maxe[size_t(ns)]);
    fwrite(iw, "(4X,'TOTAL NUMBER OF ELECTRONS',I4)", d.nalact + d.nbeact + 2 * d.ncore);
    fwrite(iw, "(3X,70(1H=))");
}

}  // namespace korvid
