// Left vectors by subspace extrapolation: the ground-state lambda equations l H-bar + b = 0 (b the
// ground-state row of H-bar: F1 and the integrals v) as a least-squares problem over the span of
// the directions, and the left eigenvectors of the converged right states at their excitation
// energy, l (H-bar - omega0) = 0, from the small problem of the shifted products. Directions on
// EOMVL1/EOMVL2, their products on EOMHL1/EOMHL2, the current solution and its product on EOMLVEC
// records 1 and 2.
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
#include "core/lu.h"
#include "core/pool.h"
#include "core/run.h"

namespace korvid {

using namespace eomk;

namespace {

double vdot(const Vec& x, const double* y) {
    const int m = int(x.size()), one = 1;
    return ddot_(&m, x.data(), &one, y, &one);
}
void vaxpy(double a, const double* x, Vec& y) {
    const int m = int(y.size()), one = 1;
    daxpy_(&m, &a, x, &one, y.data(), &one);
}

// Both solvers use these two stores: l for the directions, lh for their products, each vector
// being the singles followed by the doubles. l has to stay declared first, because members are
// initialised in declaration order and lh takes its sizes from l.
struct Left {
    Store l, lh;
    Left(int no, int nu)
        : l(EOMMAR.unit[0], EOMMAR.unit[1], int64_t(no) * nu, int64_t(no) * nu * no * nu),
          lh(EOMMAR.unit[2], EOMMAR.unit[3], l.n1, l.n2) {
        // One size covers whichever solver has the larger limit. With maxeom 30 and mxdiis 10, md
        // is 31, and the test below compares 2 * 32 * n elements, the 2 counting the two stores,
        // so either both are cached or neither.
        const int64_t md = std::max<int64_t>(EOMINF.maxeom, CCRLE.mxdiis) + 1;
        if (2 * (md + 1) * l.n <= gotfm()) {
            l.cache(md);
            lh.cache(md);
        }
    }
};

// x orthogonalised against directions 1..nv (x -= <x|L_j> L_j, the metric image renewed after each
// step); returns the metric norm of x on entry.
double ortdiis(int no, int nu, int64_t nv, Vec& x, const Store& l, Vec& y, Vec& t) {
    // y is kept as the metric image of the current x, so a plain dot product with y is a metric
    // product. The norm is taken before any subtraction, because the callers' convergence tests
    // need the size of the whole correction, not of the part outside the subspace.
    y = x;
    spinka(no, nu, y.data());
    const double xnorm = std::sqrt(std::fabs(vdot(x, y.data())));
    for (int64_t j = 1; j <= nv; ++j) {
        // The coefficient is not divided by the norm of L_j, so the projection is exact only for
        // directions of unit metric norm. leftdiish scales its new directions that way; lambdiis
        // stores them unscaled, and the minimum it solves for depends only on their span.
        vaxpy(-vdot(y, l.at(j, t)), l.at(j, t), x);
        y = x;
        spinka(no, nu, y.data());
    }
    return xnorm;
}

// The left product of direction nv written by the files (lhl2 after lhl1), minus shift times it.
void product(int64_t nv, int no, int nu, const double* eo, const double* ev, double shift, const Left& s, Vec& t) {
    // Both calls take direction nv from the files, so the caller must have written it through s.l
    // first. lhl2 adds to the singles record that lhl1 leaves, which fixes their order.
    lhl1(int(nv), no, nu, eo, ev);
    lhl2(int(nv), no, nu, eo, ev);
    // The files were written without going through lh, so a cached copy of this record would be
    // stale and must be dropped before the next read.
    s.lh.forget(nv);
    if (shift == 0.0) return;
    Vec x(static_cast<size_t>(s.l.n));
    s.lh.read(nv, x.data());
    vaxpy(-shift, s.l.at(nv, t), x);
    s.lh.write(nv, x.data());
}

// Both solvers start at nv = 1 and add a direction only while nv + 1 <= md. With md = 1 the inner
// loop would never run, done would stay false and the outer loop would never end.
void refuse_small_subspace(const char* what, int md) {
    fwrite(IOFILE.iw,
           "(/,1X,'*** ERROR: THE ',A,' SUBSPACE HOLDS',I3,' VECTORS; AT LEAST 2 ARE NEEDED',"
           "' FOR ANY DIRECTION TO BE ADDED ***')",
           std::string(what), md);
    abrt();
}

}  // namespace

// Reads back the vector lambdiis stored, so lambdiis must have run before. l needs room for n1 +
// n1*n1 elements, singles first.
void eom_lambda(int no, int nu, double* l) {
    const int64_t n1 = int64_t(no) * nu;
    ro1(5, no, nu, l);
    ro2(8, no, nu, l + n1);
}

// Each step turns the residual l H-bar + b into a new direction, then takes the combination of all
// directions with the smallest residual. Returns lamcnv, which is 1 once the correction norm falls
// below cvgeom. At the iteration limit the last vector is still saved and listed before the run is
// stopped.
int lambdiis(int no, int nu, const double* eo, const double* ev) {
    const SigmaRelease release;
    const int iw = IOFILE.iw;
    const int md = CCRLE.mxdiis, maxeom = EOMINF.maxeom;
    if (md < 2) refuse_small_subspace("LAMBDA-DIIS (MXDIIS OF $CCINP)", md);
    const Left s(no, nu);
    const int64_t n = s.l.n, n1 = s.l.n1;
    const int lvec = EOMMAR.unit[4];
    const double cvg = EOMPAR.cvgeom;
    fwrite(iw,
           "(/,1X,'SOLVING FOR THE GROUND STATE''S LAMBDA VECTOR',' (LEFT EIGENSTATE) USING DIIS',/,/,3X,"
           "'ITR       CONVERG.')");
    EOMWFE.lamcnv = 0;

    // b = (F1, v); the orbital-energy denominators of the singles and doubles.
    Vec b(static_cast<size_t>(n)), den(static_cast<size_t>(n)), l(b), sig(b), r(b), y(b), t(b);
    {
        ro1(3, no, nu, b.data());
        Vec buf(static_cast<size_t>(int64_t(nu) * nu * no));
        ro2hpp(1, no, nu, buf.data(), b.data() + n1);
        const int64_t o = no, u = nu;
        for (int64_t j = 0; j < o; ++j)
            for (int64_t bb = 0; bb < u; ++bb)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) {
                        // The singles are set once, in the first pass over the outer pair. With no
                        // = 2 and nu = 3 they fill den[0..5], and the double i=1, a=2, b=0, j=1
                        // goes to 6 + 1 + 2*(2 + 3*3) = 29.
                        if (j == 0 && bb == 0) den[size_t(i + o * a)] = ev[a] - eo[i];
                        den[size_t(n1 + i + o * (a + u * (bb + u * j)))] = ev[a] + ev[bb] - eo[i] - eo[j];
                    }
    }
    // Start: l = t.
    ro1(1, no, nu, l.data());
    ro2(1, no, nu, l.data() + n1);
    wccfl(lvec, 1, n, l.data());
    s.l.write(1, l.data());
    product(1, no, nu, eo, ev, 0.0, s, t);
    s.lh.read(1, sig.data());
    wccfl(lvec, 2, n, sig.data());

