// QOPS: tree depth, multipole order and cube scale from a cost model of the near and far fields.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/format.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "fmm/fmm.h"
#include "fmm/internal.h"

namespace korvid {

// Picks the tree depth, multipole order and cube scale by iterating on an estimated box count.
// sqops takes the estimate from optbox, corrects it for empty boxes unless d is 1, and derives
// depth, scale and order for the next pass. The correction comes from qfmmbox, where gencrd fills
// in the centres and getnbox sorts and counts them. These steps share QMFM: ns must be set before
// qfmmbox sizes its arrays from it, and cube is rewritten only as sqops finishes.
double optbox(int32_t ns, int32_t np, double side, int32_t iws, int32_t ntp, int32_t d) {
    const double reach = 7.00798664936392;
    double g = 0.0;
    for (int i = 2; i <= ns; ++i) {
        const double b = side / std::ldexp(1.0, i);
        const double n = 2 * (iws + reach / b) + 1;
        // With iws = 1, b equal to reach and d = 3, n is 5 and the level adds 1000 - 125 + 2 =
        // 877.
        g += std::pow(2 * n, d) - std::pow(n, d) + 2;
    }
    const double a = 2 * std::pow(2.0 * np + 1, 3) + std::pow(np + 1.0, 3);
    const double c = a * 1.09687499999999e-07 * g + 0.011022177044024;
    const double s = side / std::ldexp(1.0, ns);
    const double n = 2 * (iws + reach / s) + 1;
    return ntp * std::sqrt((std::pow(n, d) + 1) * 4.68124470306409e-08 / (2 * c));
}

void gencrd(int32_t ncxyz, double* centres) {
    int32_t k = 0;
    for_each_distribution([&](const DistributionRef& d) {
        // Extra distributions are ignored; if there are fewer than ncxyz, the remaining entries
        // keep what the caller put there.
        if (k >= ncxyz) return;
        for (int a = 0; a < 3; ++a) centres[k + int64_t(a) * ncxyz] = d.centre[a];
        ++k;
    });
}

namespace {
// Walks points sorted by one coordinate over 2^ns slabs of width w from -side/2: count[j] is the
// number of points of slab j (a point on a boundary belongs to the lower slab); points beyond the
// last boundary are not counted.
void walk_slabs(int32_t n, const double* x, int32_t nslab, double w, double side, int32_t* count) {
    std::fill(count, count + nslab, 0);
    int32_t j = 0, p = 0;
    // For side = 8 and four slabs the upper bounds are -2, 0, 2 and 4; a point below -4 still
    // counts in slab 0.
    double upper = w - side / 2;
    while (p < n && j < nslab) {
        if (x[p] <= upper) {
            ++count[j];
            ++p;
        } else {
            ++j;
            upper += w;
        }
    }
}
}  // namespace

// Counts occupied boxes by nested sorting: x over all points, y within each x slab, z within each
// resulting column. Reorders pts, ia and ib in place; counts needs 3 * 2^ns entries.
int32_t getnbox(int32_t n, double* pts, int32_t* ia, int32_t* ib, int32_t* counts) {
    const int32_t nslab = int32_t(1) << QMFM.ns;
    const double side = QMFM.cube, w = side / nslab;
    double* x = pts;
    double* y = pts + n;
    double* z = pts + 2 * int64_t(n);
    int32_t* cx = counts;
    int32_t* cy = counts + nslab;
    int32_t* cz = counts + 2 * nslab;
    int32_t nb = 0;
    dsort5(n, x, y, z, ia, ib);
    walk_slabs(n, x, nslab, w, side, cx);
    int32_t ex = 0;
    for (int jx = 0; jx < nslab; ++jx) {
        const int32_t nx = cx[jx];
        if (nx <= 0) continue;
        // Sorting makes each slab a contiguous run starting at ex, so only that run is reordered
        // and the other slabs stay intact.
        dsort5(nx, y + ex, x + ex, z + ex, ia + ex, ib + ex);
        walk_slabs(nx, y + ex, nslab, w, side, cy);
        int32_t ey = ex;
        for (int jy = 0; jy < nslab; ++jy) {
            const int32_t ny = cy[jy];
            if (ny <= 0) continue;
            dsort5(ny, z + ey, x + ey, y + ey, ia + ey, ib + ey);
            walk_slabs(ny, z + ey, nslab, w, side, cz);
            for (int jz = 0; jz < nslab; ++jz)
                if (cz[jz] > 0) ++nb;
            ey += ny;
        }
        ex += nx;
    }
    return nb;
}

int32_t qfmmbox(int32_t ncxyz) {
    std::vector<double> pts(size_t(3) * size_t(ncxyz));
    std::vector<int32_t> ia(static_cast<size_t>(ncxyz)), ib(static_cast<size_t>(ncxyz));
    std::vector<int32_t> counts(size_t(3) << QMFM.ns);
    gencrd(ncxyz, pts.data());
    return getnbox(ncxyz, pts.data(), ia.data(), ib.data(), counts.data());
}

void sqops(int32_t ntp, double eps, int32_t d, double& sclf, int32_t ncxyz) {
    QMFM.ns = 2;
    QMFM.np = igetnp(eps, QMFM.iws + 1, QMFM.cube * 0.25);
    double trial = QMFM.cube, previous = 0.0, sfactor = 1.0;
    sclf = 1.0;
    // Gives 1, 2 or 4 for d = 3, 2 or 1; a d above 3 would make the shift count negative.
    const int32_t f = int32_t(1) << (3 - d);
    if (PAR.maswrk)
        fwrite(6,
               "(/,14X,17(1H-),/,14X,17HQOPS OPTIMIZATION,/,14X,17(1H-),/,5X,'ITER           DIFF        NS     NP  "
               "     SCLF','    CUBE SIZE      SFACTOR',/,2X,78(1H-))");
    for (int iter = 1;; ++iter) {
        double v = optbox(QMFM.ns, QMFM.np, trial, QMFM.iws, ntp, d) / f;
        if (d != 1) {
            const int32_t nb = qfmmbox(ncxyz);
            // Fewer occupied boxes than F would leave no box per group: count at least one.
            const int32_t nbp = std::max(1, nb / f);
            const double p = std::ldexp(1.0, d * QMFM.ns);
            // For d = 3, ns = 2 and 16 occupied boxes, sfactor is 16/64 = 0.25, so v grows
            // fourfold.
            sfactor = nbp / p;
            v = v * p / nbp;
        }
        // For d = 3 and v = 1000 the argument is 4.32; depth 4 then gives sclf =
        // (4096/1000)^(1/3), about 1.6.
        QMFM.ns = fmm_trunc(1 + std::log10(v) / std::log10(std::ldexp(1.0, d)));
        if (QMFM.ns <= 1) {
            if (PAR.maswrk) fwrite(6, "(/,10X,'THE SYSTEM IS TOO SMALL TO USE QOPS',/)");
            QMFM.ns = 2;
            return;
        }
        sclf = std::pow(std::ldexp(1.0, d * QMFM.ns) / v, 1.0 / d);
        // Scales the unchanged starting cube, so sclf does not accumulate over passes.
        trial = sclf * QMFM.cube;
        QMFM.np = igetnp(eps, QMFM.iws + 1, sclf * QMFM.cube / (double(QMFM.ns) * QMFM.ns));
        // On the first pass previous is 0 and diff equals v, so convergence needs at least a
        // second pass: a v of 1 or less has already returned as too small.
        const double diff = std::fabs(previous - v);
        if (PAR.maswrk)
            fwrite(6, "(5X,I3,4X,F15.8,4X,I3,4X,I3,4X,F8.5,2X,F10.5,4X,F8.5)", iter, diff, QMFM.ns, QMFM.np, sclf,
                   trial, sfactor);
        const bool converged = diff <= 1.0;
        if (!converged) previous = v;
        // Caps the loop at six passes; the last scale is still applied, provided it does not
        // shrink the cube.
        if (iter > 5) {
            if (PAR.maswrk) fwrite(6, "(/,10X,'QOPS WAS NOT CONVERGED AT ITERATION :',I3)", iter);
            if (sclf >= 1.0) QMFM.cube = sclf * QMFM.cube;
            return;
        }
        if (converged) {
            if (sclf >= 1.0) QMFM.cube = sclf * QMFM.cube;
            if (PAR.maswrk) fwrite(6, "(/,10X,'QOPS CONVERGED AFTER ',I3,' ITERATIONS')", iter);
            return;
        }
    }
}

}  // namespace korvid
