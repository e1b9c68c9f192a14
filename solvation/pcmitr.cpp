// The iterative apparent-surface-charge solver: preconditioned Jacobi steps accelerated by DIIS,
// with the matrix-vector product grouped into sphere regions whose distant pairs go through the
// regions' multipole moments. No N x N matrix is ever stored.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/records/fmoinf.h"
#include "core/run.h"
#include "pxj/pxj.h"
#include "solvation/pcm.h"

namespace korvid {

namespace {

bool master() { return PAR.maswrk != 0; }
// At least 1, because the result serves as a divisor in pcm_iter_reset and in the sharing of
// regions in ascpot.
int nprocs() { return std::max(1, int(PAR.nproc)); }

// Region multipoles of the charges x: ten blocks of MXSP (charge, dipole, second moments).
void regmul(const double* x) {
    const PcmCavity& cav = PCMCAV;
    PcmIterState& s = PCMITS;
    const int32_t mxsp = PCMDIM.mxsp, nreg = PCMITR.nreg, n = PCMDIM.nts, imul = PCMITR.imul;
    // Cleared before the first return, so that moments above the order IMUL stay zero and nothing
    // is left from an earlier vector. IMUL=1 stops after the charges, 2 adds the dipoles and 3 the
    // second moments.
    std::fill(s.mult.begin(), s.mult.end(), 0.0);
    if (imul <= 0) return;
    double* m = s.mult.data();
    const std::vector<int32_t>& l = cav.region;
    for (int32_t r = 0; r < nreg; ++r)
        for (int32_t i = l[r] - 1; i < l[r + 1] - 1; ++i) m[r] += x[i];
    if (imul < 2) return;
    // Offsets of the tesserae from their sphere centres, in three blocks of n for x, y and z.
    // ascpot uses the same scratch array for its normals.
    double* w3 = s.w3.data();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = cav.tsph[i] - 1;
        w3[i] = cav.xt[i] - cav.xe[k];
        w3[n + i] = cav.yt[i] - cav.ye[k];
        w3[2 * n + i] = cav.zt[i] - cav.ze[k];
    }
    for (int32_t r = 0; r < nreg; ++r)
        for (int32_t i = l[r] - 1; i < l[r + 1] - 1; ++i) {
            m[mxsp + r] += x[i] * w3[i];
            m[2 * mxsp + r] += x[i] * w3[n + i];
            m[3 * mxsp + r] += x[i] * w3[2 * n + i];
        }
    if (imul < 3) return;
    for (int32_t r = 0; r < nreg; ++r)
        for (int32_t i = l[r] - 1; i < l[r + 1] - 1; ++i) {
            const double dx = w3[i], dy = w3[n + i], dz = w3[2 * n + i], d2 = dx * dx + dy * dy + dz * dz;
            // The three diagonal moments sum to zero. A unit charge at offset (1, 0, 0) gives xx =
            // 2, yy = -1 and zz = -1.
            m[4 * mxsp + r] += x[i] * (3 * dx * dx - d2);
            m[5 * mxsp + r] += 3 * x[i] * dx * dy;
            m[6 * mxsp + r] += 3 * x[i] * dx * dz;
            m[7 * mxsp + r] += x[i] * (3 * dy * dy - d2);
            m[8 * mxsp + r] += 3 * x[i] * dy * dz;
            m[9 * mxsp + r] += x[i] * (3 * dz * dz - d2);
        }
}

}  // namespace

// Sizes and clears all work arrays from the present number of tesserae, spheres and DIIS vectors.
// It must run once these are known, before the first ascit, and again when one of them changes.
void pcm_iter_reset() {
    PcmIterState& s = PCMITS;
    const int32_t n = PCMDIM.nts, mxsp = PCMDIM.mxsp, nd = std::max(PCMITR.mxdiis, 0);
    // Share of one process, rounded up: 10 tesserae on 4 processes give 9 / 4 + 1 = 3, so the
    // shares are 3, 3, 3 and 1.
    s.block = n > 0 ? (n - 1) / nprocs() + 1 : 0;
    for (std::vector<double>* v : {&s.x1, &s.w, &s.x2, &s.x1c, &s.p, &s.y, &s.qns, &s.wn}) v->assign(n, 0.0);
    s.w3.assign(3 * size_t(n), 0.0);
    s.mult.assign(10 * size_t(mxsp), 0.0);
    s.bmat.assign(size_t(nd + 1) * (nd + 1), 0.0);
    // The first half holds the past iterates and the second half their errors, each for this
    // process's share alone.
    s.store.assign(2 * size_t(nd) * s.block, 0.0);
}

