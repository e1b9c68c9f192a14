// The Newton-Raphson orbital step: the augmented Hessian over the selected rotations (gradient in
// row 1, Hessian from the Lagrangian and the WORK16 rows), its lowest eigenvector with step-length
// control, the rotation of the orbitals by the damped step, and the damping factor's update.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "ci/trans.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "mcscf/mcscf_internal.h"
#include "mcscf/ntnkern.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// Packed index of a symmetric matrix counted from 0; the order of the arguments does not matter:
// tri0(3,1) and tri0(1,3) both give 6 + 1 = 7.
inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a + 1) / 2 + b : b * (b + 1) / 2 + a; }

}  // namespace

// Makes the diagonal usable as a divisor: a zero or negative element becomes 0.5, so {0, 2, -0.3}
// turns into {0, 2, 0.5}. Element 0, the corner of the augmented matrix, is left as it is. The
// argument is a copy, so a caller that still needs the true diagonal keeps it.
std::vector<double> ntn_preconditioner(std::vector<double> diag) {
    for (size_t m = 1; m < diag.size(); ++m)
        if (diag[m] <= 0.0) diag[m] = 0.5;
    return diag;
}

// Builds the packed augmented Hessian of order mrot + 1: column 0 takes the gradient, the block
// from 1 on the Hessian over the selected rotations. The rows on u16 are numbered by irot over all
// independent rotations, so each element is mapped through imrot to its selected number or
// dropped. l must still hold the Lagrangian, not yet the step.
void ntnaug(const int32_t* imrot, const int32_t* irot, const double* l, double* a, int32_t mrot, int norb, int nocc,
            int u16) {
    const int64_t n = int64_t(mrot) + 1;
    std::fill(a, a + n * (n + 1) / 2, 0.0);
    auto sel = [&](int j, int i) { return imrot[(j - 1) + int64_t(i - 1) * nocc]; };  // IMROT(j,i), j occupied
    auto A = [&](int64_t r, int64_t c) -> double& { return a[tri0(r, c)]; };          // 0-based
    for (int i = 1; i <= norb; ++i)
        ntnkern::lagrangian_column(
            i, l, imrot, norb, nocc, [&](int32_t m, double g) { A(m, 0) += g; },
            [&](int32_t pa, int32_t pb, double v) { A(std::max(pa, pb), std::min(pa, pb)) += v; });
    // The Hessian rows in the order of the independent rotations; rows of rotations that are not
    // selected are read and dropped.
    auto rot = [&](int i, int j) { return irot[(i - 1) + int64_t(j - 1) * norb]; };
    // The number of independent rotations is not passed in; it is the largest number in irot, and
    // also the length of the longest row to be read.
    int64_t nrot = 0;
    for (int i = 2; i <= norb; ++i)
        for (int j = 1; j <= std::min(i - 1, nocc); ++j) nrot = std::max<int64_t>(nrot, rot(i, j));
    std::vector<double> row(static_cast<size_t>(std::max<int64_t>(nrot, 1)));
    seqrew(u16);
    for (int i = 2; i <= norb; ++i)
        for (int j = 1; j <= std::min(i - 1, nocc); ++j) {
            const int32_t m = rot(i, j);
            // An excluded pair has no record on the unit, so it must be skipped before the read or
            // the rows would fall out of step with the pairs.
            if (m == 0) continue;
            int64_t len = m;
            // The read comes before any test of the selection, since an unselected row must still
            // be passed over to reach the next one.
            sqread(u16, row.data(), len);
            const int32_t pa = sel(j, i);
            int64_t at = 0;
            // Walks the pairs in the order in which irot numbers them, up to (i,j) itself, so that
            // element number at belongs to the pair (k,ll). If (2,1), (3,1), (3,2) are rotations
            // 1, 2, 3, the row of (3,2) has three values and the last is its diagonal.
            for (int k = 2; k <= i && at < m; ++k) {
                const int lend = k == i ? j : std::min(k - 1, nocc);
                for (int ll = 1; ll <= lend; ++ll) {
                    if (rot(k, ll) == 0) continue;
                    // The position advances for an unselected pair too, because its value is
                    // present in the row.
                    const double v = row[size_t(at++)];
                    const int32_t pb = sel(ll, k);
                    if (pa != 0 && pb != 0) A(pa, pb) += v;
                }
            }
        }
    // The packed Hessian collects both orders of two different rotations in one element, but a
    // diagonal element just once; doubling the diagonal brings it to the same scale. It has to
    // wait until the Lagrangian terms and the rows have both been added.
    for (int64_t m = 1; m < n; ++m) A(m, m) *= 2.0;
}

