// The effective-charge chain for one p electron: the CSF-pair loop over the three CSFs of
// CAS(1,3) with the one-centre integrals of a p shell on its nucleus, Z <r^-3> eps(k,a,b), then
// the Wigner-Eckart expansion into the six Ms components. The 2P level must split into J = 1/2
// at -K (two states) and J = 3/2 at +K/2 (four), K = 5.84375713555 Z <r^-3> cm-1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/contrl.h"
#include "core/format.h"
#include "core/records/symmetry.h"
#include "core/records/trnmom.h"
#include "core/run.h"
#include "core/tables.h"
#include "core/tests/scratch_dir.h"
#include "spinorbit/citrox.h"
#include "spinorbit/soloop.h"
#include "spinorbit/spnory.h"
#include "spinorbit/tests/capture.h"
#include "spinorbit/wigeck.h"
#include "spinorbit/zblas.h"

namespace korvid {
namespace {

// Antisymmetric symbol for indices 0..2: zero when two agree, +1 when a follows k cyclically,
// otherwise -1. Adding 3 keeps the remainder non-negative: eps(2,0,1) has (0 - 2 + 3) % 3 = 1 and
// gives +1, while eps(0,2,1) has 5 % 3 = 2 and gives -1.
int eps(int k, int a, int b) {
    if (k == a || a == b || k == b) return 0;
    return ((a - k + 3) % 3 == 1) ? 1 : -1;
}

// Fixture for running the chain twice, once step by step and once through so_ci_blocks. CSFSAVE
// stays open on unit 17 for the whole test, since save_so_csfs writes the CSFs there before the
// pair loop runs. TRNMOM is global and set by both tests, so it is cleared before and after each.
class SoChain : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.path();
        setenv("CSFSAVE", (dir_ + "/CSFSAVE").c_str(), 1);
        seqopn(17, "CSFSAVE", "NEW", false, "UNFORMATTED");
        TRNMOM = Trnmom{};
        SYMBLK = Symblk{};
        RESTAR.timlim = 1e9;  // the time check after the diagonalisation
        inifac(30);
    }
    void TearDown() override {
        seqclo(17, "DELETE");
        TRNMOM = Trnmom{};
    }
    testing_util::ScratchDir scratch_{"sochain"};
    std::string dir_;
};