// Makes one region of each run of neighbouring tesserae on the same sphere. Entries are one-based
// starts, closed by n + 1: spheres 1, 1, 2, 2, 2 give 1, 3, 6, so region r covers the zero-based
// indices from region[r] - 1 up to, but not including, region[r + 1] - 1.
void regini() {
    PcmCavity& cav = PCMCAV;
    const int32_t n = PCMDIM.nts;
    int32_t nreg = 0, last = -1;
    for (int32_t i = 0; i < n; ++i) {
        if (cav.tsph[i] != last) {
            cav.region[nreg++] = i + 1;
            last = cav.tsph[i];
        }
    }
    cav.region[nreg] = n + 1;
    PCMITR.nreg = nreg;
}

// Multiplies the interaction matrix by x without its diagonal, which asccyc puts into its
// preconditioner. Mode 1 gives potentials, mode 2 area-weighted normal fields. y is cleared before
// x is read, so the two must not overlap.
void ascpot(int32_t mode, const double* x, double* y) {
    const PcmCavity& cav = PCMCAV;
    PcmIterState& s = PCMITS;
    const int32_t n = PCMDIM.nts, nreg = PCMITR.nreg, mxsp = PCMDIM.mxsp, imul = PCMITR.imul;
    const double rc1 = PCMITR.rcut1 * PCM_TOBOHR, rc2 = PCMITR.rcut2 * PCM_TOBOHR;
    const double rc12 = rc1 * rc1, rc22 = rc2 * rc2;
    std::fill(y, y + n, 0.0);
    regmul(x);
    double* w3 = s.w3.data();
    // The offsets divided by the sphere radius are the outward unit normals. This must come after
    // regmul, which fills w3 with the undivided offsets.
    if (mode == 2) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = cav.tsph[i] - 1;
            const double r = cav.re[k];
            w3[i] = (cav.xt[i] - cav.xe[k]) / r;
            w3[n + i] = (cav.yt[i] - cav.ye[k]) / r;
            w3[2 * n + i] = (cav.zt[i] - cav.ze[k]) / r;
        }
    }
    const double* xt = cav.xt.data();
    const double* yt = cav.yt.data();
    const double* zt = cav.zt.data();
    const double* m = s.mult.data();
    const std::vector<int32_t>& l = cav.region;
    const int np = nprocs();
    const bool parallel = PAR.goparr() && np > 1;
    const bool dynamic = parallel && PAR.ibtyp == 1;
    int64_t held = -1;
    for (int32_t ir = 0; ir < nreg; ++ir) {
        if (parallel) {
            if (dynamic) {
                // A process asks for a new region once the loop has passed the one it holds; -1
                // forces the first request. If it receives 3 after finishing region 0, it skips 1
                // and 2 and works on 3.
                if (held < ir) pxj_dlbnext(held);
                if (held != ir) continue;
            } else if (ir % np != PAR.me) {
                continue;
            }
        }
        const int32_t i0 = l[ir] - 1, i1 = l[ir + 1] - 1;
        const int32_t ks = cav.tsph[i0] - 1;
        const double ci[3] = {cav.xe[ks], cav.ye[ks], cav.ze[ks]};
        // Pairs inside the region, each once.
        for (int32_t a = i0; a < i1; ++a) {
            for (int32_t b = a + 1; b < i1; ++b) {
                const double dx = xt[a] - xt[b], dy = yt[a] - yt[b], dz = zt[a] - zt[b];
                const double r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2);
                if (mode == 1) {
                    y[a] += x[b] / r;
                    y[b] += x[a] / r;
                } else {
                    const double r3 = r2 * r;
                    y[a] -= x[b] * (w3[a] * dx + w3[n + a] * dy + w3[2 * n + a] * dz) / r3;
                    // The sign is opposite to the line above because dx, dy and dz point from b to
                    // a, while the normal of b needs the reverse direction.
                    y[b] += x[a] * (w3[b] * dx + w3[n + b] * dy + w3[2 * n + b] * dz) / r3;
                }
            }
        }
        // Every other region.
        for (int32_t kr = 0; kr < nreg; ++kr) {
            // Each pair of regions is met twice, once from either side, and each time only the
            // elements of region ir are written. That lets the processes share the work by region.
            if (kr == ir) continue;
            const int32_t j0 = l[kr] - 1, j1 = l[kr + 1] - 1;
            const int32_t kk = cav.tsph[j0] - 1;
            const double ck[3] = {cav.xe[kk], cav.ye[kk], cav.ze[kk]};
            const double dd = (ci[0] - ck[0]) * (ci[0] - ck[0]) + (ci[1] - ck[1]) * (ci[1] - ck[1]) +
                              (ci[2] - ck[2]) * (ci[2] - ck[2]);
            if (dd >= rc12) {
                // A distant region acts through its multipoles: the minus normal field (mode 2) or
                // the potential (mode 1) of its charge, dipole and quadrupole.
                if (imul < 1) continue;
                const double q = m[kr], mu[3] = {m[mxsp + kr], m[2 * mxsp + kr], m[3 * mxsp + kr]};
                const double txx = m[4 * mxsp + kr], txy = m[5 * mxsp + kr], txz = m[6 * mxsp + kr],
                             tyy = m[7 * mxsp + kr], tyz = m[8 * mxsp + kr], tzz = m[9 * mxsp + kr];
                // With cutoffs of 15 and 30 and IMUL=3, sphere centres 10 apart are summed pair by
                // pair, 20 apart use charge, dipole and quadrupole, and 40 apart use the charge
                // alone.
                const bool near2 = imul >= 2 && dd < rc22, near3 = near2 && imul >= 3;
                for (int32_t a = i0; a < i1; ++a) {
                    const double d[3] = {xt[a] - ck[0], yt[a] - ck[1], zt[a] - ck[2]};
                    const double p2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], p = std::sqrt(p2), p3 = p2 * p,
                                 p5 = p3 * p2;
                    double u = 0;
                    if (mode == 1) {
                        u = q / p;
                        if (near2) u += (mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2]) / p3;
                        // The moments are twice the traceless quadrupole: phi = d.T.d / 2 P**5.
                        if (near3)
                            u += ((txy * d[0] * d[1] + txz * d[0] * d[2] + tyz * d[1] * d[2]) +
                                  (txx * d[0] * d[0] + tyy * d[1] * d[1] + tzz * d[2] * d[2]) / 2) /
                                 p5;
                    } else {
                        const double nm[3] = {w3[a], w3[n + a], w3[2 * n + a]};
                        const double un = nm[0] * d[0] + nm[1] * d[1] + nm[2] * d[2];
                        u = -q * un / p3;
                        if (near2) {
                            const double md = mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2];
                            const double nmu = nm[0] * mu[0] + nm[1] * mu[1] + nm[2] * mu[2];
                            u -= (3 * un * md - p2 * nmu) / p5;
                        }
                        if (near3) {
                            const double td[3] = {txx * d[0] + txy * d[1] + txz * d[2],
                                                  txy * d[0] + tyy * d[1] + tyz * d[2],
                                                  txz * d[0] + tyz * d[1] + tzz * d[2]};
                            const double dtd = d[0] * td[0] + d[1] * td[1] + d[2] * td[2];
                            // The derivative of d.T.d / 2 P**5 along the normal: the first term
                            // comes from d.T.d and the second from the power of P, where 2.5 is 5
                            // times one half.
                            u += (nm[0] * td[0] + nm[1] * td[1] + nm[2] * td[2]) / p5 - 2.5 * dtd * un / (p5 * p2);
                        }
                    }
                    y[a] += u;
                }
            } else {
                for (int32_t a = i0; a < i1; ++a) {
                    double acc = 0;
                    if (mode == 1) {
                        for (int32_t b = j0; b < j1; ++b) {
                            const double dx = xt[a] - xt[b], dy = yt[a] - yt[b], dz = zt[a] - zt[b];
                            acc += x[b] / std::sqrt(dx * dx + dy * dy + dz * dz);
                        }
                    } else {
                        for (int32_t b = j0; b < j1; ++b) {
                            const double dx = xt[a] - xt[b], dy = yt[a] - yt[b], dz = zt[a] - zt[b];
                            const double r2 = dx * dx + dy * dy + dz * dz, r = std::sqrt(r2);
                            acc -= x[b] * (w3[a] * dx + w3[n + a] * dy + w3[2 * n + a] * dz) / (r2 * r);
                        }
                    }
                    y[a] += acc;
                }
            }
        }
    }
    if (parallel) {
        if (dynamic) pxj_dlbreset();
        // Each element was filled by the one process that took its region, so the sum assembles
        // the full vector on all of them.
        pxj_gsumf(2470, y, n);
    }
    if (mode == 2)
        for (int32_t i = 0; i < n; ++i) y[i] = -cav.at[i] * y[i] / PCM_FOURPI;
}

