// Population analyses on a made-up molecule: atoms without basis functions, and the Loewdin
// square root of the overlap.
#include "properties/driver.h"
#include "properties/tests/prop_fixture.h"

namespace korvid::proptest {
namespace {

class Populations : public PropFixture {};

// Mulliken and Loewdin atomic populations computed here with plain loops.
std::vector<double> mulliken_atoms(const Mat& d, const Mat& s, int n, const std::vector<int>& atom_of, int nat) {
    std::vector<double> q(nat, 0.0);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k) q[atom_of[i] - 1] += d[i + size_t(k) * n] * s[k + size_t(i) * n];
    return q;
}
std::vector<double> lowdin_atoms(const Mat& d, const Mat& s, int n, const std::vector<int>& atom_of, int nat) {
    const Mat r = matfun(s, n, [](double x) { return std::sqrt(x); });
    const Mat p = mul(mul(r, d, n), r, n);
    std::vector<double> q(nat, 0.0);
    for (int i = 0; i < n; ++i) q[atom_of[i] - 1] += p[i + size_t(i) * n];
    return q;
}

// An atom that carries no functions (a point charge) must keep its own empty range and leave the
// functions of the other atoms with them, wherever it stands in the atom list.
TEST_F(Populations, AtomsWithoutFunctionsKeepTheirPlace) {
    struct Case {
        const char* name;
        std::vector<double> zan;
        std::vector<Shell> shells;
        std::vector<int> atom_of;  // atom of each basis function
    };
    const std::vector<Case> cases = {
        {"charge first", {1.0, 8.0, 1.0}, {{2, 1, 1, 1}, {2, 2, 2, 4}, {3, 1, 1, 1}, {3, 1, 1, 1}}, {2, 2, 2, 2, 3, 3}},
        {"charge between",
         {8.0, 2.0, 1.0},
         {{1, 1, 1, 1}, {1, 2, 2, 4}, {3, 1, 1, 1}, {3, 1, 1, 1}},
         {1, 1, 1, 1, 3, 3}},
        {"charge last", {8.0, 1.0, 3.0}, {{1, 1, 1, 1}, {1, 2, 2, 4}, {2, 1, 1, 1}, {2, 1, 1, 1}}, {1, 1, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        molecule(c.zan, {{0, 0, 0}, {0, 0, 1.8}, {0, 1.5, -0.5}}, c.shells);
        closed_shell(2);
        aolim();
        for (int a = 1; a <= 3; ++a) {
            int lo = 7, hi = 0;
            for (int i = 0; i < n_; ++i)
                if (c.atom_of[i] == a) lo = std::min(lo, i + 1), hi = std::max(hi, i + 1);
            if (hi == 0) {
                EXPECT_EQ(ATLIM.limlow[a], n_);  // the empty range NUM..1
                EXPECT_EQ(ATLIM.limsup[a], 1);
            } else {
                EXPECT_EQ(ATLIM.limlow[a], lo);
                EXPECT_EQ(ATLIM.limsup[a], hi);
            }
        }
        lowdin();
        mulken();
        const auto mull = mulliken_atoms(d_, s_, n_, c.atom_of, 3);
        const auto low = lowdin_atoms(d_, s_, n_, c.atom_of, 3);
        double charge = 0;
        for (int a = 1; a <= 3; ++a) {
            const auto v = numbers_after("TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS", 1 + a);
            ASSERT_EQ(v.size(), 5u);
            EXPECT_EQ(v[0], a);
            EXPECT_NEAR(v[1], mull[a - 1], 1e-6);
            EXPECT_NEAR(v[2], c.zan[a - 1] - mull[a - 1], 1e-6);
            EXPECT_NEAR(v[3], low[a - 1], 1e-6);
            EXPECT_NEAR(v[4], c.zan[a - 1] - low[a - 1], 1e-6);
            charge += v[2];
        }
        // Neutral: 4 electrons against nuclear charges summing to 10 minus the point charge.
        EXPECT_NEAR(charge, c.zan[0] + c.zan[1] + c.zan[2] - 4.0, 1e-5);
        EXPECT_NE(punch().find(" POPULATION ANALYSIS"), std::string::npos);
    }
}

// With a single basis function the range NUM..1 would hold that function: the atom without
// functions must still get nothing.
TEST_F(Populations, SingleFunctionAndAPointCharge) {
    molecule({1.0, 2.0}, {{0, 0, 0}, {0, 0, 3.0}}, {{1, 1, 1, 1}});
    closed_shell(1);
    aolim();
    EXPECT_GT(ATLIM.limlow[2], ATLIM.limsup[2]);
    lowdin();
    mulken();
    const auto h = numbers_after("TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS", 2);
    const auto q = numbers_after("TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS", 3);
    ASSERT_EQ(h.size(), 5u);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_NEAR(h[1], 2.0, 1e-6);
    EXPECT_NEAR(h[3], 2.0, 1e-6);
    EXPECT_NEAR(q[1], 0.0, 1e-12);
    EXPECT_NEAR(q[2], 2.0, 1e-12);  // the charge of the point charge is its own
    EXPECT_NEAR(q[3], 0.0, 1e-12);
}

TEST_F(Populations, SquareRootOfTheOverlap) {
    molecule({1.0, 1.0}, {{0, 0, 0}, {0, 0, 1.4}}, {{1, 1, 1, 1}, {1, 2, 2, 4}, {2, 1, 1, 1}, {2, 2, 2, 4}});
    closed_shell(1, 11);
    Mat p = pack(s_, n_);
    Mat v(size_t(n_) * n_), e(n_), w(8 * size_t(n_) + n_);
    symtrn(p.data(), v.data(), e.data(), p.data(), w.data(), n_, n_);
    Mat r(size_t(n_) * n_);
    size_t k = 0;
    for (int i = 0; i < n_; ++i)
        for (int j = 0; j <= i; ++j, ++k) r[i + size_t(j) * n_] = r[j + size_t(i) * n_] = p[k];
    const Mat rr = mul(r, r, n_);
    for (size_t m = 0; m < rr.size(); ++m) EXPECT_NEAR(rr[m], s_[m], 1e-12);
}

// The records other analyses read: S^(1/2) in 51, the Loewdin populations of the functions of the
// alpha and beta densities in 69 and 70; and the spin populations (alpha minus beta) of a UHF run.
TEST_F(Populations, OpenShellRecordsAndSpinPopulations) {
    molecule({6.0, 1.0, 1.0}, {{0, 0, 0}, {0, 1.7, 1.0}, {0, -1.7, 1.0}},
             {{1, 1, 1, 1}, {1, 2, 2, 4}, {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}});
    open_shell(4, 2);
    const std::vector<int> atom_of = {1, 1, 1, 1, 1, 2, 3};
    aolim();
    lowdin();
    const Mat r = matfun(s_, n_, [](double x) { return std::sqrt(x); });
    const Mat s12 = get(size_t(n_) * (n_ + 1) / 2, 51);
    EXPECT_LT(std::fabs(s12[0] - r[0]), 1e-12);
    EXPECT_LT(std::fabs(s12.back() - r.back()), 1e-12);
    for (int rec : {69, 70}) {
        const Mat l = get(n_, rec);
        const Mat p = mul(mul(r, rec == 69 ? da_ : db_, n_), r, n_);
        for (int i = 0; i < n_; ++i) EXPECT_NEAR(l[i], p[i + size_t(i) * n_], 1e-12) << rec;
    }
    mulken();
    const auto ma = mulliken_atoms(da_, s_, n_, atom_of, 3), mb = mulliken_atoms(db_, s_, n_, atom_of, 3);
    const auto la = lowdin_atoms(da_, s_, n_, atom_of, 3), lb = lowdin_atoms(db_, s_, n_, atom_of, 3);
    for (int a = 1; a <= 3; ++a) {
        const auto spin = numbers_after("ATOMIC SPIN POPULATION (ALPHA MINUS BETA)", 1 + a);
        ASSERT_EQ(spin.size(), 3u);
        EXPECT_NEAR(spin[1], ma[a - 1] - mb[a - 1], 1e-6);
        EXPECT_NEAR(spin[2], la[a - 1] - lb[a - 1], 1e-6);
        const auto all = numbers_after("TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS", 1 + a);
        ASSERT_EQ(all.size(), 5u);
        EXPECT_NEAR(all[1], ma[a - 1] + mb[a - 1], 1e-6);
        EXPECT_NEAR(all[3], la[a - 1] + lb[a - 1], 1e-6);
    }
    const std::string out = output();
    EXPECT_NE(out.find("\n\n\n          ********* ALL ELECTRONS ********\n"), std::string::npos);
    EXPECT_EQ(out.find("ALPHA ELECTRONS"), std::string::npos);  // only with NPRINT above 7
    EXPECT_NE(out.find("        ALPHA ORBITALS"), std::string::npos);
    EXPECT_NE(out.find("         BETA ORBITALS"), std::string::npos);
}

}  // namespace
}  // namespace korvid::proptest
