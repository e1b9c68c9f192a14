// Shell-pair bounds of the two-electron spin-orbit integrals: the Coulomb self-repulsions of the
// curl pair densities grad a x grad b and of the charge densities ab, by Rys quadrature with the
// same pair on both electrons.
#include "spinorbit/so2escr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "spinorbit/so1e.h"

namespace korvid {

namespace {

constexpr int kMaxL = 4;           // g shells
constexpr int kT = kMaxL + 2;      // one-dimensional powers 0 .. l + 1 of each function
constexpr int kG = 2 * kMaxL + 3;  // 0 .. li + lj + 2 on each electron

// One coordinate at one root: T(i, j, k, q) = integral of (x1-A)^i (x1-B)^j (x2-A)^k (x2-B)^q
// for i, k <= li + 1 and j, q <= lj + 1 (electron 1 in i, j, electron 2 in k, q).
struct Pair1d {
    double t[kT][kT][kT][kT];
};

// With the angular momenta fixed at compile time the short loops unroll; the operations and their
// order are those of any other pair.
template <int li, int lj>
void pair1d_fixed(Pair1d& r, double b00, double b10, double b01, double c00, double c00p, double ab, double start) {
    constexpr int n = li + lj + 2;
    double g[kG][kG];
    g[0][0] = start;
    for (int i = 0; i < n; ++i) g[i + 1][0] = c00 * g[i][0] + (i > 0 ? i * b10 * g[i - 1][0] : 0.0);
    for (int m = 0; m < n; ++m)
        for (int i = 0; i <= n; ++i)
            g[i][m + 1] =
                c00p * g[i][m] + (m > 0 ? m * b01 * g[i][m - 1] : 0.0) + (i > 0 ? i * b00 * g[i - 1][m] : 0.0);
    // Electron 2 from A to B, then electron 1 likewise: (x - B) = (x - A) + (A - B).
    double h[kG][kT][kT];
    for (int i = 0; i <= n; ++i) {
        double t[kG][kT];
        for (int m = 0; m <= n; ++m) t[m][0] = g[i][m];
        for (int q = 0; q <= lj; ++q)
            for (int m = 0; m <= n - q - 1; ++m) t[m][q + 1] = t[m + 1][q] + ab * t[m][q];
        for (int k = 0; k <= li + 1; ++k)
            for (int q = 0; q <= lj + 1; ++q) h[i][k][q] = t[k][q];
    }
    for (int k = 0; k <= li + 1; ++k)
        for (int q = 0; q <= lj + 1; ++q) {
            double t[kG][kT];
            for (int i = 0; i <= n; ++i) t[i][0] = h[i][k][q];
            for (int j = 0; j <= lj; ++j)
                for (int i = 0; i <= n - j - 1; ++i) t[i][j + 1] = t[i + 1][j] + ab * t[i][j];
            for (int i = 0; i <= li + 1; ++i)
                for (int j = 0; j <= lj + 1; ++j) r.t[i][j][k][q] = t[i][j];
        }
}

using Pair1dFn = void (*)(Pair1d&, double, double, double, double, double, double, double);

template <int li, int... lj>
constexpr std::array<Pair1dFn, sizeof...(lj)> pair1d_row(std::integer_sequence<int, lj...>) {
    return {pair1d_fixed<li, lj>...};
}
template <int... li>
constexpr std::array<std::array<Pair1dFn, kMaxL + 1>, kMaxL + 1> pair1d_table(std::integer_sequence<int, li...>) {
    return {pair1d_row<li>(std::make_integer_sequence<int, kMaxL + 1>{})...};
}
// The one-dimensional integrals of angular momenta li and lj (both at most g).
constexpr auto kPair1d = pair1d_table(std::make_integer_sequence<int, kMaxL + 1>{});

}  // namespace

bool so2e_pair_self(int ii, int jj, double* w, double* s, int nc) {
    const int li = NSHEL.ktype[ii] - 1, lj = NSHEL.ktype[jj] - 1;
    if (li > kMaxL || lj > kMaxL) return false;
    const int mn[2] = {NSHEL.kmin[ii], NSHEL.kmin[jj]}, mx[2] = {NSHEL.kmax[ii], NSHEL.kmax[jj]};
    const int ni = mx[0] - mn[0] + 1, nj = mx[1] - mn[1] + 1;
    for (int j = 0; j < nj; ++j)
        for (int i = 0; i < ni; ++i) {
            s[size_t(i) + size_t(nc) * j] = 0;
            for (int x = 0; x < 3; ++x) w[size_t(x) + 3 * (size_t(i) + size_t(nc) * j)] = 0;
        }
    const double* A = INFOA.c[size_t(NSHEL.katom[ii])].data();
    const double* B = INFOA.c[size_t(NSHEL.katom[jj])].data();
    double ab2 = 0;
    for (int x = 0; x < 3; ++x) ab2 += (A[x] - B[x]) * (A[x] - B[x]);
    int pw[2][kT * (kT + 1) / 2 + 1][3];
    for (int c = 0; c < ni; ++c) {
        const CartPow& p = cart_powers(mn[0] + c);
        pw[0][c][0] = p.lx, pw[0][c][1] = p.ly, pw[0][c][2] = p.lz;
    }
    for (int c = 0; c < nj; ++c) {
        const CartPow& p = cart_powers(mn[1] + c);
        pw[1][c][0] = p.lx, pw[1][c][1] = p.ly, pw[1][c][2] = p.lz;
    }
    struct Prim {
        double ag, ah, a, e, p[3];
        int ig, jg;
    };
    std::vector<Prim> prims;
    for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
        for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
            Prim q{};
            q.ag = NSHEL.ex[size_t(ig)], q.ah = NSHEL.ex[size_t(jg)], q.a = q.ag + q.ah;
            q.e = q.ag * q.ah * ab2 / q.a;
            for (int x = 0; x < 3; ++x) q.p[x] = (q.ag * A[x] + q.ah * B[x]) / q.a;
            q.ig = ig, q.jg = jg;
            prims.push_back(q);
        }
    // Contraction coefficients of the pair's components per primitive pair.
    std::vector<double> cf(prims.size() * size_t(ni) * nj);
    for (size_t n = 0; n < prims.size(); ++n)
        for (int j = 0; j < nj; ++j)
            for (int i = 0; i < ni; ++i)
                cf[n * size_t(ni) * nj + size_t(i) + size_t(ni) * j] =
                    component_coef(mn[0] + i, prims[n].ig) * component_coef(mn[1] + j, prims[n].jg);
    const double twopi52 = 2 * std::pow(M_PI, 2.5);
    const Pair1dFn one_d = kPair1d[size_t(li)][size_t(lj)];
    Pair1d t[3];
    // The primitive pairs (n1, n2) and (n2, n1) give the same term (the two electrons exchanged):
    // n2 < n1 counts twice.
    for (size_t n1 = 0; n1 < prims.size(); ++n1)
        for (size_t n2 = 0; n2 <= n1; ++n2) {
            const Prim &u = prims[n1], &v = prims[n2];
            const double a = u.a, b = v.a;
            double pq2 = 0;
            for (int x = 0; x < 3; ++x) pq2 += (u.p[x] - v.p[x]) * (u.p[x] - v.p[x]);
            const double rho = a * b / (a + b);
            const double f =
                (n2 < n1 ? 2.0 : 1.0) * twopi52 * std::exp(-u.e - v.e) / (a * b * std::sqrt(a + b));
            ROOT.xx = rho * pq2;
            ROOT.nroots = li + lj + 2;
            rys_roots();
            // The derivative of function s (0 a and 1 b on electron 1, 2 a and 3 b on electron 2)
            // of the one-dimensional integrals: d/dx of (x - A)^n exp(-e (x - A)^2).
            const double ex[4] = {u.ag, u.ah, v.ag, v.ah};
            for (int r = 1; r <= ROOT.nroots; ++r) {
                const double wr = rho * ROOT.u[size_t(r)];
                const double d = 2 * (a * b + (a + b) * wr);
                const double b00 = wr / d, b10 = (wr + b) / d, b01 = (wr + a) / d;
                for (int x = 0; x < 3; ++x) {
                    const double c00 = (u.p[x] - A[x]) + 2 * b * (wr / d) * (v.p[x] - u.p[x]);
                    const double c00p = (v.p[x] - A[x]) - 2 * a * (wr / d) * (v.p[x] - u.p[x]);
                    one_d(t[x], b00, b10, b01, c00, c00p, A[x] - B[x], x == 2 ? f * ROOT.w[size_t(r)] : 1.0);
                }
                for (int j = 0; j < nj; ++j)
                    for (int i = 0; i < ni; ++i) {
                        // Per coordinate: the plain value and the four products of one derivative on
                        // electron 1 (a or b) and one on electron 2 (a or b).
                        double p0[3], daa[3], dab[3], dba[3], dbb[3];
                        for (int x = 0; x < 3; ++x) {
                            const int n[4] = {pw[0][i][x], pw[1][j][x], pw[0][i][x], pw[1][j][x]};
                            const auto& T = t[x].t;
                            auto val = [&](const int* m) { return T[m[0]][m[1]][m[2]][m[3]]; };
                            auto d2 = [&](int s1, int s2) {
                                double sum = 0;
                                for (int e1 = -1; e1 <= 1; e1 += 2) {
                                    const double f1 = e1 < 0 ? n[s1] : -2 * ex[s1];
                                    if (f1 == 0) continue;
                                    for (int e2 = -1; e2 <= 1; e2 += 2) {
                                        const double f2 = e2 < 0 ? n[s2] : -2 * ex[s2];
                                        if (f2 == 0) continue;
                                        int m[4] = {n[0], n[1], n[2], n[3]};
                                        m[s1] += e1, m[s2] += e2;
                                        sum += f1 * f2 * val(m);
                                    }
                                }
                                return sum;
                            };
                            p0[x] = val(n);
                            daa[x] = d2(0, 2), dab[x] = d2(0, 3), dba[x] = d2(1, 2), dbb[x] = d2(1, 3);
                        }
                        const double c = cf[n1 * size_t(ni) * nj + size_t(i) + size_t(ni) * j] *
                                         cf[n2 * size_t(ni) * nj + size_t(i) + size_t(ni) * j];
                        double* wv = w + 3 * (size_t(i) + size_t(nc) * j);
                        for (int x = 0; x < 3; ++x) {
                            // w_x = d_y a d_z b - d_z a d_y b, with (x, y, z) cyclic.
                            const int y = (x + 1) % 3, z = (x + 2) % 3;
                            wv[x] +=
                                c * p0[x] * (daa[y] * dbb[z] - dab[y] * dba[z] - dba[y] * dab[z] + dbb[y] * daa[z]);
                        }
                        s[size_t(i) + size_t(nc) * j] += c * p0[0] * p0[1] * p0[2];
                    }
            }
        }
    for (int j = 0; j < nj; ++j)
        for (int i = 0; i < ni; ++i) {
            const double nf = std::pow(SHLNRM.pnrm[size_t(mn[0] + i)] * SHLNRM.pnrm[size_t(mn[1] + j)], 2);
            s[size_t(i) + size_t(nc) * j] *= nf;
            for (int x = 0; x < 3; ++x) w[size_t(x) + 3 * (size_t(i) + size_t(nc) * j)] *= nf;
        }
    return true;
}

