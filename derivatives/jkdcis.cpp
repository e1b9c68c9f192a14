// The CI-singles two-particle density in the two-electron gradient: the SCF density, the
// difference density and the transition density of the state, and the density factors of a
// quartet built from them.
#include <algorithm>
#include <cmath>

#include "core/daf.h"
#include "core/pool.h"
#include "core/records/cispar.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "input/molecule.h"

namespace korvid {

namespace {

inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

struct CisFactors {
    const double* e = nullptr;  // SCF density (packed)
    const double* f = nullptr;  // difference density of the state (packed)
    const double* t = nullptr;  // transition density, n x n
    int64_t n = 0;
    bool singlet = true;
};
CisFactors CF;

// Density factors of one quartet; Rys factor 4 V with the coincidence halvings.
double dabcis(const DerQuartet& q, const double* norm, double* dab) {
    const CisFactors& p = CF;
    const double* E = p.e;
    const double* F = p.f;
    const int64_t n = p.n;
    auto T = [&](int r, int c) { return p.t[(r - 1) + n * (c - 1)]; };
    double dmax = 0;
    const size_t cnt = q.list.size();
    for (size_t e = 0; e < cnt; ++e) {
        const CompQuartet& cq = q.list[e];
        const int i = cq.i, j = cq.j, k = cq.k, l = cq.l;
        const int64_t ij = tri0(i, j), kl = tri0(k, l), ik = tri0(i, k), il = tri0(i, l), jk = tri0(j, k),
                      jl = tri0(j, l);
        const double coul = E[ij] * E[kl] + E[ij] * F[kl] + F[ij] * E[kl];
        const double exch = 0.25 * (E[ik] * E[jl] + E[il] * E[jk] + E[ik] * F[jl] + F[ik] * E[jl] + E[il] * F[jk] +
                                    F[il] * E[jk]);
        const double tcoul = p.singlet ? (T(k, l) + T(l, k)) * (T(i, j) + T(j, i)) : 0.0;
        const double texch = 0.5 * (T(l, j) * T(k, i) + T(j, l) * T(i, k) + T(l, i) * T(k, j) + T(i, l) * T(j, k));
        double f = 4 * (coul - exch + tcoul - texch);
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

}  // namespace

void jkdcis(double* dscf, double* dp, double* t, int64_t l3, int64_t l2) {
    daread(IOFILE.idaf, IOFILE.dir(), dscf, l2, 308, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dp, l2, 307, 0);
    daread(IOFILE.idaf, IOFILE.dir(), t, l3, 301, 0);
}

bool jkder_cis(int64_t base, JkCounts& counts) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    double* e = FMCOM.x(base + 1);
    double* f = e + l2;
    double* t = f + l2;
    jkdcis(e, f, t, int64_t(n) * n, l2);
    CF.e = e, CF.f = f, CF.t = t, CF.n = n, CF.singlet = CISMLT.mult == 1;
    JKD_FACTORS = dabcis;
    const bool complete = jkder_quartets(e, nullptr, false, GRAD.de.data(), counts);
    JKD_FACTORS = nullptr;
    return complete;
}

}  // namespace korvid
