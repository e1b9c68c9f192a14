// One-electron spin-orbit integrals by Rys quadrature over the nuclear attraction: the bra and
// ket derivatives of the one-dimensional integrals give the cross product of the gradients,
// <d_a i| Z/r_C |d_b j> - <d_b i| Z/r_C |d_a j>, which is Z <i| (r_C x grad) / r_C^3 |j>.
#include "spinorbit/so1e.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <utility>
#include <vector>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

constexpr int kMaxL = 4;       // g shells
constexpr int kN = kMaxL + 2;  // one-dimensional indices 0 .. l + 1
constexpr int kNc = 15;        // components of a g shell
constexpr double kTwoOverSqrtPi = 1.1283791670955126;

// One coordinate: I(n, m) = integral of (x - A)^n (x - B)^m for n <= li + 1, m <= lj + 1 at one
// root, and the bra and ket derivatives dA, dB for n <= li, m <= lj.
struct Xyz {
    double i[kN + kN][kN], da[kN][kN], db[kN][kN];
};

void xyz1e(Xyz& r, int li, int lj, double c00, double b00, double ab, double start, double ag, double ah) {
    const int top = li + lj + 2;
    r.i[0][0] = start;
    if (top >= 1) r.i[1][0] = c00 * start;
    for (int n = 1; n < top; ++n) r.i[n + 1][0] = c00 * r.i[n][0] + n * b00 * r.i[n - 1][0];
    // Transfer to the second index: (x - B) = (x - A) + (A - B).
    for (int m = 0; m <= lj; ++m)
        for (int n = 0; n <= top - m - 1; ++n) r.i[n][m + 1] = r.i[n + 1][m] + ab * r.i[n][m];
    for (int n = 0; n <= li; ++n)
        for (int m = 0; m <= lj; ++m) {
            r.da[n][m] = (n > 0 ? n * r.i[n - 1][m] : 0.0) - 2 * ag * r.i[n + 1][m];
            r.db[n][m] = (m > 0 ? m * r.i[n][m - 1] : 0.0) - 2 * ah * r.i[n][m + 1];
        }
}

}  // namespace

void setpnrm() {
    SHLNRM.pnrm[0] = 0;
    for (int c = 1; c <= 84; ++c) SHLNRM.pnrm[size_t(c)] = component_norm(c);
}

void setconi(double* coef, int p) {
    for (int c = 1; c <= 84; ++c) coef[c - 1] = component_coef(c, p);
}