// Replaces xnew by the combination of stored iterates whose combined error is smallest, with
// coefficients adding up to 1. Within one solution, it must count up from 1 without gaps, because
// the matrix of error products is carried from call to call.
void ascdii(int32_t it, int32_t nmax, double* xnew, const double* x) {
    PcmIterState& s = PCMITS;
    const int32_t n = PCMDIM.nts, b = s.block;
    // The limits are cut at n, so a process beyond the last tessera gets an empty share: with n =
    // 5 and shares of 2, process 3 has lo = hi = 5.
    const int32_t lo = std::min(n, b * PAR.me), hi = std::min(n, b * (PAR.me + 1)), len = hi - lo;
    // The storage is a ring: with nmax = 3 the fourth iterate goes to slot 0 and overwrites the
    // oldest.
    const int32_t m = std::min(nmax, it), slot = (it - 1) % nmax, ld = nmax + 1;
    double* vec = s.store.data();
    double* err = s.store.data() + size_t(nmax) * b;
    double* bm = s.bmat.data();
    auto B = [&](int r, int c) -> double& { return bm[size_t(c - 1) * ld + (r - 1)]; };
    for (int32_t i = 0; i < len; ++i) {
        vec[size_t(slot) * b + i] = xnew[lo + i];
        err[size_t(slot) * b + i] = xnew[lo + i] - x[lo + i];
    }
    if (it > nmax)
        for (int r = 2; r <= nmax; ++r)
            for (int c = 2; c <= nmax; ++c) B(r, c) = B(r + 1, c + 1);
    std::vector<double> dots(m, 0.0);
    for (int32_t k = 0; k < m; ++k) {
        const int32_t sk = ((slot - k) % nmax + nmax) % nmax;
        double d = 0;
        for (int32_t i = 0; i < len; ++i) d += err[size_t(slot) * b + i] * err[size_t(sk) * b + i];
        dots[k] = d;
    }
    if (PAR.goparr()) pxj_gsumf(2452, dots.data(), m);
    for (int32_t k = 0; k < m; ++k) {
        // Rows run from the oldest iterate at 2 to the newest at m + 1, while k counts back from
        // the newest. Row 1 is the constraint.
        const int pos = m + 1 - k;
        B(m + 1, pos) = dots[k];
        B(pos, m + 1) = dots[k];
    }
    B(m + 1, 1) = -1;
    B(1, m + 1) = -1;
    if (it == 1) {
        // One iterate leaves nothing to combine, so the first step passes through unchanged.
        B(1, 1) = 0;
        return;
    }
    const int order = m + 1;
    // The factorization works in place, so it gets a copy; the products in bmat are needed by the
    // next call.
    std::vector<double> bc(size_t(ld) * ld), c(order, 0.0);
    std::copy(s.bmat.begin(), s.bmat.end(), bc.begin());
    std::vector<int> ipvt(order);
    int info = 0;
    dgefa(bc.data(), ld, order, ipvt.data(), info);
    if (info != 0) {
        lwrite(IOFILE.iw, "SINGULAR MATRIX IN ASCDII");
        abrt();
    }
    c[0] = -1;
    dgesl(bc.data(), ld, order, ipvt.data(), c.data(), 0);
    // Cleared over the full length, so that elements outside this process's share add nothing to
    // the sum over processes.
    std::fill(xnew, xnew + n, 0.0);
    for (int32_t k = 0; k < m; ++k) {
        const int32_t sk = ((slot - k) % nmax + nmax) % nmax;
        const double ck = c[m - k];
        for (int32_t i = 0; i < len; ++i) xnew[lo + i] += ck * vec[size_t(sk) * b + i];
    }
    if (PAR.goparr()) pxj_gsumf(2452, xnew, n);
}

