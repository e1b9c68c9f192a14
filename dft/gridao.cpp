#include "dft/gridao.h"

#include <algorithm>
#include <cmath>

#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

inline double ipow(double x, int n) {
    double r = 1;
    for (int i = 0; i < n; ++i) r *= x;
    return r;
}
// d/dx x^l and d2/dx2 x^l.
inline double dpow(double x, int l) { return l > 0 ? l * ipow(x, l - 1) : 0.0; }
inline double d2pow(double x, int l) { return l > 1 ? l * (l - 1) * ipow(x, l - 2) : 0.0; }

}  // namespace

void ao_on_points(const double* px, const double* py, const double* pz, int np, int order, double cut, AoBlock& b) {
    const int nbf = INFOA.num;
    const int nslot = order == 0 ? 1 : order == 1 ? 4 : 10;
    b.np = np, b.nbf = nbf, b.order = order;
    for (int s = 0; s < 10; ++s) {
        if (s >= nslot)
            b.v[s].clear();
        else if (b.fill_dead)
            b.v[s].assign(size_t(np) * nbf, 0.0);
        else
            b.v[s].resize(size_t(np) * nbf);
    }
    b.live.assign(nbf, 0);
    if (np == 0) return;
    double cx = 0, cy = 0, cz = 0, rb = 0;
    for (int p = 0; p < np; ++p) cx += px[p], cy += py[p], cz += pz[p];
    cx /= np, cy /= np, cz /= np;
    for (int p = 0; p < np; ++p)
        rb = std::max(rb, (px[p] - cx) * (px[p] - cx) + (py[p] - cy) * (py[p] - cy) + (pz[p] - cz) * (pz[p] - cz));
    rb = std::sqrt(rb);
    std::vector<double> g0(2 * size_t(np)), g1(2 * size_t(np)), g2(2 * size_t(np)), d(3 * size_t(np));
    // Per point the monomial and its first derivatives of the component at hand, for the
    // second-derivative pass.
    std::vector<double> mono(6 * size_t(np));
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int at = NSHEL.katom[s], k0 = NSHEL.kstart[s], ng = NSHEL.kng[s];
        double amin = NSHEL.ex[k0];
        for (int k = k0; k < k0 + ng; ++k) amin = std::min(amin, NSHEL.ex[k]);
        const double ax = INFOA.c[at][0] - cx, ay = INFOA.c[at][1] - cy, az = INFOA.c[at][2] - cz;
        const double dmin = std::max(0.0, std::sqrt(ax * ax + ay * ay + az * az) - rb);
        if (amin * dmin * dmin > cut) continue;
        const int mini = NSHEL.kmin[s], maxi = NSHEL.kmax[s], loc = NSHEL.kloc[s], type = NSHEL.ktype[s];
        const bool lshell = type == 2 && mini == 1;
        // Radial sums G = sum c e^(-a r^2), G' = sum -2a c e, G'' = sum 4a^2 c e; the second set
        // is the p part of an L shell.
        bool any = false;
        for (int p = 0; p < np; ++p) {
            const double dx = px[p] - INFOA.c[at][0], dy = py[p] - INFOA.c[at][1], dz = pz[p] - INFOA.c[at][2];
            d[3 * p] = dx, d[3 * p + 1] = dy, d[3 * p + 2] = dz;
            const double r2 = dx * dx + dy * dy + dz * dz;
            double s0 = 0, s1 = 0, s2 = 0, p0 = 0, p1 = 0, p2 = 0;
            for (int k = k0; k < k0 + ng; ++k) {
                const double a = NSHEL.ex[k];
                if (a * r2 > cut) continue;
                const double e = std::exp(-a * r2);
                double cs = 0, cp = 0;
                switch (type) {
                    case 1: cs = NSHEL.cs[k]; break;
                    case 2: cs = lshell ? NSHEL.cs[k] : NSHEL.cp[k], cp = NSHEL.cp[k]; break;
                    case 3: cs = NSHEL.cd[k]; break;
                    case 4: cs = NSHEL.cf[k]; break;
                    default: cs = NSHEL.cg[k]; break;
                }
                s0 += cs * e, s1 += -2 * a * cs * e, s2 += 4 * a * a * cs * e;
                if (lshell) p0 += cp * e, p1 += -2 * a * cp * e, p2 += 4 * a * a * cp * e;
                any = true;
            }
            g0[2 * p] = s0, g1[2 * p] = s1, g2[2 * p] = s2;
            g0[2 * p + 1] = p0, g1[2 * p + 1] = p1, g2[2 * p + 1] = p2;
        }
        if (!any) continue;
        for (int c = mini; c <= maxi; ++c) b.live[loc - 1 + c - mini] = 1;
        for (int c = mini; c <= maxi; ++c) {
            const CartPow& pw = cart_powers(c);
            const double nrm = component_norm(c);
            const int sel = lshell && c > 1 ? 1 : 0;
            const size_t o0 = size_t(loc - 1 + c - mini) * np;
            double top = 0;  // largest |value| + |x| + |y| + |z| over the block
            for (int p = 0; p < np; ++p) {
                const double G = g0[2 * p + sel] * nrm, G1 = g1[2 * p + sel] * nrm;
                const double x = d[3 * p], y = d[3 * p + 1], z = d[3 * p + 2];
                const double mx = ipow(x, pw.lx), my = ipow(y, pw.ly), mz = ipow(z, pw.lz);
                const double M = mx * my * mz;
                b.v[0][o0 + p] = G * M;
                if (order == 0) continue;
                const double dx = dpow(x, pw.lx), dy = dpow(y, pw.ly), dz = dpow(z, pw.lz);
                if (order == 2) {
                    double* m = &mono[6 * size_t(p)];
                    m[0] = mx, m[1] = my, m[2] = mz, m[3] = dx, m[4] = dy, m[5] = dz;
                }
                // Gradient of the monomial and of the radial part (G' times the offset).
                const double Mi[3] = {dx * my * mz, mx * dy * mz, mx * my * dz};
                const double r[3] = {x, y, z};
                for (int i = 0; i < 3; ++i) b.v[1 + i][o0 + p] = Mi[i] * G + M * G1 * r[i];
                if (b.need2 > 0)
                    top = std::max(top, std::abs(b.v[0][o0 + p]) + std::abs(b.v[1][o0 + p]) + std::abs(b.v[2][o0 + p]) +
                                            std::abs(b.v[3][o0 + p]));
            }
            if (order < 2 || (b.need2 > 0 && !(top > b.need2))) continue;
            for (int p = 0; p < np; ++p) {
                const double G = g0[2 * p + sel] * nrm, G1 = g1[2 * p + sel] * nrm, G2 = g2[2 * p + sel] * nrm;
                const double x = d[3 * p], y = d[3 * p + 1], z = d[3 * p + 2];
                const double* m = &mono[6 * size_t(p)];
                const double mx = m[0], my = m[1], mz = m[2], dx = m[3], dy = m[4], dz = m[5];
                const double M = mx * my * mz;
                const double Mi[3] = {dx * my * mz, mx * dy * mz, mx * my * dz};
                const double r[3] = {x, y, z};
                const double Mij[3][3] = {{d2pow(x, pw.lx) * my * mz, dx * dy * mz, dx * my * dz},
                                          {dx * dy * mz, mx * d2pow(y, pw.ly) * mz, mx * dy * dz},
                                          {dx * my * dz, mx * dy * dz, mx * my * d2pow(z, pw.lz)}};
                static const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
                for (int q = 0; q < 6; ++q) {
                    const int i = pairs[q][0], j = pairs[q][1];
                    b.v[4 + q][o0 + p] = Mij[i][j] * G + (Mi[i] * r[j] + Mi[j] * r[i]) * G1 +
                                         M * (G2 * r[i] * r[j] + (i == j ? G1 : 0.0));
                }
            }
        }
    }
}

}  // namespace korvid
