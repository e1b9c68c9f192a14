// The NEO full CI core: string order, the product-space assembly (a Kronecker sum of the two
// kinds' spectra when the attraction is off), the attraction between product vectors against the
// two kinds' one-particle densities, and the density traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/blas.h"
#include "neo/neoci_core.h"

namespace korvid {
namespace {

using neoci::tri;

// Random integrals with the symmetry of real orbitals: h1 packed, (ij|kl) packed over pairs.
void random_integrals(int n, std::mt19937& rng, std::vector<double>& h1, std::vector<double>& h2) {
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    // Pairs i >= j number n(n+1)/2, and the two-particle integrals are packed again over pairs of
    // pairs: n = 4 gives 10 pairs and 55 integrals. Packing alone gives them their permutational
    // symmetry.
    const int64_t p = int64_t(n) * (n + 1) / 2;
    h1.resize(size_t(p));
    for (double& x : h1) x = u(rng);
    // The diagonal rises by 2 per orbital (0, 2, 4, ...), which spreads the orbital energies
    // beyond the random part of at most 0.5.
    for (int i = 0; i < n; ++i) h1[size_t(tri(i + 1, i + 1) - 1)] += 2.0 * i;
    h2.resize(size_t(p * (p + 1) / 2));
    for (double& x : h2) x = 0.2 * u(rng);
}

// The matrix is taken by value because dsyev overwrites it, and callers go on using theirs. The
// values come back ascending, which the root-by-root comparisons rely on.
std::vector<double> eigenvalues(std::vector<double> a, int n) {
    std::vector<double> w(static_cast<size_t>(n));
    int info = 0, lwork = -1;
    double q = 0;
    dsyev_("N", "L", &n, a.data(), &n, w.data(), &q, &lwork, &info);
    lwork = int(q);
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return w;
}

TEST(NeoCiStrings, LexicalOrderOfTheAscendingLists) {
    // 2 of 4: {1,2} {1,3} {1,4} {2,3} {2,4} {3,4}.
    const std::vector<uint64_t> s = neoci::strings(4, 2);
    // Bit k - 1 stands for orbital k. The order is that of the lists, not of the integers: {1,4} =
    // 9 comes before {2,3} = 6.
    const std::vector<uint64_t> want = {0b0011, 0b0101, 0b1001, 0b0110, 0b1010, 0b1100};
    EXPECT_EQ(s, want);
    // No particles still give one string, the empty one, so a kind without beta particles keeps a
    // nonempty space. Three particles in two orbitals give none.
    EXPECT_EQ(neoci::strings(3, 0), std::vector<uint64_t>{0});
    EXPECT_TRUE(neoci::strings(2, 3).empty());
}

struct SpaceCase {
    const char* what;
    // For electrons and then nuclei: the number of orbitals, of alpha and of beta particles.
    int ne, nae, nbe, nn, nan, nbn;
};
// The product spaces stay small enough for complete diagonalisation: 16 x 3 = 48, 24 x 6 = 144 and
// 3 x 9 = 27 determinants. Between them they cover a single nucleus, two of the same spin and two
// of opposite spin.
const SpaceCase kSpaces[] = {
    {"two electrons, one proton", 4, 1, 1, 3, 1, 0},
    {"three electrons, two alpha protons", 4, 2, 1, 4, 2, 0},
    {"two alpha electrons, an alpha and a beta nucleus", 3, 2, 0, 3, 1, 1},
};

TEST(NeoCiProduct, WithoutAttractionTheSpectrumIsTheKroneckerSum) {
    // The fixed seed makes the integrals, and so any failure, repeatable.
    std::mt19937 rng(7);
    for (const SpaceCase& c : kSpaces) {
        SCOPED_TRACE(c.what);
        const neoci::Kind e = neoci::make_kind(c.ne, c.nae, c.nbe), n = neoci::make_kind(c.nn, c.nan, c.nbn);
        std::vector<double> h1e, h2e, h1n, h2n;
        random_integrals(c.ne, rng, h1e, h2e);
        random_integrals(c.nn, rng, h1n, h2n);
        const std::vector<double> he = neoci::kind_hamiltonian(e, h1e.data(), h2e.data());
        const std::vector<double> hn = neoci::kind_hamiltonian(n, h1n.data(), h2n.data());
        const int64_t de = e.ndet(), dn = n.ndet(), d = de * dn;
        const int64_t n1e = int64_t(c.ne) * (c.ne + 1) / 2, n1n = int64_t(c.nn) * (c.nn + 1) / 2;
        // With zero attraction the Hamiltonian is H_e x 1 + 1 x H_n, whose eigenvalues are all
        // sums of one electronic and one nuclear eigenvalue.
        const std::vector<double> en(size_t(n1e * n1n), 0.0);
        std::vector<double> h(size_t(d * d));
        neoci::product_hamiltonian(e, n, he, hn, en.data(), h.data());
        const std::vector<double> we = eigenvalues(he, int(de)), wn = eigenvalues(hn, int(dn)), w = eigenvalues(h, int(d));
        std::vector<double> sums;
        for (double a : we)
            for (double b : wn) sums.push_back(a + b);
        // The sums come grouped by electronic root and are not ascending: {0, 1} with {0, 3} gives
        // 0, 3, 1, 4. They are sorted to line up with LAPACK's order.
        std::sort(sums.begin(), sums.end());
        for (int64_t k = 0; k < d; ++k) EXPECT_NEAR(w[size_t(k)], sums[size_t(k)], 1e-10) << "root " << k;
    }
}

// For a product vector c = a (electronic) x b (nuclear) the attraction is the contraction of the
// two kinds' one-particle densities with the integrals: -sum (ij|KL) D_e(ij) D_n(KL) over all
// index pairs (off-diagonal pairs counted twice), and the densities trace to the particle counts.
TEST(NeoCiProduct, AttractionOfAProductVectorContractsTheDensities) {
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    for (const SpaceCase& c : kSpaces) {
        SCOPED_TRACE(c.what);
        const neoci::Kind e = neoci::make_kind(c.ne, c.nae, c.nbe), n = neoci::make_kind(c.nn, c.nan, c.nbn);
        const int64_t de = e.ndet(), dn = n.ndet(), d = de * dn;
        const int64_t n1e = int64_t(c.ne) * (c.ne + 1) / 2, n1n = int64_t(c.nn) * (c.nn + 1) / 2;
        std::vector<double> en(static_cast<size_t>(n1e * n1n));
        // Taking absolute values keeps the integrals positive, so the minus sign of the attraction
        // has to come from the Hamiltonian.
        for (double& x : en) x = std::abs(g(rng));
        // Both kinds' own Hamiltonians are zero, leaving the attraction as the only contribution
        // to the energy.
        const std::vector<double> he(size_t(de * de), 0.0), hn(size_t(dn * dn), 0.0);
        std::vector<double> h(size_t(d * d));
        neoci::product_hamiltonian(e, n, he, hn, en.data(), h.data());
        std::vector<double> a(static_cast<size_t>(de)), b(static_cast<size_t>(dn));
        for (double& x : a) x = g(rng);
        for (double& x : b) x = g(rng);
        // Unit norm of both factors gives the product unit norm, without which the densities would
        // not trace to the particle counts.
        auto normalise = [](std::vector<double>& v) {
            double s = 0;
            for (double x : v) s += x * x;
            for (double& x : v) x /= std::sqrt(s);
        };
        normalise(a);
        normalise(b);
        std::vector<double> cv(static_cast<size_t>(d));
        // The electronic determinant runs fastest, at in * de + ie. This must match the ordering
        // of the Hamiltonian and of the density routine, or the comparison would mix up the two
        // kinds.
        for (int64_t in = 0; in < dn; ++in)
            for (int64_t ie = 0; ie < de; ++ie) cv[size_t(in * de + ie)] = b[size_t(in)] * a[size_t(ie)];
        double energy = 0;
        for (int64_t i = 0; i < d; ++i)
            for (int64_t k = 0; k < d; ++k) energy += cv[size_t(i)] * h[size_t(i + d * k)] * cv[size_t(k)];
        std::vector<double> dne(static_cast<size_t>(n1e)), dnn(static_cast<size_t>(n1n));
        neoci::densities(e, n, cv.data(), dne.data(), dnn.data());
        double want = 0;
        for (int i = 1; i <= c.ne; ++i)
            for (int j = 1; j <= i; ++j)
                for (int k = 1; k <= c.nn; ++k)
                    for (int l = 1; l <= k; ++l) {
                        // The loops visit each packed pair once, so an off-diagonal pair stands
                        // for two index orders: (21|31) has weight 2 x 2 = 4 and (11|31) has
                        // weight 2.
                        const double w = (i == j ? 1.0 : 2.0) * (k == l ? 1.0 : 2.0);
                        // In the integral array the electronic pair runs fastest and the nuclear
                        // pair is the outer index with stride n1e.
                        want -= w * en[size_t(tri(i, j) - 1 + n1e * (tri(k, l) - 1))] * dne[size_t(tri(i, j) - 1)] *
                                dnn[size_t(tri(k, l) - 1)];
                    }
        EXPECT_NEAR(energy, want, 1e-12);
        double te = 0, tn = 0;
        for (int i = 1; i <= c.ne; ++i) te += dne[size_t(tri(i, i) - 1)];
        for (int k = 1; k <= c.nn; ++k) tn += dnn[size_t(tri(k, k) - 1)];
        // The densities are summed over spin, so each trace is the alpha plus beta count of its
        // kind.
        EXPECT_NEAR(te, c.nae + c.nbe, 1e-12);
        EXPECT_NEAR(tn, c.nan + c.nbn, 1e-12);
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The iterative solver against LAPACK's complete diagonalisation, on a product-space Hamiltonian
// with near-degenerate roots (spin multiplets of the electrons and an attraction that mixes).
TEST(NeoCiProduct, IterativeRootsEqualTheCompleteDiagonalisation) {
    std::mt19937 rng(3);
    // The space has 10 x 10 electronic and 4 nuclear determinants, 400 in all, of which the six
    // lowest roots are sought.
    const neoci::Kind e = neoci::make_kind(5, 2, 2), n = neoci::make_kind(4, 1, 0);
    std::vector<double> h1e, h2e, h1n, h2n;
    random_integrals(5, rng, h1e, h2e);
    random_integrals(4, rng, h1n, h2n);
    const std::vector<double> he = neoci::kind_hamiltonian(e, h1e.data(), h2e.data());
    // A single proton has no partner of its own kind, so no two-particle integrals are passed.
    const std::vector<double> hn = neoci::kind_hamiltonian(n, h1n.data(), nullptr);
    std::uniform_real_distribution<double> u(0.0, 0.3);
    // The sizes are the packed pairs of 5 electronic and 4 nuclear orbitals, 15 and 10.
    std::vector<double> en(15 * 10);
    for (double& x : en) x = u(rng);
    const int64_t d = e.ndet() * n.ndet();
    std::vector<double> h(size_t(d * d));
    neoci::product_hamiltonian(e, n, he, hn, en.data(), h.data());
    const int nroots = 6;
    std::vector<double> eig(nroots), vec(size_t(d) * nroots);
    // ASSERT ends the test when the solver does not converge, since the comparisons below would
    // then be against unfinished roots.
    ASSERT_TRUE(neoci::lowest_roots(h.data(), d, nroots, 1e-9, 300, eig.data(), vec.data()));
    const std::vector<double> all = eigenvalues(h, int(d));
    // The bound on the values can be tighter than the one on the residuals below, because the
    // error of a Rayleigh quotient is of second order in the error of its vector.
    for (int k = 0; k < nroots; ++k) EXPECT_NEAR(eig[size_t(k)], all[size_t(k)], 1e-12) << "root " << k;
    // Each vector is an eigenvector: |H x - e x| small.
    for (int k = 0; k < nroots; ++k) {
        double r2 = 0;
        for (int64_t i = 0; i < d; ++i) {
            // Vectors are stored one after another, d elements each. The residual is independent
            // of a vector's sign and of the choice of basis within a degenerate level, where
            // comparing with LAPACK's vectors element by element would fail.
            double s = -eig[size_t(k)] * vec[size_t(k * d + i)];
            for (int64_t j = 0; j < d; ++j) s += h[size_t(i + d * j)] * vec[size_t(k * d + j)];
            r2 += s * s;
        }
        EXPECT_LT(std::sqrt(r2), 1e-8) << "root " << k;
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The products of the operator that never forms the matrix equal those of the matrix, in each
// kind of space (two alpha nuclei bring nuclear pairs coupled by replacements of either spin).
TEST(NeoCiProduct, OperatorProductsEqualTheMatrixProducts) {
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (const SpaceCase& c : kSpaces) {
        SCOPED_TRACE(c.what);
        const neoci::Kind e = neoci::make_kind(c.ne, c.nae, c.nbe), n = neoci::make_kind(c.nn, c.nan, c.nbn);
        std::vector<double> h1e, h2e, h1n, h2n;
        random_integrals(c.ne, rng, h1e, h2e);
        random_integrals(c.nn, rng, h1n, h2n);
        const std::vector<double> he = neoci::kind_hamiltonian(e, h1e.data(), h2e.data());
        const std::vector<double> hn = neoci::kind_hamiltonian(n, h1n.data(), h2n.data());
        const int64_t n1e = int64_t(c.ne) * (c.ne + 1) / 2, n1n = int64_t(c.nn) * (c.nn + 1) / 2;
        std::vector<double> en(static_cast<size_t>(n1e * n1n));
        for (double& x : en) x = std::abs(g(rng));
        const int64_t d = e.ndet() * n.ndet();
        std::vector<double> h(size_t(d * d));
        neoci::product_hamiltonian(e, n, he, hn, en.data(), h.data());
        const neoci::ProductOperator op(e, n, he, hn, en.data());
        // Two vectors are handed over in one call, the second starting at element d, so the test
        // also covers the stepping from one vector to the next.
        std::vector<double> x(size_t(2 * d)), y(size_t(2 * d));
        for (double& v : x) v = g(rng);
        op.apply(x.data(), y.data(), 2);
        for (int v = 0; v < 2; ++v)
            for (int64_t i = 0; i < d; ++i) {
                double s = 0;
                // The reference is the plain product with the assembled matrix, formed row by row.
                for (int64_t j = 0; j < d; ++j) s += h[size_t(i + d * j)] * x[size_t(v * d + j)];
                EXPECT_NEAR(y[size_t(v * d + i)], s, 1e-11) << "vector " << v << " row " << i;
            }
        // The operator supplies its diagonal separately from apply, so it needs its own
        // comparison.
        for (int64_t i = 0; i < d; ++i) EXPECT_NEAR(op.diagonal()[size_t(i)], h[size_t(i + d * i)], 1e-12);
    }
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// The densities the NEO-MCSCF orbital step reads give back the energy of the vector: for a
// normalised c over a space of one proton, <c|H|c> = sum h gamma + 1/2 sum Gamma (tu|vw)
// + sum h_n D - sum Gamma_en (tu|KL) over all index orderings; and they have their traces.
TEST(NeoCiMcscfDensities, ReproduceTheEnergyAndTheTraces) {
    std::mt19937 rng(13);
    std::normal_distribution<double> g(0.0, 1.0);
    const int ne = 4, nn = 3;
    // Three electrons, two alpha and one beta, give pairs of like and of unlike spin, so both
    // enter the two-particle density. The space has 24 x 3 = 72 determinants.
    const neoci::Kind e = neoci::make_kind(ne, 2, 1), n = neoci::make_kind(nn, 1, 0);
    std::vector<double> h1e, h2e, h1n, h2n;
    random_integrals(ne, rng, h1e, h2e);
    random_integrals(nn, rng, h1n, h2n);
    const int64_t n1e = ne * (ne + 1) / 2, n1n = nn * (nn + 1) / 2;
    std::vector<double> en(static_cast<size_t>(n1e * n1n));
    for (double& x : en) x = std::abs(g(rng));
    const std::vector<double> he = neoci::kind_hamiltonian(e, h1e.data(), h2e.data());
    const std::vector<double> hn = neoci::kind_hamiltonian(n, h1n.data(), nullptr);
    const int64_t d = e.ndet() * n.ndet();
    std::vector<double> h(size_t(d * d));
    neoci::product_hamiltonian(e, n, he, hn, en.data(), h.data());
    std::vector<double> c(static_cast<size_t>(d));
    double norm = 0;
    // The norm is accumulated after the assignment, within the same pass, so it belongs to the new
    // random values.
    for (double& x : c) x = g(rng), norm += x * x;
    for (double& x : c) x /= std::sqrt(norm);
    double want = 0;
    for (int64_t i = 0; i < d; ++i)
        for (int64_t k = 0; k < d; ++k) want += c[size_t(i)] * h[size_t(i + d * k)] * c[size_t(k)];
    // The sizes follow the packing: 10 electronic pairs, 55 pairs of pairs, 6 nuclear pairs and 10
    // x 6 = 60 mixed elements.
    std::vector<double> g1(static_cast<size_t>(n1e), 0.0), g2(size_t(n1e * (n1e + 1) / 2), 0.0),
        dn(static_cast<size_t>(n1n), 0.0), gen(static_cast<size_t>(n1e * n1n), 0.0);
    neoci::mcscf_densities(e, n, c.data(), 1.0, g1.data(), g2.data(), dn.data(), gen.data());
    auto w = [](int i, int j) { return i == j ? 1.0 : 2.0; };
    double energy = 0;
    for (int i = 1; i <= ne; ++i)
        for (int j = 1; j <= i; ++j) {
            const int64_t ij = tri(i, j);
            energy += w(i, j) * h1e[size_t(ij - 1)] * g1[size_t(ij - 1)];
            // kl runs over all pairs, not only those up to ij, so (ij|kl) and (kl|ij) are both
            // added although they share one packed element. The factor 1/2 belongs to this full
            // sum.
            for (int k = 1; k <= ne; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int64_t kl = tri(k, l);
                    energy += 0.5 * w(i, j) * w(k, l) * h2e[size_t(tri(ij, kl) - 1)] * g2[size_t(tri(ij, kl) - 1)];
                }
            for (int k = 1; k <= nn; ++k)
                for (int l = 1; l <= k; ++l) {
                    const int64_t kl = tri(k, l) - 1;
                    // The mixed density is contracted with a minus sign, as the attraction enters
                    // the Hamiltonian, and uses the same layout as the integrals with the
                    // electronic pair fastest.
                    energy -= w(i, j) * w(k, l) * en[size_t(ij - 1 + n1e * kl)] * gen[size_t(ij - 1 + n1e * kl)];
                }
        }
    for (int k = 1; k <= nn; ++k)
        for (int l = 1; l <= k; ++l) energy += w(k, l) * h1n[size_t(tri(k, l) - 1)] * dn[size_t(tri(k, l) - 1)];
    EXPECT_NEAR(energy, want, 1e-12);
    double t1 = 0, t2 = 0, ten = 0, tn = 0;
    for (int i = 1; i <= ne; ++i) {
        t1 += g1[size_t(tri(i, i) - 1)];
        // Summing Gamma(ii|kk) over all i and k, i = k included, counts ordered pairs of distinct
        // electrons: 3 x 2 = 6. This normalisation goes with the factor 1/2 in the energy.
        for (int k = 1; k <= ne; ++k) t2 += g2[size_t(tri(tri(i, i), tri(k, k)) - 1)];
        for (int k = 1; k <= nn; ++k) ten += gen[size_t(tri(i, i) - 1 + n1e * (tri(k, k) - 1))];
    }
    for (int k = 1; k <= nn; ++k) tn += dn[size_t(tri(k, k) - 1)];
    EXPECT_NEAR(t1, 3.0, 1e-12);         // electrons
    EXPECT_NEAR(t2, 3.0 * 2.0, 1e-12);   // N(N-1)
    EXPECT_NEAR(tn, 1.0, 1e-12);         // the proton
    EXPECT_NEAR(ten, 3.0 * 1.0, 1e-12);  // N_e N_n
}

}  // namespace
}  // namespace korvid
