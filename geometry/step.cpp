// One step of the search: convergence test, Hessian update, and the NR, RFO or QA step in the
// eigenvector basis of the Hessian within the trust radius.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/eigen.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/matrix.h"
#include "core/method_off_forms.h"
#include "core/printers.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "derivatives/derivatives.h"
#include "derivatives/efp_hook.h"
#include "geometry/geometry.h"
#include "geometry/intcoord.h"
#include "geometry/schlegel.h"
#include "geometry/project.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

// Kept from point to point for the whole run: the previous energy, the change predicted for the
// step taken from it, and its NSERCH.
struct Prediction {
    // Zero doubles as the mark for no prediction yet. bkrnr skips the ratio test while it holds,
    // which is the case at the first point and after a step off a stationary point, since that
    // path returns before PRED is filled.
    double eprev = 0;
    double depred = 0;
    // Starts at -1, which matches no real search point. bkrnr compares it with the current NSERCH
    // so that a second call at one point does not change the trust radius twice.
    int32_t nserch = -1;
};
Prediction PRED;

const double kSqrt2 = std::sqrt(2.0);

// Guards the printing. The arithmetic and the calls to abrt stand outside this test, so every
// process takes the same branches and they all stop together.
bool master() { return PAR.maswrk != 0; }

}  // namespace

// The ratio is the actual over the predicted energy change, and r is the length of the last step,
// not the old radius. With r = 0.2 a ratio of 1.05 gives 0.4, 0.8 gives 0.283, 0.5 leaves 0.2 and
// -0.3 gives 0.1, before the limits apply. A ratio that is infinite or no number fails the tests
// and halves r.
double trust_from_ratio(double r, double ratio, double trmin, double trmax) {
    double d = (ratio > 0.1 && ratio < 3.0) ? r : r / 2;
    if (ratio >= 0.75 && ratio <= 4.0 / 3.0) d *= kSqrt2;
    // The band within 0.1 of one lies inside the wider band above, so the two factors of the
    // square root of two combine to a doubling.
    double t = std::fabs(ratio - 1.0) < 0.1 ? d * kSqrt2 : d;
    return std::clamp(t, trmin, trmax);
}

// Each limit that the overlap falls below divides the radius by the square root of two. An overlap
// of 0.75 is under 0.9 and 0.8, so r is halved; one under 0.7 leaves r / 2.83. The result is
// limited to trmin..trmax.
double trust_from_overlap(double r, double overlap, double trmin, double trmax, bool debug) {
    double t = r;
    bool reduced = false;
    for (double limit : {0.9, 0.8, 0.7}) {
        if (overlap < limit) {
            if (!reduced) t = r;
            t /= kSqrt2;
            reduced = true;
            if (debug && master())
                fwrite(6, "(1X,'TS MODE OVERLAP LESS THAN',F5.2,', REDUCING TRUST RADIUS BY SQRT(2)')", limit);
        }
    }
    // A negative value can't be a radius, so the caller tests for a positive result before it
    // replaces its own.
    if (!reduced) return -1;  // unchanged
    t = std::clamp(t, trmin, trmax);
    if (debug && master()) fwrite(6, "(1X,'NEW TRUST RADIUS =',F11.6)", t);
    return t;
}

// Finds which present eigenvector continues the mode followed at the previous point, as the order
// of the modes can change when the Hessian does. vmode must still hold the previous mode. The
// result counts from 1, and overlap returns the size of the best match.
int32_t bkrfol(int32_t nserch, int32_t ifolow, const double* v, const double* vmode, int32_t n, double& overlap) {
    int32_t t = std::abs(ifolow);
    overlap = 1.0;
    // There is no earlier mode to compare with at the first point, so the user's choice is taken
    // and the overlap reported as perfect. The sign of ifolow serves the start from a stationary
    // point and plays no part here.
    if (nserch == 0) {
        if (master()) fwrite(6, "(1X,'HESSIAN MODE FOLLOWING SWITCHED ON, FOLLOWING MODE',I3)", t);
        return t;
    }
    double best = -1;
    for (int i = 1; i <= n; ++i) {
        double o = 0;
        for (int k = 0; k < n; ++k) o += v[k + size_t(n) * (i - 1)] * vmode[k];
        // The sign of an eigenvector is arbitrary, so the absolute overlap is compared. Starting
        // best at -1 lets the first mode be accepted even at zero overlap, and a tie keeps the
        // lower mode.
        if (std::fabs(o) > best) {
            best = std::fabs(o);
            t = i;
        }
    }
    overlap = best;
    if (master()) fwrite(6, "(1X,'OVERLAP OF CURRENT MODE',I4,' WITH PREVIOUS MODE IS ',F12.6)", t, best);
    return t;
}

