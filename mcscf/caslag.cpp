// The pieces of the FOCAS/SOSCF orbital step: the active AO density, the density-weighted integral
// products, the MCSCF Lagrangian, the FOCAS effective Fock operator with its renormalisation and
// shift, the packed SOSCF gradient, the approximate diagonal Hessian and the second-order
// rotation of the orbitals.
//
// L is nmo rows by nocc columns (leading dimension nmo): L(p, j) = lag[(p-1) + nmo (j-1)].
// FC, FA and F are packed over the nmo orbitals. The active two-particle density G2 is a full
// symmetric NACT2 x NACT2 matrix over active pairs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ci/trans.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/trfrec.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// 1-based packed index of a pair in either order, as in tri(2, 4) = tri(4, 2) = 4*3/2 + 2 = 8. It
// also numbers pairs of pairs when nested, which is how the integrals in cashs2 are found.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }
// Packed element (p, q) of a matrix over orbitals, 1-based.
inline double pk(const double* a, int p, int q) { return a[tri(p, q) - 1]; }

}  // namespace

// Loads c from record 15 and the packed active density gam from record 320, then fills da with the
// active part of the AO density; core orbitals do not enter. With no active orbitals the matrix
// product is skipped and da comes out as zeros.
void casde1(double* c, int num, double* da, double* gam) {
    const int ncore = MCPAR.ncore, nci = MCPAR.nact;
    rd(c, int64_t(num) * num, 15);
    rd(gam, int64_t(nci) * (nci + 1) / 2, 320);
    // DA = C_act gamma C_act^T.
    std::vector<double> g(size_t(nci) * nci), t(size_t(num) * std::max(nci, 1));
    // The packed gamma is opened into a full square because dgemm needs both halves.
    for (int a = 1; a <= nci; ++a)
        for (int b = 1; b <= nci; ++b) g[size_t(a - 1) + size_t(nci) * (b - 1)] = pk(gam, a, b);
    const double* ca = c + size_t(num) * ncore;
    int64_t at = 0;
    if (nci > 0) dgemm('N', 'N', num, nci, nci, ca, num, g.data(), nci, t.data(), num);
    for (int mu = 0; mu < num; ++mu)
        for (int nu = 0; nu <= mu; ++nu) {
            // Second half of the product, done by hand so that just the elements nu <= mu are
            // formed, in the packed order that at runs through.
            double s = 0;
            for (int a = 0; a < nci; ++a) s += t[size_t(mu) + size_t(num) * a] * ca[size_t(nu) + size_t(num) * a];
            da[at++] = s;
        }
}