// Solves one phase by repeated steps from the guess in x. The answer is left in xnew on both ways
// out, and x is changed along the way.
void asccyc(int32_t mode, int32_t it, const double* rhs, double* x, double* xnew) {
    const PcmCavity& cav = PCMCAV;
    PcmIterState& s = PCMITS;
    const int32_t n = PCMDIM.nts;
    const double eps = PCMOPT.eps;
    double* p = s.p.data();
    double* y = s.y.data();
    for (int32_t i = 0; i < n; ++i) {
        if (mode == 1) {
            p[i] = 1 / (1.07 * std::sqrt(PCM_FOURPI / cav.at[i]));
        } else {
            const double r = cav.re[cav.tsph[i] - 1];
            // The inverse of the phase-2 diagonal. It divides by eps - 1, so EPS=1 must be dealt
            // with by the caller. For EPS=78.39 the first term is 79.39 / 154.78, about 0.513.
            p[i] = 1 / ((eps + 1) / (2 * (eps - 1)) + 1.07 * std::sqrt(PCM_FOURPI * cav.at[i]) / (PCM_EIGHTPI * r));
        }
    }
    // Phase 1 of the first cycle has no earlier charges and starts from a small part of the
    // diagonal solution. In other cases the caller supplies x.
    if (mode == 1 && it == 1)
        for (int32_t i = 0; i < n; ++i) x[i] = 0.05 * p[i] * rhs[i];
    const int32_t limit = mode == 1 ? PCMITR.mxitr1 : PCMITR.mxitr2;
    const bool fmo = PCMPAR.ifmo != 0;
    const int32_t mxdiis = PCMITR.mxdiis;
    for (int32_t i = 1; i <= limit; ++i) {
        ascpot(mode, x, y);
        double d = 0;
        for (int32_t k = 0; k < n; ++k) {
            xnew[k] = (rhs[k] - y[k]) * p[k];
            d += (x[k] - xnew[k]) * (x[k] - xnew[k]);
        }
        // Root mean square change of the plain step, taken before DIIS alters xnew. With no
        // tesserae it is zero, which avoids dividing by n.
        d = n > 0 ? std::sqrt(d / n) : 0.0;
        if (fmo && master()) fwrite(IOFILE.iw, "(1X,'ASC ITERATION=',I4,' CONVERGED TO',E14.6)", i, d);
        if (d < PCMITR.thres) {
            if (fmo && master())
                fwrite(IOFILE.iw, "(/,1X,'THE ASC EQUATIONS FOR PHASE=',I1,' CONVERGED IN',I4,' ITERATIONS.',/)", mode,
                       i);
            std::copy(x, x + n, xnew);
            return;
        }
        if (mxdiis > 0) ascdii(i, mxdiis, xnew, x);
        if (i < limit) std::copy(xnew, xnew + n, x);
    }
    if (master()) {
        const int iw = IOFILE.iw;
        lwrite(iw, " ");
        lwrite(iw, "! ! ! ! WARNING ! ! ! !");
        lwrite(iw, "PCM ITERATIVE PROCEDURE NOT CONVERGED IN", limit, " ITERATIONS");
        lwrite(iw, "KORVID WILL PROCEED DESPITE THIS ...");
        lwrite(iw, " ");
    }
}

