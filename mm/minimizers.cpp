// The package's general minimisers: nonlinear conjugate gradients with the memoryless
// quasi-Newton direction (lmqn) and the optimally conditioned variable-metric method without
// line searches (vmetric).
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/solvation.h"
#include "mm/text.h"

namespace korvid {

namespace {

double dotn(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// The RMS divisor: per atom for Cartesian variables, per rigid body for rigid-body ones.
double rms_divisor(int n) {
    double r = std::sqrt(double(n));
    if (OUTPUTT.coordtype == "cartesian") r *= 0.5773502691896258;
    else if (OUTPUTT.coordtype == "rigidbody") r *= 0.4082482904638631;
    return r;
}

void fill_scales(int n) {
    if (SCALES.set_scale) return;
    for (int i = 1; i <= n; ++i)
        if (SCALES.scale[size_t(i)] == 0) SCALES.scale[size_t(i)] = 1.0;
}

// Walks the keyword lines: key is the first word upper-cased, rest the free-format values after it.
template <class F>
void scan_keys(F&& use) {
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        std::string key = upcase(gettext(line, next));
        key.resize(size_t(trimtext(key)));
        FreeList rest(std::string_view(line).substr(size_t(std::min<int>(next - 1, int(line.size())))));
        use(key, rest);
    }
}

void read_real(FreeList& rest, double& v) {
    double t;
    if (rest.real(t)) v = t;
}
void read_int(FreeList& rest, int32_t& v) {
    int32_t t;
    if (rest.integer(t)) v = t;
}

std::string LMQN_STATUS, VM_STATUS;
// The square factor J of the inverse-Hessian estimate (column-major, MAXOPT x MAXOPT).
std::vector<double> VM_J;

}  // namespace

const std::string& lmqn_status() { return LMQN_STATUS; }
const std::string& vmetric_status() { return VM_STATUS; }
const std::vector<double>& vmetric_factor() { return VM_J; }

// ---------------------------------------------------------------------------------------------
// Conjugate gradients and memoryless quasi-Newton

void lmqn(int n, std::vector<double>& x, double& minimum, double grdmin, const Objective& fgvalue,
          const Saver& optsave) {
    const int iw = IOUNIT.iout;
    const bool master = mm_master();
    LMQN_STATUS.clear();
    if (n > MAXVAR) {
        if (master) fwrite(iw, "(' LMQN  --  Too many Parameters,',' Increase value of MAXVAR')");
        return;
    }
    const double rms = rms_divisor(n);
    enum Method { SD, FR, PR, HS, POWELL, BFGS } method = BFGS;
    bool restart = true, done = false;
    std::string status(9, ' ');
    fill_scales(n);
    if (MINIMA.fctmin == 0) MINIMA.fctmin = -1000000.0;
    if (MINIMA.maxiter == 0) MINIMA.maxiter = 1000000;
    if (MINIMA.nextiter == 0) MINIMA.nextiter = 1;
    if (MINIMA.iprint < 0) MINIMA.iprint = 1;
    if (MINIMA.iwrite < 0) MINIMA.iwrite = 1;
    if (LINMIN.cappa == 0) LINMIN.cappa = 0.1;
    if (LINMIN.stpmin == 0) LINMIN.stpmin = 1e-16;
    if (LINMIN.stpmax == 0) LINMIN.stpmax = 5.0;
    if (LINMIN.angmax == 0) LINMIN.angmax = 88.0;
    if (LINMIN.intmax == 0) LINMIN.intmax = 5;
    double epsln = 1e-16, fast = 0.5, slow = 0.0;
    int32_t period = std::max(200, n);
    scan_keys([&](const std::string& key, FreeList& rest) {
        if (key == "STEEPEST-DESCENT") method = SD;
        else if (key == "FLETCHER-REEVES") method = FR;
        else if (key == "POLAK-RIBIERE") method = PR;
        else if (key == "HESTENES-STIEFEL") method = HS;
        else if (key == "POWELL-BEALE") method = POWELL;
        else if (key == "FCTMIN") read_real(rest, MINIMA.fctmin);
        else if (key == "MAXITER") read_int(rest, MINIMA.maxiter);
        else if (key == "NEXTITER") read_int(rest, MINIMA.nextiter);
        else if (key == "PRINTOUT") read_int(rest, MINIMA.iprint);
        else if (key == "WRITEOUT") read_int(rest, MINIMA.iwrite);
        else if (key == "CAPPA") read_real(rest, LINMIN.cappa);
        else if (key == "STEPMIN") read_real(rest, LINMIN.stpmin);
        else if (key == "STEPMAX") read_real(rest, LINMIN.stpmax);
        else if (key == "ANGMAX") read_real(rest, LINMIN.angmax);
        else if (key == "INTMAX") read_int(rest, LINMIN.intmax);
        else if (key == "EPSLN") read_real(rest, epsln);
        else if (key == "FAST") read_real(rest, fast);
        else if (key == "SLOW") read_real(rest, slow);
        else if (key == "PERIOD") read_int(rest, period);
    });
    const size_t nn = size_t(n);
    std::vector<double> g(nn), x_old(nn), g_old(nn), p(nn, 0.0), s(nn, 0.0), y(nn, 0.0), p_r(nn, 0.0),
        y_r(nn, 0.0);
    const double* scale = SCALES.scale.data() + 1;
    int ncalls = 1, niter = MINIMA.nextiter - 1;
    MINIMA.maxiter += MINIMA.nextiter - 1;
    const int maxiter = MINIMA.maxiter, iprint = MINIMA.iprint, iwrite = MINIMA.iwrite;
    const double fctmin = MINIMA.fctmin;
    double f = fgvalue(x, g);
    x_old = x, g_old = g;
    auto grad_rms = [&]() {
        double t = 0;
        for (size_t i = 0; i < nn; ++i) t += (g[i] * scale[i]) * (g[i] * scale[i]);
        return std::sqrt(t) / rms;
    };
    double grms = grad_rms(), fmove = 0.5 * LINMIN.stpmax * std::sqrt(dotn(g.data(), g.data(), n)), xmove = 0,
           angle = 0;
    if (iprint > 0 && master) {
        static const char* titles[] = {
            "(/,' Steepest Descent Gradient Optimization :')",
            "(/,' Fletcher-Reeves Conjugate Gradient',' Optimization :')",
            "(/,' Polak-Ribiere Conjugate Gradient',' Optimization :')",
            "(/,' Hestenes-Stiefel Conjugate Gradient',' Optimization :')",
            "(/,' Powell-Beale Conjugate Gradient Optimization :')",
            "(/,' Memoryless BFGS Quasi-Newton Optimization :')"};
        fwrite(iw, titles[method]);
        fwrite(iw, "(/,' CG Iter    F Value      G RMS     F Move','    X Move    Angle  FG Call  Comment',/)");
        if (f >= 1.0e7 || f <= -1.0e6 || grms >= 1.0e5) fwrite(iw, "(I6,D13.4,D11.4,30X,I7)", niter, f, grms, ncalls);
        else fwrite(iw, "(I6,F13.4,F11.4,30X,I7)", niter, f, grms, ncalls);
    }
    if (niter >= maxiter) status = "IterLimit", done = true;
    if (f <= fctmin) status = "SmallFct", done = true;
    if (grms <= grdmin) status = "SmallGrad", done = true;
    int nerr = 0, irestart = 0, beale_marker = 0;
    while (!done) {
        ++niter;
        if (trimtext(status) == 0) nerr = 0;
        // Born radii: fresh every 50th iteration (an evaluation not counted), fixed in between.
        if (POTENT.use[T_BORN]) {
            if (niter % 50 == 0) {
                SOLUTE.reborn = 1;
                born();
                f = fgvalue(x, g);
            }
            SOLUTE.reborn = 0;
        }
        std::string ls;
        double f_before = f;
        for (;;) {
            ls.assign(9, ' ');
            const bool sd = restart || method == SD;
            if (sd) {
                for (size_t i = 0; i < nn; ++i) p[i] = -g[i];
                restart = false;
                irestart = niter;
            } else if (method == FR) {
                const double beta = dotn(g.data(), g.data(), n) / dotn(g_old.data(), g_old.data(), n);
                for (size_t i = 0; i < nn; ++i) p[i] = beta * p[i] - g[i];
            } else if (method == PR) {
                const double beta = dotn(g.data(), y.data(), n) / dotn(g_old.data(), g_old.data(), n);
                for (size_t i = 0; i < nn; ++i) p[i] = beta * p[i] - g[i];
            } else if (method == HS || method == POWELL) {
                const double beta = dotn(y.data(), g.data(), n) / dotn(y.data(), p.data(), n);
                double gamma = 0;
                if (method == POWELL && niter != beale_marker)
                    gamma = dotn(y_r.data(), g.data(), n) / dotn(y_r.data(), p_r.data(), n);
                for (size_t i = 0; i < nn; ++i) p[i] = beta * p[i] - g[i] + gamma * p_r[i];
            } else {
                const double a = dotn(s.data(), g.data(), n), b = dotn(g.data(), y.data(), n),
                             c = dotn(s.data(), y.data(), n), d = dotn(y.data(), y.data(), n);
                for (size_t i = 0; i < nn; ++i)
                    p[i] = (y[i] * a + s[i] * b) / c - g[i] - s[i] * (a / c) * (1.0 + d / c);
            }
            f_before = f;
            search(n, f, g, x, p, fmove, angle, ncalls, fgvalue, ls);
            // A wide angle along -g itself (no slope left to follow) cannot be mended by a restart.
            if (ls == "WideAngle" && !sd) {
                restart = true;
                continue;
            }
            break;
        }
        status = ls;
        if (method == POWELL) {
            const double r = dotn(g.data(), g_old.data(), n) / dotn(g.data(), g.data(), n);
            if (niter == 1 || r >= 0.2) {
                beale_marker = niter + 1;
                p_r = p;
                for (size_t i = 0; i < nn; ++i) y_r[i] = g[i] - g_old[i];
                irestart = niter;
                status = "Resetting";
            }
        }
        fmove = f_before - f;
        xmove = 0;
        for (size_t i = 0; i < nn; ++i) {
            s[i] = x[i] - x_old[i];
            y[i] = g[i] - g_old[i];
            xmove += (s[i] / scale[i]) * (s[i] / scale[i]);
            x_old[i] = x[i];
            g_old[i] = g[i];
        }
        xmove = std::sqrt(xmove) / rms;
        if (OUTPUTT.coordtype == "internal") xmove *= 57.29577951308232;
        grms = grad_rms();
        auto count_error = [&]() {
            ++nerr;
            if (nerr == 3) done = true;
            else restart = true;
        };
        const double ratio = fmove / std::fabs(f - fctmin);
        if (ls == "BadIntpln" || ls == "IntplnErr" || ls == "WideAngle") count_error();
        if (xmove < epsln) status = "SmallMove", count_error();
        if (fmove < 0) status = "Increase", count_error();
        if (std::fabs(ratio) < slow) status = "SlowDecr", count_error();
        if (ratio > fast) status = "FastDecr", restart = true, nerr = 0;
        if (niter - irestart >= period) status = "Periodic", restart = true;
        if (niter >= maxiter) status = "IterLimit", done = true;
        if (f <= fctmin) status = "SmallFct", done = true;
        if (grms <= grdmin) status = "SmallGrad", done = true;
        if (iprint > 0 && master && (done || niter % iprint == 0)) {
            if (f >= 1.0e7 || f <= -1.0e6 || grms >= 1.0e5 || fmove >= 1.0e5)
                fwrite(iw, "(I6,D13.4,D11.4,D11.4,F10.4,F9.2,I7,3X,A9)", niter, f, grms, fmove, xmove, angle, ncalls,
                       fitted(status, 9));
            else
                fwrite(iw, "(I6,F13.4,F11.4,F11.4,F10.4,F9.2,I7,3X,A9)", niter, f, grms, fmove, xmove, angle, ncalls,
                       fitted(status, 9));
        }
        if (iwrite > 0 && master && (done || niter % iwrite == 0) && optsave) optsave(x, niter);
    }
    minimum = f;
    LMQN_STATUS = status;
    if (iprint > 0 && master) {
        if (status == "SmallGrad" || status == "SmallFct")
            fwrite(iw, "(/,' LMQN  --  Normal Termination due to ',A9)", fitted(status, 9));
        else
            fwrite(iw, "(/,' LMQN  --  Incomplete Convergence due to ',A9)", fitted(status, 9));
    }
}

// ---------------------------------------------------------------------------------------------
// Optimally conditioned variable metric

void vmetric(int n, std::vector<double>& x, double& minimum, double grdmin, const Objective& fgvalue,
             const Saver& optsave) {
    const int iw = IOUNIT.iout;
    const bool master = mm_master();
    VM_STATUS.clear();
    if (n > MAXOPT) {
        if (master) fwrite(iw, "(' VMETRIC  --  Too many Parameters,',' Increase value of MAXOPT')");
        return;
    }
    const double rms = rms_divisor(n);
    const double eps = precise(2);
    // Fresh Born radii now, then on every 50th evaluation.
    if (POTENT.use[T_BORN] && SOLUTE.reborn == 1) {
        born();
        SOLUTE.reborn = 50;
    }
    fill_scales(n);
    if (MINIMA.fctmin == 0) MINIMA.fctmin = -1000000.0;
    if (MINIMA.hguess == 0) MINIMA.hguess = 0.4;
    if (MINIMA.maxiter == 0) MINIMA.maxiter = 1000000;
    if (MINIMA.nextiter == 0) MINIMA.nextiter = 1;
    if (MINIMA.iprint < 0) MINIMA.iprint = 1;
    if (MINIMA.iwrite < 0) MINIMA.iwrite = 1;
    if (LINMIN.stpmax == 0) LINMIN.stpmax = 5.0;
    if (LINMIN.angmax == 0) LINMIN.angmax = 180.0;
    scan_keys([&](const std::string& key, FreeList& rest) {
        if (key == "FCTMIN") read_real(rest, MINIMA.fctmin);
        else if (key == "HGUESS") read_real(rest, MINIMA.hguess);
        else if (key == "MAXITER") read_int(rest, MINIMA.maxiter);
        else if (key == "NEXTITER") read_int(rest, MINIMA.nextiter);
        else if (key == "PRINTOUT") read_int(rest, MINIMA.iprint);
        else if (key == "WRITEOUT") read_int(rest, MINIMA.iwrite);
        else if (key == "STEPMAX") read_real(rest, LINMIN.stpmax);
        else if (key == "ANGMAX") read_real(rest, LINMIN.angmax);
    });
    const size_t nn = size_t(n);
    const double* scale = SCALES.scale.data() + 1;
    const double fctmin = MINIMA.fctmin, hguess = MINIMA.hguess, stpmax = LINMIN.stpmax, angmax = LINMIN.angmax;
    int niter = MINIMA.nextiter - 1;
    MINIMA.maxiter += MINIMA.nextiter - 1;
    const int maxiter = MINIMA.maxiter, iprint = MINIMA.iprint, iwrite = MINIMA.iwrite;
    std::vector<double> g(nn), x_old = x, xt(nn), s(nn), w(nn), m(nn), mt(nn), a(nn), nv(nn), v(nn), u(nn), z(nn),
        jz(nn);
    VM_J.assign(size_t(MAXOPT) * MAXOPT, 0.0);
    double* J = VM_J.data();
    auto Jat = [&](size_t i, size_t k) -> double& { return J[i + k * size_t(MAXOPT)]; };
    int ncalls = 1;
    double f = fgvalue(x, g), f_old = f;
    minimum = f;
    if (iprint > 0 && master) {
        fwrite(iw, "(/,' Optimally Conditioned Variable Metric',' Optimization :')");
        fwrite(iw, "(/,' VM Iter    F Value       G RMS     F Move','    X Move      Angle   FG Call',/)");
    }
    auto matvec_t = [&](const std::vector<double>& vec, std::vector<double>& out) {  // out = J^T vec
        for (size_t k = 0; k < nn; ++k) {
            double t = 0;
            for (size_t i = 0; i < nn; ++i) t += Jat(i, k) * vec[i];
            out[k] = t;
        }
    };
    auto matvec = [&](const std::vector<double>& vec, std::vector<double>& out) {  // out = J vec
        std::fill(out.begin(), out.end(), 0.0);
        for (size_t k = 0; k < nn; ++k)
            for (size_t i = 0; i < nn; ++i) out[i] += Jat(i, k) * vec[k];
    };
    auto norm = [&](const std::vector<double>& vec) { return std::sqrt(dotn(vec.data(), vec.data(), n)); };
    bool reset = true;
    int nwide = 0;
    double grms = 0, gnorm = 0, fmove = 0, xmove = 0, angle = 0;
    auto print_iter = [&]() {
        if (f >= 1.0e7 || f <= -1.0e6 || grms >= 1.0e6 || fmove >= 1.0e5)
            fwrite(iw, "(I6,D13.4,D12.4,D11.4,F10.4,F11.4,I9)", niter, f, grms, fmove, xmove, angle, ncalls);
        else
            fwrite(iw, "(I6,F13.4,F12.4,F11.4,F10.4,F11.4,I9)", niter, f, grms, fmove, xmove, angle, ncalls);
    };
    bool small_move = false;
    for (;;) {
        if (reset) {
            for (size_t k = 0; k < nn; ++k)
                for (size_t i = 0; i < nn; ++i) Jat(i, k) = i == k ? hguess : 0.0;
            matvec_t(g, m);
            a = m;
            reset = false;
        }
        double t = 0;
        for (size_t i = 0; i < nn; ++i) t += (g[i] * scale[i]) * (g[i] * scale[i]);
        grms = std::sqrt(t) / rms;
        gnorm = norm(g);
        if (niter == 0) {
            xmove = 0;
        } else {
            t = 0;
            for (size_t i = 0; i < nn; ++i) t += ((x[i] - x_old[i]) / scale[i]) * ((x[i] - x_old[i]) / scale[i]);
            xmove = std::sqrt(t) / rms;
            if (OUTPUTT.coordtype == "internal") xmove *= 57.29577951308232;
            x_old = x;
            fmove = f_old - f;
            f_old = f;
        }
        if (iprint > 0 && master) {
            if (niter == 0) {
                if (f >= 1.0e7 || f <= -1.0e6 || grms >= 1.0e6)
                    fwrite(iw, "(I6,D13.4,D12.4,32X,I9)", niter, f, grms, ncalls);
                else
                    fwrite(iw, "(I6,F13.4,F12.4,32X,I9)", niter, f, grms, ncalls);
            } else if (niter % iprint == 0) {
                print_iter();
            }
        }
        if (iwrite > 0 && niter > 0 && niter % iwrite == 0 && master && optsave) optsave(x, niter);
        if (!(grms >= grdmin && f >= fctmin && niter < maxiter)) break;
        ++niter;
        for (size_t i = 0; i < nn; ++i) w[i] = -m[i];
        double d = -dotn(w.data(), w.data(), n);
        const double mnorm = norm(m);
        const double cosang = mnorm * gnorm > 0 ? std::clamp(dotn(m.data(), g.data(), n) / (mnorm * gnorm), -1.0, 1.0)
                                                 : 1.0;
        angle = std::acos(cosang) * 57.29577951308232;
        if (angle > angmax) ++nwide;
        else nwide = 0;
        const double ww = dotn(w.data(), w.data(), n);
        if (ww > 4 * (f - fctmin)) {
            const double r = 4 * (f - fctmin) / ww;
            for (auto& e : w) e *= r;
            d = -4 * (f - fctmin);
        }
        double stepfac = 2;
        for (;;) {
            matvec(w, s);
            const double sn = norm(s);
            if (sn > stpmax) {
                const double r = stpmax / sn;
                for (size_t i = 0; i < nn; ++i) w[i] *= r, s[i] *= r;
                d *= r;
                stepfac = 0.5;
            }
            if (-d < eps) {
                small_move = true;
                break;
            }
            for (size_t i = 0; i < nn; ++i) xt[i] = x[i] + s[i];
            ++ncalls;
            const double ft = fgvalue(xt, g);
            if (!(ft < f)) {
                for (auto& e : w) e *= 0.5;
                d *= 0.5;
                stepfac = 0.5;
                continue;
            }
            matvec_t(g, mt);
            const double c = dotn(w.data(), mt.data(), n) - d;
            for (size_t i = 0; i < nn; ++i) nv[i] = m[i] - mt[i] + w[i];
            m = mt;
            x = xt;
            f = ft;
            minimum = f;
            if (c < eps) {
                for (auto& e : w) e *= stepfac;
                d = dotn(w.data(), m.data(), n);
                continue;
            }
            if (nwide >= 2) {
                reset = true;
                break;
            }
            // The rank-one correction of J.
            const double nn2 = dotn(nv.data(), nv.data(), n), wn = dotn(w.data(), nv.data(), n), q = wn - nn2;
            if (nn2 < eps) break;
            const double an = dotn(a.data(), nv.data(), n) / nn2;
            std::vector<double>& ap = u;  // a_perp, u is formed only after it is no longer needed
            for (size_t i = 0; i < nn; ++i) ap[i] = a[i] - an * nv[i];
            const double pp = dotn(ap.data(), ap.data(), n);
            double r = 0;
            if (nn2 * pp < eps) {
                std::fill(v.begin(), v.end(), 0.0);
            } else {
                const double wa = dotn(w.data(), ap.data(), n);
                for (size_t i = 0; i < nn; ++i) v[i] = (wa / pp) * ap[i];
                r = wa * wa / pp;
            }
            double tt = q * wn / nn2 + r;
            if (tt < eps) {
                for (size_t i = 0; i < nn; ++i) v[i] = w[i] - (wn / nn2) * nv[i];
                r = c - q * wn / nn2;
                tt = c;
            }
            double beta, gamma;
            if (q * wn < nn2 * r) {
                beta = std::sqrt((1 - q * wn / (nn2 * r)) / (tt * (tt - q)));
                if (!(tt - q <= wn + tt)) beta = -beta;
                gamma = std::sqrt((wn + tt) / (tt - q));
            } else {
                beta = 0;
                gamma = std::sqrt(wn / q);
            }
            const double den = nn2 * r * beta + q * gamma + wn;
            for (size_t i = 0; i < nn; ++i) {
                u[i] = (gamma - r * beta) * nv[i] + (wn * beta) * v[i];
                z[i] = ((1 + r * beta) / den) * nv[i] - (beta * q / den) * v[i];
                a[i] = ((wn * beta * q + 1) * r / den) * nv[i] - ((gamma + 1) * q * wn / den) * v[i];
            }
            const double mz = dotn(m.data(), z.data(), n);
            for (size_t i = 0; i < nn; ++i) m[i] += mz * u[i];
            matvec(z, jz);
            for (size_t k = 0; k < nn; ++k)
                for (size_t i = 0; i < nn; ++i) Jat(i, k) += jz[i] * u[k];
            if (r <= 0) a = m;
            break;
        }
        if (small_move) break;
    }
    // At a SmallMove stop the best point, not the last rejected trial, is saved.
    if (iwrite > 0 && niter % iwrite != 0 && master && optsave) optsave(x, niter);
    std::string status;
    if (small_move) {
        status = "SmallMove";
        if (iprint > 0 && master) {
            if (niter != 0 && niter % iprint != 0) {
                if (f >= 1.0e7 || f <= -1.0e6 || grms >= 1.0e6)
                    fwrite(iw, "(I6,D13.4,D12.4,F11.4,F10.4,F11.4,I9)", niter, f, grms, 0.0, 0.0, angle, ncalls);
                else
                    fwrite(iw, "(I6,F13.4,F12.4,F11.4,F10.4,F11.4,I9)", niter, f, grms, 0.0, 0.0, angle, ncalls);
            }
            fwrite(iw, "(/,' VMETRIC  --  Incomplete Convergence',' due to ',A9)", fitted(status, 9));
        }
    } else {
        if (niter >= maxiter) status = "IterLimit";
        if (f < fctmin) status = "SmallFct";
        if (grms < grdmin) status = "SmallGrad";
        if (iprint > 0 && master) {
            if (niter != 0 && niter % iprint != 0) print_iter();
            if (status == "IterLimit")
                fwrite(iw, "(/,' VMETRIC  --  Incomplete Convergence',' due to ',A9)", fitted(status, 9));
            else
                fwrite(iw, "(/,' VMETRIC  --  Normal Termination',' due to ',A9)", fitted(status, 9));
        }
    }
    VM_STATUS = status;
    minimum = f;
}

}  // namespace korvid