So2eBounds::So2eBounds(int onecnt, const std::vector<So2eReflection>& refl, bool deal) {
    const int nsh = NSHEL.nshell;
    const size_t npair = size_t(nsh) * (nsh + 1) / 2;
    const double inf = std::numeric_limits<double>::infinity();
    deal = deal && PAR.goparr() && PAR.nproc > 1;
    w_.assign(3 * npair, inf);
    s_.assign(npair, inf);
    constexpr int nc = kT * (kT - 1) / 2;  // components of a g shell
    std::vector<double> w(size_t(3) * nc * nc), s(size_t(nc) * nc);
    // Whether map r takes the atom of shell a to the exact reflection of its place.
    auto exact = [&](size_t r, int a) {
        const double* p = INFOA.c[size_t(NSHEL.katom[a])].data();
        const double* q = INFOA.c[size_t(NSHEL.katom[refl[r].shell[size_t(a)]])].data();
        for (int x = 0; x < 3; ++x)
            if (q[x] != refl[r].sign[x] * p[x]) return false;
        return true;
    };
    // Per pair: the earlier pair whose bounds it takes (npair when computed), or none formed.
    std::vector<size_t> from(npair, npair);
    std::vector<char> formed(npair, 0);
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt >= 1 && NSHEL.katom[ii] != NSHEL.katom[jj]) continue;
            const size_t k = at(ii, jj);
            formed[k] = 1;
            for (size_t r = 0; r < refl.size() && from[k] == npair; ++r) {
                const int a = refl[r].shell[size_t(ii)], b = refl[r].shell[size_t(jj)];
                if (a < b || at(a, b) >= k || !exact(r, ii) || !exact(r, jj)) continue;
                from[k] = at(a, b);
            }
        }
    // Dealt out, the pairs are computed by one process each and summed into zeros elsewhere:
    // every process ends with the same bits.
    if (deal) {
        std::fill(w_.begin(), w_.end(), 0.0);
        std::fill(s_.begin(), s_.end(), 0.0);
    }
    int64_t computed = 0;
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            const size_t k = at(ii, jj);
            if (!formed[k] || from[k] != npair) continue;
            if (deal && so2e_quartet_owner(computed++, PAR.nproc) != PAR.me) continue;
            if (!so2e_pair_self(ii, jj, w.data(), s.data(), nc)) {
                s_[k] = inf;
                for (int x = 0; x < 3; ++x) w_[3 * k + size_t(x)] = inf;
                continue;
            }
            double wm[3] = {0, 0, 0}, sm = 0;
            for (int j = 0; j <= NSHEL.kmax[jj] - NSHEL.kmin[jj]; ++j)
                for (int i = 0; i <= NSHEL.kmax[ii] - NSHEL.kmin[ii]; ++i) {
                    // Self-repulsions are not negative; rounding may leave a tiny negative value.
                    sm = std::max(sm, s[size_t(i) + size_t(nc) * j]);
                    for (int x = 0; x < 3; ++x)
                        wm[x] = std::max(wm[x], w[size_t(x) + 3 * (size_t(i) + size_t(nc) * j)]);
                }
            s_[k] = std::sqrt(sm);
            for (int x = 0; x < 3; ++x) w_[3 * k + size_t(x)] = std::sqrt(wm[x]);
        }
    if (deal) {
        pxj_gsumf(2395, s_.data(), int64_t(s_.size()));
        pxj_gsumf(2396, w_.data(), int64_t(w_.size()));
    }
    for (size_t k = 0; k < npair; ++k) {
        if (!formed[k]) {
            s_[k] = inf;
            for (int x = 0; x < 3; ++x) w_[3 * k + size_t(x)] = inf;
        } else if (from[k] != npair) {  // an earlier pair: its bounds are final by now
            s_[k] = s_[from[k]];
            for (int x = 0; x < 3; ++x) w_[3 * k + size_t(x)] = w_[3 * from[k] + size_t(x)];
        }
    }
}

bool So2eBounds::below(int ii, int jj, int kk, int ll, const int32_t* allowed, double size) const {
    const double q = charge(kk, ll);
    for (int x = 0; x < 3; ++x)
        if (allowed[x] && !(curl(ii, jj, x) * q <= size)) return false;
    return true;
}

}  // namespace korvid
