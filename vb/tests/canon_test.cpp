// Canonical lone pairs and bonds over an orthonormal model basis (overlap the unit matrix): water's
// two rabbit-ear lone pairs become the in-plane sigma lone pair and the pure out-of-plane p;
// acetylene's three mixed C-C LMOs become the sigma bond (the in-phase sum of the two facing
// hybrids) and the pi bonds along x and y; without a library only the kinds change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/canon.h"
#include "vb/directions.h"
#include "vb/package.h"

namespace korvid {
namespace {

using Orbital = std::vector<double>;

// One library entry of an atom whose functions carry the given type letters.
std::vector<std::string> entry(const std::string& name, int z, const std::string& el, const std::vector<std::string>& f,
                               const std::vector<double>& c, const Vec3& dir) {
    std::vector<std::string> l{fformat("(1X,A20,I5)", {name + std::string(20 - name.size(), ' '), 2}), "  1",
                               fformat("(I3,3F10.5,I5)", {z, 0.0, 0.0, 0.0, 0}), "", "  1", "  1",
                               fformat("(I3)", {int(f.size())})};
    for (size_t k = 0; k < f.size(); ++k)
        l.push_back(fformat("(I4,A12,F10.5)", {int(k + 1), "    1  " + el + "   " + f[k], c[k]}));
    l.push_back("");
    l.push_back(fformat("(3F10.5)", {dir[0], dir[1], dir[2]}));
    l.push_back("");
    return l;
}

Orbital unit_vec(int n, std::initializer_list<std::pair<int, double>> parts) {
    Orbital v(n, 0.0);
    double s = 0;
    for (auto [k, x] : parts) s += x * x;
    for (auto [k, x] : parts) v[k] = x / std::sqrt(s);
    return v;
}

class Canon : public testing::Test {
  protected:
    void molecule(const std::vector<std::pair<int, Vec3>>& atoms, const std::vector<std::vector<std::string>>& funcs,
                  const std::vector<std::string>& els) {
        MTOPOL = Mtopol{};
        MTOPOL.nat = int(atoms.size());
        MTOPOL.xyz.assign(1, Vec3{});
        MTOPOL.z.assign(1, 0);
        ian_ = {0};
        nbfat_ = {0};
        bflab_ = {""};
        for (size_t a = 0; a < atoms.size(); ++a) {
            MTOPOL.xyz.push_back(atoms[a].second);
            MTOPOL.z.push_back(atoms[a].first);
            ian_.push_back(atoms[a].first);
            nbfat_.push_back(int(funcs[a].size()));
            for (const auto& f : funcs[a]) bflab_.push_back("    " + std::to_string(a + 1) + "  " + els[a] + "   " + f);
        }
        findnb();
        n_ = int(bflab_.size()) - 1;
        s_.assign(size_t(n_) * (n_ + 1) / 2 + 1, 0.0);
        for (int p = 1; p <= n_; ++p) s_[p * (p + 1) / 2] = 1.0;  // ij00(p, p)
    }
    void library(const std::vector<std::vector<std::string>>& entries) {
        path_ = testing::TempDir() + "vb_canon_" + std::to_string(getpid());
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOTEMP_UNIT, path_));
        for (const auto& e : entries)
            for (const auto& l : e) vbwrite_line(IOTEMP_UNIT, l);
        vbrewind(IOTEMP_UNIT);
    }
    void TearDown() override {
        if (!path_.empty()) {
            vbclose(IOTEMP_UNIT);
            std::remove(path_.c_str());
        }
    }
    std::vector<double> columns(const std::vector<Orbital>& v) {
        std::vector<double> c;
        for (const auto& o : v) c.insert(c.end(), o.begin(), o.end());
        return c;
    }
    // |<column o of c | v>| = 1 and the column equals +-v.
    void expect_same_up_to_sign(const std::vector<double>& c, int o, const Orbital& v, const char* what) {
        double d = 0;
        for (int p = 0; p < n_; ++p) d += c[size_t(o) * n_ + p] * v[p];
        const double sign = d < 0 ? -1 : 1;
        for (int p = 0; p < n_; ++p) EXPECT_NEAR(c[size_t(o) * n_ + p], sign * v[p], 1e-9) << what << " function " << p;
    }
    std::vector<int32_t> ian_, nbfat_;
    std::vector<std::string> bflab_;
    std::vector<double> s_;
    std::string path_;
    int n_ = 0;
};