namespace {

// Bracket expansion and bisection of a level shift; false when the bracket fails.
template <class Fn>
bool bracket(Fn f, double ej, double upper, double big, double small, double& bl, double& bu) {
    bool low_hit = false, up_hit = false;
    // A bracket that stops widening (an eigenvalue so large that its shifts round away) or a
    // function that is no number counts as reaching both limits.
    for (int it = 0; f(bl) * f(bu) >= 0 || !std::isfinite(f(bl) * f(bu)); ++it) {
        const double bl_was = bl, bu_was = bu;
        // The distance from ej doubles on each pass: with ej = 0.1 and bl = -0.2 the next bl is
        // -0.5. The upper end instead halves its gap to upper, so it closes in on the pole or on
        // zero without reaching it.
        bl = bl - (ej - bl);
        bu = bu + (upper - bu) / 2;
        if ((bl == bl_was && bu == bu_was) || it >= 400 || !std::isfinite(f(bl) * f(bu))) low_hit = up_hit = true;
        if (bl <= -big) {
            bl = -big;
            low_hit = true;
        }
        if (std::fabs(upper - bu) <= small) {
            // Held a little short of upper, where f may have a pole and could not be evaluated.
            bu = upper - small;
            up_hit = true;
        }
        // One end at its limit is not a failure, as the other may still find the change of sign.
        // Both flags stay set once raised.
        if (low_hit && up_hit) {
            if (master()) {
                fwrite(6, "(1X,'NUMERICAL PROBLEMS IN BRACKETING LAMDA',1P,5E15.7)", ej, bl, bu, f(bl), f(bu));
            }
            return false;
        }
    }
    return true;
}

template <class Fn>
double bisect(Fn f, double bl, double bu) {
    double mprev = 0;
    for (int it = 1;; ++it) {
        const double m = (bl + bu) / 2;
        const double fl = f(bl), fu = f(bu), fm = f(m);
        // Convergence is judged by how far the midpoint moved since the last pass, not by the size
        // of f. If f is exactly zero at m, neither end moves, the next midpoint is the same and
        // the loop ends here.
        if (std::fabs(m - mprev) < 1.0e-10) return m;
        if (it > 1000) {
            if (master()) fwrite(6, "(1X,'TOO MANY ITERATIONS IN LAMBDA BISECT',1P,5E15.7)", bl, bu, m, fl, fu);
            abrt();
        }
        // The signs at the two ends differ, so at most one of these products is negative. The end
        // whose sign agrees with the midpoint is replaced, and the root stays enclosed.
        if (fu * fm < 0) bl = m;
        if (fl * fm < 0) bu = m;
        mprev = m;
    }
}

}  // namespace

