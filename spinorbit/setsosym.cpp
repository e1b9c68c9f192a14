/*
 * Prepares the symmetry data of a spin-orbit transition run. setsosym first turns the group
 * operations into Euler angles, then loads the states' symmetry words and broadcasts them, so that
 * assorci and intsym work from the same words on every process. The irreps of Lx, Ly and Lz must
 * be in place before intsym, which tests block pairs against them. A CHECK run leaves early, with
 * empty tables and all flags zero.
 */
#include "spinorbit/setsosym.h"

#include <cstring>

#include "core/civec.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/symmetry.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "core/tables.h"
#include "pxj/pxj.h"
#include "spinorbit/symscr.h"

namespace korvid {

void assorci(const std::vector<uint32_t>& stsym, int mxst, int numci, const std::vector<int32_t>& iroots, int nirr,
             std::vector<int32_t>& nstirr, std::vector<int32_t>& stord) {
    nstirr.assign(size_t(nirr + 1) * numci, 0);
    stord.assign(size_t(mxst) * numci, 0);
    for (int b = 0; b < numci; ++b)
        for (int i = 0; i < iroots[size_t(b)]; ++i) {
            const uint32_t w = stsym[size_t(b) * mxst + i];
            // With nirr = 4, word 3 goes to row 3, while words 0 and 12 both go to row 5.
            const int r = w >= 1 && w <= uint32_t(nirr) ? int(w) : nirr + 1;
            int32_t& n = nstirr[size_t(b) * (nirr + 1) + r - 1];
            // Incremented before it is stored, so numbering starts at 1: words 1, 3, 1 in a block
            // give stord 1, 1, 2.
            stord[size_t(b) * mxst + i] = ++n;
        }
}

void intsym(const std::vector<int32_t>& mult, const std::vector<int32_t>& iroots, const std::vector<uint32_t>& stsym,
            int mxst, const int32_t* lirrep, int32_t* flags) {
    const int numci = int(mult.size());
    for (int k = 0; k < 3; ++k) flags[k] = 0;
    // Passed to gcisol in the order of flags: -1 decides X, +1 Y and 0 Z.
    const int ms[3] = {-1, +1, 0};
    for (int k1 = 1; k1 <= numci; ++k1)
        for (int k2 = k1; k2 <= numci; ++k2) {
            const int m1 = mult[size_t(k1 - 1)], m2 = mult[size_t(k2 - 1)];
            if (m1 == 1 && m2 == 1) continue;
            if (k1 == k2 && iroots[size_t(k1 - 1)] <= 1) continue;
            // The spin part is a rank-one operator, so it changes S by at most 1 and the
            // multiplicity by at most 2: a singlet is tested against a triplet but not against a
            // quintet.
            if (std::abs(m1 - m2) > 2) continue;
            for (int c = 0; c < 3; ++c) {
                int32_t npzero = 0;
                // A flag is set and never cleared in these loops, so one coupled pair is enough.
                if (gcisol(stsym, mxst, ms[c], k1, k2, iroots, npzero, 1, lirrep, 0) != 0) flags[c] = 1;
            }
        }
    if (PAR.maswrk != 0) {
        const char* xyz[3] = {"X", "Y", "Z"};
        for (int c = 0; c < 3; ++c)
            fwrite(IOFILE.iw, "(1X,'SOC INTEGRALS NEED BE CALCULATED FOR L',A1,': ',A4)", xyz[c],
                   flags[c] != 0 ? "YEA " : "NAY ");
    }
}

StateSymmetry setsosym(CiBlocks& st) {
    StateSymmetry s;
    const bool mas = PAR.maswrk != 0;
    const int iw = IOFILE.iw, numci = TRNMOM.numci, mxst = TRNMOM.mxst, nirr = SYMBLK.nirred;
    const bool debug = mas && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "SALC");
    if (debug) fwrite(iw, "(/1X,'PREPARING SYMMETRY RELATED INFORMATION FOR SOC',' GROUP SIZE ',I2)", SYMTRY.nt);
    inifac(4 * (st.mult[size_t(numci - 1)] - 1));
    if (RUNOPT.exetyp == "CHECK") return s;
    for (int f = 1; f <= SYMTRY.nt; ++f) {
        // The transpose of the operation's matrix.
        double r[9];
        // t counts from 1 with nine values per operation: for f = 2, r[3] (i = 0, j = 1) is t[11].
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i + 3 * j] = SYMTRY.t[size_t(9 * (f - 1) + 1 + j + 3 * i)];
        if (debug) {
            lwrite(iw, "ROTATION MATRIX ", f);
            fwrite(iw, "(1X,3F12.6)", std::span<const double>(r, 9));
        }
        int inv = 0;
        double* e = SOSYM.euler.data() + 4 * (f - 1);
        ieuler(inv, r, e[0], e[1], e[2], e[3]);
        if (debug)
            fwrite(iw, "(/1X,'IS PARAMETRISED BY 3 EULER ANGLES: ALPHA=',F8.4,' BETA=',F8.4,' GAMMA=',F8.4,' INV',I2/)",
                   e[0], e[1], e[2], inv);
    }
    // Words of the three tables, two integers to a word.
    s.need =
        int64_t(mxst / 2 + 1) * numci + (int64_t(nirr + 1) * numci - 1) / 2 + 1 + (int64_t(mxst) * numci - 1) / 2 + 1;
    if (debug)
        fwrite(iw, "(/1X,70('+')//1X,I7,' WORDS ALLOCATED FOR SOC SYMMETRY')", s.need);
    else if (mas)
        fwrite(iw, "(1X,70('+')/)");
    // The symmetry words of each block, as the CI phase left them in record 6 of the block.
    for (int b = 0; b < numci; ++b) {
        const int n = st.iroots[size_t(b)];
        // Two 32-bit words to a double, rounded up: 5 states take 3 doubles.
        const int64_t len = (n - 1) / 2 + 1;
        std::vector<double> buf(size_t(len), 0.0);
        raread(SOGUG.iunit, SOGUG.index.data(), buf.data(), len, SOGUG.nrecpb * b + 6, 0);
        // Copies n words, not len doubles: with n odd and equal to mxst, the padding half would
        // land in the next block's first word.
        std::memcpy(st.stsym.data() + size_t(b) * mxst, buf.data(), sizeof(int32_t) * size_t(n));
    }
    if (PAR.goparr()) pxj_bcast(2309, 'I', st.stsym.data(), int64_t(numci) * mxst, PAR.master);
    assorci(st.stsym, mxst, numci, st.iroots, nirr, s.nstirr, s.stord);
    lrirrep(s.lirrep, s.tirrep);
    intsym(st.mult, st.iroots, st.stsym, mxst, s.lirrep, s.flags);
    return s;
}

}  // namespace korvid
