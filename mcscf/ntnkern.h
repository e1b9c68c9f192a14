// The per-integral and per-orbital terms of the Newton-Raphson Lagrangian and Hessian, shared by
// the serial builders, which add them into the packed Hessian, and the distributed road, which
// multiplies them into trial vectors as it meets them. Orbitals are numbered from 1; a sink takes
// (m, n, v): v added to the Hessian element of the independent rotations m and n (both nonzero).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvid::ntnkern {

inline int64_t tri(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// The distinct index quadruples among the eight arrangements of (pq|rs); returns their count.
inline int arrangements(int p, int q, int r, int s, std::array<std::array<int, 4>, 8>& out) {
    const std::array<std::array<int, 4>, 8> all{{{p, q, r, s},
                                                 {q, p, r, s},
                                                 {p, q, s, r},
                                                 {q, p, s, r},
                                                 {r, s, p, q},
                                                 {s, r, p, q},
                                                 {r, s, q, p},
                                                 {s, r, q, p}}};
    int n = 0;
    for (const auto& a : all) {
        bool seen = false;
        for (int k = 0; k < n && !seen; ++k) seen = out[size_t(k)] == a;
        if (!seen) out[size_t(n++)] = a;
    }
    return n;
}

// Y(x,y,z,w) = v to the rotations {x,y}, {z,w} with the sign of (x-y)(z-w); irot is norb x nocc.
template <class Sink>
struct YAdd {
    const int32_t* irot;
    int norb;
    const Sink& sink;
    void operator()(int x, int y, int z, int w, double v) const {
        if (x == y || z == w) return;
        const int32_t m = irot[(x - 1) + int64_t(y - 1) * norb];
        const int32_t n = irot[(z - 1) + int64_t(w - 1) * norb];
        if (m == 0 || n == 0) return;
        sink(m, n, (x > y) == (z > w) ? v : -v);
    }
};

// The two-particle density of the occupied orbitals (dm2, packed over pairs of pairs) with, for
// every pair (r,s), the elements Γ(j l r s) and Γ(j r l s) at or above 1e-9 over (j,l) in loop
// order (j outer): most of them vanish when the core is among the occupied orbitals.
struct Dm2Lists {
    struct Entry {
        int32_t j, l;
        double g;
    };
    const double* dm2 = nullptr;
    int nocc = 0;
    std::vector<int64_t> cstart, xstart;  // Coulomb lists by tri(r,s), exchange by (r-1) nocc + s
    std::vector<Entry> cou, exc;
    Dm2Lists(const double* d, int n) : dm2(d), nocc(n) {
        const int64_t po = int64_t(n) * (n + 1) / 2;
        cstart.assign(static_cast<size_t>(po) + 1, 0);
        xstart.assign(size_t(n) * n + 1, 0);
        for (int r = 1; r <= n; ++r)
            for (int s = 1; s <= r; ++s) {
                for (int j = 1; j <= n; ++j)
                    for (int l = 1; l <= n; ++l) {
                        const double g = G(j, l, r, s);
                        if (std::fabs(g) >= 1.0e-9) cou.push_back({j, l, g});
                    }
                cstart[size_t(tri(r, s))] = int64_t(cou.size());
            }
        for (int r = 1; r <= n; ++r)
            for (int s = 1; s <= n; ++s) {
                for (int j = 1; j <= n; ++j)
                    for (int l = 1; l <= n; ++l) {
                        const double g = G(j, r, l, s);
                        if (std::fabs(g) >= 1.0e-9) exc.push_back({j, l, g});
                    }
                xstart[size_t((r - 1) * n + s)] = int64_t(exc.size());
            }
    }
    double G(int p, int q, int r, int s) const { return dm2[tri(tri(p, q), tri(r, s)) - 1]; }
};

// The terms of one distinct integral (pq|rs) = v over the occupied two-particle density:
// L(j,p) += Γ(j q r s) v for every arrangement (l may be null), and the Coulomb and exchange
// Hessian terms.
template <class Sink>
void tei_terms(int p0, int q0, int r0, int s0, double v, const Dm2Lists& dm, int norb, const int32_t* irot, double* l,
               const Sink& sink) {
    const int nocc = dm.nocc;
    const YAdd<Sink> add{irot, norb, sink};
    std::array<std::array<int, 4>, 8> arr;
    const int na = arrangements(p0, q0, r0, s0, arr);
    for (int k = 0; k < na; ++k) {
        const auto [p, q, r, s] = arr[size_t(k)];
        if (l && q <= nocc && r <= nocc && s <= nocc)
            for (int j = 1; j <= nocc; ++j) {
                const double gam = dm.G(j, q, r, s);
                if (std::fabs(gam) >= 1.0e-9) l[(j - 1) + int64_t(p - 1) * nocc] += gam * v;
            }
        // As (ik|mn) of the Coulomb part: Y(p,j,q,l) += Γ(j l r s) v.
        if (r <= nocc && s <= nocc) {
            const int64_t c = tri(r, s);
            for (int64_t e = dm.cstart[size_t(c - 1)]; e < dm.cstart[size_t(c)]; ++e) {
                const auto& x = dm.cou[size_t(e)];
                add(p, x.j, q, x.l, x.g * v);
            }
        }
        // As (im|kn) of the exchange part: Y(p,j,r,l) += 2 Γ(j q l s) v.
        if (q <= nocc && s <= nocc) {
            const int64_t c = int64_t(q - 1) * nocc + s;
            for (int64_t e = dm.xstart[size_t(c - 1)]; e < dm.xstart[size_t(c)]; ++e) {
                const auto& x = dm.exc[size_t(e)];
                add(p, x.j, r, x.l, 2.0 * x.g * v);
            }
        }
    }
}

// The one-electron Hessian terms of orbital row i: D(j,l) h(i,k) over the rotations (i,j), (k,l),
// k <= i; every pair of IROT entries once, an occupied pair through both of its entries with the
// transposed one's sign. d packed over the occupied orbitals, h over norb.
template <class Sink>
void one_electron_row(int i, const double* d, const double* h, int nocc, int norb, const int32_t* irot,
                      const Sink& sink) {
    auto rot = [&](int a, int b) { return irot[(a - 1) + int64_t(b - 1) * norb]; };
    for (int j = 1; j <= nocc; ++j) {
        const int32_t m = rot(i, j);
        if (m == 0) continue;
        const double si = j <= i ? 1.0 : -1.0;
        for (int k = 1; k <= i; ++k) {
            const int lend = k == i ? j : nocc;
            const double hik = h[tri(i, k) - 1];
            for (int ll = 1; ll <= lend; ++ll) {
                const int32_t n = rot(k, ll);
                if (n == 0) continue;
                const double sk = ll <= k ? 1.0 : -1.0;
                const double v = si * sk * d[tri(j, ll) - 1] * hik;
                sink(m, n, (k == i && ll == j) ? v : 2.0 * v);
            }
        }
    }
}

// The Lagrangian terms of the augmented Hessian from column i of L, over the selected rotations
// (imrot, nocc x norb): grad(m, g) for the gradient row, pair(a, b, v) for the element (a, b),
// a and b selected rotation numbers.
template <class Grad, class Pair>
void lagrangian_column(int i, const double* l, const int32_t* imrot, int norb, int nocc, const Grad& grad,
                       const Pair& pair) {
    auto sel = [&](int j, int c) { return imrot[(j - 1) + int64_t(c - 1) * nocc]; };
    for (int j = 1; j <= nocc; ++j) {
        const double v = l[(j - 1) + int64_t(i - 1) * nocc];
        const int32_t m = sel(j, i);
        if (m != 0) grad(m, j <= i ? 2.0 * v : -2.0 * v);
        const bool ivir = i > nocc;
        for (int k = 1; k <= norb; ++k) {
            if (ivir && k > nocc) continue;
            const int32_t pa = ivir ? sel(k, i) : sel(i, k);
            const int32_t pb = sel(j, k);
            if (pa == 0 || pb == 0) continue;
            const double s1 = k <= i ? 1.0 : -1.0, s2 = k < j ? -1.0 : 1.0;
            pair(pa, pb, s1 * s2 * v);
        }
    }
}

}  // namespace korvid::ntnkern
