// RESC and Douglas-Kroll one-electron Hamiltonians in the momentum representation (the
// orthonormal basis in which p^2 = 2T is diagonal), their records, and the contraction back to
// the contracted basis.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/semi_hooks.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
bool write_factors = false;  // rescx asks for the factor records
using Vec = std::vector<double>;

// C = op(A) op(B), column-major, A m x k after op.
void gemm(const char* ta, const char* tb, int m, int n, int k, double alpha, const double* a, int lda,
          const double* b, int ldb, double beta, double* c, int ldc) {
    // An empty result returns at once. With k = 0 the product is an empty sum, so only the scaling
    // by beta is left, and BLAS is spared a leading dimension of 0, which it rejects.
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) c[i + size_t(ldc) * j] *= beta;
        return;
    }
    dgemm_(ta, tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// The packed form runs row by row through the lower triangle: element (i, j) with j <= i sits at
// i(i+1)/2 + j, so (2, 1) is word 3 + 1 = 4. Both halves are filled because dgemm reads full
// matrices.
Vec square(const double* p, int n) {
    Vec s(size_t(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) s[i + size_t(n) * j] = s[j + size_t(n) * i] = p[size_t(i) * (i + 1) / 2 + j];
    return s;
}

// X^T A X for packed A (n) and X (n x m, leading dimension n): square m x m.
Vec transform(const double* ap, const double* x, int n, int m) {
    // Only the first m columns of x are read, so an n x n X whose trailing columns belong to
    // dropped functions can be passed as it is.
    const Vec a = square(ap, n);
    Vec ax(size_t(n) * m), r(size_t(m) * m);
    gemm("N", "N", n, m, n, 1.0, a.data(), n, x, n, 0.0, ax.data(), n);
    gemm("T", "N", m, m, n, 1.0, x, n, ax.data(), n, 0.0, r.data(), m);
    return r;
}

// Packed lower triangle of the symmetric part of a square matrix; elements below 1e-10 are 0.
void pack_sym(const Vec& a, int n, double* p) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // The products that reach this point are symmetric only up to rounding; averaging (i,
            // j) with (j, i) keeps either half from being favoured.
            const double v = 0.5 * (a[i + size_t(n) * j] + a[j + size_t(n) * i]);
            p[size_t(i) * (i + 1) / 2 + j] = std::fabs(v) < 1.0e-10 ? 0.0 : v;
        }
}

// SU D SU^T (l1 x l1) for a square nq x nq D.
Vec back(const Vec& su, const Vec& d, int l1, int nq) {
    // Since U^T S U = 1, the result R = SU D (SU)^T satisfies U^T R U = D. This is the step from
    // the momentum representation to the basis of S, and it needs no matrix inverse.
    Vec w(size_t(l1) * nq), r(size_t(l1) * l1);
    gemm("N", "N", l1, nq, nq, 1.0, su.data(), l1, d.data(), nq, 0.0, w.data(), l1);
    gemm("N", "T", l1, l1, nq, 1.0, w.data(), l1, su.data(), l1, 0.0, r.data(), l1);
    return r;
}

// SU diag(f) U^T (l1 x l1).
Vec factor_matrix(const Momentum& m, const Vec& f, int l1) {
    // Scaling column j of a copy of SU by f[j] stands in for the product with the diagonal matrix,
    // so one dgemm is enough and the Momentum is left unchanged.
    Vec w(m.su);
    for (int j = 0; j < m.nq; ++j)
        for (int i = 0; i < l1; ++i) w[i + size_t(l1) * j] *= f[j];
    Vec r(size_t(l1) * l1);
    gemm("N", "T", l1, l1, m.nq, 1.0, w.data(), l1, m.u.data(), l1, 0.0, r.data(), l1);
    return r;
}

// A decomposition stage's matrices are of its own order, their records of the length first
// written (the complex's): the stage's words lead and zeros follow.
// The saved Hamiltonian (record 311) is the contracted one: in the uncontracted mode the
// contraction writes it.
bool uncontracted_done() { return RELWFN.modeqr % 2 == 0; }

void write_rec(const double* a, int64_t n, int rec) {
    int32_t* dir = IOFILE.dir();
    // Padding applies only when the record already exists and is longer than n: with 210 words on
    // file and n = 55, the 55 words are followed by 155 zeros. In other cases exactly n words are
    // written.
    if (RUNOPT.runtyp == Word8("MOROKUMA") && dir[rec - 1] != -1 && DAIOLN.ifilen[rec] > n) {
        Vec padded(DAIOLN.ifilen[rec], 0.0);
        std::copy_n(a, n, padded.data());
        dawrit(IOFILE.idaf, dir, padded.data(), int64_t(padded.size()), rec, 0);
        return;
    }
    dawrit(IOFILE.idaf, dir, const_cast<double*>(a), n, rec, 0);
}