// Water in the yz plane (angstrom), oxygen s, s, x, y, z and one s per hydrogen (functions 0-6).
class CanonWater : public Canon {
  protected:
    void SetUp() override {
        molecule({{8, {0, 0, 0}}, {1, {0, 0.757, -0.587}}, {1, {0, -0.757, -0.587}}},
                 {{"s", "s", "x", "y", "z"}, {"s"}, {"s"}}, {"O", "H", "H"});
        sigma_ = unit_vec(n_, {{1, 0.6}, {4, 0.8}});
        pi_ = unit_vec(n_, {{2, 1.0}});
        const Orbital core = unit_vec(n_, {{0, 1.0}});
        Orbital a(n_), b(n_);
        for (int p = 0; p < n_; ++p) {
            a[p] = (sigma_[p] + pi_[p]) / std::sqrt(2.0);
            b[p] = (sigma_[p] - pi_[p]) / std::sqrt(2.0);
        }
        // The bonds: orthogonal to the lone pairs, each on oxygen and one hydrogen.
        bond1_ = unit_vec(n_, {{1, 0.8}, {4, -0.6}, {3, 1.0}, {5, 1.0}});
        bond2_ = unit_vec(n_, {{1, 0.8}, {4, -0.6}, {3, -1.0}, {6, 1.0}});
        lmo_ = columns({core, a, b, bond1_, bond2_});
        // Core 1:(0), lone pairs 1:(1), 1:(2), bonds 1-2(1), 1-3(1).
        labels_ = {{1, 0}, {1, 1}, {1, 2}, {2, 1}, {4, 1}};
    }
    Orbital sigma_, pi_, bond1_, bond2_;
    std::vector<double> lmo_;
    std::vector<LmoLabel> labels_;
    const std::vector<std::string> f_{"s", "s", "x", "y", "z"};
};

TEST_F(CanonWater, LonePairsFollowTheLibrarySigmaAndPiOrbitals) {
    // The type-1 entry a rough sp hybrid, the type-2 entry a pure p; both along z in the model.
    library({entry("$LP1-O-", 8, "O", f_, {0.1, 0.5, 0, 0, 0.9}, {0, 0, 1}),
             entry("$LP2-O-", 8, "O", f_, {0, 0, 0, 0, 1.0}, {0, 0, 1})});
    const std::vector<double> before = lmo_;
    canonlp(3, 5, labels_, ian_, lmo_, n_, s_, bflab_, nbfat_, IOTEMP_UNIT);
    // Lone pair 1 (the bisector) takes the first candidate, LMO 3, lone pair 2 the other.
    EXPECT_EQ(labels_[2].kind, 1);
    EXPECT_EQ(labels_[1].kind, 2);
    EXPECT_EQ(labels_[0].kind, 0);
    expect_same_up_to_sign(lmo_, 2, sigma_, "sigma lone pair");
    expect_same_up_to_sign(lmo_, 1, pi_, "pi lone pair");
    // The projection keeps the library orbital's phase.
    EXPECT_GT(lmo_[size_t(2) * n_ + 4], 0.0);
    for (int o : {0, 3, 4})
        for (int p = 0; p < n_; ++p) EXPECT_EQ(lmo_[size_t(o) * n_ + p], before[size_t(o) * n_ + p]) << o;
}

TEST_F(CanonWater, HybridLibraryLonePairsStayOrthonormalInTheLonePairSpan) {
    // Both lone pairs from one hybrid entry (as when the nitrogen row entry serves oxygen): the two
    // projections are not orthogonal, Lowdin's step makes them so, within the same span.
    library({entry("$LP1-N-", 7, "O", f_, {0.1, 0.5, 0, 0, 0.9}, {0, 0, 1})});
    canonlp(3, 5, labels_, ian_, lmo_, n_, s_, bflab_, nbfat_, IOTEMP_UNIT);
    EXPECT_EQ(labels_[2].kind, 1);
    EXPECT_EQ(labels_[1].kind, 2);
    auto col = [&](int o) { return &lmo_[size_t(o) * n_]; };
    EXPECT_NEAR(orbovl(n_, col(1), col(1), s_), 1.0, 1e-10);
    EXPECT_NEAR(orbovl(n_, col(2), col(2), s_), 1.0, 1e-10);
    EXPECT_NEAR(orbovl(n_, col(1), col(2), s_), 0.0, 1e-10);
    for (int o : {1, 2}) {
        const double a = orbovl(n_, col(o), sigma_.data(), s_), b = orbovl(n_, col(o), pi_.data(), s_);
        EXPECT_NEAR(a * a + b * b, 1.0, 1e-10) << o;
    }
    // Not the plain sigma/pi split: the second lone pair keeps some sigma.
    EXPECT_GT(std::fabs(orbovl(n_, col(1), sigma_.data(), s_)), 0.05);
}

