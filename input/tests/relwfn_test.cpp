// $RELWFN options and the uncontraction of the basis set for the RESC and Douglas-Kroll methods.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/relwfn.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

struct Options {
    Relwfn r;
    std::string out;
};

Options read_options(const char* method, const std::string& deck, double qmttol = 1e-6, int ispher = -1) {
    CTLOPT.relwfn = Word8(method);
    CTLOPT.qmttol = qmttol;
    CTLOPT.ispher = ispher;
    RUNOPT.runtyp = Word8("ENERGY");
    INFOA.nat = 3;
    use_deck(deck);
    Capture cap;
    rwfinp();
    return {RELWFN, cap.text()};
}

TEST(Rwfinp, DefaultsByMethod) {
    struct Case {
        const char* method;
        double qmttol;
        int ispher;
        double qrtol;
        int modeqr;
    } cases[] = {
        {"DK", 1e-6, -1, 0.01, 1},   // DK: QRTOL 0.01
        {"RESC", 1e-6, -1, 1e-8, 1},  // RESC: the smaller of QMTTOL and 1e-8
        {"RESC", 1e-9, -1, 1e-9, 1},
        {"DK", 1e-6, 1, 0.01, 3},    // spherical harmonics: MODEQR 3
        {"NESC", 1e-6, 1, 0.0, 0},   // NESC never uncontracts
    };
    for (const auto& c : cases) {
        const auto o = read_options(c.method, " $CONTRL $END\n", c.qmttol, c.ispher);
        EXPECT_DOUBLE_EQ(o.r.qrtol, c.qrtol) << c.method << " " << c.qmttol;
        EXPECT_EQ(o.r.modeqr, c.modeqr) << c.method;
        EXPECT_EQ(o.r.norder, 2);
        EXPECT_DOUBLE_EQ(o.r.clight, 137.0359895);
        EXPECT_DOUBLE_EQ(o.r.clight2, 137.0359895 * 137.0359895);
        EXPECT_NE(o.out.find("     RELATIVISTIC WAVEFUNCTION OPTIONS"), std::string::npos);
    }
}

