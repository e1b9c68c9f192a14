// Effective-fragment polarisation in a singlet TDDFT calculation: the field of each trial density at
// every polarisable point induces a dipole there, which acts back on the electrons through the
// same field integrals. The integrals are written once per calculation to EFPIND (unit 25), three
// packed matrices a point, and read back at every iteration.
#include <algorithm>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/tddft_internal.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"

namespace korvid {

namespace {
constexpr int kUnit = 25;
}

void tdefpinit(const TdPolPoints& pts) {
    if (PAR.maswrk) tdefppol(pts);
}

void tdefppol(const TdPolPoints& pts) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> e(static_cast<size_t>(3 * l2));
    tdefppolint(pts, e.data(), e.data() + l2, e.data() + 2 * l2, l2);
}

void tdefppolint(const TdPolPoints& pts, double* ex, double* ey, double* ez, int64_t l2) {
    // Written by this process alone; the readers receive the records from the master.
    const int32_t par = PAR.parall;
    PAR.parall = 0;
    seqopn(kUnit, "EFPIND", "UNKNOWN", false, "UNFORMATTED");
    seqrew(kUnit);
    std::vector<double> prop(static_cast<size_t>(3 * l2)), work(size_t(784) * 3);
    const std::array<double, 3> keep = XYZPRP.c;
    for (int p = 0; p < pts.npol; ++p) {
        XYZPRP.c = {pts.xyz[3 * p], pts.xyz[3 * p + 1], pts.xyz[3 * p + 2]};
        prcalc_order(Word8("ELFLD"), 1, prop.data(), work.data(), 3, l2, 0);
        std::copy(prop.begin(), prop.begin() + l2, ex);
        std::copy(prop.begin() + l2, prop.begin() + 2 * l2, ey);
        std::copy(prop.begin() + 2 * l2, prop.end(), ez);
        sqwrit(kUnit, ex, l2);
        sqwrit(kUnit, ey, l2);
        sqwrit(kUnit, ez, l2);
        if ((OUTPUT.nprint == 3 || RUNOPT.exetyp == "INT1") && PAR.maswrk)
            fwrite(IOFILE.iw, "(/,1X,'X, Y, AND Z COMPONENTS OF THE INDUCED DIPOLE',' ONE ELECTRON INTEGRALS')");
    }
    XYZPRP.c = keep;
    seqrew(kUnit);
    PAR.parall = par;
}

void tdefp(const double* d, double* fp, double* ex, double* ey, double* ez, int64_t l2, int nao, int nv,
           const TdPolPoints& pts) {
    if (pts.npol == 0) return;
    seqrew(kUnit);
    const int64_t nn = int64_t(nao) * nao;
    const double* e[3] = {ex, ey, ez};
    for (int p = 0; p < pts.npol; ++p) {
        for (int c = 0; c < 3; ++c) {
            int64_t len = l2;
            sqread(kUnit, const_cast<double*>(e[c]), len);
        }
        // alpha in the order xx yy zz xy xz yz yx zx zy; a(r, s) is row r, column s.
        const double* t = pts.pol + 9 * p;
        const double a[3][3] = {{t[0], t[3], t[4]}, {t[6], t[1], t[5]}, {t[7], t[8], t[2]}};
        double s[3][3];
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) s[r][q] = a[r][q] + a[q][r];
        for (int v = 0; v < nv; ++v) {
            const double* dv = d + size_t(v) * nn;
            double f[3] = {0, 0, 0};
            for (int m = 0; m < nao; ++m)
                for (int k = 0; k <= m; ++k) {
                    const double w = (dv[size_t(k) * nao + m] + dv[size_t(m) * nao + k]) * (m == k ? 0.5 : 1.0);
                    const size_t mk = size_t(m) * (m + 1) / 2 + k;
                    for (int c = 0; c < 3; ++c) f[c] += w * e[c][mk];
                }
            double sf[3];
            for (int r = 0; r < 3; ++r) sf[r] = s[r][0] * f[0] + s[r][1] * f[1] + s[r][2] * f[2];
            double* o = fp + size_t(v) * l2;
            for (int64_t k = 0; k < l2; ++k) o[k] += ex[k] * sf[0] + ey[k] * sf[1] + ez[k] * sf[2];
        }
    }
}

}  // namespace korvid
