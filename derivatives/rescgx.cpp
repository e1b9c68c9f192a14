// Analytic gradient of the RESC one-electron energy Tr(P H_RESC): the response of the overlap
// eigenvectors, of the p^2 eigenproblem, of the kinematic factors and of the integrals.
#include "derivatives/rescgx.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/rafile.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/pvpder.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/relativistic.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// C = alpha op(A) op(B) + beta C. The early return matters when no overlap eigenvector is kept:
// the leading dimension nq would then be 0, which dgemm rejects.
void mm(const char* ta, const char* tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
        int ldb, double beta, double* c, int ldc) {
    if (m == 0 || n == 0) return;
    dgemm_(ta, tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// Element (i,j) with j <= i sits at i(i+1)/2 + j of the packed array and is written to both
// triangles, so later products need no symmetric special case.
Vec square(const double* p, int n) {
    Vec a(size_t(n) * n);
    int64_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++k) a[i + size_t(n) * j] = a[j + size_t(n) * i] = p[k];
    return a;
}

// Eigenvalues ascending and vectors of a square symmetric matrix (overwritten by the vectors).
void eigen(Vec& a, Vec& e, int n) {
    e.assign(n, 0.0);
    if (n == 0) return;
    int lwork = -1, info = 0;
    double q = 0;
    // The first call, with lwork = -1, only asks for the best workspace size, which comes back in
    // q; the second does the work.
    dsyev_("V", "L", &n, a.data(), &n, e.data(), &q, &lwork, &info);
    lwork = int(q);
    Vec work(std::max(1, lwork));
    dsyev_("V", "L", &n, a.data(), &n, e.data(), work.data(), &lwork, &info);
    if (info != 0) {
        if (PAR.maswrk) lwrite(6, "RESCGX: DIAGONALISATION FAILED", info);
        abrt();
    }
}

// Response of a symmetric eigenproblem to the perturbation f (in the eigenvector basis, n x n):
// the coupling of a pair whose relative gap is below tol (or whose gap is below floor) is left out.
Vec coupling(const Vec& f, const Vec& e, int n, double tol, double floor) {
    // First-order change of eigenvector j is the sum over i of vector i times f(i,j) / (e_j -
    // e_i). The diagonal stays zero, which keeps the norm to first order. With tol = 0.01 the
    // eigenvalues 1.000 and 1.005 count as degenerate, since 0.005 < 0.01005, and their division
    // by a tiny gap is avoided.
    Vec q(size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            if (i == j) continue;
            const double d = e[j] - e[i];
            const double big = std::max(e[i], e[j]);
            if (std::abs(d) <= floor || std::abs(d) < tol * big) continue;
            q[i + size_t(n) * j] = f[i + size_t(n) * j] / d;
        }
    return q;
}

}  // namespace

// Kinematic factors at one eigenvalue of p^2, with their derivatives with respect to p^2 itself,
// not p. At p2 = 0 we have k = 1/(2c) and o = 1, so y1p y2p = 1/(4c^2) and y1v y2v = 1: the
// weights of pVp and V go over into their low-order values.
RescFactors resc_factors(double p2) {
    const double c = RELWFN.clight, c2 = RELWFN.clight2;
    const double r = std::sqrt(p2 + c2);
    const double k = 1 / (r + c), o = std::sqrt(1 + p2 * k * k);
    // Chain rule through r: dr/dp2 = 1/(2r) and dk/dr = -k^2. The d members below follow from dk
    // and dox by the product rule, so a change to a y formula needs the matching change in its
    // derivative.
    const double dk = -k * k / (2 * r);
    const double dox = (k * k + 2 * p2 * k * dk) / (2 * o);
    RescFactors f;
    f.y1p = k * k * o / c;
    f.y2p = c / o;
    f.y1v = 2 * k * std::sqrt(k) * o;
    f.y2v = c / (std::sqrt(k) * o);
    f.d1p = (2 * k * dk * o + k * k * dox) / c;
    f.d2p = -c * dox / (o * o);
    f.d1v = 2 * (1.5 * std::sqrt(k) * dk * o + k * std::sqrt(k) * dox);
    f.d2v = c * (-0.5 * dk / (k * std::sqrt(k) * o) - dox / (std::sqrt(k) * o * o));
    const double e = std::sqrt(c2 * p2 + c2 * c2);
    f.ekin = kinetic_energy(p2, c2, e);
    // Derivative of e with respect to p2; at p2 = 0 e equals c^2, so it is 1/2, the slope of the
    // ordinary p^2/2.
    f.dekin = c2 / (2 * e);
    return f;
}