// Leaves the gradient and Hessian on unit 23 instead of solving for a step. With no selected
// rotation the unit is rewound and nothing is written, so a reader has to know mrot beforehand.
void qudhss(const int32_t* imrot, const int32_t* irot, const double* l, int32_t mrot, int norb, int nocc, int u16,
            bool debug) {
    seqrew(23);
    if (mrot <= 0) return;
    const int64_t n = int64_t(mrot) + 1;
    std::vector<double> a(static_cast<size_t>(n * (n + 1) / 2));
    ntnaug(imrot, irot, l, a.data(), mrot, norb, nocc, u16);
    // The gradient is column 0 of the augmented matrix; the Hessian its lower right block.
    std::vector<double> g(static_cast<size_t>(mrot)), h(static_cast<size_t>(int64_t(mrot) * (mrot + 1) / 2));
    // Dropping row and column 0 shifts the packed positions: for r = 3, c = 2 the element moves
    // from a[8] to h[4], and the gradient g[2] comes from a[6].
    for (int64_t r = 1; r < n; ++r) {
        g[size_t(r - 1)] = a[size_t(tri0(r, 0))];
        for (int64_t c = 1; c <= r; ++c) h[size_t(r * (r - 1) / 2 + c - 1)] = a[size_t(tri0(r, c))];
    }
    if (debug && PAR.maswrk) {
        fwrite(IOFILE.iw, "(40X,'   HESSIAN MATRIX   ',40X,' GRADIENT ',/)");
        for (int64_t r = 1; r < n; ++r) {
            fwrite(IOFILE.iw, "(5E20.12)", std::span<const double>(h.data() + r * (r - 1) / 2, size_t(r)));
            fwrite(IOFILE.iw, "(100X,E20.12,/)", g[size_t(r - 1)]);
        }
    }
    // Two records, the gradient of mrot values first and then the packed Hessian; they have to be
    // read back in this order.
    sqwrit(23, g.data(), mrot);
    sqwrit(23, h.data(), int64_t(h.size()));
    seqrew(23);
}

// Turns the lowest eigenvector c into the orbital step and returns the sum of its squared
// components. The step overwrites l, so whatever needs the Lagrangian must have used it before.
// The components are not divided by c[0]; the limit on c[0] bounds the step instead. The vector is
// expected to have unit length.
double ntnlef(double* c, double* l, const int32_t* imrot, int32_t mrot, int norb, int nocc, bool debug) {
    const int64_t n = int64_t(mrot) + 1;
    const int iw = IOFILE.iw;
    const bool talk = PAR.maswrk;
    const double r = 0.7071067811865476;
    if (std::fabs(c[0]) <= r) {
        // Too long a step: keep c0^2 = 1/2 and shorten the large components.
        const double c1sq = c[0] * c[0];
        double testv1 = 0.1, c2sq = 0;
        // Halves the threshold until c[0] and the components above it carry more than half of the
        // norm. With a unit vector this must end, since the sum tends to 1 as smaller components
        // are let in.
        for (;;) {
            c2sq = 0;
            for (int64_t m = 1; m < n; ++m)
                if (std::fabs(c[m]) >= testv1) c2sq += c[m] * c[m];
            if (debug && talk)
                fwrite(iw, "(' VECTOR FIXUP USED. C1SQ = ',F10.8,' C2SQ = ',F10.8,' TESTV1 = ',F7.3)", c1sq, c2sq,
                       testv1);
            if (c1sq + c2sq > 0.5) break;
            testv1 *= 0.5;
            if (debug && talk) fwrite(iw, "(' TESTV1 REDUCED BY FACTOR OF 2. ')");
        }
        c[0] = c[0] >= 0 ? r : -r;
        // Scales the large components so that the norm is kept after c[0]^2 has become 1/2. For c
        // = (0.6, 0.8) the sums are 0.36 and 0.64, f = sqrt(0.5/0.64) = 0.884, and the vector
        // becomes (0.707, 0.707). The exit test of the loop keeps the root real.
        const double f = std::sqrt((c1sq + c2sq - 0.5) / c2sq);
        for (int64_t m = 1; m < n; ++m)
            if (std::fabs(c[m]) >= testv1) c[m] *= f;
    }
    // The overall sign of an eigenvector is arbitrary; a positive c[0] fixes the direction of the
    // step.
    if (c[0] <= 0)
        for (int64_t m = 0; m < n; ++m) c[m] = -c[m];
    double sqcdf = 0;
    for (int64_t m = 1; m < n; ++m) sqcdf += c[m] * c[m];
    if (debug && talk) fwrite(iw, "(' SQCDF = ',E20.4)", sqcdf);
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j <= nocc; ++j) {
            const int32_t m = imrot[(j - 1) + int64_t(i - 1) * nocc];
            // The step is antisymmetric: an occupied pair has the same number m at (j,i) and
            // (i,j), and the two places get opposite signs. Pairs without a selected rotation
            // become 0.
            l[(j - 1) + int64_t(i - 1) * nocc] = m == 0 ? 0.0 : (j <= i ? c[m] : -c[m]);
        }
    return sqcdf;
}

