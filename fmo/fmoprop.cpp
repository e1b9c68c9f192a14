// Densities of FMO n-mers on the $GRID grid, and the $CUBE group of the punch file.
#include <cmath>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "fmo/fmo_internal.h"
#include "integrals/prcalc.h"
#include "properties/points.h"

namespace korvid {

int64_t fmo_grid_points() {
    const Grdpar& g = GRDPAR;
    return int64_t(g.na) * g.nb * g.nc;
}

void fmo_grid_density(const double* d, double* grid) {
    const Grdpar& g = GRDPAR;
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> m(static_cast<size_t>(l2)), work(784);
    int64_t at = 0;
    for (int i1 = 0; i1 < g.na; ++i1)
        for (int i2 = 0; i2 < g.nb; ++i2)
            for (int i3 = 0; i3 < g.nc; ++i3, ++at) {
                for (int q = 0; q < 3; ++q)
                    XYZPRP.c[size_t(q)] =
                        g.origin[size_t(q)] + i1 * g.a[size_t(q)] + i2 * g.b[size_t(q)] + i3 * g.c[size_t(q)];
                // Every element on this process: the callers share out whole n-mers, not points.
                prcalc_order(Word8("ELDEN"), 0, m.data(), work.data(), 1, l2, 0);
                double s = 0;
                int64_t k = 0;
                for (int a = 0; a < n; ++a) {
                    for (int b = 0; b < a; ++b, ++k) s += 2 * d[k] * m[size_t(k)];
                    s += d[k] * m[size_t(k)];
                    ++k;
                }
                grid[at] += s;
            }
}

void totgrid(const double* zan, const double* c, const double* radii, double scale) {
    Grdpar& g = GRDPAR;
    // The spacing divides the extent: no grid can be laid out without a positive one.
    if (!(g.size > 0)) {
        fmo_say("The automatic FMO grid needs a positive grid spacing SIZE, not", g.size);
        abrt();
    }
    double lo[3] = {1.0e20, 1.0e20, 1.0e20}, hi[3] = {-1.0e20, -1.0e20, -1.0e20};
    for (int a = 0; a < FMOINF.natfmo; ++a) {
        const int z = int(zan[a] + 0.1);
        const double r = scale * (z >= 1 && z <= NELEM ? radii[z] : 0.0);
        for (int q = 0; q < 3; ++q) {
            lo[q] = std::fmin(lo[q], c[3 * a + q] - r);
            hi[q] = std::fmax(hi[q], c[3 * a + q] + r);
        }
    }
    g.a = {g.size, 0, 0};
    g.b = {0, g.size, 0};
    g.c = {0, 0, g.size};
    for (int q = 0; q < 3; ++q) g.origin[size_t(q)] = lo[q];
    g.na = int32_t((hi[0] - lo[0]) * (1 / g.size) + 0.5);
    g.nb = int32_t((hi[1] - lo[1]) * (1 / g.size) + 0.5);
    g.nc = int32_t((hi[2] - lo[2]) * (1 / g.size) + 0.5);
    fmo_fsay("(/,1X,'SIZE=',F10.4,' bohr, ',I5,' by ',I5,' by ',I5,' grid points.')", g.size, g.na, g.nb, g.nc);
    fmo_fsay("(/,1X,'Grid is from',3F16.8)", lo[0], lo[1], lo[2]);
    fmo_fsay("(1X,10X,'to ',3F16.8,' (bohr)',/)", hi[0], hi[1], hi[2]);
}

void makecube(int ifrag, int icube, int nat, const double* zan, const double* c, const double* dens) {
    const Grdpar& g = GRDPAR;
    const int ip = 7;
    fwrite(ip, "(1X,'$CUBE',I1)", icube);
    if (ifrag == 0)
        fwrite(ip, "(1X,'DENSITY: full system, created by KORVID (FMO).',/)");
    else
        fwrite(ip, "(1X,'DENSITY: fragment',I5,', created by KORVID (FMO).',/)", ifrag);
    fwrite(ip, "(I5,4F12.6)", nat, g.origin[0], g.origin[1], g.origin[2]);
    fwrite(ip, "(I5,4F12.6)", g.na, g.a[0], g.a[1], g.a[2]);
    fwrite(ip, "(I5,4F12.6)", g.nb, g.b[0], g.b[1], g.b[2]);
    fwrite(ip, "(I5,4F12.6)", g.nc, g.c[0], g.c[1], g.c[2]);
    for (int a = 0; a < nat; ++a)
        fwrite(ip, "(I5,4F12.6)", int(zan[a] + 1.0e-6), zan[a], c[3 * a], c[3 * a + 1], c[3 * a + 2]);
    int64_t at = 0;
    for (int i1 = 0; i1 < g.na; ++i1)
        for (int i2 = 0; i2 < g.nb; ++i2, at += g.nc)
            fwrite(ip, "(6E13.5)", std::vector<double>(dens + at, dens + at + g.nc));
    fwrite(ip, "(1X,'$END')");
}

}  // namespace korvid
