// The general multiconfiguration CI as a CI step: set-up of the reference space and its tables,
// one solve with the current integrals followed by the state-averaged densities, and the listing
// of the CI states.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mrpt/gmc_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// Builds the state-averaged one- and two-particle densities from the CI vectors, stored one state
// after another with ndet coefficients each, and writes them to WORK15 and the direct-access file.
void os_make_density(const std::vector<double>& cvec) {
    const Osgmcpt& m = OSGMCPT;
    const int nst = m.nst, n = OSGLOBAL.nmoact;
    auto at4 = [n](int p, int q, int r, int s) {
        return size_t((p - 1) + int64_t(n) * ((q - 1) + int64_t(n) * ((r - 1) + int64_t(n) * (s - 1))));
    };
    // D(p,q) and Gamma(p,q,r,s) = <E_pq E_rs> - delta_qr D(p,s), this process's share.
    std::vector<double> d, gam, w(size_t(std::max(nst, 1)), 0.0);
    // wstate counts states from 1, w from 0.
    for (int s = 0; s < nst; ++s) w[size_t(s)] = m.wstate[size_t(s + 1)];
    os_str_density(nst, cvec.data(), w.data(), d, gam);
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q < p; ++q) {
            // Both triangles get the average, so the packed lower triangle written later stands
            // for the full matrix.
            const double x = 0.5 * (d[size_t(p - 1 + n * (q - 1))] + d[size_t(q - 1 + n * (p - 1))]);
            d[size_t(p - 1 + n * (q - 1))] = d[size_t(q - 1 + n * (p - 1))] = x;
        }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    // The eight index orders that leave a real two-electron integral unchanged.
                    // Equal indices repeat an address: for 2,1,1,1 the list holds four elements
                    // twice each, and an eighth of the sum is still their average. All are read
                    // before any is overwritten.
                    const size_t x[8] = {at4(i, j, k, l), at4(j, i, k, l), at4(i, j, l, k), at4(j, i, l, k),
                                         at4(k, l, i, j), at4(l, k, i, j), at4(k, l, j, i), at4(l, k, j, i)};
                    double s = 0;
                    for (size_t y : x) s += gam[y];
                    for (size_t y : x) gam[y] = 0.125 * s;
                }
    if (PAR.goparr()) {
        // Averaging is linear, so it could be done on each share before the sum. From here on
        // every process holds the full densities.
        pxj_gsumf(5000, d.data(), int64_t(d.size()));
        pxj_gsumf(5000, gam.data(), int64_t(gam.size()));
    }

    // WORK15: the two-particle density as integral buffers, then the one-particle density over
    // every occupied orbital.
    const int32_t dsk = PAR.dskwrk;
    // os_gmcci_solve has set the flag to 1 for its own files; this output needs the setting of the
    // run, which was saved beforehand. The value found on entry is put back at the end.
    PAR.dskwrk = OSGLOBAL.dskwrk;
    const int u15 = CIFILS.nft15;
    seqopn(u15, "WORK15", "UNKNOWN", false, "UNFORMATTED");
    seqrew(u15);
    const int64_t nintmx = INTFIL.nintmx;
    const int labsiz = PCKLAB.labsiz;
    std::vector<double> vbuf(static_cast<size_t>(nintmx));
    std::vector<int32_t> lbuf(size_t(2 * nintmx));
    int32_t count = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= i; ++k)
                for (int l = 1; l <= (k == i ? j : k); ++l) {
                    const double g = gam[at4(i, j, k, l)];
                    // Zero elements are left out, so a reader must take a missing label as zero. A
                    // stored value is the averaged element itself, without a factor for its
                    // equivalent index orders.
                    if (g == 0.0) continue;
                    vbuf[size_t(count)] = g;
                    // One word holds four 8-bit labels, enough for indices up to 255; otherwise
                    // two words hold 16 bits each. The element 3,2,2,1 becomes 0x03020201, or
                    // 0x00030002 and 0x00020001.
                    if (labsiz == 1) {
                        lbuf[size_t(count)] =
                            int32_t((uint32_t(i) << 24) | (uint32_t(j) << 16) | (uint32_t(k) << 8) | uint32_t(l));
                    } else {
                        lbuf[size_t(2 * count)] = int32_t((uint32_t(i) << 16) | uint32_t(j));
                        lbuf[size_t(2 * count + 1)] = int32_t((uint32_t(k) << 16) | uint32_t(l));
                    }
                    if (++count == nintmx) {
                        pwrit(u15, vbuf.data(), lbuf.data(), int32_t(nintmx), nintmx);
                        count = 0;
                    }
                }
    // The last buffer is always written, and its count is negative or zero. If the elements fill
    // the earlier buffers exactly, it is an empty one with count 0.
    pwrit(u15, vbuf.data(), lbuf.data(), -count, nintmx);
    // The two-particle labels count active orbitals from 1, but p covers the doubly occupied ones
    // as well, so active indices are shifted by off. With off = 3, the active pair 2,1 goes to
    // tri(5,4) = 13 in p and to tri(2,1) = 1 in dp.
    const int off = OSGLOBAL.nmofzc + OSGLOBAL.nmodoc, nocc = off + n;
    auto tri = [](int a, int b) { return size_t(a * (a - 1) / 2 + b - 1); };
    std::vector<double> p(size_t(nocc) * (nocc + 1) / 2, 0.0), dp(size_t(n) * (n + 1) / 2);
    for (int i = 1; i <= off; ++i) p[tri(i, i)] = 2.0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
            dp[tri(i, j)] = d[size_t(i - 1 + n * (j - 1))];
            p[tri(off + i, off + j)] = dp[tri(i, j)];
        }
    sqwrit(u15, p.data(), int64_t(p.size()));
    seqrew(u15);
    dawrit(IOFILE.idaf, IOFILE.dir(), p.data(), int64_t(p.size()), 68, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), dp.data(), int64_t(dp.size()), 320, 0);
    std::vector<int32_t> irr(static_cast<size_t>(INFOA.num));
    for (int i = 0; i < INFOA.num; ++i) irr[size_t(i)] = SOSYM.irpmo[size_t(i + 1)];
    write_ints(irr, INFOA.num, 262);
    PAR.dskwrk = dsk;
}

