// The AO-driven solvers of the closed-shell response equations H x = -b: every product H x is
// built from the Fock-like matrix of the response density of x, never from H itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/cpdiis.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "input/contrl.h"
#include "response/response_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

// Compressed column of every response (-1 for those not solved here).
std::vector<int> compressed_columns(const int32_t* skip, int nresp) {
    std::vector<int> col(size_t(nresp), -1);
    int c = 0;
    // Only a flag of 1 loses its column. A response that converges (flag 2) keeps it, so the
    // numbering stays the same through a solve: flags 0,1,2,0 give columns 0,-1,1,2.
    for (int r = 0; r < nresp; ++r)
        if (skip[r] != 1) col[size_t(r)] = c++;
    return col;
}

// Called when p·Hp comes out clearly negative, which a positive definite H rules out. The callers
// go on as if it never returns, so abrt must end the run.
[[noreturn]] void hessian_not_positive() {
    if (PAR.maswrk) {
        fwrite(6, "(/,/,1X,'THE ORBITAL HESSIAN IS NOT POSITIVE DEFINITE.',/,/)");
        fwrite(6, "(1X,'MOST OFTEN THIS IS',' CAUSED BY USE OF AN INAPPROPRIATE WAVEFUNCTION.',/,1X,"
                  "'CHANGE SCFTYP, OR CHECK HOMO/LUMO FILLING ORDER.',/,/)");
    }
    abrt();
}

}  // namespace

// Multiplies the responses whose flag is 0 and returns how many there were. Mode 0 reads x by
// response number and writes the next fixed-point iterate to out0, also by response number. Mode 1
// reads x by response number and writes H x to outc by compressed column. Mode 2 has both x and
// outc in compressed columns. The pointer a mode does not use may be null.
int aocpcl(const CpOrbitals& o, const double* b, const double* x, double* out0, double* outc, const int32_t* skip,
           int mode, int nresp, int64_t& nbuild, int64_t& nint, int64_t& nskip) {
    const int num = o.num, nocc = o.nocc, nvir = o.nvir;
    const int64_t nrot = o.nrot(), l2 = int64_t(num) * (num + 1) / 2;
    const std::vector<int> col = compressed_columns(skip, nresp);
    std::vector<int> act;
    for (int r = 0; r < nresp; ++r)
        if (skip[r] == 0) act.push_back(r);
    const int ndens = int(act.size());
    // nbuild adds up over the calls of a solve, while nint and nskip start again from zero and
    // describe this call alone.
    nbuild += ndens;
    nint = nskip = 0;
    if (ndens == 0) return 0;
    const double* cocc = o.c;
    const double* cvir = o.c + size_t(num) * nocc;
    // One packed triangle for each active response, the response index running fastest: with three
    // densities, element 1 of density 2 sits at 1 * 3 + 2 = 5. The unpacking loop further down
    // relies on the same layout.
    std::vector<double> da(size_t(l2 * ndens)), fa(size_t(l2 * ndens));
    std::vector<double> t(size_t(nocc) * num), p(size_t(num) * num);
    for (int d = 0; d < ndens; ++d) {
        const int r = act[size_t(d)];
        const double* xr = mode == 2 ? x + size_t(col[size_t(r)]) * nrot : x + size_t(r) * nrot;
        // Back-transformation in two steps: t = x Cvir^T, then p = Cocc t. The vector is a nocc by
        // nvir matrix stored by columns, so the occupied index runs fastest, as it does in b and
        // in the result.
        dgemm('N', 'T', nocc, num, nvir, xr, nocc, cvir, num, t.data(), nocc);
        dgemm('N', 'N', num, num, nocc, cocc, num, t.data(), nocc, p.data(), num);
        int64_t e = 0;
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu <= mu; ++nu, ++e)
                da[size_t(e * ndens + d)] = p[size_t(nu) * num + mu] + p[size_t(mu) * num + nu];
    }
    // All active densities go through one call, so the integral work is shared among them instead
    // of being repeated for each response.
    aoflm2(da.data(), fa.data(), num, ndens, nint, nskip);
    std::vector<double> f(size_t(num) * num), fc(size_t(num) * nvir), z(size_t(nocc) * nvir);
    for (int d = 0; d < ndens; ++d) {
        const int r = act[size_t(d)];
        int64_t e = 0;
        for (int mu = 0; mu < num; ++mu)
            for (int nu = 0; nu <= mu; ++nu, ++e)
                f[size_t(nu) * num + mu] = f[size_t(mu) * num + nu] = fa[size_t(e * ndens + d)];
        // The Fock-like matrix goes back to the orbital basis as z = Cocc^T F Cvir, again with the
        // occupied index fastest, to match xr and br element by element.
        dgemm('N', 'N', num, nvir, num, f.data(), num, cvir, num, fc.data(), num);
        dgemm('T', 'N', nocc, nvir, num, cocc, num, fc.data(), num, z.data(), nocc);
        const double* xr = mode == 2 ? x + size_t(col[size_t(r)]) * nrot : x + size_t(r) * nrot;
        double* out = mode == 0 ? out0 + size_t(r) * nrot : outc + size_t(col[size_t(r)]) * nrot;
        const double* br = b + size_t(r) * nrot;
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                const size_t q = size_t(a) * nocc + i;
                // The diagonal part of H, from the orbital energy gap. It is a divisor in mode 0,
                // so no virtual level may coincide with an occupied one.
                const double de = 4.0 * (o.e[nocc + a] - o.e[i]);
                // Both forms come from 8z + de x = -b: mode 0 solves it for x with z held fixed,
                // the others return the left side. With de = 4, z = 0.1 and b = 0.4, mode 0 gives
                // (-0.8 - 0.4) / 4 = -0.3, and H x for that x is 0.8 - 1.2 = -0.4, which is -b.
                out[q] = mode == 0 ? (-8.0 * z[q] - br[q]) / de : 8.0 * z[q] + de * xr[q];
            }
    }
    return ndens;
}

