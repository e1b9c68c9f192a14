// Mixed Hückel/MOREAD guess (INSORB): orbitals read from $VEC take the places of the localized
// Hückel orbitals they resemble most.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/orthog.h"
#include "core/records/local.h"
#include "core/records/optloc.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"
#include "pxj/pxj.h"
#include "scf/guess.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Builds a start set of orbitals whose first insorb columns come from $VEC and whose others are
// the Hückel orbitals that no read orbital has claimed. hukmix drives it: adzero measures the
// group on the master and, when the vectors are shorter than the basis, also reads them padded;
// otherwise hukmix reads them itself. The Hückel orbitals are then localized, insorb_match pairs
// and replaces them in place, and the mixed set is orthogonalized for most run kinds before it is
// stored. The padded flag carries the state between the two readers, and the localisation borrows
// the global OPTLOC and OUTPUT settings, which are put back after it.
bool master() { return PAR.maswrk != 0; }

void rd(double* v, int64_t len, int rec) { daread(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }
void wr(const double* v, int64_t len, int rec) { dawrit(IOFILE.idaf, IOFILE.dir(), v, len, rec, 0); }

int last_nonblank(const std::string& line) {
    // Only the first 80 columns count, so text beyond them cannot make a card look full, and a
    // carriage return at the end is stripped like a blank.
    int n = int(std::min<size_t>(line.size(), 80));
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\t')) --n;
    return n;
}

// Master only, with the input at the group: measures it. Returns -2 when it is irregular.
int measure(int& ncoef) {
    const int ir = IOFILE.ir, iw = IOFILE.iw;
    std::string line;
    int lines = 0, lpv = 0, last = 5, prev = -1;
    bool partial_seen = false;
    while (card_read_line(ir, line)) {
        const int len = last_nonblank(line);
        // A line of fewer than 10 used columns holds no coefficient and closes the group.
        if (len < 10) {
            if (lpv == 0) {  // one vector only: it is the whole group
                lpv = lines;
                ncoef = 5 * (lpv - 1) + last;
            }
            if (lpv == 0) return 0;
            // Each vector must take the same number of cards: 7 cards at 3 per vector leave 1 over
            // and are refused.
            if (lines % lpv != 0) {
                lwrite(iw, " ERROR: VEC FILE IS IRREGULAR:");
                lwrite(iw, " THE TOTAL NUMBER OF LINES CANNOT BE DIVIDED BY ");
                lwrite(iw, " NUMBER OF LINES PER VECTOR WITHOUT REMAINDER");
                return -2;
            }
            return lines / lpv;
        }
        // The first card that is not full is the last one of a vector. It has 5 leading columns
        // and 15 per coefficient, so 50 used columns give (50 - 5) / 15 = 3; with 3 cards per
        // vector ncoef is 5 * 2 + 3 = 13. If no card is short, last stays 5.
        if (!partial_seen && len > 10 && len < 80) {
            partial_seen = true;
            last = (len - 5) / 15;
        }
        if (lpv == 0) {
            int32_t ic = 0;
            const std::string card = card_image(line);
            fread_record(card, "(I2)", {&ic});
            // This card already belongs to the second vector and is not yet counted, so lines is
            // exactly the length of the first. Later cards are only counted, and their numbers are
            // not looked at.
            if (prev >= 0 && ic != prev) {
                lpv = lines;
                ncoef = 5 * (lpv - 1) + last;
            }
            prev = ic;
        }
        ++lines;
    }
    lwrite(iw, " EOF FILE ENCOUNTERED");
    return 0;
}

}  // namespace

// On return padded = 1 means that r already holds the vectors, and padded = 0 that the caller
// still has to read them. rcap is the number of columns r has room for.
void adzero(int& nvec, int& ncoef, int& padded, double* r, int num, int rcap) {
    int32_t counts[3] = {0, 0, 0};
    // Every process takes part in the group search, which shares its outcome.
    card_rewind(IOFILE.ir);
    int32_t ieof = 0;
    fndgrp(IOFILE.ir, Word8(" $VEC"), ieof);
    if (master()) {
        int nc = 0;
        counts[0] = ieof != 0 ? -1 : measure(nc);
        counts[1] = nc;
    }
    // The counts are shared before they are tested, so that every process takes the same branch,
    // including the one into abrt.
    if (PAR.nproc > 1) pxj_bcast(352, 'I', counts, 3, 0);
    if (counts[0] == -1) {
        if (master()) lwrite(IOFILE.iw, "NO $VEC CARD FOUND - STOP");
        abrt();
    }
    if (counts[0] == -2) abrt();
    nvec = counts[0];
    ncoef = counts[1];
    padded = 0;
    if (ncoef == num || nvec <= 0) return;
    // With more vectors than rcap the read would run past the end of r, so nothing is read; hukmix
    // then stops on the differing count.
    if (ncoef > num || nvec > rcap) {
        // Longer vectors than the basis cannot be padded; reading them as they are reports the card.
        padded = 0;
        return;
    }
    padded = 1;
    if (master()) {
        lwrite(IOFILE.iw, " THE PROGRAM WILL APPEND THE NECESSARY NUMBER OF");
        lwrite(IOFILE.iw, " ZEROES TO THE END OF THE READ IN VECTORS");
    }
    // The zeroes must be laid down first, since the read supplies only ncoef of the num rows in
    // each column: with 13 coefficients in a basis of 20, rows 14 to 20 stay 0.
    std::fill(r, r + size_t(num) * nvec, 0.0);
    read_vec_group(r, nvec, ncoef, num);
}

