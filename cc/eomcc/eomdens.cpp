// One-particle densities over the correlated orbitals between a bra built from one stored vector
// (a left vector, or lambda for the ground state, with weight x0) and a ket built from another (a
// right vector with its weight y0, or nothing for the ground state): the occupied-occupied,
// virtual-virtual and the two occupied-virtual blocks, each contraction one matrix product.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/eomcc/eom.h"
#include "cc/eomcc/eom_internal.h"
#include "cc/eomcc/eomrec.h"

namespace korvid {

using namespace eomk;

namespace {

// Z(i,a,b,j) = 2 Z(i,a,b,j) - Z(i,b,a,j) into a new array.
Vec exchange_combined(const Sizes& z, const double* x) {
    Vec c(static_cast<size_t>(z.n2));
    for (int64_t j = 0; j < z.o; ++j)
        for (int64_t b = 0; b < z.u; ++b)
            for (int64_t a = 0; a < z.u; ++a)
                for (int64_t i = 0; i < z.o; ++i) c[z.d(i, a, b, j)] = 2.0 * x[z.d(i, a, b, j)] - x[z.d(i, b, a, j)];
    return c;
}

// A singles array (i,a) as the vector over (a,i).
Vec swapped(const Sizes& z, const double* x1) {
    Vec t(static_cast<size_t>(z.ou));
    for (int64_t i = 0; i < z.o; ++i)
        for (int64_t a = 0; a < z.u; ++a) t[size_t(a + z.u * i)] = x1[i + z.o * a];
    return t;
}

// D(i, NO+a) += -2 sum_x A1(i,x) M(a,x), M(a,x) = sum_{e,m,n} A2(m,e,a,n) C2(n,x,e,m).
void forou1(const Sizes& z, const double* a1, const double* a2, const double* c2, double* out) {
    const int64_t o = z.o, u = z.u, m3 = o * u * o;
    Vec p(static_cast<size_t>(u * m3)), q(static_cast<size_t>(m3 * u)), m(static_cast<size_t>(u * u));
    for (int64_t n = 0; n < o; ++n)
        for (int64_t e = 0; e < u; ++e)
            for (int64_t mm = 0; mm < o; ++mm) {
                const int64_t col = mm + o * (e + u * n);
                for (int64_t a = 0; a < u; ++a) p[size_t(a + u * col)] = a2[z.d(mm, e, a, n)];
                for (int64_t x = 0; x < u; ++x) q[size_t(col + m3 * x)] = c2[z.d(n, x, e, mm)];
            }
    gemm('N', 'N', u, u, m3, 1.0, p.data(), u, q.data(), m3, 0.0, m.data(), u);
    gemm('N', 'T', o, u, u, -2.0, a1, o, m.data(), u, 1.0, out, o);
}

// D(i, NO+a) += -2 sum_k M(i,k) A1(k,a), M(i,k) = sum_{a,b,j} A2(i,a,b,j) C2(k,a,b,j).
void forou2(const Sizes& z, const double* a1, const double* a2, const double* c2, double* out) {
    const int64_t o = z.o, u = z.u;
    Vec m(static_cast<size_t>(o * o));
    gemm('N', 'T', o, o, u * u * o, 1.0, a2, o, c2, o, 0.0, m.data(), o);
    gemm('N', 'N', o, u, o, -2.0, m.data(), o, a1, o, 1.0, out, o);
}

}  // namespace

void eom_density(int no, int nu, const double* x, double x0, const double* y, double y0, const double* t, bool same,
                 double* d) {
    const Sizes z(no, nu);
    const int64_t o = z.o, u = z.u, ou = z.ou, n2 = z.n2, nc = o + u;
    const double *x1 = x, *x2 = x + ou, *y1 = y, *y2 = y + ou, *t1 = t, *t2 = t + ou;
    std::fill(d, d + nc * nc, 0.0);
    const Vec x2c = exchange_combined(z, x2);

    // W1 = Y1 + y0 T1; W2(i,a,b,j) = Y2(i,a,b,j) + y0 T2(i,a,b,j) + T1(i,a) Y1(j,b).
    Vec w1(y1, y1 + ou), w2(y2, y2 + n2);
    for (int64_t k = 0; k < ou; ++k) w1[size_t(k)] += y0 * t1[k];
    for (int64_t k = 0; k < n2; ++k) w2[size_t(k)] += y0 * t2[k];
    const Vec y1t = swapped(z, y1);
    gemm('N', 'T', ou, ou, 1, 1.0, t1, ou, y1t.data(), ou, 1.0, w2.data(), ou);

    // Occupied-occupied: DOO(i,j) = -2 [W2(i,(a,b,k)) X2c(j,(a,b,k)) + W1(i,a) X1(j,a)].
    {
        Vec doo(static_cast<size_t>(o * o));
        gemm('N', 'T', o, o, u * u * o, -2.0, w2.data(), o, x2c.data(), o, 0.0, doo.data(), o);
        gemm('N', 'T', o, o, u, -2.0, w1.data(), o, x1, o, 1.0, doo.data(), o);
        for (int64_t j = 0; j < o; ++j)
            for (int64_t i = 0; i < o; ++i) d[i + nc * j] = doo[size_t(i + o * j)];
    }
    // Virtual-virtual: DVV(a,b) = 2 [X2c(i,a,c,j) W2(i,b,c,j) + X1(i,a) W1(i,b)], the virtual index first.
    {
        Vec xt(static_cast<size_t>(n2)), wt(static_cast<size_t>(n2)), dvv(static_cast<size_t>(u * u));
        for (int64_t cj = 0; cj < ou; ++cj)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    xt[size_t(a + u * (i + o * cj))] = x2c[size_t(i + o * a + ou * cj)];
                    wt[size_t(a + u * (i + o * cj))] = w2[size_t(i + o * a + ou * cj)];
                }
        gemm('N', 'T', u, u, ou * o, 2.0, xt.data(), u, wt.data(), u, 0.0, dvv.data(), u);
        gemm('T', 'N', u, u, o, 2.0, x1, o, w1.data(), o, 1.0, dvv.data(), u);
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) d[o + a + nc * (o + b)] = dvv[size_t(a + u * b)];
    }
    // DVO(a,i) = 2 X2c(i,a,b,j) Y1(j,b) + 2 y0 X1(i,a), at D(NO+a, i).
    {
        Vec v(static_cast<size_t>(ou));
        gemm('N', 'N', ou, 1, ou, 2.0, x2c.data(), ou, y1t.data(), ou, 0.0, v.data(), ou);
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i) d[o + a + nc * i] = v[size_t(i + o * a)] + 2.0 * y0 * x1[i + o * a];
    }
    // The other occupied-virtual block, accumulated in g(i,a) and added at D(i, NO+a).
    {
        Vec g(static_cast<size_t>(ou), 0.0), yt2(t2, t2 + n2);
        for (double& e : yt2) e *= y0;
        forou1(z, y1, t2, x2c.data(), g.data());
        forou2(z, y1, t2, x2c.data(), g.data());
        forou1(z, t1, yt2.data(), x2c.data(), g.data());
        forou2(z, t1, yt2.data(), x2c.data(), g.data());
        forou1(z, t1, y2, x2c.data(), g.data());
        forou2(z, t1, y2, x2c.data(), g.data());
        {
            // A2(i,a,b,j) = Y1(i,a) T1(j,b).
            Vec a2(static_cast<size_t>(n2), 0.0);
            const Vec t1t = swapped(z, t1);
            gemm('N', 'T', ou, ou, 1, 1.0, y1, ou, t1t.data(), ou, 0.0, a2.data(), ou);
            forou1(z, t1, a2.data(), x2c.data(), g.data());
        }
        for (int64_t k = 0; k < ou; ++k) g[size_t(k)] += 2.0 * x0 * y1[k] + (same ? 2.0 * t1[k] : 0.0);
        const Vec x1t = swapped(z, x1);
        // Q = Y2c - Y1(i,b) T1(j,a) - Y1(j,a) T1(i,b) - y0 T1(i,b) T1(j,a); g += 2 Q X1.
        {
            Vec q = exchange_combined(z, y2);
            for (int64_t j = 0; j < o; ++j)
                for (int64_t b = 0; b < u; ++b)
                    for (int64_t a = 0; a < u; ++a)
                        for (int64_t i = 0; i < o; ++i) {
                            const double yib = y1[i + o * b], yja = y1[j + o * a], tib = t1[i + o * b],
                                         tja = t1[j + o * a];
                            q[z.d(i, a, b, j)] -= yib * tja + yja * tib + y0 * tib * tja;
                        }
            gemm('N', 'N', ou, 1, ou, 2.0, q.data(), ou, x1t.data(), ou, 1.0, g.data(), ou);
        }
        // g += T2c (2 y0 X1 + Z), Z(b,j) = 2 Y1(k,c) X2c(k,c,b,j).
        {
            const Vec t2c = exchange_combined(z, t2);
            Vec zz(static_cast<size_t>(ou));
            gemm('T', 'N', ou, 1, ou, 2.0, x2c.data(), ou, y1, ou, 0.0, zz.data(), ou);
            for (int64_t k = 0; k < ou; ++k) zz[size_t(k)] += 2.0 * y0 * x1t[size_t(k)];
            gemm('N', 'N', ou, 1, ou, 1.0, t2c.data(), ou, zz.data(), ou, 1.0, g.data(), ou);
        }
        // The ket's singles enter alone only through the bra's reference weight x0 (above): a
        // second 2 Y1 would give an excited state's own density a part of the state's symmetry.
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i) d[i + nc * (o + a)] += g[size_t(i + o * a)];
    }
    if (same)
        for (int64_t i = 0; i < o; ++i) d[i + nc * i] += 2.0;
    for (int64_t q = 0; q < nc; ++q)
        for (int64_t p = 0; p < q; ++p) std::swap(d[p + nc * q], d[q + nc * p]);
}

