// Spin expectation values, natural orbitals of the total density and semicanonical orbitals,
// against closed forms and products worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "input/contrl.h"
#include "scf/scf.h"
#include "scf/tests/uhf_fixture.h"
#include "scf/uhf.h"

using namespace korvid;
using namespace korvid::uhftest;

namespace {

// Feeds random orbitals, orthonormal in a random overlap metric, to the spin, natural orbital and
// semicanonical routines and checks properties that must hold whatever the numbers are. Densities
// built from these orbitals have known electron counts, so traces, occupations and spin values can
// be predicted. The tests that use dictionary records call fresh_run first, then put the inputs,
// call the routine and read the results back. The natural orbital test also changes the global
// SCFTYP and MPLEVL and resets them at its end.
constexpr int n = 6, l2 = n * (n + 1) / 2;

// The order of the members matters, since q is computed from s. Another seed must keep s positive
// definite, because inverse_sqrt divides by the square roots of its eigenvalues.
struct Metric {
    Mat s = random_sym(n, 21, 1.0);
    Mat q = inverse_sqrt(s, n);
};

// Returns S^2 and leaves Sz in sz. The row offsets in IJPAIR must be filled before the call.
double spin_s2(const Mat& pa, const Mat& pb, const Mat& s, int na, int nb, double& sz) {
    double s2 = 0;
    Mat w(l2), v(n);
    // The packed temporaries live until the call returns, so passing their data pointers is valid.
    spin(sz, s2, pack(pa, n).data(), pack(pb, n).data(), pack(s, n).data(), w.data(), v.data(), IJPAIR.ia.data(), na,
         nb, n, l2);
    return s2;
}

TEST(Spin, ClosedFormsAndOrbitalOverlaps) {
    // This test opens no dictionary through fresh_run, so it fills the packed row offsets itself:
    // row 3 starts after ia[3] = 3 elements.
    for (int i = 1; i <= n; ++i) IJPAIR.ia[i] = i * (i - 1) / 2;
    const Metric m;
    const Mat ca = orbitals(m.q, n, 22), cb = orbitals(m.q, n, 23);
    double sz = 0;
    // ROHF doublet: one open shell over a shared set, S^2 = 3/4.
    EXPECT_NEAR(spin_s2(density(ca, n, 3), density(ca, n, 2), m.s, 3, 2, sz), 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(sz, 0.5);
    // ROHF triplet: S(S+1) = 2.
    EXPECT_NEAR(spin_s2(density(ca, n, 3), density(ca, n, 1), m.s, 3, 1, sz), 2.0, 1e-12);
    // Equal alpha and beta densities with NA = NB: a singlet.
    EXPECT_NEAR(spin_s2(density(ca, n, 2), density(ca, n, 2), m.s, 2, 2, sz), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(sz, 0.0);
    // UHF: Sz(Sz+1) + NB - sum over occupied pairs of <a_i|b_j>^2.
    const int na = 3, nb = 2;
    // Element (i, j) is the overlap of alpha orbital i with beta orbital j, as C_a^T S C_b.
    const Mat ovl = mul(mul(ca, m.s, n, true), cb, n);
    double sum = 0;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) sum += ovl[i + j * n] * ovl[i + j * n];
    // Sz is 0.5, so the first term is 0.75. If the beta space lay inside the alpha space the sum
    // would equal nb and nothing would be added.
    const double expect = 0.5 * 1.5 + nb - sum;
    EXPECT_NEAR(spin_s2(density(ca, n, na), density(cb, n, nb), m.s, na, nb, sz), expect, 1e-12);
    EXPECT_GT(expect, 0.75);  // the spin contamination the test is about
    // No beta electrons: S^2 = Sz(Sz+1) exactly.
    EXPECT_NEAR(spin_s2(density(ca, n, 1), Mat(n * n, 0.0), m.s, 1, 0, sz), 0.75, 1e-12);
}

// Type and perturbation level together decide whether the beta density counts: it is left out only
// in the ROHF row with mplevl 0.
struct NosCase {
    const char* what;
    const char* scftyp;
    int mplevl;
    bool closed;  // beta density equal to the alpha one
    bool beta_added;
};

TEST(UhfNaturalOrbitals, OccupationsAndOrbitalsReproduceTheDensity) {
    const NosCase cases[] = {
        {"closed shell: occupations two and zero", "UHF", 0, true, true},
        {"UHF: total density of both spins", "UHF", 0, false, true},
        {"ROHF without MP2: the alpha density alone", "ROHF", 0, false, false},
        {"ROHF with MP2: both spins", "ROHF", 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run(n);
        WFNOPT.scftyp = Word8(c.scftyp);
        WFNOPT.mplevl = c.mplevl;
        const Metric m;
        // Sharing the orbitals makes both densities identical, so the three occupied ones must
        // come out with occupation 2.
        const Mat ca = orbitals(m.q, n, 24), cb = c.closed ? ca : orbitals(m.q, n, 25);
        const int na = 3, nb = c.closed ? 3 : 2;
        const Mat pa = density(ca, n, na), pb = density(cb, n, nb);
        // With iread 1 the routine takes its densities from records 16 and 20; the overlap in 12
        // and the orthonormalising matrix in 45 complete its input.
        put(pack(pa, n), 16);
        put(pack(pb, n), 20);
        put(pack(m.s, n), 12);
        put(m.q, 45);
        std::vector<double> occ(n), v(8 * n), pt(l2), pw(l2), vec(n * n), q(n * n), w(n * n);
        std::vector<int32_t> iw(n);
        uhfnos(occ.data(), iw.data(), v.data(), pt.data(), pw.data(), vec.data(), q.data(), w.data(), n, n, l2, 1);
        Mat total = pa;
        if (c.beta_added)
            for (size_t k = 0; k < total.size(); ++k) total[k] += pb[k];
        EXPECT_LT(max_abs_diff(pt, pack(total, n)), 1e-12);
        // Ascending when read backwards means decreasing from the first orbital on.
        EXPECT_TRUE(std::is_sorted(occ.rbegin(), occ.rend()));
        const double electrons = c.beta_added ? na + nb : na;
        // The occupations sum to the trace of density times overlap, the electron count: 5 for
        // UHF, 6 for the closed shell, but 3 when only alpha counts.
        EXPECT_NEAR(std::accumulate(occ.begin(), occ.end(), 0.0), electrons, 1e-10);
        if (c.closed) {
            for (int k = 0; k < n; ++k) EXPECT_NEAR(occ[k], k < na ? 2.0 : 0.0, 1e-10) << k;
        }
        // sum_k occ_k v_k v_k^T is the total density; the orbitals are orthonormal.
        Mat rebuilt(n * n, 0.0);
        // Rebuilding the density avoids comparing orbitals directly, whose signs, and mixing among
        // equal occupations, are arbitrary.
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) rebuilt[i + j * n] += occ[k] * vec[i + k * n] * vec[j + k * n];
        EXPECT_LT(max_abs_diff(rebuilt, total), 1e-9);
        const Mat ovl = mul(mul(vec, m.s, n, true), vec, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) EXPECT_NEAR(ovl[i + j * n], i == j ? 1.0 : 0.0, 1e-9);
    }
    WFNOPT.scftyp = Word8("RHF");
    WFNOPT.mplevl = 0;
}

TEST(Semicanonical, SingleExcitationSum) {
    // Packed x of order 3: x(3,1) = 0.2, x(3,2) = -0.1; energies -1, -0.5, 0.5.
    const double x[6] = {0, 0, 0, 0.2, -0.1, 0}, e[3] = {-1, -0.5, 0.5};
    // Orbital 3 is the only unoccupied one. Its gaps are 0.5 + 1 = 1.5 to orbital 1 and 0.5 + 0.5
    // = 1 to orbital 2.
    EXPECT_NEAR(rmpone(x, e, 3, 2, 0, 3), 0.04 / 1.5 + 0.01 / 1.0, 1e-15);
    EXPECT_NEAR(rmpone(x, e, 3, 2, 1, 3), 0.01 / 1.0, 1e-15);  // orbital 1 frozen
    EXPECT_EQ(rmpone(x, e, 3, 2, 2, 3), 0.0);                  // every occupied orbital frozen
    EXPECT_EQ(rmpone(x, e, 3, 3, 0, 4), 0.0);                  // no unoccupied orbital
}

TEST(Semicanonical, BlocksDiagonalSpacesKeptRecordsWritten) {
    fresh_run(n);
    RUNOPT.exetyp = Word8("RUN");
    const Metric m;
    const Mat c = orbitals(m.q, n, 31), fa = random_sym(n, 32, -0.3), fb = random_sym(n, 33, 0.1);
    const int na = 4, nb = 2;
    put(pack(density(c, n, na), n), 16);
    // Read back from the file so that the later check for an untouched record can be exact.
    const Mat d16 = get(l2, 16);
    std::vector<double> w(n * n), e(n), x(n * n), v(8 * n);
    std::vector<int32_t> iv(n);
    rmpfck(pack(fa, n).data(), pack(fb, n).data(), c.data(), na, nb, n, n, l2, n * n, w.data(), e.data(), x.data(),
           v.data(), iv.data(), 0);
    // The original ROHF orbitals are kept here unchanged, as records 15 and 19 receive the
    // semicanonical sets.
    EXPECT_EQ(get(n * n, 61), c);
    EXPECT_EQ(get(l2, 16), d16);
    // Filled after rmpfck has run, because e1 copies the correction out of ONEELC by value.
    struct Spin {
        const char* what;
        const Mat& f;
        int nocc, vrec, erec;
        double e1;
    } spins[] = {{"alpha", fa, na, 15, 17, ONEELC.alpha}, {"beta", fb, nb, 19, 21, ONEELC.beta}};
    for (const auto& s : spins) {
        SCOPED_TRACE(s.what);
        const Mat ws = get(n * n, s.vrec), es = get(n, s.erec);
        // F is diagonal within the occupied and within the unoccupied block, with the stored energies.
        const Mat fm = mul(mul(ws, s.f, n, true), ws, n);
        double e1 = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // True when both orbitals are occupied or both unoccupied. Only those blocks
                // become diagonal; the elements between them remain and supply the correction.
                const bool same = (i < s.nocc) == (j < s.nocc);
                if (i == j)
                    EXPECT_NEAR(fm[i + j * n], es[i], 1e-10);
                else if (same)
                    EXPECT_NEAR(fm[i + j * n], 0.0, 1e-10) << i << "," << j;
                else if (i >= s.nocc)
                    e1 += fm[i + j * n] * fm[i + j * n] / (es[i] - es[j]);
            }
        // The loop adds a pair only with i unoccupied and j occupied, so its mirror element is not
        // counted twice. Both spins have 8 pairs: 2 * 4 and 4 * 2.
        EXPECT_NEAR(s.e1, e1, 1e-10);
        // The occupied space is that of the ROHF orbitals.
        EXPECT_LT(max_abs_diff(density(ws, n, s.nocc), density(c, n, s.nocc)), 1e-10);
    }
    EXPECT_DOUBLE_EQ(ONEELC.total, ONEELC.alpha + ONEELC.beta);
    // Beta is what the caller's energy array holds on return, matching record 21.
    EXPECT_EQ(std::vector<double>(e.begin(), e.end()), get(n, 21));
}

}  // namespace
