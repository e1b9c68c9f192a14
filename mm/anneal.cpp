// Gaussian density annealing: an adaptive Bulirsch-Stoer integrator (modified-midpoint
// sub-steps, polynomial extrapolation to zero step, order and step-size control) and the
// statistics line of each annealing step.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"

namespace korvid {

namespace {

// Integrates a system of ordinary differential equations from x1 to x2 and, after each accepted
// step, writes the state back to the model and prints its statistics. diffeq holds the loop: it
// evaluates the slopes, has bsstep advance x and y in place, and passes the result to gdastat.
// Within bsstep, mmid crosses the same step with ever more sub-steps and pzextr extrapolates those
// results, until the error estimate is small enough or the step is shortened. BS and PZ are shared
// between calls, so a derivs callback must not start another integration.
constexpr int MAXGDA = 4000;
constexpr int KMAXX = 8, IMAXX = KMAXX + 1;

// Step control kept from one bsstep call to the next, with arrays counted from 1. a[k] is the
// number of slope evaluations through row k, the one at the start included: a[1] = 2 + 1 = 3, a[2]
// = 3 + 4 = 7, a[3] = 7 + 6 = 13.
struct BsControl {
    const int nseq[IMAXX + 1] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
    double a[IMAXX + 1] = {};
    double alf[KMAXX + 1][KMAXX + 1] = {};
    double epsold = -1.0, xnew = 0, hnext_kept = 0;
    int kopt = 0, kmax = 0;
    bool first = true;
    double err[KMAXX + 1] = {};
    BsControl() {
        a[1] = nseq[1] + 1;
        for (int k = 1; k <= KMAXX; ++k) a[k + 1] = a[k] + nseq[k + 1];
    }
};
BsControl BS;

struct Extrapolation {
    double x[IMAXX + 1] = {};
    std::vector<double> d;  // column k of component j at j + MAXGDA (k - 1)
    Extrapolation() : d(size_t(MAXGDA) * IMAXX, 0.0) {}
};
Extrapolation PZ;

}  // namespace

// Leapfrog sub-steps, started by one Euler step from the caller's dydx and closed by an average
// that damps the odd-even oscillation. yout serves as the slope buffer until the last line. The
// error series holds only even powers of h, which lets pzextr work in the squared sub-step.
void mmid(int nstep, double htot, int nvar, double xs, const double* dydx, const double* y, double* yout,
          const Derivs& derivs) {
    const double h = htot / nstep;
    std::vector<double> ym(static_cast<size_t>(nvar)), yn(static_cast<size_t>(nvar));
    for (int i = 0; i < nvar; ++i) ym[size_t(i)] = y[i], yn[size_t(i)] = y[i] + h * dydx[i];
    double x = xs + h;
    derivs(x, yn.data(), yout);
    const double h2 = 2 * h;
    for (int n = 2; n <= nstep; ++n) {
        for (int i = 0; i < nvar; ++i) {
            const double swap = ym[size_t(i)] + h2 * yout[i];
            ym[size_t(i)] = yn[size_t(i)];
            yn[size_t(i)] = swap;
        }
        x += h;
        derivs(x, yn.data(), yout);
    }
    for (int i = 0; i < nvar; ++i) yout[i] = 0.5 * (ym[size_t(i)] + yn[size_t(i)] + h * yout[i]);
}

// Adds one row per call: iest must run 1, 2, 3 and so on with distinct xest, since each row reads
// the differences left by those before. yz gets the extrapolated values and dy the last
// correction, which bsstep takes as the error.
void pzextr(int iest, int nvar, double xest, const double* yest, double* yz, double* dy) {
    PZ.x[iest] = xest;
    auto D = [&](int j, int k) -> double& { return PZ.d[size_t(j) + size_t(MAXGDA) * size_t(k - 1)]; };
    for (int j = 0; j < nvar; ++j) dy[j] = yz[j] = yest[j];
    if (iest == 1) {
        for (int j = 0; j < nvar; ++j) D(j, 1) = yest[j];
        return;
    }
    std::vector<double> c(yest, yest + nvar);
    for (int k1 = 1; k1 < iest; ++k1) {
        // Sub-steps h/2 and h/4 have squares 4 to 1, so f1 = 1/3 and f2 = 4/3: an old 1.0 and a
        // new 1.3 give a correction of 0.1 and yz = 1.4.
        const double delta = 1.0 / (PZ.x[iest - k1] - xest);
        const double f1 = xest * delta, f2 = PZ.x[iest - k1] * delta;
        for (int j = 0; j < nvar; ++j) {
            const double q = D(j, k1);
            D(j, k1) = dy[j];
            const double t = c[size_t(j)] - q;
            dy[j] = f1 * t;
            c[size_t(j)] = f2 * t;
            yz[j] += dy[j];
        }
    }
    for (int j = 0; j < nvar; ++j) D(j, iest) = dy[j];
}

void bsstep(int nvar, double& x, const double* dydx, double* y, double htry, double eps, const double* yscal,
            double& hdid, double& hnext, const Derivs& derivs) {
    constexpr double SAFE1 = 0.25, SAFE2 = 0.7, REDMAX = 1.0e-5, REDMIN = 0.7, TINY = 1.0e-30, SCALMX = 0.1;
    if (eps != BS.epsold) {
        hnext = BS.xnew = -1.0e29;
        const double eps1 = SAFE1 * eps;
        // The exponent is negative, so a small eps gives factors above 1: eps 4e-6 makes eps1
        // 1e-6, and alf[1][2] = 1e-6^(-6/33), about 12.3.
        for (int iq = 2; iq <= KMAXX; ++iq)
            for (int k = 1; k < iq; ++k)
                BS.alf[k][iq] = std::pow(eps1, (BS.a[k + 1] - BS.a[iq + 1]) /
                                                   ((BS.a[iq + 1] - BS.a[1] + 1.0) * (2 * k + 1)));
        BS.epsold = eps;
        for (BS.kopt = 2; BS.kopt < KMAXX; ++BS.kopt)
            if (BS.a[BS.kopt + 1] > BS.a[BS.kopt] * BS.alf[BS.kopt - 1][BS.kopt]) break;
        BS.kmax = BS.kopt;
        BS.hnext_kept = hnext;
    }
    double h = htry;
    std::vector<double> ysav(y, y + nvar), yseq(static_cast<size_t>(nvar)), yerr(static_cast<size_t>(nvar));
    // The learned kopt holds only if the caller continues from the last x with the proposed step.
    // A step trimmed by diffeq fails this test and restarts with kopt at the row limit.
    if (h != BS.hnext_kept || x != BS.xnew) {
        BS.first = true;
        BS.kopt = BS.kmax;
    }
    bool reduct = false;
    int k = 0, km = 0;
    double errmax = 0;
    for (;;) {
        bool exitflag = false;
        double red = 1.0;
        for (k = 1; k <= BS.kmax; ++k) {
            BS.xnew = x + h;
            if (BS.xnew == x) {
                if (mm_master()) fwrite(IOUNIT.iout, "(' BSSTEP  --  Underflow of Step Size')");
                fatal();
            }
            // Each row starts from ysav, because pzextr overwrites y with its current estimate.
            mmid(BS.nseq[k], h, nvar, x, dydx, ysav.data(), yseq.data(), derivs);
            const double xest = (h / BS.nseq[k]) * (h / BS.nseq[k]);
            pzextr(k, nvar, xest, yseq.data(), y, yerr.data());
            if (k != 1) {
                errmax = TINY;
                for (int i = 0; i < nvar; ++i) errmax = std::max(errmax, std::fabs(yerr[size_t(i)] / yscal[i]));
                errmax /= eps;
                km = k - 1;
                BS.err[km] = std::pow(errmax / SAFE1, 1.0 / (2 * km + 1));
            }
            if (k != 1 && (k >= BS.kopt - 1 || BS.first)) {
                if (errmax < 1.0) {
                    exitflag = true;
                    break;
                }
                if (k == BS.kmax || k == BS.kopt + 1) {
                    // For example, errmax 2 at km = 1 gives err = (2 / 0.25)^(1/3) = 2, so red =
                    // 0.35.
                    red = SAFE2 / BS.err[km];
                    break;
                } else if (k == BS.kopt && BS.alf[BS.kopt - 1][BS.kopt] < BS.err[km]) {
                    red = 1.0 / BS.err[km];
                    break;
                } else if (BS.kopt == BS.kmax && BS.alf[km][BS.kmax - 1] < BS.err[km]) {
                    red = BS.alf[km][BS.kmax - 1] * SAFE2 / BS.err[km];
                    break;
                } else if (BS.alf[km][BS.kopt] < BS.err[km]) {
                    red = BS.alf[km][BS.kopt - 1] / BS.err[km];
                    break;
                }
            }
        }
        if (exitflag) break;
        red = std::min(red, REDMIN);
        red = std::max(red, REDMAX);
        h *= red;
        reduct = true;
    }
    x = BS.xnew;
    hdid = h;
    BS.first = false;
    // Chooses the row with the least work per unit of x. The floor SCALMX keeps the next step
    // within ten times this one.
    double wrkmin = 1.0e35, scale = 1.0;
    for (int kk = 1; kk <= km; ++kk) {
        const double fact = std::max(BS.err[kk], SCALMX);
        const double work = fact * BS.a[kk + 1];
        if (work < wrkmin) {
            scale = fact;
            wrkmin = work;
            BS.kopt = kk + 1;
        }
    }
    hnext = h / scale;
    // One more row is considered only if the best row was the last computed and h was never
    // reduced.
    if (BS.kopt >= k && BS.kopt != BS.kmax && !reduct) {
        const double fact = std::max(scale / BS.alf[BS.kopt - 1][BS.kopt], SCALMX);
        if (BS.a[BS.kopt + 1] * fact <= wrkmin) {
            hnext = h / fact;
            ++BS.kopt;
        }
    }
    BS.hnext_kept = hnext;
}

// xx holds 3n interleaved coordinates, then n widths, counted from 0 while the atom arrays count
// from 1: with n = 10, atom 2 has x at xx[3] and its m2 at xx[31].
void gdastat(int nstep, double beta, const double* xx, const std::string& status) {
    const int n = ATOMST.n;
    for (int i = 1; i <= n; ++i) {
        ATOMST.x[size_t(i)] = xx[3 * i - 3];
        ATOMST.y[size_t(i)] = xx[3 * i - 2];
        ATOMST.z[size_t(i)] = xx[3 * i - 1];
        WARP.m2[size_t(i)] = std::fabs(xx[3 * n + i - 1]);
    }
    const double e = energy();
    double rg = 0;
    gyrate(rg);
    double mean = 0;
    for (int i = 1; i <= n; ++i) mean += WARP.m2[size_t(i)];
    mean /= n;
    if (mm_master())
        fwrite(IOUNIT.iout, "(I6,2X,4F13.4,6X,A7)", nstep, std::log10(beta), e, rg, std::log10(mean), status);
    writeout(std::vector<double>(xx, xx + 4 * n), nstep);
}

void diffeq(int nvar, double* y, double x1, double x2, double eps, double h1, double hmin, int& nok, int& nbad,
            const Derivs& derivs) {
    const int iw = IOUNIT.iout;
    const bool master = mm_master();
    if (nvar > MAXGDA) {
        if (master) fwrite(iw, "(/,' DIFFEQ  --  Too many Variables,',' Increase value of MAXGDA')");
        fatal();
    }
    constexpr int MAXSTEP = 1000;
    double x = x1;
    double h = (x2 - x1) >= 0 ? std::fabs(h1) : -std::fabs(h1);
    nok = nbad = 0;
    int nstep = 0;
    std::vector<double> dydx(static_cast<size_t>(nvar)), yscal(static_cast<size_t>(nvar));
    for (bool done = false; !done;) {
        derivs(x, y, dydx.data());
        for (int i = 0; i < nvar; ++i) yscal[size_t(i)] = std::fabs(y[i]) + std::fabs(h * dydx[size_t(i)]) + 1.0e-30;
        // A step ending outside x1..x2 is trimmed: from 0 to 10 with x = 9 and h = 3, 2 * 12 > 0
        // sets h = 1.
        if ((x + h - x2) * (x + h - x1) > 0) h = x2 - x;
        double hdid = 0, hnext = 0;
        bsstep(nvar, x, dydx.data(), y, h, eps, yscal.data(), hdid, hnext, derivs);
        std::string status;
        // bsstep returns h untouched unless it had to reduce it, so exact equality separates the
        // two counts.
        if (hdid == h) ++nok, status = "Success";
        else ++nbad, status = " Retry ";
        ++nstep;
        h = hnext;
        gdastat(nstep, x, y, status);
        if ((x - x2) * (x2 - x1) >= 0) {
            if (master) fwrite(iw, "(/,' DIFFEQ  --  Normal Termination',' at Integration Limit')");
            done = true;
        }
        if (std::fabs(hnext) < hmin) {
            if (master) fwrite(iw, "(/,' DIFFEQ  --  Incomplete Integration',' due to SmallStep')");
            done = true;
        }
        if (nstep >= MAXSTEP) {
            if (master) fwrite(iw, "(/,' DIFFEQ  --  Incomplete Integration',' due to IterLimit')");
            done = true;
        }
    }
}

}  // namespace korvid