void resc_gradient_terms(const double* p, int l1, const double* s, const double* t, const double* v, const double* pvp,
                         const double* ds, const double* dt, const double* dv, const double* dpvp, int ntask,
                         const double* cmat, int nc, double tol, double* g, int nproc, int me,
                         const OverlapEigen* given) {
    const int64_t lu = int64_t(l1) * (l1 + 1) / 2;
    // Lets the version with a loader serve matrices held in memory: task t starts at t * lu in
    // each array, and the order is overlap, kinetic energy, potential, pVp.
    const auto load = [&](int task, double* a, double* b, double* c, double* d) {
        std::copy(ds + task * lu, ds + (task + 1) * lu, a);
        std::copy(dt + task * lu, dt + (task + 1) * lu, b);
        std::copy(dv + task * lu, dv + (task + 1) * lu, c);
        std::copy(dpvp + task * lu, dpvp + (task + 1) * lu, d);
    };
    resc_gradient_terms(p, l1, s, t, v, pvp, load, ntask, cmat, nc, tol, g, nproc, me, given);
}

// Rebuilds the undifferentiated RESC Hamiltonian once, as SU M SU^T, then for each task propagates
// the derivative matrices through X, the p^2 eigenvectors and the kinematic factors, and traces
// the result with the density. The matrices come in packed and t is T, not 2T. Tasks left to other
// processes leave their g untouched.
void resc_gradient_terms(const double* p, int l1, const double* s, const double* t, const double* v, const double* pvp,
                         const RescTaskLoad& load, int ntask, const double* cmat, int nc, double tol, double* g,
                         int nproc, int me, const OverlapEigen* given, const RescTaskTake& take) {
    const int64_t lu = int64_t(l1) * (l1 + 1) / 2;
    // The matrix of p^2 is 2T, and its eigenvalues are the argument of the kinematic factors.
    const Vec S = square(s, l1), T2 = [&] {
        Vec a = square(t, l1);
        for (double& x : a) x *= 2;
        return a;
    }();
    const Vec V = square(v, l1), PV = square(pvp, l1);
    // Canonical orthonormalisation as the energy step took it.
    Vec vs, sv;
    // Eigenvectors are fixed only up to sign, and within a degenerate set up to a rotation, so the
    // pairs left by the energy step are preferred to a new diagonalisation.
    if (given) {
        vs.assign(given->vec, given->vec + size_t(l1) * l1);
        sv.assign(given->eig, given->eig + l1);
    } else {
        vs = S;
        eigen(vs, sv, l1);
    }
    std::vector<int> kept;
    // Nearly dependent combinations are dropped, so nq may be smaller than l1; kept maps a column
    // of X to its overlap eigenvector.
    for (int i = 0; i < l1; ++i)
        if (sv[i] >= RELWFN.qmttol) kept.push_back(i);
    const int nq = int(kept.size());
    Vec X(size_t(l1) * nq);
    for (int j = 0; j < nq; ++j)
        for (int i = 0; i < l1; ++i)
            X[i + size_t(l1) * j] =
                given ? given->x[i + size_t(l1) * kept[j]] : vs[i + size_t(l1) * kept[j]] / std::sqrt(sv[kept[j]]);
    Vec w1(size_t(l1) * nq), C(size_t(nq) * nq), p2;
    mm("N", "N", l1, nq, l1, 1.0, T2.data(), l1, X.data(), l1, 0.0, w1.data(), l1);
    mm("T", "N", nq, nq, l1, 1.0, X.data(), l1, w1.data(), l1, 0.0, C.data(), nq);
    eigen(C, p2, nq);
    // U = X C holds the p^2 eigenvectors over the working basis, normalised so that U^T S U = 1.
    // SU is therefore the factor that carries a matrix from that eigenbasis back to the working
    // basis.
    Vec U(size_t(l1) * nq), SU(size_t(l1) * nq);
    mm("N", "N", l1, nq, nq, 1.0, X.data(), l1, C.data(), nq, 0.0, U.data(), l1);
    mm("N", "N", l1, nq, l1, 1.0, S.data(), l1, U.data(), l1, 0.0, SU.data(), l1);
    std::vector<RescFactors> f(nq);
    for (int i = 0; i < nq; ++i) f[i] = resc_factors(p2[i]);
    auto project = [&](const Vec& a, const Vec& left, const Vec& right) {  // left^T a right, nq x nq
        Vec w(size_t(l1) * nq), r(size_t(nq) * nq);
        mm("N", "N", l1, nq, l1, 1.0, a.data(), l1, right.data(), l1, 0.0, w.data(), l1);
        mm("T", "N", nq, nq, l1, 1.0, left.data(), l1, w.data(), l1, 0.0, r.data(), nq);
        return r;
    };
    const Vec pt = project(PV, U, U), vt = project(V, U, U);
    Vec M(size_t(nq) * nq);
    for (int j = 0; j < nq; ++j)
        for (int i = 0; i < nq; ++i) {
            const size_t q = i + size_t(nq) * j;
            // Each integral is weighted by the product of a factor from its row and one from its
            // column, averaged over both assignments, which keeps M symmetric; the kinetic energy
            // is diagonal here.
            M[q] = 0.5 * (f[i].y1p * f[j].y2p + f[j].y1p * f[i].y2p) * pt[q] +
                   0.5 * (f[i].y1v * f[j].y2v + f[j].y1v * f[i].y2v) * vt[q] + (i == j ? f[i].ekin : 0.0);
        }
    Vec P = square(p, cmat ? nc : l1);
    // The density over the working basis: C P C^T when the step ran uncontracted.
    if (cmat) {
        Vec w(size_t(l1) * nc), pu(size_t(l1) * l1);
        mm("N", "N", l1, nc, nc, 1.0, cmat, l1, P.data(), nc, 0.0, w.data(), l1);
        mm("N", "T", l1, l1, nc, 1.0, w.data(), l1, cmat, l1, 0.0, pu.data(), l1);
        P = pu;
    }
    // Tr(P dH) with dH = dSU M SU^T + SU M dSU^T + SU dM SU^T: A = SU^T P SU and B = P SU M.
    const Vec A = project(P, SU, SU);
    Vec PSU(size_t(l1) * nq), B(size_t(l1) * nq);
    mm("N", "N", l1, nq, l1, 1.0, P.data(), l1, SU.data(), l1, 0.0, PSU.data(), l1);
    mm("N", "N", l1, nq, nq, 1.0, PSU.data(), l1, M.data(), nq, 0.0, B.data(), l1);
    Vec dS, dT2, dV, dP, F, Q, dX(size_t(l1) * nq), G, W, dC, dU(size_t(l1) * nq), dSU(size_t(l1) * nq), w2;
    Vec ps(lu), pt2(lu), pv(lu), pp(lu);
    for (int task = 0; task < ntask; ++task) {
        // A take function, if given, decides alone; otherwise tasks go round by rank.
        if (take ? !take(task) : (nproc > 1 && task % nproc != me)) continue;
        load(task, ps.data(), pt2.data(), pv.data(), pp.data());
        dS = square(ps.data(), l1);
        dT2 = square(pt2.data(), l1);
        for (double& x : dT2) x *= 2;
        dV = square(pv.data(), l1);
        dP = square(pp.data(), l1);
        // Overlap eigenvectors and X.
        {
            Vec w(size_t(l1) * l1);
            // F = V^T dS V over all l1 overlap eigenvectors, including the dropped ones, because
            // the change of a kept vector also has components along those.
            mm("N", "N", l1, l1, l1, 1.0, dS.data(), l1, vs.data(), l1, 0.0, w.data(), l1);
            F.assign(size_t(l1) * l1, 0.0);
            mm("T", "N", l1, l1, l1, 1.0, vs.data(), l1, w.data(), l1, 0.0, F.data(), l1);
        }
        Q = coupling(F, sv, l1, tol, 1e-13);
        for (int jj = 0; jj < nq; ++jj) {
            const int j = kept[jj];
            const double sj = sv[j], dsj = F[j + size_t(l1) * j];
            for (int i = 0; i < l1; ++i) {
                double x = 0;
                for (int k = 0; k < l1; ++k) x += vs[i + size_t(l1) * k] * Q[k + size_t(l1) * j];
                // Derivative of v s^(-1/2): the rotated vector over sqrt(s), less half of v ds /
                // s^(3/2). At s = 0.25 the two weights are 2 and 4, so small eigenvalues magnify
                // the response.
                dX[i + size_t(l1) * jj] = x / std::sqrt(sj) - 0.5 * vs[i + size_t(l1) * j] * dsj / (sj * std::sqrt(sj));
            }
        }
        // The p^2 eigenproblem.
        Vec dXC(size_t(l1) * nq);
        mm("N", "N", l1, nq, nq, 1.0, dX.data(), l1, C.data(), nq, 0.0, dXC.data(), l1);
        // G is the derivative of the p^2 matrix in its own eigenbasis. The integral change enters
        // directly, and the change of X from both sides, as g2 and its transpose.
        G = project(dT2, U, U);
        {
            const Vec g2 = project(T2, U, dXC);
            for (int j = 0; j < nq; ++j)
                for (int i = 0; i < nq; ++i) G[i + size_t(nq) * j] += g2[i + size_t(nq) * j] + g2[j + size_t(nq) * i];
        }
        Vec dp(nq);
        // The diagonal of G is the first-order change of each p^2 eigenvalue, which the kinematic
        // factors follow.
        for (int i = 0; i < nq; ++i) dp[i] = G[i + size_t(nq) * i];
        W = coupling(G, p2, nq, tol, 1e-14);
        dC.assign(size_t(nq) * nq, 0.0);
        mm("N", "N", nq, nq, nq, 1.0, C.data(), nq, W.data(), nq, 0.0, dC.data(), nq);
        // dU = dX C + X dC. The copy supplies the first term and beta = 1 adds the second; the
        // next two products build dSU = dS U + S dU in the same way, so their order matters.
        dU = dXC;
        mm("N", "N", l1, nq, nq, 1.0, X.data(), l1, dC.data(), nq, 1.0, dU.data(), l1);
        mm("N", "N", l1, nq, l1, 1.0, dS.data(), l1, U.data(), l1, 0.0, dSU.data(), l1);
        mm("N", "N", l1, nq, l1, 1.0, S.data(), l1, dU.data(), l1, 1.0, dSU.data(), l1);
        // dM: kinematic factors through dp, integrals through dU and their own derivatives.
        Vec dpt = project(dP, U, U), dvt = project(dV, U, U);
        {
            // The change of U on the left gives a1 and a2. PV and V are symmetric, so the change
            // on the right is the transpose, added in the loop.
            const Vec a1 = project(PV, dU, U), a2 = project(V, dU, U);
            for (int j = 0; j < nq; ++j)
                for (int i = 0; i < nq; ++i) {
                    dpt[i + size_t(nq) * j] += a1[i + size_t(nq) * j] + a1[j + size_t(nq) * i];
                    dvt[i + size_t(nq) * j] += a2[i + size_t(nq) * j] + a2[j + size_t(nq) * i];
                }
        }
        double sum = 0;
        for (int j = 0; j < nq; ++j)
            for (int i = 0; i < nq; ++i) {
                const size_t q = i + size_t(nq) * j;
                const RescFactors &fi = f[i], &fj = f[j];
                const double yp = 0.5 * (fi.y1p * fj.y2p + fj.y1p * fi.y2p);
                const double yv = 0.5 * (fi.y1v * fj.y2v + fj.y1v * fi.y2v);
                // Product rule over the four factors of yp: an index i factor changes with dp[i],
                // an index j factor with dp[j]. The line for dyv has the same structure.
                const double dyp = 0.5 * (fi.d1p * dp[i] * fj.y2p + fi.y1p * fj.d2p * dp[j] + fj.d1p * dp[j] * fi.y2p +
                                          fj.y1p * fi.d2p * dp[i]);
                const double dyv = 0.5 * (fi.d1v * dp[i] * fj.y2v + fi.y1v * fj.d2v * dp[j] + fj.d1v * dp[j] * fi.y2v +
                                          fj.y1v * fi.d2v * dp[i]);
                double dm = dyp * pt[q] + yp * dpt[q] + dyv * vt[q] + yv * dvt[q];
                if (i == j) dm += fi.dekin * dp[i];
                sum += A[q] * dm;
            }
        // 2 Tr(dSU^T P SU M) from the two terms with dSU.
        for (size_t q = 0; q < dSU.size(); ++q) sum += 2 * dSU[q] * B[q];
        g[task] += sum;
    }
}

