// Test fixtures of the determinant CI: random integrals of a given orbital symmetry, a CI space
// with its Hamiltonian from the Slater rules, and its exact eigenpairs.
#pragma once
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "core/eigen.h"

namespace korvid::dettest {

// Builds small CI problems whose answers can be had by brute force. random_integrals fills packed
// integrals that respect the orbital irreps, hamiltonian turns them and a DetSpace into a dense
// matrix, and eigenpairs diagonalises that matrix as the reference for the solvers under test. tri
// and irrep_product fix the conventions used throughout: orbitals, pairs and irreps count from 1,
// so tri(3, 2) = 5 and a vector index needs - 1, while irreps multiply by exclusive or of their
// zero-based numbers, so 3 times 4 gives 2.
inline int tri(int i, int j) { return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i; }
inline int irrep_product(int a, int b) { return ((a - 1) ^ (b - 1)) + 1; }

// h1 is a packed triangle over orbitals, h2 a packed triangle over orbital pairs: three orbitals
// give 6 and 21 elements.
struct Integrals {
    std::vector<double> h1, h2;
};

// One- and two-electron integrals over the orbitals, zero where symmetry forbids them, with a
// diagonal that orders the orbitals.
inline Integrals random_integrals(const std::vector<int32_t>& os, unsigned seed, double scale = 0.3) {
    const int n = int(os.size()), p = n * (n + 1) / 2;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Integrals in{std::vector<double>(size_t(p), 0.0), std::vector<double>(size_t(p) * (p + 1) / 2, 0.0)};
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            if (os[size_t(i - 1)] == os[size_t(j - 1)])
                in.h1[size_t(tri(i, j) - 1)] = (i == j ? -3.0 + 0.4 * i : 0.0) + 0.1 * u(rng);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
            for (int k = 1; k <= n; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int ij = tri(i, j), kl = tri(k, l);
                    // Skipped before the draw, so a unique integral takes one random number;
                    // reordering these tests would change the values that a seed gives.
                    if (kl > ij) continue;
                    const int g = irrep_product(irrep_product(os[size_t(i - 1)], os[size_t(j - 1)]),
                                                irrep_product(os[size_t(k - 1)], os[size_t(l - 1)]));
                    if (g != 1) continue;
                    in.h2[size_t(tri(ij, kl) - 1)] = (i == j && k == l ? 0.6 : 0.0) + scale * 0.2 * u(rng);
                }
    return in;
}

inline std::vector<std::vector<int32_t>> all_strings(int n, int nel) {
    std::vector<std::vector<int32_t>> out;
    const int count = icomb(n, nel);
    std::vector<int32_t> s(static_cast<size_t>(nel));
    for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
    // The strings must come out in the order in which DetSpace numbers them, since hamiltonian
    // looks them up by string number.
    for (int i = 0; i < count; ++i) {
        out.push_back(s);
        advanc(s.data(), nel, n);
    }
    return out;
}

// The Hamiltonian over the stored determinants (ndet x ndet) by the Slater rules.
inline std::vector<double> hamiltonian(const DetSpace& sp, const Integrals& in) {
    const int nd = sp.ndet;
    const auto as = all_strings(sp.nact, sp.na), bs = all_strings(sp.nact, sp.nb);
    std::vector<int> ia(static_cast<size_t>(nd)), ib(static_cast<size_t>(nd));
    for (int a = 1; a <= sp.nstra; ++a)
        for (int b = 1; b <= sp.nstrb; ++b) {
            const int64_t at = sp.at(a, b);
            // A negative address marks a string pair outside the space; for the others ia and ib
            // lead from the zero-based address back to the string numbers.
            if (at >= 0) ia[size_t(at)] = a, ib[size_t(at)] = b;
        }
    std::vector<double> h(size_t(nd) * nd);
    for (int i = 0; i < nd; ++i)
        for (int j = 0; j < nd; ++j) {
            int kind, pair, sign;
            helem(in.h1.data(), in.h2.data(), sp.nact, sp.na, sp.nb, as[size_t(ia[size_t(i)] - 1)].data(),
                  bs[size_t(ib[size_t(i)] - 1)].data(), as[size_t(ia[size_t(j)] - 1)].data(),
                  bs[size_t(ib[size_t(j)] - 1)].data(), 0, i, j, nullptr, h[size_t(i) + size_t(nd) * j], kind, pair,
                  sign);
        }
    return h;
}

// All eigenpairs, ascending; vectors column by column.
inline void eigenpairs(const std::vector<double>& h, int nd, std::vector<double>& e, std::vector<double>& v) {
    std::vector<double> pk;
    // The lower triangle goes in row by row, so h is taken to be symmetric; nd = 3 gives 6
    // elements.
    for (int i = 0; i < nd; ++i)
        for (int j = 0; j <= i; ++j) pk.push_back(h[size_t(i) + size_t(nd) * j]);
    std::vector<double> wrk(size_t(8) * nd);
    std::vector<int> iwrk(static_cast<size_t>(nd));
    e.assign(size_t(nd), 0.0);
    v.assign(size_t(nd) * nd, 0.0);
    int ierr = 0;
    evvrsp(-1, nd, nd, int(pk.size()), nd, pk.data(), wrk.data(), iwrk.data(), e.data(), v.data(), 0, ierr);
}

}  // namespace korvid::dettest