// Prepares everything os_gmcci_solve relies on. The vectors below end with this call, so whatever
// later steps need must be in the global records or on file by then.
void os_gmcci_start(int32_t print) {
    const int32_t saved = PAR.dskwrk;
    OSGLOBAL.dskwrk = saved;
    PAR.dskwrk = 1;
    os_init_data();
    os_read_data(print != 0 ? 1 : 0);
    const bool clock = PAR.maswrk && OSLUN.lpout == 1;
    if (clock) ut_init_time();
    // Set a second time so that the saved flag holds whatever os_init_data and os_read_data did to
    // the record.
    OSGLOBAL.dskwrk = saved;
    OSGLOBAL.iprt = print;
    std::vector<int32_t> parents, ref, pos, bits;
    os_make_graph();
    os_make_ref(parents, ref);
    os_make_tables(ref, pos, bits);
    // A changed graph invalidates walk numbers, and ref and pos are built on them, so the
    // reference list and then its tables are made again.
    if (os_remake_graph()) {
        os_remake_ref(ref);
        os_make_tables(ref, pos, bits);
    }
    os_make_graph0();
    PAR.dskwrk = saved;
    if (clock) ut_report_time();
}

// Can be called repeatedly after one os_gmcci_start, each time with new integrals; the core energy
// sum is therefore taken afresh from ENRGYS.
void os_gmcci_solve(int32_t source) {
    GMCPXJ = source;
    const int32_t saved = PAR.dskwrk;
    OSGLOBAL.dskwrk = saved;
    PAR.dskwrk = 1;
    OSGLOBAL.encsum = ENRGYS.w[1] + ENRGYS.w[6];
    const Osgmcpt& m = OSGMCPT;
    int repeat = 0;
    std::vector<double> cvec(size_t(m.ndet) * size_t(std::max(m.nst, 1)), 0.0);
    if (RUNOPT.exetyp == "CHECK") {
        // Nothing was transformed: the states get zero energies and the densities zeros.
        FUNCT.e = 0;
        // Coefficients first, then energies: the order in which the listing reads this file.
        seqrew(OSLUN.ei1);
        std::vector<double> e(size_t(std::max(m.nst, 1)), 0.0);
        os_val_write(OSLUN.ei1, int64_t(cvec.size()), cvec.data());
        // Up to mdi determinants the Hamiltonian is built and diagonalized whole. Beyond that the
        // Davidson method runs with a basis limit of at least mdi: maxbas = 20 and mdi = 50 give
        // 50.
        os_val_write(OSLUN.ei1, m.nst, e.data());
    } else if (m.ndet <= m.mdi) {
        std::vector<double> hp, g, h;
        double ecore = 0;
        os_make_hamiltonian(1, hp, g, h, ecore);
        os_diag_hamiltonian(1, repeat);
    } else {
        os_davidson_method(1, repeat, std::max(m.maxbas, m.mdi));
    }
    // Each branch leaves its vectors on ei1, so the densities are made from the file whichever way
    // was taken.
    seqrew(OSLUN.ei1);
    os_val_read(OSLUN.ei1, int64_t(cvec.size()), cvec.data());
    os_make_density(cvec);
    PAR.dskwrk = saved;
}

