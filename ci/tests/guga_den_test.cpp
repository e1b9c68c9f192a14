// The GUGA densities against the densities of the same CI vector expanded in Slater determinants:
// the one-particle density of the one-particle loops, over tables of every kind (open shells,
// excitation limits, external spaces, interacting spaces, symmetry of the levels).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ci/guga.h"
#include "ci/guga_internal.h"
#include "ci/tests/guga_dets.h"
#include "ci/tests/guga_fixture.h"

using namespace korvid;
using korvid::test::annihilate;
using korvid::test::create;
using korvid::test::CsfExpansion;
using korvid::test::expand_csfs;
using korvid::test::GugaRun;

namespace {

// A normalised random CI vector.
std::vector<double> random_vector(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> c(static_cast<size_t>(n));
    double s = 0;
    for (double& x : c) {
        x = u(rng);
        s += x * x;
    }
    for (double& x : c) x /= std::sqrt(s);
    return c;
}

// The determinant coefficients of a CSF vector.
std::vector<double> det_vector(const CsfExpansion& ex, const std::vector<double>& c) {
    std::vector<double> v(ex.dets.size(), 0.0);
    for (size_t k = 0; k < c.size(); ++k)
        for (auto [j, cj] : ex.expand[k]) v[size_t(j)] += c[k] * cj;
    return v;
}

// gamma(p, q) = sum over spins of <psi| a+(p s) a(q s) |psi>, over levels 1..n (p, q from 1).
std::vector<double> reference_dm1(const CsfExpansion& ex, const std::vector<double>& v, int n) {
    std::vector<double> g(size_t(n) * n, 0.0);
    for (size_t j = 0; j < ex.dets.size(); ++j) {
        if (v[j] == 0.0) continue;
        for (int sp = 0; sp < 2; ++sp)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) {
                    uint64_t b = ex.dets[j];
                    int sign = 1;
                    if (!annihilate(b, sp * n + q - 1, sign) || !create(b, sp * n + p - 1, sign)) continue;
                    auto it = ex.index.find(b);
                    if (it == ex.index.end()) continue;
                    g[size_t(p - 1) * n + (q - 1)] += sign * v[size_t(it->second)] * v[j];
                }
    }
    return g;
}

class Densities : public GugaRun {
  protected:
    // The one-particle density of a random vector of the table on DRTFILE against the reference.
    void compare_dm1(const std::string& what, int mult, unsigned seed) {
        DrtTables d;
        read_drt(CIFILS.nft11, d);
        const int n = d.norbs;
        const std::vector<double> c = random_vector(d.nwks, seed);
        std::vector<double> dm1(size_t(n) * (n + 1) / 2, 0.0);
        guga_dm1(d, c.data(), dm1.data());
        const CsfExpansion ex = expand_csfs(d, mult);
        const std::vector<double> g = reference_dm1(ex, det_vector(ex, c), n);
        double worst = 0, trace = 0;
        int wi = 0, wj = 0;
        for (int i = 1; i <= n; ++i) {
            trace += dm1[size_t(i * (i - 1) / 2 + i - 1)];
            for (int j = 1; j <= i; ++j) {
                const double e = std::fabs(dm1[size_t(i * (i - 1) / 2 + j - 1)] - g[size_t(i - 1) * n + (j - 1)]);
                if (e > worst) worst = e, wi = i, wj = j;
                // The reference is symmetric; the loops give the lower triangle.
                EXPECT_NEAR(g[size_t(i - 1) * n + (j - 1)], g[size_t(j - 1) * n + (i - 1)], 1e-12) << what;
            }
        }
        EXPECT_LT(worst, 1e-12) << what << ": element " << wi << "," << wj << " loops "
                                << dm1[size_t(wi * (wi - 1) / 2 + wj - 1)] << " reference "
                                << g[size_t(wi - 1) * n + (wj - 1)] << " (" << d.nwks << " CSFs)";
        EXPECT_NEAR(trace, INFOA.ne - 2 * d.ncore, 1e-12) << what;
    }
};