// Serial solution of the step: builds the augmented Hessian in memory, finds its lowest
// eigenvector iteratively and hands it to ntnlef. On entry l is the Lagrangian, on return the
// step. vecs needs one vector more than prods, mxvec + 1 against mxvec.
double ntnrph(const int32_t* imrot, const int32_t* irot, double* l, int32_t mrot, int norb, int nocc, int u16,
              bool debug, double acurcy, int mxvec) {
    const int64_t n = int64_t(mrot) + 1;
    const int iw = IOFILE.iw;
    const bool talk = PAR.maswrk;
    McFrame frame;
    double* a = frame.take(n * (n + 1) / 2);
    double* d = frame.take(n);
    double* vecs = frame.take(n * (mxvec + 1));
    double* prods = frame.take(n * mxvec);
    double* work = frame.take(n);
    ntnaug(imrot, irot, l, a, mrot, norb, nocc, u16);
    auto A = [&](int64_t r, int64_t c) -> double& { return a[tri0(r, c)]; };
    if (debug && talk) {
        fwrite(iw, "(40X,'   HESSIAN MATRIX   ',40X,' GRADIENT ',/)");
        for (int64_t m = 1; m < n; ++m) {
            fwrite(iw, "(5E20.12)", std::span<const double>(a + tri0(m, 1), size_t(m)));
            fwrite(iw, "(100X,E20.12,/)", A(m, 0));
        }
    }
    d[0] = 0.0;
    // Taken after ntnaug has doubled the diagonal, so it agrees with the matrix that dghntn
    // multiplies by.
    for (int64_t m = 1; m < n; ++m) d[m] = A(m, m);
    const std::vector<double> pre = ntn_preconditioner(std::vector<double>(d, d + n));
    std::copy(pre.begin(), pre.end(), d);
    ntndvd([&](const double* x, double* y) { dghntn(int(n), x, y, a); }, d, vecs, prods, work, int(n), mxvec, acurcy,
           200, debug && talk);
    // The solution is the first vector of vecs; ntnlef changes it in place.
    double* c = vecs;
    if (debug && talk) {
        fwrite(iw, "(' EIGENVECTOR OF AUGMENTED HESSIAN ',F20.12,/,(5F20.12))", work[0],
               std::span<const double>(c, size_t(n)));
    }
    return ntnlef(c, l, imrot, mrot, norb, nocc, debug);
}

// Prints each item as a line, eight components to a block: ten components give a block of 8 and
// then one of 2 over the same items. Since an item is a stored column, the output is the transpose
// of the matrix.
void ntnout(const double* v, int per_item, int items) {
    if (!PAR.maswrk) return;
    const int iw = IOFILE.iw;
    for (int b = 0; b < per_item; b += 8) {
        const int nb = std::min(8, per_item - b);
        fwrite(iw, "()");
        for (int it = 0; it < items; ++it)
            fwrite(iw, "(I5,8F15.10)", it + 1, std::span<const double>(v + int64_t(it) * per_item + b, size_t(nb)));
    }
}

