// Overlaps of the valence Slater orbitals of two atoms: local sigma and pi overlaps from the
// auxiliary integrals A_k and B_k over prolate spheroidal coordinates, rotated into the molecular
// frame.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

constexpr double BOHR_PER_ANG = 1.889762589125928;
constexpr int MAXP = 16;  // polynomial degree bound in each variable

int npq(int z) {
    if (z == 102) return 3;
    if (z == 2 || z == 10 || z == 18 || z == 36 || (z >= 87 && z <= 101) || z >= 103) return 0;
    return z <= 2 ? 1 : z <= 10 ? 2 : z <= 18 ? 3 : z <= 36 ? 4 : z <= 54 ? 5 : z <= 86 ? 6 : 0;
}

// Polynomial in xi (first index) and eta (second index); nx, ny bound the terms in use.
struct Poly {
    double c[MAXP][MAXP];
    int nx = 1, ny = 1;
    Poly() { std::memset(c, 0, sizeof c); }
};

Poly mul(const Poly& a, const Poly& b) {
    Poly r;
    r.nx = std::min(MAXP, a.nx + b.nx - 1);
    r.ny = std::min(MAXP, a.ny + b.ny - 1);
    for (int i = 0; i < a.nx; ++i)
        for (int j = 0; j < a.ny; ++j) {
            const double x = a.c[i][j];
            if (x == 0) continue;
            for (int k = 0; k < b.nx && k + i < MAXP; ++k)
                for (int l = 0; l < b.ny && l + j < MAXP; ++l) r.c[i + k][j + l] += x * b.c[k][l];
        }
    return r;
}

Poly term(double c00, double c10, double c01, double c11, double c20 = 0, double c02 = 0, double c22 = 0) {
    Poly p;
    p.c[0][0] = c00, p.c[1][0] = c10, p.c[0][1] = c01, p.c[1][1] = c11, p.c[2][0] = c20, p.c[0][2] = c02,
    p.c[2][2] = c22;
    p.nx = p.ny = 3;
    return p;
}

Poly power(const Poly& a, int n) {
    Poly r = term(1, 0, 0, 0);
    r.nx = r.ny = 1;
    for (int k = 0; k < n; ++k) r = mul(r, a);
    return r;
}

void aintgs(double x, int k, double* a) {
    const double c = std::exp(-x);
    a[0] = c / x;
    for (int i = 1; i <= k; ++i) a[i] = (i * a[i - 1] + c) / x;
}

void series(double x, int k, int last, double* b) {
    for (int i = 0; i <= k; ++i) {
        double s = 0, y = 1;
        for (int m = 0; m <= last; ++m) {
            if ((i + m) % 2 == 0) s += y * 2.0 / (i + m + 1);
            y *= -x / (m + 1);
        }
        b[i] = s;
    }
}

void recursion(double x, int k, double* b) {
    const double ep = std::exp(x), em = std::exp(-x);
    b[0] = (ep - em) / x;
    for (int i = 1; i <= k; ++i) b[i] = (i * b[i - 1] + ((i % 2 == 0) ? ep : -ep) - em) / x;
}

// B_0..B_K with the thresholds of the closed-form path (K the highest order asked for).
void bintgs(double x, int k, double* b) {
    const double a = std::fabs(x);
    if (a <= 1.0e-6) {
        for (int i = 0; i <= k; ++i) b[i] = (i % 2 == 0) ? 2.0 / (i + 1) : 0.0;
    } else if (a <= 0.5) {
        series(x, k, 6, b);
    } else if (a <= 1.0) {
        if (k <= 5)
            recursion(x, k, b);
        else
            series(x, k, 7, b);
    } else if (a <= 2.0) {
        if (k <= 7)
            recursion(x, k, b);
        else
            series(x, k, 12, b);
    } else if (a <= 3.0) {
        if (k <= 10)
            recursion(x, k, b);
        else
            series(x, k, 15, b);
    } else {
        recursion(x, k, b);
    }
}

