// Energy, gradient and Hessian of a VB group over orbital rotations and structure coefficients,
// from one walk over the term trees.
#pragma once
#include <cstdint>
#include <vector>

#include "vb/symgroup.h"

namespace korvid {

struct VbhessResult {
    std::vector<double> sstr, hstr;  // packed over structures, 1-based
    std::vector<double> d1, d2;      // D1 (off-diagonal halved) and D2, not divided by the norm
    std::vector<double> grad;        // 1..nrot rotations, then the structures (1-based)
    std::vector<double> hess;        // packed lower triangle over all parameters (mode 2), 1-based
    double energy = 0, norm = 0;
};

// str: nstr lists of nel orbitals (1-based); c: coefficients; s, h packed over orbital pairs,
// eri over pairs of pairs (1-based); the rotations of `bt`. mode 1: gradient; 2: and Hessian.
VbhessResult vbhess(int nel, int twos, int nstr, const std::vector<int32_t>& str, const std::vector<double>& c,
                    int ngrp, const BrillouinTable& bt, int nact, const std::vector<double>& s,
                    const std::vector<double>& h, const std::vector<double>& eri, int mode, int64_t capacity);

}  // namespace korvid