// Forms the step as a sum over eigenvectors, each with component F / (shift - E). Zero shifts give
// the plain NR step, and RFO or QA choose shifts that force the wanted direction along each mode.
// e and f are the eigenvalues and gradient components, and v holds the eigenvectors by columns.
// The results go back through s, step and vmode.
void bkrfnr(ModeStep& s, const double* e, const double* f, const double* v, int32_t n, double* step,
            double* vmode) {
    // Indices from 1 as the modes are counted.
    auto E = [&](int i) { return e[i - 1]; };
    auto F = [&](int i) { return f[i - 1]; };
    // Zero matches no mode, as they count from 1. In a minimum search the tests against t below
    // therefore exclude nothing.
    int t = 0;
    double et = 0;
    const bool saddle = s.nneg != 0;
    if (saddle) {
        double overlap = 1;
        t = bkrfol(s.nserch, s.ifolow, v, vmode, n, overlap);
        if (s.nserch > 0 && s.trupd) {
            const double tr = trust_from_overlap(s.rprev, overlap, OPTGRD.trmin, OPTGRD.trmax, s.debug);
            // This replaces the radius that came in, including one bkrnr has just set from the
            // energy ratio. It is worked out from the length of the previous step.
            if (tr > 0) s.trust = tr;
        }
        if (t != s.ifolow && master())
            fwrite(6, "(1X,'WARNING!! MODE SWITCHING WAS FOLLOWING MODE ',I3,', NOW FOLLOWING MODE ',I3)", s.ifolow, t);
        et = E(t);
        s.ifolow = t;
        // Saved as the reference for the overlap test at the next point, together with its index
        // in s.ifolow.
        for (int k = 0; k < n; ++k) vmode[k] = v[k + size_t(n) * (t - 1)];
        // An exact comparison is enough because bkrnr has already set the tiny eigenvalues to
        // exactly zero.
        if (et == 0) {
            if (master()) {
                fwrite(6, "(1X,'TRYING TO FOLLOW MODE WITH EIGENVALUE EXACTLY ZERO.')");
                fwrite(6, "(1X,'THIS IS PROBABLY A TRANSLATIONAL OR ROTATIONAL MODE?')");
                fwrite(6, "(1X)");
                fwrite(6, "(1X,'YOU MAY WISH TO FOLLOW A DIFFERENT MODE BY ENTERING')");
                fwrite(6, "(1X,' -IFOLOW-,')");
                fwrite(6, "(1X,'OR YOU MAY WISH TO ENTER BETTER STARTING COORDINATES')");
            }
            abrt();
        }
        if (master()) {
            fwrite(6, "(1X,'FOLLOWING MODE',I3,' WITH EIGENVALUE',F11.5,' AND COMPONENTS')", t, et);
            for (int k = 0; k < n; k += 6) {
                std::string line(12, ' ');
                for (int m = k; m < std::min(n, k + 6); ++m) line += fformat("(F9.5)", {vmode[m]});
                fwrite(6, "(A)", line);
            }
        }
    }

    // The lowest mode with a significant gradient component.
    int j = 1, start = 1;
    double ej = 0, small = 0, big = 0;
    // Looks upward for a mode that can anchor the shift search, passing over the followed mode and
    // those with zero eigenvalue. It ends with ej and its limits set, or aborts when the modes run
    // out.
    for (;;) {
        int found = 0;
        for (int i = start; i <= n; ++i)
            if (i != t && E(i) != 0) {
                found = i;
                break;
            }
        if (found == 0) {
            // Nothing left to step along: every mode's gradient is negligible.
            if (master()) {
                fwrite(6, "(1X,'NO HESSIAN MODE HAS A SIGNIFICANT GRADIENT COMPONENT,')");
                fwrite(6, "(1X,'NO STEP CAN BE FORMED. THE GRADIENT MAY LIE ENTIRELY IN FROZEN')");
                fwrite(6, "(1X,'OR TRANSLATIONAL/ROTATIONAL MODES.')");
            }
            abrt();
        }
        j = found;
        ej = E(j);
        // The closest a shift may come to its upper bound. It scales with the eigenvalue so that
        // subtracting it is not lost altogether to rounding.
        small = std::max(1.0e-16 * std::fabs(ej), 1.0e-15);
        big = 1000 * std::max(std::fabs(ej), 1000.0);
        // At a distance of small below a negative ej, the pole term F * F / small is at least |ej|
        // once |F| reaches tt, which is enough to turn the RFO function around inside the bracket.
        // For ej = -0.5 small is 1.0e-15 and tt about 2.2e-8; a positive ej of that size needs
        // just 2.2e-13.
        const double tt = std::sqrt(std::fabs(ej) * small);
        if ((ej >= 0 && std::fabs(F(j)) >= 1.0e-5 * tt) || (ej < 0 && std::fabs(F(j)) >= tt)) break;
        if (s.debug && master()) fwrite(6, "(1X,' FX(JT) TOO SMALL, TRYING NEW JT')");
        start = j + 1;
    }

    double lambda = 0, lambda_ts = 0;
    enum class Next { Step, Rfo, Qa };
    Next next = Next::Step;
    // Marks a step formed without shifts. It may be rejected for its length, whereas a step from
    // RFO or QA is kept.
    bool nr_trial = true;
    const Next search = s.mode == 2 ? Next::Rfo : Next::Qa;
    // In mode 1 both shifts stay zero whatever the curvature. The other modes try the NR step
    // first if the signs of the eigenvalues suit the search, and otherwise go straight to their
    // own shifts.
    if (s.mode != 1) {
        double eneg = 0;
        // Just the sign of eneg is used below: negative means that some mode other than the
        // followed one curves downward.
        for (int i = 1; i <= n; ++i)
            if (i != t && E(i) < 0) eneg = E(i);
        if (!saddle) {
            if (ej >= 0) {
                if (master() && !s.quiet) fwrite(6, "(1X,'MIN SEARCH, CORRECT HESSIAN, TRYING PURE NR STEP')");
            } else {
                next = search;
            }
        } else {
            if (et < 0 && eneg >= 0) {
                if (master()) fwrite(6, "(1X,'TS SEARCH, CORRECT HESSIAN, TRYING PURE NR STEP')");
            } else {
                next = search;
            }
        }
    }

    // Sums over the modes that are to be minimized, either F * F / (x - E) for the RFO equation or
    // the squared step components for the QA length. Modes without gradient are skipped, so a
    // shift that meets their eigenvalue does no harm.
    auto others = [&](double x, bool squared_step) {
        double sum = 0;
        for (int i = 1; i <= n; ++i) {
            if (i == t || F(i) == 0) continue;
            sum += squared_step ? (F(i) / (x - E(i))) * (F(i) / (x - E(i))) : F(i) * F(i) / (x - E(i));
        }
        return sum;
    };
    for (;;) {
        if (next == Next::Rfo) {
            nr_trial = false;
            // The higher root of x * (x - et) = F * F. It is not below et, so the step goes uphill
            // along the followed mode. With et = -0.1 and F = 0.1 it is 0.0618, and the component
            // is 0.1 / 0.1618 = 0.618.
            if (saddle) lambda_ts = (et + std::sqrt(et * et + 4 * F(t) * F(t))) / 2;
            if (n > 1) {
                double upper, shift;
                // The shift sought lies below both zero and ej, so the denominators from ej upward
                // are negative and those modes go downhill. For ej = 0.3 the bracket starts at
                // -0.6 and -0.15; for ej = -0.2 it starts at -0.202 and -0.2005.
                if (ej > 0) {
                    lambda = -ej;
                    shift = ej;
                    upper = 0;
                } else {
                    lambda = ej - 0.001;
                    shift = 0.001;
                    upper = ej;
                }
                double bl = lambda - shift, bu = lambda + shift / 2;
                // The root satisfies x = sum of F * F / (x - E), the eigenvalue condition of the
                // RFO problem restricted to the modes other than the followed one.
                auto fn = [&](double x) { return others(x, false) - x; };
                if (!bracket(fn, ej, upper, big, small, bl, bu)) {
                    if (master()) fwrite(6, "(1X,'GOING FOR FIXED STEP SIZE')");
                    // Control returns to the top of the loop and takes the QA branch, even when
                    // RFO was asked for.
                    next = Next::Qa;
                    continue;
                }
                lambda = bisect(fn, bl, bu);
            }
            next = Next::Step;
        } else if (next == Next::Qa) {
            nr_trial = false;
            const double rho = s.trust;
            // One shift serves both groups, with opposite sign for the followed mode. Staying
            // below ej sends the others downhill, and staying below -et keeps -lambda above et,
            // which sends the followed mode uphill. For ej = -0.05 and et = 0.1 the bound is -0.1.
            const double top = std::min({ej, -et, 0.0});
            lambda = top - 0.001;
            double bu = top - 0.0005, bl = top - 0.002;
            auto gn = [&](double x) {
                // The squared step length less the squared trust radius, so its root gives a step
                // that just reaches the radius. Far below the bound it tends to -rho * rho. After
                // a rejected NR step it is positive near zero, because that step was too long.
                double g = others(x, true) - rho * rho;
                if (saddle && F(t) != 0) g += (F(t) / (et + x)) * (F(t) / (et + x));
                return g;
            };
            if (!bracket(gn, ej, top, big, small, bl, bu)) {
                if (master()) {
                    fwrite(6, "(10X,'THIS IS A SERIOUS FAILURE!!!')");
                    fwrite(6, "('GOING FOR FIXED LEVEL SHIFTED NR STEP BUT DO NOT EXPECT ANYTHING USEFUL...')");
                }
                // Fixed shifts just beyond the eigenvalues keep the intended directions but put no
                // bound on the length. displc scales the step down afterwards if it is too long.
                lambda = ej - 0.01;
                lambda_ts = et + 0.01;
            } else {
                lambda = bisect(gn, bl, bu);
                lambda_ts = -lambda;
            }
            next = Next::Step;
        }

        // The step from the shifts.
        std::fill(step, step + n, 0.0);
        for (int i = 1; i <= n; ++i) {
            double si = 0;
            if (i != t) {
                const double den = lambda - E(i);
                // A vanishing denominator leaves the mode out rather than giving a huge component.
                // Otherwise F = 0.02 and E = 0.5 give -0.04 without a shift, and -0.025 with
                // lambda = -0.3.
                if (!(std::fabs(den) < 1.0e-6 || (lambda == 0 && std::fabs(E(i)) < 1.0e-6))) si = F(i) / den;
            } else {
                const double den = lambda_ts - et;
                if (std::fabs(den) >= 1.0e-6) si = F(i) / den;
            }
            if (si == 0) continue;
            if (s.debug && master()) fwrite(6, "(1X,'BKRFNR, DELTA STEP',I5,F15.8)", i, si);
            for (int k = 0; k < n; ++k) step[k] += si * v[k + size_t(n) * (i - 1)];
        }
        double len = 0;
        for (int k = 0; k < n; ++k) len += step[k] * step[k];
        len = std::sqrt(len);
        if (master()) {
            // The kind of step is read back from the shifts: both are zero for NR, and QA sets
            // lambda_ts to exactly -lambda, so the comparison needs no tolerance.
            if (lambda == 0 && lambda_ts == 0) {
                if (!s.quiet) fwrite(6, "(1X,'     NR STEP HAS LENGTH         =',F11.6)", len);
            } else if ((lambda == 0 && lambda_ts != 0) || lambda_ts == -lambda) {
                if (saddle) fwrite(6, "(1X,'TRIM/QA LAMBDA FOR     TS MODE  =',F13.8)", lambda_ts);
                if (!s.quiet) {
                    fwrite(6, "(1X,'TRIM/QA LAMBDA FOR NON-TS MODES =',F13.8)", lambda);
                    fwrite(6, "(1X,'TRIM/QA STEP HAS LENGTH         =',F11.6)", len);
                }
            } else {
                if (saddle) fwrite(6, "(1X,'    RFO LAMBDA FOR     TS MODE  =',F13.8)", lambda_ts);
                fwrite(6, "(1X,'    RFO LAMBDA FOR NON-TS MODES =',F13.8)", lambda);
                fwrite(6, "(1X,'    RFO STEP HAS LENGTH         =',F11.6)", len);
            }
        }
        // A trial NR step is turned down if it goes beyond the trust radius, and the loop repeats
        // with the RFO or QA shift. An RFO step is accepted at whatever length it has, and displc
        // then cuts it back to the radius.
        const bool accept = len < s.trust + 1.0e-6 || s.mode == 1 || !nr_trial;
        if (accept) {
            s.lambda = lambda;
            s.lambda_ts = lambda_ts;
            s.length = len;
            return;
        }
        next = search;
    }
}

