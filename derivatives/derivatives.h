// Analytic nuclear gradients of SCF wave functions and the result groups $GRAD, $HESS, $DIPDR
// and $ALPDR.
#pragma once
#include <array>
#include <cstdint>

#include "input/molecule.h"

namespace korvid {

// The gradient being accumulated, hartree/bohr: x, y, z of atom 1, then atom 2 ... (0-based here:
// de[3*(atom-1)+k]).
struct Grad {
    std::array<double, 3 * MXATM> de{};
};
inline Grad GRAD;

// ---------------------------------------------------------------- one-electron gradient
// Every one-electron term of the current wave function into GRAD and record 3; IREST = 4.
void stvder();
// Energy-weighted density of the current wave function (packed, num(num+1)/2 words).
void eijden(double* w, int num);
// Overlap-derivative term, weighted by the packed energy-weighted density w.
void sder(const double* w);
// Kinetic and nuclear-attraction derivatives with respect to the basis-function centres.
void tvder(const double* d);
// Derivative of the nuclear attraction with respect to the attracting nuclei.
void helfey(const double* d);
// dS, dT and dV over the current shell table: 3 NAT packed matrices of l2 words each, the x, y, z
// matrices of atom 1 first.
void stv_derivative_matrices(double* ds, double* dt, double* dv, int64_t l2);
// Nuclear repulsion (and the other density-free terms, when asked for).
void vnnder();

// ---------------------------------------------------------------- two-electron gradient
// Adds the two-electron gradient to record 3 and writes the final gradient (RUNTYP=GRADIENT).
void jkder();
// The quartet loop alone: adds the two-electron gradient of densities da (total) and db (spin,
// used when open) into g (3 nat), this process's share; returns the counters (coarse-skipped,
// fine-skipped, computed). ist..lst start the loops as in a restart; the loop leaves early (with
// false) when the time limit is reached after some II.
struct JkCounts {
    int64_t coarse = 0, fine = 0, computed = 0;
    int32_t ist = 1;  // the II to start at after an early end
};
bool jkder_quartets(const double* da, const double* db, bool open, double* g, JkCounts& counts, int ist = 1,
                    int jst = 1, int kst = 1, int lst = 1);
// Ends a gradient: mode 1 complete (FUNCT gradient, record 3, IREST 5), other modes partial.
void dfinal(int mode);
// Memory of the derivative code: the smallest pool (words) that runs the two-electron gradient of
// the current basis with `need` words of densities, and the batch capacity that `maxfm` free
// words give (0 when below the minimum), and the words the layout takes with that capacity.
void jkdmem_size(int64_t need, int64_t maxfm, int64_t& wmin, int64_t& v, int64_t& words);

// ---------------------------------------------------------------- result groups
void egout(const double* grad, int32_t nat);
void egpun(const double* grad, int32_t nat, const char* group);
void egmax(const double* grad, int32_t ncoord, double& gmax, double& grms);
// Reads $GRAD (label) from the input into grad (ncoord values) and FUNCT.e; found 0/1.
void egin(double* grad, int32_t ncoord, int32_t& found, const char* label);
void fcmpun(const double* h, int32_t n);
void fcmin(double* h, int32_t ndim, int32_t& found);
void ddmpun(const double* dd, int32_t n);
void ddmin(double* dd, int32_t ncoord, int32_t& found);
void admpun(double e, const double* alpha, const double* dalpha, int32_t ncart);
void admin(double* alpha, double* dalpha, int32_t ncart, int32_t& found);

}  // namespace korvid