void so1e_integrals(const double* zeff, double* lx, double* ly, double* lz, int onecnt) {
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double cutoff = OUTPUT.itol * 2.30258;
    setpnrm();
    double* out[3] = {lx, ly, lz};
    std::vector<double> ci(84), cj(84);
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj) {
            if (onecnt == 1 && NSHEL.katom[ii] != NSHEL.katom[jj]) continue;
            const double* A = INFOA.c[size_t(NSHEL.katom[ii])].data();
            const double* B = INFOA.c[size_t(NSHEL.katom[jj])].data();
            const int li = NSHEL.ktype[ii] - 1, lj = NSHEL.ktype[jj] - 1;
            const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            double rr = 0;
            for (int x = 0; x < 3; ++x) rr += (A[x] - B[x]) * (A[x] - B[x]);
            double acc[kNc][kNc][3] = {};
            for (int ig = NSHEL.kstart[ii]; ig < NSHEL.kstart[ii] + NSHEL.kng[ii]; ++ig)
                for (int jg = NSHEL.kstart[jj]; jg < NSHEL.kstart[jj] + NSHEL.kng[jj]; ++jg) {
                    const double ag = NSHEL.ex[size_t(ig)], ah = NSHEL.ex[size_t(jg)], a = ag + ah;
                    const double e = ag * ah * rr / a;
                    if (e > cutoff) continue;
                    double p[3];
                    for (int x = 0; x < 3; ++x) p[x] = (ag * A[x] + ah * B[x]) / a;
                    const double f0 = kTwoOverSqrtPi * std::exp(-e) / a;
                    setconi(ci.data(), ig);
                    setconi(cj.data(), jg);
                    for (int c = 1; c <= INFOA.nat; ++c) {
                        const double z = zeff[c - 1];
                        if (z == 0) continue;
                        const double* C = INFOA.c[size_t(c)].data();
                        double pc = 0;
                        for (int x = 0; x < 3; ++x) pc += (p[x] - C[x]) * (p[x] - C[x]);
                        ROOT.xx = a * pc;
                        ROOT.nroots = (li + lj + 1) / 2 + 2;
                        rys_roots();
                        for (int r = 1; r <= ROOT.nroots; ++r) {
                            const double u = ROOT.u[size_t(r)], w = ROOT.w[size_t(r)];
                            const double uu = 1 / (a * (1 + u)), b00 = uu / 2;
                            Xyz d[3];
                            for (int x = 0; x < 3; ++x) {
                                const double c00 = uu * (a * u * C[x] + a * p[x]) - A[x];
                                const double start = x == 2 ? z * w * f0 * std::sqrt(M_PI) : std::sqrt(M_PI);
                                xyz1e(d[x], li, lj, c00, b00, A[x] - B[x], start, ag, ah);
                            }
                            for (int i = mini; i <= maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                const int jtop = ii == jj ? i - 1 : maxj;
                                for (int j = minj; j <= jtop; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const int nx = pi.lx, ny = pi.ly, nz = pi.lz, mx = pj.lx, my = pj.ly, mz = pj.lz;
                                    const double f = ci[size_t(i - 1)] * cj[size_t(j - 1)];
                                    double* t = acc[i - mini][j - minj];
                                    t[0] += f * d[0].i[nx][mx] *
                                            (d[1].da[ny][my] * d[2].db[nz][mz] - d[1].db[ny][my] * d[2].da[nz][mz]);
                                    t[1] += f * d[1].i[ny][my] *
                                            (d[2].da[nz][mz] * d[0].db[nx][mx] - d[2].db[nz][mz] * d[0].da[nx][mx]);
                                    t[2] += f * d[2].i[nz][mz] *
                                            (d[0].da[nx][mx] * d[1].db[ny][my] - d[0].db[nx][mx] * d[1].da[ny][my]);
                                }
                            }
                        }
                    }
                }
            for (int i = mini; i <= maxi; ++i) {
                const int jtop = ii == jj ? i - 1 : maxj;
                for (int j = minj; j <= jtop; ++j) {
                    const int64_t n = NSHEL.kloc[ii] + i - mini, m = NSHEL.kloc[jj] + j - minj;
                    const size_t k = size_t(n * (n - 1) / 2 + m - 1);
                    const double nf = SHLNRM.pnrm[size_t(i)] * SHLNRM.pnrm[size_t(j)];
                    for (int x = 0; x < 3; ++x) out[x][k] += nf * acc[i - mini][j - minj][x];
                }
            }
        }
}