// B_0..B_12 of the general path: the same limits without the order test.
void bfn(double x, double* b) {
    const double a = std::fabs(x);
    if (a <= 1.0e-6) {
        for (int i = 0; i <= 12; ++i) b[i] = (i % 2 == 0) ? 2.0 / (i + 1) : 0.0;
    } else if (a <= 0.5) {
        series(x, 12, 6, b);
    } else if (a <= 1.0) {
        series(x, 12, 7, b);
    } else if (a <= 2.0) {
        series(x, 12, 12, b);
    } else if (a <= 3.0) {
        series(x, 12, 15, b);
    } else {
        recursion(x, 12, b);
    }
}

double factorial(int n) {
    double f = 1;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
}

// Integrand of a local overlap in xi and eta for r/2 = 1: orbital (n1, l1, m) on atom 1 at the
// origin, (n2, l2, m) on atom 2 along +z, both p-sigma orbitals pointing along +z. Every factor is
// homogeneous in r/2, so at other distances the whole integrand scales by (r/2)^(n1+n2-2).
struct Integrand {
    int nterm = 0, kmax = 0;
    int i[MAXP * MAXP], j[MAXP * MAXP];
    double c[MAXP * MAXP];
};

constexpr double PI = 3.14159265358979323846;

Integrand integrand(int n1, int l1, int n2, int l2, int m) {
    // ra, rb, za, zb and the axial distance squared, in xi and eta.
    const Poly ra = term(0, 1, 1, 0), rb = term(0, 1, -1, 0);
    const Poly za = term(1, 0, 0, 1), zb = term(-1, 0, 0, 1);
    const Poly rho2 = term(-1, 0, 0, 0, 1, 1, -1);
    auto solid = [&](int l, const Poly& z) {
        // Real solid harmonic r^l Y_lm (s and p) with the cos(m phi) factor taken out and |m|
        // powers of rho left to the caller (rho^m of both orbitals make rho^(2m)).
        if (l == 0) return term(std::sqrt(1 / (4 * PI)), 0, 0, 0);
        if (m == 0) {
            Poly p = z;
            for (auto& row : p.c)
                for (double& v : row) v *= std::sqrt(3 / (4 * PI));
            return p;
        }
        return term(std::sqrt(3 / (4 * PI)), 0, 0, 0);
    };
    Poly f = mul(power(ra, n1 - 1 - l1), power(rb, n2 - 1 - l2));
    f = mul(f, solid(l1, za));
    f = mul(f, solid(l2, zb));
    if (m > 0) f = mul(f, power(rho2, m));
    // Volume element (xi^2 - eta^2).
    f = mul(f, term(0, 0, 0, 0, 1, -1));
    Integrand g;
    for (int i = 0; i < MAXP; ++i)
        for (int j = 0; j < MAXP; ++j)
            if (f.c[i][j] != 0) {
                g.i[g.nterm] = i, g.j[g.nterm] = j, g.c[g.nterm] = f.c[i][j];
                ++g.nterm;
                g.kmax = std::max(g.kmax, std::max(i, j));
            }
    return g;
}

// The integrands of every principal quantum number 1..6, l 0..1 and m 0..1, made once.
struct Integrands {
    Integrand g[7][2][7][2][2];
    Integrands() {
        for (int n1 = 1; n1 <= 6; ++n1)
            for (int l1 = 0; l1 < 2 && l1 < n1; ++l1)
                for (int n2 = 1; n2 <= 6; ++n2)
                    for (int l2 = 0; l2 < 2 && l2 < n2; ++l2)
                        for (int m = 0; m <= std::min(l1, l2); ++m) g[n1][l1][n2][l2][m] = integrand(n1, l1, n2, l2, m);
    }
};

// The normalisation of the two Slater orbitals, remembered for the few exponent pairs of a run
// (the same numbers, computed once each).
double normalisation(int n1, double z1, int n2, double z2) {
    struct Entry {
        int n1 = 0, n2 = 0;
        double z1 = 0, z2 = 0, norm = 0;
    };
    thread_local Entry seen[64];
    uint64_t b1, b2;
    std::memcpy(&b1, &z1, sizeof b1);
    std::memcpy(&b2, &z2, sizeof b2);
    Entry& e = seen[((b1 ^ (b2 * 0x9E3779B97F4A7C15ull)) >> 40 ^ uint64_t(n1 * 7 + n2)) & 63];
    if (e.n1 != n1 || e.n2 != n2 || e.z1 != z1 || e.z2 != z2) {
        e.norm = std::pow(2 * z1, n1 + 0.5) / std::sqrt(factorial(2 * n1)) * std::pow(2 * z2, n2 + 0.5) /
                 std::sqrt(factorial(2 * n2));
        e.n1 = n1, e.n2 = n2, e.z1 = z1, e.z2 = z2;
    }
    return e.norm;
}