// Fills x with half-transformed integrals and g2 with the two-particle density, then replaces x by
// their product. x holds nact2 values in a row for each of the l2 AO pairs, so the integrals
// themselves are gone on return; caslgr expects x in this contracted form.
void casint(double* x, double* g2, int64_t l2, int nact2, int u13, int u15) {
    const int32_t dsk = PAR.dskwrk;
    // The half-transformed integrals: every process reads its own CASINTS.
    {
        std::vector<double> col(static_cast<size_t>(l2));
        std::vector<int32_t> lab(static_cast<size_t>(l2) + 1);
        // The flag is switched for the time of the read so that each process reads its own file,
        // and the saved value is put back afterwards. An early exit added between the two would
        // leave the wrong setting for later input and output.
        if (PAR.goparr()) PAR.dskwrk = 1;
        seqrew(u13);
        for (int k = 0; k < nact2; ++k) {
            int32_t m = 0, nk = 0;
            trfrd(u13, col.data(), m, lab.data(), nk, l2);
            // Record k of the file is taken as active pair k, so the records must lie in the order
            // of tri(t, u). The copy turns AO pairs read as a column into the second index of x.
            for (int64_t pq = 0; pq < l2; ++pq) x[pq * nact2 + k] = col[size_t(pq)];
        }
        seqrew(u13);
        PAR.dskwrk = dsk;
    }
    // The two-particle density: the master reads WORK15 and every process receives it.
    std::fill(g2, g2 + int64_t(nact2) * nact2, 0.0);
    PAR.dskwrk = 0;
    if (PAR.maswrk) {
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(static_cast<size_t>(nintmx));
        std::vector<int32_t> ix(size_t(2 * nintmx));
        seqrew(u15);
        for (;;) {
            int32_t n = 0;
            pread(u15, buf.data(), ix.data(), n, nintmx);
            if (n == 0) break;
            // A negative count marks the last record: n = -37 means 37 values follow and reading
            // then stops. A count of zero ends the loop without data.
            const int32_t cnt = std::abs(n);
            for (int32_t e = 0; e < cnt; ++e) {
                int i, j, k, l;
                unpack_label(ix.data(), e, i, j, k, l);
                const int64_t ij = tri(i, j) - 1, kl = tri(k, l) - 1;
                // Both halves are stored because the file gives each pair of pairs in one order.
                // An element not in the file stays zero from the fill above, and a diagonal one is
                // simply written twice.
                g2[ij + nact2 * kl] = buf[size_t(e)];
                g2[kl + nact2 * ij] = buf[size_t(e)];
            }
            if (n < 0) break;
        }
        seqrew(u15);
    }
    PAR.dskwrk = dsk;
    if (PAR.goparr()) pxj_bcast(2203, 'F', g2, int64_t(nact2) * nact2, PAR.master);
    // X(pq, tu) := sum over v >= w of G2(tu, vw) (pq|vw) (2 for v > w): rows of X times A, with
    // A(tu, vw) = G2(tu, vw) f(vw); one matrix product per block of rows.
    const int nci = MCPAR.nact;
    std::vector<double> a(size_t(nact2) * nact2);
    for (int v = 1; v <= nci; ++v)
        for (int w = 1; w <= v; ++w) {
            const int64_t vw = tri(v, w) - 1;
            // x holds (pq|vw) once for v > w, while the full sum also runs over (pq|wv), which is
            // equal. With two active orbitals the pairs 11, 21, 22 get the weights 1, 2, 1.
            const double f = v == w ? 1.0 : 2.0;
            for (int64_t tu = 0; tu < nact2; ++tu) a[size_t(tu + nact2 * vw)] = g2[tu + nact2 * vw] * f;
        }
    // Rows are handled in blocks of about 8192 numbers, at least one row and at most all. Six
    // active orbitals give nact2 = 21 and 8192/21 + 1 = 391 rows, so l2 = 1000 is done as 391, 391
    // and 218. Each block is copied to tmp first because dgemm may not write over its own input.
    const int64_t block = std::max<int64_t>(1, std::min<int64_t>(l2, 8192 / std::max(1, nact2) + 1));
    std::vector<double> tmp(size_t(block) * nact2);
    for (int64_t r0 = 0; r0 < l2; r0 += block) {
        const int nr = int(std::min(block, l2 - r0));
        std::copy(x + r0 * nact2, x + (r0 + nr) * nact2, tmp.begin());
        dgemm('N', 'N', nact2, nr, nact2, a.data(), nact2, tmp.data(), nact2, x + r0 * nact2, nact2);
    }
}

