// The two-electron part of a semi-empirical Fock matrix: one-centre terms from the element's
// integrals, two-centre terms from the pair integral list (eV), packed lower triangles.
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

// Builds Coulomb and exchange contributions from density matrices and adds them into packed Fock
// arrays. mpcg clears the arrays, lets fock2 add the terms between atoms and fock1 those within
// each atom, and converts the sum from eV to hartree at the end. Both helpers only accumulate,
// using the orbital ranges that moldat stored in MOLKST. Exchange is multiplied by w, whose sign
// therefore decides whether it is added or subtracted.
constexpr double EV_TO_HARTREE = 0.03674896327499705;

// Takes orbital numbers from 1 in either order and gives a position from 0: (3,2) and (2,3) both
// give 3 + 2 - 1 = 4.
inline int64_t ind(int i, int j) {
    return i >= j ? int64_t(i) * (i - 1) / 2 + j - 1 : int64_t(j) * (j - 1) / 2 + i - 1;
}
// Pair index 1..10 of local orbitals (1..4) of one atom.
inline int pr(int m, int n) { return m >= n ? m * (m - 1) / 2 + n : n * (n - 1) / 2 + m; }
// The same from 0: PR[m][n] = pr(m + 1, n + 1) - 1; the orbitals (from 0) of pair p in PM, PN.
constexpr int PR[4][4] = {{0, 1, 3, 6}, {1, 2, 4, 7}, {3, 4, 5, 8}, {6, 7, 8, 9}};
// The inverse of PR: pair 7 has PM = 3 and PN = 1, and PR[3][1] is 7.
constexpr int PM[10] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3}, PN[10] = {0, 0, 1, 0, 1, 2, 0, 1, 2, 3};

}  // namespace

// pt is the total density, which drives Coulomb, and ps the density that exchange acts on: one
// spin's in open-shell runs, the total again otherwise. f and q may be the same array.
void fock1(double* f, double* q, const double* pt, const double* ps, double w) {
    const Molkst& k = MOLKST;
    for (int a = 1; a <= k.numat; ++a) {
        // Stopping at nmidle leaves d orbitals out of these terms.
        const int s = k.nfirst[a], l = k.nmidle[a];
        if (k.nlast[a] < s) continue;
        const int z = k.nat[a];
        const double gss = TWOELE.gss[z], gsp = TWOELE.gsp[z], gpp = TWOELE.gpp[z], gp2 = TWOELE.gp2[z],
                     hsp = TWOELE.hsp[z];
        // The summed p populations give the share of the other two p orbitals by subtraction: with
        // 1, 0.5 and 0.5 the sum is 2, and the first orbital sees 2 - 1 = 1.
        double ptp = 0, psp = 0;
        for (int p = s + 1; p <= l; ++p) {
            ptp += pt[ind(p, p)];
            psp += ps[ind(p, p)];
        }
        // Coulomb to f, weighted exchange to q: two matrices with w = 1, otherwise one.
        auto put = [&](int i, int j, double coul, double exch) {
            const int64_t x = ind(i, j);
            f[x] += coul;
            q[x] += w * exch;
        };
        const double pss = pt[ind(s, s)], sss = ps[ind(s, s)];
        put(s, s, pss * gss + ptp * gsp, sss * gss + psp * hsp);
        for (int p = s + 1; p <= l; ++p) {
            const double ppp = pt[ind(p, p)], spp = ps[ind(p, p)];
            // The exchange integral between two different p orbitals is not stored; rotational
            // symmetry gives it as (gpp - gp2) / 2.
            put(p, p, pss * gsp + ppp * gpp + (ptp - ppp) * gp2,
                sss * hsp + spp * gpp + (psp - spp) * (gpp - gp2) * 0.5);
            put(p, s, 2 * hsp * pt[ind(p, s)], ps[ind(p, s)] * (gsp + hsp));
            // The same identity serves here: Coulomb takes twice that integral, exchange adds it
            // to gp2. With gpp = 11 and gp2 = 10 the factors are 1 and 10.5. r stays below p, so
            // each off-diagonal element is filled once.
            for (int r = s + 1; r < p; ++r) put(p, r, (gpp - gp2) * pt[ind(p, r)], ps[ind(p, r)] * (gpp + gp2) * 0.5);
        }
    }
}