// Symmetric eigenproblem of a square matrix a (n, overwritten by the vectors), ascending.
// The library solver first; when it fails the Jacobi solver is tried before the run stops.
void diag_or_jacobi(Vec& a, Vec& e, int n, const char* what) {
    Vec p(size_t(n) * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) p[size_t(i) * (i + 1) / 2 + j] = a[i + size_t(n) * j];
    // The second packed copy serves the retry, because the first solver call may have overwritten
    // p.
    Vec keep(p), wrk(8 * size_t(std::max(n, 1))), vec(size_t(n) * n);
    std::vector<int> iwrk(std::max(n, 1));
    e.assign(n, 0.0);
    int ierr = 0;
    if (n > 0) gldiag(n, n, n, p.data(), wrk.data(), e.data(), vec.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (master()) lwrite(6, std::string(what) + " DIAG FAILED WITH GLDIAG, TRYING JACOBI", ierr);
        const int32_t saved = MACHSW.kdiag;
        // The last two digits of the solver switch are replaced by 03 and the higher ones kept, so
        // 112 becomes 103 and 0 becomes 3. The switch is global, so it is put back right after the
        // call, before the error code is tested.
        MACHSW.kdiag = saved / 100 * 100 + 3;
        ierr = 0;
        gldiag(n, n, n, keep.data(), wrk.data(), e.data(), vec.data(), ierr, iwrk.data());
        MACHSW.kdiag = saved;
        if (ierr != 0) {
            if (master()) lwrite(6, std::string(what) + " DIAG FAILED WITH JACOBI TOO", ierr);
            abrt();
        }
    }
    a = vec;
}

}  // namespace

// Canonical orthonormalisation: the columns of X are the eigenvectors of S divided by the square
// roots of their eigenvalues, so X^T S X = 1 over the first nq columns. The packed s is working
// space and is lost; a caller that still needs the overlap must pass a copy.
void onbas(double* s, Vec& x, int n, int& nq, double thresh, bool extended) {
    Vec eig(n), vec(size_t(n) * n);
    if (extended) {
        // Tiny elements are cleared before the extended-precision diagonalisation, which is given
        // the same packed array.
        for (int64_t k = 0; k < int64_t(n) * (n + 1) / 2; ++k)
            if (std::fabs(s[k]) < 1.0e-14) s[k] = 0.0;
        dqdiag(s, nullptr, vec.data(), eig.data(), n, n);
    } else {
        Vec wrk(8 * size_t(std::max(n, 1)));
        std::vector<int> iwrk(std::max(n, 1));
        int ierr = 0;
        if (n > 0) gldiag(n, n, n, s, wrk.data(), eig.data(), vec.data(), ierr, iwrk.data());
        if (ierr != 0) {
            if (master()) lwrite(6, "S DIAG FAILED", ierr);
            abrt();
        }
    }
    Vec sig(n);
    double smin = 1.0e9;
    int last = n, dropped = 0;
    // Partition in place: a pair below the threshold is swapped to the end and i stays put,
    // because the pair swapped in has not been tested yet. With eigenvalues 1e-7, 0.4, 1.2 and
    // threshold 1e-6 the order becomes 1.2, 0.4, 1e-7 and nq = 2, so kept pairs need not be
    // ascending.
    for (int i = 0; i < last;) {
        smin = std::min(smin, eig[i]);
        // A zero or negative eigenvalue gets the factor 0, which avoids a division by zero or the
        // root of a negative number.
        sig[i] = eig[i] > 0 ? 1 / std::sqrt(eig[i]) : 0.0;
        if (eig[i] < thresh) {
            ++dropped;
            --last;
            // The value, its factor and its vector must move together, or X would pair a vector
            // with the wrong scale. The factor coming in from the end may be unset, but the next
            // pass computes it.
            std::swap(eig[i], eig[last]);
            std::swap(sig[i], sig[last]);
            std::swap_ranges(vec.begin() + size_t(n) * i, vec.begin() + size_t(n) * (i + 1), vec.begin() + size_t(n) * last);
            if (i == last) break;
            continue;
        }
        ++i;
    }
    nq = n - dropped;
    // The number kept is also left in the shared RELWFN, besides being returned through nq.
    RELWFN.nqkept = nq;
    const int nprint = OUTPUT.nprint;
    if (dropped > 0 && master() && nprint != -5 && nprint != -2183)
        fwrite(6,
               "(' THE SMALLEST EIGENVALUE OF THE OVERLAP MATRIX IS ',1PE10.2,/,' THERE ARE ',I5,' OVERLAP MATRIX "
               "EIGENVALUES LESS THAN ',1PE10.2,/,' THE NUMBER OF LINEARLY INDEPENDENT ORBITALS KEPT IS',I6,/)",
               smin, dropped, thresh, nq);
    // The gradient reads the overlap's eigenpairs (kept ones first) and X back.
    int nder = 0;
    derchk(nder);
    if (nder > 0) {
        write_rec(eig.data(), n, RELWFN.base + 7);
        write_rec(vec.data(), int64_t(n) * n, RELWFN.base + 8);
    }
    x.assign(size_t(n) * n, 0.0);
    // All n columns are formed, the dropped ones included, so readers of X must stop at column nq.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double v = vec[i + size_t(n) * j] * sig[j];
            x[i + size_t(n) * j] = std::fabs(v) < 1.0e-11 ? 0.0 : v;
        }
    if (nder > 0) write_rec(x.data(), int64_t(n) * n, RELWFN.base + 12);
}

