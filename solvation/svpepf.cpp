// Electrostatic potential and normal field of the solute on the SS(V)PE surface points: nuclei in
// closed form, electrons by the continuum's Hermite passes over the primitive pairs with the points
// in blocks, contracted with the density as the pairs are formed so that no integral matrix is ever
// stored; and the Rys-quadrature factors (ds2xyz, dvxyz) of the dipole-derivative matrix.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/daf.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "solvation/pcm.h"
#include "solvation/svp.h"
#include "solvation/svp_pairs.h"

namespace korvid {

namespace {

using namespace svp_pairs;

void hermite_ready() {
    if (WERMIT.w[1] == 0) sethermite();
}

}  // namespace

void svp_shell_check() {
    for (int ish = 1; ish <= NSHEL.nshell; ++ish) {
        if (NSHEL.ktype[ish] > 5) {
            if (PAR.maswrk)
                lwrite(IOFILE.iw, "THE SVP SOLVATION INTEGRALS STOP AT G SHELLS; SHELL", ish, "HAS ANGULAR TYPE",
                       NSHEL.ktype[ish]);
            abrt();
        }
    }
}

void ds2xyz() {
    Xyzder& x = XYZDER;
    static const int first[7] = {1, 2, 4, 7, 11, 16, 22}, last[7] = {1, 3, 6, 10, 15, 21, 28};
    const int ni = std::min(x.ni, 7), nj = std::min(x.nj, 8);
    const int n = (ni + nj - 2) / 2 + 1;
    hermite_ready();
    double s[3] = {0, 0, 0};
    const double q[3] = {x.x0, x.y0, x.z0}, a[3] = {x.xi, x.yi, x.zi}, b[3] = {x.xj, x.yj, x.zj};
    if (n >= 1 && n <= 7)
        for (int h = first[n - 1]; h <= last[n - 1]; ++h) {
            for (int k = 0; k < 3; ++k) {
                const double xh = q[k] + x.t * HERMIT.h[h];
                double v = WERMIT.w[h];
                for (int e = 1; e < ni; ++e) v *= xh - a[k];
                for (int e = 1; e < nj; ++e) v *= xh - b[k];
                s[k] += v;
            }
        }
    x.xint = s[0];
    x.yint = s[1];
    x.zint = s[2];
}

void dvxyz() {
    Xyzder& x = XYZDER;
    static const int first[7] = {1, 2, 4, 7, 11, 16, 22}, last[7] = {1, 3, 6, 10, 15, 21, 28};
    const int ni = std::min(x.ni, 6), nj = std::min(x.nj, 6);
    const int n = (ni + nj - 1) / 2 + 1;
    hermite_ready();
    double s[3] = {0, 0, 0};
    const double q[3] = {x.x0, x.y0, x.z0}, a[3] = {x.xi, x.yi, x.zi}, b[3] = {x.xj, x.yj, x.zj},
                 c[3] = {x.cx, x.cy, x.cz};
    if (n >= 1 && n <= 7)
        for (int h = first[n - 1]; h <= last[n - 1]; ++h) {
            for (int k = 0; k < 3; ++k) {
                const double xh = q[k] + x.t * HERMIT.h[h];
                double v = WERMIT.w[h] * (xh - c[k]);
                for (int e = 1; e < ni; ++e) v *= xh - a[k];
                for (int e = 1; e < nj; ++e) v *= xh - b[k];
                s[k] += v;
            }
        }
    x.xint = s[0];
    x.yint = s[1];
    x.zint = s[2];
}

void svp_elpotc(int32_t ncav, const double* cavc, double* result, const double* d) {
    // The continuum's one pass over the primitive pairs with the points in blocks.
    std::fill(result, result + std::max(ncav, 0), 0.0);
    std::vector<double> x(size_t(std::max(ncav, 0))), y(x.size()), z(x.size());
    for (int32_t i = 0; i < ncav; ++i) {
        x[size_t(i)] = cavc[3 * size_t(i)];
        y[size_t(i)] = cavc[3 * size_t(i) + 1];
        z[size_t(i)] = cavc[3 * size_t(i) + 2];
    }
    pcm_density_potential(d, result, x.data(), y.data(), z.data(), ncav, 0, 1);
}

void svp_elfldc(int32_t ncav, const double* cavc, double* field, const double* d) {
    std::fill(field, field + 3 * int64_t(std::max(ncav, 0)), 0.0);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            const ShellPair sp = shell_pair(ii, jj);
            const int nroots = (sp.lit + sp.ljt - 1) / 2 + 1;
            if (nroots > kMaxRys) {
                fwrite(IOFILE.iw,
                       "(' IN -ELFLDC- , THE RYS QUADRATURE IS NOT IMPLEMENTED',' BEYOND -NROOTS- = ',I3,/,' "
                       "LIT,LJT,NROOTS= ',3I3)",
                       kMaxRys, sp.lit, sp.ljt, nroots);
                abrt();
            }
        }
    // The continuum's pass over the primitive pairs with the points in blocks, one Hermite order
    // above the pair's.
    std::vector<double> x(size_t(std::max(ncav, 0))), y(x.size()), z(x.size());
    for (int32_t i = 0; i < ncav; ++i) {
        x[size_t(i)] = cavc[3 * size_t(i)];
        y[size_t(i)] = cavc[3 * size_t(i) + 1];
        z[size_t(i)] = cavc[3 * size_t(i) + 2];
    }
    pcm_density_field(d, field, x.data(), y.data(), z.data(), ncav, 0, 1);
}

