// Second-model fragment gradients: the turning of fragment orbitals with their fragment, and the
// derivative overlap and kinetic integrals between fragment basis sets.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/records/contrl.h"
#include "core/tables.h"
#include "core/records/efp.h"
#include "efp/efp2.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// (2n - 1)!! for n >= 0.
double odd_factorial(int n) {
    double v = 1;
    for (int k = 2 * n - 1; k > 1; k -= 2) v *= k;
    return v;
}

// The Cartesian power triples of a shell of n components in its component order, or empty
// for a count the rule does not cover.
const std::vector<CartPow>& shell_powers(int n) {
    static const std::vector<CartPow> empty;
    static const auto make = [](int first, int last) {
        std::vector<CartPow> v;
        for (int c = first; c <= last; ++c) v.push_back(cart_powers(c));
        return v;
    };
    static const std::vector<CartPow> p = make(2, 4), l = make(1, 4), d = make(5, 10), f = make(11, 20),
                                      g = make(21, 35);
    switch (n) {
        case 3: return p;
        case 4: return l;
        case 6: return d;
        case 10: return f;
        case 15: return g;
        default: return empty;
    }
}

// The coefficients over the same components of (r x grad)_k applied to the shell part c of an
// orbital (k = 0, 1, 2 for x, y, z), added into out.
void angular_momentum_shell(const std::vector<CartPow>& pw, const double* c, double* out, int k) {
    const int n = int(pw.size());
    auto norm = [](int a, int b, int z) { return 1 / std::sqrt(odd_factorial(a) * odd_factorial(b) * odd_factorial(z)); };
    auto find = [&](int a, int b, int z) {
        for (int m = 0; m < n; ++m)
            if (pw[m].lx == a && pw[m].ly == b && pw[m].lz == z) return m;
        return -1;
    };
    // (r x grad)_k = u d/dv - v d/du with (u, v) = (y, z), (z, x), (x, y).
    const int iu = (k + 1) % 3, iv = (k + 2) % 3;
    for (int m = 0; m < n; ++m) {
        if (c[m] == 0) continue;
        const int e[3] = {pw[m].lx, pw[m].ly, pw[m].lz};
        const double nm = norm(e[0], e[1], e[2]);
        // u d/dv: power of v down one, of u up one, factor e[v]; - v d/du the other way round.
        for (int term = 0; term < 2; ++term) {
            const int up = term == 0 ? iu : iv, down = term == 0 ? iv : iu;
            if (e[down] == 0) continue;
            int q[3] = {e[0], e[1], e[2]};
            ++q[up];
            --q[down];
            const int mp = find(q[0], q[1], q[2]);
            if (mp < 0) continue;
            const double v = term == 0 ? e[down] : -e[down];
            out[mp] += v * nm / norm(q[0], q[1], q[2]) * c[m];
        }
    }
}


// One-dimensional Gauss-Hermite sums for all powers a <= la, b <= lb at nodes x0 + t h:
// i0(a, b) = sum w (x - A)^a (x - B)^b, i1 and i2 with one and two more factors (x - C).
struct OneD3 {
    double v[3][7][6];
};
void one_d_moments(OneD3& i0, OneD3& i1, OneD3& i2, int la, int lb, int order, double t, const double* x0,
                   const double* a, const double* b, const double* c) {
    if (WERMIT.w[1] == 0) sethermite();
    const int npts = (la + lb + order) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    for (int d = 0; d < 3; ++d) {
        for (int p = 0; p <= la; ++p)
            for (int q = 0; q <= lb; ++q) i0.v[d][p][q] = i1.v[d][p][q] = i2.v[d][p][q] = 0;
        for (int k = 0; k < npts; ++k) {
            const double x = x0[d] + t * h[k];
            const double pa = x - a[d], pb = x - b[d], pc = x - c[d];
            double fa = w[k];
            for (int p = 0; p <= la; ++p) {
                double f = fa;
                for (int q = 0; q <= lb; ++q) {
                    i0.v[d][p][q] += f;
                    i1.v[d][p][q] += f * pc;
                    i2.v[d][p][q] += f * pc * pc;
                    f *= pb;
                }
                fa *= pa;
            }
        }
    }
}