TEST_F(CanonWater, WithoutLibraryTheLonePairsKeepKindZero) {
    const std::vector<double> before = lmo_;
    canonlp(3, 5, labels_, ian_, lmo_, n_, s_, bflab_, nbfat_, 0);
    for (int o : {0, 1, 2}) EXPECT_EQ(labels_[o].kind, 0) << o;
    EXPECT_EQ(labels_[3].kind, 1);
    EXPECT_EQ(lmo_, before);
}

TEST_F(CanonWater, Stops) {
    ENDPAUSE = 0;
    // A type-2 entry that is an in-plane p: turned from z onto x about y it stays orthogonal to
    // both lone pairs.
    library({entry("$LP1-O-", 8, "O", f_, {0.1, 0.5, 0, 0, 0.9}, {0, 0, 1}),
             entry("$LP2-O-", 8, "O", f_, {0, 0, 0, 1.0, 0}, {0, 0, 1})});
    EXPECT_EXIT((set_unit_stream(6, stderr),
                 canonlp(3, 5, labels_, ian_, lmo_, n_, s_, bflab_, nbfat_, IOTEMP_UNIT)),
                testing::ExitedWithCode(911 & 255), "CANONLP003");
    TearDown();
    // Library functions ordered unlike the run's.
    library({entry("$LP1-O-", 8, "O", {"s", "x", "s", "y", "z"}, {0.1, 0, 0.5, 0, 0.9}, {0, 0, 1}),
             entry("$LP2-O-", 8, "O", f_, {0, 0, 0, 0, 1.0}, {0, 0, 1})});
    EXPECT_EXIT((set_unit_stream(6, stderr),
                 canonlp(3, 5, labels_, ian_, lmo_, n_, s_, bflab_, nbfat_, IOTEMP_UNIT)),
                testing::ExitedWithCode(911 & 255), "CANONLP002");
}

// Acetylene on z (angstrom): carbons s, x, y, z (functions 0-3 and 4-7), hydrogens s (8, 9).
class CanonAcetylene : public Canon {
  protected:
    void SetUp() override {
        molecule({{6, {0, 0, 0.6}}, {6, {0, 0, -0.6}}, {1, {0, 0, 1.66}}, {1, {0, 0, -1.66}}},
                 {{"s", "x", "y", "z"}, {"s", "x", "y", "z"}, {"s"}, {"s"}}, {"C", "C", "H", "H"});
        // Carbon 1 points at carbon 2 along -z, carbon 2 at carbon 1 along +z: facing hybrids.
        sigma_ = unit_vec(n_, {{0, 0.5}, {3, -0.8}, {4, 0.5}, {7, 0.8}});
        pix_ = unit_vec(n_, {{1, 1.0}, {5, 1.0}});
        piy_ = unit_vec(n_, {{2, 1.0}, {6, 1.0}});
        // Three orthonormal mixtures of them (a rotation), the C-H bonds beside them.
        const double r[3][3] = {{0.48, 0.6, 0.64}, {0.8, -0.6, 0.0}, {0.36, 0.48, -0.8}};
        std::vector<Orbital> cc(3, Orbital(n_, 0.0));
        for (int i = 0; i < 3; ++i)
            for (int p = 0; p < n_; ++p) cc[i][p] = r[i][0] * sigma_[p] + r[i][1] * pix_[p] + r[i][2] * piy_[p];
        ch1_ = unit_vec(n_, {{0, 0.8}, {3, 0.5}, {8, 1.0}});
        ch2_ = unit_vec(n_, {{4, 0.8}, {7, -0.5}, {9, 1.0}});
        lmo_ = columns({ch1_, cc[0], cc[1], cc[2], ch2_});
        // Pair (1,2) packed 2, (1,3) packed 4, (2,4) packed 8.
        labels_ = {{4, 1}, {2, 1}, {2, 2}, {2, 3}, {8, 1}};
    }
    Orbital sigma_, pix_, piy_, ch1_, ch2_;
    std::vector<double> lmo_;
    std::vector<LmoLabel> labels_;
    const std::vector<std::string> f_{"s", "x", "y", "z"};
};