// Preconditioned conjugate gradients, run for all responses side by side so that each iteration
// needs one build call. Every response has its own step lengths and drops out once converged. x
// and b are indexed by response number; r, z and p by compressed column. On entry a flag of 1
// excludes a response and 0 asks for it.
int64_t aocpcg(const CpOrbitals& o, const double* b, double* x, int32_t* skip, int nresp, int nuniq, CpBuild build) {
    constexpr int maxit = 50;
    constexpr double tol = 5.0e-05;
    const bool master = PAR.maswrk != 0, direct = OPTSCF.dirscf != 0;
    const bool dd = build == dd_aocpcl;  // the distributed builds print their counts a column earlier
    const int nocc = o.nocc, nvir = o.nvir;
    const int64_t nrot = o.nrot();
    const std::vector<int> col = compressed_columns(skip, nresp);
    const int width = int(std::count_if(col.begin(), col.end(), [](int c) { return c >= 0; }));
    std::vector<double> r(size_t(nrot * width)), z(size_t(nrot * width)), p(size_t(nrot * width)), pre(static_cast<size_t>(nrot));
    std::vector<double> bnorm(size_t(nresp), 0.0), rho(size_t(nresp), 0.0), rho0(size_t(nresp), 0.0);
    // The inverse of the orbital energy part of H, the same 4 * gap that aocpcl calls de.
    for (int a = 0; a < nvir; ++a)
        for (int i = 0; i < nocc; ++i) pre[size_t(a) * nocc + i] = 0.25 / (o.e[nocc + a] - o.e[i]);
    // The start vector is the solution with the two-electron part left out. It is formed for every
    // response, so x of an excluded one is overwritten too.
    for (int k = 0; k < nresp; ++k)
        for (int64_t q = 0; q < nrot; ++q) x[size_t(k) * nrot + q] = -pre[size_t(q)] * b[size_t(k) * nrot + q];
    int64_t nbuild = 0, nint = 0, nskip = 0;
    // Mode 1 puts H x into r; update_errors(true) then turns it into the residual -b - H x, so the
    // two calls must stay in this order.
    int ndens = build(o, b, x, nullptr, r.data(), skip, 1, nresp, nbuild, nint, nskip);
    // Residuals, preconditioned residuals and errors of the responses multiplied last.
    auto update_errors = [&](bool first) {
        double emax = 0;
        for (int k = 0; k < nresp; ++k) {
            if (skip[k] != 0) continue;
            double* rk = r.data() + size_t(col[size_t(k)]) * nrot;
            double* zk = z.data() + size_t(col[size_t(k)]) * nrot;
            // Only the first call has H x in r. Later the main loop updates the residual itself,
            // and running this branch again would corrupt it.
            if (first) {
                const double* bk = b + size_t(k) * nrot;
                for (int64_t q = 0; q < nrot; ++q) rk[q] = -bk[q] - rk[q];
                bnorm[size_t(k)] = std::sqrt(vdot(bk, bk, nrot));
            }
            for (int64_t q = 0; q < nrot; ++q) zk[q] = pre[size_t(q)] * rk[q];
            // A right-hand side of zero has the solution zero, which the start vector already is.
            const double err = bnorm[size_t(k)] == 0 ? 0.0 : std::sqrt(vdot(rk, rk, nrot)) / bnorm[size_t(k)];
            // The error is relative to the right-hand side: a residual norm of 1e-4 against a b of
            // norm 4 is 2.5e-5, below tol. Flag 2 takes the response out of later builds and
            // updates, leaving its x as it is.
            if (err < tol) skip[k] = 2;
            emax = std::max(emax, err);
        }
        return emax;
    };
    double emax = update_errors(true);
    // Captures by reference, so each call prints the error and counts of the latest build.
    auto line = [&](int it) {
        if (!master) return;
        if (direct)
            fwrite(6, dd ? "(1X,I3,5X,1P,E13.5,0P,8X,I6,3X,I15,I10)" : "(1X,I3,5X,1P,E13.5,0P,8X,I6,3X,I15,I11)", it,
                   emax, ndens, nint, nskip);
        else
            fwrite(6, "(1X,I3,5X,1P,E13.5,0P,8X,I6)", it, emax, ndens);
        flshbf(6);
    };
    if (master) {
        fwrite(6, "(1X,'PRECONDITIONED CONJUGATE GRADIENT SOLVER',5X,'CONV. TOLERANCE=',1P,E8.2)", tol);
        if (direct && dd)
            fwrite(6, "(1X,12X,'MAXIMUM',10X,'RESPONSES',8X,'NONZERO',4X,'BLOCKS',/,1X,'ITER',4X,'RESPONSE ERROR',8X,"
                      "'IMPROVED',3X,'AO INTEGRALS',3X,'SKIPPED')");
        else if (direct)
            fwrite(6, "(1X,12X,'MAXIMUM',10X,'RESPONSES',8X,'NONZERO',5X,'BLOCKS',/,1X,'ITER',4X,'RESPONSE ERROR',8X,"
                      "'IMPROVED',3X,'AO INTEGRALS',4X,'SKIPPED')");
        else
            fwrite(6, "(1X,'ITER',4X,'RESPONSE ERROR',8X,'IMPROVED')");
    }
    line(1);
    int it = 1;
    if (emax >= tol) {
        // The product for the start vector counts as iteration 1, so the search directions begin
        // at 2 and at most 49 of them are tried before the abort.
        for (it = 2;; ++it) {
            if (it > maxit) {
                if (master) {
                    fwrite(6, "(/,/,1X,'*** TOO MANY ITERATIONS IN AOCPCG *** MAXIT=',I5,/,1X,"
                              "'THIS VALUE CANNOT BE RAISED BY THE INPUT BECAUSE',/,1X,"
                              "'MORE CPHF ITERATIONS ARE UNLIKELY TO HELP.',/,/)",
                           maxit);
                    fwrite(6, "(1X,'MOST OFTEN THIS IS',' CAUSED BY USE OF AN INAPPROPRIATE WAVEFUNCTION.',/,1X,"
                              "'CHANGE SCFTYP, OR CHECK HOMO/LUMO FILLING ORDER.',/,/)");
                }
                abrt();
            }
            for (int k = 0; k < nresp; ++k) {
                if (skip[k] != 0) continue;
                const size_t off = size_t(col[size_t(k)]) * nrot;
                // z still holds the preconditioned residual here. The build below overwrites it
                // with H p, so rr and the new direction have to be finished first.
                const double rr = vdot(z.data() + off, r.data() + off, nrot);
                if (rr <= -tol) {
                    if (master)
                        fwrite(6, "(1X,'THE PRECONDITIONER IS NOT POSITIVE DEFINITE.',/,1X,"
                                  "'THIS MAY BE DUE TO PECULIAR ORBITAL ENERGIES.')");
                    abrt();
                }
                for (int64_t q = 0; q < nrot; ++q)
                    p[off + q] = it == 2 ? z[off + q] : (rr / rho0[size_t(k)]) * p[off + q] + z[off + q];
                rho[size_t(k)] = rho0[size_t(k)] = rr;
            }
            // Mode 2: p is already in compressed columns, and H p lands in the same columns of z.
            ndens = build(o, b, p.data(), nullptr, z.data(), skip, 2, nresp, nbuild, nint, nskip);
            emax = 0;
            for (int k = 0; k < nresp; ++k) {
                if (skip[k] != 0) continue;
                const size_t off = size_t(col[size_t(k)]) * nrot;
                const double pq = vdot(p.data() + off, z.data() + off, nrot);
                if (pq <= -tol) hessian_not_positive();
                // The step that minimises along p. The residual is moved by the same alpha times H
                // p, which saves a second build to recompute -b - H x.
                const double alpha = rho[size_t(k)] / pq;
                double* xk = x + size_t(k) * nrot;
                for (int64_t q = 0; q < nrot; ++q) {
                    xk[q] += alpha * p[off + q];
                    r[off + q] -= alpha * z[off + q];
                }
            }
            // Refreshes z from the new residual, replacing H p, ready for the next direction.
            emax = update_errors(false);
            line(it);
            if (emax < tol) break;
        }
    }
    if (master)
        fwrite(6, "(1X,'THE CPHF HAS CONVERGED AFTER',I3,' ITERATIONS.',/,1X,'IT REQUIRED',I6,"
                  "' FOCK-LIKE BUILDS TO FIND THE',I4,' SYMMETRY UNIQUE RESPONSES.')",
               it, nbuild, nuniq);
    // Flag 2 is internal to the solve. Turning it back to 0 lets the caller see its responses as
    // requested again; a 1 is never changed.
    for (int k = 0; k < nresp; ++k)
        if (skip[k] == 2) skip[k] = 0;
    return nbuild;
}