double shell_coef(const EfpShells& b, int c, int p) {
    if (c == 1) return b.cs[p];
    if (c <= 4) return b.cp[p];
    if (c <= 10) return b.cd[p];
    if (c <= 20) return b.cf[p];
    return b.cg[p];
}

constexpr double kTwoOverRootPi = 1.1283791670955126;

// Derivatives with respect to the set-2 (row) centres of the potential of the selected points of
// order `order` (0 charges, 1 dipoles, 2 quadrupoles), accumulated into der by mode.
void multipole_potential_derivative(int order, int mode, int ifrg, double* der, int jfrg, int l1, int l2,
                                    const EfpShells& set1, const EfpShells& set2, int32_t* flags, double* quad) {
    const Frginf& fr = FRGINF;
    const int np = fr.total_mult_pts;
    for (int p = 1; p <= np; ++p) flags[p - 1] = 0;
    for (int f = 1; f <= fr.nfrag; ++f) {
        const bool on = jfrg == 0 || (jfrg > 0 && f == jfrg) || (jfrg < 0 && f != -jfrg);
        if (!on) continue;
        for (int k = 0; k < fr.n_mult_pts[f]; ++k) flags[fr.first_mult_pt[f] + k - 1] = 1;
    }
    if (order == 2) {
        for (int p = 1; p <= np; ++p) {
            const auto& q = EFMULT.mult_quad[p];
            const double tr = q[0] + q[1] + q[2];
            double* th = quad + 6 * (p - 1);
            for (int a = 0; a < 3; ++a) th[a] = (3 * q[a] - tr) / 2;
            for (int a = 3; a < 6; ++a) th[a] = 1.5 * q[a];
        }
    }
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double tol = OUTPUT.itol * 2.30258;
    std::vector<int> chosen;
    for (int pt = 1; pt <= np; ++pt)
        if (flags[pt - 1] != 0) chosen.push_back(pt);
    const auto& rc = FGRAD.efcent[ifrg];
    const int64_t blk = int64_t(l1) * l2;
    const double sign = mode >= 20 ? -1.0 : 1.0;
    std::vector<double> acc;
    OneD3 x0, x1, x2;
    for (int ii = 1; ii <= set2.nshell; ++ii) {
        const double* a = set2.xyz + 3 * (set2.katom[ii] - 1);
        const double arm[3] = {a[0] - rc[0], a[1] - rc[1], a[2] - rc[2]};
        const int li = set2.ktype[ii] - 1, ni = set2.kmax[ii] - set2.kmin[ii] + 1;
        for (int jj = 1; jj <= set1.nshell; ++jj) {
            const double* b = set1.xyz + 3 * (set1.katom[jj] - 1);
            const int lj = set1.ktype[jj] - 1, nj = set1.kmax[jj] - set1.kmin[jj] + 1;
            const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            acc.assign(size_t(3) * ni * nj, 0.0);
            const int nroots = (li + 1 + lj + order) / 2 + 1;
            for (int ip = set2.kstart[ii]; ip < set2.kstart[ii] + set2.kng[ii]; ++ip) {
                const double al = set2.ex[ip];
                for (int jp = set1.kstart[jj]; jp < set1.kstart[jj] + set1.kng[jj]; ++jp) {
                    const double be = set1.ex[jp];
                    const double p = al + be, kappa = al * be * r2 / p;
                    if (kappa > tol) continue;
                    const double pre = std::exp(-kappa);
                    const double pc[3] = {(al * a[0] + be * b[0]) / p, (al * a[1] + be * b[1]) / p,
                                          (al * a[2] + be * b[2]) / p};
                    for (const int pt : chosen) {
                        const auto& c = EFMULT.mult_xyz[pt];
                        const double q = EFMULT.mult_charge[pt][0] + EFMULT.mult_charge[pt][1];
                        const auto& mu = EFMULT.mult_dipole[pt];
                        const double* th = order == 2 ? quad + 6 * (pt - 1) : nullptr;
                        ROOT.xx = p * ((pc[0] - c[0]) * (pc[0] - c[0]) + (pc[1] - c[1]) * (pc[1] - c[1]) +
                                       (pc[2] - c[2]) * (pc[2] - c[2]));
                        ROOT.nroots = nroots;
                        rys_roots();
                        const double cc[3] = {c[0], c[1], c[2]};
                        for (int k = 1; k <= nroots; ++k) {
                            const double u = p * ROOT.u[k], wk = ROOT.w[k];
                            const double xc[3] = {(p * pc[0] + u * c[0]) / (p + u), (p * pc[1] + u * c[1]) / (p + u),
                                                  (p * pc[2] + u * c[2]) / (p + u)};
                            one_d_moments(x0, x1, x2, li + 1, lj, order, std::sqrt(1 / (p + u)), xc, a, b, cc);
                            // The operator applied to one-dimensional factors F[axis][moment].
                            auto value = [&](const double F[3][3]) {
                                if (order == 0) return (kTwoOverRootPi / p) * wk * (-q) * F[0][0] * F[1][0] * F[2][0];
                                if (order == 1)
                                    return -2 * (kTwoOverRootPi / p) * wk * u *
                                           (mu[0] * F[0][1] * F[1][0] * F[2][0] + mu[1] * F[0][0] * F[1][1] * F[2][0] +
                                            mu[2] * F[0][0] * F[1][0] * F[2][1]);
                                const double w4 = 4 * wk * u * u, w2 = 2 * wk * u;
                                return -(kTwoOverRootPi / (3 * p)) *
                                       (w4 * (th[0] * F[0][2] * F[1][0] * F[2][0] + th[1] * F[0][0] * F[1][2] * F[2][0] +
                                              th[2] * F[0][0] * F[1][0] * F[2][2] + 2 * th[3] * F[0][1] * F[1][1] * F[2][0] +
                                              2 * th[4] * F[0][1] * F[1][0] * F[2][1] +
                                              2 * th[5] * F[0][0] * F[1][1] * F[2][1]) -
                                        w2 * (th[0] + th[1] + th[2]) * F[0][0] * F[1][0] * F[2][0]);
                            };
                            const OneD3* mom[3] = {&x0, &x1, &x2};
                            for (int m = 0; m < ni; ++m) {
                                const int cm = set2.kmin[ii] + m;
                                const CartPow& g = cart_powers(cm);
                                const int ga[3] = {g.lx, g.ly, g.lz};
                                const double dm = pre * shell_coef(set2, cm, ip) * component_norm(cm);
                                for (int n = 0; n < nj; ++n) {
                                    const int cn = set1.kmin[jj] + n;
                                    const CartPow& h = cart_powers(cn);
                                    const int hb[3] = {h.lx, h.ly, h.lz};
                                    const double d = dm * shell_coef(set1, cn, jp) * component_norm(cn);
                                    double F[3][3];
                                    for (int ax = 0; ax < 3; ++ax)
                                        for (int o = 0; o < 3; ++o) F[ax][o] = mom[o]->v[ax][ga[ax]][hb[ax]];
                                    for (int ax = 0; ax < 3; ++ax) {
                                        double G[3][3];
                                        std::copy(&F[0][0], &F[0][0] + 9, &G[0][0]);
                                        for (int o = 0; o < 3; ++o) {
                                            G[ax][o] = 2 * al * mom[o]->v[ax][ga[ax] + 1][hb[ax]];
                                            if (ga[ax] > 0) G[ax][o] -= ga[ax] * mom[o]->v[ax][ga[ax] - 1][hb[ax]];
                                        }
                                        acc[(size_t(ax) * ni + m) * nj + n] += d * value(G);
                                    }
                                }
                            }
                        }
                    }
                }
            }
            for (int m = 0; m < ni; ++m) {
                const int i = set2.kloc[ii] + m - 1;
                for (int n = 0; n < nj; ++n) {
                    const int j = set1.kloc[jj] + n - 1;
                    double D[6];
                    for (int ax = 0; ax < 3; ++ax) D[ax] = sign * acc[(size_t(ax) * ni + m) * nj + n];
                    D[3] = arm[2] * D[1] - arm[1] * D[2];
                    D[4] = arm[0] * D[2] - arm[2] * D[0];
                    D[5] = arm[1] * D[0] - arm[0] * D[1];
                    const bool direct = mode == 1 || mode == 2 || mode == 21;
                    const bool swapped = mode == 1 || mode == 21 || mode == 22;
                    for (int k = 0; k < 6; ++k) {
                        if (direct) der[i + int64_t(l1) * j + k * blk] += D[k];
                        if (swapped) der[j + int64_t(l1) * i + k * blk] += D[k];
                    }
                }
            }
        }
    }
}

}  // namespace

