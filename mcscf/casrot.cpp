// The first-order (FOCAS) step: the effective Fock operator in symmetry order, diagonalised block
// by block, each block's eigenvectors turned into a damped, capped, orthonormal rotation of the
// orbitals; and the DIIS extrapolation of the operator over the macro- and micro-iterations.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/trans.h"
#include "core/crout.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/rafile.h"
#include "core/records/mcscf.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

// One-based position in a packed lower triangle, with the indices accepted in either order: tri(4,
// 2) = tri(2, 4) = 6 + 2 = 8. Callers subtract 1 for the array offset.
inline int64_t tri(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// Highest representation number among the orbitals.
int highest_irrep(const int32_t* irr, int nmo) {
    int r = 1;
    for (int p = 0; p < nmo; ++p) r = std::max(r, int(irr[p]));
    return r;
}

}  // namespace

// Sorts by representation and keeps ascending orbital order within each one. For representations
// 2, 1, 1 imap is 3, 1, 2 and iperm is 2, 3, 1. The kept order puts core before active before
// virtual orbitals in a block, which the counts nc and no in casrot rely on.
void casmap(const int32_t* irr, int32_t* imap, int32_t* iperm, int nmo) {
    int s = 0;
    const int nrep = highest_irrep(irr, nmo);
    for (int k = 1; k <= nrep; ++k)
        for (int p = 1; p <= nmo; ++p)
            if (irr[p - 1] == k) {
                ++s;
                imap[p - 1] = s;
                iperm[s - 1] = p;
            }
}

void casreo(const double* f, double* w, const int32_t* imap, int nmo) {
    // The new order can reverse a pair, so p > q need not give imap[p] > imap[q]; tri puts the two
    // in order.
    for (int p = 1; p <= nmo; ++p)
        for (int q = 1; q <= p; ++q) w[tri(imap[p - 1], imap[q - 1]) - 1] = f[tri(p, q) - 1];
}

// Reads the off-diagonal elements of the eigenvectors as rotation parameters and applies the
// resulting orthonormal matrix to the n orbitals listed in iperm. Both u and c are changed in
// place. The first nc orbitals of the block are core and the first no are occupied.
void casrot(double* u, int ldu, double* c, int num, int n, int nc, int no, const int32_t* iperm, double& rotmax,
            bool debug) {
    auto U = [&](int i, int j) -> double& { return u[size_t(i - 1) + size_t(ldu) * (j - 1)]; };
    // Column i the eigenvector with the largest component on orbital i.
    for (int i = 1; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j <= n; ++j)
            if (std::fabs(U(i, j)) > std::fabs(U(i, best))) best = j;
        if (best != i)
            for (int r = 1; r <= n; ++r) std::swap(U(r, i), U(r, best));
    }
    for (int j = 1; j <= n; ++j)
        if (U(j, j) < 0)
            for (int r = 1; r <= n; ++r) U(r, j) = -U(r, j);
    // Core-core and active-active mixing is removed, leaving rotations between different orbital
    // classes.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            if (i == j) continue;
            if ((i <= nc && j <= nc) || (i > nc && j > nc && i <= no && j <= no)) U(i, j) = 0;
        }
    const double damp = 1.0 / (1.0 + MCINP.damp);
    double e = 0;
    // The upper triangle is damped, capped at 0.4 and mirrored with opposite sign. For damp = 1,
    // an element of 0.9 becomes 0.45 and then 0.4. Rows stop at no, so virtual-virtual pairs are
    // not visited here and are cleared below.
    for (int j = 2; j <= n; ++j)
        for (int i = 1; i <= std::min(j - 1, no); ++i) {
            const double h = damp * U(i, j);
            U(i, j) = std::fabs(h) > 0.4 ? std::copysign(0.4, h) : h;
            U(j, i) = -U(i, j);
            e = std::max(e, std::fabs(U(i, j)));
        }
    // Nothing to rotate in this block: the orbitals keep their values and rotmax keeps the maximum
    // of the earlier blocks.
    if (e == 0) return;
    rotmax = std::max(rotmax, e);
    for (int i = no + 1; i <= n; ++i)
        for (int j = no + 1; j <= n; ++j)
            if (i != j) U(i, j) = 0;
    // The matrix is now one plus an antisymmetric part, which cannot be singular, so the norms
    // divided by below are not zero. Gram-Schmidt then makes the columns orthonormal, starting
    // from the lowest orbitals.
    for (int k = 1; k <= n; ++k) U(k, k) = 1.0;
    for (int m = 1; m <= n; ++m) {
        double s = 0;
        for (int r = 1; r <= n; ++r) s += U(r, m) * U(r, m);
        s = 1.0 / std::sqrt(s);
        for (int r = 1; r <= n; ++r) U(r, m) *= s;
        for (int q = m + 1; q <= n; ++q) {
            double d = 0;
            for (int r = 1; r <= n; ++r) d += U(r, m) * U(r, q);
            for (int r = 1; r <= n; ++r) U(r, q) -= d * U(r, m);
        }
    }
    if (debug) {
        fwrite(IOFILE.iw, "(/,' TRANSFORMATION MATRIX',/)");
        for (int c0 = 1; c0 <= n; c0 += 8) {
            const int c1 = std::min(n, c0 + 7);
            for (int r = 1; r <= n; ++r) {
                std::vector<double> row;
                for (int q = c0; q <= c1; ++q) row.push_back(U(r, q));
                fwrite(IOFILE.iw, "(I5,8F15.10)", r, row);
            }
            fwrite(IOFILE.iw, "(/)");
        }
    }
    // The new coefficients of one AO row are gathered in w first, because each depends on the old
    // values of the whole row.
    std::vector<double> w(static_cast<size_t>(n));
    for (int mu = 0; mu < num; ++mu) {
        for (int k = 1; k <= n; ++k) {
            double s = 0;
            for (int l = 1; l <= n; ++l) s += c[size_t(mu) + size_t(num) * (iperm[l - 1] - 1)] * U(l, k);
            w[size_t(k - 1)] = s;
        }
        for (int k = 1; k <= n; ++k) c[size_t(mu) + size_t(num) * (iperm[k - 1] - 1)] = w[size_t(k - 1)];
    }
}

