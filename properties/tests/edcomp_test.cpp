// The LCD Coulomb and exchange matrices built from the integrals of the localized orbitals: the
// orbitals that MOOUT kept out, the identification's sort and the bare-charge LCDs beyond the
// LMOs, none of which may read past the nloc(nloc+1)/2 words of records 59 and 60.
#include "properties/edcomp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "core/records/local.h"
#include "core/records/optloc.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "properties/local.h"
#include "properties/local_internal.h"
#include "properties/tests/prop_fixture.h"
#include "scf/guess.h"

namespace korvid {
namespace {

using loc::tri;

TEST(LcdTwoElectron, ExcludedOrbitalsSortAndBareCharges) {
    struct Case {
        const char* what;
        std::vector<int> moout;  // excluded occupied orbitals (1-based)
        std::vector<int> order;  // new LMO k is old LMO order[k-1]; empty: no sort
        int nprot;               // LCDs beyond the LMOs
    };
    const int na = 4;
    const std::vector<Case> cases = {{"plain", {}, {}, 0},
                                     {"first excluded", {1}, {}, 0},
                                     {"third excluded, sorted", {3}, {2, 4, 1, 3}, 2},
                                     {"sorted with bare charges", {}, {4, 3, 2, 1}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OPTLOC = Optloc{};
        OPTLOC.nouta = int(c.moout.size());
        for (size_t n = 0; n < c.moout.size(); ++n) OPTLOC.moouta[n + 1] = c.moout[n];
        GSSORD = Gssord{};
        if (!c.order.empty()) {
            GSSORD.norder = 1;
            for (int k = 1; k <= 8192; ++k) GSSORD.iorder[k] = k;
            for (int k = 0; k < na; ++k) GSSORD.iorder[k + 1] = c.order[k];
        }
        const int nloc = na - OPTLOC.nouta, nlcd = na + c.nprot;
        // Record words a*10 + b + 1 for localized orbitals a >= b (0-based), exactly nloc(nloc+1)/2.
        std::vector<double> rec;
        for (int a = 0; a < nloc; ++a)
            for (int b = 0; b <= a; ++b) rec.push_back(a * 10 + b + 1);
        std::vector<double> out(size_t(nlcd) * (nlcd + 1) / 2, -7.0);
        lcd_two_electron(rec.data(), nloc, na, nlcd, out.data());
        // Position (0-based, before the sort) of each localized orbital.
        std::vector<int> where(na, -1);
        for (int i = 0, k = 0; i < na; ++i) {
            bool out_ = false;
            for (int m : c.moout) out_ = out_ || m == i + 1;
            if (!out_) where[i] = k++;
        }
        for (int i = 0; i < nlcd; ++i)
            for (int j = 0; j <= i; ++j) {
                double want = 0.0;
                if (i < na && j < na) {
                    const int oi = c.order.empty() ? i : c.order[i] - 1, oj = c.order.empty() ? j : c.order[j] - 1;
                    const int a = where[oi], b = where[oj];
                    if (a >= 0 && b >= 0) want = std::max(a, b) * 10 + std::min(a, b) + 1;
                }
                EXPECT_EQ(out[tri(i, j)], want) << "LCD pair " << i + 1 << "," << j + 1;
            }
    }
}

}  // namespace
}  // namespace korvid

namespace korvid::proptest {
namespace {

namespace ts = testing_shells;

// Water in STO-3G with five LMOs (Löwdin-orthonormal random orbitals), made-up Coulomb and
// exchange integrals over them and the identification table of core, two lone pairs and two
// bonds, whose charges add up to every nuclear charge; an optional fourth atom without charge.
class Lmoeng : public PropFixture {
  protected:
    void build(bool ghost) {
        const std::vector<double> h_ex = {3.42525091, 0.62391373, 0.16885540};
        const std::vector<double> h_c = {0.15432897, 0.53532814, 0.44463454};
        std::vector<ts::Atom> atoms = {{8, 0.0, 0.0, 0.2217}, {1, 0.0, 1.4309, -0.8867}, {1, 0.0, -1.4309, -0.8867}};
        std::vector<ts::ShellSpec> shells = {{1, 1, {130.7093200, 23.8088610, 6.4436083}, h_c, {}},
                                             {1,
                                              0,
                                              {5.0331513, 1.1695961, 0.3803890},
                                              {-0.09996723, 0.39951283, 0.70011547},
                                              {0.15591627, 0.60768372, 0.39195739}},
                                             {2, 1, h_ex, h_c, {}},
                                             {3, 1, h_ex, h_c, {}}};
        if (ghost) {
            atoms.push_back({0, 1.5, 0.3, 1.1});
            shells.push_back({4, 1, h_ex, h_c, {}});
        }
        n_ = ts::build(atoms, shells);
        const int n = n_;
        INFOA.na = INFOA.nb = na_;
        const int64_t nx = int64_t(n) * (n + 1) / 2;
        h_.resize(nx);
        s_.resize(nx);
        t_.resize(nx);
        one_electron_matrices(h_.data(), s_.data(), t_.data(), nullptr, nx);
        put(s_, 12);
        put(t_, 13);
        Mat s(size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) s[i + size_t(j) * n] = s[j + size_t(i) * n] = s_[loc::tri(i, j)];
        std::mt19937 rng(11);
        std::vector<double> w;
        const Mat q = eigen(random_sym(n, rng, 1.0, 0.0), n, w);  // an orthogonal matrix
        c_ = mul(matfun(s, n, [](double x) { return 1.0 / std::sqrt(x); }), q, n);
        c_.resize(size_t(n) * na_);
        put(c_, locrec::LMOA);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        j_.assign(size_t(na_) * (na_ + 1) / 2, 0.0);
        k_.assign(j_.size(), 0.0);
        for (int i = 0; i < na_; ++i)
            for (int l = 0; l <= i; ++l) {
                j_[loc::tri(i, l)] = i == l ? 0.8 + 0.5 * u(rng) : 0.3 + 0.4 * u(rng);
                k_[loc::tri(i, l)] = i == l ? j_[loc::tri(i, l)] : 0.1 * u(rng);
            }
        put(j_, locrec::COUL);
        put(k_, locrec::EXCH);
        OPTLOC = Optloc{};
        GSSORD = Gssord{};
        EDCMP = Edcmp{};
        const std::vector<std::vector<std::pair<int, double>>> lcd = {
            {{1, 2.0}}, {{1, 2.0}}, {{1, 2.0}}, {{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {3, 1.0}}};
        for (int k = 1; k <= na_; ++k) {
            EDCMP.occ[k] = 2.0;
            EDCMP.natm[k] = int(lcd[k - 1].size());
            for (size_t p = 0; p < lcd[k - 1].size(); ++p) {
                EDCMP.iatm[k][p + 1] = lcd[k - 1][p].first;
                EDCMP.zatm[k][p + 1] = lcd[k - 1][p].second;
            }
        }
    }
    // n(i) C_i^T A C_i summed over the LMOs, A packed.
    double trace(const std::vector<double>& a) const {
        double x = 0;
        for (int i = 0; i < na_; ++i) x += EDCMP.occ[i + 1] * lmo_expectation(c_.data() + size_t(n_) * i, a.data(), n_);
        return x;
    }
    double nuclear_repulsion() const {
        double e = 0;
        for (int a = 1; a <= INFOA.nat; ++a)
            for (int b = 1; b < a; ++b) {
                double r2 = 0;
                for (int d = 0; d < 3; ++d) r2 += std::pow(INFOA.c[a][d] - INFOA.c[b][d], 2);
                e += INFOA.zan[a] * INFOA.zan[b] / std::sqrt(r2);
            }
        return e;
    }
    static double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }
    // Every row of the pair matrix adds up to the TOTAL of its LCD.
    static void rows_sum_to_totals(const EdcompTables& r) {
        const int m = int(r.total.size());
        for (int i = 0; i < m; ++i) {
            double x = 0;
            for (int j = 0; j < m; ++j) x += r.pair[loc::tri(i, j)];
            EXPECT_NEAR(x, r.total[i], 1e-10) << "row " << i + 1;
            EXPECT_NEAR(r.total[i], r.ke[i] + r.ne[i] + r.ee[i] + r.nn[i], 1e-10);
        }
    }
    const int na_ = 5;
    std::vector<double> h_, s_, t_, j_, k_;
    Mat c_;
};

// Charges that add up to every nucleus: the columns sum to the whole-molecule kinetic, attraction,
// repulsion and nuclear energies of the orbitals.
TEST_F(Lmoeng, ColumnsSumToTheWholeMoleculeEnergies) {
    build(false);
    EdcompTables r;
    lmoeng(na_, n_, na_, 0, na_, &r);
    ASSERT_EQ(r.total.size(), size_t(na_));
    std::vector<double> v(h_.size());
    for (size_t k = 0; k < v.size(); ++k) v[k] = h_[k] - t_[k];
    EXPECT_NEAR(sum(r.ke), trace(t_), 1e-10);
    EXPECT_NEAR(sum(r.ne), trace(v), 1e-10);
    EXPECT_NEAR(sum(r.nn), nuclear_repulsion(), 1e-10);
    double ee = 0;  // sum over ordered pairs of n_i n_j (J - K/2) / 2
    for (int i = 0; i < na_; ++i)
        for (int j = 0; j < na_; ++j) ee += 2.0 * (j_[loc::tri(i, j)] - 0.5 * k_[loc::tri(i, j)]);
    EXPECT_NEAR(sum(r.ee), ee, 1e-10);
    rows_sum_to_totals(r);
    // The bonds' nuclear charge repels the other LCDs' charges; the core shares oxygen only.
    EXPECT_GT(r.nn[3], 0.0);
}

// ZDO with orthonormal LMOs: no overlap reaches 1e-6, so nothing is left out.
TEST_F(Lmoeng, ZdoWithOrthonormalOrbitalsChangesNothing) {
    build(false);
    EdcompTables plain, zdo;
    lmoeng(na_, n_, na_, 0, na_, &plain);
    EDCMP.zdo = 1;
    lmoeng(na_, n_, na_, 0, na_, &zdo);
    EXPECT_NE(output().find(" OVERLAP MATRIX"), std::string::npos);
    for (int i = 0; i < na_; ++i) EXPECT_NEAR(zdo.total[i], plain.total[i], 1e-12);
    for (size_t k = 0; k < plain.pair.size(); ++k) EXPECT_NEAR(zdo.pair[k], plain.pair[k], 1e-12);
}

// An IPROT atom is an LCD of charge 1 without electrons: it attracts every LMO and repels the
// other charges, and the records of the five LMOs are read without running past them.
TEST_F(Lmoeng, ProtonLcdIsABareCharge) {
    build(false);
    EdcompTables plain, prot;
    lmoeng(na_, n_, na_, 0, na_, &plain);
    EDCMP.nprot = 1;
    EDCMP.iprot[1] = 2;
    lmoeng(na_ + 1, n_, na_, 0, na_, &prot);
    ASSERT_EQ(prot.total.size(), size_t(na_ + 1));
    EXPECT_EQ(EDCMP.natm[na_ + 1], 1);
    EXPECT_EQ(EDCMP.iatm[na_ + 1][1], 2);
    EXPECT_EQ(EDCMP.zatm[na_ + 1][1], 1.0);
    EXPECT_EQ(prot.ke[na_], 0.0);
    EXPECT_EQ(prot.ee[na_], 0.0);
    const int64_t nx = int64_t(n_) * (n_ + 1) / 2;
    std::vector<double> vh(nx);
    vijint(vh.data(), 2, n_, nx);
    EXPECT_NEAR(sum(prot.ne), sum(plain.ne) + trace(vh), 1e-10);
    EXPECT_LT(prot.ne[na_], 0.0);
    EXPECT_GT(prot.nn[na_], 0.0);
    rows_sum_to_totals(prot);
}

// Singly occupied LMOs: no self-repulsion, and full exchange between two of them.
TEST_F(Lmoeng, SinglyOccupiedOrbitalsHaveNoSelfRepulsion) {
    build(false);
    EDCMP.occ[2] = EDCMP.occ[3] = 1.0;
    EdcompTables r;
    lmoeng(na_, n_, na_, 0, na_, &r);
    auto n = [&](int i) { return EDCMP.occ[i + 1]; };
    for (int i = 0; i < na_; ++i) {
        double ee = 0;
        for (int j = 0; j < na_; ++j) {
            if (i == j && n(i) == 1.0) continue;
            const double c = n(i) == 1.0 && n(j) == 1.0 ? 1.0 : 0.5;
            ee += 0.5 * n(i) * n(j) * (j_[loc::tri(i, j)] - c * k_[loc::tri(i, j)]);
        }
        EXPECT_NEAR(r.ee[i], ee, 1e-12) << "LCD " << i + 1;
    }
    rows_sum_to_totals(r);
}

// A charge the identification put on an atom without a nucleus attracts nothing.
TEST_F(Lmoeng, GhostAtomGetsNoAttractionShare) {
    build(true);
    EdcompTables plain, ghost;
    lmoeng(na_, n_, na_, 0, na_, &plain);
    EDCMP.natm[5] = 3;
    EDCMP.iatm[5][3] = 4;
    EDCMP.zatm[5][3] = 0.5;
    lmoeng(na_, n_, na_, 0, na_, &ghost);
    for (int i = 0; i < na_; ++i) {
        EXPECT_NEAR(ghost.ne[i], plain.ne[i], 1e-12) << "LCD " << i + 1;
        EXPECT_TRUE(std::isfinite(ghost.total[i]));
    }
}

TEST_F(Lmoeng, MoreThan500LcdsStop) {
    build(false);
    INFOA.na = 498;
    EDCMP.nprot = 3;
    EXPECT_EXIT(edcmpm(), ::testing::ExitedWithCode(911 & 255), "");
    INFOA.na = 497;
    int necp = 0;
    EXPECT_EQ(lcd_count(INFOA.na, necp), 500);
}

}  // namespace
}  // namespace korvid::proptest
