// VB-orbital libraries: entry names by element and bonding, row fallbacks, the first line that
// holds a key, and an entry written from a run's orbitals read back by its lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/package.h"
#include "vb/vbolib.h"

namespace korvid {
namespace {

TEST(VboLibrary, EntryNames) {
    EXPECT_EQ(vbo_sigma_key(6, 4), "$SIGMA-C-SP3");
    EXPECT_EQ(vbo_sigma_key(6, 3), "$SIGMA-C-SP2");
    EXPECT_EQ(vbo_sigma_key(6, 2), "$SIGMA-C-SP1");
    EXPECT_EQ(vbo_sigma_key(6, 1), "$SIGMA-C-SP1");
    EXPECT_EQ(vbo_sigma_key(10, 0), "@#$%");
    EXPECT_EQ(vbo_pi_key(7, 3), "$PI-N-IN-PYRROLE");
    EXPECT_EQ(vbo_pi_key(7, 2), "$PI-N-IN-CH2NH");
    EXPECT_EQ(vbo_pi_key(8, 2), "$PI-O-IN-FURAN");
    EXPECT_EQ(vbo_pi_key(8, 1), "$PI-O-IN-CH2O");
    EXPECT_EQ(vbo_pi_key(16, 2), "$PI-S-IN-THIOPHENE");
    EXPECT_EQ(vbo_lp_key(7, 2), "@#$%");
    EXPECT_EQ(vbo_lp_key(8, 2), "$LP2-O-");
    EXPECT_EQ(vbo_fallback_key(3, 7), "$LP1-N-");
    EXPECT_EQ(vbo_fallback_key(3, 15), "$LP1-P-");
    EXPECT_EQ(vbo_fallback_key(2, 10), "$PI-C-IN-C2H4");
    EXPECT_EQ(vbo_fallback_key(1, 19), "");
}

class VboFiles : public testing::Test {
  protected:
    std::string path(const char* tag) {
        return testing::TempDir() + "vb_vbolib_" + tag + "_" + std::to_string(getpid());
    }
    void open_with(int32_t unit, const std::string& p, const std::vector<std::string>& lines) {
        std::remove(p.c_str());
        ASSERT_TRUE(vbopen_text(unit, p));
        for (const auto& l : lines) vbwrite_line(unit, l);
        vbrewind(unit);
        paths_.push_back(p);
    }
    void TearDown() override {
        vbclose(IOENGI_UNIT);
        vbclose(IOVBOLIB_UNIT);
        vbclose(IOTEMP_UNIT);
        for (const auto& p : paths_) std::remove(p.c_str());
    }
    std::vector<std::string> paths_;
};

// An entry of an oxygen hybrid from a water-like run: written by the generator, read back by the
// lookup with the same coefficients (to the written five decimals) and the reference direction.
TEST_F(VboFiles, WrittenEntryReadsBack) {
    const int nat = 3, n = 7;
    const std::vector<int32_t> z{0, 8, 1, 1}, nbfat{0, 5, 1, 1};
    const std::vector<std::array<double, 3>> xyz{{0, 0, 0}, {0, 0, 0.1173}, {0, 0.7572, -0.4692}, {0, -0.7572, -0.4692}};
    std::vector<std::string> labels{""};
    for (const char* l : {"    1  O  S", "    1  O  S", "    1  O  X", "    1  O  Y", "    1  O  Z", "    2  H  S", "    3  H  S"})
        labels.push_back(l);
    // Orbital 2: the largest coefficient on O negative (the entry flips all signs); one
    // coefficient below 0.002 (zeroed in the array too), one exactly 0.002 (kept).
    std::vector<double> c(size_t(n) * 2, 0.0);
    const double o2[] = {0.0019, -0.45, 0.002, -0.55, 0.31, 0.2, 0.1};
    for (int k = 0; k < n; ++k) c[k + n] = o2[k];
    open_with(IOENGI_UNIT, path("in"), {"#! VB(8)/STO-3G", "", "$VBOLIBGEN", "$SIGMA-O-  1", "1 2", "2", "'$PI-O-IN-CH2O' 1", "1 0",
                                        "2", "1.0 0.0 0.0", "", "$CIONLY"});
    open_with(IOVBOLIB_UNIT, path("lib"), {});
    vbolgny(nat, n, z, xyz, nbfat, labels, c, 1);
    EXPECT_EQ(c[n], 0.0);           // zeroed in the orbital array
    EXPECT_EQ(c[n + 2], 0.002);     // kept
    vbclose(IOVBOLIB_UNIT);
    // The file as written.
    std::vector<std::string> file;
    {
        std::FILE* f = std::fopen(path("lib").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            std::string s = buf;
            if (!s.empty() && s.back() == '\n') s.pop_back();
            file.push_back(s);
        }
        std::fclose(f);
    }
    ASSERT_GE(file.size(), 16u);
    EXPECT_EQ(file[0], " $SIGMA-O-               1");
    EXPECT_EQ(file[1], "  1");
    EXPECT_EQ(file[2], "  8   0.00000   0.00000   0.11730    0");
    EXPECT_EQ(file[6], "  5");
    EXPECT_EQ(file[7], "   1    1  O  S    0.00000");
    EXPECT_EQ(file[8], "   2    1  O  S    0.45000");
    EXPECT_EQ(file[9], "   3    1  O  X   -0.00200");
    EXPECT_EQ(file[10], "   4    1  O  Y    0.55000");
    // The O->H1 direction, normalised.
    const double dy = 0.7572, dz = -0.4692 - 0.1173, len = std::sqrt(dy * dy + dz * dz);
    EXPECT_EQ(file[13], fformat("(3F10.5)", {0.0, dy / len, dz / len}));
    // Read back.
    ASSERT_TRUE(vbopen_text(IOTEMP_UNIT, path("lib")));
    VboEntry e;
    int fail = 1;
    looksigma(8, 2, e, IOTEMP_UNIT, fail);
    EXPECT_EQ(fail, 0);
    ASSERT_EQ(e.length, 5);
    const double want[] = {0.0, 0.45, -0.002, 0.55, -0.31};
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(e.coefs[k], want[k]) << k;
    EXPECT_EQ(e.labels[2], "    1  O  X ");
    EXPECT_NEAR(e.dir[1], dy / len, 5e-6);
    EXPECT_NEAR(e.dir[2], dz / len, 5e-6);
    EXPECT_EQ(e.mz, (std::vector<int>{8}));
    // The second entry: an explicit direction, and lookpi finds it for a one-neighbour oxygen.
    lookpi(8, 1, e, IOTEMP_UNIT);
    EXPECT_EQ(e.dir, (std::array<double, 3>{1, 0, 0}));
    EXPECT_DOUBLE_EQ(e.coefs[1], 0.45);
}

// A two-centre entry (a C-C pi bond over both carbons): written by the multi-centre writer with
// both atoms, their flags and the P->Q direction, signed by its largest coefficient, nothing
// zeroed; the lookup reads every centre's coefficients and gives the first centre's count as the
// orbital length.
TEST_F(VboFiles, MultiCentreEntryReadsBack) {
    const int nat = 3, n = 9;
    const std::vector<int32_t> z{0, 6, 6, 1}, nbfat{0, 4, 4, 1};
    const std::vector<std::array<double, 3>> xyz{{0, 0, 0}, {0, 0, 0.67}, {0, 0, -0.67}, {0, 0.9, 1.2}};
    std::vector<std::string> labels{""};
    for (int a = 1; a <= 2; ++a)
        for (const char* t : {"   s", "   x", "   y", "   z"}) labels.push_back("    " + std::to_string(a) + "  C" + t);
    labels.push_back("    3  H   s");
    std::vector<double> c(size_t(n) * 2, 0.0);
    const double o2[] = {0.001, -0.5, 0.0, 0.0, -0.001, -0.6, 0.0, 0.0, 0.3};
    for (int k = 0; k < n; ++k) c[k + n] = o2[k];
    open_with(IOENGI_UNIT, path("in"), {"$VBOLIBGEN", "'$PI-C-IN-C2H4' 2", "2", "2 1", "0 7", "2", "0 0 0", "2.0 0 0", ""});
    open_with(IOVBOLIB_UNIT, path("lib"), {});
    const std::vector<double> before = c;
    vbolgnx(nat, n, z, xyz, nbfat, labels, c, 1);
    EXPECT_EQ(c, before);  // no coefficient zeroed
    vbclose(IOVBOLIB_UNIT);
    std::vector<std::string> file;
    {
        std::FILE* f = std::fopen(path("lib").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            std::string s = buf;
            if (!s.empty() && s.back() == '\n') s.pop_back();
            file.push_back(s);
        }
        std::fclose(f);
    }
    const std::vector<std::string> want{" $PI-C-IN-C2H4           2",
                                        "  2",
                                        "  6   0.00000   0.00000  -0.67000    0",
                                        "  6   0.00000   0.00000   0.67000    7",
                                        "",
                                        "  2",
                                        "  1  2",
                                        "  4  4",
                                        "   1    2  C   s   0.00100",
                                        "   2    2  C   x   0.60000",
                                        "   3    2  C   y   0.00000",
                                        "   4    2  C   z   0.00000",
                                        "   5    1  C   s  -0.00100",
                                        "   6    1  C   x   0.50000",
                                        "   7    1  C   y   0.00000",
                                        "   8    1  C   z   0.00000",
                                        "",
                                        "   1.00000   0.00000   0.00000",
                                        ""};
    EXPECT_EQ(file, want);
    ASSERT_TRUE(vbopen_text(IOTEMP_UNIT, path("lib")));
    VboEntry e;
    lookpi(6, 3, e, IOTEMP_UNIT);
    EXPECT_EQ(e.length, 4);
    EXPECT_EQ(e.centres, (std::vector<int>{1, 2}));
    EXPECT_EQ(e.counts, (std::vector<int>{4, 4}));
    ASSERT_EQ(e.coefs.size(), 8u);
    EXPECT_DOUBLE_EQ(e.coefs[1], 0.6);
    EXPECT_DOUBLE_EQ(e.coefs[5], 0.5);
    EXPECT_EQ(e.mflag, (std::vector<int>{0, 7}));
    EXPECT_EQ(e.dir, (std::array<double, 3>{1, 0, 0}));
    vbclose(IOTEMP_UNIT);
    // An $LMOLIBGEN entry must be of kind 2.
    ENDPAUSE = 0;
    vbclose(IOENGI_UNIT);
    open_with(IOENGI_UNIT, path("in2"), {"$LMOLIBGEN", "'$PI-C-IN-C2H4' 1", "1", "1", "0", "2", "0 0 0 1 0 0"});
    open_with(IOVBOLIB_UNIT, path("lib2"), {});
    EXPECT_EXIT((set_unit_stream(6, stderr), vbolgnx(nat, n, z, xyz, nbfat, labels, c, 2)),
                testing::ExitedWithCode(911 & 255), "VBOLGNX01");
    vbclose(IOENGI_UNIT);
    open_with(IOENGI_UNIT, path("in3"), {"$VBOLIBGEN", "'$PI-C-IN-C2H4' 1", "2", "1 4", "0 0", "2", "0 0 0 1 0 0"});
    EXPECT_EXIT((set_unit_stream(6, stderr), vbolgnx(nat, n, z, xyz, nbfat, labels, c, 1)),
                testing::ExitedWithCode(911 & 255), "VBOLGNX02");
}

TEST_F(VboFiles, FallbacksAndFirstLineWins) {
    auto entry = [](const std::string& name, double c0) {
        return std::vector<std::string>{fformat("(1X,A20,I5)", {name + std::string(20 - name.size(), ' '), 1}),
                                        "  1", "  6   0.00000   0.00000   0.00000    0", "", "  1", "  1", "  2",
                                        fformat("(I4,A12,F10.5)", {1, std::string("    1  C  S "), c0}),
                                        fformat("(I4,A12,F10.5)", {2, std::string("    1  C  S "), 0.5}), "",
                                        "   0.00000   0.00000   1.00000", ""};
    };
    std::vector<std::string> lib;
    for (const auto& [name, c0] : std::vector<std::pair<std::string, double>>{
             {"$SIGMA-CL", 0.11}, {"$SIGMA-C-SP3", 0.22}, {"$PI-C-IN-C2H4", 0.33}, {"$LP1-N-", 0.44}, {"$LP1-P-", 0.55}}) {
        const auto e = entry(name, c0);
        lib.insert(lib.end(), e.begin(), e.end());
    }
    open_with(IOTEMP_UNIT, path("fb"), lib);
    VboEntry e;
    int fail = 0;
    // Boron has no own entry: the carbon-row fallback "$SIGMA-C" matches the chlorine line first.
    looksigma(5, 3, e, IOTEMP_UNIT, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_DOUBLE_EQ(e.coefs[0], 0.11);
    // Its own key when present.
    looksigma(6, 4, e, IOTEMP_UNIT, fail);
    EXPECT_DOUBLE_EQ(e.coefs[0], 0.22);
    // Neon's pi orbital: the carbon row's pi entry; nitrogen's type-2 lone pair: $LP1-N-;
    // phosphorus type 2: $LP1-P-.
    lookpi(10, 1, e, IOTEMP_UNIT);
    EXPECT_DOUBLE_EQ(e.coefs[0], 0.33);
    looklp(7, 2, e, IOTEMP_UNIT);
    EXPECT_DOUBLE_EQ(e.coefs[0], 0.44);
    looklp(15, 2, e, IOTEMP_UNIT);
    EXPECT_DOUBLE_EQ(e.coefs[0], 0.55);
    // Hydrogen has no fallback row: the failure flag.
    {
        std::FILE* f = std::tmpfile();
        std::FILE* saved = unit_stream(6);
        set_unit_stream(6, f);
        looksigma(1, 1, e, IOTEMP_UNIT, fail);
        set_unit_stream(6, saved);
        std::fclose(f);
    }
    EXPECT_EQ(fail, 1);
    ENDPAUSE = 0;
    EXPECT_EXIT((set_unit_stream(6, stderr), looksigma(10, 1, e, IOTEMP_UNIT, fail)), testing::ExitedWithCode(911 & 255),
                "UNKNOWN VBO TYPE, STOP!(.|\n)*LOOKSIGMA0");
    // Bromine has no fallback row and no entry here.
    EXPECT_EXIT((set_unit_stream(6, stderr), looklp(35, 1, e, IOTEMP_UNIT)), testing::ExitedWithCode(911 & 255), "LOOKLP03");
    EXPECT_EXIT((set_unit_stream(6, stderr), lookpi(1, 1, e, IOTEMP_UNIT)), testing::ExitedWithCode(911 & 255),
                "NO VBO LIBRARY ENTRY \\$PI-H-IN-HH FOR THE PI ORBITAL OF AN ATOM OF CHARGE 1(.|\n)*LOOKPI03");
    // Calcium has no pi key and no fallback row.
    EXPECT_EXIT((set_unit_stream(6, stderr), lookpivbo(20, 2, e, IOTEMP_UNIT)), testing::ExitedWithCode(911 & 255),
                "NO VBO LIBRARY ENTRY FOR THE PI ORBITAL OF AN ATOM OF CHARGE 20(.|\n)*LOOKPIVB03");
}

}  // namespace
}  // namespace korvid