void dervec(int mode, double* dc, const double* c, int n, int m) {
    std::fill(dc, dc + int64_t(3) * n * m, 0.0);
    const Efpbas& b = EFPBAS;
    int64_t col0 = 0;
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int t = FRGTYP.frag_type[f];
        const int count = mode == 1 ? PAULMO.n_lmo[f] : EFPCMO.n_ao[t];
        for (int s = 1; s <= b.n_shells[t]; ++s) {
            const int r0 = b.shell_first_bf[t][s] - 1;
            const int nc = b.shell_last_comp[t][s] - b.shell_first_comp[t][s] + 1;
            const std::vector<CartPow>& pw = shell_powers(nc);
            if (pw.empty()) continue;
            for (int64_t j = col0; j < col0 + count; ++j)
                for (int k = 0; k < 3; ++k)
                    angular_momentum_shell(pw, c + j * n + r0, dc + (int64_t(k) * m + j) * n + r0, k);
        }
        col0 += count;
    }
}

void dstint(int frag, double* ds, double* dt, int ncol, int ld, const EfpShells& col, const EfpShells& row) {
    const int64_t blk = int64_t(ncol) * ld;
    std::fill(ds, ds + 6 * blk, 0.0);
    std::fill(dt, dt + 6 * blk, 0.0);
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double tol = OUTPUT.itol * 2.30258;
    const auto& rc = FGRAD.efcent[frag];
    double x[3][7][9], kn[3][7][9], dx[3][6][9], dk[3][6][9];
    for (int ii = 1; ii <= row.nshell; ++ii) {
        const double* a = row.xyz + 3 * (row.katom[ii] - 1);
        const double arm[3] = {a[0] - rc[0], a[1] - rc[1], a[2] - rc[2]};
        const int li = row.ktype[ii] - 1;
        for (int jj = 1; jj <= col.nshell; ++jj) {
            const double* bc = col.xyz + 3 * (col.katom[jj] - 1);
            const int lj = col.ktype[jj] - 1;
            const double r2 = (a[0] - bc[0]) * (a[0] - bc[0]) + (a[1] - bc[1]) * (a[1] - bc[1]) +
                              (a[2] - bc[2]) * (a[2] - bc[2]);
            for (int ip = row.kstart[ii]; ip < row.kstart[ii] + row.kng[ii]; ++ip) {
                const double al = row.ex[ip];
                for (int jp = col.kstart[jj]; jp < col.kstart[jj] + col.kng[jj]; ++jp) {
                    const double be = col.ex[jp];
                    const double p = al + be, kappa = al * be * r2 / p;
                    if (kappa > tol) continue;
                    const double pre = std::exp(-kappa), tp = std::sqrt(1 / p);
                    STV.t = tp;
                    STV.x0 = (al * a[0] + be * bc[0]) / p;
                    STV.y0 = (al * a[1] + be * bc[1]) / p;
                    STV.z0 = (al * a[2] + be * bc[2]) / p;
                    STV.xi = a[0], STV.yi = a[1], STV.zi = a[2];
                    STV.xj = bc[0], STV.yj = bc[1], STV.zj = bc[2];
                    for (int ia = 0; ia <= li + 1; ++ia)
                        for (int ib = 0; ib <= lj + 2; ++ib) {
                            STV.ni = ia + 1;
                            STV.nj = ib + 1;
                            stvint();
                            x[0][ia][ib] = tp * STV.xint;
                            x[1][ia][ib] = tp * STV.yint;
                            x[2][ia][ib] = tp * STV.zint;
                        }
                    for (int d = 0; d < 3; ++d) {
                        for (int ia = 0; ia <= li + 1; ++ia)
                            for (int ib = 0; ib <= lj; ++ib) {
                                double k = be * (2 * ib + 1) * x[d][ia][ib] - 2 * be * be * x[d][ia][ib + 2];
                                if (ib >= 2) k -= 0.5 * ib * (ib - 1) * x[d][ia][ib - 2];
                                kn[d][ia][ib] = k;
                            }
                        for (int ia = 0; ia <= li; ++ia)
                            for (int ib = 0; ib <= lj; ++ib) {
                                dx[d][ia][ib] = 2 * al * x[d][ia + 1][ib];
                                dk[d][ia][ib] = 2 * al * kn[d][ia + 1][ib];
                                if (ia > 0) {
                                    dx[d][ia][ib] -= ia * x[d][ia - 1][ib];
                                    dk[d][ia][ib] -= ia * kn[d][ia - 1][ib];
                                }
                            }
                    }
                    for (int cm = row.kmin[ii]; cm <= row.kmax[ii]; ++cm) {
                        const CartPow& u = cart_powers(cm);
                        const int mu = row.kloc[ii] + cm - row.kmin[ii];
                        double cr = 0;
                        if (cm == 1) cr = row.cs[ip];
                        else if (cm <= 4) cr = row.cp[ip];
                        else if (cm <= 10) cr = row.cd[ip];
                        else if (cm <= 20) cr = row.cf[ip];
                        else cr = row.cg[ip];
                        const double da = pre * cr * component_norm(cm);
                        for (int cn = col.kmin[jj]; cn <= col.kmax[jj]; ++cn) {
                            const CartPow& w = cart_powers(cn);
                            const int nu = col.kloc[jj] + cn - col.kmin[jj];
                            double cc = 0;
                            if (cn == 1) cc = col.cs[jp];
                            else if (cn <= 4) cc = col.cp[jp];
                            else if (cn <= 10) cc = col.cd[jp];
                            else if (cn <= 20) cc = col.cf[jp];
                            else cc = col.cg[jp];
                            const double dd = da * cc * component_norm(cn);
                            const double X = x[0][u.lx][w.lx], Y = x[1][u.ly][w.ly], Z = x[2][u.lz][w.lz];
                            const double KX = kn[0][u.lx][w.lx], KY = kn[1][u.ly][w.ly], KZ = kn[2][u.lz][w.lz];
                            const double DX = dx[0][u.lx][w.lx], DY = dx[1][u.ly][w.ly], DZ = dx[2][u.lz][w.lz];
                            const double EX = dk[0][u.lx][w.lx], EY = dk[1][u.ly][w.ly], EZ = dk[2][u.lz][w.lz];
                            const double g[3] = {dd * DX * Y * Z, dd * X * DY * Z, dd * X * Y * DZ};
                            const double h[3] = {dd * (EX * Y * Z + DX * KY * Z + DX * Y * KZ),
                                                 dd * (KX * DY * Z + X * EY * Z + X * DY * KZ),
                                                 dd * (KX * Y * DZ + X * KY * DZ + X * Y * EZ)};
                            const int64_t at = (mu - 1) + int64_t(ld) * (nu - 1);
                            for (int q = 0; q < 3; ++q) {
                                ds[at + q * blk] += g[q];
                                dt[at + q * blk] += h[q];
                            }
                            ds[at + 3 * blk] += arm[2] * g[1] - arm[1] * g[2];
                            ds[at + 4 * blk] += arm[0] * g[2] - arm[2] * g[0];
                            ds[at + 5 * blk] += arm[1] * g[0] - arm[0] * g[1];
                            dt[at + 3 * blk] += arm[2] * h[1] - arm[1] * h[2];
                            dt[at + 4 * blk] += arm[0] * h[2] - arm[2] * h[0];
                            dt[at + 5 * blk] += arm[1] * h[0] - arm[0] * h[1];
                        }
                    }
                }
            }
        }
    }
}

}  // namespace korvid

namespace korvid {

void defcef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags) {
    multipole_potential_derivative(0, mode, ifrg, der, jfrg, l1, l2, set1, set2, flags, nullptr);
}
void defdef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags) {
    multipole_potential_derivative(1, mode, ifrg, der, jfrg, l1, l2, set1, set2, flags, nullptr);
}
void defqef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags, double* quad) {
    multipole_potential_derivative(2, mode, ifrg, der, jfrg, l1, l2, set1, set2, flags, quad);
}

}  // namespace korvid
