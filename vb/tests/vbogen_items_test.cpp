// Orbitals generated from VBO items: library orbitals of a small carbon basis placed on the atoms of
// ethylene and rotated onto the bond and pi directions; shared orbital numbers sum ("MC-ORBIT");
// multi-centre items leave the column zero; no library changes nothing; a label mismatch stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/directions.h"
#include "vb/package.h"
#include "vb/vbogen.h"

namespace korvid {
namespace {

// Library entry of one carbon: functions s, x, y, z; coefficients c; reference direction dir.
std::vector<std::string> entry(const std::string& name, const std::array<double, 4>& c, const Vec3& dir) {
    std::vector<std::string> l{fformat("(1X,A20,I5)", {name + std::string(20 - name.size(), ' '), 1}), "  1",
                               "  6   0.00000   0.00000   0.00000    0", "", "  1", "  1", "  4"};
    const char* f[4] = {"    1  C   s", "    1  C   x", "    1  C   y", "    1  C   z"};
    for (int k = 0; k < 4; ++k) l.push_back(fformat("(I4,A12,F10.5)", {k + 1, std::string(f[k]), c[k]}));
    l.push_back("");
    l.push_back(fformat("(3F10.5)", {dir[0], dir[1], dir[2]}));
    l.push_back("");
    return l;
}

class VboGenerate : public testing::Test {
  protected:
    void SetUp() override {
        // Ethylene in the yz plane, C=C along z; the hydrogens carry one s function each.
        MTOPOL = Mtopol{};
        const std::vector<std::pair<int, Vec3>> atoms{{6, {0, 0, 0.667}},      {6, {0, 0, -0.667}},
                                                      {1, {0, 0.923, 1.238}},  {1, {0, -0.923, 1.238}},
                                                      {1, {0, 0.923, -1.238}}, {1, {0, -0.923, -1.238}}};
        MTOPOL.nat = 6;
        MTOPOL.xyz.assign(1, Vec3{});
        MTOPOL.z.assign(1, 0);
        for (const auto& [z, r] : atoms) {
            MTOPOL.xyz.push_back(r);
            MTOPOL.z.push_back(z);
        }
        findnb();
        nbfat_ = {0, 4, 4, 1, 1, 1, 1};
        bflab_ = {""};
        for (int a = 1; a <= 2; ++a)
            for (const char* t : {"   s", "   x", "   y", "   z"}) bflab_.push_back("    " + std::to_string(a) + "  C" + t);
        for (int a = 3; a <= 6; ++a) bflab_.push_back("    " + std::to_string(a) + "  H   s");
        path_ = testing::TempDir() + "vb_vbogen_items_" + std::to_string(getpid());
        std::remove(path_.c_str());
        ASSERT_TRUE(vbopen_text(IOTEMP_UNIT, path_));
        // The sp2 hybrid points along +x in the model, the pi orbital along +z.
        for (const auto& l : entry("$SIGMA-C-SP2", {0.3, 0.6, 0.0, 0.0}, {1, 0, 0})) vbwrite_line(IOTEMP_UNIT, l);
        for (const auto& l : entry("$PI-C-IN-C2H4", {0.0, 0.0, 0.0, 1.0}, {0, 0, 1})) vbwrite_line(IOTEMP_UNIT, l);
        vbrewind(IOTEMP_UNIT);
    }
    void TearDown() override {
        vbclose(IOTEMP_UNIT);
        std::remove(path_.c_str());
    }
    std::vector<int32_t> nbfat_;
    std::vector<std::string> bflab_;
    std::string path_;
    static constexpr int n = 12;
};

TEST_F(VboGenerate, HybridsPiMultiCentreAndSums) {
    // 1-2 (two hybrids), 1^ (pi), 0.7 1->2 + 0.3 2->1 (one orbital), MC(1) (nothing).
    const std::vector<VboItem> items{{1, 2, 1, 1, 1}, {2, 1, 1, 1, 2}, {1, 0, 2, 1, 3},
                                     {1, 2, 1, 1, 4}, {2, 1, 1, 1, 4}, {0, 0, 7, 1, 5}};
    const std::vector<double> coefs{1, 1, 1, 0.7, 0.3, 1};
    std::vector<double> block(size_t(n) * 5, 9.0);
    std::vector<std::string> olab(5);
    vbogen(5, items, coefs, int(items.size()), n, block.data(), olab, IOTEMP_UNIT, nbfat_, bflab_);
    auto c = [&](int mu, int o) { return block[size_t(o - 1) * n + mu - 1]; };
    // Orbital 1 on carbon 1 pointing at carbon 2 (-z); orbital 2 on carbon 2 pointing at +z.
    const double want1[n] = {0.3, 0, 0, -0.6, 0, 0, 0, 0, 0, 0, 0, 0};
    const double want2[n] = {0, 0, 0, 0, 0.3, 0, 0, 0.6, 0, 0, 0, 0};
    for (int mu = 1; mu <= n; ++mu) {
        EXPECT_NEAR(c(mu, 1), want1[mu - 1], 1e-12) << mu;
        EXPECT_NEAR(c(mu, 2), want2[mu - 1], 1e-12) << mu;
        EXPECT_NEAR(c(mu, 4), 0.7 * want1[mu - 1] + 0.3 * want2[mu - 1], 1e-12) << mu;
        EXPECT_EQ(c(mu, 5), 0.0) << mu;
    }
    // The pi orbital: a unit p function normal to the molecular plane (x), nothing else.
    EXPECT_NEAR(std::fabs(c(2, 3)), 1.0, 1e-12);
    double rest = 0;
    for (int mu = 1; mu <= n; ++mu)
        if (mu != 2) rest += std::fabs(c(mu, 3));
    EXPECT_LT(rest, 1e-12);
    EXPECT_EQ(olab, (std::vector<std::string>{"    1->2", "    2->1", "   1^(1)", "MC-ORBIT", "   MC(1)"}));
}

TEST_F(VboGenerate, NoLibraryLeavesOrbitals) {
    std::vector<double> block(size_t(n) * 2, 0.25);
    std::vector<std::string> olab(2, "keep");
    vbogen(2, {{1, 2, 1, 1, 1}}, {1.0}, 1, n, block.data(), olab, 0, nbfat_, bflab_);
    for (double v : block) EXPECT_EQ(v, 0.25);
    EXPECT_EQ(olab[0], "keep");
}

TEST_F(VboGenerate, Stops) {
    ENDPAUSE = 0;
    std::vector<double> block(size_t(n) * 2, 0.0);
    std::vector<std::string> olab(2);
    struct Case {
        VboItem item;
        const char* code;
    };
    for (const Case& k : std::vector<Case>{{{1, 0, 1, 1, 1}, "VBOGEN01"},
                                           {{1, 0, 2, 2, 1}, "PIBDIR01"},  // ethylene carbon has one pi
                                           {{3, 1, 1, 1, 1}, "VBOGEN03"},  // no hydrogen entry
                                           {{1, 2, 1, 1, 3}, "VBOGEN07"}}) {
        EXPECT_EXIT((set_unit_stream(6, stderr), vbogen(2, {k.item}, {1.0}, 1, n, block.data(), olab, IOTEMP_UNIT,
                                                        nbfat_, bflab_)),
                    testing::ExitedWithCode(911 & 255), k.code)
            << k.code;
    }
    // A run whose carbon functions are ordered differently from the library's.
    std::swap(bflab_[2], bflab_[1]);
    EXPECT_EXIT((set_unit_stream(6, stderr), vbogen(2, {{1, 2, 1, 1, 1}}, {1.0}, 1, n, block.data(), olab,
                                                    IOTEMP_UNIT, nbfat_, bflab_)),
                testing::ExitedWithCode(911 & 255), "VBOGEN04A");
}

}  // namespace
}  // namespace korvid