TEST(Rwfinp, GroupValuesAndVibrationBits) {
    const auto o = read_options("DK", " $RELWFN NVIB=-1 NORDER=3 CLIGHT=137.0 NESOC=-1 $END\n");
    EXPECT_EQ(o.r.modeqr, 1 + 65536 + 131072);
    EXPECT_EQ(o.r.norder, 3);
    EXPECT_EQ(o.r.nesoc, 2);  // a negative NESOC becomes 2 for DK
    EXPECT_DOUBLE_EQ(o.r.clight2, 137.0 * 137.0);
    EXPECT_NE(o.out.find("     METHOD=DK       NORDER= 3       NESOC=  2      MODEQR= 196609"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("     NRATOM=  0      QMTTOL= 1.000E-06      QRTOL= 1.000E-02"), std::string::npos);
    EXPECT_NE(o.out.find("     CLIGHT=137.00000000"), std::string::npos);
}

// The extended path has no semi-empirical or energy-decomposition form, and a negative
// Douglas-Kroll order has no meaning: both are refused at input with a message.
TEST(Rwfinp, Refusals) {
    struct Case {
        const char* semi;
        const char* runtyp;
        const char* group;
        const char* message;
    } cases[] = {
        {"AM1 ", "ENERGY", " $RELWFN MODEQR=9 $END\n", "MODEQR=8 \\(EXTENDED PRECISION\\) CANNOT BE USED WITH AM1"},
        {"NONE", "MOROKUMA", " $RELWFN MODEQR=9 $END\n", "MODEQR=8 \\(EXTENDED PRECISION\\) CANNOT BE USED WITH RUNTYP=MOROKUMA"},
        {"NONE", "ENERGY", " $RELWFN NORDER=-2 $END\n", "NORDER=  -2 IS NEGATIVE"},
    };
    for (const auto& c : cases) {
        auto run = [&] {
            dup2(2, 1);
            std::memcpy(WFNOPT.semi, c.semi, 4);
            CTLOPT.relwfn = Word8("DK");
            CTLOPT.qmttol = 1e-6;
            CTLOPT.ispher = -1;
            INFOA.nat = 3;
            use_deck(c.group);
            RUNOPT.runtyp = Word8(c.runtyp);
            rwfinp();
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(911 & 255), c.message) << c.group;
    }
    // Without either, MODEQR=9 passes the width check and prints both rounding units.
    const auto o = read_options("DK", " $RELWFN MODEQR=9 $END\n");
    EXPECT_EQ(o.r.modeqr, 9);
    EXPECT_NE(o.out.find(" 64 BIT EPSILON: 0.22E-15 AND 128 BIT EPSILON: 0.11E-18"), std::string::npos) << o.out;
}

// One atom of charge 8 with the given shells; coefficients are those of the shell table.
struct Shell {
    int type, kmin, kmax;
    std::vector<double> ex, cs, cp;
};

void set_basis(const std::vector<Shell>& shells) {
    INFOA.nat = 1;
    INFOA.zan[1] = 8.0;
    NSHEL.nshell = 0;
    int np = 0, nbf = 0;
    for (const auto& s : shells) {
        const int ish = ++NSHEL.nshell;
        NSHEL.katom[ish] = 1;
        NSHEL.ktype[ish] = s.type;
        NSHEL.kmin[ish] = s.kmin;
        NSHEL.kmax[ish] = s.kmax;
        NSHEL.kstart[ish] = np + 1;
        NSHEL.kng[ish] = int(s.ex.size());
        NSHEL.kloc[ish] = nbf + 1;
        for (size_t i = 0; i < s.ex.size(); ++i) {
            ++np;
            NSHEL.ex[np] = s.ex[i];
            NSHEL.cs[np] = i < s.cs.size() ? s.cs[i] : 0.0;
            NSHEL.cp[np] = i < s.cp.size() ? s.cp[i] : 0.0;
            NSHEL.cd[np] = NSHEL.cf[np] = NSHEL.cg[np] = 0.0;
        }
        nbf += s.kmax - s.kmin + 1;
    }
    INFOA.num = nbf;
}

double s_norm(double a) { return std::pow(2 * a / M_PI, 0.75); }

TEST(Uncontract, TwoIdenticalSContractionsMakeEachPrimitiveOnce) {
    const std::vector<double> ex = {130.7093214, 23.8088661, 6.4436083}, c = {0.9, 1.4, 0.7};
    set_basis({{1, 1, 1, ex, c, {}}, {1, 1, 1, ex, c, {}}});
    const Uncontracted u = uncontract(std::vector<double>(2, 0.0), 0, 1, 0);
    EXPECT_EQ(u.clash_shell, 0);
    EXPECT_EQ(u.basis.nshell, 3);
    EXPECT_EQ(u.basis.nbf, 3);
    EXPECT_EQ(u.redundant, 3);
    EXPECT_EQ(u.removed, 0);
    EXPECT_EQ(u.copied, 0);
    // Each new primitive is a normalised single Gaussian; both contracted functions map onto
    // the same three columns with coefficient / normalisation.
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(u.basis.kng[j], 1);
        EXPECT_NEAR(u.basis.cs[u.basis.kstart[j]], s_norm(ex[j - 1]), 1e-12 * s_norm(ex[j - 1]));
        for (int f = 1; f <= 2; ++f)
            EXPECT_NEAR(u.t[size_t(j - 1) * 2 + (f - 1)], c[j - 1] / s_norm(ex[j - 1]), 1e-14) << f << " " << j;
    }
}

TEST(Uncontract, LShellAgainstAnSShellOfTheSameExponent) {
    const std::vector<Shell> basis = {{2, 1, 4, {5.0, 1.2}, {-0.1, 0.4}, {0.15, 0.0}}, {1, 1, 1, {5.0}, {1.0}, {}}};
    set_basis(basis);
    // Without the L-shell split the s shell meets the L primitive: same exponent, other radial part.
    Uncontracted u = uncontract(std::vector<double>(2, 0.0), 0, 1, 0);
    EXPECT_EQ(u.clash_shell, 2);
    EXPECT_EQ(u.clash_new, 1);
    // With the split (MODEQR bit 4) the s shell reuses the s half; the p half of the second
    // primitive has a zero coefficient and is dropped.
    set_basis(basis);
    u = uncontract(std::vector<double>(2, 0.0), 0, 1 + 4, 0);
    EXPECT_EQ(u.clash_shell, 0);
    EXPECT_EQ(u.removed, 1);
    EXPECT_EQ(u.redundant, 1);
    EXPECT_EQ(u.basis.nshell, 3);       // s(5.0), s(1.2), p(5.0)
    EXPECT_EQ(u.basis.nbf, 1 + 1 + 3);  // contracted: 4 + 1
}

