// The minimum-energy crossing point of two states (RUNTYP=MEX).
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// $MEX during the input phase; stops the run on any error after all checks.
void mexinp();
// RUNTYP=MEX.
void mexngx();

// The options of $MEX.
struct Mexpar {
    Word8 scf1{"RHF"};
    Word8 scf2{"ROHF"};
    double tgmax = 5.0e-4, tde = 1.0e-5, tdxmax = 2.0e-3, tdxrms = 1.5e-3, tgrms = 3.0e-4, stpsz = 0.1;
    int32_t mult1 = 1, mult2 = 3, nstep = 50, nrdmos = 0, nmos1 = 0, nmos2 = 0, nprt = 0;
};
inline Mexpar MEXPAR;

// The effective gradient (n components): DG = g1 - g2, PG = g1 minus its part along DG, GEFF =
// PG + 30 (e1 - e2) DG. A zero DG leaves PG = g1. Returns false when DG is zero.
bool effgrd(int32_t n, double e1, double e2, const double* g1, const double* g2, double* dg, double* pg,
            double* geff);

// The quasi-Newton step: h is the inverse Hessian of the previous cycle (n x n), hnew the updated
// one; step = -hnew g, scaled so that its largest component is at most stpsz. Cycle 0 takes -g.
// The update is skipped (hnew = h) when y.s or y.Hy is zero. Returns the step in step.
void updtx(int32_t n, int32_t cycle, double stpsz, const double* xold, const double* x, const double* gold,
           const double* g, const double* h, double* hnew, double* step);

// The five convergence measures of a cycle, each strictly below its threshold.
bool mex_converged(double de, double gmax, double grms, double dxmax, double dxrms);

}  // namespace korvid
