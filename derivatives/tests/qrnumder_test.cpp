// The numerical Douglas-Kroll gradient on a small water: the number of one-electron steps each
// displacement scheme takes, the dictionary left as the undisplaced step wrote it, translational
// invariance, forward against central differences, and the refusal with effective fragments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "derivatives/derivatives.h"
#include "derivatives/qrnumder.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"

using namespace korvid;

namespace {

int water() {
    const std::vector<double> h1 = {18.731137, 2.8253937, 0.6401217};
    const std::vector<double> h1c = {0.0334946, 0.23472695, 0.81375733};
    std::vector<testing_shells::ShellSpec> sh = {
        {1, 1, {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
         {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209}, {}},
        {1, 0, {15.539616, 3.5999336, 1.0137618}, {-0.1107775, -0.1480263, 1.130767}, {0.0708743, 0.3397528, 0.7271586}},
        {1, 0, {0.2700058}, {1.0}, {1.0}},
        {2, 1, h1, h1c, {}},
        {3, 1, h1, h1c, {}}};
    return testing_shells::build({{8, 0.0, 0.1, -0.05}, {1, 0.2, 1.43, 1.11}, {1, -0.1, -1.4, 1.2}}, sh);
}

struct Prepared {
    int n = 0;
    int64_t l2 = 0;
    std::vector<double> p;
    std::optional<testing_util::ScratchDir> scratch;  // the dictionary's folder
};

// Water with DK2 over the contracted functions in a gradient run, the undisplaced one-electron
// step written to a fresh dictionary, and a made-up symmetric density.
Prepared prepare(int32_t extra_bits) {
    Prepared s;
    s.n = water();
    OUTPUT = Output{};
    OUTPUT.nprint = -5;
    RUNOPT = Runopt{};
    RUNOPT.runtyp = Word8("GRADIENT");
    WFNOPT = Wfnopt{};
    INTOPT = Intopt{};
    CTLOPT.relwfn = Word8("DK");
    SYMTRY.nt = 1;
    for (int sh = 1; sh <= NSHEL.nshell; ++sh) SYMSHL.mapshl[sh][1] = sh;
    PAR = Par{};
    FILELINKS.nfrg = 0;
    RELWFN = Relwfn{};
    RELWFN.method = Word8("DK");
    RELWFN.norder = 2;
    RELWFN.qrtol = 1e-3;
    RELWFN.modeqr = extra_bits;
    INFOA.num = s.n;
    const std::string& dir = s.scratch.emplace("qrnumder").path();
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    setenv("DAFL30", (dir + "/job.F30").c_str(), 1);
    ENDPAUSE = 0;
    openda(0);
    int64_t words = 2000000;
    setfm(words);
    oneei();
    s.l2 = int64_t(s.n) * (s.n + 1) / 2;
    s.p.resize(s.l2);
    for (int64_t k = 0; k < s.l2; ++k) s.p[k] = 0.3 / (1.0 + 0.37 * double(k % 11));
    GRAD.de.fill(0.0);
    return s;
}

std::vector<double> record(int rec, int64_t len) {
    std::vector<double> v(len);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), len, rec, 0);
    return v;
}

TEST(Qrnumder, CartesianStepsLeaveTheDictionaryAsItWas) {
    const Prepared s = prepare(131072);
    const int b = RELWFN.base;
    const int recs[] = {11, 12, 13, b + 4, b + 6, b + 13, b + 14};
    std::vector<std::vector<double>> before;
    for (int r : recs) before.push_back(record(r, DAIOLN.ifilen[r]));
    const auto dir = IOFILE.ioda;
    const auto coords = INFOA.c;

    EXPECT_EQ(qrnumder(s.p.data(), s.l2), 3 * 3 * 2);

    EXPECT_EQ(IOFILE.idaf, 10);
    EXPECT_EQ(IOFILE.ioda, dir);
    EXPECT_EQ(PAR.dskwrk, 0);
    EXPECT_EQ(OUTPUT.nprint, -5);
    EXPECT_EQ(INFOA.c, coords);
    for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(record(recs[k], int64_t(before[k].size())), before[k]) << recs[k];
    double sum[3] = {0, 0, 0}, largest = 0;
    for (int k = 0; k < 9; ++k) {
        sum[k % 3] += GRAD.de[k];
        largest = std::max(largest, std::abs(GRAD.de[k]));
    }
    EXPECT_GT(largest, 1e-4);  // the correction is not empty
    for (double v : sum) EXPECT_NEAR(v, 0.0, 1e-8);
}

TEST(Qrnumder, ForwardDifferencesTakeOneStepPerCoordinate) {
    Prepared s = prepare(131072);
    qrnumder(s.p.data(), s.l2);
    const std::vector<double> central(GRAD.de.begin(), GRAD.de.begin() + 9);
    s = prepare(131072 | 65536);
    // The reference taken from the dictionary stands in for the minus step.
    EXPECT_EQ(qrnumder(s.p.data(), s.l2), 3 * 3);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(GRAD.de[k], central[k], 1e-6) << k;  // first-order error h f"/2
}

void with_fragments() {
    set_unit_stream(6, stderr);
    Prepared s = prepare(131072);
    FILELINKS.nfrg = 1;
    qrnumder(s.p.data(), s.l2);
}

TEST(Qrnumder, EffectiveFragmentsStop) {
    EXPECT_EXIT(with_fragments(), ::testing::ExitedWithCode(911 & 255), "QRNUMDER: NO EFP CODE EXISTS");
}

}  // namespace
