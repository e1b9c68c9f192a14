// The line search of the MCSCF iterations: when the energy of the new orbitals has risen above the
// previous macro-iteration's, search along the line from the previous orbitals to the new ones,
// through the reflected point and the minimum of the parabola through three energies.
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

// Coordinate 0 is cold and 1 is the incoming c. Each pass tries the reflected point, then the
// parabola's minimum, and starts again from there if the energy is still not below eprev. The
// array c is overwritten with the last point tried, s is scratch, and the returned energy belongs
// to that point. On return counter is 1 after no search or a lowering, and 3 after convergence or
// stagnation.
double linmc(double* c, const double* cold, double* s, int64_t n2, double e, double eprev, double engtol, int& counter,
             const LineEnergy& eval) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    counter = 1;
    // A rise below ten times engtol is accepted without a search, so the first pass starts with d
    // of at least 10 engtol.
    if (e <= eprev || std::fabs(e - eprev) < 10.0 * engtol) return e;
    auto point = [&](double en, double x) {
        if (master) fwrite(iw, "(1X,'E=',F19.9,' AT LINE SEARCH COORD=',F8.3)", en, x);
        flshbf(iw);
    };
    if (master) fwrite(iw, "(1X,'ENERGY HAS RISEN FROM PREVIOUS ITERATION,',' INITIATING LINE SEARCH...')");
    point(e, 1.0);
    point(eprev, 0.0);
    double x = 1.0, elast = 0.0;
    bool converged = false;
    while (e >= eprev) {
        const double d = e - eprev;
        if (std::fabs(d) < engtol) {
            converged = true;
            break;
        }
        for (int64_t k = 0; k < n2; ++k) {
            s[k] = c[k] - cold[k];
            c[k] = cold[k] - s[k];
        }
        x = -x;
        e = eval(c);
        point(e, x);
        const double d1 = e - eprev;
        if (d1 < 0) break;
        if (std::fabs(d1) < engtol) {
            converged = true;
            break;
        }
        // Minimum of the parabola through d1 at -s, 0 at cold and d at +s. Both rises are at least
        // engtol here, so the denominator is positive and f lies within half a step of cold: d =
        // 0.004 and d1 = 0.012 give 0.5 * 0.008 / 0.016 = 0.25.
        const double f = 0.5 * (d1 - d) / (d1 + d);
        x *= f;
        for (int64_t k = 0; k < n2; ++k) c[k] = cold[k] + f * s[k];
        e = eval(c);
        point(e, x);
        if (std::fabs(e - elast) < engtol) {
            counter = 3;
            if (master)
                fwrite(iw,
                       "(1X,'ENERGY DOES NOT CHANGE WITHIN LINE SEARCH,',' RETURN TO NEWTON-RAPHSON',/,' AND PERFORM "
                       "TWO',' ITERATIONS WITHOUT CALLING LINE SEARCH ROUTINE')");
            flshbf(iw);
            return e;
        }
        elast = e;
    }
    if (converged) {
        counter = 3;
        if (master)
            fwrite(iw,
                   "(1X,'LINE SEARCH HAS CONVERGED TO',1P,E10.1,0P,' AT FAC=',F8.3,/,' DO NOT TURN ON LINE SEARCH "
                   "NEXT TWO ITERATIONS')",
                   engtol, x);
        flshbf(iw);
        return e;
    }
    if (master) fwrite(iw, "(1X,'LINE SEARCH HAS RESULTED IN ENERGY LOWERING,',' RETURNING TO NEWTON-RAPHSON...')");
    flshbf(iw);
    return e;
}

// The decrement at the end turns a counter of 1 into 0, so the next iteration may search, and 3
// into 2, so the next two may not. Iteration 1 has no previous orbitals in record 61 and never
// searches.
double linmcm(double e, double eprev, double engtol, int iter, int& counter, int num, const LineEnergy& eval) {
    const int64_t n2 = int64_t(num) * num;
    std::vector<double> c(static_cast<size_t>(n2));
    rd(c.data(), n2, 15);
    if (iter > 1 && counter == 0) {
        std::vector<double> cold(static_cast<size_t>(n2)), s(static_cast<size_t>(n2));
        rd(cold.data(), n2, 61);
        e = linmc(c.data(), cold.data(), s.data(), n2, e, eprev, engtol, counter, eval);
        // The orbitals kept are those of record 15 after the search, not the array linmc worked
        // on.
        rd(c.data(), n2, 15);
    }
    // Written with or without a search, since the next iteration takes record 61 as its coordinate
    // 0.
    wr(c.data(), n2, 61);
    --counter;
    return e;
}

}  // namespace korvid