// Builds L from the contracted products that casint leaves in x, the core and active Fock matrices
// fc and fa, and the active density gam. Elements between orbitals of different symmetry are not
// computed and stay zero.
void caslgr(const double* x, const int32_t* irr, const double* c, const double* gam, const double* fc, const double* fa,
            double* l, int64_t l2, int num, int nmo, bool debug) {
    const int ncore = MCPAR.ncore, nci = MCPAR.nact, nocc = MCPAR.nocc;
    const int64_t nact2 = int64_t(nci) * (nci + 1) / 2;
    (void)l2;
    // Y(mu, t) = sum over k and nu of X((mu nu), (t k)) C(nu, k), row by row of X.
    std::vector<double> y(size_t(num) * std::max(nci, 1), 0.0), r(size_t(nci) * nci);
    const double* ca = c + size_t(num) * ncore;
    for (int mu = 1; mu <= num; ++mu)
        for (int nu = 1; nu <= mu; ++nu) {
            const double* row = x + (tri(mu, nu) - 1) * nact2;
            // Opens the packed active pairs of one AO pair into a square, so that the sum over k
            // below runs over all active orbitals without a weight.
            for (int t = 0; t < nci; ++t)
                for (int k = 0; k < nci; ++k) r[size_t(t) + size_t(nci) * k] = row[tri(t + 1, k + 1) - 1];
            for (int t = 0; t < nci; ++t) {
                double sm = 0, sn = 0;
                for (int k = 0; k < nci; ++k) {
                    const double v = r[size_t(t) + size_t(nci) * k];
                    sm += v * ca[size_t(nu - 1) + size_t(num) * k];
                    sn += v * ca[size_t(mu - 1) + size_t(num) * k];
                }
                y[size_t(mu - 1) + size_t(num) * t] += sm;
                // One row of x stands for both (mu nu) and (nu mu), so it adds to two rows of y.
                // On the diagonal these are the same contribution, which must be counted once.
                if (mu != nu) y[size_t(nu - 1) + size_t(num) * t] += sn;
            }
        }
    auto L = [&](int p, int j) -> double& { return l[size_t(p - 1) + size_t(nmo) * (j - 1)]; };
    std::fill(l, l + size_t(nmo) * nocc, 0.0);
    // Core columns are twice the total Fock matrix, for two electrons in each core orbital. Active
    // columns carry no such factor, since gam already contains the occupations.
    for (int i = 1; i <= ncore; ++i)
        for (int p = 1; p <= nmo; ++p)
            if (irr[p - 1] == irr[i - 1]) L(p, i) = 2.0 * (pk(fc, p, i) + pk(fa, p, i));
    // C^T Y over all orbitals at once.
    std::vector<double> cy(size_t(nmo) * std::max(nci, 1), 0.0);
    if (nci > 0) dgemm('T', 'N', nmo, nci, num, c, num, y.data(), num, cy.data(), nmo);
    for (int t = 1; t <= nci; ++t) {
        const int T = ncore + t;
        for (int p = 1; p <= nmo; ++p) {
            if (irr[p - 1] != irr[T - 1]) continue;
            double s = 0;
            for (int u = 1; u <= nci; ++u) s += pk(fc, p, ncore + u) * pk(gam, t, u);
            L(p, T) = s + cy[size_t(p - 1) + size_t(nmo) * (t - 1)];
        }
    }
    if (debug) {
        fwrite(IOFILE.iw, "(/,' LAGRANGIAN MATRIX',/)");
        prsq(l, nocc, nmo, nmo);
    }
}