    Vec bm, rhs, rs, bs, c;
    int itr = 1;
    int64_t skipped = 0;
    bool stop = false, done = false;
    while (!done) {
        // A cycle of the subspace, from the current solution.
        int64_t nv = 1;
        // A full subspace collapses to the current solution, which becomes direction 1. Its
        // product comes from record 2, so a restart costs no new product. itr keeps counting
        // across cycles.
        rccfl(lvec, 1, n, l.data());
        rccfl(lvec, 2, n, sig.data());
        s.l.write(1, l.data());
        s.lh.write(1, sig.data());
        bs.assign(size_t(md) * size_t(md), 0.0);
        rs.assign(size_t(md), 0.0);
        bs[0] = vdot(sig, sig.data());
        rs[0] = -vdot(b, sig.data());
        for (; nv + 1 <= md;) {
            r = sig;
            vaxpy(1.0, b.data(), r);
            skipped += precondition(n, 0.0, den.data(), r.data());
            const double conv = ortdiis(no, nu, nv, r, s.l, y, t);
            fwrite(iw, "(1X,I5,F15.9)", itr, conv);
            flshbf(iw);
            if (conv < cvg) {
                rccfl(lvec, 1, n, l.data());
                EOMWFE.lamcnv = 1;
                done = true;
                break;
            }
            ++nv;
            s.l.write(nv, r.data());
            product(nv, no, nu, eo, ev, 0.0, s, t);
            const double* snv = s.lh.at(nv, t);
            // Every at call is handed the same buffer t, so the new product is copied out before
            // the loop asks for the others.
            Vec sv(snv, snv + n);
            for (int64_t j = 1; j <= nv; ++j) {
                const double x = vdot(sv, s.lh.at(j, t));
                bs[size_t(nv - 1 + md * (j - 1))] = bs[size_t(j - 1 + md * (nv - 1))] = x;
            }
            rs[size_t(nv - 1)] = -vdot(b, sv.data());
            // The normal equations of min |sum c_j sigma_j + b| over the span.
            const int d = int(nv);
            // The factorisation overwrites its matrix and is told a leading dimension of nv, so
            // the block is packed into bm and bs stays intact for the next step.
            bm.assign(size_t(nv) * size_t(nv), 0.0);
            for (int64_t jj = 0; jj < nv; ++jj)
                for (int64_t ii = 0; ii < nv; ++ii) bm[size_t(ii + nv * jj)] = bs[size_t(ii + md * jj)];
            c.assign(rs.begin(), rs.begin() + nv);
            std::vector<int> ipvt(static_cast<size_t>(nv));
            int info = 0;
            dgefa(bm.data(), d, d, ipvt.data(), info);
            if (info == 0) dgesl(bm.data(), d, d, ipvt.data(), c.data(), 0);
            if (info != 0) {
                lwrite(iw, "PROBLEMS WITH SOLVING LAMBDA-DIIS EQ.");
                flshbf(iw);
                abrt();
            }
            // The product is linear in l, so the same coefficients give the new solution and its
            // product without another call to product. Both are saved at every step, so a restart
            // finds the latest pair.
            std::fill(l.begin(), l.end(), 0.0);
            std::fill(sig.begin(), sig.end(), 0.0);
            for (int64_t j = 1; j <= nv; ++j) {
                vaxpy(c[size_t(j - 1)], s.l.at(j, t), l);
                vaxpy(c[size_t(j - 1)], s.lh.at(j, t), sig);
            }
            wccfl(lvec, 1, n, l.data());
            wccfl(lvec, 2, n, sig.data());
            // itr starts at 1, so with maxeom = 30 the solver gives up after the 30th added
            // direction.
            if (++itr > maxeom) {
                fwrite(iw, "(/,1X,'* * * UWAGA! * * * THIS STATE DID NOT CONVERGE.')");
                stop = done = true;
                break;
            }
        }
    }
    skipped_note(skipped);
    wo1(5, no, nu, l.data());
    wo2(8, no, nu, l.data() + n1);
    fwrite(iw, "(1X,'SYMMETRY OF THE GROUND STATE LEFT EIGENSTATE: ',A3)", std::string(EOMSYM.names[0].data(), 3));
    fwrite(iw, "(1X,'THE LARGEST LA1 AND LA2 AMPLITUDES FOR THIS ROOT ARE')");
    list_amplitudes(no, nu, l.data(), "LA1=", "LA2=");
    if (stop) {
        eom_advice();
        abrt();
    }
    return EOMWFE.lamcnv;
}

