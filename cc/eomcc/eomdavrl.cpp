// Right and left EOM-CCSD vectors of each state together (MEOM 3 and 4): a non-symmetric Davidson
// iteration in a pair of biorthogonal subspaces, right vectors on EOMVEC1/EOMVEC2 with H R on
// EOMHC1/EOMHC2, left vectors on EOMVL1/EOMVL2 with L H on EOMHL1/EOMHL2; and the vector services
// the left solvers share: the ground-state weight, the final normalisations, the preconditioner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eom_internal.h"
#include "cc/eomcc/eomrec.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"

namespace korvid {

namespace eomk {

namespace {
double ddot(int64_t n, const double* x, const double* y) {
    const int m = int(n), one = 1;
    return ddot_(&m, x, &one, y, &one);
}
}  // namespace

// Builds the row that r0 contracts with a right vector: f1 holds the no*nu singles part, vc the
// doubles part in the same i,a,b,j order as the vectors, i running fastest.
GroundRow::GroundRow(int no_, int nu_) : no(no_), nu(nu_) {
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1;
    f1.assign(size_t(n1), 0.0);
    vc.assign(size_t(n2), 0.0);
    ro1(3, no, nu, f1.data());
    Vec v(static_cast<size_t>(n2)), buf(static_cast<size_t>(u * u * o));
    ro2hpp(1, no, nu, buf.data(), v.data());
    // Each element is twice the integral minus the one with a and b exchanged, so v has to stay
    // intact beside vc: values of 0.30 and 0.10 give 0.50 for one element and -0.10 for its
    // partner.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    vc[size_t(i + o * (a + u * (b + u * j)))] =
                        2.0 * v[size_t(i + o * (a + u * (b + u * j)))] - v[size_t(i + o * (b + u * (a + u * j)))];
}

// The vector r must hold its n1 singles first and the n2 doubles straight after. The sum is
// divided by omega, so the excitation energy has to be nonzero.
double GroundRow::r0(const double* r, double omega) const {
    const int64_t n1 = int64_t(f1.size()), n2 = int64_t(vc.size());
    return (2.0 * ddot(n1, f1.data(), r) + ddot(n2, vc.data(), r + n1)) / omega;
}

// Scales r so that r0 squared plus its metric norm has magnitude one. With r0 = 0.6 and a metric
// norm of 3.64, q is 4 and c is 0.5; since r0 is linear in r, the scaled value 0.3 is returned
// without a second contraction.
double biortf1(const GroundRow& row, Vec& r, double omega) {
    const double r0 = row.r0(r.data(), omega);
    Vec w;
    const double q = r0 * r0 + eom_metric(row.no, row.nu, r, r, w);
    // Written as a negated comparison so that a NaN is stopped along with a zero.
    if (!(std::fabs(q) > 0)) zero_norm();
    const double c = 1.0 / std::sqrt(std::fabs(q));
    for (double& e : r) e *= c;
    return r0 * c;
}

// The right vector is normalised first, because the overlap that scales l must be taken with the
// final r. Dividing by the signed q brings <l|r> to +1: for q = -0.5, l is multiplied by -2. The
// r0 term does not enter this overlap.
double biortf2(const GroundRow& row, Vec& r, Vec& l, double omega) {
    const double r0 = biortf1(row, r, omega);
    Vec w;
    const double q = eom_metric(row.no, row.nu, l, r, w);
    if (!(std::fabs(q) > 0)) zero_norm();
    for (double& e : l) e /= q;
    return r0;
}

// Divides v in place by shift minus the diagonal: 0.01 with shift 0.4 and diagonal 0.9 becomes
// -0.02. Elements whose denominator is below 1.0e-10 in size are zeroed, not divided, and their
// number is returned for the caller to add up.
int64_t precondition(int64_t n, double shift, const double* diag, double* v) {
    int64_t skipped = 0;
    for (int64_t p = 0; p < n; ++p) {
        const double den = shift - diag[p];
        if (std::fabs(den) < 1.0e-10) {
            v[p] = 0.0;
            ++skipped;
        } else {
            v[p] /= den;
        }
    }
    return skipped;
}

void skipped_note(int64_t skipped) {
    if (skipped > 0)
        fwrite(IOFILE.iw,
               "(1X,'NOTE:',I8,' CORRECTION ELEMENT(S) WITH A ZERO PRECONDITIONER DENOMINATOR WERE LEFT OUT')",
               skipped);
}

// Ties the hold to a scope, so the release also runs on an early return.
SigmaRelease::SigmaRelease() { eom_sigma_hold(); }
SigmaRelease::~SigmaRelease() { eom_sigma_release(); }

// Expects singles followed by doubles in x. Printed indices count from 1, with virtuals numbered
// after the occupied orbitals: for no = 5, a = 0 is listed as 6.
void list_amplitudes(int no, int nu, const double* x, const char* s1, const char* s2) {
    const int iw = IOFILE.iw;
    const int64_t o = no, u = nu, n1 = o * u;
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i)
            if (std::fabs(x[i + o * a]) > 0.05)
                fwrite(iw, "(1X,A,F15.10,' FOR   I -> A   =',2I5)", std::string(s1), x[i + o * a], int(i + 1),
                       int(a + 1 + no));
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    const double v = x[n1 + i + o * (a + u * (b + u * j))];
                    if (std::fabs(v) > 0.05)
                        fwrite(iw, "(1X,A,F15.10,' FOR I,J -> A,B =',4I5)", std::string(s2), v, int(i + 1), int(j + 1),
                               int(a + 1 + no), int(b + 1 + no));
                }
}