// Rotates the orbitals on record 15 by the damped step t, which is stored nocc by norb as ntnlef
// leaves it. The antisymmetric K gives U as a truncated exponential, which is orthonormalized and
// then applied to the old orbitals. U is returned in u.
void ntntrf(int nao, int norb, int nocc, int ncore, bool fcore, double damp, const double* t, double* u, bool debug) {
    const int64_t nn = int64_t(norb) * norb;
    std::vector<double> k(static_cast<size_t>(nn), 0.0), w(static_cast<size_t>(nn), 0.0);
    auto K = [&](int i, int j) -> double& { return k[size_t((i - 1) + int64_t(j - 1) * norb)]; };
    auto U = [&](int i, int j) -> double& { return u[(i - 1) + int64_t(j - 1) * norb]; };
    auto W = [&](int i, int j) -> double& { return w[size_t((i - 1) + int64_t(j - 1) * norb)]; };
    bool large = false;
    for (int i = 2; i <= norb; ++i)
        for (int j = 1; j <= std::min(i - 1, nocc); ++j) {
            const double tji = t[(j - 1) + int64_t(i - 1) * nocc];
            // Tested on the undamped element, so the damping factor has no influence on which
            // expansion is used.
            if (std::fabs(tji) >= 0.2) large = true;
            // The damping shortens the step evenly: damp = 0 takes it whole, damp = 1 takes half.
            K(i, j) = tji / (1.0 + damp);
            K(j, i) = -K(i, j);
        }
    std::fill(u, u + nn, 0.0);
    for (int i = 1; i <= norb; ++i) U(i, i) = 1.0;
    // For a small step U starts as 1 + K/2, so the product below gives 1 + K + K^2/2; after a
    // large element it starts as 1 and the result stops at 1 + K. With two orbitals and K = 0.1
    // the diagonal is 0.995 in the first case and 1 in the second.
    if (!large)
        for (int i = 2; i <= norb; ++i)
            for (int j = 1; j <= std::min(i - 1, nocc); ++j) {
                U(i, j) = 0.5 * K(i, j);
                U(j, i) = -0.5 * K(i, j);
            }
    // Forms W = K U from the lower triangle of K alone: each element kij updates row i with +kij
    // and row j with -kij. Pairs of virtual orbitals have no element in K and are not visited.
    for (int i = 2; i <= norb; ++i)
        for (int j = 1; j <= std::min(i - 1, nocc); ++j) {
            const double kij = K(i, j);
            if (kij == 0) continue;
            for (int c = 1; c <= norb; ++c) {
                W(j, c) -= kij * U(i, c);
                W(i, c) += kij * U(j, c);
            }
        }
    for (int i = 1; i <= norb; ++i)
        for (int j = 1; j <= norb; ++j) U(i, j) = (i == j ? 1.0 : 0.0) + W(i, j);
    // Puts the frozen core orbitals back to exact unit vectors. Done before the
    // orthonormalization, which then leaves them alone, because the other columns have zeros in
    // the core rows.
    if (fcore)
        for (int c = 1; c <= ncore; ++c) {
            for (int x = 1; x <= norb; ++x) U(c, x) = U(x, c) = 0.0;
            U(c, c) = 1.0;
        }
    // The truncated expansion is not exactly orthogonal. Each column is normalized and then
    // projected out of the later ones at once, so the columns come out orthonormal and earlier
    // ones change least.
    for (int c = 1; c <= norb; ++c) {
        double s = 0;
        for (int x = 1; x <= norb; ++x) s += U(x, c) * U(x, c);
        s = 1.0 / std::sqrt(s);
        for (int x = 1; x <= norb; ++x) U(x, c) *= s;
        for (int e = c + 1; e <= norb; ++e) {
            double p = 0;
            for (int x = 1; x <= norb; ++x) p += U(x, c) * U(x, e);
            for (int x = 1; x <= norb; ++x) U(x, e) -= p * U(x, c);
        }
    }
    const int64_t na2 = int64_t(nao) * nao;
    // The new orbitals need their own array, as each old column enters several new ones.
    std::vector<double> cmo(static_cast<size_t>(na2)), cnew(size_t(nao) * norb, 0.0);
    rd(cmo.data(), na2, 15);
    for (int kk = 1; kk <= norb; ++kk)
        for (int m = 1; m <= norb; ++m) {
            const double umk = U(m, kk);
            if (umk == 0) continue;
            const double* cm = cmo.data() + int64_t(m - 1) * nao;
            double* ck = cnew.data() + int64_t(kk - 1) * nao;
            for (int mu = 0; mu < nao; ++mu) ck[mu] += cm[mu] * umk;
        }
    // Replaces the first norb columns; further columns of the nao by nao record go back as they
    // were read.
    std::copy(cnew.begin(), cnew.end(), cmo.begin());
    wr(cmo.data(), na2, 15);
    if (debug && PAR.maswrk) {
        lwrite(IOFILE.iw, "TRANSPOSED NEW ORBITALS IN OLD ORBITAL BASIS");
        ntnout(u, norb, norb);
        lwrite(IOFILE.iw, "TRANSPOSED NEW ORBITALS IN -AO- BASIS");
        ntnout(cmo.data(), nao, norb);
    }
}

