// Writer of the two-electron integral file: labels and values of each computed quartet into the
// buffers, full records out as they fill, and the end (or time-out) of a stored run.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/elongation.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Debug print queue: two entries of four indices, factor and value.
struct Intpr {
    int32_t idx[2][4] = {};
    double q4[2] = {};
    double val[2] = {};
    int n = 0;
};
Intpr INTPR;

void flush_intout() {
    if (INTPR.n == 0) return;
    if (PAR.maswrk) {
        if (INTPR.n == 2)
            fwrite(IOFILE.iw, "(2(4I4,F5.1,F17.9,1X))", INTPR.idx[0][0], INTPR.idx[0][1], INTPR.idx[0][2],
                   INTPR.idx[0][3], INTPR.q4[0], INTPR.val[0], INTPR.idx[1][0], INTPR.idx[1][1], INTPR.idx[1][2],
                   INTPR.idx[1][3], INTPR.q4[1], INTPR.val[1]);
        else
            fwrite(IOFILE.iw, "(2(4I4,F5.1,F17.9,1X))", INTPR.idx[0][0], INTPR.idx[0][1], INTPR.idx[0][2],
                   INTPR.idx[0][3], INTPR.q4[0], INTPR.val[0]);
    }
    INTPR.n = 0;
}

}  // namespace

void reset_intout() { INTPR.n = 0; }
void final_intout() { flush_intout(); }

void intout(int i, int j, int k, int l, double q4, int64_t, double val) {
    const int n = INTPR.n;
    INTPR.idx[n][0] = i, INTPR.idx[n][1] = j, INTPR.idx[n][2] = k, INTPR.idx[n][3] = l;
    INTPR.q4[n] = q4;
    INTPR.val[n] = val;
    INTPR.n = n + 1;
    if (INTPR.n == 2) flush_intout();
}

namespace {

// The packing of one quartet into the buffers, with every bound and switch in locals (the buffer
// stores could otherwise alias the common blocks they come from).
template <int Labsiz, bool Print>
int64_t qout_quartet(double* buf, int32_t* ix, int64_t nintmx, const double* g, int64_t pos) {
    const int unit = IOFILE.is;
    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
    const double cutoff = SHLT.cutoff;
    const double q4 = SHLNOS.qq4;
    const int64_t nintic = INT2IC.nintic;
    const int64_t labofs = INT2IC.labofs;
    const int a0 = NSHEL.kmin[A], b0 = NSHEL.kmin[B], c0 = NSHEL.kmin[C], d0 = NSHEL.kmin[D];
    const int a1 = NSHEL.kmax[A], b1 = NSHEL.kmax[B], c1 = NSHEL.kmax[C], d1 = NSHEL.kmax[D];
    const int la = NSHEL.kloc[A] - a0, lb = NSHEL.kloc[B] - b0, lc = NSHEL.kloc[C] - c0, ld = NSHEL.kloc[D] - d0;
    const int64_t full = nintic + nintmx + 1;
    int ab = 0;
    for (int a = a0; a <= a1; ++a) {
        const int bmax = iandj ? a : b1;
        for (int b = b0; b <= bmax; ++b) {
            ++ab;
            int cd = 0;
            const double* gab = g + (a - a0) * s1 + (b - b0) * s2;
            // (ab|cd) with cd beyond ab is the partner of one already taken: the row ends there.
            for (int c = c0; c <= c1; ++c) {
                const int dmax = kandl ? c : d1;
                const double* gabc = gab + (c - c0) * s3;
                for (int d = d0; d <= dmax; ++d) {
                    ++cd;
                    if (same && cd > ab) goto next_ab;
                    double val = gabc[(d - d0) * s4];
                    if (std::fabs(val) < cutoff) continue;
                    int i = la + a, j = lb + b, k = lc + c, l = ld + d;
                    if (i < j) std::swap(i, j);
                    if (k < l) std::swap(k, l);
                    if (i < k || (i == k && j < l)) {
                        std::swap(i, k);
                        std::swap(j, l);
                    }
                    if constexpr (Print)
                        intout(i, j, k, l, q4, (a - a0) * s1 + (b - b0) * s2 + (c - c0) * s3 + (d - d0) * s4 + 1, val);
                    if (i == j) val *= 0.5;
                    if (k == l) val *= 0.5;
                    if (i == k && j == l) val *= 0.5;
                    buf[pos - 1] = val;
                    pack_label(ix, pos - 1, Labsiz, i, j, k, l);
                    ++pos;
                    if (pos == full) {
                        pwrit(unit, buf + nintic, ix + labofs, int32_t(nintmx), nintmx);
                        ++RESTAR.nrec;
                        pos = nintic + 1;
                    }
                }
            }
        next_ab:;
        }
    }
    return pos;
}

}  // namespace