void casdia(double* w, double* c, int num, int nmo, const int32_t* iperm, const int32_t* irr, double& rotmax,
            bool debug) {
    const int ncore = MCPAR.ncore, nocc = MCPAR.nocc;
    rotmax = 0;
    // s0 is the one-based start of the current block in symmetry order and moves on by n after
    // each block, so blocks must be visited in the order casmap laid them out.
    int s0 = 1;
    const int nrep = highest_irrep(irr, nmo);
    std::vector<double> blk, u, eig, wrk;
    std::vector<int> iwrk;
    for (int k = 1; k <= nrep; ++k) {
        int nk = 0;
        for (int p = 0; p < nmo; ++p)
            if (irr[p] == k) ++nk;
        if (nk == 0) continue;
        // A degenerate representation's partners each form a block of their own.
        const int dk =
            (SYMTRY.nt > 1 && k <= MXIRP && SYMQMT.dim[k] > 1 && nk % SYMQMT.dim[k] == 0) ? SYMQMT.dim[k] : 1;
        const int n = nk / dk;
        for (int comp = 0; comp < dk; ++comp) {
            blk.assign(size_t(n) * (n + 1) / 2, 0.0);
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= i; ++j) blk[size_t(tri(i, j) - 1)] = w[tri(s0 + i - 1, s0 + j - 1) - 1];
            // nc counts core and no counts core plus active orbitals, so no >= nc; casrot takes
            // them as leading positions within the block.
            int nc = 0, no = 0;
            for (int i = 0; i < n; ++i) {
                if (iperm[s0 - 1 + i] <= ncore) ++nc;
                if (iperm[s0 - 1 + i] <= nocc) ++no;
            }
            if (debug) {
                fwrite(IOFILE.iw, "(/,' SYMMETRY #',I3,'  NCORBS =',I5,'  NORBS =',I5,'  NORB =',I5)", k, nc, no, n);
                fwrite(IOFILE.iw, "(/,' EFFECTIVE FOCK OPERATOR',/)");
                prtri(blk.data(), n);
            }
            u.assign(size_t(n) * n, 0.0);
            eig.assign(static_cast<size_t>(n), 0.0);
            wrk.assign(size_t(8) * n + 8, 0.0);
            iwrk.assign(size_t(n) + 8, 0);
            int ierr = 0;
            gldiag(n, n, n, blk.data(), wrk.data(), eig.data(), u.data(), ierr, iwrk.data());
            if (ierr != 0) {
                // Say which block failed: a stop with no message leaves the user nothing to go on.
                if (PAR.maswrk)
                    fwrite(IOFILE.iw,
                           "(/,1X,'*** ERROR, THE DIAGONALIZATION OF THE FOCAS EFFECTIVE FOCK OPERATOR FAILED',/,1X,"
                           "'IN SYMMETRY BLOCK',I3,' (',I5,' ORBITALS,',I5,' CORE,',I5,' OCCUPIED), ERROR CODE',I5)",
                           k, n, nc, no, ierr);
                abrt();
            }
            // The shifted iperm lets casrot number the block's orbitals from 1 while still
            // addressing the right columns of c.
            casrot(u.data(), n, c, num, n, nc, no, iperm + (s0 - 1), rotmax, debug);
            s0 += n;
        }
    }
}