// Needs a finished solve, since vectors and energies come from ei1. With iprt = 0 only one line
// per state is printed.
void os_gmcci_print_wavefunctions(int iprt) {
    const Osgmcpt& m = OSGMCPT;
    const int ndet = m.ndet, nst = m.nst, iw = OSLUN.iw;
    std::vector<double> c(size_t(ndet) * size_t(std::max(nst, 1))), e(size_t(std::max(nst, 1))), s(e.size());
    seqrew(OSLUN.ei1);
    os_val_read(OSLUN.ei1, int64_t(c.size()), c.data());
    os_val_read(OSLUN.ei1, nst, e.data());
    os_s2_calc(nst, c.data(), s.data());
    std::vector<int32_t> bits(size_t(2 * std::max(ndet, 1)));
    seqrew(OSLUN.roc);
    os_lab_read(OSLUN.roc, 2 * ndet, bits.data());
    if (nst > 1) fwrite(iw, "(/,1X,'Averaged energy =',F18.9)", FUNCT.e);
    if (iprt == 0) {
        fwrite(iw, "(1X)");
        for (int k = 0; k < nst; ++k)
            fwrite(iw, "(1X,'State #',I5,'  Energy =',F18.9,'  S =',F7.3)", k + 1, e[size_t(k)], s[size_t(k)]);
        return;
    }
    int32_t occ[OS_MXSO] = {};
    for (int k = 0; k < nst; ++k) {
        fwrite(iw, "(1X)");
        fwrite(iw, "(1X,'State #',I5,'  Energy =',F18.9,'  S =',F7.3)", k + 1, e[size_t(k)], s[size_t(k)]);
        fwrite(iw, "(1X)");
        fwrite(iw, "(6X,'Det',6X,'Coef',4X,'Occupancy (Ignoring core)')");
        fwrite(iw, "(6X,'---',6X,'----',4X,'--------- --------- -----')");
        for (int i = 0; i < ndet; ++i) {
            const double x = c[size_t(i) + size_t(k) * ndet];
            // Small coefficients are left out: -0.06 is listed, 0.05 is not. The determinant
            // number printed is its position in the full reference list, so gaps are normal.
            if (std::fabs(x) <= 0.05) continue;
            os_int2occ(occ, &bits[size_t(2 * i)]);
            os_print_string(i + 1, x, occ, 0);
        }
    }
}

void os_gmcci_print() {
    // Only the master goes on, so nothing called from the listing, os_s2_calc included, may wait
    // for another process.
    if (!PAR.maswrk) return;
    const int32_t saved = PAR.dskwrk;
    // ei1 is read under the same flag value that os_gmcci_solve set for writing it.
    PAR.dskwrk = 1;
    os_gmcci_print_wavefunctions(OSGLOBAL.iprt);
    PAR.dskwrk = saved;
}

}  // namespace korvid