void qout(double* buf, int32_t* ix, int64_t nintmx, const double* ghondo) {
    const double* g = ghondo + SHLEXC.norgsh[0];
    const int64_t pos = SHLT.icount;
    int64_t next;
    if (SHLT.out)
        next = PCKLAB.labsiz == 1 ? qout_quartet<1, true>(buf, ix, nintmx, g, pos)
                                  : qout_quartet<2, true>(buf, ix, nintmx, g, pos);
    else
        next = PCKLAB.labsiz == 1 ? qout_quartet<1, false>(buf, ix, nintmx, g, pos)
                                  : qout_quartet<2, false>(buf, ix, nintmx, g, pos);
    SHLT.icount = int32_t(next);
}

void final(int iend, int ii, int jj, int kk, int ll, bool pandk, double* buf, double* buf2, int32_t* ix,
           int64_t nintmx) {
    const int unit = IOFILE.is;
    const int64_t nintic = INT2IC.nintic;
    if (SHLT.out) flush_intout();
    bool finished = iend == 1;
    int64_t total = 0;
    const int64_t pos = SHLT.icount;
    if (!finished) {
        // The quadruple after (ii, jj, kk, ll) in loop order.
        int i = ii, j = jj, k = kk, l = ll + 1;
        if (l > k) {
            l = 1;
            ++k;
            if (k > j) {
                k = 1;
                ++j;
                if (j > i) {
                    j = 1;
                    ++i;
                }
            }
        }
        if (ii == 0) i = j = k = l = 1;
        if (i > NSHEL.nshell) {
            finished = true;
        } else {
            RESTAR.ist = i, RESTAR.jst = j, RESTAR.kst = k, RESTAR.lst = l;
            RESTAR.irest = 1;
            RESTAR.intloc = int32_t(pos);
            const int32_t count = int32_t(pos - 1);
            if (pandk) pkwrit(unit, buf, buf2, ix, count, nintmx);
            else pwrit(unit, buf, ix, count, nintmx);
            total = pos + nintmx * (RESTAR.nrec - 1) - 1;
        }
    }
    if (finished) {
        RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
        RESTAR.irest = 0;
        const int64_t n = pos - 1;
        if (n >= nintic) {
            const int32_t count = -int32_t(n - nintic);
            if (pandk) pkwrit(unit, buf + nintic, buf2 + nintic, ix + INT2IC.labofs, count, nintmx);
            else pwrit(unit, buf + nintic, ix + INT2IC.labofs, count, nintmx);
        }
        total = nintmx * (RESTAR.nrec - 1) + pos - 1;
        // Pieces an earlier, longer pass left past this one's last are no part of the file.
        piece_series_trim(unit);
        if (nintic > 0) INT2IC.inmem = std::min<int64_t>(total, nintic);
        // The end of the file is where the next elongation step takes it up, unless the pass
        // noted an earlier place at the terminal atoms' first shell.
        if (ELGPMT.nelong > 1 && nintic == 0 && ELGTRM.w[2] == 1 && (ELGTRM.w[1] == 0 || ELGTRM.w[5] > NSHEL.nshell))
            ELGTRM.w[3] = RESTAR.nrec, ELGTRM.w[4] = int32_t(pos);
    }
    int32_t nrec = RESTAR.nrec;
    if (PAR.goparr()) {
        // Counts above 2^31 do not occur for one process; the sum is taken in two halves to be safe.
        int32_t parts[2] = {int32_t(total % 1000000000), int32_t(total / 1000000000)};
        pxj_gsumi(1056, parts, 2);
        total = int64_t(parts[1]) * 1000000000 + parts[0];
        pxj_gsumi(1057, &nrec, 1);
    }
    if (PAR.maswrk) {
        fwrite(IOFILE.iw, "(1X,'TOTAL NUMBER OF NONZERO TWO-ELECTRON INTEGRALS =',I20)", total);
        if (nintic == 0 || !finished) {
            fwrite(IOFILE.iw, "(1X,I10,' INTEGRAL RECORDS WERE STORED ON DISK FILE',I3,'.')", nrec, unit);
        } else if (nintic < total) {
            fwrite(IOFILE.iw, "(1X,'ON NODE 0',I13,' INTEGRALS STORED IN MEMORY(',F4.1,'%)')", nintic,
                   100.0 * double(nintic) / double(total));
            fwrite(IOFILE.iw, "(I10,' INTEGRAL RECORDS WERE STORED ON DISK FILE',I3,'.')", nrec, unit);
        } else {
            fwrite(IOFILE.iw, "(1X,'ALL INTEGRALS FITTED INTO MEMORY (',F5.1,'% OF BUFFER USED)!')",
                   100.0 * double(total) / double(nintic));
        }
        if (!finished)
            fwrite(IOFILE.iw,
                   "(/,1X,'...... WARNING   .......   WARNING   .......',/,1X,'TIME LIMIT HAS EXPIRED.  THIS JOB "
                   "MUST BE RESTARTED.',/,1X,'IF YOU SAVED THE INTEGRALS, RESTART WITH IREST=1,',/,1X,'NREC=',I8,' "
                   "INTLOC=',I6,' IST,JST,KST,LST=',4I6)",
                   RESTAR.nrec, int64_t(pos), RESTAR.ist, RESTAR.jst, RESTAR.kst, RESTAR.lst);
    }
}

}  // namespace korvid