// Combines the Lagrangian and the Fock matrices into one packed operator f whose off-diagonal
// elements vanish at convergence. gmax, with its position imax and jmax, is the largest element
// kept, and asym the largest before the fragment cut. If no element exceeds zero, imax and jmax
// keep the values the caller gave them.
void casfck(const double* l, const int32_t* irr, const double* fc, const double* fa, double* f, int nmo, int norbeff,
            double& gmax, double& asym, int& imax, int& jmax, bool frag, bool summary, bool debug) {
    const int ncore = MCPAR.ncore, nocc = MCPAR.nocc;
    auto L = [&](int p, int j) { return l[size_t(p - 1) + size_t(nmo) * (j - 1)]; };
    auto F = [&](int p, int q) -> double& { return f[tri(p, q) - 1]; };
    const double rt2 = 1.414213562373095, rth = 0.7071067811865475;
    for (int i = 1; i <= nmo; ++i)
        for (int j = 1; j < i; ++j) {
            double v = 0;
            // Between occupied orbitals the element is the asymmetry of L; active-active pairs are
            // set to zero and so are not driven by this operator. L has no virtual columns, so a
            // virtual-occupied element is L(i, j) alone, and virtual-virtual elements stay zero.
            if (i <= nocc)
                v = (i > ncore && j > ncore) ? 0.0 : L(i, j) - L(j, i);
            else if (j <= nocc)
                v = L(i, j);
            F(i, j) = v;
        }
    // The two factors put the diagonal on one scale. For a core orbital with FC + FA = -1, L(i, i)
    // = -2 and the entry is -2 * 0.7071 = -1.4142, the same as -1 * 1.4142 for a virtual orbital.
    for (int i = 1; i <= nmo; ++i) F(i, i) = i <= nocc ? L(i, i) * rth : (pk(fc, i, i) + pk(fa, i, i)) * rt2;
    const int iw = IOFILE.iw;
    if (debug) {
        fwrite(iw, "(/,' EFFECTIVE FOCK OPERATOR',/)");
        prtri(f, nmo);
        fwrite(iw, "(/,' GRADIENT VECTOR (ONLY NONREDUNDANT ROTATIONS)',/)");
    }
    gmax = 0, asym = 0;
    std::vector<int> tj, tk;
    std::vector<double> tv;
    auto flush = [&] {
        if (tj.empty()) return;
        std::string line;
        for (size_t n = 0; n < tj.size(); ++n) line += fformat("(2I5,E20.12)", {tj[n], tk[n], tv[n]});
        fwrite(iw, "(A)", line);
        tj.clear(), tk.clear(), tv.clear();
    };
    for (int j = ncore + 1; j <= nmo; ++j)
        for (int k = 1; k <= std::min(nocc, j - 1); ++k) {
            if (irr[j - 1] != irr[k - 1]) {
                F(j, k) = 0;
                continue;
            }
            const double y = F(j, k);
            if (debug) {
                tj.push_back(j), tk.push_back(k), tv.push_back(2 * y);
                if (tj.size() == 4) flush();
            }
            // y was taken before this cut, so asym still counts rows beyond norbeff, while gmax
            // leaves them out.
            if (frag && j > norbeff) F(j, k) = 0;
            asym = std::max(asym, std::fabs(y));
            if (std::fabs(F(j, k)) > gmax && j <= norbeff) gmax = std::fabs(F(j, k)), imax = j, jmax = k;
        }
    if (debug) {
        flush();
        fwrite(iw, "(/)");
    }
    if (summary) {
        // The gaps compare the first active orbital with the last core orbital and with the first
        // virtual one. The tests on the counts keep the indices valid when a space is empty.
        const int cc = ncore, o = nocc;
        if (cc > 0 && nocc > cc) {
            const double d = std::fabs(F(cc + 1, cc + 1) - F(cc, cc));
            if (d < 0.5) fwrite(iw, "(' ----- WARNING : CORE-ACTIVE GAP    = ',F10.5)", d);
        }
        if (nmo > o && nocc > cc) {
            const double d = std::fabs(F(cc + 1, cc + 1) - F(o + 1, o + 1));
            if (d < 0.5) fwrite(iw, "(' ----- WARNING : ACTIVE-VIRTUAL GAP = ',F10.5)", d);
        }
    }
}

// Rescales the off-diagonal blocks of the effective operator by occupation, in place, so a second
// call would scale them again. Virtual-core elements are divided by the square root of 2,
// virtual-active by that of n, and active-core by that of 2 - n.
void casren(double* f, const double* gam) {
    const int ncore = MCPAR.ncore, nci = MCPAR.nact, nocc = MCPAR.nocc, nmo = MCPAR.nmo;
    auto F = [&](int p, int q) -> double& { return f[tri(p, q) - 1]; };
    for (int a = nocc + 1; a <= nmo; ++a) {
        for (int i = 1; i <= ncore; ++i) F(a, i) *= 0.7071067811865475;
        for (int t = 1; t <= nci; ++t) {
            const double n = pk(gam, t, t);
            // An empty active orbital has nothing to scale by; its elements stay.
            if (n > 1.0e-8) F(a, ncore + t) *= 1.0 / std::sqrt(n);
        }
    }
    for (int t = 1; t <= nci; ++t) {
        const double h = 2.0 - pk(gam, t, t);
        // A full active orbital, n = 2, leaves no holes to scale by, so its core elements stay.
        // For n = 0.5 the factor here is 1/sqrt(1.5) = 0.8165, and the one for the virtual
        // elements above is 1/sqrt(0.5) = 1.4142.
        if (h <= 1.0e-8) continue;
        const double s = 1.0 / std::sqrt(h);
        for (int i = 1; i <= ncore; ++i) F(ncore + t, i) *= s;
    }
}