// Builds the momentum basis in two steps: X orthonormalises the functions, then the eigenvectors C
// of X^T p^2 X give U = X C, with the eigenvalues in p2. The returned SU = S U is what carries
// operators back. The arrays s and p2mat are not changed.
Momentum qrsxu(const double* s, const double* p2mat, int l1, int ri) {
    const int64_t l2 = int64_t(l1) * (l1 + 1) / 2;
    // The global tolerance is replaced for the orthonormalisation only and restored after the
    // three branches; an early return added between would leave the changed value behind for later
    // code.
    const double saved = CTLOPT.qmttol;
    CTLOPT.qmttol = RELWFN.qmttol;
    const bool ext = (RELWFN.modeqr & 8) != 0;
    Vec sw(s, s + l2), x;
    int nq = 0;
    // The mode word is read bit by bit: odd means uncontracted, the next bit is what the drivers
    // pass as ri, and 8 selects extended precision. For example 11 = 8 + 2 + 1 switches on all
    // three. Plain orthonormalisation serves ri = 0, and also the uncontracted mode when ispher is
    // not 1.
    if (ri == 0 || (RELWFN.modeqr % 2 == 1 && CTLOPT.ispher != 1)) {
        onbas(sw.data(), x, l1, nq, RELWFN.qmttol, ext);
    } else if (RELWFN.modeqr % 2 == 1) {
        // Spherical contaminants taken out before the orthonormalisation.
        Vec b(size_t(l1) * l1);
        int nsph = 0;
        sphbcku(b.data(), l1, l1, nsph);
        if (OUTPUT.nprint != -5 && master())
            fwrite(6, "(1X,'SPHERICAL CONTAMINANTS ELIMINATED:',I5,'; KEPT',I6,' ORBITALS')", l1 - nsph, nsph);
        // The overlap is taken over the nsph spherical functions, B^T S B, so that the
        // near-dependence test in onbas no longer sees the contaminants.
        Vec bsb = transform(s, b.data(), l1, nsph);
        Vec bp(size_t(nsph) * (nsph + 1) / 2);
        for (int i = 0; i < nsph; ++i)
            for (int j = 0; j <= i; ++j) bp[size_t(i) * (i + 1) / 2 + j] = bsb[i + size_t(nsph) * j];
        Vec xp;
        onbas(bp.data(), xp, nsph, nq, RELWFN.qmttol, ext);
        x.assign(size_t(l1) * l1, 0.0);
        // X = B X' brings the orthonormal functions back to the l1 original ones; columns from nq
        // on stay zero.
        gemm("N", "N", l1, nq, nsph, 1.0, b.data(), l1, xp.data(), nsph, 0.0, x.data(), l1);
    } else {
        // Symmetry-adapted orthonormal functions; the SCF's own count is left as it was.
        const int32_t nqmt = INFOA.nqmt;
        // qmtsym may change this shared symmetry data, so it is saved here and restored after the
        // call; nqkept is then set by hand, since onbas is not used on this path.
        const auto symqmt = SYMQMT;
        Vec h(size_t(l1) * (l1 + 1) / 2), e(l1), wrk(8 * size_t(l1));
        std::vector<int> iwrk(l1);
        x.assign(size_t(l1) * l1, 0.0);
        qmtsym(s, h.data(), x.data(), e.data(), wrk.data(), iwrk.data(), nq, l1, l1, l1 * l1, 0);
        INFOA.nqmt = nqmt;
        SYMQMT = symqmt;
        RELWFN.nqkept = nq;
    }
    CTLOPT.qmttol = saved;
    Momentum m;
    m.nq = nq;
    Vec c;
    if (ext) {
        c.assign(size_t(l1) * nq, 0.0);
        m.p2.assign(nq, 0.0);
        // On this path p^2 comes from qkin2 and p2mat is not read. The vectors come back with
        // leading dimension l1, while the code below expects nq.
        qkin2(x.data(), c.data(), m.p2.data(), nq, l1, l2);
        // Back to leading dimension nq.
        Vec cc(size_t(nq) * nq);
        for (int j = 0; j < nq; ++j)
            for (int i = 0; i < nq; ++i) cc[i + size_t(nq) * j] = c[i + size_t(l1) * j];
        c = cc;
    } else {
        c = transform(p2mat, x.data(), l1, nq);
        // On return c holds the eigenvectors in place of the matrix, and m.p2 the eigenvalues in
        // ascending order.
        diag_or_jacobi(c, m.p2, nq, "T");
    }
    int nder = 0;
    derchk(nder);
    if (nder > 0) {
        write_rec(m.p2.data(), nq, RELWFN.base + 13);
        // The record has l1 rows per column, so the nq x nq vectors are spread out and the rows
        // from nq on are zero.
        Vec cl(size_t(l1) * nq, 0.0);
        for (int j = 0; j < nq; ++j)
            for (int i = 0; i < nq; ++i) cl[i + size_t(l1) * j] = c[i + size_t(nq) * j];
        write_rec(cl.data(), int64_t(l1) * nq, RELWFN.base + 14);
    }
    m.u.assign(size_t(l1) * nq, 0.0);
    // Only the leading nq columns of X enter, and this is where the linearly dependent
    // combinations finally drop out.
    gemm("N", "N", l1, nq, nq, 1.0, x.data(), l1, c.data(), nq, 0.0, m.u.data(), l1);
    const Vec sq = square(s, l1);
    m.su.assign(size_t(l1) * nq, 0.0);
    gemm("N", "N", l1, nq, l1, 1.0, sq.data(), l1, m.u.data(), l1, 0.0, m.su.data(), l1);
    return m;
}

