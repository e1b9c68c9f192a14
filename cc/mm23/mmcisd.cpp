// The closed-shell CISD operator of the moment-method code, s = (H - E(reference)) x over the
// spin-adapted reference, singles and doubles, and the metric of that basis.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/mm23/mm23.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// Extents and index maps shared by both routines. Each initialiser uses members declared above it
// (o2 before o3, ou before n2) and they run in declaration order, so the members can't be
// reordered freely. They are 64-bit because n2 = (NO*NU)^2 soon outgrows an int: NO = 50 with NU =
// 1000 gives 2.5e9.
struct Cx {
    int64_t o, u, ou, o2, u2, o3, u3, n2;
    Cx(int no, int nu) : o(no), u(nu), ou(o * u), o2(o * o), u2(u * u), o3(o2 * o), u3(u2 * u), n2(ou * ou) {}
    // Doubles run with i fastest, then a, b and j. With o = 2 and u = 3, (i,a,b,j) = (1,2,0,1)
    // lands at 1 + 2*(2 + 3*(0 + 3*1)) = 23 of 36.
    size_t d(int64_t i, int64_t a, int64_t b, int64_t j) const { return size_t(i + o * (a + u * (b + u * j))); }
    size_t s(int64_t i, int64_t a) const { return size_t(i + o * a); }
};

}  // namespace

// x and y hold the reference coefficient, then NO*NU singles, then (NO*NU)^2 doubles, the same
// layout as in cisd_sigma. The basis isn't orthonormal, so a plain dot product is not the overlap:
// with one occupied and one virtual orbital the result is x0*y0 + 2*x1*y1 + x2*y2.
double cisd_metric(int no, int nu, const double* x, const double* y) {
    const Cx z(no, nu);
    double s = x[0] * y[0];
    for (int64_t p = 0; p < z.ou; ++p) s += 2.0 * x[1 + p] * y[1 + p];
    const double* x2 = x + 1 + z.ou;
    const double* y2 = y + 1 + z.ou;
    // For a = b the two x2 terms coincide and the weight falls from 2 to 1. Renaming a and b in
    // the exchange term shows that x and y may be swapped without changing the sum.
    for (int64_t j = 0; j < z.o; ++j)
        for (int64_t b = 0; b < z.u; ++b)
            for (int64_t a = 0; a < z.u; ++a)
                for (int64_t i = 0; i < z.o; ++i)
                    s += y2[z.d(i, a, b, j)] * (2.0 * x2[z.d(i, a, b, j)] - x2[z.d(i, b, a, j)]);
    return s;
}