namespace {

// The Hessian in the search variables, its eigenpairs, the trust radius and the step.
void bkrnr(int32_t nvar, bool debug, int32_t mode, SearchControls& c) {
    const int n = nvar;
    const double tau = 1.0e-9;
    std::vector<double> h(size_t(n) * n), g(n);
    for (int k = 0; k < n; ++k) g[k] = FUNCT.de[k + 1];
    const bool internal = ZMAT.nzmat > 0;
    daread(IOFILE.idaf, IOFILE.dir(), h.data(), int64_t(n) * n, internal ? 43 : 4, 0);
    // Frozen Cartesians (IFCART, copied to IFREEZ) pin their atoms: the molecule's translations and
    // rotations are then no free motions, and projecting them out would leave the count of zero
    // modes to the geometry (a bent molecule with one atom frozen has seven). The frozen
    // components are decoupled as in internal coordinates instead.
    bool frozen_cartesians = false;
    if (!internal)
        for (int k = 1; k <= MXOPTC; ++k)
            if (FROZNC.ifreez[k] >= 1 && FROZNC.ifreez[k] <= n) frozen_cartesians = true;
    const bool project = c.projct && !internal && !frozen_cartesians;
    if (internal || frozen_cartesians) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) {
                // Averages the two triangles, since packing below reads just one of them and would
                // otherwise drop what the other holds.
                const double v = (h[i + size_t(n) * j] + h[j + size_t(n) * i]) / 2;
                h[i + size_t(n) * j] = h[j + size_t(n) * i] = v;
            }
        for (int k = 1; k <= MXOPTC; ++k) {
            const int j = FROZNC.ifreez[k];
            if (j < 1 || j > n) continue;
            for (int m = 0; m < n; ++m) h[(j - 1) + size_t(n) * m] = h[m + size_t(n) * (j - 1)] = 0;
            // With its row and column cleared, a frozen coordinate becomes an eigenvector of its
            // own. The added 0.02 * j gives each a different eigenvalue, 24.02 for the first and
            // 24.04 for the second, so that they do not mix as equal ones could.
            h[(j - 1) + size_t(n) * (j - 1)] = 24 + 0.02 * j;
        }
    } else if (project) {
        project_rigid_modes(h.data(), n);
    }
    if (debug && master()) {
        fwrite(6, "(1X,'FORCE CONSTANT MATRIX')");
        prsq(h.data(), n, n, n);
    }
    std::vector<double> packed(size_t(n) * (n + 1) / 2), e(n), vec(size_t(n) * n), wrk(8 * size_t(n));
    std::vector<int> iwrk(n);
    for (int i = 0, k = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) packed[k++] = h[i + size_t(n) * j];
    const int32_t kdiag = MACHSW.kdiag;
    // The choice of diagonalizer is shared by the whole program, so the override lasts for this
    // one call and is undone before the error test.
    if (OPTGRD.kdiagh >= 0) MACHSW.kdiag = OPTGRD.kdiagh;
    int ierr = 0;
    gldiag(n, n, n, packed.data(), wrk.data(), e.data(), vec.data(), ierr, iwrk.data());
    MACHSW.kdiag = kdiag;
    if (ierr != 0) {
        if (master()) lwrite(6, "GLDIAG FAILURE IN -BKRNR-");
        abrt();
    }
    if (project) {
        int first = -1, count = 0;
        for (int i = 0; i < n; ++i)
            if (std::fabs(e[i]) < tau) {
                if (first < 0) first = i;
                ++count;
            }
        // A linear molecule has five rigid motions and others have six. Another count means that a
        // true mode has become flat or a rigid one has picked up curvature, and the mode numbers
        // could no longer be relied on.
        if (count != 5 && count != 6) {
            if (master()) {
                fwrite(6, "(1X,'*** ERROR! THERE ARE NOT 5 OR 6 TRANS/ROT MODES NUM T/R=',I5,' EIGENVALUES=')", count);
                for (int i = 0; i < n; i += 5) {
                    std::vector<double> row(e.begin() + i, e.begin() + std::min(n, i + 5));
                    fwrite(6, "(1X,5F15.10)", std::span<const double>(row));
                }
                fwrite(6, "(1X,'THE CAUSE OF THIS IS OFTEN CORRUPTION OF THE HESSIAN')");
                fwrite(6, "(1X,'MATRIX AFTER MANY STEPS.  THE FIX MAY BE AS SIMPLE AS')");
                fwrite(6, "(1X,'RESTARTING THE COMPUTATION, OR MIGHT REQUIRE THAT YOU')");
                fwrite(6, "(1X,'CONSIDER CHANGING THE COORDINATES BEING USED.')");
            }
            abrt();
        }
        // The rigid modes go to the end; the others keep their order.
        std::vector<double> e2, v2;
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < n; ++i) {
                // The near-zero eigenvalues are taken to be neighbours, as they are in a sorted
                // list. Moving them makes mode numbers count the internal motions: -0.05, six
                // zeros, 0.3, 0.5 becomes -0.05, 0.3, 0.5 and the zeros, so mode 2 is the one at
                // 0.3.
                const bool rigid = i >= first && i < first + count;
                if (rigid != (pass == 1)) continue;
                e2.push_back(e[i]);
                v2.insert(v2.end(), vec.begin() + size_t(n) * i, vec.begin() + size_t(n) * (i + 1));
            }
        e = e2;
        vec = v2;
    }
    if (debug && master()) {
        fwrite(6, "(1X,'FORCE CONSTANT EIGENVALUES AND VECTORS')");
        prev(vec.data(), e.data(), n, n, n);
    }
    const int nneg = OPTGRD.nneg;
    if (OPTGRD.nserch == 0 && nneg > 0 && master()) {
        fwrite(6, "(/,1X,'THE FIRST FEW LOCAL MODES AND EIGENVALUES ARE')");
        // Five modes to a block and two blocks at most, so no more than ten modes are printed.
        const int blocks = std::min((n - 1) / 5 + 1, 2);
        for (int b = 0; b < blocks; ++b) {
            const int m1 = 5 * b, m2 = std::min(n, m1 + 5);
            std::string heads = " MODE", vals(6, ' ');
            for (int m = m1; m < m2; ++m) {
                heads += fformat("(I12)", {m + 1});
                vals += fformat("(F12.6)", {e[m]});
            }
            fwrite(6, "(1X)");
            fwrite(6, "(A)", heads);
            fwrite(6, "(A)", vals);
            fwrite(6, "(A)", std::string(" MODE"));
            for (int k = 0; k < n; ++k) {
                std::string line = fformat("(1X,I3,2X)", {k + 1});
                for (int m = m1; m < m2; ++m) line += fformat("(F12.6)", {vec[k + size_t(n) * m]});
                fwrite(6, "(A)", line);
            }
        }
    }
    // At a stationary point the gradient gives no direction, so the first step is taken along the
    // chosen mode with a set length. The gradient, the shifts and the trust radius are not used
    // for it.
    if (c.stpt) {
        const int t = std::abs(OPTGRD.ifolow);
        const double et = e[t - 1];
        if (debug && master()) {
            fwrite(6, "(1X,'INPUT GEOMETRY TAKEN AS STATIONARY')");
            fwrite(6, "(1X,'GENERATING INITIAL GEOMETRY BY TAKING A STEP OF',F8.5,'ALONG HESSIAN MODE',I3)", c.ststep, t);
            fwrite(6, "(1X,'WITH EIGENVALUE',F10.6,'AND COMPONENTS')", et);
        }
        double* vm = &OPTEF.vmode[1];
        double kept = 0;
        for (int k = 0; k < n; ++k) {
            vm[k] = vec[k + size_t(n) * (t - 1)];
            // The largest component fixes the arbitrary sign of the eigenvector. The margin of
            // 1.0e-6 keeps the first of two nearly equal components, so that rounding does not
            // reverse the direction of the step.
            if (std::fabs(vm[k]) > std::fabs(kept) + 1.0e-6) kept = vm[k];
        }
        double sign = kept < 0 ? -1.0 : 1.0;
        // A negative IFOLOW asks for the opposite way along the mode. It is made positive below,
        // once the direction has been settled.
        if (OPTGRD.ifolow < 0) sign = -sign;
        for (int k = 0; k < n; ++k) vm[k] *= sign;
        if (debug && master())
            for (int k = 0; k < n; k += 9) {
                std::vector<double> row(vm + k, vm + std::min(n, k + 9));
                fwrite(6, "(9F10.5)", std::span<const double>(row));
            }
        if (std::fabs(et) < 1.0e-9) {
            if (master()) {
                fwrite(6, "(1X,'TRYING TO FOLLOW MODE WITH EIGENVALUE = 0')");
                fwrite(6, "(1X,'MAYBE THIS IS A TRANSLATIONAL OR ROTATIONAL MODE?')");
            }
            abrt();
        }
        for (int k = 0; k < n; ++k) OPTEF.step[k + 1] = c.ststep * vm[k];
        OPTEF.steplen = c.ststep;
        OPTGRD.ifolow = std::abs(OPTGRD.ifolow);
        // Cleared so that this start happens once; later points go through the convergence test
        // and the ordinary step.
        c.stpt = false;
        return;
    }
    int negatives = 0;
    for (double& x : e) {
        // bkrfnr and the loops below test for exactly zero to pass over flat modes, so the
        // rounding noise has to be removed first.
        if (std::fabs(x) < 1.0e-6) x = 0;
        if (x < 0) ++negatives;
    }
    if (debug && master()) fwrite(6, "(1X,'CURRENT HESSIAN HAS',I5,' NEGATIVE EIGENVALUES')", negatives);
    if (mode != 1 && master()) {
        const int ifolow = OPTGRD.ifolow;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const double x = e[i];
            if (x == 0) continue;
            ++k;
            // This affects the output alone. For nneg = 0 a negative curvature is wrong, and for
            // nneg = 1 the followed mode alone should be negative. For higher orders the lowest
            // nneg modes should be, or the lowest nneg - 1 and the followed one: nneg = 2 with
            // ifolow = 4 expects modes 1 and 4.
            bool wrong = false;
            if (nneg == 0) wrong = x < 0;
            else if (nneg == 1) wrong = (k == ifolow && x > 0) || (k != ifolow && x < 0);
            else if (ifolow < nneg) wrong = (k > nneg && x < 0) || (k <= nneg && x > 0);
            else wrong = (k >= nneg && k != ifolow && x < 0) || (k >= nneg && k == ifolow && x > 0) || (k < nneg && x > 0);
            if (!wrong) continue;
            fwrite(6, "(1X,'LOCAL CURVATURE',I4,' OF THE APPROXIMATE HESSIAN HAS EIGENVALUE=',F12.6)", k, x);
            fwrite(6, "(1X,'*** THIS MODE HAS AN INCORRECT CURVATURE ***')");
            fwrite(6, "(1X,'THE COMPONENTS OF THIS MODE FOLLOWS:')");
            for (int m = 0; m < n; m += 5) {
                std::vector<double> row(vec.begin() + size_t(n) * i + m, vec.begin() + size_t(n) * i + std::min(n, m + 5));
                fwrite(6, "(1X,5F15.6)", std::span<const double>(row));
            }
        }
    }
    std::vector<double> f(n);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += g[k] * vec[k + size_t(n) * i];
        // A flat mode would give an unbounded NR component, so its gradient is dropped and it
        // takes no part in the step or the shift equations.
        f[i] = e[i] == 0 ? 0.0 : s;
    }
    const int32_t nserch = OPTGRD.nserch;
    if (nserch > 0 && PRED.eprev != 0) {
        const double de = FUNCT.e - PRED.eprev;
        const double ratio = de / PRED.depred;
        if (master()) {
            fwrite(6, "(1X,'   ACTUAL ENERGY CHANGE WAS',F15.10)", de);
            fwrite(6, "(1X,'PREDICTED ENERGY CHANGE WAS',F15.10)", PRED.depred);
            fwrite(6, "(1X,' RATIO=',F7.3)", ratio);
        }
        // The radius is set from the length of the step actually taken, so a short step with a
        // fair ratio can also pull the radius in. An actual change of -0.0012 against a predicted
        // -0.0010 gives 1.2 and enlarges that length by the square root of two.
        if (nserch != PRED.nserch && OPTGRD.itrupd != 0)
            OPTGRD.dxmax = trust_from_ratio(OPTEF.steplen, ratio, OPTGRD.trmin, OPTGRD.trmax);
    }
    ModeStep s;
    s.mode = mode;
    s.nneg = nneg;
    s.nserch = nserch;
    s.ifolow = OPTGRD.ifolow;
    s.trust = OPTGRD.dxmax;
    s.rprev = OPTEF.steplen;
    s.trupd = OPTGRD.itrupd != 0;
    s.debug = debug;
    bkrfnr(s, e.data(), f.data(), vec.data(), n, &OPTEF.step[1], &OPTEF.vmode[1]);
    // bkrfnr may have moved to another mode or reduced the radius, and both have to carry over to
    // displc and to the next point.
    OPTGRD.ifolow = s.ifolow;
    OPTGRD.dxmax = s.trust;
    OPTEF.steplen = s.length;
    // The energy change this step predicts, with the scaling displc will apply.
    const double c_scale = (s.length > s.trust && mode != 1) ? s.trust / s.length : 1.0;
    double depred = 0;
    for (int i = 1; i <= n; ++i) {
        const double li = (nneg > 0 && i == s.ifolow) ? s.lambda_ts : s.lambda;
        const double den = li - e[i - 1];
        const double si = std::fabs(den) < 1.0e-6 ? 0.0 : c_scale * f[i - 1] / den;
        // The quadratic model f * s + e * s * s / 2, summed over the modes. With f = 0.02 and e =
        // 0.5 an NR component of -0.04 predicts -0.0008 + 0.0004 = -0.0004; scaled by one half it
        // predicts -0.0003.
        depred += f[i - 1] * si + 0.5 * e[i - 1] * si * si;
    }
    PRED.eprev = FUNCT.e;
    PRED.depred = depred;
    PRED.nserch = nserch;
}

}  // namespace

