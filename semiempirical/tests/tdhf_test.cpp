// The response pieces of a semi-empirical wave function: the two-electron Fock part of a density
// that need not be symmetric, and the dipole matrix with its records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/prcalc.h"
#include "semiempirical/semiempirical.h"

namespace korvid {
namespace {

constexpr double EV = 0.03674896327499705;

void load(const char* word) {
    std::memcpy(WFNOPT.semi, word, 4);
    mpcdat();
    const int m = method_code();
    const MethodBlock& b = MPCTAB.block[m];
    using namespace nddo;
    MULTIP = {b.v[P_DD], b.v[P_QQ], b.v[P_AM], b.v[P_AD], b.v[P_AQ]};
    TWOELE = {b.v[P_GSS], b.v[P_GSP], b.v[P_GPP], b.v[P_GP2], b.v[P_HSP]};
}

// H, C, O, H: every kind of atom pair (heavy-light, light-heavy, heavy-heavy, light-light) in the
// integral list, with a list of made-up values of the right length (141).
struct Molecule {
    int n = 10;
    std::vector<double> w;
    Molecule() {
        load("PM3 ");
        static const int z[4] = {1, 6, 8, 1};
        static const double xyz[4][3] = {{-0.6, 0.9, 0.1}, {0.0, 0.0, 0.0}, {1.21, 0.05, -0.02}, {-0.55, -0.95, 0.2}};
        Molkst& k = MOLKST;
        k = Molkst{};
        k.numat = 4;
        int next = 1;
        for (int a = 1; a <= 4; ++a) {
            k.nat[a] = z[a - 1];
            const int no = z[a - 1] == 1 ? 1 : 4;
            k.nfirst[a] = next;
            k.nmidle[a] = k.nlast[a] = next + no - 1;
            next += no;
            for (int m = 0; m < 3; ++m) MPCGEO.c[a][size_t(m)] = xyz[a - 1][m];
        }
        k.norbs = n;
        INFOA.num = n;
        std::mt19937 g(207);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        w.resize(141);
        for (double& v : w) v = 5.0 + 3.0 * u(g);
    }
    std::vector<double> random_square(bool symmetric, unsigned seed) const {
        std::mt19937 g(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> d(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) d[size_t(i + j * n)] = u(g);
        if (symmetric)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < i; ++j) d[size_t(j + i * n)] = d[size_t(i + j * n)];
        return d;
    }
};

// A symmetric density gives the SCF's own closed-shell Fock part, which the SCF decks check.
TEST(SemiResponse, SymmetricDensityGivesTheScfFockMatrix) {
    Molecule m;
    const int n = m.n;
    const std::vector<double> d = m.random_square(true, 1);
    std::vector<double> packed, f(size_t(n) * n), fscf(size_t(n) * (n + 1) / 2);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) packed.push_back(d[size_t(i + j * n)]);
    WFNOPT.scftyp = Word8("RHF");
    mpcg(fscf.data(), fscf.data(), packed.data(), nullptr, nullptr, m.w.data(), -0.5);
    mpcfns(d.data(), f.data(), m.w.data(), n);
    for (int i = 0, x = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j, ++x) {
            EXPECT_NEAR(f[size_t(i + j * n)], fscf[size_t(x)], 1e-12) << i << " " << j;
            EXPECT_NEAR(f[size_t(j + i * n)], fscf[size_t(x)], 1e-12) << i << " " << j;
        }
}

// Coulomb minus half exchange of the NDDO integral tensor, for any density: the two-centre terms
// from the list, and with them the one-centre terms of the element parameters (gss, gsp, gpp, gp2,
// hsp, and (pp'|pp') = (gpp - gp2)/2). A density that is not symmetric (the response at a nonzero
// frequency) has no Coulomb field from its antisymmetric part.
TEST(SemiResponse, AnyDensityFollowsTheIntegralTensor) {
    Molecule m;
    const int n = m.n;
    const Molkst& k = MOLKST;
    std::vector<double> eri(size_t(n) * n * n * n, 0.0);
    auto at = [&](int p, int q, int r, int s) -> double& { return eri[size_t(p + n * (q + n * (r + n * s)))]; };
    // Every index order of (pq|rs) (0-based), pairs exchanged too.
    auto put = [&](int p, int q, int r, int s, double v) {
        for (auto [p1, p2] : {std::pair{p, q}, std::pair{q, p}})
            for (auto [p3, p4] : {std::pair{r, s}, std::pair{s, r}}) {
                at(p1, p2, p3, p4) = v;
                at(p3, p4, p1, p2) = v;
            }
    };
    size_t kr = 0;
    for (int a = 2; a <= k.numat; ++a)
        for (int b = 1; b < a; ++b)
            for (int j = k.nfirst[a]; j <= k.nlast[a]; ++j)
                for (int l = k.nfirst[a]; l <= j; ++l)
                    for (int q = k.nfirst[b]; q <= k.nlast[b]; ++q)
                        for (int s = k.nfirst[b]; s <= q; ++s) put(j - 1, l - 1, q - 1, s - 1, m.w[kr++]);
    ASSERT_EQ(kr, m.w.size());
    const std::vector<double> d = m.random_square(false, 2);
    auto g_of = [&](std::vector<double>& g) {
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) {
                double v = 0;
                for (int r = 0; r < n; ++r)
                    for (int s = 0; s < n; ++s) v += (at(p, q, r, s) - 0.5 * at(p, r, q, s)) * d[size_t(r + s * n)];
                g[size_t(p + q * n)] = v;
            }
    };
    std::vector<double> want(size_t(n) * n), got(size_t(n) * n, 0.0);
    g_of(want);
    std::vector<int> nf, nl;
    for (int a = 1; a <= k.numat; ++a) nf.push_back(k.nfirst[a]), nl.push_back(k.nlast[a]);
    ffreq2(got.data(), d.data(), m.w.data(), k.numat, nf.data(), nl.data(), n);
    for (size_t x = 0; x < got.size(); ++x) EXPECT_NEAR(got[x], want[x], 1e-11) << x;