// Sets the damping factor for the next step from the signs and sizes of de and dep, measured
// against deavg. Growth and reduction start from M, the larger of damp and deavg, except for the
// plain reductions to damp/16. In the last case damp may also stay unchanged.
void ntndmp(double de, double dep, double deavg, double& damp) {
    const double D = de, P = dep, A = deavg, F = damp, M = std::max(F, A);
    // Both positive: the factor follows the squared ratio between two limits and joins them
    // smoothly, since 4M * 4^2 = 64M and 4M / 4^2 = M/4. D = 2, P = 1, M = 0.5 gives 4 * 0.5 * 4 =
    // 8.
    if (D > 0 && P > 0) {
        if (D >= 4 * P)
            damp = 64 * M;
        else if (D > P / 4)
            damp = 4 * M * (D / P) * (D / P);
        else
            damp = M / 4;
    } else if (D > 0) {
        const double x = D > A / 2 ? 64 * M : 4 * M;
        // The result is 64M or 4M when the drop from D to P is at least 0.02 A, otherwise a
        // sixteenth of that.
        damp = D - P >= 0.02 * A ? x : x / 16;
    } else if (P > 0) {
        // If -D exceeds A, then P - D does too because P is positive, so 64M is never divided; the
        // possible results are 64M, 4M and M/4.
        const double x = -D > A ? 64 * M : 4 * M;
        damp = P - D >= A ? x : x / 16;
    } else if (D > P) {
        // Here P < D <= 0, so the division is by a nonzero P and the ratio lies below 1: D = -0.5,
        // P = -1 gives M/4. Once D has shrunk to less than a quarter of P, damp falls to a
        // sixteenth.
        damp = D <= P / 4 ? M * (D / P) * (D / P) : F / 16;
    } else {
        const double ad = std::fabs(D);
        // Between A/2 and 2A neither branch applies and damp keeps its value.
        if (ad >= 2 * A)
            damp = 16 * M;
        else if (ad <= A / 2)
            damp = F / 16;
    }
}