// Runs one point of the search. dx needs room for nvar plus six values for each moving fragment.
// When converged comes back true, dx has not been set and the geometry has not been moved.
void displc(bool& converged, double* dx, int32_t nvar, int32_t ncoord, SearchControls& c, const Word8& runtyp) {
    (void)runtyp;
    const int nat = INFOA.nat;
    const int m = FRZCRT.ncart;
    double* grad = &FUNCT.de[1];
    converged = false;
    // Moving fragments add their translations and rotations after the molecular variables.
    const int nf = moving_fragments();
    const int nvarf = nvar + 6 * nf;
    const bool internal = ZMAT.nzmat > 0;
    // The fragments' forces and torques: after the atoms' Cartesian gradient on entry, after the
    // working coordinates for the step of an internal search.
    std::vector<double> frag(6 * size_t(nf));
    for (int k = 1; k <= nf; ++k)
        for (int a = 0; a < 3; ++a) {
            // Six values to a fragment, three of force and then three of torque. The step uses the
            // same layout, so the z force of the second fragment is at index 8.
            frag[6 * (k - 1) + a] = FGRAD.force[k][a];
            frag[6 * (k - 1) + 3 + a] = FGRAD.torq[k][a];
        }
    if (master()) {
        fwrite(6, "(/,1X,'NSERCH=',I3,10X,'ENERGY=',F16.7)", OPTGRD.nserch, FUNCT.e);
        if (nat > 0) {
            fwrite(6, "(/,33X,23(1H-),/,33X,'GRADIENT (HARTREE/BOHR)',/,33X,23(1H-))");
            fwrite(6, "(1X,'ATOM     ZNUC',7X,'DE/DX',9X,'DE/DY',9X,'DE/DZ')");
            fwrite(6, "(1X,62(1H-))");
            for (int i = 1; i <= nat; ++i) {
                std::string sfx = RUNLAB.bnam[i].str().substr(0, 2);
                fwrite(6, "(I3,2X,A8,A2,F6.1,3F14.7)", i, RUNLAB.anam[i], sfx, INFOA.zan[i] + ECP2.izcore[i],
                       grad[3 * i - 3], grad[3 * i - 2], grad[3 * i - 1]);
            }
        }
        if (nf > 0) {
            fwrite(6, "(/,1X,' EFP',15X,'TOTAL GRADIENT',24X,'TORQUES')");
            for (int k = 1; k <= nf; ++k) {
                const double* f = internal ? &frag[6 * (k - 1)] : grad + nvar + 6 * (k - 1);
                fwrite(6, "(1X,I4,1X,3F11.7,3X,3F11.7)", k, f[0], f[1], f[2], f[3], f[4], f[5]);
            }
        }
    }
    // A start from a stationary point has to skip all of this: its small gradient would pass the
    // convergence test at once, and there is no earlier step to update the Hessian with.
    if (!c.stpt) {
        if (m > 0) {
            for (int i = 1; i <= ncoord; ++i)
                if (FRZCRT.ifcart[i] > 0) grad[FRZCRT.ifcart[i] - 1] = 0;
            if (master()) {
                fwrite(6, "(1X,'NOTE: SOME CARTESIAN COORDINATES ARE FROZEN,')");
                fwrite(6, "(1X,'THE CORRESPONDING GRADIENTS ARE SET TO BE ZERO.')");
            }
        }
        if (internal) {
            // The gradient goes to the working coordinates, loses its frozen components there, and
            // comes back to Cartesians for the test. The constraint forces therefore do not hold
            // up convergence.
            trang(grad, nvar, ncoord);
            for (int k = 0; k < DLCFRZ.nfzc && k < nvar; ++k) grad[k] = 0;
            pzandg(grad, 1);
        }
        for (int i = 1; i <= ncoord; ++i)
            if (FROZNC.ifreez[i] > 0) grad[FROZNC.ifreez[i] - 1] = 0;
        if (internal) trangb(grad, nvar, ncoord);
        double gmax = 0, grms = 0;
        egmax(grad, ncoord, gmax, grms);
        if (nf > 0) {
            // The fragments' forces and torques count with the atoms.
            const int na = CTLOPT.coordcod == 4 ? 0 : ncoord;
            // Turns the RMS back into a sum of squares, adds the fragment terms and divides by the
            // joint count. Nine coordinates at 0.001 and six fragment values of 0.002 give
            // sqrt(33e-6 / 15) = 0.00148.
            double s = grms * grms * na;
            for (int k = 0; k < 6 * nf; ++k) {
                const double v = internal ? frag[k] : grad[nvar + k];
                gmax = std::max(gmax, std::fabs(v));
                s += v * v;
            }
            grms = std::sqrt(s / (na + 6 * nf));
        }
        if (internal) {
            // Convergence was tested in Cartesians, but the update and the step need the working
            // coordinates again. The fragment values are then put back directly behind them.
            trang(grad, nvar, ncoord);
            std::copy(frag.begin(), frag.end(), grad + nvar);
        }
        // The frozen components were set to zero but still counted in the mean, which makes it too
        // small. With 3 of 9 frozen the factor is sqrt(9 / 6) = 1.22. m has to stay below ncoord.
        if (m > 0) grms = grms * std::sqrt(double(ncoord)) / std::sqrt(double(ncoord - m));
        OPTGRD.gmax = gmax;
        OPTGRD.grms = grms;
        if (internal && master()) {
            fwrite(6, "(1X,'NOTE: CARTESIAN GRADIENTS ARE ALWAYS TAKEN TO TEST CONVERGENCE,')");
            fwrite(6, "(1X,'SO THE FOLLOWING GRADIENTS ARE CARTESIAN.')");
        }
        if (master()) fwrite(6, "(/,10X,'MAXIMUM GRADIENT = ',F10.7,10X,'RMS GRADIENT =',F10.7)", gmax, grms);
        // Both limits must hold, and the size of the last step does not matter. For a tolerance of
        // 1.0e-4 the RMS has to be below 3.3e-5.
        if (grms < OPTGRD.opttol / 3 && gmax < OPTGRD.opttol) {
            converged = true;
            if (master()) {
                if (OPTGRD.nneg == 0 || c.method == "NR")
                    fwrite(6, "(/,10X,'***** EQUILIBRIUM GEOMETRY LOCATED *****')");
                else
                    fwrite(6, "(/,10X,'***** SADDLE POINT LOCATED *****')");
                if (FROZNC.nfrz >= 1) fwrite(6, "(10X,'(SUBJECT TO',I4,' CONSTRAINT(S))')", FROZNC.nfrz);
                // Where the fragments came to rest (their atoms), which the output shows nowhere else.
                if (nf > 0) {
                    fwrite(6, "(/,1X,'COORDINATES OF FRAGMENT MULTIPOLE CENTERS (BOHR)',/,1X,'MULTIPOLE NAME',8X,'X',"
                              "14X,'Y',14X,'Z',/,1X,60(1H-))");
                    for (int f = 1, g = 0; f <= FRGINF.nfrag; ++f) {
                        fwrite(6, "(1X,'FRAGNAME=',A6)", FRAGMT.potential_name[f].str().substr(0, 6));
                        for (int j = 0; j < FRGINF.n_mult_pts[f]; ++j) {
                            // g runs on through the centers of all fragments, so it has to advance
                            // for points that are not printed as well.
                            ++g;
                            if (FRGMSS.mult_mass[g] > 0)
                                fwrite(6, "(1X,A8,7X,3F15.10)", EFMULT.mult_name[g].str().substr(0, 8),
                                       EFMULT.mult_xyz[g][0], EFMULT.mult_xyz[g][1], EFMULT.mult_xyz[g][2]);
                        }
                    }
                }
            }
            return;
        }
        if (gmax >= OPTGRD.fmaxt) {
            if (master()) {
                fwrite(6, "(1H0,'OPTIMIZATION ABORTED.')");
                fwrite(6, "(1X,'   -- GRADIENT OUT OF RANGE')");
                fwrite(6, "(1X,'   -- MAXIMUM ALLOWED FORCE (FMAXT) = ',F8.3)", OPTGRD.fmaxt);
            }
            abrt();
        }
        // OPTEF still describes the step that led to this point, as the new one is formed further
        // down. The update therefore has to come first.
        if (OPTGRD.iupdat == 4) {
            if (master()) fwrite(6, "(1X,'HESSIAN UPDATE SKIPPED AT USER REQUEST')");
        } else if (OPTGRD.nserch == 0 || OPTEF.steplen == 0) {
            // A restarted search has no step of this run to update with (the step record is not
            // among the restart records), so it starts afresh from the restored Hessian.
            if (master()) fwrite(6, "(1X,'FORCE CONSTANT MATRIX NOT UPDATED --- TAKING FIRST STEP')");
        } else if (HSSCTL.ihrep > 0 && OPTGRD.nserch % HSSCTL.ihrep == 0) {
            if (master()) fwrite(6, "(1X,'FORCE CONSTANT MATRIX NOT UPDATED --- HESSIAN WAS JUST RECALCULATED')");
        } else if (c.method == "SCHLEGEL") {
            schupd(nvar, c.npun, c.debug);
        } else {
            bkrupd(nvarf, c.npun, c.debug);
        }
    }
    if (c.method == "SCHLEGEL") {
        schsam(nvar);
        schnr(&OPTEF.step[1], nvar, c.debug);
    } else {
        // Whatever is not NR or RFO is run as QA.
        const int32_t mode = c.method == "NR" ? 1 : c.method == "RFO" ? 2 : 3;
        bkrnr(nvarf, c.debug, mode, c);
    }

    // Copied out so that frozen components can be cleared and the length measured on what is left.
    for (int k = 0; k < nvarf; ++k) dx[k] = OPTEF.step[k + 1];
    if (ZMAT.nzmat > 0)
        for (int k = 0; k < DLCFRZ.nfzc && k < nvar; ++k) dx[k] = 0;
    for (int i = 1; i <= ncoord; ++i)
        if (FROZNC.ifreez[i] > 0) dx[FROZNC.ifreez[i] - 1] = 0;
    double len = 0;
    for (int k = 0; k < nvarf; ++k) len += dx[k] * dx[k];
    len = std::sqrt(len);
    // In the first four points the length is overstated when Cartesians are frozen: with 3 of 9
    // frozen 0.25 counts as 0.375. Scaling then sets in earlier and the early steps stay shorter.
    if (m > 0 && OPTGRD.nserch < 4) len = len * ncoord / (ncoord - m);
    const double trust = OPTGRD.dxmax;
    // The small margin keeps a QA step, which is built to match the radius, from being scaled for
    // rounding alone. NR steps are not limited at all.
    if (len <= trust + 1.0e-6 || c.method == "NR") {
        OPTEF.steplen = len;
    } else {
        const double scale = trust / len;
        OPTEF.steplen = trust;
        for (int k = 0; k < nvarf; ++k) dx[k] *= scale;
        if (master()) fwrite(6, "(1X,'MAXIMUM STEP EXCEEDED, STEP SCALED BY',F13.8)", scale);
        // Kept in agreement with steplen, so that the record for the next point holds the
        // shortened step and not the one first proposed.
        for (int k = 0; k < nvarf; ++k) OPTEF.step[k + 1] = dx[k];
    }
    if (master()) {
        fwrite(6, "(1X,'RADIUS OF STEP TAKEN=',F10.5,'  CURRENT TRUST RADIUS=',F10.5)", OPTEF.steplen, OPTGRD.dxmax);
        if (c.debug) {
            fwrite(6, "(1X,'IN DISPLC, XNEW=')");
            for (int k = 0; k < nvarf; k += 10) {
                std::vector<double> row(dx + k, dx + std::min(nvarf, k + 10));
                fwrite(6, "(1X,10F12.7)", std::span<const double>(row));
            }
        }
    }
    // Each fragment moves as a rigid body by its six step components.
    if (nf > 0) {
        // The move is a hook filled in elsewhere and may be empty, so it is tested before the
        // first call.
        if (!EFP_GRADIENT.move) not_connected_off("THE RIGID MOVE OF EFFECTIVE FRAGMENTS");
        for (int k = 1; k <= nf; ++k) EFP_GRADIENT.move(k, dx + nvar + 6 * (k - 1), dx + nvar + 6 * (k - 1) + 3);
    }
    // In a Cartesian search dx already holds the Cartesian displacements. Internal steps still
    // have to go through updisp, which is also given the trust radius.
    if (ZMAT.nzmat > 0) updisp(dx, nvar, ncoord, OPTGRD.dxmax, c.debug, c.itbmat);
}

}  // namespace korvid
