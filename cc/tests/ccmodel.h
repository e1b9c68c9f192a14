// A closed-shell coupled-cluster model for the tests of the triples programs: two-electron
// integrals with the symmetry of real orbitals, singles, a dressed F(i,a) and doubles with the
// symmetry t(ij,ab) = t(ji,ba), and the work files laid out as the integral sort and the
// iterations leave them.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"

namespace korvid {
namespace ccmodel {

// Integrals, amplitudes and the direct formulas of the intermediates for NO occupied and NU virtual
// orbitals; orbital p < NO is occupied, NO + a the virtual a.
struct Model {
    int no, nu, n;
    std::vector<double> g, t1, fov, t2;  // g(p,q,r,s); t1(i,a); fov(i,a); t2(i,a,b,j) = t(ij,ab)
    bool singles;

    Model(int o, int u, bool with_singles) : no(o), nu(u), n(o + u), singles(with_singles) {
        g.assign(size_t(n) * n * n * n, 0.0);
        auto val = [](int p, int q, int r, int s) {
            return std::sin(1.3 * p + 0.7 * q + 0.31 * r + 0.173 * s + 0.05 * p * s) / (1.0 + 0.1 * (p + q + r + s));
        };
        // One value per class of the eight equivalent orders.
        for (int p = 0; p < n; ++p)
            for (int q = 0; q <= p; ++q)
                for (int r = 0; r < n; ++r)
                    for (int s = 0; s <= r; ++s) {
                        if (p * (p + 1) / 2 + q < r * (r + 1) / 2 + s) continue;
                        const double v = val(p, q, r, s);
                        for (auto [a, b, c, d] : {std::array<int, 4>{p, q, r, s},
                                                  {q, p, r, s},
                                                  {p, q, s, r},
                                                  {q, p, s, r},
                                                  {r, s, p, q},
                                                  {s, r, p, q},
                                                  {r, s, q, p},
                                                  {s, r, q, p}})
                            g[idx(a, b, c, d)] = v;
                    }
        t1.assign(size_t(no) * nu, 0.0);
        fov.assign(size_t(no) * nu, 0.0);
        for (int a = 0; a < nu; ++a)
            for (int i = 0; i < no; ++i) {
                if (singles) t1[size_t(i + no * a)] = 0.05 * std::cos(0.9 * i + 1.7 * a + 0.3);
                fov[size_t(i + no * a)] = 0.2 * std::sin(0.4 * i - 0.8 * a + 0.1);
            }
        t2.assign(size_t(no) * nu * nu * no, 0.0);
        for (int j = 0; j < no; ++j)
            for (int b = 0; b < nu; ++b)
                for (int a = 0; a < nu; ++a)
                    for (int i = 0; i < no; ++i) {
                        // t(ij,ab) = t(ji,ba): a value of the unordered pair of (i,a) and (j,b).
                        const int x = i + no * a, y = j + no * b;
                        const int lo = std::min(x, y), hi = std::max(x, y);
                        t2[size_t(i + no * (a + nu * (b + nu * j)))] = 0.1 * std::cos(0.37 * lo + 0.61 * hi + 0.2);
                    }
    }
    size_t idx(int p, int q, int r, int s) const { return size_t(p + n * (q + n * (r + n * s))); }
    double G(int p, int q, int r, int s) const { return g[idx(p, q, r, s)]; }
    int V(int a) const { return no + a; }
    double T1(int i, int a) const { return t1[size_t(i + no * a)]; }
    double T(int i, int j, int a, int b) const { return t2[size_t(i + no * (a + nu * (b + nu * j)))]; }

    // The work files as the sort and the iterations leave them.
    void write_files() const {
        const int64_t o = no, u = nu, u3 = u * u * u;
        std::vector<double> rec(static_cast<size_t>(u3 * 2 + o * o * o * o));
        auto put = [&](int64_t r, int64_t len) { wccfl(CCFILE.ints, r, len, rec.data()); };
        for (int j = 0; j < no; ++j) {
            for (int i = 0; i < no; ++i)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) rec[size_t(a + nu * (b + nu * i))] = G(V(a), j, V(b), i);
            put(o + j + 1, u * u * o);
            for (int i = 0; i < no; ++i)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) rec[size_t(a + nu * (b + nu * i))] = G(V(a), V(b), i, j);
            put(2 * o + j + 1, u * u * o);
        }
        for (int i = 0; i < no; ++i) {
            for (int c = 0; c < nu; ++c)
                for (int b = 0; b < nu; ++b)
                    for (int a = 0; a < nu; ++a) rec[size_t(a + nu * (b + nu * c))] = G(V(a), V(b), V(c), i);
            put(3 * o + i + 1, u3);
        }
        for (int a = 0; a < nu; ++a) {
            for (int l = 0; l < no; ++l)
                for (int k = 0; k < no; ++k)
                    for (int j = 0; j < no; ++j) rec[size_t(j + no * (k + no * l))] = G(j, k, l, V(a));
            put(4 * o + a + 1, o * o * o);
        }
        for (int i = 0; i < no; ++i) {
            for (int l = 0; l < no; ++l)
                for (int k = 0; k < no; ++k)
                    for (int j = 0; j < no; ++j) rec[size_t(j + no * (k + no * l))] = G(i, k, j, l);
            put(4 * o + u + i + 1, o * o * o);
        }
        for (int a = 0; a < nu; ++a) {
            for (int d = 0; d < nu; ++d)
                for (int c = 0; c < nu; ++c)
                    for (int b = 0; b < nu; ++b) rec[size_t(b + nu * (c + nu * d))] = G(V(a), V(b), V(c), V(d));
            put(5 * o + u + a + 1, u3);
        }
        wo1(1, no, nu, t1.data());
        wo1(3, no, nu, fov.data());
        wo2(1, no, nu, t2.data());
    }
};

}  // namespace ccmodel
}  // namespace korvid