// Treats the converged right states one by one. The products carry the shift -omega0, so the
// wanted root of the small problem lies near zero, and the right vector serves as the first guess.
// A state that reaches the iteration limit does not end the loop: the remaining states are still
// solved and the run stops afterwards.
void leftdiish(int no, int nu, const double* eo, const double* ev) {
    const SigmaRelease release;
    const int iw = IOFILE.iw;
    // The subspace size equals the iteration limit, so a state restarts at most once: with maxeom
    // = 30, 29 steps fill the subspace and the 30th, after the restart, is the last.
    const int md = EOMINF.maxeom, maxeom = EOMINF.maxeom;
    if (md < 2) refuse_small_subspace("LEFT-STATE (MAXEOM OF $EOMINP)", md);
    const Left s(no, nu);
    const int64_t n = s.l.n, n1 = s.l.n1;
    const int lvec = EOMMAR.unit[4], ramp = EOMFIL.unit[7];
    const double cvg = EOMPAR.cvgeom;
    const GroundRow row(no, nu);
    EOMWFE.ilconv.fill(0);
    fwrite(iw,
           "(/,/,/,/,7X,'DIIS PROCEDURE FOR LEFT EOMCCSD PROBLEM',/,/,/,7X,'RESULTS  OF  THE  LEFT EOMCCSD VECTOR "
           "ITERATIONS',/,/,7X,'SOLVING LEFT VECTOR')");
    Vec diag(static_cast<size_t>(n)), rv(diag), l(diag), sig(diag), r(diag), y(diag), t(diag);
    rccfl(EOMFIL.unit[9], 1, n, diag.data());
    bool stop = false;
    int64_t skipped = 0;
    for (int k = 1; k <= EOMINF.nstot; ++k) {
        const size_t ks = size_t(k - 1);
        if (EOMWFE.irpcnv[ks] != 1) continue;
        const double omega0 = EOMWFE.resb[ks];
        double lambda = 0.0;
        int itr = 1;
        fwrite(iw, "(/,/,2X,'EXCIT. ENERGY',F15.9,1X,'SYMMETRY:',1X,A3)", omega0,
               std::string(EOMWFE.symlab[ks].data(), 3));
        fwrite(iw, "(1X,'ITR      CONVERG.')");
        const int64_t rrec = EOMINF.meom == 2 ? k : k + 2;
        rccfl(ramp, rrec, n, rv.data());
        // The right vector starts the left one, normalised in the metric (the scale of l is set at the end).
        l = rv;
        {
            const double q = eom_metric(no, nu, l, l, y);
            // The negated test also catches NaN, which a plain q <= 0 would let through.
            if (!(q > 0)) zero_norm();
            for (double& e : l) e /= std::sqrt(q);
        }
        wccfl(lvec, 1, n, l.data());
        s.l.write(1, l.data());
        product(1, no, nu, eo, ev, omega0, s, t);
        s.lh.read(1, sig.data());
        wccfl(lvec, 2, n, sig.data());
        bool done = false;
        Vec bs, bm, wr, wi, vl, work;
        while (!done) {
            int64_t nv = 1;
            rccfl(lvec, 1, n, l.data());
            rccfl(lvec, 2, n, sig.data());
            s.l.write(1, l.data());
            s.lh.write(1, sig.data());
            bs.assign(size_t(md) * size_t(md), 0.0);
            {
                Vec img = l;
                spinka(no, nu, img.data());
                bs[0] = vdot(img, sig.data());
            }
            for (; nv + 1 <= md;) {
                // -sigma(p) / (lambda - (omega0 - D(p))).
                r = sig;
                // With omega0 = 0.5, lambda = 0.1 and D = 0.9 the divisor is 0.1 - (0.5 - 0.9) =
                // 0.5, so a sigma element of 0.02 becomes -0.04.
                skipped += precondition(n, omega0 - lambda, diag.data(), r.data());
                const double conv = ortdiis(no, nu, nv, r, s.l, y, t);
                fwrite(iw, "(1X,I5,F15.9)", itr, conv);
                flshbf(iw);
                if (conv < cvg) {
                    EOMWFE.ilconv[ks] = 1;
                    done = true;
                    break;
                }
                {
                    const double q = eom_metric(no, nu, r, r, y);
                    if (!(q > 0)) {
                        // The correction lies in the subspace: the subspace holds the left vector.
                        EOMWFE.ilconv[ks] = 1;
                        done = true;
                        break;
                    }
                    // Orthogonal directions of unit metric norm have a unit overlap matrix, which
                    // is what allows B to be solved as a standard eigenproblem.
                    for (double& e : r) e /= std::sqrt(q);
                }
                ++nv;
                s.l.write(nv, r.data());
                product(nv, no, nu, eo, ev, omega0, s, t);
                // B(i,j) = <sigma_i|L_j>: the new row and column.
                {
                    const double* sp = s.lh.at(nv, t);
                    // H-bar is not symmetric, so the row <sigma_nv|L_j> and the column
                    // <L_nv|sigma_j> are computed separately. spinka works in place and t is
                    // reused in the loops, so the metric is applied to copies.
                    Vec simg(sp, sp + n);
                    spinka(no, nu, simg.data());
                    for (int64_t j = 1; j <= nv; ++j) bs[size_t(nv - 1 + md * (j - 1))] = vdot(simg, s.l.at(j, t));
                    const double* lp = s.l.at(nv, t);
                    Vec limg(lp, lp + n);
                    spinka(no, nu, limg.data());
                    for (int64_t j = 1; j <= nv; ++j) bs[size_t(j - 1 + md * (nv - 1))] = vdot(limg, s.lh.at(j, t));
                }
                // Left eigenvectors of the leading block (the rest of B holds 10000 on its diagonal
                // and gives eigenvectors without a first component, which are never chosen).
                const int d = int(nv), one = 1;
                bm.assign(size_t(nv) * size_t(nv), 0.0);
                for (int64_t jj = 0; jj < nv; ++jj)
                    for (int64_t ii = 0; ii < nv; ++ii) bm[size_t(ii + nv * jj)] = bs[size_t(ii + md * jj)];
                wr.assign(size_t(nv), 0.0);
                wi.assign(size_t(nv), 0.0);
                vl.assign(size_t(nv) * size_t(nv), 0.0);
                work.assign(size_t(4 * nv + 8), 0.0);
                double vrdummy = 0;
                int info = 0;
                const int lw = int(work.size());
                dgeev_("V", "N", &d, bm.data(), &d, wr.data(), wi.data(), vl.data(), &d, &vrdummy, &one, work.data(),
                       &lw, &info);
                if (info != 0) {
                    lwrite(iw, "EOMCCSD SOLVER ERROR INFO:", info);
                    abrt();
                }
                // The first component is the weight of direction 1, the vector this cycle started
                // from, so the choice follows the state rather than the lowest root. First
                // components 0.2, -0.9 and 0.4 give m = 1. m stays -1 when no component compares
                // greater than zero.
                int64_t m = -1;
                double best = 0;
                for (int64_t q = 0; q < nv; ++q)
                    if (std::fabs(vl[size_t(nv * q)]) > best) {
                        best = std::fabs(vl[size_t(nv * q)]);
                        m = q;
                    }
                if (m < 0) {
                    lwrite(iw, "PROBLEM WITH SORTING IN LEFTDIIS");
                    abrt();
                }
                lambda = wr[size_t(m)];
                std::fill(l.begin(), l.end(), 0.0);
                std::fill(sig.begin(), sig.end(), 0.0);
                // dgeev returns vectors of unit Euclidean length, so for a real root l keeps its
                // unit metric norm and can open the next cycle without rescaling.
                for (int64_t j = 1; j <= nv; ++j) {
                    vaxpy(vl[size_t(j - 1 + nv * m)], s.l.at(j, t), l);
                    vaxpy(vl[size_t(j - 1 + nv * m)], s.lh.at(j, t), sig);
                }
                wccfl(lvec, 1, n, l.data());
                wccfl(lvec, 2, n, sig.data());
                if (++itr > maxeom) {
                    EOMWFE.ilconv[ks] = 0;
                    fwrite(iw, "(/,1X,'* * * UWAGA! * * * THIS STATE DID NOT CONVERGE.')");
                    stop = done = true;
                    break;
                }
            }
        }
        rccfl(ramp, rrec, n, rv.data());
        rccfl(lvec, 1, n, l.data());
        // The scale of l is fixed here against the freshly read right vector. The result goes to
        // record k + 2, so state 1 takes record 3 and records 1 and 2 remain workspace for the
        // next state.
        biortf2(row, rv, l, omega0);
        wccfl(lvec, k + 2, n, l.data());
        char lab[3] = {' ', ' ', ' '};
        fixsym(no, nu, l.data(), l.data() + n1, lab);
        fwrite(iw, "(1X,'SYMMETRY OF THE STATE: ',A3)", std::string(lab, 3));
        fwrite(iw, "(1X,'THE LARGEST LA1 AND LA2 AMPLITUDES FOR THIS ROOT ARE')");
        list_amplitudes(no, nu, l.data(), "LA1=", "LA2=");
    }
    skipped_note(skipped);
    if (stop) {
        eom_advice();
        abrt();
    }
}

}  // namespace korvid