void ccdens1(int mode, int ibra, int iket, int no, int nu, double* d) {
    const Sizes z(no, nu);
    const int64_t n = z.ou + z.n2;
    Vec x(static_cast<size_t>(n), 0.0), y(x), t(x);
    ro1(1, no, nu, t.data());
    ro2(1, no, nu, t.data() + z.ou);
    const int ramp = EOMFIL.unit[7], lvec = EOMMAR.unit[4];
    auto right = [&](int k, Vec& v) {
        rccfl(ramp, EOMINF.meom == 2 ? k : k + 2, n, v.data());
        return EOMWFE.resa[size_t(k - 1)];
    };
    auto left = [&](int k, Vec& v) {
        if (k == 0)
            eom_lambda(no, nu, v.data());
        else
            rccfl(lvec, k + 2, n, v.data());
        return k == 0 ? 1.0 : 0.0;
    };
    double x0 = 1.0, y0 = 1.0;
    if (mode == 0) {
        x0 = left(ibra, x);
        if (iket > 0) y0 = right(iket, y);
    } else {
        y0 = left(iket, y);
        if (ibra > 0) x0 = right(ibra, x);
    }
    eom_density(no, nu, x.data(), x0, y.data(), y0, t.data(), ibra == iket, d);
}

}  // namespace korvid
