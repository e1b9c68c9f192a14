// The CI blocks of the MCSCF Hessian product over any determinant space: the space enters only
// through its Hamiltonian product and its one- and two-particle densities, so the full-CI and the
// ORMAS products share one formation of the CI-CI, CI-orbital and orbital-CI terms.
#pragma once
#include <cstdint>
#include <functional>

#include "response/cpmcscf.h"

namespace korvid {

// What a determinant space lends the CI blocks: prepare(h1, h2) takes the active Hamiltonian
// (packed pairs, packed pairs of pairs) that product(c, s) then applies, s = H c over all ndet
// determinants; density(c, gam, g2) gives the densities of one vector in the layout of
// det_two_density.
struct CiSpaceOps {
    int64_t ndet = 0;
    std::function<void(const double* h1, const double* h2)> prepare;
    std::function<void(const double* c, double* s)> product;
    std::function<void(const double* c, double* gam, double* g2)> density;
};
// hsmltc over the space of ops: reference c0 (normalised) and Ecore - E, the orbital data o;
// kappa, x, sigma and orb as for hsmltc.
void hsmltc_ops(const CiSpaceOps& ops, const McOrbHessian& o, const double* c0, double ecore_minus_e,
                const double* kappa, const double* x, double* sigma, double* orb, int nresp);

}  // namespace korvid