// Callers go on to use the norm with no test of their own after this call, so it must end the run.
void zero_norm() {
    fwrite(IOFILE.iw, "(1X,'EOM-CCSD: A VECTOR OF ZERO NORM CANNOT BE NORMALISED; THE SUBSPACE IS EXHAUSTED.')");
    abrt();
}

}  // namespace eomk

using namespace eomk;

namespace {

constexpr double kEv = 27.2113957;
constexpr double kTolImag = 1.0e-7;
// Squared before use, because it is compared with <l|r>, which scales with the lengths of both
// vectors.
constexpr double kDependent = 1.0e-8;

// The four stored kinds: right vectors, left vectors, H R, L H.
struct Pairs {
    // Keep r first: members are initialised in declaration order, and the other three stores take
    // their record sizes from it.
    Store r, l, hr, lh;
    Pairs(int no, int nu)
        : r(EOMFIL.unit[1], EOMFIL.unit[2], int64_t(no) * nu, int64_t(no) * nu * no * nu),
          l(EOMMAR.unit[0], EOMMAR.unit[1], r.n1, r.n2),
          hr(EOMFIL.unit[3], EOMFIL.unit[4], r.n1, r.n2),
          lh(EOMMAR.unit[2], EOMMAR.unit[3], r.n1, r.n2) {}
};

double vdot(const Vec& x, const double* y) {
    const int m = int(x.size()), one = 1;
    return ddot_(&m, x.data(), &one, y, &one);
}
// The length comes from y, so x must supply at least that many elements.
void vaxpy(double a, const double* x, Vec& y) {
    const int m = int(y.size()), one = 1;
    daxpy_(&m, &a, x, &one, y.data(), &one);
}

// x biorthogonalised against the first nv pairs (side 1: a right vector, the overlap with each left
// partner removes its right vector; side 2 the other way), the metric image renewed after each
// step; returns the metric norm of x on entry. x is not normalised here.
double ort3rl(int no, int nu, int64_t nv, Vec& x, int side, const Pairs& p, Vec& y, Vec& t) {
    y = x;
    spinka(no, nu, y.data());
    // The clamp keeps a slightly negative metric product, as rounding can give, out of the square
    // root.
    const double xnorm = std::sqrt(std::max(0.0, vdot(x, y.data())));
    const Store& partner = side == 1 ? p.l : p.r;
    const Store& same = side == 1 ? p.r : p.l;
    for (int64_t l = 1; l <= nv; ++l) {
        // Both reads share t as their buffer, so the overlap must be finished before the second
        // read.
        const double m = vdot(y, partner.at(l, t));
        vaxpy(-m, same.at(l, t), x);
        // Later overlaps are taken with the already reduced x, which limits the build-up of
        // rounding error over a long subspace.
        y = x;
        spinka(no, nu, y.data());
    }
    return xnorm;
}

// Scale r and l by 1/sqrt(|<l|r>|), the sign going to l, so that <l|r> = 1; false when <l|r>
// vanishes (the pair lies in the subspace).
bool pair_normalise(int no, int nu, Vec& r, Vec& l, Vec& w) {
    const double q = eom_metric(no, nu, l, r, w);
    if (!(std::fabs(q) > kDependent * kDependent)) return false;
    const double c = 1.0 / std::sqrt(std::fabs(q));
    for (double& e : r) e *= c;
    for (double& e : l) e *= q < 0 ? -c : c;
    return true;
}

}  // namespace

