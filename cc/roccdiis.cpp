// DIIS for the open-shell amplitude equations: the error of a stored set is the change the next
// iteration made to it; the extrapolated set is the combination of the stored sets whose combined
// change is smallest, its coefficients summing to one.
#include <algorithm>
#include <cstdint>

#include "cc/ccio.h"
#include "cc/cctensor.h"
#include "cc/rocc.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/lu.h"
#include "core/run.h"

namespace korvid {

namespace {
double dot(int64_t n, const double* x, const double* y) {
    const int m = int(n), one = 1;
    return m > 0 ? ddot_(&m, x, &one, y, &one) : 0.0;
}
void axpy(int64_t n, double a, const double* x, double* y) {
    const int m = int(n), one = 1;
    if (m > 0) daxpy_(&m, &a, x, &one, y, &one);
}
}  // namespace

void opendiis(int noa, int nob, int nua, int nub, double* w5, double* w6, double* w7, double* w8, double* w9,
              double* w10, double* w11, double* b, double* c, int32_t* ipvt, int n) {
    const int unit = CCOPIO.itopncc();
    const int64_t len[5] = {int64_t(noa) * nua, int64_t(nob) * nub, int64_t(noa) * noa * nua * nua,
                            int64_t(nob) * nob * nub * nub, int64_t(noa) * nua * nob * nub};
    const double weight[5] = {1, 1, 1, 1, 4};
    const int np = n + 1;
    std::fill(b, b + int64_t(np) * np, 0.0);
    std::fill(c, c + np, 0.0);
    auto rec = [](int slot, int blk) { return int64_t(5) * (slot - 1) + blk; };

    for (int i = 1; i <= n; ++i)
        for (int j = i; j <= n; ++j) {
            double s = 0;
            for (int blk = 1; blk <= 5; ++blk) {
                const bool singles = blk <= 2;
                double* x = singles ? w5 : w6;  // e_i
                double* y = singles ? w7 : w8;  // e_j
                double* z = singles ? w9 : w10;
                const int64_t l = len[blk - 1];
                rdrle(unit, rec(i + 1, blk), l, x);
                rdrle(unit, rec(i, blk), l, z);
                vecsub(x, z, l);
                rdrle(unit, rec(j + 1, blk), l, y);
                rdrle(unit, rec(j, blk), l, z);
                vecsub(y, z, l);
                s += weight[blk - 1] * dot(l, x, y);
            }
            b[(i - 1) + int64_t(np) * (j - 1)] = s;
            b[(j - 1) + int64_t(np) * (i - 1)] = s;
        }
    for (int k = 1; k <= n; ++k) {
        b[(np - 1) + int64_t(np) * (k - 1)] = -1.0;
        b[(k - 1) + int64_t(np) * (np - 1)] = -1.0;
    }
    b[(np - 1) + int64_t(np) * (np - 1)] = 0.0;
    c[np - 1] = -1.0;

    int info = 0;
    dgefa(b, np, np, ipvt, info);
    if (info != 0) {
        lwrite(IOFILE.iw, "OPENDIIS: FAILURE TO FACTOR COEFFICIENT MATRIX");
        abrt();
    }
    dgesl(b, np, np, ipvt, c, 0);

    // The result: alpha singles in w7, beta singles in w5, the doubles in w8, w6 and w11; w9 and
    // w10 take each stored block in turn.
    double* out[5] = {w7, w5, w8, w6, w11};
    for (int blk = 1; blk <= 5; ++blk) std::fill(out[blk - 1], out[blk - 1] + len[blk - 1], 0.0);
    for (int k = 1; k <= n; ++k)
        for (int blk = 1; blk <= 5; ++blk) {
            double* z = blk <= 2 ? w9 : w10;
            rdrle(unit, rec(k, blk), len[blk - 1], z);
            axpy(len[blk - 1], c[k - 1], z, out[blk - 1]);
        }
    for (int blk = 1; blk <= 5; ++blk) wrrle(unit, rec(1, blk), len[blk - 1], out[blk - 1]);
}

}  // namespace korvid
