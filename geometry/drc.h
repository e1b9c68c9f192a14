// Classical trajectories of the nuclei (RUNTYP=DRC) and the minimum-energy crossing point of two
// states (RUNTYP=MEX).
#pragma once
#include <cstdint>

#include "core/word.h"

namespace korvid {

// ---------------------------------------------------------------- trajectories
// RUNTYP=DRC: one trajectory segment.
void drcx();

// Mass-weighted normal modes of the square Hessian h (n3 x n3, not changed): the modes (n3 x n3
// columns, the six rigid modes dropped and the rest moved to the front, a saddle point keeping
// its imaginary mode first) and the wave numbers (cm-1, imaginary ones as positive numbers).
// kind +1 a minimum, -1 a saddle point.
void gennm(const double* h, double* modes, double* freq, const double* mass, int32_t nat, int32_t kind);

// The velocity scale of the next step from the energy lost (de = start total - current total)
// and the kinetic energy, clamped to [0.8, 1.3].
double drc_velocity_scale(double de, double ke);

// One Taylor step of the trajectory (n coordinates): x and v advanced by dt with the current
// acceleration a, the previous two (a1, a2) and the velocity scale c; step is the step number
// (the fourth derivative enters from step 3 on).
void drc_taylor_step(int32_t step, double dt, double c, const double* a, const double* a1, const double* a2,
                     double* x, double* v, int32_t n);

// ---------------------------------------------------------------- crossing points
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