// The choice is greedy, in the order of the read orbitals: each takes the column of largest
// absolute overlap among those still free, so an earlier orbital can take one that a later orbital
// resembles more. insorb must not exceed num, or no free column would be left.
void insorb_match(const double* r, double* l, const double* s, int insorb, int num) {
    // o(f, c) = r_f^T S l_c
    std::vector<double> sl(size_t(num) * num, 0.0);
    auto S = [&](int i, int j) { return i >= j ? s[size_t(i) * (i + 1) / 2 + j] : s[size_t(j) * (j + 1) / 2 + i]; };
    // S times l is formed once, which leaves a plain dot product for each pair in the search
    // below.
    for (int c = 0; c < num; ++c)
        for (int i = 0; i < num; ++i) {
            double x = 0;
            for (int j = 0; j < num; ++j) x += S(i, j) * l[j + size_t(c) * num];
            sl[i + size_t(c) * num] = x;
        }
    std::vector<char> taken(num, 0);
    std::vector<int32_t> order;
    for (int f = 0; f < insorb; ++f) {
        int best = -1;
        // Starting below zero lets the first free column be accepted even when its overlap is
        // exactly 0, so best is set whenever a column is free.
        double big = -1, sign = 1;
        for (int c = 0; c < num; ++c) {
            if (taken[c]) continue;
            double o = 0;
            for (int i = 0; i < num; ++i) o += r[i + size_t(f) * num] * sl[i + size_t(c) * num];
            if (std::fabs(o) > big) big = std::fabs(o), best = c, sign = o < 0 ? -1 : 1;
        }
        taken[best] = 1;
        // reordr takes column numbers from 1. With num = 5, if the first read orbital takes index
        // 3 and the second index 0, order becomes 4, 1, 2, 3, 5.
        order.push_back(best + 1);
        if (sign < 0)
            for (int i = 0; i < num; ++i) l[i + size_t(best) * num] = -l[i + size_t(best) * num];
    }
    for (int c = 0; c < num; ++c)
        if (!taken[c]) order.push_back(c + 1);
    reordr(l, order.data(), num, num);
    // The claimed columns now stand first and are overwritten; the unclaimed ones keep their
    // relative order behind them.
    std::copy(r, r + size_t(num) * insorb, l);
}

void hukmix(int insorb, bool debug, double tolz, double tole) {
    (void)debug;
    const int num = INFOA.num, l2 = num * (num + 1) / 2, iw = IOFILE.iw;
    if (master()) fwrite(iw, "(/,1X,'THE MIXED HUCKEL/MOREAD GUESS WILL BE PERFORMED,',' INSORB=',I3,/)", insorb);
    std::vector<double> s(l2), q(size_t(num) * num), r(size_t(num) * std::max(insorb, 1), 0.0);
    guess_make_q(s.data(), q.data());
    int nvec = 0, ncoef = 0, padded = 0;
    adzero(nvec, ncoef, padded, r.data(), num, insorb);
    // This test has to come before the read below, which asks for exactly insorb vectors.
    if (nvec != insorb) {
        if (master()) {
            lwrite(iw, "ERROR: THE NUMBER OF ORBITALS SPECIFIED IN THE");
            lwrite(iw, " INPUT FILE (NORB) DOES NOT EQUAL THE NUMBER OF");
            lwrite(iw, " ORBITALS DETECTED - STOP");
        }
        abrt();
    }
    if (padded == 0) read_vec_group(r.data(), insorb, num, num);

    // The Hückel orbitals are localized (Boys, about the origin, cores kept out, silently) before
    // they are matched.
    dipint(0.0, 0.0, 0.0, 0);
    // The localisation settings of the run are kept aside, because the values set here serve the
    // guess alone.
    const Optloc saved = OPTLOC;
    const int32_t nprint = OUTPUT.nprint;
    OPTLOC.cvgloc = 2.0e-4;
    OPTLOC.maxloc = 250;
    OPTLOC.fcore = 1;
    OPTLOC.nouta = numcor();
    for (int i = 1; i <= OPTLOC.nouta; ++i) OPTLOC.moouta[i] = i;
    OPTLOC.noutb = 0;
    OPTLOC.prtloc = OPTLOC.symloc = 0;
    OUTPUT.nprint = -23;
    // A check run's localisation only sizes its memory and writes no orbitals: the guess's own
    // orbitals are matched instead.
    const bool localized = GUESS_HOOKS.lmoloc && GUESS_HOOKS.lmoloc(1) && !(RUNOPT.exetyp == "CHECK");
    OPTLOC = saved;
    OUTPUT.nprint = nprint;
    // The rotation belongs to these Hückel orbitals: a later localisation writes its own afresh.
    IOFILE.ioda[73] = -1;

    std::vector<double> l(size_t(num) * num);
    rd(l.data(), int64_t(num) * num, localized ? 71 : scfrec::VECA);
    rd(s.data(), l2, scfrec::OVERLAP);
    insorb_match(r.data(), l.data(), s.data(), insorb, num);
    // The read orbitals replaced their partners without regard to the columns that stay, so the
    // mixed set is in general not orthonormal. The run kinds excluded here store it as matched.
    if (SCFLINKS.mpctyp == "NONE" && EDCMP.zdo == 0 && !(RUNOPT.runtyp == "MOROKUMA")) {
        const int nqmt = INFOA.nqmt;
        std::vector<double> wrk(8 * size_t(num) * num + 8 * num + 8);
        clenmo(l.data(), num, num, tolz, tole, iw, 0);
        ortho(q.data(), s.data(), l.data(), wrk.data(), nqmt, nqmt, num, 0, num);
        tfsqb(l.data(), q.data(), wrk.data(), nqmt, num, num);
    }
    wr(l.data(), int64_t(num) * num, scfrec::VECA);
    wr(l.data(), int64_t(num) * num, 265);
    if (SCFLINKS.frz != 0) wr(l.data(), int64_t(num) * num, 318);
}

}  // namespace korvid
