// Machine constants, QR factorisation with column pivoting and the damped triangular solve, and
// bounded nonlinear least squares by a Levenberg-Marquardt trust-region method.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "mm/mm.h"
#include "mm/text.h"

namespace korvid {

// Fits parameters to residuals within bounds by a damped least-squares iteration. square drives
// it: it builds a finite-difference Jacobian, moves the free columns to the left, factorises them
// with qrfact and then alternates lmstep, which proposes a step for the current radius, with
// trust, which evaluates it and resizes the radius, until trust returns a code of 3 or less.
// lmstep calls qrsolv for each damping value it tries on the same triangle. LM and TS carry state
// between these calls at namespace level, so one fit must end before another begins. Matrices are
// column-major with a leading dimension.
double precise(int i) {
    // The factor is 1/1.1, so each result is found to within about ten percent, not to the last
    // bit. Any i other than 1, 2 or 3 returns 1.
    const double cut = 0.9090909090909091;
    double value = 1.0;
    if (i == 1) {
        while (value * cut >= 2.3e-308) value *= cut;
    } else if (i == 2) {
        while (1.0 + value * cut != 1.0) value *= cut;
    } else if (i == 3) {
        while (value + 1.0 != value) value *= 1.1;
    }
    return value;
}

namespace {

// Euclidean length of col[from] to col[to-1]; an empty range gives 0, which callers treat as a
// column with nothing left to eliminate.
double colnorm(int from, int to, const double* col) {
    double s = 0;
    for (int i = from; i < to; ++i) s += col[i] * col[i];
    return std::sqrt(s);
}

}  // namespace

// Householder QR with a = Q R. On return the strict upper triangle of a holds R, rdiag holds its
// diagonal, and the diagonal and below hold the reflector vectors, which square still needs to
// form Q^T f. ipvt[j] is the original index of the column now at position j.
void qrfact(int m, int n, double* a, int lda, bool pivot, int32_t* ipvt, double* rdiag, double* work) {
    const double epsmch = precise(2);
    auto A = [&](int i, int j) -> double& { return a[size_t(i) + size_t(j) * size_t(lda)]; };
    for (int j = 0; j < n; ++j) {
        // rdiag starts as the column lengths used to choose pivots; work remembers the length at
        // the last exact computation, so that the loss of accuracy by updating can be judged.
        rdiag[j] = colnorm(0, m, &A(0, j));
        work[j] = rdiag[j];
        ipvt[j] = j;
    }
    const int minmn = std::min(m, n);
    for (int j = 0; j < minmn; ++j) {
        if (pivot) {
            int kmax = j;
            // The strict comparison below keeps the leftmost column on a tie.
            for (int k = j; k < n; ++k)
                if (rdiag[k] > rdiag[kmax]) kmax = k;
            if (kmax != j) {
                for (int i = 0; i < m; ++i) std::swap(A(i, j), A(i, kmax));
                // Position j needs no value back: its length is recomputed next and rdiag[j] is
                // overwritten at the end of the pass.
                rdiag[kmax] = rdiag[j];
                work[kmax] = work[j];
                std::swap(ipvt[j], ipvt[kmax]);
            }
        }
        double ajnorm = colnorm(j, m, &A(0, j));
        if (ajnorm != 0) {
            // Giving the norm the sign of the diagonal makes the scaled diagonal non-negative, so
            // adding 1 cannot cancel. For the column (3, 4) the norm is 5, the vector becomes
            // (1.6, 0.8) and rdiag is -5.
            if (A(j, j) < 0) ajnorm = -ajnorm;
            for (int i = j; i < m; ++i) A(i, j) /= ajnorm;
            A(j, j) += 1.0;
            for (int k = j + 1; k < n; ++k) {
                double sum = 0;
                for (int i = j; i < m; ++i) sum += A(i, j) * A(i, k);
                // Applies the reflector to a later column. With the vector (1.6, 0.8) and the
                // column (5, 0), sum is 8, t is 5 and the column becomes (-3, -4), its length
                // still 5.
                const double t = sum / A(j, j);
                for (int i = j; i < m; ++i) A(i, k) -= t * A(i, j);
                if (pivot && rdiag[k] != 0) {
                    // Takes row j out of the remaining column length without summing the column
                    // again; the max guards the root against a slightly negative rounding result.
                    const double r = A(j, k) / rdiag[k];
                    rdiag[k] *= std::sqrt(std::max(0.0, 1.0 - r * r));
                    const double q = rdiag[k] / work[k];
                    // When the length has shrunk so far below its last exact value that rounding
                    // dominates, it is recomputed from the rows still to be eliminated. Stale
                    // lengths would mislead the pivot choice.
                    if (0.05 * q * q <= epsmch) {
                        rdiag[k] = colnorm(j + 1, m, &A(0, k));
                        work[k] = rdiag[k];
                    }
                }
            }
        }
        rdiag[j] = -ajnorm;
    }
}

// Solves the least-squares system R P^T x = qtb together with the extra rows diag * x = 0. The
// diagonal of r must hold the diagonal of R on entry. The upper triangle is unchanged on return,
// so the routine can be called again with another diag; the new triangle S is left transposed
// below the diagonal, with its own diagonal in sdiag.
void qrsolv(int n, double* r, int ldr, const int32_t* ipvt, const double* diag, const double* qtb, double* x,
            double* sdiag, double* work) {
    auto R = [&](int i, int j) -> double& { return r[size_t(i) + size_t(j) * size_t(ldr)]; };
    for (int j = 0; j < n; ++j) {
        // The rotations work on this mirrored copy in the lower triangle. They also overwrite the
        // diagonal, so x keeps it until the end of each column's pass.
        for (int i = j; i < n; ++i) R(i, j) = R(j, i);
        x[j] = R(j, j);
        work[j] = qtb[j];
    }
    for (int j = 0; j < n; ++j) {
        const int l = ipvt[j];
        // diag is indexed by original column, hence the lookup through ipvt. A zero entry adds no
        // row and needs no rotations.
        if (diag[l] != 0) {
            // From j on, sdiag is the row being eliminated; the entries before j are already
            // finished diagonal elements of S and must not be touched.
            for (int k = j; k < n; ++k) sdiag[k] = 0;
            sdiag[j] = diag[l];
            // Right-hand side of the added row: it starts at zero and picks up part of work with
            // each rotation.
            double qtbpj = 0;
            for (int k = j; k < n; ++k) {
                if (sdiag[k] == 0) continue;
                double sn, cs;
                // Dividing by the larger of the two keeps the ratio at or below 1 in size. With R
                // = 3 and sdiag = 4 the cotangent is 0.75, sn is 0.8, cs is 0.6 and the new
                // diagonal is 5.
                if (std::fabs(R(k, k)) < std::fabs(sdiag[k])) {
                    const double cotan = R(k, k) / sdiag[k];
                    sn = 0.5 / std::sqrt(0.25 + 0.25 * cotan * cotan);
                    cs = sn * cotan;
                } else {
                    const double tn = sdiag[k] / R(k, k);
                    cs = 0.5 / std::sqrt(0.25 + 0.25 * tn * tn);
                    sn = cs * tn;
                }
                R(k, k) = cs * R(k, k) + sn * sdiag[k];
                const double t = cs * work[k] + sn * qtbpj;
                qtbpj = -sn * work[k] + cs * qtbpj;
                work[k] = t;
                for (int i = k + 1; i < n; ++i) {
                    const double u = cs * R(i, k) + sn * sdiag[i];
                    sdiag[i] = -sn * R(i, k) + cs * sdiag[i];
                    R(i, k) = u;
                }
            }
        }
        // Saves the diagonal of S and puts that of R back, which keeps the upper triangle
        // reusable.
        sdiag[j] = R(j, j);
        R(j, j) = x[j];
    }
    // A singular triangle: the components from its first zero diagonal element on are zero.
    int nsing = n;
    for (int j = 0; j < n; ++j) {
        if (sdiag[j] == 0 && nsing == n) nsing = j;
        if (nsing < n) work[j] = 0;
    }
    // Back substitution with S, whose element (j, i) is stored at (i, j). Limiting it to nsing
    // avoids a division by a zero diagonal.
    for (int j = nsing - 1; j >= 0; --j) {
        double sum = 0;
        for (int i = j + 1; i < nsing; ++i) sum += R(i, j) * work[i];
        work[j] = (work[j] - sum) / sdiag[j];
    }
    // Undoes the pivoting: position j belongs to original column ipvt[j].
    for (int j = 0; j < n; ++j) x[ipvt[j]] = work[j];
}

// ---------------------------------------------------------------------------------------------
// Levenberg-Marquardt step and trust-region judgement

namespace {

// What the step routine keeps from the call that computed it to later calls on the same factor.
struct LmState {
    // Number of leading columns before the first zero on the diagonal of R; equal to n at full
    // rank.
    int nsing = 0;
    // phi is the scaled step length minus the radius and phip its derivative with respect to amu;
    // phip0 is that derivative at amu = 0. prev_radius is the radius phi was measured against, so
    // phi + prev_radius gives back the step length.
    double prev_radius = 0, phi = 0, phip = 0, phip0 = 0;
    // Scaled lengths of the undamped step and of the gradient, used for the acceptance test and
    // for the upper limit of amu.
    double gn_len = 0, sg_len = 0;
    std::vector<double> xgn;
};
LmState LM;

// The trial point kept when trust doubles the radius.
struct TrustSave {
    // Trial parameters, residuals and half sum of squares of a good point, to fall back on if the
    // longer step does worse.
    std::vector<double> x, f;
    double fnorm = 0;
};
TrustSave TS;

}  // namespace

// Finds the step that minimises the linearised residuals with a scaled length near delta. Vectors
// are in compressed order, free parameters only. first must be true on the first call with a new
// factor; delta and amu carry over between iterations, and delta = 0 asks for a starting radius.
void lmstep(int n, const double* ga, double* a, int lda, const int32_t* ipvt, const double* sa, const double* qtf,
            double stpmax, double& delta, double& amu, bool& first, double* xs, bool& gauss) {
    auto A = [&](int i, int j) -> double& { return a[size_t(i) + size_t(j) * size_t(lda)]; };
    const double tiny = precise(1), epsm = precise(2);
    const size_t nn = size_t(n);
    // The starting radius is the scaled length of the step to the minimum of the quadratic model
    // along the scaled steepest descent, |D^-1 g|^3 / |R P^T D^-2 g|^2. alpha is the squared
    // length in the numerator, beta the denominator.
    if (delta == 0) {
        amu = 0;
        double alpha = 0;
        for (int j = 0; j < n; ++j) alpha += (ga[j] / sa[j]) * (ga[j] / sa[j]);
        double beta = 0;
        for (int i = 0; i < n; ++i) {
            double t = 0;
            for (int j = i; j < n; ++j) {
                const int k = ipvt[j];
                t += A(i, j) * ga[k] / (sa[k] * sa[k]);
            }
            beta += t * t;
        }
        const double a15 = std::pow(alpha, 1.5);
        // With no measurable curvature the quotient is useless, so the numerator alone sets the
        // radius.
        delta = beta <= tiny ? a15 : std::min(stpmax, a15 / beta);
    }
    // The undamped step depends on the factor and not on the radius, so it is kept in LM for
    // retries.
    if (first) {
        LM.nsing = n;
        for (int j = 0; j < n; ++j)
            if (A(j, j) == 0 && LM.nsing == n) LM.nsing = j;
        std::vector<double> w(nn, 0.0);
        // Components beyond the usable rank stay zero, and the column-wise back substitution then
        // solves for the leading ones.
        for (int j = 0; j < LM.nsing; ++j) w[size_t(j)] = qtf[j];
        for (int j = LM.nsing - 1; j >= 0; --j) {
            w[size_t(j)] /= A(j, j);
            for (int i = 0; i < j; ++i) w[size_t(i)] -= A(i, j) * w[size_t(j)];
        }
        LM.xgn.assign(nn, 0.0);
        // The minus sign makes this a step that reduces f + J s; w solves for +f.
        for (int j = 0; j < n; ++j) LM.xgn[size_t(ipvt[j])] = -w[size_t(j)];
        double t = 0, u = 0;
        for (int j = 0; j < n; ++j) {
            t += (sa[j] * LM.xgn[size_t(j)]) * (sa[j] * LM.xgn[size_t(j)]);
            u += (ga[j] / sa[j]) * (ga[j] / sa[j]);
        }
        LM.gn_len = std::sqrt(t);
        LM.sg_len = std::sqrt(u);
    }
    // The undamped step is taken even if it exceeds the radius by up to half. first is left
    // unchanged here, so if a later, smaller radius needs damping, phip0 is still computed then.
    if (LM.gn_len <= 1.5 * delta) {
        for (int j = 0; j < n; ++j) xs[j] = LM.xgn[size_t(j)];
        gauss = true;
        amu = 0;
        delta = std::min(delta, LM.gn_len);
        LM.prev_radius = delta;
        return;
    }
    gauss = false;
    // Adapts the previous amu to the new radius by a Newton correction. It needs the old phi, phip
    // and prev_radius, so it must come before phi is reassigned.
    if (amu > 0) amu -= ((LM.phi + LM.prev_radius - delta) / LM.phip) * ((LM.phi + LM.prev_radius) / delta);
    LM.phi = LM.gn_len - delta;
    double lower;
    if (LM.nsing == n) {
        if (first) {
            first = false;
            // phi'(0) = -|R^-T P^T D^2 x_gn|^2 / |D x_gn|: a forward solve with the transposed triangle.
            std::vector<double> y(nn);
            for (int j = 0; j < n; ++j) {
                const int k = ipvt[j];
                y[size_t(j)] = sa[k] * sa[k] * LM.xgn[size_t(k)];
            }
            for (int j = 0; j < n; ++j) {
                double s = y[size_t(j)];
                for (int i = 0; i < j; ++i) s -= A(i, j) * y[size_t(i)];
                y[size_t(j)] = s / A(j, j);
            }
            double yy = 0;
            for (double v : y) yy += v * v;
            LM.phip0 = -yy / LM.gn_len;
        }
        // A Newton step from amu = 0. phi is positive here, because the undamped step was too
        // long, and phip0 is negative, so the limit is positive.
        lower = -LM.phi / LM.phip0;
    } else {
        // With a zero on the diagonal the forward solve for phip0 would divide by zero, so no
        // better lower limit is available.
        lower = 0;
        first = false;
    }
    // Damping at this level already shortens the step to the radius or below.
    double upper = LM.sg_len / delta;
    std::vector<double> diag(nn), x(nn), sdiag(nn), work(nn), w(nn);
    for (;;) {
        // A value outside the limits restarts at their geometric mean, but not below a thousandth
        // of the upper one. Limits 0.01 and 1 give 0.1.
        if (amu < lower || amu > upper) amu = std::max(std::sqrt(lower * upper), 0.001 * upper);
        const double root = std::sqrt(amu);
        // Damping enters as extra rows sqrt(amu) * D, which adds amu * D^2 to the normal
        // equations.
        for (int j = 0; j < n; ++j) diag[size_t(j)] = root * sa[j];
        qrsolv(n, a, lda, ipvt, diag.data(), qtf, x.data(), sdiag.data(), work.data());
        double len = 0;
        for (int j = 0; j < n; ++j) {
            xs[j] = -x[size_t(j)];
            len += (sa[j] * xs[j]) * (sa[j] * xs[j]);
        }
        len = std::sqrt(len);
        LM.phi = len - delta;
        for (int j = 0; j < n; ++j) {
            const int k = ipvt[j];
            w[size_t(j)] = sa[k] * sa[k] * xs[k];
        }
        // Forward solve with the transpose of S, which qrsolv has just left below the diagonal of
        // a and in sdiag. Its squared length over len gives the derivative of phi at this amu.
        for (int j = 0; j < n; ++j) {
            if (std::fabs(sdiag[size_t(j)]) >= tiny) w[size_t(j)] /= sdiag[size_t(j)];
            for (int i = j + 1; i < n; ++i) w[size_t(i)] -= A(i, j) * w[size_t(j)];
        }
        double ww = 0;
        for (double v : w) ww += v * v;
        LM.phip = -ww / len;
        // The length has to match the radius only loosely, between 0.75 and 1.5 times delta, which
        // saves further solves. The second test ends the loop when the limits have closed up.
        if ((len >= 0.75 * delta && len <= 1.5 * delta) || upper - lower <= epsm) break;
        lower = std::max(lower, amu - LM.phi / LM.phip);
        // A step shorter than the radius means too much damping, so amu becomes the new upper
        // limit.
        if (LM.phi < 0) upper = amu;
        // With delta 1, len 2 and phip -0.5, phi is 1 and amu grows by 4.
        amu -= (len / delta) * (LM.phi / LM.phip);
    }
    LM.prev_radius = delta;
}

// Evaluates the step, accepts or rejects it and sets the next radius. icode returns 0 for an
// accepted point, 1 for a negligible step, 2 for relative convergence, 3 for possible false
// convergence, 4 to retry with a smaller radius and 5 to retry with a larger one. On entry it
// holds the code of the previous try.
void trust(const LsqResidual& rsdvalue, int m, int n, const double* xc, double fcnorm, const double* gc,
           const double* a, int lda, const int32_t* ipvt, double* sc, const double* sfree, const double* sa, bool gauss,
           double stpmax, double& delta, int& icode, double* xp, const double* fc, double* fp, double& fpnorm,
           bool& bigstp, int& ncalls, const double* xlo, const double* xhi, int nactive, double stpmin, double rftol,
           double faketol) {
    const double alpha = 1e-4;
    bigstp = false;
    double steplen = 0;
    for (int j = 0; j < n; ++j) steplen += (sc[j] * sa[j]) * (sc[j] * sa[j]);
    steplen = std::sqrt(steplen);
    bool feasible = true;
    for (int j = 0; j < n; ++j) {
        xp[j] = xc[j] + sc[j];
        // A clipped step is also shortened in sc, so slope belongs to the move really made.
        // steplen was measured before clipping.
        if (xp[j] < xlo[j]) xp[j] = xlo[j], sc[j] = xlo[j] - xc[j], feasible = false;
        else if (xp[j] > xhi[j]) xp[j] = xhi[j], sc[j] = xhi[j] - xc[j], feasible = false;
    }
    ++ncalls;
    rsdvalue(m, n, xp, fp);
    fpnorm = 0;
    for (int i = 0; i < m; ++i) fpnorm += fp[i] * fp[i];
    fpnorm *= 0.5;
    const double dF = fpnorm - fcnorm;
    double slope = 0;
    for (int j = 0; j < n; ++j) slope += sc[j] * gc[j];
    auto rel_step = [&]() {
        double big = 0;
        // Largest parameter change relative to the parameter's size, with 1/sa as a floor so that
        // values near zero do not inflate it.
        for (int j = 0; j < n; ++j) big = std::max(big, std::fabs(sc[j]) / std::max(std::fabs(xp[j]), 1.0 / sa[j]));
        return big;
    };
    const int entry = icode;
    if (entry == 5) {
        // The doubled radius did not improve on the kept point, or failed the descent test: go
        // back to that point and undo the doubling. The negated comparison also catches a NaN
        // result.
        if (!(fpnorm < TS.fnorm) || dF > alpha * slope) {
            for (int j = 0; j < n; ++j) xp[j] = TS.x[size_t(j)];
            for (int i = 0; i < m; ++i) fp[i] = TS.f[size_t(i)];
            fpnorm = TS.fnorm;
            delta *= 0.5;
            icode = 0;
            return;
        }
    } else {
        TS.fnorm = 0;
    }
    // The decrease must be at least 1e-4 of what the slope promises.
    if (dF >= alpha * slope) {
        if (rel_step() < stpmin) {
            icode = 1;
            // The step is too short to matter, so the starting point is returned as the result.
            for (int j = 0; j < n; ++j) xp[j] = xc[j];
            for (int i = 0; i < m; ++i) fp[i] = fc[i];
            fpnorm = fcnorm;
            return;
        }
        icode = 4;
        double r;
        // Minimum of the parabola through the two function values and the initial slope, times
        // steplen. With steplen 1, slope -2 and dF 2 it is 0.25; the clamp keeps the new radius
        // between a tenth and half of the old one.
        if (std::fabs(dF - slope) > precise(1)) r = -(steplen * slope) / (2 * (dF - slope));
        else r = -0.5 * steplen * slope;
        delta = std::clamp(r, 0.1 * delta, 0.5 * delta);
        return;
    }
    // Predicted change from the free step (compressed order) and the triangle.
    double quad = 0;
    for (int i = 0; i < nactive; ++i) {
        double t = 0;
        // Reads the upper triangle alone, so what qrsolv left below the diagonal does not matter.
        for (int j = i; j < nactive; ++j) t += a[size_t(i) + size_t(j) * size_t(lda)] * sfree[ipvt[j]];
        quad += t * t;
    }
    const double dP = slope + 0.5 * quad;
    // Tries a longer step at once when the model fits well or the drop beats the slope. A retry
    // after a cut, a clipped step and an undamped step are excluded, since growing the radius
    // there would undo the cut or not help.
    if (entry != 4 && feasible && !gauss && (std::fabs(dP - dF) <= 0.1 * std::fabs(dF) || dF <= slope) &&
        delta <= 0.99 * stpmax) {
        TS.x.assign(xp, xp + n);
        TS.f.assign(fp, fp + m);
        TS.fnorm = fpnorm;
        delta = std::min(2 * delta, stpmax);
        icode = 5;
    } else {
        icode = 0;
        if (steplen > 0.99 * stpmax) bigstp = true;
        // Both changes are normally negative. For dP = -10, a dF of -0.5 halves the radius, -5
        // leaves it alone and -8 doubles it.
        if (dF >= 0.1 * dP) delta *= 0.5;
        else if (dF <= 0.75 * dP) delta = std::min(2 * delta, stpmax);
    }
    // These tests may replace the 0 or 5 set above; a 2 or 3 ends the caller's loop with xp as the
    // accepted point.
    if (dF > 2 * dP) {
        if (rel_step() < faketol) icode = 3;
    } else if (std::fabs(dF) <= rftol * std::fabs(fcnorm) && std::fabs(dP) <= rftol * std::fabs(fcnorm)) {
        icode = 2;
    }
}

// ---------------------------------------------------------------------------------------------
// Bounded nonlinear least squares

namespace {
// Outcome of the last fit. It stays empty when square returns early because of too many parameters
// or residuals.
std::string SQUARE_END;
}

const std::string& square_end() { return SQUARE_END; }

// Minimises half the sum of squared residuals from xc within xlo and xhi. xc, fc and gc return the
// final point, and a grdmin of 0 is replaced by a default in the caller's variable.
void square(int m, int n, const double* xlo, const double* xhi, double* xc, double* fc, double* gc, double* fjac,
            int ldfjac, double& grdmin, const LsqResidual& rsdvalue, const LsqWriter& lsqwrite) {
    const int iw = IOUNIT.iout;
    const bool master = mm_master();
    SQUARE_END.clear();
    if (n > MAXLSQ) {
        if (master) fwrite(iw, "(/,' SQUARE  --  Too many Parameters,',' Increase value of MAXLSQ')");
        return;
    }
    if (m > MAXRSD) {
        if (master) fwrite(iw, "(/,' SQUARE  --  Too many Residuals,',' Increase value of MAXRSD')");
        return;
    }
    // The floor of 1e-10 makes the difference step hfac 1e-5, relative to parameter size, and the
    // default grdmin about 4.6e-4.
    const double eps = std::max(precise(2), 1e-10);
    if (grdmin == 0) grdmin = std::pow(eps, 0.3333333333333333);
    const double stpmax = 1000.0 * double(float(std::sqrt(double(n))));
    const double stpmin = std::pow(eps, 0.6666666666666666), rftol = stpmin, faketol = 100 * eps;
    const double hfac = std::sqrt(eps);
    // Zero, or a negative print or write interval, counts as unset. The defaults go into shared
    // MINIMA and remain there for later calls.
    if (MINIMA.fctmin == 0) MINIMA.fctmin = eps;
    if (MINIMA.maxiter == 0) MINIMA.maxiter = 100;
    if (MINIMA.iprint < 0) MINIMA.iprint = 1;
    if (MINIMA.iwrite < 0) MINIMA.iwrite = 1;
    for (const std::string& line : KEYS.keyline) {
        int next = 1;
        std::string key = upcase(gettext(line, next));
        key.resize(size_t(trimtext(key)));
        FreeList rest(std::string_view(line).substr(size_t(std::min<int>(next - 1, int(line.size())))));
        double r;
        int32_t k;
        // Keywords override defaults and values already set; a value that cannot be read leaves
        // the setting alone, and a later line wins over an earlier one.
        if (key == "FCTMIN" && rest.real(r)) MINIMA.fctmin = r;
        else if (key == "MAXITER" && rest.integer(k)) MINIMA.maxiter = k;
        else if (key == "PRINTOUT" && rest.integer(k)) MINIMA.iprint = k;
        else if (key == "WRITEOUT" && rest.integer(k)) MINIMA.iwrite = k;
    }
    const double fctmin = MINIMA.fctmin;
    const int maxiter = MINIMA.maxiter, iprint = MINIMA.iprint, iwrite = MINIMA.iwrite;
    const size_t nn = size_t(n), mm = size_t(m);
    auto J = [&](int i, int j) -> double& { return fjac[size_t(i) + size_t(j) * size_t(ldfjac)]; };
    std::vector<int32_t> iactive(nn, 0), ipvt(nn);
    std::vector<double> sa(nn, 1.0), gs(nn), rdiag(nn), work(nn), qtf(mm), ga(nn), sac(nn), xsc(nn), xs(nn), xp(nn),
        fp(mm), fshift(mm);
    // Despite its name, nactive counts the parameters that are free to move; iactive is 0 for
    // those, -1 at the lower bound and 1 at the upper.
    int nactive = 0;
    for (int j = 0; j < n; ++j) {
        if (xc[j] < xlo[j]) xc[j] = xlo[j], iactive[size_t(j)] = -1;
        else if (xc[j] > xhi[j]) xc[j] = xhi[j], iactive[size_t(j)] = 1;
        else ++nactive;
    }
    int ncalls = 1;
    rsdvalue(m, n, xc, fc);
    auto half_sum = [&](const double* f) {
        double t = 0;
        for (int i = 0; i < m; ++i) t += f[i] * f[i];
        return 0.5 * t;
    };
    double fcnorm = half_sum(fc);
    auto jacobian = [&](bool first_time) {
        for (int j = 0; j < n; ++j) {
            // The scales are not known on the first pass, so 1 is the floor there. For xc = -200
            // the shift is -0.002: it follows the sign of the parameter, away from zero.
            const double base = first_time ? std::max(std::fabs(xc[j]), 1.0)
                                           : std::max(std::fabs(xc[j]), 1.0 / sa[size_t(j)]);
            const double h = std::copysign(hfac * base, xc[j] < 0 ? -1.0 : 1.0);
            const double keep = xc[j];
            xc[j] = keep + h;
            ++ncalls;
            rsdvalue(m, n, xc, fshift.data());
            // Restoring the saved value, rather than subtracting h, leaves no rounding drift in
            // xc.
            xc[j] = keep;
            for (int i = 0; i < m; ++i) J(i, j) = (fshift[size_t(i)] - fc[i]) / h;
            double cn = 0;
            for (int i = 0; i < m; ++i) cn += J(i, j) * J(i, j);
            cn = std::sqrt(cn);
            // A residual that does not respond gets scale 1, since the scales are divided by.
            // Later passes only raise a scale, so the trust region keeps a steady shape.
            if (first_time) sa[size_t(j)] = cn == 0 ? 1.0 : cn;
            else sa[size_t(j)] = std::max(sa[size_t(j)], cn);
        }
    };
    double gcnorm = 0, ganorm = 0;
    // Needs the full Jacobian, the current fc and the updated scales, so it must follow jacobian()
    // and precede the column compression. gcnorm covers every parameter, ganorm the free ones.
    auto gradients = [&]() {
        double tot = 0, act = 0;
        for (int j = 0; j < n; ++j) {
            double t = 0;
            for (int i = 0; i < m; ++i) t += J(i, j) * fc[i];
            gc[j] = t;
            gs[size_t(j)] = std::max(std::fabs(xc[j]), 1.0 / sa[size_t(j)]) * gc[j];
            tot += gs[size_t(j)] * gs[size_t(j)];
            if (iactive[size_t(j)] == 0) act += gs[size_t(j)] * gs[size_t(j)];
        }
        gcnorm = std::sqrt(tot / n);
        ganorm = nactive > 0 ? std::sqrt(act / nactive) : 0.0;
    };
    jacobian(true);
    gradients();
    int niter = 0;
    auto table_line = [&]() {
        if (std::max(fcnorm, gcnorm) >= 1.0e7)
            fwrite(iw, "(I6,3D13.4,2I10)", niter, fcnorm, gcnorm, ganorm, nactive, ncalls);
        else
            fwrite(iw, "(I6,3F13.4,2I10)", niter, fcnorm, gcnorm, ganorm, nactive, ncalls);
    };
    if (iprint > 0 && master) {
        fwrite(iw, "(/,' Levenberg-Marquardt Nonlinear Least Squares :')");
        fwrite(iw, "(/,' LS Iter    F Value      Total G     Active G','    N Active   F Calls',/)");
        table_line();
    }
    if (iwrite == 1 && lsqwrite) lsqwrite(niter, xc, gs.data(), m, fc);
    if (fcnorm <= fctmin || ganorm <= grdmin) {
        SQUARE_END = "converged";
        return;
    }
    double delta = 0, amu = 0;
    int nbig = 0;
    bool done = false;
    for (;;) {
        ++niter;
        if (nactive != n) {
            int k = 0;
            // Packs the free columns to the left, overwriting the Jacobian. That is harmless
            // because jacobian() rebuilds it before the next gradient. With columns 0 and 2 free,
            // column 2 moves to 1.
            for (int j = 0; j < n; ++j) {
                if (iactive[size_t(j)] != 0) continue;
                if (k != j)
                    for (int i = 0; i < m; ++i) J(i, k) = J(i, j);
                ++k;
            }
        }
        {
            int k = 0;
            for (int j = 0; j < n; ++j)
                if (iactive[size_t(j)] == 0) ga[size_t(k)] = gc[j], sac[size_t(k)] = sa[size_t(j)], ++k;
        }
        qrfact(m, nactive, fjac, ldfjac, true, ipvt.data(), rdiag.data(), work.data());
        // Applies the stored reflectors to the residuals to get Q^T f. The diagonal still holds
        // part of the reflector, so rdiag may replace it only after use; lmstep then finds a
        // complete R.
        for (int i = 0; i < m; ++i) qtf[size_t(i)] = fc[i];
        for (int j = 0; j < std::min(m, nactive); ++j) {
            if (J(j, j) != 0) {
                double t = 0;
                for (int i = j; i < m; ++i) t += J(i, j) * qtf[size_t(i)];
                t /= J(j, j);
                for (int i = j; i < m; ++i) qtf[size_t(i)] -= t * J(i, j);
            }
            J(j, j) = rdiag[size_t(j)];
        }
        bool first = true, gauss = false, bigstp = false;
        // Neither 4 nor 5, so trust treats the first try as a fresh one.
        int icode = 6;
        double fpnorm = 0;
        do {
            lmstep(nactive, ga.data(), fjac, ldfjac, ipvt.data(), sac.data(), qtf.data(), stpmax, delta, amu, first,
                   xsc.data(), gauss);
            int k = 0;
            // Spreads the compressed step over the full parameter list, with no move for the
            // parameters held at a bound.
            for (int j = 0; j < n; ++j) xs[size_t(j)] = iactive[size_t(j)] == 0 ? xsc[size_t(k++)] : 0.0;
            trust(rsdvalue, m, n, xc, fcnorm, gc, fjac, ldfjac, ipvt.data(), xs.data(), xsc.data(), sa.data(), gauss,
                  stpmax, delta, icode, xp.data(), fc, fp.data(), fpnorm, bigstp, ncalls, xlo, xhi, nactive, stpmin,
                  rftol, faketol);
        } while (icode > 3);
        if (icode == 1) done = true;
        for (int j = 0; j < n; ++j) xc[j] = xp[size_t(j)];
        for (int i = 0; i < m; ++i) fc[i] = fp[size_t(i)];
        fcnorm = fpnorm;
        for (int j = 0; j < n; ++j) {
            if (iactive[size_t(j)] != 0) continue;
            // A parameter within 1e-10 of a bound is held there from the next iteration on.
            if (xc[j] - xlo[j] <= eps) iactive[size_t(j)] = -1, --nactive;
            else if (xhi[j] - xc[j] <= eps) iactive[size_t(j)] = 1, --nactive;
        }
        jacobian(false);
        gradients();
        if (iprint != 0 && niter % iprint == 0 && master) table_line();
        double rel = 0;
        for (int j = 0; j < n; ++j) {
            const double t = xs[size_t(j)] / std::max(std::fabs(xc[j]), 1.0 / sa[size_t(j)]);
            rel += t * t;
        }
        rel = std::sqrt(rel / n);
        if (fcnorm <= fctmin || ganorm <= grdmin || rel <= stpmin) done = true;
        if (nactive != n) {
            for (int j = 0; j < n; ++j) {
                // At a lower bound a negative gradient, or at an upper one a positive gradient,
                // means that moving inward lowers the function. Releasing the parameter cancels
                // convergence, so this must follow the test that sets done.
                if ((iactive[size_t(j)] == -1 && gc[j] < 0) || (iactive[size_t(j)] == 1 && gc[j] > 0)) {
                    iactive[size_t(j)] = 0;
                    ++nactive;
                    done = false;
                }
            }
        }
        if (done) {
            SQUARE_END = "converged";
            if (master) fwrite(iw, "(/,' SQUARE  --  Normal Termination of Least Squares')");
        }
        // The checks from here on can replace an earlier outcome, so the last one that applies is
        // what square_end() reports.
        if (niter >= maxiter) {
            SQUARE_END = "maxiter";
            if (master) fwrite(iw, "(/,' SQUARE  --  Maximum Number of Allowed Iterations')");
            done = true;
        }
        if (icode == 2) {
            SQUARE_END = "relative";
            if (master) {
                fwrite(iw, "(/,' SQUARE  --  Relative Function Convergence')");
                fwrite(iw, "(/,' Both the scaled actual and predicted',' reductions in the function',/,"
                           "' are less than or equal to the relative',' convergence tolerance')");
            }
            done = true;
        } else if (icode == 3) {
            SQUARE_END = "false";
            if (master) {
                fwrite(iw, "(/,' SQUARE  --  Possible False Convergence')");
                fwrite(iw, "(/,' The iterates appear to be converging to',' a noncritical point due',/,"
                           "' to bad gradient information, discontinuous',' function, or stopping',/,"
                           "' tolerances being too tight')");
            }
            done = true;
        }
        // Counts consecutive steps near the maximum length; an accepted step of ordinary length
        // starts the count again.
        if (bigstp) {
            ++nbig;
            if (nbig == 5) {
                SQUARE_END = "bigsteps";
                done = true;
                if (master) {
                    fwrite(iw, "(/,' SQUARE  --  Five Consecutive Maximum',' Length Steps')");
                    fwrite(iw, "(/,' Either the function is unbounded below,',' or has a finite',/,"
                               "' asymptote in some direction, or STEPMAX',' is too small')");
                }
            }
        } else {
            nbig = 0;
        }
        if (iwrite != 0 && niter % iwrite == 0) {
            // The return comes before the write, so the final point is left to the caller in xc
            // and fc.
            if (done) return;
            if (lsqwrite) lsqwrite(niter, xc, gs.data(), m, fc);
        } else if (done) {
            return;
        }
    }
}

}  // namespace korvid