// Lowers the core diagonal and raises the virtual one, leaving the active part as it is. A shift
// of 0.1 widens the virtual-core differences by 0.2 and those to the active orbitals by 0.1, which
// damps the mixing when f is diagonalised.
void casshf(double* f, double shift) {
    const int ncore = MCPAR.ncore, nocc = MCPAR.nocc, nmo = MCPAR.nmo;
    for (int i = 1; i <= ncore; ++i) f[tri(i, i) - 1] -= shift;
    for (int a = nocc + 1; a <= nmo; ++a) f[tri(a, a) - 1] += shift;
}

// Packs the gradient in the order that cashes, cashs2 and castrn also use: active and virtual with
// core, virtual with active, then active with active unless fors is set. With ncore = 2, nocc = 5
// and nmo = 8 these are 12 + 9 + 3 = 24 elements. A change of order here must be made in all four.
void casgrd(const double* l, double* g, int nmo, int norbeff, int nvar, bool fors, double acurcy, double& gmax,
            double& asym, int& imax, int& jmax, bool frag) {
    const int ncore = MCPAR.ncore, nocc = MCPAR.nocc;
    auto L = [&](int p, int j) { return l[size_t(p - 1) + size_t(nmo) * (j - 1)]; };
    const double tiny = 0.001 * acurcy;
    gmax = 0, asym = 0;
    int n = 0;
    auto put = [&](double x, int row, int col, bool part3) {
        // The order of the steps matters: asym sees the raw element, the small ones are then
        // cleared, next the rows outside the fragment, and gmax sees what is left. The counter
        // runs on past nvar, but nothing is stored there.
        asym = std::max(asym, std::fabs(x));
        if (std::fabs(x) < tiny) x = 0;
        if (!part3 && frag && row > norbeff) x = 0;
        if (x != 0 && (part3 || row <= norbeff) && std::fabs(x) > gmax) gmax = std::fabs(x), imax = row, jmax = col;
        if (n < nvar) g[n] = x;
        ++n;
    };
    for (int j = ncore + 1; j <= nmo; ++j)
        for (int i = 1; i <= ncore; ++i) put(j <= nocc ? L(j, i) - L(i, j) : L(j, i), j, i, false);
    for (int a = nocc + 1; a <= nmo; ++a)
        for (int t = ncore + 1; t <= nocc; ++t) put(L(a, t), a, t, false);
    // With a full active space, rotations among active orbitals do not change the energy, so fors
    // drops them; keeping them would add directions with no curvature.
    if (!fors)
        for (int m = ncore + 2; m <= nocc; ++m)
            for (int h = ncore + 1; h < m; ++h) put(L(m, h) - L(h, m), m, h, true);
}

namespace {

// Inverse with a floor: h = 0.5 gives 2, while anything up to 0.005, negative values included,
// gives 200. The result is thus always positive and at most 200, so no step is reversed or blown
// up by a poor diagonal.
inline double invert(double h) { return h > 0.005 ? 1.0 / h : 200.0; }

}  // namespace

