// The McMurchie-Davidson tables against the program's own one-electron integrals and libint2's
// electron-repulsion integrals, shells s to g, and the Boys function against its series.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/boys.h"
#include "integrals/tests/libint_map.h"
#include "integrals/tests/libint_ref.h"
#include "integrals/tests/shell_fixture.h"
#include "nmr/mcmd.h"
#include "nmr/nmr_internal.h"

namespace korvid {
namespace {

// Three centres, contracted and single-primitive shells, an L shell, s to g.
int md_basis() {
    // Each shell lists its centre, a type code, exponents and coefficients. Code 0 is the L shell,
    // the one entry that fills the second coefficient list, for its p part; codes 1 to 5 are s to
    // g. The result is the number of basis functions.
    return testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                                 {{1, 1, {130.7, 23.81, 6.444}, {0.1543, 0.5353, 0.4446}, {}},
                                  {1, 0, {3.7749, 0.8786, 0.2249}, {-0.1193, -0.1609, 1.1435}, {0.0690, 0.3164, 0.7443}},
                                  {1, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                                  {2, 2, {5.956, 1.707, 0.5314}, {0.2433, 0.5817, 0.4318}, {}},
                                  {2, 4, {0.761}, {1.0}, {}},
                                  {3, 5, {1.2, 0.35}, {0.4, 0.7}, {}},
                                  {3, 1, {0.4446, 0.122}, {0.478, 0.501}, {}}});
}

// A view of one shell in the global basis tables. The pointer c refers to the coordinates in
// INFOA, so a view must not outlive the basis it was taken from. For s to g, type - 1 is the
// angular momentum; loc is the 1-based number of the shell's first function.
struct Shell1 {
    int kmin, kmax, loc, start, ng, type;
    const double* c;
};
Shell1 shell1(int s) {
    return {NSHEL.kmin[s], NSHEL.kmax[s], NSHEL.kloc[s], NSHEL.kstart[s], NSHEL.kng[s], NSHEL.ktype[s],
            INFOA.c[size_t(NSHEL.katom[s])].data()};
}

// Overlap and nuclear-attraction matrices (full, n x n) built from E and R alone.
void md_one_electron(int n, std::vector<double>& s, std::vector<double>& v) {
    s.assign(size_t(n) * n, 0.0);
    v.assign(size_t(n) * n, 0.0);
    const bool norm = md_normalised();
    std::vector<double> e(MD_EDIM), r(static_cast<size_t>(MD_RSIZE)), f(32);
    // Both loops cover all shells, so (a, b) and (b, a) are computed separately and neither half
    // of the matrix is filled in by symmetry.
    for (int a = 1; a <= NSHEL.nshell; ++a)
        for (int b = 1; b <= NSHEL.nshell; ++b) {
            const Shell1 A = shell1(a), B = shell1(b);
            const double ab[3] = {A.c[0] - B.c[0], A.c[1] - B.c[1], A.c[2] - B.c[2]};
            for (int pa = A.start; pa < A.start + A.ng; ++pa)
                for (int pb = B.start; pb < B.start + B.ng; ++pb) {
                    const double x = NSHEL.ex[pa], y = NSHEL.ex[pb], p = x + y;
                    double k[3];
                    // eab must come first: it puts the Gaussian prefactor of each axis into k, and
                    // recurs builds the E table of the primitive pair from it. The table reaches
                    // the highest angular momentum of both shells, so one call serves all
                    // component pairs below.
                    eab(k, x, y, ab[0] * ab[0], ab[1] * ab[1], ab[2] * ab[2]);
                    recurs(k, x, y, ab[0], ab[1], ab[2], A.type - 1, B.type - 1, e.data());
                    for (int ci = A.kmin; ci <= A.kmax; ++ci)
                        for (int cj = B.kmin; cj <= B.kmax; ++cj) {
                            int i[3], j[3];
                            getklm(ci, i[0], i[1], i[2]);
                            getklm(cj, j[0], j[1], j[2]);
                            const double co = md_coef(ci, pa, norm) * md_coef(cj, pb, norm);
                            // Row-major and zero-based, while loc counts from 1: with loc = 5 the
                            // shell's second function (ci = kmin + 1) lands in row 5 + 1 - 1 = 5.
                            const size_t at = size_t(A.loc + ci - A.kmin - 1) * n + (B.loc + cj - B.kmin - 1);
                            // Only the E coefficients with t = 0 enter, since Hermite Gaussians of
                            // higher order integrate to zero over all space. The += carries out
                            // the contraction over primitive pairs.
                            s[at] += co * std::pow(M_PI / p, 1.5) * e[md_e(0, 0, i[0], j[0])] *
                                     e[md_e(1, 0, i[1], j[1])] * e[md_e(2, 0, i[2], j[2])];
                        }
                    for (int c = 1; c <= INFOA.nat; ++c) {
                        double pc[3];
                        // Vector from nucleus c to the centre of the Gaussian product, which is
                        // the mean of A and B weighted by the exponents.
                        for (int d = 0; d < 3; ++d) pc[d] = (x * A.c[d] + y * B.c[d]) / p - INFOA.c[size_t(c)][size_t(d)];
                        // The sum of the two angular momenta is the highest order needed of the
                        // Boys function and the R table: a d shell with a g shell gives 3 + 5 - 2
                        // = 6.
                        const int l = A.type + B.type - 2;
                        // The Boys values up to order l have to be in f before rnlm turns them
                        // into the R table for this nucleus.
                        foftj(l, p * (pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]), f.data());
                        rnlm(l, pc[0], pc[1], pc[2], p, f.data(), r.data());
                        for (int ci = A.kmin; ci <= A.kmax; ++ci)
                            for (int cj = B.kmin; cj <= B.kmax; ++cj) {
                                int i[3], j[3];
                                getklm(ci, i[0], i[1], i[2]);
                                getklm(cj, j[0], j[1], j[2]);
                                double sum = 0.0;
                                // Along each axis a product of powers i and j expands into Hermite
                                // orders 0 to i + j, so these bounds take in the whole expansion
                                // and t + u + w never exceeds l.
                                for (int t = 0; t <= i[0] + j[0]; ++t)
                                    for (int u = 0; u <= i[1] + j[1]; ++u)
                                        for (int w = 0; w <= i[2] + j[2]; ++w)
                                            sum += e[md_e(0, t, i[0], j[0])] * e[md_e(1, u, i[1], j[1])] *
                                                   e[md_e(2, w, i[2], j[2])] * r[md_r(t, u, w, 0)];
                                const double co = md_coef(ci, pa, norm) * md_coef(cj, pb, norm);
                                const size_t at = size_t(A.loc + ci - A.kmin - 1) * n + (B.loc + cj - B.kmin - 1);
                                // The minus sign makes this an attraction, so the matrix can be
                                // compared directly with H - T.
                                v[at] -= INFOA.zan[size_t(c)] * 2.0 * M_PI / p * co * sum;
                            }
                    }
                }
        }
}

class McMurchieDavidson : public ::testing::TestWithParam<int> {
  protected:
    // Basis and options live in globals shared by all tests, so each test resets them and builds
    // its own basis. The parameter sets both normalisation flags together.
    void SetUp() override {
        OUTPUT = Output{};
        OUTPUT.normf = GetParam();
        OUTPUT.normp = GetParam();
        PAR = Par{};
        n_ = md_basis();
    }
    int n_ = 0;
};

// Overlap and bare-nucleus matrices (H - T) of the program's own integral route, element by element.
TEST_P(McMurchieDavidson, OneElectronMatricesMatchTheProgramsOwn) {
    const int64_t l2 = int64_t(n_) * (n_ + 1) / 2;
    std::vector<double> h(static_cast<size_t>(l2)), s(static_cast<size_t>(l2)), t(static_cast<size_t>(l2));
    // The reference matrices come back as packed triangles of l2 elements, whereas md_one_electron
    // returns full squares.
    one_electron_matrices(h.data(), s.data(), t.data(), nullptr, l2);
    std::vector<double> ms, mv;
    md_one_electron(n_, ms, mv);
    for (int i = 1; i <= n_; ++i)
        for (int j = 1; j <= n_; ++j) {
            const size_t at = size_t(i - 1) * n_ + (j - 1);
            const int64_t p = l2_pos(i, j);
            // Elements (i, j) and (j, i) are both checked against one packed element, which also
            // tests the symmetry of the table route. The tolerance is absolute for values up to 1
            // and relative above.
            EXPECT_NEAR(ms[at], s[p], 1e-12 * std::max(1.0, std::fabs(s[p]))) << "S " << i << " " << j;
            const double vref = h[p] - t[p];
            EXPECT_NEAR(mv[at], vref, 1e-12 * std::max(1.0, std::fabs(vref))) << "V " << i << " " << j;
        }
}

// The ordinary set of every ordered shell quartet against libint2: contracted s, L, d and g
// shells on three centres.
TEST(McMurchieDavidsonRepulsion, EveryOrderedQuartetMatchesLibint) {
    OUTPUT = Output{};
    PAR = Par{};
    const int n_ = testing_shells::build({{6, 0.1, -0.2, 0.3}, {7, 1.9, 0.7, -1.1}, {1, -1.3, 1.6, 1.2}},
                                         {{1, 1, {23.81, 6.444}, {0.5353, 0.4446}, {}},
                                          {2, 0, {3.7749, 0.8786}, {-0.1193, 1.1435}, {0.0690, 0.7443}},
                                          {3, 3, {1.097, 0.318}, {0.6, 0.5}, {}},
                                          {1, 5, {0.9}, {1.0}, {}}});
    // libint needs its static data set up before an engine is built or used.
    korvid::libint_ref::initialize();
    const testing_shells::Mapped m = testing_shells::map_basis();
    int maxl = 0;
    size_t maxp = 0;
    // The engine is given its limits at construction, so the highest angular momentum and the
    // longest contraction are collected first.
    for (const auto& s : m.shells) {
        maxl = std::max(maxl, s.contr[0].l);
        maxp = std::max(maxp, s.alpha.size());
    }
    // Derivative order 0 asks for the plain repulsion integrals. The tiny precision keeps libint's
    // screening far below the 1e-12 tolerance of the comparison.
    libint_ref::Engine engine(libint_ref::Operator::coulomb, maxp, maxl, 0, 1e-30);
    // Full n^4 reference in the program's order.
    const int n = n_;
    std::vector<double> ref(static_cast<size_t>(n) * n * n * n, 0.0);
    const size_t ns = m.shells.size();
    for (size_t a = 0; a < ns; ++a)
        for (size_t b = 0; b < ns; ++b)
            for (size_t c = 0; c < ns; ++c)
                for (size_t d = 0; d < ns; ++d) {
                    engine.compute(m.shells[a], m.shells[b], m.shells[c], m.shells[d]);
                    const double* v = engine.results()[0];
                    const int n1 = int(m.shells[a].size()), n2 = int(m.shells[b].size()), n3 = int(m.shells[c].size()),
                              n4 = int(m.shells[d].size());
                    for (int f1 = 0; f1 < n1; ++f1)
                        for (int f2 = 0; f2 < n2; ++f2)
                            for (int f3 = 0; f3 < n3; ++f3)
                                for (int f4 = 0; f4 < n4; ++f4) {
                                    const int g[4] = {m.shell_first[a] + f1, m.shell_first[b] + f2,
                                                      m.shell_first[c] + f3, m.shell_first[d] + f4};
                                    double fac = 1.0;
                                    size_t pos = 0;
                                    // Running from the last index to the first makes the first
                                    // function the fastest: with n = 10 and mapped positions 1, 2,
                                    // 3, 4 the loop gives 4, 43, 432, 4321. The comparison below
                                    // must form pos in the same order. Both the position and the
                                    // factor of each function come from the map, since the two
                                    // programs differ in function order and normalisation.
                                    for (int x = 3; x >= 0; --x) {
                                        pos = pos * n + size_t(m.to_korvid[g[x]]);
                                        fac *= m.factor[g[x]];
                                    }
                                    // libint returns a null pointer for a shell set it has
                                    // screened out entirely, which counts as zeros here. Within a
                                    // set the last function runs fastest.
                                    ref[pos] = (v ? v[((f1 * n2 + f2) * n3 + f3) * n4 + f4] : 0.0) * fac;
                                }
                }
    korvid::libint_ref::finalize();
    std::vector<double> block;
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= NSHEL.nshell; ++jj)
            for (int kk = 1; kk <= NSHEL.nshell; ++kk)
                for (int ll = 1; ll <= NSHEL.nshell; ++ll) {
                    // The quartets are taken in every order, so no permutation symmetry of the
                    // integrals is assumed.
                    giao_quartet(ii, jj, kk, ll, block);
                    const int sh[4] = {ii, jj, kk, ll};
                    int nc[4];
                    for (int x = 0; x < 4; ++x) nc[x] = NSHEL.kmax[sh[x]] - NSHEL.kmin[sh[x]] + 1;
                    for (int a = 0; a < nc[0]; ++a)
                        for (int b = 0; b < nc[1]; ++b)
                            for (int c = 0; c < nc[2]; ++c)
                                for (int d = 0; d < nc[3]; ++d) {
                                    // kloc is 1-based, hence the -1 in each term, while the mapped
                                    // positions used for ref already count from 0.
                                    const size_t pos = size_t(NSHEL.kloc[ii] + a - 1) +
                                                       size_t(n) * (NSHEL.kloc[jj] + b - 1 +
                                                                    size_t(n) * (NSHEL.kloc[kk] + c - 1 +
                                                                                 size_t(n) * (NSHEL.kloc[ll] + d - 1)));
                                    // The block runs the opposite way to ref, with the last
                                    // shell's function fastest. The ordinary integrals stand at
                                    // its front, so no set offset is added.
                                    const double got = block[size_t(((a * nc[1] + b) * nc[2] + c) * nc[3] + d)];
                                    // ASSERT ends the test at the first mismatch, where EXPECT
                                    // could report a failure for each of the n^4 elements.
                                    ASSERT_NEAR(got, ref[pos], 1e-12 * std::max(1.0, std::fabs(ref[pos])))
                                        << ii << jj << kk << ll << " " << a << b << c << d;
                                }
                }
}