TEST(Uncontract, AtomsListedInChargeKeepTheirContraction) {
    set_basis({{1, 1, 1, {3.0, 0.5}, {0.6, 0.5}, {}}});
    std::vector<double> charges = {0, 8.0};
    const Uncontracted u = uncontract(charges, 1, 1, 0);
    EXPECT_EQ(u.copied, 1);
    EXPECT_EQ(u.basis.nshell, 1);
    EXPECT_EQ(u.basis.kng[1], 2);
    EXPECT_DOUBLE_EQ(u.t[0], 1.0);
}

TEST(Buncon, SavesBothBasesAndSwapsThemIntoTheShellTable) {
    const testing_util::ScratchDir scratch("korvid-relwfn-");
    const std::string dir = scratch.path();
    setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
    setenv("MCQD50", (dir + "/job.F50").c_str(), 1);
    ENDPAUSE = 0;
    openda(0);
    const std::vector<double> ex = {130.7093214, 23.8088661, 6.4436083}, c = {0.9, 1.4, 0.7};
    set_basis({{1, 1, 1, ex, c, {}}, {1, 1, 1, ex, c, {}}});
    RELWFN.method = Word8("DK");
    RELWFN.modeqr = 1;
    RELWFN.nratom = 0;
    std::string out;
    {
        Capture cap;
        buncon();
        out = cap.text();
    }
    EXPECT_NE(out.find("     3 SHELLS AND      3 AOS ARE CONSTRUCTED, COMPARED TO"), std::string::npos) << out;
    EXPECT_NE(out.find("     2 SHELLS AND      2 AOS IN THE CONTRACTED BASIS SET"), std::string::npos);
    EXPECT_NE(out.find("     3 REDUNDANT PRIMITIVE(S) ELIMINATED."), std::string::npos);
    EXPECT_EQ(RELWFN.nbfs, 3);
    // The shell table still holds the contracted basis; mode 17 installs the uncontracted one
    // (exponents too, MODEQR being odd) and mode 15 brings the contracted one back, even after a
    // linear molecule's angular-momentum matrix (record 379, uncontracted length) was written.
    EXPECT_EQ(NSHEL.nshell, 2);
    flipbasis(17);
    EXPECT_EQ(NSHEL.nshell, 3);
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(NSHEL.kng[j], 1);
        EXPECT_DOUBLE_EQ(NSHEL.ex[NSHEL.kstart[j]], ex[j - 1]);
        EXPECT_NEAR(NSHEL.cs[NSHEL.kstart[j]], s_norm(ex[j - 1]), 1e-12 * s_norm(ex[j - 1]));
    }
    std::vector<double> lz(6, 0.25);
    dawrit(IOFILE.idaf, IOFILE.dir(), lz.data(), 6, 379, 0);
    flipbasis(15);
    EXPECT_EQ(NSHEL.nshell, 2);
    EXPECT_EQ(NSHEL.kng[2], 3);
    EXPECT_DOUBLE_EQ(NSHEL.cs[5], 1.4);
    // The map back, stored uncontracted function by contracted function.
    std::vector<double> t(6);
    daread(IOFILE.idaf, IOFILE.dir(), t.data(), 6, RELWFN.base + 19, 0);
    for (int f = 0; f < 2; ++f)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(t[size_t(f) * 3 + j], c[j] / s_norm(ex[j]), 1e-14);
    closda("DELETE");
    RELWFN = Relwfn{};
}

// The NESC component bases: a two-atom molecule (charges 8 and 1) with one s shell of two
// primitives on each atom; every coefficient of a group is the same number on each atom.
void set_component(double c1, double c2) {
    INFOA.nat = 2;
    INFOA.zan[1] = 8.0, INFOA.zan[2] = 1.0;
    INFOA.c[1] = {0.0, 0.0, 0.0};
    INFOA.c[2] = {0.0, 0.0, 1.8};
    NSHEL.nshell = 2;
    const double ex[4] = {5.0, 1.2, 3.0, 0.4};
    for (int ish = 1; ish <= 2; ++ish) {
        NSHEL.katom[ish] = ish;
        NSHEL.ktype[ish] = 1;
        NSHEL.kmin[ish] = NSHEL.kmax[ish] = 1;
        NSHEL.kstart[ish] = 2 * ish - 1;
        NSHEL.kng[ish] = 2;
        NSHEL.kloc[ish] = ish;
    }
    for (int ig = 1; ig <= 4; ++ig) {
        NSHEL.ex[ig] = ex[ig - 1];
        NSHEL.cs[ig] = ig <= 2 ? c1 : c2;
        NSHEL.cp[ig] = NSHEL.cd[ig] = NSHEL.cf[ig] = NSHEL.cg[ig] = 0.0;
    }
    INFOA.num = 2;
}