namespace {

// One coordinate of a two-electron quartet at one root r of nr: G(n, m) for electron 1 from A (n
// up to li + lj + 2) and electron 2 from C (m up to lk + ll), transferred to I(i, j, k, l) with the
// electron-1 derivatives DA (on the function of I) and DB (on that of J), for i <= li, j <= lj,
// k <= lk, l <= ll. The tables are compact over the quartet's own powers, the root innermost:
// element ((((i (lj + 1) + j) (lk + 1) + k) (ll + 1) + l) nr + r.
struct Xyz2 {
    const int* l;
    int nr;
    double *i, *da, *db;
};

// The recursion with the quartet's powers as arguments: inlined into the versions below, where
// fixed powers let the compiler unroll the short loops.
[[gnu::always_inline]] inline void xyz2e_body(const int l0, const int l1, const int l2, const int l3, const Xyz2& r,
                                              int root, double b00, double b10, double b01, double c00, double c00p,
                                              double ab, double cd, double start, double ag, double ah) {
    const int l[4] = {l0, l1, l2, l3};
    const int n1 = l[0] + l[1] + 2, n2 = l[2] + l[3];
    const int sk = l[3] + 1, sj = (l[2] + 1) * sk, si = (l[1] + 1) * sj, nr = r.nr;
    // Every element read below is written first: no clearing.
    double g[2 * kN][2 * kN - 2];
    g[0][0] = start;
    for (int n = 0; n < n1; ++n) g[n + 1][0] = c00 * g[n][0] + (n > 0 ? n * b10 * g[n - 1][0] : 0.0);
    for (int m = 0; m < n2; ++m)
        for (int n = 0; n <= n1; ++n)
            g[n][m + 1] =
                c00p * g[n][m] + (m > 0 ? m * b01 * g[n][m - 1] : 0.0) + (n > 0 ? n * b00 * g[n - 1][m] : 0.0);
    // Electron 2: (y - D) = (y - C) + (C - D); then electron 1 likewise with (A - B).
    double h[2 * kN][kN - 1][kN - 1];
    for (int n = 0; n <= n1; ++n) {
        double t[2 * kN - 2][kN - 1];
        for (int m = 0; m <= n2; ++m) t[m][0] = g[n][m];
        for (int q = 0; q < l[3]; ++q)
            for (int m = 0; m <= n2 - q - 1; ++m) t[m][q + 1] = t[m + 1][q] + cd * t[m][q];
        for (int k = 0; k <= l[2]; ++k)
            for (int q = 0; q <= l[3]; ++q) h[n][k][q] = t[k][q];
    }
    for (int k = 0; k <= l[2]; ++k)
        for (int q = 0; q <= l[3]; ++q) {
            double t[2 * kN][kN];
            for (int n = 0; n <= n1; ++n) t[n][0] = h[n][k][q];
            for (int j = 0; j <= l[1]; ++j)
                for (int n = 0; n <= n1 - j - 1; ++n) t[n][j + 1] = t[n + 1][j] + ab * t[n][j];
            for (int i = 0; i <= l[0]; ++i)
                for (int j = 0; j <= l[1]; ++j) {
                    const size_t at = size_t((i * si + j * sj + k * sk + q) * nr + root);
                    r.i[at] = t[i][j];
                    r.da[at] = (i > 0 ? i * t[i - 1][j] : 0.0) - 2 * ag * t[i + 1][j];
                    r.db[at] = (j > 0 ? j * t[i][j - 1] : 0.0) - 2 * ah * t[i][j + 1];
                }
        }
}

using Xyz2Fn = void (*)(const Xyz2&, int, double, double, double, double, double, double, double, double, double,
                        double);

void xyz2e_any(const Xyz2& r, int root, double b00, double b10, double b01, double c00, double c00p, double ab,
               double cd, double start, double ag, double ah) {
    xyz2e_body(r.l[0], r.l[1], r.l[2], r.l[3], r, root, b00, b10, b01, c00, c00p, ab, cd, start, ag, ah);
}

template <int L0, int L1, int L2, int L3>
void xyz2e_fixed(const Xyz2& r, int root, double b00, double b10, double b01, double c00, double c00p, double ab,
                 double cd, double start, double ag, double ah) {
    xyz2e_body(L0, L1, L2, L3, r, root, b00, b10, b01, c00, c00p, ab, cd, start, ag, ah);
}

// Unrolled versions for shells up to d (index l0 27 + l1 9 + l2 3 + l3).
template <size_t... K>
constexpr std::array<Xyz2Fn, sizeof...(K)> fixed_table(std::index_sequence<K...>) {
    return {&xyz2e_fixed<int(K / 27), int(K / 9 % 3), int(K / 3 % 3), int(K % 3)>...};
}
constexpr std::array<Xyz2Fn, 81> kXyz2Fixed = fixed_table(std::make_index_sequence<81>{});

Xyz2Fn xyz2e_for(const int* l) {
    if (std::max({l[0], l[1], l[2], l[3]}) > 2) return &xyz2e_any;
    return kXyz2Fixed[size_t(l[0] * 27 + l[1] * 9 + l[2] * 3 + l[3])];
}

// The component quadruples a quartet stores, with their powers.
struct Quad {
    int ox, oy, oz;  // offsets of the x, y and z one-dimensional elements (root 0) in the tables
    int c[4];        // components from the first of each shell
    size_t at;       // offset of the three values in the block
};

// block[at] -= (coefficient product) (curl product) at every root for every quadruple; NR > 0 fixes the
// root count (unrolled), NR = 0 reads it from the tables.
template <int NR>
void curl_sum(const std::vector<Quad>& quads, const std::array<std::array<double, kNc>, 4>& cf, const Xyz2* t,
              double* block) {
    const int nr = NR > 0 ? NR : t[0].nr;
    const double *xi = t[0].i, *xda = t[0].da, *xdb = t[0].db;
    const double *yi = t[1].i, *yda = t[1].da, *ydb = t[1].db;
    const double *zi = t[2].i, *zda = t[2].da, *zdb = t[2].db;
    for (size_t n = 0; n < quads.size(); ++n) {
        const Quad& u = quads[n];
        const double f = cf[0][size_t(u.c[0])] * cf[1][size_t(u.c[1])] * cf[2][size_t(u.c[2])] * cf[3][size_t(u.c[3])];
        double* v = block + u.at;
        double vx = v[0], vy = v[1], vz = v[2];
        // Root by root, so that each entry sums its terms in the same order whatever the layout.
        for (int r = 0; r < nr; ++r) {
            const double xa = xda[u.ox + r], xb = xdb[u.ox + r];
            const double ya = yda[u.oy + r], yb = ydb[u.oy + r];
            const double za = zda[u.oz + r], zb = zdb[u.oz + r];
            const double lx = xi[u.ox + r] * (ya * zb - yb * za);
            const double ly = yi[u.oy + r] * (za * xb - zb * xa);
            const double lz = zi[u.oz + r] * (xa * yb - xb * ya);
            vx -= f * lx;
            vy -= f * ly;
            vz -= f * lz;
        }
        v[0] = vx, v[1] = vy, v[2] = vz;
    }
}

}  // namespace