INSTANTIATE_TEST_SUITE_P(Normalisation, McMurchieDavidson, ::testing::Values(0, 1));

// F_m(T) for orders to 24 against the extended-precision series, on both sides of the range
// boundaries of the evaluator.
TEST(BoysFunction, MatchesTheSeriesAcrossRanges) {
    // The pairs 11.999 and 12.0, and 35.9 and 36.0, straddle two boundaries. The values around
    // 1e-9 do the same for the switch to the leading term.
    const double ts[] = {0.0, 5e-10, 1e-9, 1e-6, 1e-3, 0.3, 2.0, 7.5, 11.999, 12.0, 15.0, 18.0, 24.0, 35.9, 36.0, 60.0};
    double f[25];
    for (double t : ts) {
        foftj(24, t, f);
        for (int m = 0; m <= 24; ++m) {
            // Below 1e-9 the leading term alone, exactly.
            if (t < 1e-9) {
                // Exact equality applies to 0.0 and 5e-10 only; 1e-9 itself already goes to the
                // series. For m = 2 the expected value is 1/5.
                EXPECT_EQ(f[m], 1.0 / (2 * m + 1)) << "T=" << t << " m=" << m;
                continue;
            }
            const double ref = double(ftmval((long double)t, m));
            // The tolerance scales with the reference because high orders at large T are tiny, and
            // an absolute bound would accept even a zero there.
            EXPECT_NEAR(f[m], ref, 2e-14 * ref) << "T=" << t << " m=" << m;
        }
    }
}

