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

namespace {

// Fills the halves of a computed block that the engine leaves out when shells of a pair coincide
// (components a < b, c < d, and ket pairs after the bra pair), so that it holds the full box. The
// engine puts the higher-type shell of each pair first; its pair order is the one that counts.
void complete_block(double* g, const int q[4]) {
    const bool iandj = q[0] == q[1], kandl = q[2] == q[3], same = q[0] == q[2] && q[1] == q[3];
    if (!iandj && !kandl && !same) return;
    const bool sbra = NSHEL.ktype[q[0]] < NSHEL.ktype[q[1]], sket = NSHEL.ktype[q[2]] < NSHEL.ktype[q[3]];
    const int slot[4] = {sbra ? 1 : 0, sbra ? 0 : 1, sket ? 3 : 2, sket ? 2 : 3};
    int64_t s[4];
    int n[4];
    for (int m = 0; m < 4; ++m) {
        s[m] = SHLEXC.ngth[slot[m]];
        const int sh = q[slot[m]];
        n[m] = NSHEL.kmax[sh] - NSHEL.kmin[sh] + 1;
    }
    auto at = [&](int a, int b, int c, int d) -> double& { return g[a * s[0] + b * s[1] + c * s[2] + d * s[3]]; };
    if (same) {
        int ab = 0;
        for (int a = 0; a < n[0]; ++a)
            for (int b = 0; b <= (iandj ? a : n[1] - 1); ++b) {
                ++ab;
                int cd = 0;
                for (int c = 0; c < n[2]; ++c)
                    for (int d = 0; d <= (kandl ? c : n[3] - 1); ++d)
                        if (++cd > ab) at(a, b, c, d) = at(c, d, a, b);
            }
    }
    if (iandj)
        for (int a = 0; a < n[0]; ++a)
            for (int b = a + 1; b < n[1]; ++b)
                for (int c = 0; c < n[2]; ++c)
                    for (int d = 0; d <= (kandl ? c : n[3] - 1); ++d) at(a, b, c, d) = at(b, a, c, d);
    if (kandl)
        for (int a = 0; a < n[0]; ++a)
            for (int b = 0; b < n[1]; ++b)
                for (int c = 0; c < n[2]; ++c)
                    for (int d = c + 1; d < n[3]; ++d) at(a, b, c, d) = at(a, b, d, c);
}

// The eight index permutations under which (pq|rs) is unchanged, as the slot of the source
// quartet that each slot of the wanted quartet takes.
constexpr int PERMS[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                             {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};

// Strides by which quartet `want` is read from a block computed for quartet `have`; false when
// the two are not the same shell quartet.
bool strides_from(const int want[4], const int have[4], int64_t st[4]) {
    for (const auto& p : PERMS) {
        bool ok = true;
        for (int m = 0; m < 4 && ok; ++m) ok = want[m] == have[p[m]];
        if (!ok) continue;
        for (int m = 0; m < 4; ++m) st[m] = SHLEXC.ngth[p[m]];
        return true;
    }
    return false;
}

}  // namespace

void pkfile(int ii, int jj, int kk, int ll, bool f1, bool f2, bool f3, bool distinct, double* buf, double* buf2,
            int32_t* ix, int64_t nintmx, double* ghondo) {
    const int unit = IOFILE.is;
    const bool pandk = PKFIL.pandk != 0;
    const bool two = PCKLAB.labsiz == 2;
    const double cutoff = SHLT.cutoff;
    const int tup[3][4] = {{ii, jj, kk, ll}, {ii, kk, jj, ll}, {ii, ll, jj, kk}};
    // Which types the loop computed; the others are read from a computed block of the same quartet.
    const bool computed[3] = {true, !f1, !(f2 || f3)};
    const double* g[3];
    int64_t st[3][4];
    for (int t = 0; t < 3; ++t) {
        g[t] = ghondo + SHLEXC.norgsh[t];
        for (int m = 0; m < 4; ++m) st[t][m] = SHLEXC.ngth[m];
        if (computed[t]) complete_block(ghondo + SHLEXC.norgsh[t], tup[t]);
    }
    if (!distinct) {
        for (int t = 1; t < 3; ++t) {
            if (computed[t]) continue;
            for (int src = 0; src < 3; ++src) {
                if (!computed[src] || !strides_from(tup[t], tup[src], st[t])) continue;
                g[t] = ghondo + SHLEXC.norgsh[src];
                break;
            }
        }
    }
    int kase = 1;
    // All-distinct quadruples whose types were merged by symmetry.
    if (distinct) kase = f1 && f2 ? 4 : f1 ? 2 : (f2 || f3) ? 3 : 1;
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
                    const double A = g[0][oa * st[0][0] + ob * st[0][1] + oc * st[0][2] + od * st[0][3]];
                    const double B = g[1][oa * st[1][0] + oc * st[1][1] + ob * st[1][2] + od * st[1][3]];
                    const double C = g[2][oa * st[2][0] + od * st[2][1] + ob * st[2][2] + oc * st[2][3]];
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