// Goes through the atom pairs ib < ia and reads wl strictly in that order, so the list must have
// been written in the same sequence. The range arrays are indexed from 0 by atom but hold orbital
// numbers from 1. work needs 16 values per atom.
void fock2(double* f, double* q, const double* pt, const double* ps, double* work, const double* wl, int numat,
           const int* nfirst, const int* nmidle, const int* nlast, double w) {
    (void)nmidle;
    // Copies of each atom's 4 x 4 total-density block (the first four orbitals).
    for (int a = 0; a < numat; ++a) {
        double* b = work + 16 * a;
        const int s = nfirst[a];
        // Atoms with fewer than four orbitals leave the rest of their block zero. The block is
        // stored as a full square, so later reads need no index sorting.
        const int n = std::min(4, nlast[a] - s + 1);
        for (int i = 0; i < 16; ++i) b[i] = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) b[i * 4 + j] = pt[ind(s + i, s + j)];
    }
    // Offset of the current pair in wl, advanced by 1, 10 or 100. For atoms with 4, 1 and 1
    // orbitals the steps are 10, 10 and 1, together the 21 that moldat counts. An atom without
    // orbitals fits no branch, so its pairs use up no integrals.
    int64_t kr = 0;
    for (int ia = 0; ia < numat; ++ia) {
        const int sa = nfirst[ia], la = nlast[ia];
        const int na = la - sa + 1;
        const bool ha = la - sa >= 3, lta = na == 1;
        for (int ib = 0; ib < ia; ++ib) {
            const int sb = nfirst[ib], lb = nlast[ib];
            const int nb = lb - sb + 1;
            const bool hb = lb - sb >= 3, ltb = nb == 1;
            const double* v = wl + kr;
            if (lta && ltb) {
                const double gam = v[0];
                f[ind(sa, sa)] += pt[ind(sb, sb)] * gam;
                f[ind(sb, sb)] += pt[ind(sa, sa)] * gam;
                q[ind(sa, sb)] += w * ps[ind(sa, sb)] * gam;
                kr += 1;
            } else if (ha && ltb) {
                const double pbb = pt[ind(sb, sb)];
                double sum = 0;
                for (int m = 1; m <= 4; ++m)
                    for (int n = 1; n <= m; ++n) {
                        const double x = v[pr(m, n) - 1];
                        f[ind(sa + m - 1, sa + n - 1)] += pbb * x;
                        // Only the lower triangle is visited, so an off-diagonal element counts
                        // twice, for (m,n) and (n,m).
                        sum += (m == n ? 1.0 : 2.0) * pt[ind(sa + m - 1, sa + n - 1)] * x;
                    }
                f[ind(sb, sb)] += sum;
                // Exchange: the four sums side by side, each over n in order.
                double pn[4], e[4] = {0, 0, 0, 0};
                for (int n = 0; n < 4; ++n) pn[n] = ps[ind(sa + n, sb)];
                for (int n = 0; n < 4; ++n)
                    for (int m = 0; m < 4; ++m) e[m] += v[PR[m][n]] * pn[n];
                for (int m = 0; m < 4; ++m) q[ind(sa + m, sb)] += w * e[m];
                kr += 10;
            } else if (lta && hb) {
                // Mirror of the previous case: the ten integrals now run over the orbital pairs of
                // ib, and ia supplies the single orbital.
                const double paa = pt[ind(sa, sa)];
                double sum = 0;
                for (int m = 1; m <= 4; ++m)
                    for (int n = 1; n <= m; ++n) {
                        const double x = v[pr(m, n) - 1];
                        f[ind(sb + m - 1, sb + n - 1)] += paa * x;
                        sum += (m == n ? 1.0 : 2.0) * pt[ind(sb + m - 1, sb + n - 1)] * x;
                    }
                f[ind(sa, sa)] += sum;
                double pn[4], e[4] = {0, 0, 0, 0};
                for (int n = 0; n < 4; ++n) pn[n] = ps[ind(sa, sb + n)];
                for (int n = 0; n < 4; ++n)
                    for (int m = 0; m < 4; ++m) e[m] += v[PR[m][n]] * pn[n];
                for (int m = 0; m < 4; ++m) q[ind(sa, sb + m)] += w * e[m];
                kr += 10;
            } else if (ha && hb) {
                const double* pa = work + 16 * ia;
                const double* pb = work + 16 * ib;
                // Packed density of each atom with the off-diagonal elements doubled.
                double da[10], db[10];
                for (int m = 1; m <= 4; ++m)
                    for (int n = 1; n <= m; ++n) {
                        // With the doubling, a sum over ten pairs equals the sum over all sixteen
                        // orbital combinations.
                        const double c = m == n ? 1.0 : 2.0;
                        da[pr(m, n) - 1] = c * pa[(m - 1) * 4 + n - 1];
                        db[pr(m, n) - 1] = c * pb[(m - 1) * 4 + n - 1];
                    }
                // Coulomb: the ten sums of each atom side by side, each over the other atom's
                // pairs in order.
                double ca[10] = {}, cb[10] = {};
                // The 100 integrals form a 10 x 10 table with the pairs of ia as rows and those of
                // ib as columns: ij = 2, kl = 5 is element 25. Swapping the two would mix up the
                // atoms.
                for (int kl = 0; kl < 10; ++kl)
                    for (int ij = 0; ij < 10; ++ij) ca[ij] += db[kl] * v[ij * 10 + kl];
                for (int ij = 0; ij < 10; ++ij) f[ind(sa + PM[ij], sa + PN[ij])] += ca[ij];
                for (int ij = 0; ij < 10; ++ij)
                    for (int kl = 0; kl < 10; ++kl) cb[kl] += da[ij] * v[ij * 10 + kl];
                for (int kl = 0; kl < 10; ++kl) f[ind(sb + PM[kl], sb + PN[kl])] += cb[kl];
                // Exchange: Q(mu, lambda) += w sum PS(nu, sigma) V(pair(mu,nu), pair(lambda,sigma)),
                // the sixteen sums side by side, each over nu, then sigma, in order.
                double psab[4][4], e[4][4] = {};
                for (int n = 0; n < 4; ++n)
                    for (int s = 0; s < 4; ++s) psab[n][s] = ps[ind(sa + n, sb + s)];
                for (int n = 0; n < 4; ++n)
                    for (int s = 0; s < 4; ++s) {
                        const double x = psab[n][s];
                        for (int m = 0; m < 4; ++m) {
                            // Fixes the pair (m,n) on ia; PR[l][s] then picks the pair on ib. All
                            // sixteen (n,s) combinations are visited, so nothing is doubled here.
                            const double* row = v + PR[m][n] * 10;
                            for (int l = 0; l < 4; ++l) e[m][l] += x * row[PR[l][s]];
                        }
                    }
                for (int m = 0; m < 4; ++m)
                    for (int l = 0; l < 4; ++l) q[ind(sa + m, sb + l)] += w * e[m][l];
                kr += 100;
            }
        }
    }
}