namespace {

// The step of a parallel run: the densities over the occupied orbitals (the core closed-shell),
// the bare MO Hamiltonian of the distributed transformation, and the integrals in its distributed
// arrays, which the step destroys when done.
void ntnstp_pxj(const NtnStep& o, const int32_t* irot, int32_t nrot, double* l, NtnDims& dims, int64_t avail,
                bool print, bool debug, int& imax, int& jmax) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const int norb = o.norb, nocc = o.nocc, ncore = o.ncore, nact = nocc - ncore, nvir = norb - nocc, nao = o.nao;
    const int64_t nl = int64_t(norb) * nocc, n2 = int64_t(norb) * (norb + 1) / 2;
    const int64_t pa = int64_t(nact) * (nact + 1) / 2, po = int64_t(nocc) * (nocc + 1) / 2;
    int64_t high = ntn_need(NtnPhase::parallel, dims);
    // Resets each handle to -1 after destroying it, so a repeated call finds nothing left to
    // destroy.
    auto destroy = [] {
        for (int k : {3, 1, 2, 4})
            if (TRFDMS.handle[size_t(k)] >= 0) {
                pxj_destroy(TRFDMS.handle[size_t(k)]);
                TRFDMS.handle[size_t(k)] = -1;
            }
    };
    std::vector<int32_t> imrot(static_cast<size_t>(nl), 0);
    int32_t mrot = 0;
    NTNOPT.sqcdf = 0.0;
    // A check run has no integrals to work on: the zero Lagrangian lets ntnrot select no rotation,
    // so mrot stays 0 and the orbitals are not touched.
    if (RUNOPT.exetyp == "CHECK") {
        std::fill(l, l + nl, 0.0);
        NTNOPT.e_step = 0.0;
        ntnrot(NTNOPT.demax, imax, jmax, l, imrot.data(), irot, mrot, norb, nocc, o.fcore ? ncore : 0, o.acurcy,
               print, debug);
        destroy();
    } else {
        std::vector<double> d1(static_cast<size_t>(pa) + 1, 0.0), h(static_cast<size_t>(n2));
        std::vector<double> g2(static_cast<size_t>(pa * (pa + 1) / 2) + 1, 0.0);
        rd(d1.data(), pa, 320);
        rd(h.data(), n2, 355);
        {
            // The density file is read on the master alone and broadcast to the others. The block
            // releases the two read buffers before the larger arrays are allocated.
            const int64_t nintmx = INTFIL.nintmx;
            std::vector<double> rb(static_cast<size_t>(nintmx));
            std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx));
            if (master) rd2pdm(o.u15, g2.data(), rb.data(), ix.data(), nintmx);
            pxj_bcast(2290, 'F', g2.data(), int64_t(g2.size()), PAR.master);
        }
        std::vector<double> d(static_cast<size_t>(po)), dm2(static_cast<size_t>(po * (po + 1) / 2));
        ntn_occ_density(d1.data(), g2.data(), nocc, ncore, d.data(), dm2.data());
        std::vector<double> buf(static_cast<size_t>(ntn_pxj_buffer(nocc, nvir)));
        PxjTerms t;
        t.norb = norb, t.nocc = nocc, t.irot = irot, t.nrot = nrot;
        const ntnkern::Dm2Lists lists(dm2.data(), nocc);
        // t borrows these arrays, so they must outlive the calls that use it. Its imrot and mrot
        // are set further down, once ntnrot has made its selection from the finished Lagrangian.
        t.d = d.data(), t.dm2 = dm2.data(), t.lists = &lists, t.h = h.data(), t.l = l, t.buf = buf.data();
        NTNOPT.e_step = lagpxj(t, l) + ENRGYS.w[1];
        if (debug) {
            lwrite(iw, "LAGRANGIAN MATRIX");
            prsq(l, nocc, norb, nocc);
        }
        {
            // The Lagrangian fills the front of an nao by nao record, the rest being zeros. It is
            // saved here because ntnlef later overwrites l with the step.
            std::vector<double> rec(size_t(nao) * nao, 0.0);
            std::copy(l, l + nl, rec.begin());
            wr(rec.data(), int64_t(rec.size()), 403);
        }
        ntnrot(NTNOPT.demax, imax, jmax, l, imrot.data(), irot, mrot, norb, nocc, o.fcore ? ncore : 0, o.acurcy,
               print, debug);
        if (mrot > 0 && mrot <= nrot) {
            t.imrot = imrot.data(), t.mrot = mrot;
            const int64_t n = int64_t(mrot) + 1;
            std::vector<double> diag(static_cast<size_t>(n)), vecs(static_cast<size_t>(n * 51)),
                prods(static_cast<size_t>(n * 50)), work(static_cast<size_t>(n));
            // The augmented Hessian is held when it fits beside the phase; otherwise every product
            // is rebuilt from the integrals.
            const int64_t naug = n * (n + 1) / 2;
            // With 1000 selected rotations the packed matrix has 1001 * 1002 / 2 = 501501 words;
            // these count toward the reported maximum only when it is really held.
            if (high + naug <= avail) {
                high += naug;
                std::vector<double> a(static_cast<size_t>(naug));
                augpxj(t, a.data());
                for (int64_t m = 0; m < n; ++m) diag[size_t(m)] = a[size_t(m * (m + 1) / 2 + m)];
                // The preconditioner is a temporary that lives until the end of this full
                // statement, so its pointer stays valid for the whole solution.
                ntndvd([&](const double* x, double* y) { dghntn(int(n), x, y, a.data()); },
                       ntn_preconditioner(diag).data(), vecs.data(), prods.data(), work.data(), int(n), 50,
                       o.acurcy, 200, debug);
            } else {
                diapxj(t, diag.data());
                // The product needs the true diagonal, while the solver divides by the adjusted
                // copy; the two must not be exchanged.
                ntndvd([&](const double* x, double* y) { ahppxj(t, diag.data(), x, y); },
                       ntn_preconditioner(diag).data(), vecs.data(), prods.data(), work.data(), int(n), 50,
                       o.acurcy, 200, debug);
            }
            NTNOPT.sqcdf = ntnlef(vecs.data(), l, imrot.data(), mrot, norb, nocc, debug);
            if (print) {
                lwrite(iw, "..... DONE SOLVING NEWTON-RAPHSON EQUATIONS .....");
                timit(1);
            }
        }
        // The distributed integrals can go only now, since the products of the iterative solution
        // may still be formed from them.
        destroy();
    }
    {
        // Two 4-byte numbers share a word, rounded up: 15 numbers take 8 words.
        std::vector<double> rec(size_t(nl + 1) / 2, 0.0);
        std::memcpy(rec.data(), imrot.data(), sizeof(int32_t) * size_t(nl));
        wr(rec.data(), int64_t(rec.size()), 322);
    }
    if (debug)
        fwrite(iw, "(1X,'ITER = ',I4,' MICRO = ',I4,' ENERGY = ',F19.9,' DEMAX = ',F16.9)", NTNOPT.iter, NTNOPT.micit,
               NTNOPT.e_step, NTNOPT.demax);
    if (mrot > nrot) {
        if (master) fwrite(iw, "(1X,'-MROT- IS FOUND GREATER THAN -NROT-.',2I5)", mrot, nrot);
        abrt();
    }
    // Below the convergence limit the step is solved but not applied, so record 15 keeps the
    // orbitals for which the gradient was found.
    if (mrot > 0 && NTNOPT.demax >= o.acurcy) {
        dims.mrot = mrot;
        high = std::max(high, ntn_need(NtnPhase::rotation, dims));
        std::vector<double> u(size_t(norb) * norb);
        ntntrf(nao, norb, nocc, ncore, o.fcore, o.damp, l, u.data(), debug);
    }
    if (print) {
        fwrite(iw, "(1X,'..... DONE WITH NTN-RPH ORBITAL ROTATIONS ..... ')");
        timit(1);
        fwrite(iw, "(1X,'MAXIMUM MEMORY USED BY NTN-RPH CODE WAS',I10,' WORDS.')", high);
    }
}

}  // namespace

