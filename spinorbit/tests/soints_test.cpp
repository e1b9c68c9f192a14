// The integrals of the effective-charge path: records 84-86 hold the one-electron components,
// the two-electron levels write the file headers and integrals, kept files are not rewritten, a
// check run computes nothing, and the RESC transformation of the one-electron components.
#include "spinorbit/soints.h"
#include "spinorbit/sozefx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/relwfn.h"
#include "integrals/integrals.h"
#include "integrals/tests/shell_fixture.h"
#include "spinorbit/so1e.h"
#include "spinorbit/so2e.h"
#include "spinorbit/tests/capture.h"

namespace korvid {
namespace {

// Runs soints on a small two-centre basis and checks what it leaves behind: one-electron
// components in the dictionary file, two-electron integrals on three sequential units, counts in
// nsaved and headings on unit 6. Each test starts from reset globals and a new dictionary file in
// a scratch directory. References come from calling so1e_integrals directly, and for RESC from an
// explicit sum over the transformation matrices. The tests that need the sequential files open
// them before calling soints and close them themselves.
class Soints : public ::testing::Test {
  protected:
    // The order matters: DICTNRY must name the scratch file and the dictionary state must be reset
    // before openda, and the basis must exist before its size goes into INFOA and lpack_.
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        ENDPAUSE = 0;
        PAR = Par{};
        RUNOPT = Runopt{};
        RELWFN = Relwfn{};
        OUTPUT = Output{};
        OUTPUT.itol = 20;
        DAIOLN = Daioln{};  // a fresh dictionary file for every case
        IOFILE.ioda.fill(-1);
        openda(0);
        nbf_ = testing_shells::build({{8, 0.1, -0.2, 0.3}, {1, 1.1, 0.7, -0.9}}, {{1, 1, {5.033, 1.17}, {0.4, 0.7}, {}},
                                                                                  {1, 2, {1.3, 0.4}, {0.5, 0.6}, {}},
                                                                                  {1, 3, {0.8}, {1.0}, {}},
                                                                                  {2, 1, {0.9}, {1.0}, {}}});
        INFOA.num = nbf_;
        // Length of a packed lower triangle with its diagonal, 6 for three functions. The cast
        // comes first so that the product is formed in 64 bits.
        lpack_ = int64_t(nbf_) * (nbf_ + 1) / 2;
        const char* names[3] = {"SOINTX", "SOINTY", "SOINTZ"};
        for (int x = 0; x < 3; ++x) setenv(names[x], (dir_ + "/" + names[x]).c_str(), 1);
    }
    // The CHECK and RESC settings live in globals, so they are put back here to keep them from
    // reaching later tests in the same process.
    void TearDown() override {
        closda("DELETE");
        RUNOPT = Runopt{};
        RELWFN = Relwfn{};
    }
    std::vector<double> record(int rec) {
        std::vector<double> v(static_cast<size_t>(lpack_));
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), lpack_, rec, 0);
        return v;
    }
    // Kind 1 stops after the one-electron integrals, while 2 and 3 go on to the two-electron ones.
    // The check value 4.25 is exact in binary, so the header test can compare it with plain
    // equality.
    SointsArgs args(int kind) {
        SointsArgs a;
        a.lmax = 2, a.nbf = nbf_, a.lpack = lpack_, a.zeff = zeff_, a.kind = kind, a.units = units_;
        a.allowed = allowed_, a.checkval = 4.25;
        return a;
    }
    testing_util::ScratchDir scratch_{"soints"};
    std::string dir_;
    int nbf_ = 0;
    int64_t lpack_ = 0;
    const double zeff_[2] = {5.5, 1.0};
    const int units_[3] = {31, 32, 33};
    const int32_t allowed_[3] = {1, 1, 1};
};