// Fills h with the inverse of the approximate diagonal Hessian, not the Hessian itself, for the
// first two groups of casgrd. Active-active entries are not set here; cashs2 adds them.
void cashes(const double* l, double* h, const double* fc, const double* fa, const double* gam, int nmo, int nvar) {
    const int ncore = MCPAR.ncore, nocc = MCPAR.nocc;
    auto L = [&](int p, int j) { return l[size_t(p - 1) + size_t(nmo) * (j - 1)]; };
    auto FF = [&](int p) { return pk(fc, p, p) + pk(fa, p, p); };
    int n = 0;
    for (int j = ncore + 1; j <= nmo; ++j)
        for (int i = 1; i <= ncore; ++i) {
            // For a virtual j this is 2 (FF(j) - FF(i)), because L(i, i) is twice FF(i) for a core
            // orbital. With FF(j) = 0.5 and FF(i) = -1 it is 1 + 2 = 3, stored as 1/3.
            double v = 2.0 * FF(j) - L(i, i);
            if (j <= nocc) v += -L(j, j) + FF(i) * pk(gam, j - ncore, j - ncore);
            if (n < nvar) h[n] = v;
            ++n;
        }
    for (int a = nocc + 1; a <= nmo; ++a)
        for (int t = ncore + 1; t <= nocc; ++t) {
            if (n < nvar) h[n] = FF(a) * pk(gam, t - ncore, t - ncore) - L(t, t);
            ++n;
        }
    for (int k = 0; k < std::min(n, nvar); ++k) h[k] = invert(h[k]);
}