namespace {

// Per momentum function: the energy e with the rest energy included, the kinetic energy ekin, and
// the factors k and a. The meaning of a depends on the order, so kinematics and dk_momentum must
// be given the same order.
struct Kinematics {
    Vec e, ekin, k, a;
};

Kinematics kinematics(const Vec& p2, int order) {
    const double c = RELWFN.clight, c2 = RELWFN.clight2;
    const int nq = int(p2.size());
    Kinematics f;
    f.e.resize(nq), f.ekin.resize(nq), f.k.resize(nq), f.a.resize(nq);
    for (int i = 0; i < nq; ++i) {
        // For p2 = 0 this is c * c, the rest energy. Then k = 1/(2c), and a = 1 for any order but
        // 0, so the operator tends to the nonrelativistic one at small momentum.
        const double e = c * std::sqrt(p2[i] + c2);
        f.e[i] = e;
        f.ekin[i] = kinetic_energy(p2[i], c2, e);
        f.k[i] = c / (e + c2);
        if (order == 0) {
            const double r = c / (e + c2);
            f.a[i] = std::sqrt(1 + p2[i] * r * r) / (e + c2);
        } else {
            f.a[i] = std::sqrt((e + c2) / (2 * e));
        }
    }
    return f;
}

// The Douglas-Kroll operator in the momentum representation (nq x nq), on Vt = U^T V U and
// Pt = U^T pVp U.
Vec dk_momentum(const Vec& p2, const Kinematics& f, Vec vt, Vec pt, int order) {
    // vt and pt are taken by value because the second-order part divides them in place by energy
    // sums, while the callers' matrices are const.
    const int nq = int(p2.size());
    const double c = RELWFN.clight;
    auto at = [nq](Vec& m, int i, int j) -> double& { return m[i + size_t(nq) * j]; };
    Vec d(size_t(nq) * nq, 0.0);
    for (int i = 0; i < nq; ++i) at(d, i, i) = f.ekin[i];
    const Vec &a = f.a, &k = f.k, &e = f.e;
    Vec w11(size_t(nq) * nq), w12(size_t(nq) * nq), w13(size_t(nq) * nq, 0.0);
    for (int j = 0; j < nq; ++j)
        for (int i = 0; i < nq; ++i) {
            const double v = vt[i + size_t(nq) * j], pv = pt[i + size_t(nq) * j];
            if (order == 0) {
                // The ratio sum r is unchanged when i and j are exchanged, which keeps the
                // operator symmetric. On the diagonal r = 2 and the element is 2 c k v + k^2 pv.
                const double r = a[j] / a[i] + a[i] / a[j];
                at(w11, i, j) = c * v * std::sqrt(k[i] * k[j]) * r + 0.5 * pv * k[i] * k[j] * r;
            } else {
                const double av = a[i] * v * a[j], ap = a[i] * k[i] * pv * k[j] * a[j];
                // w11 is the first-order term: V and p.V.p between the kinematic factors. w12 is
                // the same operator with a further factor k (sigma.p) on each side, which turns
                // p.V.p into V terms weighted by k^2 p^2 and V terms into p.V.p; only the third
                // order uses it.
                at(w11, i, j) = av + ap;
                at(w12, i, j) = av * (k[i] * k[i] * p2[i]) * (k[j] * k[j] * p2[j]) + ap;
            }
        }
    for (size_t q = 0; q < d.size(); ++q) d[q] += w11[q];
    // Orders 0 and 1 end here, with the kinetic diagonal plus w11.
    if (order < 2) return d;

    for (int j = 0; j < nq; ++j)
        for (int i = 0; i < nq; ++i) {
            // From here on vt and pt hold the matrices over the energy denominators. w11 and w12
            // had to be formed first, as they need the undivided ones.
            at(vt, i, j) /= e[i] + e[j];
            at(pt, i, j) /= e[i] + e[j];
        }
    // diag(l) M diag(r)
    auto scaled = [&](const Vec& m, auto left, auto right) {
        Vec r(size_t(nq) * nq);
        for (int j = 0; j < nq; ++j)
            for (int i = 0; i < nq; ++i) r[i + size_t(nq) * j] = left(i) * m[i + size_t(nq) * j] * right(j);
        return r;
    };
    auto mul = [&](const Vec& x, const char* tx, const Vec& y, const char* ty, double alpha, Vec& out, double beta) {
        gemm(tx, ty, nq, nq, nq, alpha, x.data(), nq, y.data(), nq, beta, out.data(), nq);
    };
    auto one = [](int) { return 1.0; };
    (void)one;
    const Vec m1 = scaled(pt, [&](int i) { return a[i] * k[i]; }, [&](int j) { return k[j] * a[j]; });
    const Vec m2 = scaled(vt, [&](int i) { return a[i]; }, [&](int j) { return a[j]; });
    const bool warn = order > 11;
    // Second order.
    mul(m1, "N", m2, "N", 1.0, w13, 0.0);
    mul(m2, "N", m1, "N", 1.0, w13, 1.0);
    Vec w16 = scaled(m2, [](int) { return 1.0; }, [&](int j) { return p2[j] * k[j] * k[j]; });
    mul(w16, "N", m2, "N", -1.0, w13, 1.0);
    // Where two p.V.p matrices meet, the 1/p2 between them removes the p^2 counted twice. Every p2
    // must therefore be nonzero from second order on.
    w16 = scaled(pt, [&](int i) { return a[i] * k[i]; }, [&](int j) { return a[j] / p2[j]; });
    Vec w17 = scaled(pt, [&](int i) { return a[i]; }, [&](int j) { return k[j] * a[j]; });
    mul(w16, "N", w17, "N", -1.0, w13, 1.0);
    if (warn && master()) lwrite(6, "+++++ CURRENTLY, NOT YET IMPLEMENTED +++++");
    for (int i = 0; i < nq; ++i)
        for (int j = 0; j <= i; ++j) {
            // This is -1/2 (E W^2 + W^2 E), with E diagonal. It is computed for j <= i and
            // mirrored, so d stays exactly symmetric.
            const double v = at(d, i, j) - 0.5 * (e[i] + e[j]) * at(w13, i, j);
            at(d, i, j) = v;
            at(d, j, i) = v;
        }
    // The rest of the second order is -W E W: the four products of w13 again, now with e[j] on the
    // inner index.
    w16 = scaled(m1, [](int) { return 1.0; }, [&](int j) { return e[j]; });
    mul(w16, "N", m2, "N", -1.0, d, 1.0);
    // The transpose of m1 E is E m1, so the same w16 yields the mirrored term. It must be used
    // before w16 is overwritten below.
    mul(m2, "N", w16, "T", -1.0, d, 1.0);
    w16 = scaled(m2, [](int) { return 1.0; }, [&](int j) { return p2[j] * k[j] * k[j] * e[j]; });
    mul(w16, "N", m2, "N", 1.0, d, 1.0);
    w16 = scaled(pt, [&](int i) { return a[i] * k[i]; }, [&](int j) { return a[j] * e[j] / p2[j]; });
    mul(w16, "N", w17, "N", 1.0, d, 1.0);
    if (warn && master()) lwrite(6, "+++++ CURRENTLY, NOT YET IMPLEMENTED +++++");
    // Orders 2 and 12 return the second-order operator; the others that get this far go on to the
    // third-order terms.
    if (order == 2 || order == 12) return d;
    // Third order.
    const bool warn3 = order > 12;
    // First half of the third order: 1/2 (w11 W^2 + W^2 w11), which is why w13 has to survive the
    // second-order steps unchanged.
    mul(w11, "N", w13, "N", 0.5, d, 1.0);
    mul(w13, "N", w11, "N", 0.5, d, 1.0);
    if (warn3 && master()) lwrite(6, "+++++ CURRENTLY, NOT YET IMPLEMENTED +++++");
    // Second half: -W w11 W. Because w12 already carries k (sigma.p) on both sides, w16 divides by
    // k p2 on its inner index to cancel that factor, while the plain V side is m2 itself.
    w16 = scaled(pt, [&](int i) { return a[i] * k[i]; }, [&](int j) { return a[j] / (k[j] * p2[j]); });
    const Vec& w17b = m2;
    Vec w18(size_t(nq) * nq);
    mul(w16, "N", w12, "N", 1.0, w18, 0.0);
    mul(w18, "N", w17b, "N", -1.0, d, 1.0);
    mul(w17b, "T", w18, "T", -1.0, d, 1.0);
    mul(w17b, "N", w12, "N", 1.0, w18, 0.0);
    mul(w18, "N", w17b, "N", 1.0, d, 1.0);
    // w18 was reused for the product just before, so w16 w12 is formed again for the last term.
    mul(w16, "N", w12, "N", 1.0, w18, 0.0);
    mul(w18, "N", w16, "T", 1.0, d, 1.0);
    if (warn3 && master()) lwrite(6, "+++++ CURRENTLY, NOT YET IMPLEMENTED +++++");
    return d;
}

void kinetic_out(double* tr, const Momentum& m, const Kinematics& f, int l1) {
    // A null tr means that the caller does not want the relativistic kinetic matrix.
    if (!tr) return;
    const int nq = m.nq;
    Vec d(size_t(nq) * nq, 0.0);
    for (int i = 0; i < nq; ++i) d[i + size_t(nq) * i] = f.ekin[i];
    pack_sym(back(m.su, d, l1, nq), l1, tr);
}

Vec two_t(const double* t, int l1) {
    const int64_t l2 = int64_t(l1) * (l1 + 1) / 2;
    Vec p(l2);
    for (int64_t q = 0; q < l2; ++q) p[q] = 2 * t[q];
    return p;
}

}  // namespace

