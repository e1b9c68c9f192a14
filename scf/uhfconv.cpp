// Decisions of the open-shell SCF: its thresholds, the convergence tests of one iteration and
// how an iteration that did not converge ends.
#include <cmath>

#include "scf/uhf.h"

namespace korvid {

double uhf_loosening(double g) {
    if (g > 0.1) return 50;
    if (g > 0.02) return 20;
    if (g > 0.005) return 5;
    return 1;
}

UhfThresholds uhf_thresholds(double conv, bool dirscf, double rms_grad) {
    UhfThresholds t;
    t.convw = dirscf ? 2 * conv : conv;
    t.etol1 = dirscf ? 1.0e-08 : 1.0e-09;
    t.etol2 = dirscf ? 1.0e-06 : 1.0e-07;
    if (rms_grad > 0) {
        const double f = uhf_loosening(rms_grad);
        t.loosen = f;
        t.convw *= f;
        t.etol1 *= f;
        // The DIIS threshold follows the loosened energy threshold, so it grows with f squared.
        t.etol2 = f * t.etol1;
    }
    return t;
}

UhfTests uhf_tests(const UhfThresholds& t, double denchg, double dele, bool diis_on, double diis_error) {
    UhfTests r;
    const double de = std::abs(dele);
    r.density = (denchg < t.convw && de < 10 * t.etol1) || denchg < 0.2 * t.convw;
    r.energy = de < 1.0e-09 && denchg < 2 * t.convw;
    r.diis = diis_on && diis_error < t.etol2 && denchg < 2 * t.convw;
    return r;
}

UhfNext uhf_after_iteration(int iter, int maxit, double used, double left, bool passed_now) {
    if (2 * used / iter < left) return iter + 1 > maxit ? UhfNext::too_many_iterations : UhfNext::next_iteration;
    return passed_now ? UhfNext::almost_converged : UhfNext::too_little_time;
}

}  // namespace korvid