ShellSet nshel_set() {
    return ShellSet{NSHEL.ex.data(),     NSHEL.cs.data(),   NSHEL.cp.data(),  NSHEL.cd.data(),   NSHEL.cf.data(),
                    NSHEL.cg.data(),     NSHEL.kstart.data(), NSHEL.katom.data(), NSHEL.ktype.data(), NSHEL.kng.data(),
                    NSHEL.kloc.data(),   NSHEL.kmin.data(), NSHEL.kmax.data(), NSHEL.nshell};
}

double ShellSet::coef(int c, int p) const {
    if (c == 1) return cs[p];
    if (c <= 4) return cp[p];
    if (c <= 10) return cd[p];
    if (c <= 20) return cf[p];
    return cg[p];
}

bool so2e_quartet(int ii, int jj, int kk, int ll, double* block, int nc) {
    const ShellSet b = nshel_set();
    const ShellSet* sets[4] = {&b, &b, &b, &b};
    const int sh[4] = {ii, jj, kk, ll};
    return so2e_quartet_sets(sets, sh, ii == jj, kk == ll, 0, block, nc);
}

bool so2e_quartet_sets(const ShellSet* const* set, const int* sh, bool same12, bool same34, int pick, double* block,
                       int nc) {
    const int ii = sh[0], jj = sh[1], kk = sh[2], ll = sh[3];
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double cutoff = OUTPUT.itol * 2.30258;
    const double* ctr[4];
    int l[4];
    for (int s = 0; s < 4; ++s) {
        ctr[s] = INFOA.c[size_t(set[s]->katom[sh[s]])].data();
        l[s] = set[s]->ktype[sh[s]] - 1;
    }
    double ab2 = 0, cd2 = 0;
    for (int x = 0; x < 3; ++x) {
        ab2 += (ctr[0][x] - ctr[1][x]) * (ctr[0][x] - ctr[1][x]);
        cd2 += (ctr[2][x] - ctr[3][x]) * (ctr[2][x] - ctr[3][x]);
    }
    const int mn[4] = {set[0]->kmin[ii], set[1]->kmin[jj], set[2]->kmin[kk], set[3]->kmin[ll]};
    const int mx[4] = {set[0]->kmax[ii], set[1]->kmax[jj], set[2]->kmax[kk], set[3]->kmax[ll]};
    const int nr = (l[0] + l[1] + l[2] + l[3] + 1) / 2 + 1;
    const int sk = l[3] + 1, sj = (l[2] + 1) * sk, si = (l[1] + 1) * sj;
    // The component quadruples the quartet stores (the lower triangle of a shell with itself),
    // with their powers, once per quartet.
    auto offset = [&](const int* p) { return (p[0] * si + p[1] * sj + p[2] * sk + p[3]) * nr; };
    std::vector<Quad> quads;
    quads.reserve(size_t(mx[0] - mn[0] + 1) * (mx[1] - mn[1] + 1) * (mx[2] - mn[2] + 1) * (mx[3] - mn[3] + 1));
    for (int i = mn[0]; i <= mx[0]; ++i)
        for (int j = mn[1]; j <= (same12 ? i - 1 : mx[1]); ++j)
            for (int k = mn[2]; k <= mx[2]; ++k)
                for (int m = mn[3]; m <= (same34 ? k : mx[3]); ++m) {
                    if ((pick == 1 && m != k) || (pick == 2 && m != j)) continue;
                    const int cc[4] = {i, j, k, m};
                    Quad q{};
                    int px[4], py[4], pz[4];
                    for (int s = 0; s < 4; ++s) {
                        const CartPow& pw = cart_powers(cc[s]);
                        px[s] = pw.lx, py[s] = pw.ly, pz[s] = pw.lz;
                        q.c[s] = cc[s] - mn[s];
                    }
                    q.ox = offset(px);
                    q.oy = offset(py);
                    q.oz = offset(pz);
                    q.at = 3 * (size_t(q.c[0]) + size_t(nc) * (size_t(q.c[1]) + size_t(nc) * (size_t(q.c[2]) + size_t(nc) * size_t(q.c[3]))));
                    quads.push_back(q);
                }
    // The contraction coefficients of the shell's own components, per primitive.
    std::array<std::array<double, kNc>, 4> cf{};
    auto coefs = [&](int s, int g) {
        for (int c = mn[s]; c <= mx[s]; ++c) cf[size_t(s)][size_t(c - mn[s])] = set[s]->coef(c, g);
    };
    // One-dimensional tables of the three coordinates: i, da, db of x, then of y, then of z.
    const size_t tsz = size_t((l[0] + 1) * si) * size_t(nr);
    std::vector<double> tab(9 * tsz);
    Xyz2 t[3];
    for (int x = 0; x < 3; ++x) t[x] = {l, nr, &tab[(3 * x) * tsz], &tab[(3 * x + 1) * tsz], &tab[(3 * x + 2) * tsz]};
    const Xyz2Fn xyz2e = xyz2e_for(l);
    bool any = false;
    const double twopi52 = 2 * std::pow(M_PI, 2.5);
    for (int ig = set[0]->kstart[ii]; ig < set[0]->kstart[ii] + set[0]->kng[ii]; ++ig)
        for (int jg = set[1]->kstart[jj]; jg < set[1]->kstart[jj] + set[1]->kng[jj]; ++jg) {
            const double ag = set[0]->ex[size_t(ig)], ah = set[1]->ex[size_t(jg)], a = ag + ah;
            const double eab = ag * ah * ab2 / a;
            if (eab > cutoff) continue;
            coefs(0, ig);
            coefs(1, jg);
            double p[3];
            for (int x = 0; x < 3; ++x) p[x] = (ag * ctr[0][x] + ah * ctr[1][x]) / a;
            for (int kg = set[2]->kstart[kk]; kg < set[2]->kstart[kk] + set[2]->kng[kk]; ++kg) {
                coefs(2, kg);
                for (int lg = set[3]->kstart[ll]; lg < set[3]->kstart[ll] + set[3]->kng[ll]; ++lg) {
                    const double ap = set[2]->ex[size_t(kg)], aq = set[3]->ex[size_t(lg)], b = ap + aq;
                    const double e = eab + ap * aq * cd2 / b;
                    if (e > cutoff) continue;
                    any = true;
                    if (quads.empty()) continue;
                    coefs(3, lg);
                    double q[3], pq2 = 0;
                    for (int x = 0; x < 3; ++x) {
                        q[x] = (ap * ctr[2][x] + aq * ctr[3][x]) / b;
                        pq2 += (p[x] - q[x]) * (p[x] - q[x]);
                    }
                    const double rho = a * b / (a + b);
                    const double f = twopi52 * std::exp(-e) / (a * b * std::sqrt(a + b));
                    ROOT.xx = rho * pq2;
                    ROOT.nroots = nr;
                    rys_roots();
                    for (int r = 0; r < nr; ++r) {
                        const double w = rho * ROOT.u[size_t(r + 1)];
                        const double d = 2 * (a * b + (a + b) * w);
                        const double b00 = w / d, b10 = (w + b) / d, b01 = (w + a) / d;
                        for (int x = 0; x < 3; ++x) {
                            const double c00 = (p[x] - ctr[0][x]) + 2 * b * (w / d) * (q[x] - p[x]);
                            const double c00p = (q[x] - ctr[2][x]) - 2 * a * (w / d) * (q[x] - p[x]);
                            xyz2e(t[x], r, b00, b10, b01, c00, c00p, ctr[0][x] - ctr[1][x], ctr[2][x] - ctr[3][x],
                                  x == 2 ? f * ROOT.w[size_t(r + 1)] : 1.0, ag, ah);
                        }
                    }
                    switch (nr) {
                        case 1: curl_sum<1>(quads, cf, t, block); break;
                        case 2: curl_sum<2>(quads, cf, t, block); break;
                        case 3: curl_sum<3>(quads, cf, t, block); break;
                        case 4: curl_sum<4>(quads, cf, t, block); break;
                        case 5: curl_sum<5>(quads, cf, t, block); break;
                        default: curl_sum<0>(quads, cf, t, block); break;
                    }
                }
            }
        }
    // Component normalisation of the stored entries.
    if (any)
        for (const Quad& u : quads) {
            const double nf = SHLNRM.pnrm[size_t(u.c[0] + mn[0])] * SHLNRM.pnrm[size_t(u.c[1] + mn[1])] *
                              SHLNRM.pnrm[size_t(u.c[2] + mn[2])] * SHLNRM.pnrm[size_t(u.c[3] + mn[3])];
            double* v = block + u.at;
            for (int x = 0; x < 3; ++x) v[x] *= nf;
        }
    return any;
}

}  // namespace korvid
