#include "dft/gridao.h"

#include <algorithm>
#include <cmath>

#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

// The point loops of one Cartesian component: with the shell's powers of the offsets tabled
// (row n holds x^n at every point, formed by the same products as a running power), each loop
// is straight arithmetic over the points; apart, with distinct arrays, they take the cost model
// that weighs a remainder loop (the build's default leaves them scalar).
struct Component {
    const double *mx, *my, *mz;  // x^lx, y^ly, z^lz
    const double *dx, *dy, *dz;  // x^(lx-1) ... (a row of zeros when the power is 0)
    const double *hx, *hy, *hz;  // x^(lx-2) ... (zeros below 2)
    double fx, fy, fz;           // lx, ly, lz: the first derivative factors
    double ex, ey, ez;           // lx (lx - 1) ...: the second derivative factors
};

[[gnu::optimize("vect-cost-model=dynamic")]] void component_values(const Component& c, const double* __restrict g0,
                                                                   const double* __restrict g1, double nrm,
                                                                   const double* __restrict x,
                                                                   const double* __restrict y,
                                                                   const double* __restrict z, int order,
                                                                   double* __restrict v0, double* __restrict v1,
                                                                   double* __restrict v2, double* __restrict v3,
                                                                   int np) {
    const double *__restrict mx = c.mx, *__restrict my = c.my, *__restrict mz = c.mz;
    if (order == 0) {
        for (int p = 0; p < np; ++p) v0[p] = (g0[p] * nrm) * (mx[p] * my[p] * mz[p]);
        return;
    }
    const double *__restrict px = c.dx, *__restrict py = c.dy, *__restrict pz = c.dz;
    const double fx = c.fx, fy = c.fy, fz = c.fz;
    for (int p = 0; p < np; ++p) {
        const double G = g0[p] * nrm, G1 = g1[p] * nrm;
        const double M = mx[p] * my[p] * mz[p];
        const double dx = fx * px[p], dy = fy * py[p], dz = fz * pz[p];
        v0[p] = G * M;
        v1[p] = dx * my[p] * mz[p] * G + M * G1 * x[p];
        v2[p] = mx[p] * dy * mz[p] * G + M * G1 * y[p];
        v3[p] = mx[p] * my[p] * dz * G + M * G1 * z[p];
    }
}

[[gnu::optimize("vect-cost-model=dynamic")]] void component_second(const Component& c, const double* __restrict g0,
                                                                   const double* __restrict g1,
                                                                   const double* __restrict g2, double nrm,
                                                                   const double* __restrict x,
                                                                   const double* __restrict y,
                                                                   const double* __restrict z,
                                                                   double* __restrict vxx, double* __restrict vyy,
                                                                   double* __restrict vzz, double* __restrict vxy,
                                                                   double* __restrict vxz, double* __restrict vyz,
                                                                   int np) {
    const double *__restrict mx = c.mx, *__restrict my = c.my, *__restrict mz = c.mz;
    const double *__restrict px = c.dx, *__restrict py = c.dy, *__restrict pz = c.dz;
    const double *__restrict qx = c.hx, *__restrict qy = c.hy, *__restrict qz = c.hz;
    const double fx = c.fx, fy = c.fy, fz = c.fz, ex = c.ex, ey = c.ey, ez = c.ez;
    for (int p = 0; p < np; ++p) {
        const double G = g0[p] * nrm, G1 = g1[p] * nrm, G2 = g2[p] * nrm;
        const double X = x[p], Y = y[p], Z = z[p];
        const double ax = mx[p], ay = my[p], az = mz[p];
        const double dx = fx * px[p], dy = fy * py[p], dz = fz * pz[p];
        const double M = ax * ay * az;
        const double Mx = dx * ay * az, My = ax * dy * az, Mz = ax * ay * dz;
        vxx[p] = ex * qx[p] * ay * az * G + (Mx * X + Mx * X) * G1 + M * (G2 * X * X + G1);
        vyy[p] = ax * (ey * qy[p]) * az * G + (My * Y + My * Y) * G1 + M * (G2 * Y * Y + G1);
        vzz[p] = ax * ay * (ez * qz[p]) * G + (Mz * Z + Mz * Z) * G1 + M * (G2 * Z * Z + G1);
        vxy[p] = dx * dy * az * G + (Mx * Y + My * X) * G1 + M * (G2 * X * Y + 0.0);
        vxz[p] = dx * ay * dz * G + (Mx * Z + Mz * X) * G1 + M * (G2 * X * Z + 0.0);
        vyz[p] = ax * dy * dz * G + (My * Z + Mz * Y) * G1 + M * (G2 * Y * Z + 0.0);
    }
}

