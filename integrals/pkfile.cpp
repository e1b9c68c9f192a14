// P/K supermatrix writer: the three quartet types of a shell quadruple combined into Coulomb-minus-
// exchange (P) and exchange (K) supermatrix elements over pair indices.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/daf.h"
#include "core/files.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"

namespace korvid {

namespace {

inline int64_t pair_index(int p, int q) {
    if (p < q) std::swap(p, q);
    return int64_t(p) * (p - 1) / 2 + q;
}

}  // namespace

void zpkout(int ii, int jj, int kk, int ll, double* ghondo, bool, bool, bool, bool) {
    // Every element of the three type blocks over the quadruple's component box.
    const int sh[3][4] = {{ii, jj, kk, ll}, {ii, kk, jj, ll}, {ii, ll, jj, kk}};
    const int64_t s[4] = {SHLEXC.ngth[0], SHLEXC.ngth[1], SHLEXC.ngth[2], SHLEXC.ngth[3]};
    for (int t = 0; t < 3; ++t) {
        double* g = ghondo + SHLEXC.norgsh[t];
        const int* q = sh[t];
        const int n0 = NSHEL.kmax[q[0]] - NSHEL.kmin[q[0]], n1 = NSHEL.kmax[q[1]] - NSHEL.kmin[q[1]],
                  n2 = NSHEL.kmax[q[2]] - NSHEL.kmin[q[2]], n3 = NSHEL.kmax[q[3]] - NSHEL.kmin[q[3]];
        for (int a = 0; a <= n0; ++a)
            for (int b = 0; b <= n1; ++b)
                for (int c = 0; c <= n2; ++c)
                    for (int d = 0; d <= n3; ++d) g[a * s[0] + b * s[1] + c * s[2] + d * s[3]] = 0.0;
    }
}

void pkfile(int ii, int jj, int kk, int ll, bool f1, bool f2, bool f3, bool distinct, double* buf, double* buf2,
            int32_t* ix, int64_t nintmx, const double* ghondo) {
    const int unit = IOFILE.is;
    const bool pandk = PKFIL.pandk != 0;
    const bool two = PCKLAB.labsiz == 2;
    const double cutoff = SHLT.cutoff;
    const int64_t s0 = SHLEXC.ngth[0], s1 = SHLEXC.ngth[1], s2 = SHLEXC.ngth[2], s3 = SHLEXC.ngth[3];
    // Blocks of the three types; a type not computed because its shells repeat reads the block it equals.
    const double* g1 = ghondo + SHLEXC.norgsh[0];
    const double* g2 = ghondo + SHLEXC.norgsh[1];
    const double* g3 = ghondo + SHLEXC.norgsh[2];
    int kase = 1;
    if (!distinct) {
        if (f1) g2 = g1;
        if (f3) g3 = g2;
        if (f2) g3 = g1;
    } else if (f1 && f2) {
        kase = 4;
    } else if (f1) {
        kase = 2;
    } else if (f2 || f3) {
        kase = 3;
    }
    const int i0 = NSHEL.kmin[ii], j0 = NSHEL.kmin[jj], k0 = NSHEL.kmin[kk], l0 = NSHEL.kmin[ll];
    const int li = NSHEL.kloc[ii] - i0, lj = NSHEL.kloc[jj] - j0, lk = NSHEL.kloc[kk] - k0, lm = NSHEL.kloc[ll] - l0;
    int64_t pos = SHLT.icount;
    auto emit = [&](int64_t pq, int64_t rs, double p, double k) {
        if (pandk ? (std::fabs(p) < cutoff && std::fabs(k) < cutoff) : std::fabs(p) < cutoff) return;
        if (pq < rs) std::swap(pq, rs);
        if (pq == rs) {
            p *= 0.5;
            k *= 0.5;
        }
        if (SHLT.out) {
            intout(int(pq), int(rs), 0, 0, 1.0, 0, p);
            if (pandk) intout(int(pq), int(rs), 0, 0, 1.0, 0, k);
        }
        buf[pos - 1] = p;
        if (pandk) buf2[pos - 1] = k;
        if (two) {
            ix[2 * pos - 2] = int32_t(pq);
            ix[2 * pos - 1] = int32_t(rs);
        } else {
            ix[pos - 1] = int32_t(pq * 65536 + rs);
        }
        if (++pos > nintmx) {
            if (pandk) pkwrit(unit, buf, buf2, ix, int32_t(nintmx), nintmx);
            else pwrit(unit, buf, ix, int32_t(nintmx), nintmx);
            ++RESTAR.nrec;
            pos = 1;
        }
    };
    for (int a = i0; a <= NSHEL.kmax[ii]; ++a) {
        const int i = li + a;
        for (int b = j0; b <= (ii == jj ? a : NSHEL.kmax[jj]); ++b) {
            const int j = lj + b;
            for (int c = k0; c <= (jj == kk ? b : NSHEL.kmax[kk]); ++c) {
                const int k = lk + c;
                for (int d = l0; d <= (kk == ll ? c : NSHEL.kmax[ll]); ++d) {
                    const int l = lm + d;
                    const int64_t oa = a - i0, ob = b - j0, oc = c - k0, od = d - l0;
                    const double A = g1[oa * s0 + ob * s1 + oc * s2 + od * s3];
                    const double B = g2[oa * s0 + oc * s1 + ob * s2 + od * s3];
                    const double C = g3[oa * s0 + od * s1 + ob * s2 + oc * s3];
                    double k1, p1, k2, p2, k3, p3;
                    switch (kase) {
                        case 2:
                            k1 = C, p1 = 4 * A - C;
                            k2 = A + C, p2 = -k2;
                            k3 = A, p3 = 4 * C - A;
                            break;
                        case 3:
                            k1 = B, p1 = 4 * A - B;
                            k2 = A, p2 = 4 * B - A;
                            k3 = A + B, p3 = -k3;
                            break;
                        case 4:
                            k1 = 0, p1 = 4 * A;
                            k2 = A, p2 = -A;
                            k3 = A, p3 = -A;
                            break;
                        default:
                            k1 = B + C, p1 = 4 * A - k1;
                            k2 = A + C, p2 = 4 * B - k2;
                            k3 = A + B, p3 = 4 * C - k3;
                    }
                    emit(pair_index(i, j), pair_index(k, l), p1, k1);
                    if (j != k && j != l && i != k) emit(pair_index(i, k), pair_index(j, l), p2, k2);
                    if (j != l && i != k && (j == k || (i != j && k != l)))
                        emit(pair_index(i, l), pair_index(j, k), p3, k3);
                }
            }
        }
    }
    SHLT.icount = int32_t(pos);
}

}  // namespace korvid
