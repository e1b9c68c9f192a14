// The Newton-Raphson step with level shift and cap, the DIIS orbital update, the Hessian
// conditioning, and the VBSCF iteration of one group over integrals held in memory.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvid {

struct NrState {
    double mu = 0.1, de_pred = 0, e_prev = 0, lambda_min = 0;
};
// Step x over n parameters from g and packed H (1-based); returns the largest step element.
double nrdate(int n, const std::vector<double>& g, const std::vector<double>& hpacked, std::vector<double>& x,
              double cap, NrState& st, double e);
// Gaussian elimination without pivoting (A full n x n by columns, B n x r); returns the count
// of pivots that are not positive. solvea: back substitution into X.
int gausse(int n, std::vector<double>& a, std::vector<double>& b, int r);
void solvea(int n, const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& x, int r);
// Caps the vector at `cap` (largest element), returning the largest element after the cap.
double erchek(int n, double cap, double* x);
// Rebuilds packed H (1-based) as sum u_k v_k v_k^T; u_k = max(|l_k|, 0.2 |g|) with nr set.
double diagher(std::vector<double>& hpacked, int n, const std::vector<double>& g, bool nr, bool diagonal_only);

struct DiisHistory {
    int maxvec = 20, count = 0, start = 1000;
    std::vector<double> metric;  // packed over the group's orbitals, 1-based
    std::vector<std::vector<double>> p, d;
};
void vbdiisinit(DiisHistory& h, int maxvec, int start, const std::vector<double>& metric);
// Orbital update: T (ngrp x ngrp by columns, orbitals of basis0) gains T R from the rotation
// steps; DIIS once the history allows; columns 1..nact renormalised with factors out. Returns
// CMAX, the largest change of a T element.
double vbdiis(DiisHistory& h, int nact, int ngrp, const std::vector<std::array<int32_t, 2>>& pairs,
              const std::vector<double>& step, std::vector<double>& t, std::vector<double>& factors);

// Parameter constraints of $nnCONST: each parameter's factor and independent number (0: fixed).
struct Constraints {
    std::vector<double> factor;  // 1-based
    std::vector<int> number;     // 1-based
    int nind = 0, nind_orb = 0;
};
Constraints rconst(int nall, int nrot, const std::string& prefix);
// $nnSTRSY: c_i = f c_j for each line, in input order.
void strsym(std::vector<double>& c, const std::string& prefix);
std::string group_prefix(int group);

struct VbscfResult {
    double energy = 0;
    int passes = 0;
    double cmax = 0;
    bool converged = false;
    std::vector<double> t;  // orbital transformation over the start orbitals
    std::vector<double> c;  // structure coefficients, normalised
    std::vector<double> d1; // one-particle density over the current orbitals (packed, 1-based), trace N_el
};
// VBSCF of one group: s0, h0 packed over the ngrp start orbitals, eri0 over their pairs of
// pairs; structures as in vbmatr. Orbitals 1..nact are optimised.
VbscfResult vbscf_core(int nel, int twos, int ngrp, int nstr, const std::vector<int32_t>& str, std::vector<double> c,
                       const std::vector<double>& s0, const std::vector<double>& h0, const std::vector<double>& eri0,
                       double threshold, int maxit, bool diis, int group);

}  // namespace korvid