TEST_F(Densities, OneParticleDensityEqualsTheDeterminantExpansion) {
    struct Case {
        const char* name;
        int nbf, ne, mult;
        const char* cidrt;
    };
    const Case cases[] = {
        {"two electrons in two orbitals", 2, 2, 1, " $CIDRT FORS=.T. NDOC=1 NVAL=1 $END"},
        {"FORS(6,5) singlet", 5, 6, 1, " $CIDRT FORS=.T. NDOC=3 NVAL=2 $END"},
        {"triplet FORS", 5, 4, 3, " $CIDRT FORS=.T. NDOC=1 NALP=2 NVAL=2 $END"},
        {"doublet CISD", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 $END"},
        {"quartet", 5, 5, 4, " $CIDRT FORS=.T. NDOC=1 NALP=3 NVAL=1 $END"},
        {"closed-shell CISD", 7, 4, 1, " $CIDRT IEXCIT=2 NDOC=2 NVAL=5 $END"},
        {"CISDT", 6, 6, 1, " $CIDRT IEXCIT=3 NDOC=3 NVAL=3 $END"},
        {"open-shell singlet pair", 5, 4, 1, " $CIDRT IEXCIT=2 NDOC=1 NAOS=1 NBOS=1 NVAL=2 $END"},
        {"FOCI", 6, 4, 1, " $CIDRT FOCI=.T. NDOC=2 NVAL=1 NEXT=3 $END"},
        {"SOCI", 7, 4, 1, " $CIDRT SOCI=.T. NDOC=2 NVAL=1 NEXT=4 $END"},
        {"SOCI doublet", 6, 3, 2, " $CIDRT SOCI=.T. NDOC=1 NALP=1 NVAL=1 NEXT=3 $END"},
        {"interacting space, doublet", 6, 5, 2, " $CIDRT IEXCIT=2 NDOC=2 NALP=1 NVAL=3 INTACT=.T. $END"},
        {"interacting space, triplet", 7, 6, 3, " $CIDRT IEXCIT=2 NDOC=2 NALP=2 NVAL=3 INTACT=.T. $END"},
        {"frozen core outside the table", 6, 6, 1, " $CIDRT IEXCIT=2 NFZC=1 NDOC=2 NVAL=3 $END"},
    };
    unsigned seed = 17;
    for (const Case& c : cases) {
        molecule(c.nbf, c.ne, c.mult);
        table(c.cidrt);
        compare_dm1(c.name, c.mult, seed++);
    }
}

// Levels of four irreps set by hand: loops close only on a tail of the head's irrep.
TEST_F(Densities, OneParticleDensityOfLevelsOfSeveralIrreps) {
    struct Case {
        const char* name;
        std::vector<int> irr;  // irrep of levels 1..n
        int ndoc, nval, isym, iexcit;
    };
    const Case cases[] = {
        {"FORS(6,6) A1 state", {0, 1, 3, 4, 1, 2, 1}, 3, 3, 1, 6},
        {"FORS(6,6) B1 state", {0, 1, 3, 4, 1, 2, 1}, 3, 3, 3, 6},
        {"CISD, B2 state", {0, 4, 4, 1, 2, 3, 3, 1}, 3, 4, 4, 2},
    };
    unsigned seed = 301;
    for (const Case& c : cases) {
        const int n = c.ndoc + c.nval;
        molecule(n, 2 * c.ndoc, 1);
        ORBSET = Orbset{};
        GUGWFN = Gugwfn{};
        ORBSET.nmo = ORBSET.norbs = n;
        ORBSET.nsym = 4;
        ORBSET.isym = c.isym;
        ORBSET.nabc[0] = c.ndoc, ORBSET.nabc[1] = 0, ORBSET.nabc[2] = c.nval;
        ORBSET.lvfrm = c.nval + 8192 * n;
        ORBSET.iexcit = c.iexcit;
        int ne = 0;
        for (int l = 1; l <= n; ++l) {
            ORBSET.symlev[size_t(l)] = c.irr[size_t(l)];
            ORBSET.clslev[size_t(l)] = l <= c.nval ? 11 : 1;
            ORBSET.nelev[size_t(l)] = ne;
            ORBSET.levlmo[size_t(l)] = l;
            if (l > c.nval) ne += 2;
        }
        GUGWFN.ndoc = c.ndoc, GUGWFN.nval = c.nval, GUGWFN.iexcit = c.iexcit;
        guga_drt_from_orbset(-5, 0, 50000, 1000, 1);
        compare_dm1(c.name, 1, seed++);
    }
}

}  // namespace