// On input v is the potential without the kinetic part; on output h is the whole one-electron
// operator, kinetic energy included, in packed form. The kinematics and the operator are both
// built for the same order.
void dk_operator(double* h, double* tr, const double* s, const double* t, const double* v, const double* pvp, int l1,
                 int ri, int order) {
    const Vec p2m = two_t(t, l1);
    const Momentum m = qrsxu(s, p2m.data(), l1, ri);
    const Kinematics f = kinematics(m.p2, order);
    kinetic_out(tr, m, f, l1);
    const Vec d = dk_momentum(m.p2, f, transform(v, m.u.data(), l1, m.nq), transform(pvp, m.u.data(), l1, m.nq), order);
    pack_sym(back(m.su, d, l1, m.nq), l1, h);
}

void resc_operator(double* h, double* tr, const double* s, const double* t, const double* v, const double* pvp,
                   int l1, int ri) {
    const Vec p2m = two_t(t, l1);
    const Momentum m = qrsxu(s, p2m.data(), l1, ri);
    const int nq = m.nq;
    const double c = RELWFN.clight;
    const Kinematics f = kinematics(m.p2, 0);
    kinetic_out(tr, m, f, l1);
    // Kinematic factors of p.V.p (mode 1) and V (mode 2).
    Vec y1p(nq), y2p(nq), y1v(nq), y2v(nq);
    // The factors work in pairs: on the diagonal y1p y2p = k^2 and y1v y2v = 2 c k. At p2 = 0,
    // where k = 1/(2c), the operator becomes V + p.V.p/(4 c^2), the nonrelativistic limit with its
    // leading correction.
    for (int i = 0; i < nq; ++i) {
        const double k = 1 / (std::sqrt(m.p2[i] + RELWFN.clight2) + c);
        const double o = std::sqrt(1 + m.p2[i] * k * k);
        y1p[i] = k * k * o / c;
        y2p[i] = c / o;
        y1v[i] = 2 * k * std::sqrt(k) * o;
        y2v[i] = c / (std::sqrt(k) * o);
    }
    const Vec vt = transform(v, m.u.data(), l1, nq), pt = transform(pvp, m.u.data(), l1, nq);
    Vec d(size_t(nq) * nq, 0.0);
    for (int j = 0; j < nq; ++j)
        for (int i = 0; i < nq; ++i) {
            const size_t q = i + size_t(nq) * j;
            // Averaging the two assignments of the factor pair to i and j makes the result
            // symmetric, although y1 and y2 differ.
            d[q] = 0.5 * (y1p[i] * y2p[j] + y1p[j] * y2p[i]) * pt[q] + 0.5 * (y1v[i] * y2v[j] + y1v[j] * y2v[i]) * vt[q];
        }
    for (int i = 0; i < nq; ++i) d[i + size_t(nq) * i] += f.ekin[i];
    pack_sym(back(m.su, d, l1, nq), l1, h);
    // Each factor is stored as SU diag(y) U^T in four consecutive records, and only while rescx
    // has the flag raised; a direct call of resc_operator writes none.
    if (write_factors) {
        const int b = RELWFN.base;
        write_rec(factor_matrix(m, y1p, l1).data(), int64_t(l1) * l1, b);
        write_rec(factor_matrix(m, y2p, l1).data(), int64_t(l1) * l1, b + 1);
        write_rec(factor_matrix(m, y1v, l1).data(), int64_t(l1) * l1, b + 2);
        write_rec(factor_matrix(m, y2v, l1).data(), int64_t(l1) * l1, b + 3);
    }
}