// In open-shell runs p is output, overwritten with pa + pb, and f1 and f2 receive the two spin
// matrices. Otherwise p is input and pa and pb are not read; w = 1 then separates Coulomb in f1
// from exchange in f2.
void mpcg(double* f1, double* f2, double* p, const double* pa, const double* pb, const double* wl, double w) {
    NUMCAL = 1;
    const bool open = WFNOPT.scftyp == "UHF" || WFNOPT.scftyp == "ROHF";
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::fill(f1, f1 + l2, 0.0);
    // For a closed shell with another w, f2 is neither cleared nor scaled. The caller is expected
    // to pass f1 for both, and scaling f2 as well would convert the same array twice.
    if (w == 1.0 || open) std::fill(f2, f2 + l2, 0.0);
    const Molkst& k = MOLKST;
    std::vector<double> work(16 * size_t(std::max(k.numat, 1)));
    std::vector<int> nf(k.numat), nm(k.numat), nl(k.numat);
    // Only the atom index moves to start at 0; the orbital numbers stay as they are because ind
    // counts from 1.
    for (int a = 0; a < k.numat; ++a) nf[a] = k.nfirst[a + 1], nm[a] = k.nmidle[a + 1], nl[a] = k.nlast[a + 1];
    if (open) {
        for (int64_t i = 0; i < l2; ++i) p[i] = pa[i] + pb[i];
        // Passing one array as both f and q puts Coulomb from the total density and exchange from
        // one spin into the same matrix.
        fock2(f1, f1, p, pa, work.data(), wl, k.numat, nf.data(), nm.data(), nl.data(), w);
        fock1(f1, f1, p, pa, w);
        fock2(f2, f2, p, pb, work.data(), wl, k.numat, nf.data(), nm.data(), nl.data(), w);
        fock1(f2, f2, p, pb, w);
    } else {
        fock2(f1, f2, p, p, work.data(), wl, k.numat, nf.data(), nm.data(), nl.data(), w);
        fock1(f1, f2, p, p, w);
    }
    for (int64_t i = 0; i < l2; ++i) f1[i] *= EV_TO_HARTREE;
    if (w == 1.0 || open)
        for (int64_t i = 0; i < l2; ++i) f2[i] *= EV_TO_HARTREE;
    const bool master = PAR.maswrk != 0;
    // Print level 5 does not ask for the master process here; the DEBUG case does.
    if (OUTPUT.nprint == 5 || (RUNOPT.exetyp == "DEBUG" && master)) {
        const int iw = IOFILE.iw;
        const char* fmt = "(/,10X,A5,' TWO-ELECTRON PART OF FOCK MATRIX (MPCG)')";
        if (open) {
            fwrite(iw, fmt, std::string("ALPHA"));
            prtri(f1, n);
            fwrite(iw, fmt, std::string("BETA "));
            prtri(f2, n);
        } else if (w == 1.0) {
            fwrite(iw, fmt, std::string("COUL."));
            prtri(f1, n);
            fwrite(iw, fmt, std::string("EXCH."));
            prtri(f2, n);
        } else {
            fwrite(iw, fmt, std::string("     "));
            prtri(f1, n);
        }
    }
}

}  // namespace korvid