    for (int a = 1; a <= k.numat; ++a) {
        const int s = k.nfirst[a] - 1, z = k.nat[a];
        put(s, s, s, s, TWOELE.gss[z]);
        if (k.nlast[a] == k.nfirst[a]) continue;
        for (int p = s + 1; p <= s + 3; ++p) {
            put(s, s, p, p, TWOELE.gsp[z]);
            put(s, p, s, p, TWOELE.hsp[z]);
            put(p, p, p, p, TWOELE.gpp[z]);
            for (int q = s + 1; q < p; ++q) {
                put(p, p, q, q, TWOELE.gp2[z]);
                put(p, q, p, q, 0.5 * (TWOELE.gpp[z] - TWOELE.gp2[z]));
            }
        }
    }
    g_of(want);
    mpcfns(d.data(), got.data(), m.w.data(), n);
    for (size_t x = 0; x < got.size(); ++x) EXPECT_NEAR(got[x], EV * want[x], 1e-12) << x;
}

// A hydrogen atom takes only gss times its own element of B from the one-centre terms.
TEST(SemiResponse, HydrogenOneCentreTerm) {
    Molecule m;
    const int n = m.n;
    const std::vector<double> p = m.random_square(false, 3), a = m.random_square(false, 4),
                              b = m.random_square(false, 5);
    std::vector<double> f(size_t(n) * n, 0.0);
    ffreq1(f.data(), p.data(), a.data(), b.data(), n);
    for (int h : {1, 10})
        for (int j = 1; j <= n; ++j) {
            const double want = j == h ? TWOELE.gss[1] * b[size_t((h - 1) * (n + 1))] : 0.0;
            EXPECT_EQ(f[size_t(h - 1 + (j - 1) * n)], want);
            if (j != h) EXPECT_EQ(f[size_t(j - 1 + (h - 1) * n)], 0.0);
        }
}

// The dipole of a density through the dipole matrix is the point-charge plus hybrid dipole of the
// property step: the diagonal gives the first (Debye by 4.803 per angstrom), the s-p elements the
// second (2.5416 Debye per bohr).
TEST(SemiDipole, TraceIsThePropertyStepDipole) {
    Molecule m;
    const int n = m.n;
    const std::vector<double> d = m.random_square(true, 6);
    std::vector<double> packed;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) packed.push_back(d[size_t(i + j * n)]);
    std::vector<double> q(MOLKST.numat + 1);
    chrge(packed.data(), q.data());
    for (int a = 1; a <= MOLKST.numat; ++a) DIPSTO.chg[size_t(a)] = nddo::CORE_CHARGE[MOLKST.nat[a]] - q[size_t(a)];
    double chg = 0;
    dipole(packed.data(), chg);
    std::vector<double> mu(size_t(n) * n);
    for (int c = 1; c <= 3; ++c) {
        hmu(mu.data(), c, n);
        double charges = 0, hybrid = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) (i == j ? charges : hybrid) -= d[size_t(i + j * n)] * mu[size_t(i + j * n)];
        for (int a = 1; a <= MOLKST.numat; ++a)
            charges += nddo::CORE_CHARGE[MOLKST.nat[a]] * MPCGEO.c[a][size_t(c - 1)] / 0.52917724924;
        EXPECT_NEAR(charges * 4.803 * 0.52917724924 + hybrid * 2.5416, DIPSTO.dip[size_t(c - 1)], 1e-12) << c;
    }
}

// The dipole integrals of a semi-empirical run are the packed dipole matrices, in records 95-97.
TEST(SemiDipole, DipoleIntegralsGoToTheirRecords) {
    Molecule m;
    const int n = m.n;
    semiempirical_install_hooks();
    const testing_util::ScratchDir scratch("semitdhf");
    ::setenv("DICTNRY", (scratch.path() + "/dict").c_str(), 1);
    ENDPAUSE = 0;
    openda(0);
    int64_t words = 0;
    setfm(words);
    dipint(0.0, 0.0, 0.0, 0);
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> rec(static_cast<size_t>(l2)), mu(static_cast<size_t>(n) * n);
    for (int c = 1; c <= 3; ++c) {
        daread(IOFILE.idaf, IOFILE.dir(), rec.data(), l2, 94 + c, 0);
        hmu(mu.data(), c, n);
        for (int i = 0, x = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j, ++x) ASSERT_EQ(rec[size_t(x)], mu[size_t(i + j * n)]) << c;
    }
    // The s-p element of carbon along z and the hydrogen's diagonal, by hand.
    EXPECT_EQ(rec[size_t(5 * 4 / 2 + 1)], MULTIP.dd[6]);  // (5, 2): carbon pz, s
    EXPECT_DOUBLE_EQ(rec[0], 0.1 / 0.52917724924);
    closda("DELETE");
    int64_t hw = 0;
    bigfm(hw);
}

}  // namespace
}  // namespace korvid