// ---------------------------------------------------------------- DIIS

namespace {

// A 20 x 20 element of B, 1-based.
inline double& B(int p, int q) { return DIIMAT.b[size_t(p - 1) + 20 * size_t(q - 1)]; }

void dwrite(const double* v, int64_t len, int rec) {
    rawrit(DIIFIL.unit, DIIFIL.ioda.data() + 1, v, len, rec, DIIFIL.nav);
}
void dread(double* v, int64_t len, int rec) { raread(DIIFIL.unit, DIIFIL.ioda.data() + 1, v, len, rec, DIIFIL.nav); }

}  // namespace

// Adds the operator f to a DIIS history and replaces it by the extrapolated one. Mode 1 uses
// records 1 to 40, other modes 41 to 80: reference orbitals, B, 19 error vectors and 19 operators.
// Entries are kept in the basis of the first call's orbitals, since the orbitals change between
// calls and matrices can be combined only in a common basis.
void diismc(int32_t& ntot, int32_t& ndiis, const int32_t* irr, double* f, const double* c, int num, int nmo, int mode) {
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 0;
    const int rbase = mode == 1 ? 0 : 40, ebase = mode == 1 ? 0 : 19;
    const int64_t np = int64_t(nmo) * (nmo + 1) / 2;
    // The error vector: strictly lower triangle over pairs of one representation.
    int64_t nerr = 0;
    for (int i = 2; i <= nmo; ++i)
        for (int j = 1; j < i; ++j)
            if (irr[i - 1] == irr[j - 1]) ++nerr;
    ntot += 1;
    ndiis += 1;
    std::vector<double> x;
    auto& ia1 = DIICAS.ia1;
    auto& ia2 = DIICAS.ia2;
    // Entry 1 is the oldest; the others move down one place in the index lists, and the records
    // themselves are not touched.
    auto drop_oldest = [&] {
        for (int k = 1; k < ndiis; ++k) {
            ia1[size_t(ebase + k)] = ia1[size_t(ebase + k + 1)];
            ia2[size_t(ebase + k)] = ia2[size_t(ebase + k + 1)];
        }
        ndiis -= 1;
    };
    // X^T A X of a packed matrix over the orbitals.
    auto to_reference = [&](double* a) {
        std::vector<double> t(static_cast<size_t>(np) + 1), w(size_t(nmo) * nmo + 1);
        tftri(t.data(), a, x.data(), w.data(), nmo, nmo, nmo);
        std::copy(t.begin(), t.begin() + np, a);
    };
    // The first entry's orbitals become the reference, so its operator needs no transformation and
    // x stays empty.
    if (ndiis == 1) {
        dwrite(c, int64_t(num) * num, rbase + 1);
        DIIMAT.b.fill(0.0);
        for (int k = 2; k <= 20; ++k) B(1, k) = B(k, 1) = -1.0;
    } else {
        std::vector<double> c0(size_t(num) * num), s(size_t(num) * (num + 1) / 2), sq(size_t(num) * num),
            sc0(size_t(num) * num);
        dread(c0.data(), int64_t(num) * num, rbase + 1);
        dread(DIIMAT.b.data(), 400, rbase + 2);
        rd(s.data(), int64_t(num) * (num + 1) / 2, 12);
        cpytsq(s.data(), sq.data(), num, 1);
        // X = C^T S C0, with current orbitals as rows and reference orbitals as columns. Elements
        // between different representations are then set to zero so that numerical noise cannot
        // mix symmetries.
        dgemm('N', 'N', num, nmo, num, sq.data(), num, c0.data(), num, sc0.data(), num);
        x.assign(size_t(nmo) * nmo, 0.0);
        dgemm('T', 'N', nmo, nmo, num, c, num, sc0.data(), num, x.data(), nmo);
        for (int i = 1; i <= nmo; ++i)
            for (int j = 1; j <= nmo; ++j)
                if (irr[i - 1] != irr[j - 1]) x[size_t(i - 1) + size_t(nmo) * (j - 1)] = 0;
        // Room must be made before B is shifted: with at most 19 vectors the highest target index
        // is 20, the edge of the array.
        if (ndiis > 19) drop_oldest();
        // Runs downward so that each element is copied before it is overwritten; this frees row
        // and column 2 for the new vector.
        for (int p = ndiis; p >= 2; --p)
            for (int q = ndiis; q >= 2; --q) B(p + 1, q + 1) = B(p, q);
    }
    // Records are reused in a cycle of 19: ntot = 20 gives slot 3 again, which belonged to ntot =
    // 1. That entry has already left the history, as no more than 19 consecutive ones are kept.
    const int erec = ((ntot - 1) % 19) + 3 + rbase, orec = erec + 19;
    ia1[size_t(ebase + ndiis)] = erec;
    ia2[size_t(ebase + ndiis)] = orec;
    if (ndiis > 1) to_reference(f);
    dwrite(f, np, orec);
    // The error vector of the operator as first built.
    std::vector<double> f0(static_cast<size_t>(np)), e(static_cast<size_t>(std::max<int64_t>(nerr, 1))),
        ek(static_cast<size_t>(std::max<int64_t>(nerr, 1)));
    rd(f0.data(), np, 321);
    // The diagonal is cleared before the transformation, because orbital energies would otherwise
    // leak into the off-diagonal error elements.
    for (int i = 1; i <= nmo; ++i) f0[size_t(tri(i, i) - 1)] = 0;
    if (ndiis > 1) to_reference(f0.data());
    {
        int64_t n = 0;
        for (int i = 2; i <= nmo; ++i)
            for (int j = 1; j < i; ++j)
                if (irr[i - 1] == irr[j - 1]) e[size_t(n++)] = f0[size_t(tri(i, j) - 1)];
    }
    dwrite(e.data(), nerr, erec);
    auto dot = [&](const std::vector<double>& a, const std::vector<double>& b) {
        double s = 0;
        for (int64_t k = 0; k < nerr; ++k) s += a[size_t(k)] * b[size_t(k)];
        return s;
    };
    for (int k = 1; k < ndiis; ++k) {
        dread(ek.data(), nerr, ia1[size_t(ebase + k)]);
        // Entry k sits at position ndiis - k + 2. With three vectors, entries 1 and 2 go to
        // positions 4 and 3, and the new one takes 2.
        B(2, ndiis - k + 2) = B(ndiis - k + 2, 2) = dot(e, ek);
    }
    B(2, 2) = dot(e, e);
    dwrite(DIIMAT.b.data(), 400, rbase + 2);
    if (ndiis == 1) {
        dread(f, np, orec);
        PAR.dskwrk = dsk;
        return;
    }
    // Solve, dropping the oldest vectors while the subspace is nearly singular.
    std::vector<double> a(400);
    // The first equation forces the coefficients to add up to 1. The oldest vector occupies the
    // last row and column, so dropping it just shortens n by one and needs no rearrangement of B.
    // At one vector the loop stops whatever the determinant.
    for (;;) {
        const int n = ndiis + 1;
        std::copy(DIIMAT.b.begin(), DIIMAT.b.end(), a.begin());
        DIIMAT.rhs.fill(0.0);
        DIIMAT.rhs[0] = -1.0;
        double det = 0;
        int status = 0;
        linequ(a.data(), 20, DIIMAT.rhs.data(), n, DIIMAT.ipvt.data(), DIIMAT.work.data(), det, status, 1);
        if (status != 0) {
            if (PAR.maswrk) fwrite(IOFILE.iw, "(' -DIIS- SYSTEM OF LINEAR EQUATION IS SINGULAR')");
            abrt();
        }
        if (std::fabs(det) >= 1.0e-20 || ndiis == 1) break;
        dread(DIIMAT.b.data(), 400, rbase + 2);
        drop_oldest();
    }
    // W = sum of c_k F_k; position p of the solution belongs to history entry ndiis - p + 2.
    std::vector<double> wsum(static_cast<size_t>(np), 0.0), fk(static_cast<size_t>(np));
    for (int p = 2; p <= ndiis + 1; ++p) {
        const double ck = DIIMAT.rhs[size_t(p - 1)];
        dread(fk.data(), np, ia2[size_t(ebase + ndiis - p + 2)]);
        for (int64_t m = 0; m < np; ++m) wsum[size_t(m)] += ck * fk[size_t(m)];
    }
    // Back to the current orbitals: F = X W X^T.
    trposq(x.data(), nmo);
    to_reference(wsum.data());
    std::copy(wsum.begin(), wsum.end(), f);
    PAR.dskwrk = dsk;
}

}  // namespace korvid
