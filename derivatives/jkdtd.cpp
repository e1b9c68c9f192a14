// The TDDFT and TDHF excited-state terms of the analytic gradient: the energy-weighted difference
// matrix of the overlap term, and the two-particle density of the two-electron term built from
// the ground density, the relaxed difference density and the response vectors of the state.
#include <algorithm>
#include <cmath>

#include "core/daf.h"
#include "core/pool.h"
#include "core/records/nlrc.h"
#include "core/records/tddft.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/grad_internal.h"
#include "input/molecule.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {

inline int64_t tri0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

struct TdFactors {
    const double* d = nullptr;    // ground density (packed)
    const double* p = nullptr;    // relaxed difference density, n x n
    const double* xy = nullptr;   // (X+Y) in the AO basis, n x n
    const double* xmy = nullptr;  // (X-Y) in the AO basis, n x n
    int n = 0;
    double cx = 1.0;
};
TdFactors TF;

// Density factors of one quartet: the ground-state factors and the excited-state elements summed
// over the eight index orders the quartet stands for (P and the vectors are not symmetric);
// Rys factor 4 V with the coincidence halvings. A long-range corrected functional splits each
// quartet in two: the Coulomb-type terms over the plain operator, and the exchange-type terms
// (all of them, the excited-state elements' exchange part being linear in the fraction) over the
// attenuated one while its switch is on.
double dabtd(const DerQuartet& q, const double* norm, double* dab) {
    const TdFactors& t = TF;
    const double* D = t.d;
    const bool lc = NLRC.lc != 0, lr = lc && NLRC.lrcop != 0;
    const double cx = lc ? 0.0 : t.cx;
    const double cc = lr ? 0.0 : 1.0;
    double dmax = 0;
    const size_t cnt = q.list.size();
    for (size_t e = 0; e < cnt; ++e) {
        const CompQuartet& cq = q.list[e];
        const int i = cq.i, j = cq.j, k = cq.k, l = cq.l;
        const double coul = cc * D[tri0(i, j)] * D[tri0(k, l)];
        const double exch =
            0.25 * (lr ? 1.0 : cx) * (D[tri0(i, k)] * D[tri0(j, l)] + D[tri0(i, l)] * D[tri0(j, k)]);
        const int o[8][4] = {{i, j, k, l}, {j, i, k, l}, {i, j, l, k}, {j, i, l, k},
                             {k, l, i, j}, {l, k, i, j}, {k, l, j, i}, {l, k, j, i}};
        double ex = 0;
        for (const auto& r : o) {
            const double g = tdgamma(r[0], r[1], r[2], r[3], D, t.p, t.xy, t.xmy, t.n, cx);
            ex += lr ? tdgamma(r[0], r[1], r[2], r[3], D, t.p, t.xy, t.xmy, t.n, 1.0) - g : g;
        }
        double f = 4 * (coul - exch) + 0.25 * ex;
        if (i == j) f *= 0.5;
        if (k == l) f *= 0.5;
        if (std::max(i, j) == std::max(k, l) && std::min(i, j) == std::min(k, l)) f *= 0.5;
        dmax = std::max(dmax, std::fabs(f));
        dab[e] = f * norm[i - q.loc[0]] * norm[j - q.loc[1]] * norm[k - q.loc[2]] * norm[l - q.loc[3]];
    }
    return dmax;
}

}  // namespace

void tddens(double* w, double* work, int num) {
    daread(IOFILE.idaf, IOFILE.dir(), work, int64_t(num) * num, INFOTD.irec + 5, 0);
    for (int i = 0; i < num; ++i)
        for (int j = 0; j <= i; ++j)
            w[size_t(i) * (i + 1) / 2 + j] += work[size_t(j) * num + i] + work[size_t(i) * num + j];
}

void jkdrpa(double* d1, double* d2, double* p, double* xy, double* xmy, int64_t nn, int64_t l2) {
    const int base = INFOTD.irec;
    daread(IOFILE.idaf, IOFILE.dir(), d1, l2, 308, 0);
    daread(IOFILE.idaf, IOFILE.dir(), d2, l2, 308, 0);
    daread(IOFILE.idaf, IOFILE.dir(), p, nn, base + 4, 0);
    daread(IOFILE.idaf, IOFILE.dir(), xy, nn, base + 2, 0);
    daread(IOFILE.idaf, IOFILE.dir(), xmy, nn, base + 3, 0);
}

double tdgamma(int i, int j, int k, int l, const double* d, const double* p, const double* xy, const double* xmy,
               int num, double cx) {
    const int64_t n = num;
    auto sq = [n](const double* m, int r, int c) { return m[(r - 1) + n * (c - 1)]; };
    const double a = 4 * sq(xy, k, l) * sq(xy, i, j);
    const double b = d[tri0(k, l)] * sq(p, i, j);
    const double cxx = -cx * 0.5 * (d[tri0(j, k)] * sq(p, i, l) + d[tri0(j, l)] * sq(p, k, i));
    const double dx = -cx * (sq(xy, l, j) * sq(xy, k, i) + sq(xy, i, l) * sq(xy, k, j) - sq(xmy, i, l) * sq(xmy, k, j) +
                             sq(xmy, l, j) * sq(xmy, k, i));
    return 4 * (a + 2 * b + cxx + dx);
}

bool jkder_td(int64_t base, JkCounts& counts) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2, nn = int64_t(n) * n;
    double* d1 = FMCOM.x(base + 1);
    double* d2 = d1 + l2;
    double* p = d2 + l2;
    double* xy = p + nn;
    double* xmy = xy + nn;
    jkdrpa(d1, d2, p, xy, xmy, nn, l2);
    TF.d = d1, TF.p = p, TF.xy = xy, TF.xmy = xmy, TF.n = n;
    TF.cx = SCFLINKS.dft != 0 ? SCFLINKS.hfscale : 1.0;
    JKD_FACTORS = dabtd;
    const bool complete = jkder_quartets(d1, nullptr, false, GRAD.de.data(), counts);
    JKD_FACTORS = nullptr;
    return complete;
}

}  // namespace korvid
