// Analytic gradient of the RESC one-electron energy.
#pragma once
#include <cstdint>
#include <functional>

namespace korvid {

// The kinematic factors of one p^2 eigenvalue (p.V.p term y1p, y2p; V term y1v, y2v; kinetic
// energy) and their derivatives with respect to p^2.
struct RescFactors {
    double y1p, y2p, y1v, y2v, ekin;
    double d1p, d2p, d1v, d2v, dekin;
};
RescFactors resc_factors(double p2);

// g[task] += d Tr(P H_RESC) for each perturbation task (dealt to rank me of nproc): s, t, v, pvp
// packed over l1 functions, ds ... dpvp their derivatives (one packed matrix a task). p is packed
// over nc functions, mapped by cmat (l1 x nc) when not null. Pairs of overlap or p^2 eigenvalues
// closer than tol (relative) are left out of the response.
// The overlap's eigenpairs as the energy step kept them: l1 values, l1 x l1 vectors (columns) and
// X (column j = vector j / sqrt(value j)), in any order. Without them they are recomputed.
struct OverlapEigen {
    const double* eig = nullptr;
    const double* vec = nullptr;
    const double* x = nullptr;
};
void resc_gradient_terms(const double* p, int l1, const double* s, const double* t, const double* v, const double* pvp,
                         const double* ds, const double* dt, const double* dv, const double* dpvp, int ntask,
                         const double* cmat, int nc, double tol, double* g, int nproc, int me,
                         const OverlapEigen* given = nullptr);
// The same with the four derivative matrices of a task fetched by load(task, ds, dt, dv, dpvp)
// (packed, l1 functions) when that task is this process's: take(task), asked for the tasks in
// order, when given, else task mod nproc = me.
using RescTaskLoad = std::function<void(int, double*, double*, double*, double*)>;
using RescTaskTake = std::function<bool(int)>;
void resc_gradient_terms(const double* p, int l1, const double* s, const double* t, const double* v, const double* pvp,
                         const RescTaskLoad& load, int ntask, const double* cmat, int nc, double tol, double* g,
                         int nproc, int me, const OverlapEigen* given, const RescTaskTake& take = {});

// Adds the RESC one-electron gradient (in place of the ordinary kinetic and attraction terms) to
// GRAD of this process; p is the packed density over the contracted basis. The derivative
// matrices go to this process's unit-30 file, 12 NAT records of one packed matrix each (blocks of
// 3 NAT: overlap, kinetic, p.V.p, attraction; atom a direction k at block start + 3(a-1) + k),
// which is deleted afterwards.
void rescgx(const double* p, int64_t l2);

}  // namespace korvid