// Extends cashes by the active-active rotations, which need integrals over occupied orbitals and
// the two-particle density. g2 must be the full square that casint builds, with nact2 as its
// leading dimension.
void cashs2(const double* l, double* h, const double* fc, const double* fa, const double* gam, const double* g2,
            int nmo, int nvar, int nact2, int unit) {
    const int ncore = MCPAR.ncore, nci = MCPAR.nact, nocc = MCPAR.nocc;
    const int64_t np = int64_t(nocc) * (nocc + 1) / 2;
    const int64_t ntri = np * (np + 1) / 2;
    // (pq|rs) over the occupied orbitals from MOINTS, after its first record.
    std::vector<double> eri(static_cast<size_t>(ntri), 0.0);
    {
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(static_cast<size_t>(nintmx));
        std::vector<int32_t> ix(size_t(2 * nintmx));
        const int32_t dsk = PAR.dskwrk;
        if (PAR.goparr()) PAR.dskwrk = 1;
        seqrew(unit);
        if (PAR.maswrk) seqadv(unit);
        for (;;) {
            int32_t n = 0;
            pread(unit, buf.data(), ix.data(), n, nintmx);
            if (n == 0) break;
            if (std::abs(int64_t(n)) > nintmx) abrt();
            const int32_t cnt = std::abs(n);
            for (int32_t e = 0; e < cnt; ++e) {
                int i, j, k, m;
                unpack_label(ix.data(), e, i, j, k, m);
                if (ORDOPT.nsquar == 1) std::swap(i, k), std::swap(j, m);
                // Integrals with a virtual index are skipped; eri has room for occupied pairs
                // only, so they would land outside it.
                if (i > nocc || j > nocc || k > nocc || m > nocc) continue;
                const int64_t J = tri(i, j), K = tri(k, m);
                eri[size_t(K >= J ? K * (K - 1) / 2 + J : J * (J - 1) / 2 + K) - 1] = buf[size_t(e)];
            }
            if (n < 0) break;
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
        // Each process has put its own integrals into an array that began as zeros, and the sum
        // gives everyone the full set.
        if (PAR.goparr()) pxj_gsumf(2204, eri.data(), ntri);
    }
    auto I = [&](int p, int q, int r, int s) { return eri[size_t(tri(tri(p, q), tri(r, s))) - 1]; };
    auto G = [&](int t, int u, int v, int w) {
        return g2[size_t(tri(t, u) - 1) + size_t(nact2) * size_t(tri(v, w) - 1)];
    };
    cashes(l, h, fc, fa, gam, nmo, nvar);
    auto L = [&](int p, int j) { return l[size_t(p - 1) + size_t(nmo) * (j - 1)]; };
    // The active-active pairs follow the core-(active+virtual) and virtual-active ones, as in casgrd.
    int n = ncore * (nmo - ncore) + (nmo - nocc) * nci;
    for (int t = 2; t <= nci; ++t)
        for (int u = 1; u < t; ++u) {
            const int T = ncore + t, U = ncore + u;
            double v = pk(gam, u, u) * pk(fc, T, T) + pk(gam, t, t) * pk(fc, U, U) - L(T, T) - L(U, U) -
                       2.0 * pk(fc, T, U) * pk(gam, t, u);
            // The sum runs over a and b in both orders, so the packed pairs need no weight of 2
            // here, unlike in casint.
            for (int a = 1; a <= nci; ++a)
                for (int b = 1; b <= nci; ++b) {
                    const int A = ncore + a, B = ncore + b;
                    v += G(t, t, a, b) * I(U, U, A, B) + G(u, u, a, b) * I(T, T, A, B) +
                         2.0 * G(t, a, t, b) * I(U, A, U, B) + 2.0 * G(u, a, u, b) * I(T, A, T, B) -
                         2.0 * G(t, u, a, b) * I(T, U, A, B) - 4.0 * G(t, b, u, a) * I(T, A, U, B);
                }
            if (n < nvar) h[n] = invert(v);
            ++n;
        }
}

// Turns the packed step x into a rotation, applies it to c in place and returns the sum of squares
// of the rotation elements. x must be in the order of casgrd; elements beyond nvar count as zero.
double castrn(const double* x, double* c, int num, int nvar, bool fors) {
    const int ncore = MCPAR.ncore, nocc = MCPAR.nocc, nmo = MCPAR.nmo;
    std::vector<double> u(size_t(num) * num, 0.0);
    auto U = [&](int i, int j) -> double& { return u[size_t(i - 1) + size_t(num) * (j - 1)]; };
    int n = 0;
    auto put = [&](int r, int col) {
        const double v = n < nvar ? x[n] : 0.0;
        ++n;
        U(r, col) = v;
        // The opposite sign makes the step antisymmetric, so that with the unit diagonal added
        // below, U is a rotation to first order. Such a matrix is never singular, so the norms in
        // the orthonormalisation cannot be zero.
        U(col, r) = -v;
    };
    for (int j = ncore + 1; j <= nmo; ++j)
        for (int i = 1; i <= ncore; ++i) put(j, i);
    for (int a = nocc + 1; a <= nmo; ++a)
        for (int t = ncore + 1; t <= nocc; ++t) put(a, t);
    if (!fors)
        for (int m = ncore + 2; m <= nocc; ++m)
            for (int h = ncore + 1; h < m; ++h) put(m, h);
    for (int k = 1; k <= num; ++k) U(k, k) = 1.0;
    // Modified Gram-Schmidt of the columns in order.
    for (int k = 0; k < num; ++k) {
        // For two orbitals and a step of 0.1 the first column (1, 0.1) is divided by sqrt(1.01)
        // and becomes (0.9950, 0.0995). Later columns have each finished one projected out, so
        // earlier columns keep their direction best.
        double* ck = u.data() + size_t(num) * k;
        double s = 0;
        for (int i = 0; i < num; ++i) s += ck[i] * ck[i];
        s = 1.0 / std::sqrt(s);
        for (int i = 0; i < num; ++i) ck[i] *= s;
        for (int m = k + 1; m < num; ++m) {
            double* cm = u.data() + size_t(num) * m;
            double d = 0;
            for (int i = 0; i < num; ++i) d += ck[i] * cm[i];
            for (int i = 0; i < num; ++i) cm[i] -= d * ck[i];
        }
    }
    // Summed from the orthonormalised U, not from x: the step of 0.1 above counts as 0.0099
    // instead of 0.01. Active-active rotations are left out even when fors is false.
    double sq = 0;
    for (int j = ncore + 1; j <= nmo; ++j)
        for (int i = 1; i <= ncore; ++i) sq += U(j, i) * U(j, i);
    for (int a = nocc + 1; a <= nmo; ++a)
        for (int t = ncore + 1; t <= nocc; ++t) sq += U(a, t) * U(a, t);
    // The product needs its own array because c is also an input. Orbitals after nmo have unit
    // columns in U and come through unchanged.
    std::vector<double> cn(size_t(num) * num);
    dgemm('N', 'N', num, num, num, c, num, u.data(), num, cn.data(), num);
    std::copy(cn.begin(), cn.end(), c);
    return sq;
}

}  // namespace korvid