// Solves the same equations by fixed-point iteration with DIIS: each mode 0 build gives a new
// iterate, cpdiis works on it and its error, and the result becomes the next x. Here all vectors
// are indexed by response number, with no compressed columns.
int64_t aocpdi(const CpOrbitals& o, const double* b, double* x, int32_t* skip, int nresp, int nuniq, CpBuild build) {
    constexpr int maxit = 50;
    const bool master = PAR.maswrk != 0;
    const int nocc = o.nocc, nvir = o.nvir;
    const int64_t nrot = o.nrot();
    for (int k = 0; k < nresp; ++k)
        for (int a = 0; a < nvir; ++a)
            for (int i = 0; i < nocc; ++i) {
                const size_t q = size_t(k) * nrot + size_t(a) * nocc + i;
                // The same start vector as in aocpcg: the minus sign is taken into the reversed
                // energy difference.
                x[q] = 0.25 * b[q] / (o.e[i] - o.e[nocc + a]);
            }
    int64_t nbuild = 0, nint = 0, nskip = 0;
    CpDiisSet diis;
    diis.reset(DIISSO.maxdii, nrot, nresp);
    DIISSO.idiisf = kCpDiisUnit;
    const bool debug = master && (OUTPUT.nprint == 5 || RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "CPDIIS");
    std::vector<double> xn(size_t(nrot * nresp), 0.0), err(size_t(nrot * nresp), 0.0);
    for (int k = 1;; ++k) {
        const int ndens = build(o, b, x, xn.data(), nullptr, skip, 0, nresp, nbuild, nint, nskip);
        // The build writes only active responses, so the errors of the others are cleared rather
        // than left from an earlier iteration.
        std::fill(err.begin(), err.end(), 0.0);
        for (int h = 0; h < nresp; ++h)
            if (skip[h] == 0)
                for (int64_t q = 0; q < nrot; ++q) err[size_t(h) * nrot + q] = xn[size_t(h) * nrot + q] - x[size_t(h) * nrot + q];
        const double emax = cpdiis(diis, xn.data(), err.data(), skip, debug);
        if (master) {
            fwrite(6, "(1X,'CPHF ITER',I3,' IMPROVED',I4,' RESPONSES, MAXIMUM RESPONSE ERROR=',1P,E13.5)", k, ndens,
                   emax);
            flshbf(6);
        }
        bool all = true;
        for (int h = 0; h < nresp; ++h) {
            double* xh = x + size_t(h) * nrot;
            if (skip[h] != 0) {
                continue;
            }
            const double* nh = xn.data() + size_t(h) * nrot;
            double ch = 0;
            for (int64_t q = 0; q < nrot; ++q) ch += (nh[q] - xh[q]) * (nh[q] - xh[q]);
            // The root mean square change, measured after cpdiis has run. Dividing by nrot makes
            // the threshold independent of the vector length: a change of 5e-11 in every element
            // gives 5e-11 for any size. This test, not the printed emax, decides convergence.
            ch = std::sqrt(ch / double(nrot));
            // The new iterate is taken over before the flag is set, so a response that has just
            // converged keeps its latest vector.
            std::copy(nh, nh + nrot, xh);
            if (ch <= 1.0e-10) skip[h] = 2;
            if (skip[h] == 0) all = false;
        }
        if (all) {
            if (master)
                fwrite(6, "(1X,'THE CPHF HAS CONVERGED AFTER',I3,' ITERATIONS.',/,1X,'IT REQUIRED',I6,"
                          "' FOCK-LIKE BUILDS TO FIND THE',I4,' SYMMETRY UNIQUE RESPONSES.')",
                       k, nbuild, nuniq);
            break;
        }
        // Tested after convergence, so a solve that finishes in iteration 50 still succeeds. The
        // DIIS set is closed on this path as well, before the run stops.
        if (k >= maxit) {
            cpdiis_close(diis);
            if (master) fwrite(6, "(5X,'WARNING! THE CPHF IS NOT CONVERGED AFTER ',I3,' ITERATIONS.')", k);
            abrt();
        }
    }
    cpdiis_close(diis);
    for (int k = 0; k < nresp; ++k)
        if (skip[k] == 2) skip[k] = 0;
    return nbuild;
}

}  // namespace korvid