// Gets the apparent charges q from the potential v. Phase 1 solves the potential equation, which
// is all that IEF=10 needs; otherwise phase 2 adds a correction from the normal-field equation. it
// = 1 must come first for a cavity, since it builds the regions; later cycles start from the
// charges kept in x1 and x2.
void ascit(int32_t it, const double* v, double* q) {
    PcmIterState& s = PCMITS;
    const int32_t n = PCMDIM.nts;
    if (it == 1) regini();
    asccyc(1, it, v, s.x1.data(), s.w.data());
    if (PCMPAR.ief == 10) {
        std::copy(s.w.begin(), s.w.begin() + n, q);
        std::copy(s.w.begin(), s.w.begin() + n, s.x1.begin());
        return;
    }
    const double eps = PCMOPT.eps;
    // Without a dielectric (EPS = 1) the phase-2 equation divides by zero; its limit, the
    // phase-1 charges taken back whole, leaves no apparent charge at all.
    if (eps == 1.0) {
        std::fill(q, q + n, 0.0);
        std::copy(s.w.begin(), s.w.begin() + n, s.x1.begin());
        std::fill(s.x2.begin(), s.x2.begin() + n, 0.0);
        return;
    }
    if (it == 1) {
        for (int32_t i = 0; i < n; ++i) {
            s.x1c[i] = s.w[i];
            // Right-hand side and first guess of phase 2 lie close together: for EPS=78.39 they
            // are about -0.01292 and -0.01276 times the phase-1 charge.
            s.x2[i] = s.w[i] / (1 - eps);
            s.x1[i] = -s.w[i] / eps;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            // The phase-2 charges of the last cycle become the guess, so they must be moved before
            // x2 takes the new right-hand side.
            s.x1[i] = s.x2[i];
            s.x1c[i] = s.w[i];
            s.x2[i] = s.w[i] / (1 - eps);
        }
    }
    // The right-hand side of phase 2 is copied: the solver's result replaces x2 afterwards.
    const std::vector<double> rhs(s.x2.begin(), s.x2.begin() + n);
    asccyc(2, it, rhs.data(), s.x1.data(), s.w.data());
    for (int32_t i = 0; i < n; ++i) {
        // The phase-1 charges come from x1c because phase 2 has overwritten w. x1 and x2 then keep
        // the two solutions apart as guesses for the next cycle.
        q[i] = s.w[i] + s.x1c[i];
        s.x1[i] = s.x1c[i];
        s.x2[i] = s.w[i];
    }
}

}  // namespace korvid