// Solves the roots one after another. Each pass adds one right and left pair, extends the
// projected matrix, picks the eigenpair that follows the current root, and turns its two residuals
// into the next pair. With fresh set, each root starts an empty subspace; otherwise the pairs of
// converged roots stay and later roots build on them.
void davidsonrl(double ecc, double& eout, int no, int nu, const double* eo, const double* ev, bool fresh) {
    // Declared first so that it is destroyed last, after the stores.
    const SigmaRelease release;
    const int iw = IOFILE.iw;
    Pairs p(no, nu);
    const int64_t n = p.r.n, n1 = p.r.n1;
    const int nstot = EOMINF.nstot, maxeom = EOMINF.maxeom;
    // Upper bound on the subspace when it is kept across roots, since a root adds at most maxeom
    // pairs: 4 roots of 30 iterations need 120. The floor of 1 keeps the arrays non-empty for
    // nstot = 0.
    const int64_t ldim = std::max<int64_t>(1, int64_t(nstot) * maxeom);
    // The four stores are cached together or not at all.
    if (4 * (ldim + 2) * n <= gotfm()) {
        p.r.cache(ldim + 1);
        p.l.cache(ldim + 1);
        p.hr.cache(ldim + 1);
        p.lh.cache(ldim + 1);
    }
    const double cvg = EOMPAR.cvgeom;
    auto& w = EOMWFE;
    w.excen.fill(0.0);
    w.r0gs.fill(0.0);
    for (int k = 0; k < MXEOMST; ++k) w.resa[size_t(k)] = w.resb[size_t(k)] = 0.0;
    w.iconv.fill(0);
    w.iorder.fill(0);
    w.irpcnv.fill(0);
    w.ilconv.fill(0);
    const GroundRow row(no, nu);
    Vec diag(static_cast<size_t>(n)), rv(static_cast<size_t>(n)), lv(rv), rn(rv), ln(rv), y(rv), t(rv);
    rccfl(EOMFIL.unit[9], 1, n, diag.data());
    // On both units record 2 holds the current estimate of the root being solved, and finished
    // state number m goes to record m + 2.
    const int ramp = EOMFIL.unit[7], lvec = EOMMAR.unit[4];

    if (nstot > 0) fwrite(iw, "(/,7X,'RESULTS  OF  THE  EOM-CCSD   ITERATIONS')");
    // Column-major with leading dimension ldim, so the matrix can grow without moving elements. gs
    // carries the finished part from one iteration to the next and, unless fresh, from one root to
    // the next.
    Vec g(static_cast<size_t>(ldim * ldim), 0.0), gs(g);
    int64_t nv = 0, skipped = 0;
    int done = 0, unconverged = 0;
    for (int k = 1; k <= nstot; ++k) {
        fwrite(iw,
               "(/,1X,'SOLVING FOR ROOT NUMBER',I5,' ...',/,1X,'        TOT        EXCITATION ENERGY',10X,"
               "'AMPLITUDE',/,1X,'   ITR  ITR      HARTREE         EV           ','CONVERG.')",
               k);
        ++nv;
        if (fresh) {
            nv = 1;
            std::fill(g.begin(), g.end(), 0.0);
            std::fill(gs.begin(), gs.end(), 0.0);
        }
        rstar(k, n, rv.data());
        // The left guess starts as a copy of the right one; from here on the two develop
        // separately.
        lv = rv;
        if (!pair_normalise(no, nu, rv, lv, y)) zero_norm();
        // Saved before the projection below, so that the first root selection compares with the
        // whole guess and not just the part outside the subspace.
        wccfl(ramp, 2, n, rv.data());
        wccfl(lvec, 2, n, lv.data());
        if (!fresh && nv > 1) {
            ort3rl(no, nu, nv - 1, rv, 1, p, y, t);
            ort3rl(no, nu, nv - 1, lv, 2, p, y, t);
            // A guess the subspace of the earlier roots already holds cannot start a root.
            if (!pair_normalise(no, nu, rv, lv, y)) zero_norm();
        }
        p.r.write(nv, rv.data());
        p.l.write(nv, lv.data());

        double omega = 0;
        bool converged = false;
        int itr = 1;
        for (;; ++itr) {
            chc1(int(nv), no, nu, eo, ev);
            chc2(int(nv), no, nu, eo, ev);
            // The sigma routines are given the vector number and not the store, so the store must
            // drop what it holds for nv before the record is read. The same number comes round
            // again when a subspace is restarted.
            p.hr.forget(nv);
            lhl1(int(nv), no, nu, eo, ev);
            lhl2(int(nv), no, nu, eo, ev);
            p.lh.forget(nv);
            // G(i,j) = <L_i|H R_j>: the new row and column, the rest kept in GS.
            g = gs;
            {
                // Only overlaps involving the new pair are computed, as older vectors do not
                // change: at nv = 3 these are row 3 and column 3, and the 2 x 2 block stays. The
                // metric is applied to a private copy because spinka works in place and the stored
                // vector must not change.
                Vec lnv(static_cast<size_t>(n)), hnv(static_cast<size_t>(n));
                const double* lp = p.l.at(nv, lnv);
                Vec limg(lp, lp + n);
                spinka(no, nu, limg.data());
                for (int64_t j = 1; j <= nv; ++j) g[size_t(nv - 1 + ldim * (j - 1))] = vdot(limg, p.hr.at(j, t));
                const double* hp = p.hr.at(nv, hnv);
                Vec himg(hp, hp + n);
                spinka(no, nu, himg.data());
                for (int64_t j = 1; j <= nv; ++j) g[size_t(j - 1 + ldim * (nv - 1))] = vdot(himg, p.l.at(j, t));
            }
            gs = g;
            // Both eigenvector sets of the leading nv x nv block.
            const int d = int(nv), lwork = 4 * int(ldim);
            // The block is packed into its own nv x nv array, since dgeev destroys its input and g
            // is still needed.
            Vec a(size_t(nv) * size_t(nv)), wr(static_cast<size_t>(nv)), wi(static_cast<size_t>(nv)),
                vl(size_t(nv) * size_t(nv)), vr(size_t(nv) * size_t(nv)), work(size_t(lwork) + 4 * size_t(nv));
            for (int64_t jj = 0; jj < nv; ++jj)
                for (int64_t ii = 0; ii < nv; ++ii) a[size_t(ii + nv * jj)] = g[size_t(ii + ldim * jj)];
            int info = 0;
            const int lw = int(work.size());
            dgeev_("V", "V", &d, a.data(), &d, wr.data(), wi.data(), vl.data(), &d, vr.data(), &d, work.data(), &lw,
                   &info);
            if (info != 0) {
                lwrite(iw, "EOMCCSD SOLVER ERROR INFO:", info);
                abrt();
            }
            // The root: the real eigenpair whose right vector overlaps most with the reference.
            rccfl(ramp, 2, n, y.data());
            std::vector<double> ov(static_cast<size_t>(nv));
            // Plain dot products with the basis vectors, from which the overlap with any candidate
            // follows without forming its full-length vector.
            for (int64_t j = 1; j <= nv; ++j) ov[size_t(j - 1)] = vdot(y, p.r.at(j, t));
            int64_t m = 0;
            double best = 0;
            for (int64_t c = 0; c < nv; ++c) {
                // For a complex pair dgeev puts real and imaginary parts in neighbouring columns,
                // so such a column is not an eigenvector by itself.
                if (std::fabs(wi[size_t(c)]) > kTolImag) continue;
                double x = 0;
                // With ov = (0.9, 0.1), the column (0.6, 0.8) gives 0.62 and (0.8, -0.6) gives
                // 0.66, so the second is chosen whatever the order of the eigenvalues.
                for (int64_t j = 0; j < nv; ++j) x += ov[size_t(j)] * vr[size_t(j + nv * c)];
                if (std::fabs(x) > best) {
                    best = std::fabs(x);
                    m = c;
                }
            }
            omega = wr[size_t(m)];
            std::fill(rn.begin(), rn.end(), 0.0);
            std::fill(ln.begin(), ln.end(), 0.0);
            for (int64_t j = 1; j <= nv; ++j) {
                vaxpy(vr[size_t(j - 1 + nv * m)], p.r.at(j, t), rn);
                vaxpy(vl[size_t(j - 1 + nv * m)], p.l.at(j, t), ln);
            }
            // Must be saved here, because rn and ln are turned into residuals next. These records
            // serve as the reference of the next iteration and as the source of the final state.
            wccfl(ramp, 2, n, rn.data());
            wccfl(lvec, 2, n, ln.data());
            // Residuals and their preconditioned corrections.
            for (double& e : rn) e *= -omega;
            for (double& e : ln) e *= -omega;
            // By linearity the images of the new estimates are the same combinations of stored
            // images, so the residuals need no further sigma build.
            for (int64_t j = 1; j <= nv; ++j) {
                vaxpy(vr[size_t(j - 1 + nv * m)], p.hr.at(j, t), rn);
                vaxpy(vl[size_t(j - 1 + nv * m)], p.lh.at(j, t), ln);
            }
            skipped += precondition(n, omega, diag.data(), rn.data());
            skipped += precondition(n, omega, diag.data(), ln.data());
            const double xr = ort3rl(no, nu, nv, rn, 1, p, y, t);
            const double xl = ort3rl(no, nu, nv, ln, 2, p, y, t);
            // The norms are those of the preconditioned residuals before projection, and the
            // larger one decides, so both sides must meet the threshold.
            const double conv = std::max(xr, xl);
            rv = rn;
            lv = ln;
            // A correction pair inside the subspace: the subspace holds the root exactly.
            const bool dependent = !pair_normalise(no, nu, rn, ln, y);
            fwrite(iw, "(1X,2I5,3F15.9)", itr, int(nv), omega, omega * kEv, conv);
            flshbf(iw);
            if (cvg >= conv || dependent) {
                converged = true;
                break;
            }
            if (itr >= maxeom) break;
            // The new pair goes in behind the current ones, and nv is raised only afterwards; the
            // next pass then builds its images and its row and column of G.
            p.r.write(nv + 1, rn.data());
            p.l.write(nv + 1, ln.data());
            ++nv;
        }

        char lab[3] = {' ', ' ', ' '};
        if (!converged) {
            fwrite(iw, "(/,1X,'* * * UWAGA! * * * THIS STATE DID NOT CONVERGE.')");
            ++unconverged;
            if (!fresh) {
                // Takes out all pairs of the failed root, so later roots do not build on them. A
                // root that began at nv = 11 and stopped at iteration 30 has nv = 40, which
                // returns to 10; the rows and columns beyond are then cleared.
                nv -= itr;
                for (int64_t jj = 0; jj < ldim; ++jj)
                    for (int64_t ii = 0; ii < ldim; ++ii)
                        if (ii >= nv || jj >= nv) g[size_t(ii + ldim * jj)] = gs[size_t(ii + ldim * jj)] = 0.0;
            }
            fixsym(no, nu, rn.data(), rn.data() + n1, lab);
            fwrite(iw, "(1X,'SYMMETRY OF THE STATE: ',A3)", std::string(lab, 3));
        }
        // Counts unconverged roots too, so the record numbers below stay in step with k.
        ++done;
        // Read back from file because rn and ln now hold corrections, not the state.
        rccfl(ramp, 2, n, rv.data());
        rccfl(lvec, 2, n, lv.data());
        const double r0 = biortf2(row, rv, lv, omega);
        wccfl(ramp, done + 2, n, rv.data());
        wccfl(lvec, done + 2, n, lv.data());
        if (converged) {
            fixsym(no, nu, rv.data(), rv.data() + n1, lab);
            fwrite(iw, "(1X,'SYMMETRY OF THE STATE: ',A3)", std::string(lab, 3));
        }
        const size_t s = size_t(k - 1);
        w.symlab[s] = {lab[0], lab[1], lab[2]};
        w.iconv[s] = w.irpcnv[s] = w.ilconv[s] = converged ? 1 : 0;
        w.excen[s] = w.resb[s] = omega;
        w.r0gs[s] = w.resa[s] = r0;
        fwrite(iw, "(1X,'THE LARGEST RIGHT AND LEFT S AND D AMPLITUDES',' FOR THIS ROOT ARE')");
        list_amplitudes(no, nu, rv.data(), "R1=", "R2=");
        fwrite(iw, "(1X)");
        list_amplitudes(no, nu, lv.data(), "L1=", "L2=");
        fwrite(iw, "(1X,'GROUND STATE''S WEIGHT R0 = ',F15.10)", r0);
        fwrite(iw, "(1X,'REL DIAGNOSTIC (R1*R1 + 2*R2*R2): ',F8.3)", aelkk(no, nu, rv.data(), rv.data() + n1));
        // omega is relative to the ground state, so ecc is added to give the total.
        fwrite(iw, "(1X,'THE TOTAL ENERGY OF ROOT',I4,' IS E(EOM-CCSD) =',F20.10)", done, ecc + omega);
    }
    skipped_note(skipped);
    w.nrdone = done;
    w.nuncnv = unconverged;
    eom_summary(nstot, ecc, eout);
    if (unconverged > 0) eom_halted(unconverged, nstot);
}

}  // namespace korvid
