// The two-electron spin-orbit integral files: every integral that a quartet computes is written
// once with its four AO indices and read back; labels of one and two integers (two beyond 255
// functions); small buffers flushing many records; the one-centre quartets that the writer skips
// are zero; the over-long record stop.
#include "spinorbit/so2e.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/so1e.h"

namespace korvid {
namespace {

using testing_shells::build;
using Key = std::tuple<int, int, int, int, int>;  // component, i, j, k, l

TEST(So2eLabels, RoundTrip) {
    struct Case {
        int labsiz, i, j, k, l;
    };
    const Case cases[] = {{1, 1, 2, 3, 4}, {1, 255, 1, 254, 7}, {2, 300, 1, 65535, 256}, {2, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        int i, j, k, l;
        so2e_unpack_label(c.labsiz, so2e_pack_label(c.labsiz, c.i, c.j, c.k, c.l), i, j, k, l);
        EXPECT_EQ(std::make_tuple(i, j, k, l), std::make_tuple(c.i, c.j, c.k, c.l)) << c.labsiz;
    }
    PCKLAB.labsiz = 1;
    EXPECT_EQ(so2e_label_size(255), 1);
    EXPECT_EQ(so2e_label_size(256), 2);  // one-integer labels cannot hold index 256
    PCKLAB.labsiz = 2;
    EXPECT_EQ(so2e_label_size(10), 2);
    PCKLAB = Pcklab{};
}

class So2eFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/so2eXXXXXX";
        dir_ = mkdtemp(tmpl);
        const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
        for (int x = 0; x < 3; ++x) {
            setenv(names[x], (dir_ + "/" + names[x]).c_str(), 1);
            seqopn(31 + x, names[x], "NEW", false, "UNFORMATTED");
        }
        OUTPUT = Output{};
        OUTPUT.itol = 20;
    }
    void TearDown() override {
        for (int x = 0; x < 3; ++x) seqclo(31 + x, "DELETE");
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

// Every value of every quartet, keyed by component and AO indices, straight from so2e_quartet.
std::map<Key, double> direct_values() {
    std::map<Key, double> out;
    const int nc = 6;
    setpnrm();
    for (int ii = 1; ii <= NSHEL.nshell; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= NSHEL.nshell; ++kk)
                for (int ll = 1; ll <= kk; ++ll) {
                    std::vector<double> b(size_t(3 * nc * nc * nc * nc), 0.0);
                    so2e_quartet(ii, jj, kk, ll, b.data(), nc);
                    for (int i = 0; i <= NSHEL.kmax[ii] - NSHEL.kmin[ii]; ++i)
                        for (int j = 0; j <= NSHEL.kmax[jj] - NSHEL.kmin[jj]; ++j)
                            for (int k = 0; k <= NSHEL.kmax[kk] - NSHEL.kmin[kk]; ++k)
                                for (int l = 0; l <= NSHEL.kmax[ll] - NSHEL.kmin[ll]; ++l)
                                    for (int x = 0; x < 3; ++x) {
                                        const double v =
                                            b[size_t(x) +
                                              3 * (size_t(i) + nc * (size_t(j) + nc * (size_t(k) + nc * size_t(l))))];
                                        if (std::abs(v) > 1e-8)
                                            out[{x, NSHEL.kloc[ii] + i, NSHEL.kloc[jj] + j, NSHEL.kloc[kk] + k,
                                                 NSHEL.kloc[ll] + l}] = v;
                                    }
                }
    return out;
}

TEST_F(So2eFiles, EveryIntegralIsWrittenOnceAndReadBack) {
    build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                       {1, 0, {1.3, 0.4}, {0.5, 0.6}, {0.3, 0.8}},
                                                       {1, 3, {0.8}, {1.0}, {}},
                                                       {2, 1, {0.9}, {1.0}, {}},
                                                       {2, 2, {0.6}, {1.0}, {}}});
    const std::map<Key, double> want = direct_values();
    ASSERT_GT(want.size(), 500u);
    struct Case {
        int labsiz;
        int64_t nb;
    };
    for (const Case c : {Case{1, 65504}, Case{2, 65504}, Case{1, 10}}) {
        SCOPED_TRACE(c.labsiz * 1000000 + c.nb);
        for (int x = 0; x < 3; ++x) seqrew(31 + x);
        const int units[3] = {31, 32, 33};
        const int32_t allowed[3] = {1, 1, 1};
        int64_t totals[3] = {0, 0, 0};
        so2e_integrals(units, allowed, false, 0, c.nb, c.labsiz, totals);
        std::map<Key, double> got;
        for (int x = 0; x < 3; ++x) {
            seqrew(31 + x);
            const int64_t n = so2e_read(31 + x, c.labsiz, c.nb, [&](double v, int i, int j, int k, int l) {
                EXPECT_TRUE(got.emplace(Key{x, i, j, k, l}, v).second) << "twice: " << i << j << k << l;
            });
            EXPECT_EQ(n, totals[x]);
        }
        // The writer skips the one-centre quartets that vanish; so2e_quartet finds them zero too.
        EXPECT_EQ(got.size(), want.size());
        for (const auto& [key, v] : want) {
            const auto it = got.find(key);
            ASSERT_NE(it, got.end());
            EXPECT_DOUBLE_EQ(it->second, v);
        }
    }
}

TEST_F(So2eFiles, ComponentsOffAndOneCentre) {
    build({{8, 0, 0, 0}, {1, 0, 0, 1.5}},
          {{1, 2, {1.1}, {1.0}, {}}, {1, 3, {0.9}, {1.0}, {}}, {2, 1, {0.7}, {1.0}, {}}, {2, 2, {0.5}, {1.0}, {}}});
    const int units[3] = {31, 32, 33};
    const int32_t allowed[3] = {1, 0, 1};
    int64_t totals[3] = {0, 0, 0};
    so2e_integrals(units, allowed, false, 1, 65504, 1, totals);
    EXPECT_EQ(totals[1], 0);
    EXPECT_GT(totals[2], 0);
    for (int x = 0; x < 3; x += 2) {
        seqrew(31 + x);
        so2e_read(31 + x, 1, 65504, [&](double, int i, int j, int k, int l) {
            // Functions 1..9 sit on atom 1, 10..13 on atom 2: one-centre quartets only.
            const bool a = i <= 9;
            EXPECT_EQ(j <= 9, a);
            EXPECT_EQ(k <= 9, a);
            EXPECT_EQ(l <= 9, a);
        });
    }
    seqrew(32);
    EXPECT_EQ(so2e_read(32, 1, 65504, [](double, int, int, int, int) { ADD_FAILURE(); }), 0);
    // A record longer than the reader's buffer stops the run.
    seqrew(31);
    set_unit_stream(6, stderr);
    EXPECT_EXIT(so2e_read(31, 1, 4, [](double, int, int, int, int) {}), ::testing::ExitedWithCode(911 & 255),
                "INSUFFICIENT BUFFER IN TMOINT2");
    set_unit_stream(6, stdout);
}

}  // namespace
}  // namespace korvid