// Driver for the run's own data: reads the matrices of the energy step, puts the derivative
// integrals on unit 30, and lets resc_gradient_terms fetch them one perturbation at a time. Each
// process adds the tasks it took to GRAD.
void rescgx(const double* p, int64_t l2) {
    (void)l2;
    if (RUNOPT.exetyp == "CHECK") return;
    const int nat = INFOA.nat, nc = INFOA.num;
    const bool uncontracted = RELWFN.modeqr % 2 == 1;
    const int b = RELWFN.base;
    Vec cmat;
    if (uncontracted) {
        cmat.resize(size_t(RELWFN.nbfs) * nc);
        daread(IOFILE.idaf, IOFILE.dir(), cmat.data(), int64_t(cmat.size()), b + 19, 0);
        // The derivative integrals below are formed between this call and flipbasis(15), so that
        // their dimension lu is that of the uncontracted matrices read from the dictionary.
        flipbasis(17);
    }
    const int l1 = uncontracted ? RELWFN.nbfs : nc;
    const int64_t lu = int64_t(l1) * (l1 + 1) / 2;
    Vec s(lu), t2(lu), v(lu), pvp(lu);
    daread(IOFILE.idaf, IOFILE.dir(), s.data(), lu, b + 20, 0);
    daread(IOFILE.idaf, IOFILE.dir(), t2.data(), lu, b + 4, 0);
    daread(IOFILE.idaf, IOFILE.dir(), pvp.data(), lu, b + 5, 0);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), lu, b + 6, 0);
    // The record holds 2T, but resc_gradient_terms expects T and doubles it itself.
    for (double& x : t2) x *= 0.5;
    const size_t nd = size_t(3 * nat) * lu;
    // The processes share the shell pairs of the derivative matrices and sum them; each then
    // keeps a whole copy on its own unit-30 file, and the tasks are dealt out.
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 1;
    // Four blocks of 3 NAT records: S, T, pVp, V. dpvpint writes the third one itself, so the
    // block order is tied to its numbering. With NAT = 3 the pVp matrix of task 4, counted from 0,
    // is record 18 + 4 + 1 = 23.
    std::vector<int32_t> ioda(12 * size_t(nat), -1);
    raopen(30, ioda.data(), 0, 12 * nat, lu, -5);
    {
        // The inner scope frees these three arrays, each 3 NAT packed matrices long, before the
        // equally large one for pVp is allocated.
        Vec ds(nd), dt(nd), dv(nd);
        stv_derivative_matrices(ds.data(), dt.data(), dv.data(), lu);
        for (int k = 0; k < 3 * nat; ++k) {
            rawrit(30, ioda.data(), ds.data() + k * lu, lu, k + 1, 0);
            rawrit(30, ioda.data(), dt.data() + k * lu, lu, 3 * nat + k + 1, 0);
            rawrit(30, ioda.data(), dv.data() + k * lu, lu, 9 * nat + k + 1, 0);
        }
    }
    {
        Vec dpvp(nd);
        // No density is passed, since the matrices themselves are wanted. hfpvp goes first because
        // it clears dpvp, and unit 30 must be open by now for dpvpint to write its block.
        hfpvp(nullptr, dpvp.data(), lu);
        dpvpint(nullptr, dpvp.data(), lu, ioda.data());
    }
    if (uncontracted) flipbasis(15);
    // The overlap's eigenpairs and X the energy step left for derivative runs.
    Vec eig, vec, x;
    OverlapEigen kept;
    // dir() counts records from 0 and ifilen from 1. The length test turns away a record left by a
    // run of another dimension.
    const auto written = [&](int r, int64_t len) { return IOFILE.dir()[r - 1] != -1 && DAIOLN.ifilen[r] == len; };
    const int64_t sq = int64_t(l1) * l1;
    // All three must fit, as the vectors and X belong together; otherwise the overlap is
    // diagonalised again.
    const bool have = written(b + 7, l1) && written(b + 8, sq) && written(b + 12, sq);
    if (have) {
        eig.resize(l1), vec.resize(sq), x.resize(sq);
        daread(IOFILE.idaf, IOFILE.dir(), eig.data(), l1, b + 7, 0);
        daread(IOFILE.idaf, IOFILE.dir(), vec.data(), sq, b + 8, 0);
        daread(IOFILE.idaf, IOFILE.dir(), x.data(), sq, b + 12, 0);
        // These are bare pointers into the vectors above, which have to live until the gradient
        // terms are done.
        kept = {eig.data(), vec.data(), x.data()};
    }
    Vec g(3 * nat, 0.0);
    const int nproc = PAR.goparr() ? PAR.nproc : 1;
    const auto load = [&](int task, double* a, double* b2, double* c, double* d) {
        raread(30, ioda.data(), a, lu, task + 1, 0);
        raread(30, ioda.data(), b2, lu, 3 * nat + task + 1, 0);
        // The fourth argument takes pVp and the third takes V, so the record blocks are not read
        // in argument order.
        raread(30, ioda.data(), d, lu, 6 * nat + task + 1, 0);
        raread(30, ioda.data(), c, lu, 9 * nat + task + 1, 0);
    };
    // With dynamic balancing the perturbations come from the shared counter, else in turn by rank.
    const bool dynamic = nproc > 1 && PAR.ibtyp == 1;
    int64_t next = -1;
    RescTaskTake take;
    if (dynamic)
        take = [&](int task) {
            // A new ticket is drawn only when the held one lies behind the current task. Holding
            // 2, a process refuses tasks 0 and 1, takes 2, and draws again at task 3. This relies
            // on the tasks being asked for in rising order.
            if (next < task) pxj_dlbnext(next);
            return next == task;
        };
    // QRTOL acts here as the relative gap below which two eigenvectors are treated as degenerate,
    // not as a displacement.
    resc_gradient_terms(p, l1, s.data(), t2.data(), v.data(), pvp.data(), load, 3 * nat,
                        uncontracted ? cmat.data() : nullptr, nc, RELWFN.qrtol, g.data(), nproc, PAR.me,
                        have ? &kept : nullptr, take);
    if (dynamic) pxj_dlbreset();
    raclos(30, "DELETE");
    PAR.dskwrk = dskwrk;
    for (int k = 0; k < 3 * nat; ++k) GRAD.de[k] += g[k];
}

}  // namespace korvid
