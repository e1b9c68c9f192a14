// Restart-file layouts, the mapping of file groups onto the job's groups, and guess files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/run.h"
#include "vb/driver.h"
#include "vb/kernels.h"
#include "vb/package.h"
#include "vb/restart.h"

namespace korvid {
namespace {

TEST(VbRestartLayout, MethodClassesAndCounts) {
    struct Case {
        std::vector<int32_t> ml, method, mlf, methodf;
        int32_t same;
    };
    // Arrays 1-based (entry 0 unused).
    const Case cases[] = {
        {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, 1},  // identical
        {{0, 1, 2}, {0, 1, 3}, {0, 1, 2}, {0, 1, 2}, 1},  // VB <-> SCVB needs no mapping
        {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 2}, 0},  // job HF needs a file HF group
        {{0, 1, 2}, {0, 2, 2}, {0, 1, 2}, {0, 1, 2}, 0},  // job VB cannot take a file HF group
        {{0, 1, 2}, {0, 0, 2}, {0, 1, 2}, {0, 1, 2}, 1},  // method 0 takes anything
        {{0, 1, 3}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, 0},  // orbital counts differ
    };
    for (const Case& c : cases) EXPECT_EQ(restacomp(2, c.ml, c.method, 2, c.mlf, c.methodf), c.same);
    EXPECT_EQ(restacomp(1, {0, 3}, {0, 2}, 2, {0, 1, 2}, {0, 1, 2}), 0);
}

// A restart file of n = 4 functions, 2 atoms: groups HF (1 orbital), VB (2), VB (1); column k of
// the orbitals holds the value k + 1 everywhere; the density triangles 2 | 0.7 0.2 0.6 | 0.9.
void write_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const std::vector<int32_t> r1{3, 5, 2, 2, 1, 1, 2, 1, 1, 2, 2};
    vb_write_record(f, r1.data(), int64_t(4 * r1.size()));
    std::string r2(8 + 48, ' ');
    const int32_t n = 4, nat = 2;
    std::memcpy(&r2[0], &n, 4);
    std::memcpy(&r2[4], &nat, 4);
    vb_write_record(f, r2.data(), int64_t(r2.size()));
    std::vector<double> c(16);
    for (int k = 0; k < 16; ++k) c[k] = k / 4 + 1;
    vb_write_record(f, c.data(), 8 * 16);
    const std::vector<double> d{2.0, 0.7, 0.2, 0.6, 0.9};
    vb_write_record(f, d.data(), 8 * 5);
    std::fclose(f);
}

struct Job {
    explicit Job(const std::vector<const char*>& input) {
        const std::string dir = testing::TempDir() + "vb_restard_" + std::to_string(getpid());
        FILNAM.jobnam = dir;
        FILNAM.jobnam.resize(64, ' ');
        FILNAM.lenjob = int32_t(dir.size());
        write_file(vb_restart_path());
        in = dir + ".V80";
        std::remove(in.c_str());
        EXPECT_TRUE(vbopen_text(IOENGI_UNIT, in));
        for (const char* l : input) vbwrite_line(IOENGI_UNIT, l);
        vbrewind(IOENGI_UNIT);
    }
    ~Job() {
        vbclose(IOENGI_UNIT);
        std::remove(in.c_str());
        std::remove(vb_restart_path().c_str());
    }
    std::string in;
};

TEST(VbRestartMapping, GroupsStackedAsDiagonalBlocks) {
    // Job: group 1 a VB group of 3 orbitals taking file groups 2 and 3, group 2 the HF orbital.
    Job job({"#! VB(4)/STO-3G RESTART", "", "$RESTARTMAPPING", "2", "0 1 1"});
    std::vector<double> c;
    std::vector<std::vector<double>> d;
    restard(2, 2, {0, 3, 1}, {0, 2, 1}, 4, c, d);
    ASSERT_EQ(c.size(), 16u);
    const double col[4] = {2, 3, 4, 1};  // file orbitals 2, 3, 4 then 1
    for (int k = 0; k < 4; ++k)
        for (int a = 0; a < 4; ++a) EXPECT_EQ(c[a + 4 * k], col[k]) << "column " << k;
    ASSERT_EQ(d[1].size(), 7u);
    const double want[7] = {0, 0.7, 0.2, 0.6, 0.0, 0.0, 0.9};  // (1,1) (2,1) (2,2) (3,1) (3,2) (3,3)
    for (int k = 1; k < 7; ++k) EXPECT_EQ(d[1][k], want[k]) << "element " << k;
    EXPECT_EQ(d[2][ij00(1, 1)], 2.0);
}

TEST(VbRestartMapping, SameLayoutTakenWhole) {
    Job job({"#! VB(2)/STO-3G RESTART", ""});
    std::vector<double> c;
    std::vector<std::vector<double>> d;
    // SCVB in place of the file's VB groups: no mapping read.
    restard(2, 3, {0, 1, 2, 1}, {0, 1, 3, 3}, 4, c, d);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[4 * k], k + 1);
    EXPECT_EQ(d[1][1], 2.0);
    EXPECT_EQ(d[2][1], 0.7);
    EXPECT_EQ(d[2][3], 0.6);
    EXPECT_EQ(d[3][1], 0.9);
}

TEST(VbRestartMapping, Refusals) {
    ENDPAUSE = 0;
    std::vector<double> c;
    std::vector<std::vector<double>> d;
    {
        // HF where the file has VB: a mapping is needed and absent.
        Job job({"#! VB(2)/STO-3G RESTART", ""});
        EXPECT_EXIT(restard(2, 3, {0, 1, 2, 1}, {0, 1, 1, 3}, 4, c, d), testing::ExitedWithCode(911 & 255), "");
    }
    {
        // Everything to group 1, which has 3 orbitals: 4 placed.
        Job job({"$RESTARTMAPPING", "1", "1 1 1"});
        EXPECT_EXIT(restard(2, 2, {0, 3, 1}, {0, 2, 1}, 4, c, d), testing::ExitedWithCode(911 & 255), "");
    }
    {
        Job job({""});
        EXPECT_EXIT(restard(3, 3, {0, 1, 2, 1}, {0, 1, 2, 2}, 4, c, d), testing::ExitedWithCode(911 & 255), "");
    }
}

TEST(VbRestartFile, TruncatedOrInconsistentFilesRefused) {
    const std::string p = testing::TempDir() + "vb_restart_bad_" + std::to_string(getpid()) + ".V84";
    write_file(p);
    RestartFile rf;
    std::string why;
    ASSERT_TRUE(read_restart_file(p, rf, why)) << why;
    EXPECT_EQ(rf.ng, 3);
    EXPECT_EQ(rf.nbasis, 4);
    EXPECT_EQ(rf.d[4], 0.9);
    // Cut inside the density record.
    std::string bytes;
    {
        std::ifstream in(p, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size() - 12));
    }
    EXPECT_FALSE(read_restart_file(p, rf, why));
    // A density length that does not fit the orbital counts.
    std::FILE* f = std::fopen(p.c_str(), "wb");
    const std::vector<int32_t> r1{1, 4, 2, 2, 2};
    vb_write_record(f, r1.data(), 20);
    std::fclose(f);
    EXPECT_FALSE(read_restart_file(p, rf, why));
    std::remove(p.c_str());
}

}  // namespace
}  // namespace korvid