// Walks the shells that reach the block of np points (the screens of ao_on_points), forming each
// one's radial sums and powers of the offsets. For each such shell, shell(loc, mini, maxi) is
// called once, then comp(mu, c, k, g0, g1, g2, nrm) for each component c in order (mu the
// function, k its powers, g0-g2 the radial sums of G, G', G'' that component takes); the offsets
// from the shell's atom are at off(axis).
template <class ShellFn, class CompFn>
void walk_shells(const double* px, const double* py, const double* pz, int np, double cut, ShellScratch& w,
                 ShellFn&& shell, CompFn&& comp) {
    double cx = 0, cy = 0, cz = 0, rb = 0;
    for (int p = 0; p < np; ++p) cx += px[p], cy += py[p], cz += pz[p];
    cx /= np, cy /= np, cz /= np;
    for (int p = 0; p < np; ++p)
        rb = std::max(rb, (px[p] - cx) * (px[p] - cx) + (py[p] - cy) * (py[p] - cy) + (pz[p] - cz) * (pz[p] - cz));
    rb = std::sqrt(rb);
    // Radial sums per point (the second of each pair: the p part of an L shell), the offsets,
    // and the powers 0 .. 4 of each offset (then a row of zeros).
    const size_t n = size_t(np);
    w.rad.resize(6 * n), w.off.resize(3 * n);
    w.pw.assign(3 * 6 * n, 0.0);
    std::vector<double>&rad = w.rad, &off = w.off, &pw = w.pw;
    double* const gs[2][3] = {{&rad[0], &rad[n], &rad[2 * n]}, {&rad[3 * n], &rad[4 * n], &rad[5 * n]}};
    const double* zero = &pw[5 * n];
    auto power = [&](int axis, int l) -> const double* { return l < 0 ? zero : &pw[(6 * size_t(axis) + l) * n]; };
    std::vector<double>&cs = w.cs, &c1 = w.c1, &c2 = w.c2, &cp = w.cp, &q1 = w.q1, &q2 = w.q2;
    for (int s = 1; s <= NSHEL.nshell; ++s) {
        const int at = NSHEL.katom[s], k0 = NSHEL.kstart[s], ng = NSHEL.kng[s];
        double amin = NSHEL.ex[k0];
        for (int k = k0; k < k0 + ng; ++k) amin = std::min(amin, NSHEL.ex[k]);
        const double ax = INFOA.c[at][0] - cx, ay = INFOA.c[at][1] - cy, az = INFOA.c[at][2] - cz;
        const double dmin = std::max(0.0, std::sqrt(ax * ax + ay * ay + az * az) - rb);
        if (amin * dmin * dmin > cut) continue;
        const int mini = NSHEL.kmin[s], maxi = NSHEL.kmax[s], loc = NSHEL.kloc[s], type = NSHEL.ktype[s];
        const bool lshell = type == 2 && mini == 1;
        // Each primitive's coefficients of G = sum c e^(-a r^2), G' = sum -2a c e and
        // G'' = sum 4a^2 c e, formed once per shell.
        cs.resize(ng), c1.resize(ng), c2.resize(ng), cp.resize(ng), q1.resize(ng), q2.resize(ng);
        for (int i = 0; i < ng; ++i) {
            const int k = k0 + i;
            const double a = NSHEL.ex[k];
            double c, d;
            primitive_coefficients(type, lshell, k, c, d);
            cs[i] = c, c1[i] = -2 * a * c, c2[i] = 4 * a * a * c;
            cp[i] = d, q1[i] = -2 * a * d, q2[i] = 4 * a * a * d;
        }
        bool any = false;
        for (int p = 0; p < np; ++p) {
            const double dx = px[p] - INFOA.c[at][0], dy = py[p] - INFOA.c[at][1], dz = pz[p] - INFOA.c[at][2];
            off[p] = dx, off[n + p] = dy, off[2 * n + p] = dz;
            const double r2 = dx * dx + dy * dy + dz * dz;
            double s0 = 0, s1 = 0, s2 = 0, p0 = 0, p1 = 0, p2 = 0;
            for (int i = 0; i < ng; ++i) {
                const double a = NSHEL.ex[k0 + i];
                if (a * r2 > cut) continue;
                const double e = std::exp(-a * r2);
                s0 += cs[i] * e, s1 += c1[i] * e, s2 += c2[i] * e;
                if (lshell) p0 += cp[i] * e, p1 += q1[i] * e, p2 += q2[i] * e;
                any = true;
            }
            gs[0][0][p] = s0, gs[0][1][p] = s1, gs[0][2][p] = s2;
            gs[1][0][p] = p0, gs[1][1][p] = p1, gs[1][2][p] = p2;
        }
        if (!any) continue;
        int lmax = 0;
        for (int c = mini; c <= maxi; ++c) {
            const CartPow& q = cart_powers(c);
            lmax = std::max({lmax, int(q.lx), int(q.ly), int(q.lz)});
        }
        for (int axis = 0; axis < 3; ++axis) {
            const double* o = &off[size_t(axis) * n];
            double* row = &pw[6 * size_t(axis) * n];
            std::fill_n(row, n, 1.0);
            for (int l = 1; l <= lmax; ++l)
                for (int p = 0; p < np; ++p) row[size_t(l) * n + p] = row[size_t(l - 1) * n + p] * o[p];
        }
        shell(loc, mini, maxi);
        for (int c = mini; c <= maxi; ++c) {
            const CartPow& q = cart_powers(c);
            const int l[3] = {q.lx, q.ly, q.lz};
            Component k;
            k.mx = power(0, l[0]), k.my = power(1, l[1]), k.mz = power(2, l[2]);
            k.dx = power(0, l[0] - 1), k.dy = power(1, l[1] - 1), k.dz = power(2, l[2] - 1);
            k.hx = power(0, l[0] - 2), k.hy = power(1, l[1] - 2), k.hz = power(2, l[2] - 2);
            k.fx = l[0], k.fy = l[1], k.fz = l[2];
            k.ex = l[0] * (l[0] - 1), k.ey = l[1] * (l[1] - 1), k.ez = l[2] * (l[2] - 1);
            const int sel = lshell && c > 1 ? 1 : 0;
            comp(loc - 1 + c - mini, c, k, gs[sel][0], gs[sel][1], gs[sel][2], component_norm(c));
        }
    }
}