TEST(BoysFunction, IncompleteGammaSeries) {
    // gamma(1/2, x) = sqrt(pi) erf(sqrt x); gamma(1, x) = 1 - exp(-x).
    for (double x : {1e-6, 0.5, 3.0, 9.0}) {
        EXPECT_NEAR(gamin(0.5, x), std::sqrt(M_PI) * std::erf(std::sqrt(x)), 1e-11) << x;
        EXPECT_NEAR(gamin(1.0, x), 1.0 - std::exp(-x), 1e-11) << x;
    }
}

TEST(HermiteTables, SinglePairOfSFunctionsHoldsOnlyThePrefactor) {
    // The array e starts uninitialised, so the zero checks below also require recurs to clear the
    // whole table, not just the entries it computes.
    double k[3], e[MD_EDIM];
    // eab takes the squared distances 0.25, 1 and 4 of the separations 0.5, -1 and 2 that are
    // passed to recurs.
    eab(k, 0.7, 1.3, 0.25, 1.0, 4.0);
    recurs(k, 0.7, 1.3, 0.5, -1.0, 2.0, 0, 0, e);
    for (int n = 0; n < MD_EDIM; ++n) {
        bool head = false;
        for (int c = 0; c < 3; ++c) head = head || n == md_e(c, 0, 0, 0);
        if (!head) {
            EXPECT_EQ(e[n], 0.0) << n;
        }
    }
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(e[md_e(c, 0, 0, 0)], k[c]);
    // Exponent product over exponent sum, times the squared distance: 0.91 / 2 * 4 = 1.82, so the
    // z prefactor is exp(-1.82).
    EXPECT_DOUBLE_EQ(k[2], std::exp(-0.7 * 1.3 / 2.0 * 4.0));
}

TEST(HermiteTables, ComponentFactorsAreTheCartesianNorms) {
    // The 35 components are those of s, p, d, f and g: 1 + 3 + 6 + 10 + 15.
    for (int c = 1; c <= 35; ++c) EXPECT_NEAR(md_component_factor(c), component_norm(c), 1e-13) << c;
}

}  // namespace
}  // namespace korvid
