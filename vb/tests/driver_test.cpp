// The package driver's loop, work-array need, group windows and restart copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "vb/driver.h"
#include "vb/package.h"

namespace korvid {
namespace {

struct Captured {
    Captured() : f(std::tmpfile()), saved(unit_stream(6)) { set_unit_stream(6, f); }
    ~Captured() {
        set_unit_stream(6, saved);
        std::fclose(f);
    }
    std::string text() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char b[512];
        while (std::fgets(b, sizeof b, f)) s += b;
        return s;
    }
    std::FILE* f;
    std::FILE* saved;
};

TEST(VbMacroIterations, LoopBoundsAndConvergence) {
    struct Case {
        int limit;
        std::vector<double> energies;  // energy of iteration i at i-1
        int iterations;
        bool converged;
        std::vector<bool> last;        // the last flag each iteration saw
    } cases[] = {
        {1, {-1.0}, 1, false, {true}},                                    // a limit of 1: one, final, iteration
        {12, {-1.0, -1.1, -1.1000000001, -1.1, -1.1}, 4, true, {false, false, false, true}},  // met at 3, final 4
        {3, {-1.0, -1.2, -1.4}, 3, false, {false, false, true}},           // the limit stops an unconverged run
        {12, {1e-8, 1e-8}, 2, true, {false, true}},                        // iteration 1 compares with 0
        {0, {}, 0, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<bool> seen;
        Captured out;
        const MacroResult r = macro_iterations(c.limit, 1e-6, [&](int i, bool last) {
            seen.push_back(last);
            return c.energies[i - 1];
        });
        EXPECT_EQ(r.iterations, c.iterations) << c.limit;
        EXPECT_EQ(r.converged, c.converged) << c.limit;
        EXPECT_EQ(seen, c.last) << c.limit;
        const std::string text = out.text();
        EXPECT_EQ(text.find("NOT CONVERGED") != std::string::npos, c.limit > 0 && !c.converged) << text;
        if (c.iterations > 0) {
            EXPECT_EQ(r.energy, c.energies[c.iterations - 1]);
            EXPECT_NE(text.find("ENERGY AND DIFF OF MACROITER"), std::string::npos);
        }
    }
}

TEST(VbCompsize, WorkArrayNeed) {
    // One VB group of 2 electrons in 2 orbitals, 2 basis functions, no complement, partition 10:
    // B = max(8, 4 + 6) = 10, N = 20, then the group term 4 + 3 + 10 + 16 + 80 * 5 = 433.
    EXPECT_EQ(compsize({{2, 2, 2}}, 0, 2, 10, {0}), 433);
    // The same as a closed-shell group has no group term.
    EXPECT_EQ(compsize({{2, 2, 1}}, 0, 2, 10, {0}), 20);
    // Two groups of 1 and 2 orbitals with 3 complement orbitals, n = 6: rotations 1-2 (q = 2),
    // 1-complement (q = 3), 2-complement (q = 6) give c = 3 + 6 + 21 = 30; S = 3, t = 6,
    // u = 9 + 6 = 15, T = 21: B = max(216, 36 + 120 + 36) = 216; N = 100 + 30 + 216 = 346.
    EXPECT_EQ(compsize({{2, 1, 1}, {2, 2, 1}}, 3, 6, 100, {0, 0, 0}), 346);
    // Frozen pair 1-2 drops its term.
    EXPECT_EQ(compsize({{2, 1, 1}, {2, 2, 1}}, 3, 6, 100, {1, 0, 0}), 343);
}

TEST(VbWindows, GroupThenFreeOrbitals) {
    const std::string path = testing::TempDir() + "vb_windex_" + std::to_string(getpid()) + ".V80";
    std::remove(path.c_str());
    ASSERT_TRUE(vbopen_text(IOENGI_UNIT, path));
    for (const char* l : {"#! VB(2)/STO-3G", "", "$01WINDW", "1", "2 5"}) vbwrite_line(IOENGI_UNIT, l);
    const std::vector<int32_t> group_of{0, 1, 2, 0, 1, 0};
    EXPECT_EQ(windex(1, group_of, 4), (std::vector<int32_t>{1, 4, 3, 5}));  // expected size: no change
    EXPECT_EQ(windex(1, group_of, 3), (std::vector<int32_t>{1, 5, 3, 5}));  // $01WINDW sets position 2
    EXPECT_EQ(windex(2, group_of, 5), (std::vector<int32_t>{2, 3, 5}));     // no $02WINDW
    vbclose(IOENGI_UNIT);
}

void write_restart(const std::string& path, int32_t groups, int32_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const int32_t L = 3;
    std::vector<int32_t> r1{groups, L};
    for (int k = 0; k < 3 * groups; ++k) r1.push_back(k + 1);
    vb_write_record(f, r1.data(), int64_t(4 * r1.size()));
    std::vector<unsigned char> r2(8 + 12 * size_t(n), ' ');
    const int32_t nat = 2;
    std::memcpy(r2.data(), &n, 4);
    std::memcpy(r2.data() + 4, &nat, 4);
    vb_write_record(f, r2.data(), int64_t(r2.size()));
    std::vector<double> c(size_t(n) * n, 0.25), d(L, 0.5);
    vb_write_record(f, c.data(), int64_t(8 * c.size()));
    vb_write_record(f, d.data(), int64_t(8 * d.size()));
    std::fclose(f);
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(VbRestartCopy, CopiesAndGuardsItsTables) {
    const std::string dir = testing::TempDir() + "vb_restart_" + std::to_string(getpid());
    const std::string a = dir + "a.V84", b = dir + "b.V84";
    write_restart(a, 2, 4);
    cprestart(a, b);
    EXPECT_EQ(bytes_of(a), bytes_of(b));
    // A file named as its own copy stays whole.
    cprestart(b, b);
    EXPECT_EQ(bytes_of(a), bytes_of(b));
    ENDPAUSE = 0;
    write_restart(a, 101, 4);
    EXPECT_EXIT(cprestart(a, b), testing::ExitedWithCode(911 & 255), "");
    write_restart(a, 2, 1001);
    EXPECT_EXIT(cprestart(a, b), testing::ExitedWithCode(911 & 255), "");
    std::FILE* f = std::fopen(a.c_str(), "wb");
    std::fclose(f);
    EXPECT_EXIT(cprestart(a, b), testing::ExitedWithCode(911 & 255), "");
}

}  // namespace
}  // namespace korvid