struct Dictionary {
    testing_util::ScratchDir scratch_{"korvid-relwfn-"};
    std::string dir;
    Dictionary() {
        dir = scratch_.path();
        setenv("DICTNRY", (dir + "/job.F10").c_str(), 1);
        setenv("MCQD50", (dir + "/job.F50").c_str(), 1);
        ENDPAUSE = 0;
        openda(0);
    }
    ~Dictionary() {
        closda("DELETE");
        RELWFN = Relwfn{};
    }
};

// The s coefficients (first four words) of a stored NESC copy.
std::vector<double> copy_s(int mode) {
    std::vector<double> r(5 * 20000);
    daread(IOFILE.idaf, IOFILE.dir(), r.data(), int64_t(r.size()), RELWFN.base + mode, 0);
    return {r[0], r[1], r[2], r[3]};
}

TEST(Relsv1, KeepsTheComponentBasesTheirDifferenceAndTheRelativisticSmallCopy) {
    Dictionary d;
    RELWFN.method = Word8("NESC");
    RELWFN.modeqr = 0;
    RELWFN.nratom = 1;
    double hydrogen = 1.0;  // CHARGE: hydrogen is treated non-relativistically
    dawrit(IOFILE.idaf, IOFILE.dir(), &hydrogen, 1, RELWFN.base + 5, 0);
    set_component(0.5, 0.7);  // $DATAS
    relsv1(4);
    set_component(1.0, 1.0);  // $DATAL
    relsv1(0);
    set_component(2.0, 3.0);  // $DATA
    relsv1(3);
    const std::vector<double> want[5] = {
        {1.0, 1.0, 1.0, 1.0},  // 0: $DATAL
        {0.5, 0.5, 0.0, 0.0},  // 1: $DATAS without the hydrogen shell
        {0.5, 0.5, 0.3, 0.3},  // 2: $DATAL - $DATAS
        {2.0, 2.0, 3.0, 3.0},  // 3: $DATA
        {0.5, 0.5, 0.7, 0.7},  // 4: $DATAS
    };
    for (int mode = 0; mode <= 4; ++mode) {
        const std::vector<double> got = copy_s(mode);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[mode][i], 1e-15) << "copy " << mode << " primitive " << i + 1;
    }
    // A NESC copy replaces the coefficients only; exponents and shells stay those of $DATA.
    flipbasis(2);
    EXPECT_DOUBLE_EQ(NSHEL.cs[3], 0.3);
    EXPECT_DOUBLE_EQ(NSHEL.ex[3], 3.0);
    EXPECT_EQ(NSHEL.nshell, 2);
    EXPECT_EQ(NSHEL.kstart[2], 3);
}

TEST(Relsv1, AMoleculeOtherThanTheSmallComponentOneStops) {
    struct Case {
        int mode;
        void (*change)();
        const char* message;
    } cases[] = {
        {0, [] { INFOA.c[2][2] = 1.9; }, "ATOMIC COORDINATES IN \\$DATAL AND \\$DATAS MISMATCH, ELEMENT   6"},
        {3, [] { INFOA.zan[1] = 9.0; }, "NUCLEAR CHARGES IN \\$DATA  AND \\$DATAS MISMATCH, ELEMENT   1"},
        {3, [] { NSHEL.ex[2] = 1.3; }, "PRIMITIVE EXPONENTS IN \\$DATA  AND \\$DATAS MISMATCH, ELEMENT   2"},
        {1, [] { INFOA.zan[2] = 2.0; }, "NUCLEAR CHARGES IN \\$DATA\\? AND \\$DATAS MISMATCH, ELEMENT   2"},
        // One atom fewer: the lists differ at the element after the shorter one.
        {0, [] { INFOA.nat = 1; }, "NUCLEAR CHARGES IN \\$DATAL AND \\$DATAS MISMATCH, ELEMENT   2"},
    };
    for (const auto& c : cases) {
        Dictionary d;
        RELWFN.method = Word8("NESC");
        RELWFN.modeqr = 0;
        set_component(0.5, 0.7);
        relsv1(4);
        set_component(1.0, 1.0);
        c.change();
        EXPECT_EXIT((dup2(2, 1), relsv1(c.mode)), ::testing::ExitedWithCode(911 & 255), c.message) << c.message;
    }
}

}  // namespace
}  // namespace korvid