TEST_F(Soints, OneElectronRecords) {
    std::vector<double> want[3];
    for (auto& v : want) v.assign(size_t(lpack_), 0.0);
    so1e_integrals(zeff_, want[0].data(), want[1].data(), want[2].data(), 0);
    // Starting from 5 rather than 0 shows that soints itself resets the count when it saves
    // nothing.
    int64_t nsaved[3] = {5, 5, 5};
    UnitCapture out(6);
    EXPECT_EQ(soints(args(1), nsaved), 65504);
    // Exact equality is intended: the records must hold the direct results unchanged when no
    // transformation is selected.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(record(84 + k), want[k]) << k;
    EXPECT_EQ(nsaved[0], 0);
    const std::string t = out.text();
    EXPECT_NE(t.find("          ONE-ELECTRON SPIN-ORBIT AO INTEGRALS\n"), std::string::npos) << t;
    EXPECT_NE(t.find("         USING "), std::string::npos);
    EXPECT_EQ(t.find("SAVING"), std::string::npos);
}

TEST_F(Soints, TwoElectronLevelsWriteHeadersAndIntegrals) {
    for (int x = 0; x < 3; ++x)
        seqopn(31 + x, x == 0 ? "SOINTX" : x == 1 ? "SOINTY" : "SOINTZ", "NEW", false, "UNFORMATTED");
    int64_t nsaved[3] = {0, 0, 0};
    UnitCapture out(6);
    soints(args(3), nsaved);  // the partial operator computes the two-electron integrals too
    const std::string t = out.text();
    EXPECT_NE(t.find("TWO-ELECTRON SPIN-ORBIT AO INTEGRALS"), std::string::npos);
    EXPECT_NE(t.find(" SAVING 2E INTEGRALS:"), std::string::npos) << t;
    // The units are sequential, so each is rewound and its header read before the integrals. The
    // header supplies the label size and buffer length that so2e_read needs, and the number it
    // returns must match the count soints reported. The callback discards the values.
    for (int x = 0; x < 3; ++x) {
        seqrew(31 + x);
        So2eHeader h;
        ASSERT_TRUE(so2e_read_header(31 + x, h));
        EXPECT_EQ(h.intsperword, 2);
        EXPECT_EQ(h.labsiz, 1);
        EXPECT_EQ(h.lpack, lpack_);
        EXPECT_EQ(h.buflen, 65504);
        EXPECT_EQ(h.check, 4.25);
        const int64_t n = so2e_read(31 + x, h.labsiz, h.buflen, [](double, int, int, int, int) {});
        EXPECT_EQ(n, nsaved[x]);
        EXPECT_GT(n, 0);
    }
    // Kept files: only the one-electron integrals, the buffer as long as the longest file.
    int64_t kept[3] = {10, 30, 20};
    // With repeat set, nsaved is input: counts of 10, 30 and 20 make the returned buffer length 30
    // instead of the 65504 of a fresh run.
    SointsArgs a = args(2);
    a.repeat = true;
    UnitCapture again(6);
    EXPECT_EQ(soints(a, kept), 30);
    EXPECT_NE(again.text().find("ONE-ELECTRON SPIN-ORBIT AO INTEGRALS"), std::string::npos);
    for (int x = 0; x < 3; ++x) seqclo(31 + x, "KEEP");
}

TEST_F(Soints, CheckRunComputesNothing) {
    RUNOPT.exetyp = Word8("CHECK");
    int64_t nsaved[3] = {0, 0, 0};
    UnitCapture out(6);
    soints(args(1), nsaved);
    EXPECT_NE(out.text().find("ONE-ELECTRON SPIN-ORBIT AO INTEGRALS"), std::string::npos);
    // SetUp cleared DAIOLN, so a zero length here means that record 84 was not written, although
    // the heading was printed.
    EXPECT_EQ(DAIOLN.ifilen[84], 0);
}