// s must not overlap x, since s[0] and the singles are stored while x is still needed for the
// doubles. x2 has to be pair-symmetric, x2(i,a,b,j) = x2(j,b,a,i), because the doubles form one
// half of each contraction and get the other by swapping the pairs.
void cisd_sigma(int no, int nu, const double* x, double* s, const double* eo, const double* ev) {
    const Cx z(no, nu);
    const int64_t o = z.o, u = z.u;
    Vec fov(static_cast<size_t>(z.ou)), fhh(static_cast<size_t>(z.o2)), fpp(static_cast<size_t>(z.u2));
    rf(no, nu, fhh.data(), fpp.data(), fov.data());
    Vec k1(static_cast<size_t>(z.n2)), k2(static_cast<size_t>(z.n2)),
        buf(static_cast<size_t>(std::max(z.u2 * z.o, std::max(z.u3, z.o3))));
    ro2hpp(1, no, nu, buf.data(), k1.data());
    ro2hpp(2, no, nu, buf.data(), k2.data());
    Vec g(static_cast<size_t>(z.u3 * o)), jj(static_cast<size_t>(z.o3 * u)), p4(static_cast<size_t>(z.o2 * z.o2));
    // Integral records follow one another by class: NO records of NU^3 from 3*NO+1, NU of NO^3, NO
    // of NO^3, then NU of NU^3. With NO = 2 and NU = 3 these are records 7-8, 9-11, 12-13 and
    // 14-16.
    for (int64_t i = 0; i < o; ++i) rccfl(CCFILE.ints, 3 * o + i + 1, z.u3, g.data() + z.u3 * i);
    for (int64_t a = 0; a < u; ++a) rccfl(CCFILE.ints, 4 * o + a + 1, z.o3, jj.data() + z.o3 * a);
    // Record p of the four-occupied class holds (pk|jl) at (j,k,l).
    for (int64_t p = 0; p < o; ++p) rccfl(CCFILE.ints, 4 * o + u + p + 1, z.o3, p4.data() + z.o3 * p);
    auto G = [&](int64_t a, int64_t b, int64_t c, int64_t i) { return g[size_t(a + u * (b + u * (c + u * i)))]; };
    auto J = [&](int64_t i, int64_t j, int64_t k, int64_t a) { return jj[size_t(i + o * (j + o * (k + o * a)))]; };
    auto O4 = [&](int64_t p, int64_t q, int64_t r, int64_t t) {  // (pq|rt)
        return p4[size_t(r + o * (q + o * t) + z.o3 * p)];
    };

    const double x0 = x[0];
    const double* x1 = x + 1;
    const double* x2 = x1 + z.ou;
    double* s1 = s + 1;
    double* s2 = s1 + z.ou;

    // s0 = 2 sum Fov x1 + sum x2 (2 K1 - K1 with a, b exchanged).
    double s0 = 0.0;
    // No x0 term appears in s0, because the reference energy is already taken out of H.
    for (int64_t p = 0; p < z.ou; ++p) s0 += 2.0 * fov[size_t(p)] * x1[p];
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    s0 += x2[z.d(i, a, b, j)] * (2.0 * k1[z.d(i, a, b, j)] - k1[z.d(i, b, a, j)]);
    s[0] = s0;

    // The singles.
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i) {
            // The fhh and fpp sums below are added to this orbital-energy difference, diagonal
            // elements included.
            double t = x0 * fov[z.s(i, a)] + (ev[a] - eo[i]) * x1[z.s(i, a)];
            for (int64_t e = 0; e < u; ++e)
                for (int64_t m = 0; m < o; ++m) {
                    t += (2.0 * k1[z.d(i, a, e, m)] - k2[z.d(i, a, e, m)]) * x1[z.s(m, e)];
                    t += fov[z.s(m, e)] * (2.0 * x2[z.d(m, e, a, i)] - x2[z.d(m, a, e, i)]);
                }
            for (int64_t m = 0; m < o; ++m) t -= fhh[size_t(i + o * m)] * x1[z.s(m, a)];
            for (int64_t e = 0; e < u; ++e) t += fpp[size_t(a + u * e)] * x1[z.s(i, e)];
            for (int64_t m = 0; m < o; ++m)
                for (int64_t f = 0; f < u; ++f)
                    for (int64_t e = 0; e < u; ++e)
                        t += G(a, e, f, m) * (2.0 * x2[z.d(m, f, e, i)] - x2[z.d(m, e, f, i)]);
            for (int64_t e = 0; e < u; ++e)
                for (int64_t n = 0; n < o; ++n)
                    for (int64_t m = 0; m < o; ++m)
                        t -= J(i, m, n, e) * (2.0 * x2[z.d(m, a, e, n)] - x2[z.d(n, a, e, m)]);
            s1[z.s(i, a)] = t;
        }

    // The doubles: Y, then its pair-symmetric sum, the orbital-energy diagonal and x0 K1.
    Vec y(static_cast<size_t>(z.n2), 0.0);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    double t = fov[z.s(i, a)] * x1[z.s(j, b)];
                    for (int64_t m = 0; m < o; ++m) {
                        t -= fhh[size_t(i + o * m)] * x2[z.d(m, a, b, j)];
                        t -= x1[z.s(m, a)] * J(m, i, j, b);
                        // This term is already symmetric under the swap of (i,a) with (j,b), so it
                        // takes a half here and the sum of y with its swapped partner restores the
                        // full value. The four-virtual term below has its 0.5 for the same reason.
                        for (int64_t n = 0; n < o; ++n) t += 0.5 * O4(i, m, j, n) * x2[z.d(m, a, b, n)];
                    }
                    for (int64_t e = 0; e < u; ++e) {
                        t += fpp[size_t(a + u * e)] * x2[z.d(i, e, b, j)];
                        t += x1[z.s(i, e)] * G(e, a, b, j);
                        for (int64_t m = 0; m < o; ++m)
                            t += k1[z.d(m, e, a, i)] * (2.0 * x2[z.d(m, e, b, j)] - x2[z.d(j, e, b, m)]) -
                                 k2[z.d(m, e, a, i)] * x2[z.d(m, e, b, j)] - k2[z.d(m, e, a, j)] * x2[z.d(m, b, e, i)];
                    }
                    y[z.d(i, a, b, j)] = t;
                }
    // The four-virtual term, one record per virtual d: record d holds (de|fb) at (e,f,b) and
    // 1/2 sum_ef x2(i,e,f,j) (ae|bf) goes to Y(i,a,b,j).
    {
        // One NU^3 record at a time is held, so the NU^4 integrals never have to be in memory
        // together.
        Vec rec(static_cast<size_t>(z.u3));
        for (int64_t b = 0; b < u; ++b) {
            rccfl(CCFILE.ints, 5 * o + u + b + 1, z.u3, rec.data());
            // (ae|bf) = (bf|ae): element (f,a,e) of record b.
            for (int64_t j = 0; j < o; ++j)
                for (int64_t a = 0; a < u; ++a)
                    for (int64_t i = 0; i < o; ++i) {
                        double t = 0.0;
                        for (int64_t f = 0; f < u; ++f)
                            for (int64_t e = 0; e < u; ++e) t += x2[z.d(i, e, f, j)] * rec[size_t(f + u * (a + u * e))];
                        y[z.d(i, a, b, j)] += 0.5 * t;
                    }
        }
    }
    // This needs y complete for all (i,a,b,j), since it reads the swapped element too. The
    // diagonal and x0 terms are symmetric in themselves and so are added once, after the sum.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    s2[z.d(i, a, b, j)] = y[z.d(i, a, b, j)] + y[z.d(j, b, a, i)] +
                                          (ev[a] + ev[b] - eo[i] - eo[j]) * x2[z.d(i, a, b, j)] +
                                          x0 * k1[z.d(i, a, b, j)];
}

}  // namespace korvid