TEST_F(CanonAcetylene, TripleBondBecomesSigmaAndTwoPiBonds) {
    library({entry("$SIGMA-C-SP1", 6, "C", f_, {0.5, 0, 0, 0.8}, {0, 0, 1}),
             entry("$PI-C-IN-C2H4", 6, "C", f_, {0, 0, 0, 1.0}, {0, 0, 1})});
    int fail = 7;
    canonpi(4, 5, labels_, lmo_, n_, s_, IOTEMP_UNIT, nbfat_, bflab_, fail);
    EXPECT_EQ(fail, 0);
    // Each bond orbital takes the LMO it overlaps most: sigma LMO 3 (0.8), pi x LMO 2 (0.6 after
    // LMO 3 is taken), pi y LMO 4; kinds 1, 2, 3 follow the bond orbitals.
    EXPECT_EQ(labels_[2].kind, 1);
    EXPECT_EQ(labels_[1].kind, 2);
    EXPECT_EQ(labels_[3].kind, 3);
    expect_same_up_to_sign(lmo_, 2, sigma_, "sigma bond");
    expect_same_up_to_sign(lmo_, 1, pix_, "pi x bond");
    expect_same_up_to_sign(lmo_, 3, piy_, "pi y bond");
    expect_same_up_to_sign(lmo_, 0, ch1_, "C-H bond");
    expect_same_up_to_sign(lmo_, 4, ch2_, "C-H bond");
}

TEST_F(CanonAcetylene, BondOrbitalsAreInPhaseSums) {
    library({entry("$SIGMA-C-SP1", 6, "C", f_, {0.5, 0, 0, 0.8}, {0, 0, 1}),
             entry("$PI-C-IN-C2H4", 6, "C", f_, {0, 0, 0, 1.0}, {0, 0, 1})});
    std::vector<double> bonds;
    int fail = 7;
    genbdlmo(1, 2, n_, bonds, 3, IOTEMP_UNIT, nbfat_, bflab_, fail);
    ASSERT_EQ(fail, 0);
    const double want[3][10] = {{0.5, 0, 0, -0.8, 0.5, 0, 0, 0.8, 0, 0},
                                {0, 1, 0, 0, 0, 1, 0, 0, 0, 0},
                                {0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < n_; ++p) EXPECT_NEAR(bonds[size_t(k) * n_ + p], want[k][p], 1e-9) << k << " " << p;
    // A fourth bond orbital has no hybrid: the pair is left alone.
    genbdlmo(1, 2, n_, bonds, 4, IOTEMP_UNIT, nbfat_, bflab_, fail);
    EXPECT_EQ(fail, 1);
}

TEST_F(CanonAcetylene, PairsOfTwoLmosAndNoLibraryOnlyGetKinds) {
    const std::vector<double> before = lmo_;
    labels_ = {{4, 0}, {2, 0}, {2, 0}, {2, 0}, {8, 0}};
    int fail = 7;
    canonpi(4, 5, labels_, lmo_, n_, s_, 0, nbfat_, bflab_, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_EQ(lmo_, before);
    EXPECT_EQ(labels_[1].kind, 1);
    EXPECT_EQ(labels_[2].kind, 2);
    EXPECT_EQ(labels_[3].kind, 3);
    EXPECT_EQ(labels_[0].kind, 1);
    // With a library but only two LMOs on the pair nothing is rotated either.
    library({entry("$SIGMA-C-SP1", 6, "C", f_, {0.5, 0, 0, 0.8}, {0, 0, 1}),
             entry("$PI-C-IN-C2H4", 6, "C", f_, {0, 0, 0, 1.0}, {0, 0, 1})});
    labels_ = {{4, 0}, {2, 0}, {2, 0}, {1, 0}, {8, 0}};
    canonpi(4, 5, labels_, lmo_, n_, s_, IOTEMP_UNIT, nbfat_, bflab_, fail);
    EXPECT_EQ(lmo_, before);
    EXPECT_EQ(labels_[1].kind, 1);
    EXPECT_EQ(labels_[2].kind, 2);
}

}  // namespace
}  // namespace korvid