void rescx(double* h, const double* s, const double* t, const double* pvp, int l1, int64_t l2, int print,
           int monomer) {
    int nder = 0;
    derchk(nder);
    if (RUNOPT.exetyp == Word8("CHECK")) return;
    Vec v(l2);
    // h comes in as T + V. The potential has to be split off now, since resc_operator overwrites h
    // with the relativistic operator.
    for (int64_t q = 0; q < l2; ++q) v[q] = h[q] - t[q];
    const int b = RELWFN.base;
    if (nder > 0) {
        const Vec p2 = two_t(t, l1);
        write_rec(p2.data(), l2, b + 4);
        write_rec(pvp, l2, b + 5);
        write_rec(v.data(), l2, b + 6);
        write_rec(s, l2, b + 20);
    }
    Vec tr(l2);
    // The flag lives outside the call, so it is lowered straight afterwards; otherwise later calls
    // of resc_operator would also overwrite the factor records.
    write_factors = true;
    resc_operator(h, tr.data(), s, t, v.data(), pvp, l1, (RELWFN.modeqr / 2) % 2);
    write_factors = false;
    // Record 13 receives the relativistic kinetic matrix and record 11 the full Hamiltonian.
    // handtr reads and updates record 13.
    write_rec(tr.data(), l2, 13);
    write_rec(h, l2, 11);
    if (monomer == 1 && uncontracted_done()) write_rec(h, l2, 311);
    if (print) {
        lwrite(6, "$$$$$ DARWIN INTEGRALS $$$$$");
        prtri(pvp, l1);
        lwrite(6, "$$$$$ RELATIVISTIC H0 $$$$$");
        prtril(h, l1);
    }
}

