// The shell-pair engine of the SS(V)PE point routines (potential, field, density): shell pairs
// I >= J, primitive pairs cut at ITOL, pair factors with the normalisation and the L-shell rule,
// and density weights.
#pragma once
#include <algorithm>
#include <cmath>

#include "core/records/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid::svp_pairs {

inline constexpr double kPi212 = 1.1283791670955;
inline constexpr double kRln10 = 2.30258;
inline constexpr int kMaxRys = 5;

inline double coefficient(int comp, int prim) {
    const Nshel& s = NSHEL;
    if (comp == 1) return s.cs[prim];
    if (comp <= 4) return s.cp[prim];
    if (comp <= 10) return s.cd[prim];
    if (comp <= 20) return s.cf[prim];
    return s.cg[prim];
}

// One surviving primitive pair of a shell pair, its pair factors and the component pairs.
struct PrimPair {
    double alpha, beta;  // exponents on A and on B
    double p, px, py, pz;
    int nij;
    double f[225];
    int ci[225], cj[225];
};

struct ShellPair {
    int ii, jj;
    int lit, ljt;
    double a[3], b[3];
    bool diag;
    int mini, maxi, minj, maxj, loci, locj;
};

inline ShellPair shell_pair(int ii, int jj) {
    const Nshel& s = NSHEL;
    ShellPair sp{};
    sp.ii = ii;
    sp.jj = jj;
    sp.lit = s.ktype[ii];
    sp.ljt = s.ktype[jj];
    for (int k = 0; k < 3; ++k) {
        sp.a[k] = INFOA.c[s.katom[ii]][k];
        sp.b[k] = INFOA.c[s.katom[jj]][k];
    }
    sp.diag = ii == jj;
    sp.mini = s.kmin[ii];
    sp.maxi = s.kmax[ii];
    sp.minj = s.kmin[jj];
    sp.maxj = s.kmax[jj];
    sp.loci = s.kloc[ii] - sp.mini;
    sp.locj = s.kloc[jj] - sp.minj;
    return sp;
}

// Runs body(pair) over the surviving primitive pairs of shell pair sp, with the pair factors
// f(i,j) and the component numbers filled.
template <class Body>
void primitive_pairs(const ShellPair& sp, Body&& body) {
    const Nshel& s = NSHEL;
    const double cut = OUTPUT.itol * kRln10;
    const double ab2 = (sp.a[0] - sp.b[0]) * (sp.a[0] - sp.b[0]) + (sp.a[1] - sp.b[1]) * (sp.a[1] - sp.b[1]) +
                       (sp.a[2] - sp.b[2]) * (sp.a[2] - sp.b[2]);
    const int i1 = s.kstart[sp.ii], i2 = i1 + s.kng[sp.ii] - 1;
    const int j1 = s.kstart[sp.jj], j2 = j1 + s.kng[sp.jj] - 1;
    PrimPair pp;
    for (int ig = i1; ig <= i2; ++ig) {
        const double ai = s.ex[ig];
        const int jgmax = sp.diag ? ig : j2;
        for (int jg = j1; jg <= jgmax; ++jg) {
            const double aj = s.ex[jg];
            pp.alpha = ai;
            pp.beta = aj;
            pp.p = ai + aj;
            const double q = ai * aj * ab2 / pp.p;
            if (q > cut) continue;
            const double k = std::exp(-q);
            pp.px = (ai * sp.a[0] + aj * sp.b[0]) / pp.p;
            pp.py = (ai * sp.a[1] + aj * sp.b[1]) / pp.p;
            pp.pz = (ai * sp.a[2] + aj * sp.b[2]) / pp.p;
            const bool cross = sp.diag && jg != ig;
            int n = 0;
            for (int i = sp.mini; i <= sp.maxi; ++i) {
                const double ri = coefficient(i, ig) * k * component_norm(i);
                const int jmax = sp.diag ? i : sp.maxj;
                for (int j = sp.minj; j <= jmax; ++j) {
                    double f = ri * coefficient(j, jg) * component_norm(j);
                    if (cross) {
                        if (j == 1 && i > 1)
                            f = ri * s.cs[jg] + s.cs[ig] * s.cp[jg] * k;
                        else
                            f *= 2.0;
                    }
                    pp.f[n] = f;
                    pp.ci[n] = i;
                    pp.cj[n] = j;
                    ++n;
                }
            }
            pp.nij = n;
            body(pp);
        }
    }
}

inline double density_weight(const ShellPair& sp, const double* d, int i, int j) {
    const int m = sp.loci + i, n = sp.locj + j;
    const int hi = std::max(m, n), lo = std::min(m, n);
    const double v = d[IJPAIR.ia[hi] + lo - 1];
    return sp.diag && i == j ? v : 2.0 * v;
}

}  // namespace korvid::svp_pairs