// Whether |value| + |x| + |y| + |z| of one function exceeds `keep` at some point of the block
// (the largest over the block exceeds it): the scan stops at the first such point.
bool exceeds(const double* v0, const double* v1, const double* v2, const double* v3, int np, double keep) {
    for (int p = 0; p < np; ++p)
        if (std::abs(v0[p]) + std::abs(v1[p]) + std::abs(v2[p]) + std::abs(v3[p]) > keep) return true;
    return false;
}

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
    ShellScratch w;
    const double *cx0 = nullptr, *cy0 = nullptr, *cz0 = nullptr;
    walk_shells(
        px, py, pz, np, cut, w,
        [&](int loc, int mini, int maxi) {
            for (int c = mini; c <= maxi; ++c) b.live[loc - 1 + c - mini] = 1;
            cx0 = &w.off[0], cy0 = &w.off[size_t(np)], cz0 = &w.off[2 * size_t(np)];
        },
        [&](int mu, int, const Component& k, const double* g0, const double* g1, const double* g2, double nrm) {
            const size_t o0 = size_t(mu) * np;
            component_values(k, g0, g1, nrm, cx0, cy0, cz0, order, &b.v[0][o0], order > 0 ? &b.v[1][o0] : nullptr,
                             order > 0 ? &b.v[2][o0] : nullptr, order > 0 ? &b.v[3][o0] : nullptr, np);
            if (order < 2) return;
            if (b.need2 > 0 && !exceeds(&b.v[0][o0], &b.v[1][o0], &b.v[2][o0], &b.v[3][o0], np, b.need2))
                return;
            component_second(k, g0, g1, g2, nrm, cx0, cy0, cz0, &b.v[4][o0], &b.v[5][o0], &b.v[6][o0], &b.v[7][o0],
                             &b.v[8][o0], &b.v[9][o0], np);
        });
}

void ao_kept_on_points(const double* px, const double* py, const double* pz, int np, int order, double cut,
                       double keep, AoKept& b) {
    const int nbf = INFOA.num;
    b.np = np, b.order = order = std::max(order, 1);
    b.nslot = order == 1 ? 4 : 10;
    b.cap = nbf;
    b.fn.clear();
    if (b.v.size() < size_t(b.nslot) * np * nbf) b.v.resize(size_t(b.nslot) * np * nbf);
    if (np == 0) return;
    const double *cx0 = nullptr, *cy0 = nullptr, *cz0 = nullptr;
    walk_shells(
        px, py, pz, np, cut, b.work,
        [&](int, int, int) { cx0 = &b.work.off[0], cy0 = &b.work.off[size_t(np)], cz0 = &b.work.off[2 * size_t(np)]; },
        [&](int mu, int, const Component& k, const double* g0, const double* g1, const double* g2, double nrm) {
            // Formed in the next free column; a function that fails the screen leaves it free.
            const int col = int(b.fn.size());
            double* v[10];
            for (int s = 0; s < b.nslot; ++s) v[s] = b.slot(s, col);
            component_values(k, g0, g1, nrm, cx0, cy0, cz0, order, v[0], v[1], v[2], v[3], np);
            if (!exceeds(v[0], v[1], v[2], v[3], np, keep)) return;
            if (order == 2)
                component_second(k, g0, g1, g2, nrm, cx0, cy0, cz0, v[4], v[5], v[6], v[7], v[8], v[9], np);
            b.fn.push_back(mu);
        });
}

}  // namespace korvid