void qrelx(double* h, const double* s, const double* t, double* pvp, int l1, int64_t l2, int print, int monomer) {
    int nder = 0;
    derchk(nder);
    // RESC is run here as order 0 of the same operator code; a negative order stops the run.
    const int order = RELWFN.method == "RESC" ? 0 : RELWFN.norder;
    if (order < 0) abrt();
    Vec v(l2);
    for (int64_t q = 0; q < l2; ++q) v[q] = h[q] - t[q];
    const int b = RELWFN.base;
    if (nder > 0) {
        const Vec p2 = two_t(t, l1);
        write_rec(p2.data(), l2, b + 4);
        write_rec(v.data(), l2, b + 6);
    }
    if (print) {
        lwrite(6, "$$$$$ DARWIN INTEGRALS $$$$$", l1, int(l2));
        prtri(pvp, l1);
    }
    const Vec p2m = two_t(t, l1);
    const Momentum m = qrsxu(s, p2m.data(), l1, (RELWFN.modeqr / 2) % 2);
    const Kinematics f = kinematics(m.p2, order);
    // Both factor records receive the same matrix, SU diag(a k) U^T. It is built here since
    // dk_momentum writes no records.
    Vec ak(m.nq);
    for (int i = 0; i < m.nq; ++i) ak[i] = f.a[i] * f.k[i];
    const Vec fm = factor_matrix(m, ak, l1);
    write_rec(fm.data(), int64_t(l1) * l1, b);
    write_rec(fm.data(), int64_t(l1) * l1, b + 1);
    Vec tr(l2);
    kinetic_out(tr.data(), m, f, l1);
    write_rec(tr.data(), l2, 13);
    const Vec vt = transform(v.data(), m.u.data(), l1, m.nq), pt = transform(pvp, m.u.data(), l1, m.nq);
    const Vec d = dk_momentum(m.p2, f, vt, pt, order);
    pack_sym(back(m.su, d, l1, m.nq), l1, h);
    write_rec(h, l2, 11);
    if (monomer == 1 && uncontracted_done()) write_rec(h, l2, 311);
    if (print) {
        lwrite(6, "+++++ RELATIVISTIC HAO +++++", RELWFN.clight, RELWFN.clight2);
        prtril(h, l1);
    }
}

void contract_packed(const double* c, int nu, int nc, const double* a, double* out, int kind) {
    // a is copied out in full before out is written. A negative kind marks an antisymmetric
    // matrix: the lower triangle is kept and the upper gets the opposite sign, so its diagonal has
    // to be zero.
    Vec sq(size_t(nu) * nu);
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j <= i; ++j) {
            const double v = a[size_t(i) * (i + 1) / 2 + j];
            sq[i + size_t(nu) * j] = v;
            sq[j + size_t(nu) * i] = kind < 0 ? -v : v;
        }
    Vec w(size_t(nu) * nc), r(size_t(nc) * nc);
    gemm("N", "N", nu, nc, nu, 1.0, sq.data(), nu, c, nu, 0.0, w.data(), nu);
    gemm("T", "N", nc, nc, nu, 1.0, c, nu, w.data(), nu, 0.0, r.data(), nc);
    for (int i = 0; i < nc; ++i)
        for (int j = 0; j <= i; ++j) {
            double v = r[i + size_t(nc) * j];
            if (kind < 0 && std::fabs(v) < 1.0e-10) v = 0.0;
            out[size_t(i) * (i + 1) / 2 + j] = v;
        }
}

// The whole basis is the block that starts at 0 in both the primitive and the contracted
// numbering.
void contram(double* w, double* a, int64_t len, int nrec, int kind) {
    contram_block(w, a, len, nrec, kind, 0, RELWFN.nbfs, 0, INFOA.num);
}