void svpelp(const double* d, int32_t ncav, const double* cavc, double* elp) {
    svp_elpotc(ncav, cavc, elp, d);
    for (int32_t ip = 0; ip < ncav; ++ip) {
        const double* c = cavc + 3 * ip;
        double vnuc = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double x = c[0] - INFOA.c[a][0], y = c[1] - INFOA.c[a][1], z = c[2] - INFOA.c[a][2];
            vnuc += INFOA.zan[a] / std::sqrt(x * x + y * y + z * z);
        }
        elp[ip] = vnuc - elp[ip];
    }
    flshbf(IOFILE.iw);
}

void svpelf(const double* d, int32_t ncav, const double* cavc, const double* cavn, double* elf, double* work) {
    svp_elfldc(ncav, cavc, work, d);
    for (int32_t ip = 0; ip < ncav; ++ip) {
        const double* n = cavn + 3 * ip;
        elf[ip] = -(work[3 * ip] * n[0] + work[3 * ip + 1] * n[1] + work[3 * ip + 2] * n[2]);
    }
    for (int32_t ip = 0; ip < ncav; ++ip) {
        const double* c = cavc + 3 * ip;
        const double* n = cavn + 3 * ip;
        double s = 0;
        for (int a = 1; a <= INFOA.nat; ++a) {
            const double x = c[0] - INFOA.c[a][0], y = c[1] - INFOA.c[a][1], z = c[2] - INFOA.c[a][2];
            const double r = std::sqrt(x * x + y * y + z * z);
            if (r > 0.001) {
                s += INFOA.zan[a] * (x * n[0] + y * n[1] + z * n[2]) / (r * r * r);
            } else {
                fwrite(IOFILE.iw,
                       "(' --- WARNING - ELECTRIC FIELD AT ',3F10.5,' . CONTRIBUTION FROM  -IAT-  ',I3,' IGNORED')",
                       c[0], c[1], c[2], a);
            }
        }
        elf[ip] = s - elf[ip];
    }
    flshbf(IOFILE.iw);
}

void svpepf(const double* d, int64_t iaddr, int64_t ilast, int32_t ncav, const double* cavc, const double* cavn,
            int32_t ielp, double* elp, int32_t ielf, double* elf) {
    int64_t i10 = iaddr;
    if (ielf != 0) {
        const int64_t last = i10 + 3LL * ncav - 1;
        if (ilast < last) {
            const int iw = IOFILE.iw;
            lwrite(iw, "NOT ENOUGH MEMORY FOR ELF. STOP");
            lwrite(iw, "IADDR = ", iaddr);
            lwrite(iw, "ILAST = ", ilast);
            lwrite(iw, "I10   = ", i10);
            lwrite(iw, "LAST  = ", last);
            abrt();
        }
    }
    if (ielp != 0) svpelp(d, ncav, cavc, elp);
    if (ielf != 0) svpelf(d, ncav, cavc, cavn, elf, FMCOM.x(i10));
}

}  // namespace korvid