// Runs one orbital step: numbers the rotations, builds Lagrangian and Hessian, selects the
// rotations with a large gradient, then solves and rotates, or just writes the quadratic data. A
// parallel run branches off to ntnstp_pxj after the numbering. imax and jmax return the pair with
// the largest gradient, and the results for the caller stand in NTNOPT.
void ntnstp(const NtnStep& o, int& imax, int& jmax) {
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw, p8 = o.npflg8;
    const bool debug = master && (p8 >= 1 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "NEWTON");
    const bool pairs = master && p8 >= 2;
    const bool print = master && (debug || pairs || (p8 != -5 && NTNOPT.iter == 1));
    const bool check = RUNOPT.exetyp == "CHECK";
    fill_ijpair();
    if (print) fwrite(iw, "(/,5X,32(1H-),/,5X,'MCHF NEWTON-RAPHSON OPTIMIZATION',/,5X,32(1H-))");
    const int64_t avail = mc_words_available();
    const int norb = o.norb, nocc = o.nocc, ncore = o.ncore, nao = o.nao;
    const int64_t nl = int64_t(norb) * nocc;
    // IOFF, IROT and L, with the Hessian right behind L, for the whole step.
    McFrame frame;
    int32_t* ioff = frame.take_ints(nl);
    int32_t* irot = frame.take_ints(nl);
    RotSpace rs;
    rs.norb = norb, rs.nocc = nocc, rs.ncore = ncore, rs.fors = o.fors, rs.fcore = o.fcore;
    rs.norot = o.norot, rs.mofrz = o.mofrz;
    std::vector<int32_t> labels(static_cast<size_t>(norb));
    int32_t nrot = 0;
    int64_t nhess = 0;
    // Must come before the allocation of L and H, whose size depends on nhess.
    ntnpar(nrot, nhess, ioff, irot, labels.data(), rs, pairs);
    // One contiguous piece, because m2tei gets a single pointer and finds the Hessian nocc * norb
    // words behind it.
    double* l = frame.take(nl + nhess);
    double* h = l + nl;
    NtnDims dims;
    dims.norb = norb, dims.nocc = nocc, dims.nact = nocc - ncore, dims.nrot = nrot, dims.nao = nao;
    dims.nintmx = INTFIL.nintmx, dims.lab = PCKLAB.labsiz;
    if (PAR.goparr()) {
        ntnstp_pxj(o, irot, nrot, l, dims, avail, print, debug, imax, jmax);
        return;
    }
    NtnTerms t;
    t.norb = norb, t.nocc = nocc, t.ncore = ncore, t.nvir = norb - nocc, t.irot = irot, t.nrot = nrot;
    t.nhess = nhess, t.dropc = o.dropc, t.u15 = o.u15;
    int64_t high = 0;
    double e1 = 0;
    std::vector<double> d1;
    if (o.dropc) {
        // The core and active Fock terms start L and H; the class builders add to them.
        dims.dirtrf = TRFOPT.dirtrf != 0;
        dims.nshell = NSHEL.nshell;
        int lmax = 1;
        if (dims.dirtrf) baschk(lmax);
        static constexpr int64_t kcart[] = {4, 4, 6, 10, 15, 21, 28};
        // From index 2 on the table holds (l+1)(l+2)/2, for example 10 at l = 3; indices 0 and 1
        // both give 4. The clamp keeps the index inside the table.
        dims.kmax = kcart[std::clamp(lmax, 0, 6)];
        const int64_t needc = ntn_need(NtnPhase::core_fock, dims);
        high = needc;
        if (print && !check)
            fwrite(iw, "(1X,'FORMING FOCK OPERATOR OVER ACTIVE ORBITAL DENSITY,',' MEMORY=',I10)", needc);
        if (print && needc > avail)
            fwrite(iw,
                   "(1X,'ACTIVE ORBITAL FOCK MATRIX CONSTRUCTION NEEDS ',I10,' WORDS',/,1X,'AVAILABLE MEMORY IS "
                   "',I10,' WORDS')",
                   needc, avail);
        if (!check) {
            e1 = ntnfck(l, h, d1, t, nao, dims.dirtrf);
            if (print) timit(1);
        } else {
            // No density is formed in a check run; a zero array of the packed active size, 11
            // words for four active orbitals, still gives t.d1 something to point to.
            d1.assign(size_t(std::max(nocc - ncore, 1) * (nocc - ncore + 1) / 2 + 1), 0.0);
        }
        // Taken after d1 has its final size, since filling the vector may move its storage.
        t.d1 = d1.data();
    }
    high = std::max(high, ntn2el(l, h, t, o.u9, o.method, dims, avail, print));
    if (print) {
        lwrite(iw, "..... DONE WITH 2 ELECTRON CONTRIBUTIONS .....");
        timit(1);
    }
    if (debug) {
        lwrite(iw, "2 ELECTRON PART OF LAGRANGIAN");
        prsq(l, nocc, norb, nocc);
        lwrite(iw, "2 ELECTRON PART OF HESSIAN");
        prtri(h, nrot);
    }
    const int64_t need1 = ntn_need(NtnPhase::one_electron, dims);
    ntn_check(NtnPhase::one_electron, need1, avail);
    high = std::max(high, need1);
    double eel = 0;
    if (check) {
        std::fill(l, l + nl, 0.0);
    } else {
        // Both routes are given u16, the unit from which ntnaug reads the Hessian rows, so they
        // have to run before qudhss or ntnrph.
        eel = o.dropc ? 0.5 * e1 + ntnrgy(l, h, t, o.u16) : ntnone(l, h, t, o.u9, o.u16);
    }
    NTNOPT.e_step = check ? 0.0 : eel + ENRGYS.w[1];
    if (debug) {
        lwrite(iw, "LAGRANGIAN MATRIX");
        prsq(l, nocc, norb, nocc);
        lwrite(iw, "HESSIAN MATRIX (1 AND 2 E- INTEGRAL TERMS)");
        prtri(h, nrot);
    }
    if (print) {
        lwrite(iw, "..... DONE WITH 1 ELECTRON CONTRIBUTIONS .....");
        timit(1);
    }
    {
        // Saved while l is still the Lagrangian; ntnrph returns the step in the same array.
        std::vector<double> rec(size_t(nao) * nao, 0.0);
        std::copy(l, l + nl, rec.begin());
        wr(rec.data(), int64_t(rec.size()), 403);
    }
    std::vector<int32_t> imrot(static_cast<size_t>(nl));
    int32_t mrot = 0;
    ntnrot(NTNOPT.demax, imax, jmax, l, imrot.data(), irot, mrot, norb, nocc, o.fcore ? ncore : 0, o.acurcy, print,
           debug);
    {
        std::vector<double> rec(size_t(nl + 1) / 2, 0.0);
        std::memcpy(rec.data(), imrot.data(), sizeof(int32_t) * size_t(nl));
        wr(rec.data(), int64_t(rec.size()), 322);
    }
    if (debug)
        fwrite(iw, "(1X,'ITER = ',I4,' MICRO = ',I4,' ENERGY = ',F19.9,' DEMAX = ',F16.9)", NTNOPT.iter, NTNOPT.micit,
               NTNOPT.e_step, NTNOPT.demax);
    NTNOPT.sqcdf = 0.0;
    if (mrot > nrot) {
        if (master) fwrite(iw, "(1X,'-MROT- IS FOUND GREATER THAN -NROT-.',2I5)", mrot, nrot);
        abrt();
    }
    // The quadratic route stops at the gradient and Hessian on unit 23: no step is solved here,
    // the orbitals stay as they are and sqcdf remains 0.
    if (o.quad) {
        if (!check) qudhss(imrot.data(), irot, l, mrot, norb, nocc, o.u16, debug);
    } else if (mrot > 0) {
        dims.mrot = mrot;
        const int64_t need = ntn_need(NtnPhase::step, dims);
        ntn_check(NtnPhase::step, need, avail);
        high = std::max(high, need);
        NTNOPT.sqcdf = ntnrph(imrot.data(), irot, l, mrot, norb, nocc, o.u16, debug, o.acurcy, 50);
        if (print) {
            lwrite(iw, "..... DONE SOLVING NEWTON-RAPHSON EQUATIONS .....");
            timit(1);
        }
        // l now holds the step. It is applied only while the largest gradient is at or above
        // acurcy; sqcdf is set in either case.
        if (NTNOPT.demax >= o.acurcy) {
            const int64_t needr = ntn_need(NtnPhase::rotation, dims);
            ntn_check(NtnPhase::rotation, needr, avail);
            high = std::max(high, needr);
            std::vector<double> u(size_t(norb) * norb);
            ntntrf(nao, norb, nocc, ncore, o.fcore, o.damp, l, u.data(), debug);
        }
    }
    if (print) {
        fwrite(iw, "(1X,'..... DONE WITH NTN-RPH ORBITAL ROTATIONS ..... ')");
        timit(1);
        fwrite(iw, "(1X,'MAXIMUM MEMORY USED BY NTN-RPH CODE WAS',I10,' WORDS.')", high);
    }
}

}  // namespace korvid