TEST_F(SoChain, PDoubletSplitsByLande) {
    for (double a : {1.0, 3.0 * 0.8}) {  // Z <r^-3>; tripling ZEFF triples K
        SCOPED_TRACE(a);
        // SetUp opens the unit once but the loop body runs twice, so each pass goes back to the
        // start before saving its CSFs.
        seqrew(17);
        // px, py, pz: the electron in one of them, each CSF one state.
        const std::vector<std::vector<int8_t>> csfs = {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
        // Identity matrix: state i is CSF i alone, so the state matrices are those over px, py, pz
        // themselves.
        const double ci[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const int32_t ivc[3] = {1, 2, 3};
        const int32_t ncsf[1] = {save_so_csfs(17, "DRT1", csfs, ci, 3, 3, ivc, 0, 0.0, 0)};
        ASSERT_EQ(ncsf[0], 3);
        std::vector<double> h(27, 0.0), dip(27, 0.0), lzi(9, 0.0), f(16), g(16), cdip(3, 0.0), ovl(3, 1.0);
        // Component k fills nine consecutive values, p running fastest. For k = 2, p = 0, q = 1
        // the index is 18 + 0 + 3 = 21 and the value +a; the transposed element at 19 is -a, so
        // each component is antisymmetric.
        for (int k = 0; k < 3; ++k)
            for (int q = 0; q < 3; ++q)
                for (int p = 0; p < 3; ++p) h[size_t(9 * k + p + 3 * q)] = a * eps(k, p, q);
        const int32_t nstate[1] = {3}, mult[1] = {2}, ivex[1] = {1};
        const int32_t sosym[3] = {1, 1, 1}, dsym[3] = {1, 1, 1};
        const int mxst = 3;
        std::vector<double> so1(27, 0.0), so2(27, 0.0), vr(27, 0.0), lz(9, 0.0);
        // One block paired with itself. The integrals cover three active orbitals and no core,
        // hence n = nact and nfzc = 0, and oplevel 1 leaves the two-electron operator out.
        SoloopArgs s;
        s.nact = 3, s.nfzc = 0, s.bra = 1, s.ket = 1, s.ncsf = ncsf, s.nstate = nstate, s.mult = mult;
        s.ivcorb = ivc, s.ldorb = 3, s.ivex = ivex, s.cmoovl = ovl.data(), s.num = 3, s.sosym = sosym, s.dsym = dsym;
        s.nosym = 1, s.skipdm = 1, s.samemult = true, s.nel = 1, s.mxst = mxst;
        s.ints.nact = 3, s.ints.n = 3, s.ints.h = h.data(), s.ints.dip = dip.data(), s.ints.lzi = lzi.data();
        s.ints.cdip = cdip.data(), s.opt.oplevel = 1;
        s.so1 = so1.data(), s.so2 = so2.data(), s.dip = vr.data(), s.lz = lz.data();
        soloop(s);

        TRNMOM.numci = 1;
        TRNMOM.mxst = mxst;
        const int32_t irrep[3] = {0, 0, 0}, numin[3] = {1, 2, 3};
        const uint32_t words[3] = {0, 0, 0};
        SoBasis b{1, mxst, mult, nstate, irrep, numin, words};
        // Three orbital states times two Ms components of a doublet.
        const int n = 6;
        std::vector<cplx> hm(size_t(n * n));
        std::vector<double> full(9), one(9), d(27), lzs(9), vtwo(27, 0.0);
        SobookArgs sa;
        // so1 and vr carry the results of soloop into the expansion; vtwo is plain zeros, as no
        // two-electron part was requested.
        sa.m1 = 1, sa.m2 = 1, sa.vso = so1.data(), sa.vtwo = vtwo.data(), sa.vr = vr.data(), sa.dsym = dsym;
        sa.lsym = sosym, sa.nosym = 1, sa.mode = -1, sa.samespin = true;
        SoCounts cnt;
        double emax = 0;
        {
            UnitCapture out(6);
            sobook(b, sa, cnt, n, 3, hm.data(), d.data(), lzs.data(), full.data(), one.data(), emax);
        }
        int nn = n, lwork = 4 * n, info = 0;
        std::vector<double> w(6), rwork(18);
        std::vector<cplx> work(24);
        // Only eigenvalues are requested and only the lower triangle is read. LAPACK returns them
        // in ascending order, so want must be ascending too, and it needs at least 2n - 1 = 11
        // work values and 3n - 2 = 16 real ones; 24 and 18 are given.
        zheev_("N", "L", &nn, hm.data(), &nn, w.data(), work.data(), &lwork, rwork.data(), &info);
        ASSERT_EQ(info, 0);
        const double k = 5.84375713555 * a;
        // The splitting keeps the centre of gravity: 2 * (-K) + 4 * (K / 2) = 0. For a = 1 the
        // levels are -5.8438 and 2.9219.
        const double want[6] = {-k, -k, k / 2, k / 2, k / 2, k / 2};
        for (int i = 0; i < n; ++i) EXPECT_NEAR(w[size_t(i)], want[i], 1e-9 * k) << i;
    }
}

// The same through the pair loop over blocks: the level summary punches the two levels.
TEST_F(SoChain, LevelSummaryOfTheBlocks) {
    const double a = 2.0, k = 5.84375713555 * a;
    const std::vector<std::vector<int8_t>> csfs = {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}};
    const double ci[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int32_t ivc[3] = {1, 2, 3};
    const int32_t ncsf[1] = {save_so_csfs(17, "DRT1", csfs, ci, 3, 3, ivc, 0, 0.0, 0)};
    std::vector<double> h(27, 0.0), dip(27, 0.0), lzi(9, 0.0), cdip(3, 0.0), ovl(3, 1.0);
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p) h[size_t(9 * c + p + 3 * q)] = a * eps(c, p, q);
    int32_t iroots[1] = {3};
    const int32_t mult[1] = {2}, ivex[1] = {1}, sosym[3] = {1, 1, 1}, dsym[3] = {1, 1, 1};
    const int32_t irrep[3] = {0, 0, 0}, numin[3] = {1, 2, 3};
    const uint32_t words[3] = {0, 0, 0};
    const double e[3] = {-0.5, -0.5, -0.5};
    TRNMOM.numci = 1;
    TRNMOM.mxst = 3;
    // bra, ket and the output arrays, given by hand in the test above, are not set here; the loop
    // over pairs is left to so_ci_blocks. s and c point at the same mult and iroots, so both
    // describe the same blocks.
    SoloopArgs s;
    s.nact = 3, s.ncsf = ncsf, s.nstate = iroots, s.mult = mult, s.ivcorb = ivc, s.ldorb = 3, s.ivex = ivex;
    s.cmoovl = ovl.data(), s.num = 3, s.sosym = sosym, s.dsym = dsym, s.nosym = 1, s.nel = 1, s.mxst = 3;
    s.ints.nact = 3, s.ints.n = 3, s.ints.h = h.data(), s.ints.dip = dip.data(), s.ints.lzi = lzi.data();
    s.ints.cdip = cdip.data(), s.opt.oplevel = 1;
    SoCiBlocks c;
    c.numci = 1, c.mxst = 3, c.mult = mult, c.iroots = iroots, c.estate = e, c.stsym = words, c.irrep = irrep;
    c.numin = numin, c.nosym = 1, c.iprhso = -1;
    // Listing and punch go to different units and are captured apart: the dimension lines are
    // looked up in out, the levels in punch.
    UnitCapture out(6), punch(IOFILE.ip);
    EXPECT_EQ(so_ci_blocks(c, s), 6);
    const std::string t = out.text();
    EXPECT_NE(t.find(" >>> DIMENSION OF HSO MATRIX =       6"), std::string::npos) << t;
    EXPECT_NE(t.find("     LARGEST NUMBER OF WALKS =       3"), std::string::npos);
    std::vector<std::string> lev;
    bool in = false;
    // The order of the three tests keeps both marker lines out of lev: $END closes the group
    // before the push, and $SOLEV opens it only after.
    for (const std::string& line : punch.lines()) {
        if (line == " $END") in = false;
        if (in) lev.push_back(line);
        if (line == " $SOLEV") in = true;
    }
    // Stops the test here on a wrong count, since the lines below index lev up to 5.
    ASSERT_EQ(lev.size(), 6u) << punch.text();
    // Expected lines go through the same Fortran format, so the comparison is of whole strings,
    // spacing and rounding included.
    auto line = [&](int n, double rel, double abs) { return fformat("(1X,I4,6X,F12.4,F18.10)", {n, rel, abs}); };
    // Takes K from cm-1 to the energy unit of estate, for the absolute column only.
    const double cm = 4.5562576691062929E-06;
    EXPECT_EQ(lev[0], line(1, 0.0, -0.5 - k * cm));
    EXPECT_EQ(lev[1], line(2, 0.0, -0.5 - k * cm));
    // Relative energies count from the lowest level, so the upper one lies at K / 2 - (-K) = 1.5
    // K. With K = 11.6875 that prints as 17.5313, and the absolute energy as -0.4999733743 against
    // -0.5000532513 for the lower pair.
    for (int n = 2; n < 6; ++n) EXPECT_EQ(lev[size_t(n)], line(n + 1, 1.5 * k, -0.5 + 0.5 * k * cm));
}

}  // namespace
}  // namespace korvid