// A check run of a two-electron level leaves no header on the files, so that the next run does
// not take them for kept integrals and read nothing from them.
TEST_F(Soints, CheckRunWritesNoHeader) {
    RUNOPT.exetyp = Word8("CHECK");
    for (int x = 0; x < 3; ++x)
        seqopn(31 + x, x == 0 ? "SOINTX" : x == 1 ? "SOINTY" : "SOINTZ", "NEW", false, "UNFORMATTED");
    int64_t nsaved[3] = {0, 0, 0};
    UnitCapture out(6);
    soints(args(2), nsaved);
    EXPECT_NE(out.text().find("TWO-ELECTRON SPIN-ORBIT AO INTEGRALS"), std::string::npos);
    const int32_t allowed[3] = {1, 1, 1};
    int64_t counts[3] = {0, 0, 0};
    // The check value and basis size are the ones soints was given, so a refusal to reuse cannot
    // be blamed on a mismatch in either.
    EXPECT_EQ(so_reuse(allowed, 0, 4.25, nbf_, counts), 0);
    for (int x = 0; x < 3; ++x) {
        seqrew(31 + x);
        So2eHeader h;
        EXPECT_FALSE(so2e_read_header(31 + x, h));
        seqclo(31 + x, "KEEP");
    }
}

TEST_F(Soints, RescTransformsTheOneElectronComponents) {
    RELWFN.method = Word8("RESC");
    RELWFN.nesoc = 1;
    RELWFN.modeqr = 0;  // contracted basis
    RELWFN.nbfs = nbf_;
    const int n = nbf_;
    // The matrices are nearly diagonal but not symmetric, and differ from each other, so a
    // transposed or exchanged factor changes the result. In f1, element (0, 1) adds 0.0003 *
    // sin(2), about 0.00027, and (1, 0) adds 0.0003 * sin(1), about 0.00025.
    std::vector<double> f1(size_t(n * n)), f2(f1.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            f1[size_t(i + n * j)] = (i == j ? 0.004 : 0.0) + 0.0003 * std::sin(i + 2.0 * j);
            f2[size_t(i + n * j)] = (i == j ? 0.0035 : 0.0) + 0.0002 * std::cos(3.0 * i - j);
        }
    // Both matrices must be in the dictionary before soints runs, because the transformation gets
    // them from there.
    dawrit(IOFILE.idaf, IOFILE.dir(), f1.data(), int64_t(n) * n, RELWFN.base, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), f2.data(), int64_t(n) * n, RELWFN.base + 1, 0);
    std::vector<double> l[3];
    for (auto& v : l) v.assign(size_t(lpack_), 0.0);
    so1e_integrals(zeff_, l[0].data(), l[1].data(), l[2].data(), 0);
    int64_t nsaved[3] = {0, 0, 0};
    UnitCapture out(6);
    soints(args(1), nsaved);
    EXPECT_NE(out.text().find(" AVERAGE NON-ANTISYMMETRY INTRODUCED BY RESC TRANSFORMATION IS:"), std::string::npos);
    // V = T1^T G T2 with T = (2c F)^T and G the antisymmetric matrix, then its antisymmetric part.
    const double c2 = 2 * RELWFN.clight;
    for (int k = 0; k < 3; ++k) {
        // Unpacks the stored lower triangle: (2, 1) reads element 2 * 3 / 2 + 1 = 4, and (1, 2)
        // returns the same element with its sign changed.
        auto g = [&](int i, int j) {
            if (i == j) return 0.0;
            return i > j ? l[k][size_t(i * (i + 1) / 2 + j)] : -l[k][size_t(j * (j + 1) / 2 + i)];
        };
        // The first index of f1 and f2 is the transformed one, because T is the transpose of 2c F.
        // The factor 2c enters once for each matrix.
        auto v = [&](int p, int q) {
            double s = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) s += c2 * f1[size_t(p + n * i)] * g(i, j) * c2 * f2[size_t(q + n * j)];
            return s;
        };
        const std::vector<double> got = record(84 + k);
        // The diagonal is left out, since an antisymmetric part vanishes there by construction.
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < p; ++q) {
                // With different matrices on the two sides, v(q, p) need not equal -v(p, q):
                // values of 3 and -1 would give 0.5 * (3 + 1) = 2. The tolerance is absolute for
                // small elements and relative for large ones.
                const double want = 0.5 * (v(p, q) - v(q, p));
                EXPECT_NEAR(got[size_t(p * (p + 1) / 2 + q)], want, 1e-10 * (1 + std::fabs(want))) << k << p << q;
            }
    }
}

}  // namespace
}  // namespace korvid