void contram_block(double* w, double* a, int64_t len, int nrec, int kind, int uoff, int nu, int coff, int nc) {
    const int ncall = INFOA.num, nuall = RELWFN.nbfs;
    Vec call(size_t(nuall) * ncall);
    // The coefficient record covers the whole basis, one column of nuall primitives per contracted
    // function, so it is read in full even for a small block.
    daread(IOFILE.idaf, IOFILE.dir(), call.data(), int64_t(nuall) * ncall, RELWFN.base + 19, 0);
    // Each atom's contracted functions are made of its own primitives only: the block of a range
    // of atoms is their whole contraction.
    Vec c(size_t(nu) * nc);
    // Cuts out the block: with uoff = 20 and coff = 5, element (0, 0) is row 20 of column 5 in the
    // full matrix.
    for (int j = 0; j < nc; ++j)
        for (int i = 0; i < nu; ++i) c[i + size_t(nu) * j] = call[uoff + i + size_t(nuall) * (coff + j)];
    const int64_t lc = int64_t(nc) * (nc + 1) / 2;
    contract_packed(c.data(), nu, nc, a, w, kind);
    // The contracted result replaces the primitives in a, and w keeps a copy. a needs room for len
    // words and w for lc; for a partial block the rest of a is cleared, so that the record written
    // has its full length.
    std::copy(w, w + lc, a);
    if (nc < ncall) std::fill(a + lc, a + len, 0.0);
    if (nrec > 0) dawrit(IOFILE.idaf, IOFILE.dir(), a, len, nrec, 0);
}

}  // namespace korvid

namespace korvid {

void handtr(double* a, double* v, double* k, int64_t l2, int kind, int print, int dbg) {
    (void)print;  // SCREEN of $INTGRL is off until that group is read.
    int lmax = 0;
    baschk(lmax);
    if (lmax > 4) {
        if (master()) lwrite(6, "HANDTR: CODE IS SPDFG LIMITED");
        abrt();
    }
    // With a semiempirical method the hook does the work, and a, v and k are not touched here.
    if (std::string(WFNOPT.semi, 4) != "NONE") {
        SEMI_HOOKS.mpcint();
        return;
    }
    const int n = INFOA.num;
    const double c2 = RELWFN.clight2;
    // K: the kinetic energy over the loaded coefficients; A: their p.V.p matrix. A decomposition
    // stage takes its own functions and nuclei (stint1): its blocks lead, zeros follow, as in the
    // records they are added to.
    Vec scratch(l2);
    int64_t ls = l2;
    if (RUNOPT.runtyp == Word8("MOROKUMA")) {
        OneRange rg;
        int l1 = n, save = 0;
        stint1(rg.ish1, rg.ish2, rg.jsh1, rg.ioff, rg.iat1, rg.iat2, save, l1, ls);
        ONE_RANGE = rg;
    }
    one_electron_matrices(nullptr, scratch.data(), k, nullptr, ls);
    // The range is shared state, so it goes back to its default before other integral code runs.
    ONE_RANGE = OneRange{};
    // If the stage fills 55 of 210 words, words 55 to 209 of k are cleared, which lets the sums
    // below run over all of l2.
    std::fill(k + ls, k + l2, 0.0);
    if (kind == 0) {
        int monomer = 0;
        pvpint(a, l2, 0, monomer);
        if (dbg) {
            lwrite(6, "UNSCALED RELATIVISTIC CORRECTION TO REP. INTS");
            prtril(a, n);
            lwrite(6, "UNSCALED RELATIVISTIC CORRECTION TO OVERLAPS");
            prtril(k, n);
        }
        // v must come in holding the potential alone: p.V.p/(4 c^2) is added here and the kinetic
        // energy from record 13 next. a is reused for that record, so p.V.p is gone afterwards.
        for (int64_t q = 0; q < l2; ++q) v[q] += a[q] / (4 * c2);
        daread(IOFILE.idaf, IOFILE.dir(), a, l2, 13, 0);
        for (int64_t q = 0; q < l2; ++q) v[q] += a[q];
        write_rec(v, l2, 11);
        if (dbg) {
            lwrite(6, "RELATIVISTICALLY CORRECTED BARE NUCLEUS (T+V)");
            prtril(v, n);
        }
        // v now changes its role and holds the overlap. The correction K/(2 c^2) is the norm of
        // the small component, and on return v contains the corrected overlap, not the
        // Hamiltonian.
        daread(IOFILE.idaf, IOFILE.dir(), v, l2, 12, 0);
        for (int64_t q = 0; q < l2; ++q) v[q] += k[q] / (2 * c2);
        write_rec(v, l2, 12);
        if (dbg) {
            lwrite(6, "RELATIVISTICALLY CORRECTED OVERLAPS");
            prtril(v, n);
        }
        return;
    }
    if (dbg) {
        lwrite(6, "UNSCALED RELATIVISTIC CORRECTION TO KIN. INTS");
        prtril(k, n);
    }
    // For any other kind the stored kinetic matrix becomes T - K. Record 13 is updated in place,
    // so a second pass would subtract K twice.
    daread(IOFILE.idaf, IOFILE.dir(), a, l2, 13, 0);
    for (int64_t q = 0; q < l2; ++q) a[q] -= k[q];
    write_rec(a, l2, 13);
    if (dbg) {
        lwrite(6, "RELATIVISTICALLY CORRECTED KINETIC INTEGRALS");
        prtril(a, n);
    }
}

}  // namespace korvid