// Local overlap of the orbitals of integrand() at r (bohr). closed: the closed-form thresholds.
double local_overlap(int n1, int l1, double z1, int n2, int l2, double z2, int m, double r, bool closed) {
    static const Integrands table;
    const Integrand& g = table.g[n1][l1][n2][l2][m];
    const double h = 0.5 * r;
    const double phi = m == 0 ? 2 * PI : PI;
    const double p = h * (z1 + z2), q = h * (z1 - z2);
    double a[2 * MAXP], b[2 * MAXP];
    // Forward recursions: the orders up to the highest in use come out the same however far the
    // table goes.
    aintgs(p, g.kmax, a);
    // B_j(q) = integral over eta of eta^j exp(-q eta).
    if (closed)
        bintgs(q, std::max(g.kmax, n1 + n2), b);
    else
        bfn(q, b);
    double s = 0;
    for (int t = 0; t < g.nterm; ++t) s += g.c[t] * a[g.i[t]] * b[g.j[t]];
    const double norm = normalisation(n1, z1, n2, z2);
    // (r/2)^(n1+n2-2) of the integrand and (r/2)^3 of the volume element.
    return norm * s * phi * std::pow(h, n1 + n2 + 1);
}

}  // namespace

int principal_quantum_number(int z) { return npq(z); }

void diat(int ni, int nj, const double* xi, const double* xj, double* di) {
    for (int k = 0; k < 81; ++k) di[k] = 0;
    const int na = npq(ni), nb = npq(nj);
    double d[3] = {xj[0] - xi[0], xj[1] - xi[1], xj[2] - xi[2]};
    const double rr = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (na == 0 || nb == 0 || rr >= 10.0 || rr < 0.001) return;
    for (double& v : d) v /= rr;
    const double r = rr * BOHR_PER_ANG;
    const bool closed = ni < 18 && nj < 18;
    // Atom 1 of the local frame: the lower element number (A when equal).
    const bool swap = nj < ni;
    const int z1 = swap ? nj : ni, z2 = swap ? ni : nj, n1 = swap ? nb : na, n2 = swap ? na : nb;
    auto zeta = [](int z, int l) { return l == 0 ? EXPONT.zs[z] : EXPONT.zp[z]; };
    const int l1max = std::min(n1, 2) - 1, l2max = std::min(n2, 2) - 1;
    // Local overlaps: ss, p1-sigma s2, s1 p2-sigma, sigma-sigma, pi-pi.
    double sss = 0, sps = 0, ssp = 0, spp = 0, spi = 0;
    auto ov = [&](int l1, int l2, int m) {
        const double a = zeta(z1, l1), b = zeta(z2, l2);
        if (a <= 0 || b <= 0) return 0.0;
        return local_overlap(n1, l1, a, n2, l2, b, m, r, closed);
    };
    sss = ov(0, 0, 0);
    if (l1max >= 1) sps = ov(1, 0, 0);
    if (l2max >= 1) ssp = ov(0, 1, 0);
    if (l1max >= 1 && l2max >= 1) {
        spp = ov(1, 1, 0);
        spi = ov(1, 1, 1);
    }
    // Molecular frame, rows atom 1, columns atom 2, u from atom 1 to atom 2.
    double u[3] = {d[0], d[1], d[2]};
    if (swap)
        for (double& v : u) v = -v;
    double m12[4][4] = {};
    m12[0][0] = sss;
    for (int k = 0; k < 3; ++k) {
        m12[k + 1][0] = u[k] * sps;
        m12[0][k + 1] = u[k] * ssp;
        for (int l = 0; l < 3; ++l) m12[k + 1][l + 1] = u[k] * u[l] * spp + ((k == l ? 1.0 : 0.0) - u[k] * u[l]) * spi;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) di[i * 9 + j] = swap ? m12[j][i] : m12[i][j];
}

}  // namespace korvid
