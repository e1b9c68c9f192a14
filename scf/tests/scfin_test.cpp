// $SCF reading: the converger chosen for the run, the thresholds, the ROHF and GVB shell
// structures, and every refusal of an inconsistent input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/energy.h"
#include "core/format.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/off_forms.h"
#include "input/tests/harness.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

// A molecule: basis size, electrons, multiplicity, point group (index into the group list and axis order).
struct Mol {
    // Thirteen functions lie above the nine at which the converger table still drops SOSCF, so a
    // default molecule gets SOSCF in an RHF run.
    int num = 13;
    int na = 5, nb = 5;
    int mul = 1;
    // Both symmetry fields bear on the converger: with the other defaults kept, igroup 15 or a
    // three-fold naxis turns SOSCF into DIIS in the table below.
    int igroup = 7, naxis = 2;  // C2v
};

// Puts the globals that describe the molecule and the run into a known state. Whole structs are
// replaced by their defaults, so a test must set dft, mplevl, nfg, runtyp or semi after this call
// or lose them. GVBWFN, SCFOPT and the other results of scfin are not reset here.
void set_run(const Mol& m, const char* scftyp = "RHF") {
    INFOA.num = m.num;
    INFOA.na = m.na;
    INFOA.nb = m.nb;
    INFOA.ne = m.na + m.nb;
    // A zero charge makes na + nb the neutral count, which the charge refusal below relies on: 10
    // electrons here against 8 in the shells gives ICHARG=2.
    INFOA.ich = 0;
    INFOA.mul = m.mul;
    SYMMOL.igroup = m.igroup;
    SYMMOL.naxis = m.naxis;
    WFNOPT = Wfnopt{};
    WFNOPT.scftyp = Word8(scftyp);
    RUNOPT = Runopt{};
    FMOINF.nfg = 0;
    SCFLINKS = ScfLinks{};
    PAR.maswrk = 1;
    ENDPAUSE = 0;
}

// Installs the deck, then captures the output while scfin runs. The results stay in the globals
// for the caller to check. An empty group gives a deck with one blank line, which is how the tests
// present a missing $SCF.
std::string run_scfin(const std::string& group) {
    use_deck(group + "\n");
    Capture cap;
    scfin();
    return cap.text();
}

// Matches a substring, so leading blanks and column widths inside the text count, but anything may
// follow it on the same output line.
bool has(const std::string& out, const char* line) { return out.find(line) != std::string::npos; }

struct ConvergerCase {
    const char* name;
    const char* group;  // "" when $SCF is absent
    Mol mol;
    const char* scftyp;
    int dft;
    int fragments;
    // A sum of distinct ACC_ flags. Each flag may enter a sum only once, or the total would stand
    // for another set of aids.
    int accsel;
};

// Each row differs from a neighbour in few inputs so that one rule decides the outcome. With nine
// functions, for example, RHF drops SOSCF even when it is asked for, but a fragment run takes it
// unasked.
TEST(ScfInput, ConvergerFollowsTheRun) {
    Mol water;  // water STO-3G: 7 functions
    water.num = 7;
    Mol big;
    Mol tetra = big;
    tetra.igroup = 15;  // TD
    tetra.naxis = 0;
    Mol c3v = big;
    // igroup keeps its C2v value, so the axis order alone has to rule out SOSCF in this case.
    c3v.naxis = 3;
    Mol one = big;
    one.na = 1;
    one.nb = 0;
    // Multiplicity has to agree with the spins: na - nb + 1 = 1 - 0 + 1 = 2.
    one.mul = 2;
    Mol nine = big;
    nine.num = 9;
    const ConvergerCase cases[] = {
        {"water minimal basis: extrapolation only", "", water, "RHF", 0, 0, ACC_EXTRAP},
        // Plain Kohn-Sham iterations need not converge however small the basis.
        {"Kohn-Sham in a minimal basis keeps DIIS", "", water, "RHF", 1, 0, ACC_EXTRAP + ACC_DIIS},
        {"one-electron Kohn-Sham keeps DIIS", "", one, "UHF", 1, 0, ACC_EXTRAP + ACC_DIIS},
        {"Kohn-Sham ROHF in nine functions", "", nine, "ROHF", 1, 0, ACC_EXTRAP + ACC_DIIS},
        {"Kohn-Sham with NOCONV asked", " $SCF NOCONV=.TRUE. $END", water, "RHF", 1, 0, ACC_EXTRAP},
        {"Abelian RHF above 9 functions", "", big, "RHF", 0, 0, ACC_EXTRAP + ACC_SOSCF},
        {"UHF", "", big, "UHF", 0, 0, ACC_EXTRAP + ACC_DIIS},
        {"Kohn-Sham", "", big, "RHF", 1, 0, ACC_EXTRAP + ACC_DIIS},
        {"non-Abelian group", "", tetra, "RHF", 0, 0, ACC_EXTRAP + ACC_DIIS},
        {"three-fold axis", "", c3v, "RHF", 0, 0, ACC_EXTRAP + ACC_DIIS},
        {"one electron, DIIS asked", " $SCF DIIS=.TRUE. $END", one, "UHF", 0, 0, ACC_EXTRAP},
        {"nine functions, SOSCF asked", " $SCF SOSCF=.TRUE. $END", nine, "RHF", 0, 0, ACC_EXTRAP},
        {"nine functions in a fragment run", "", nine, "RHF", 0, 2, ACC_EXTRAP + ACC_SOSCF},
        {"NOCONV", " $SCF NOCONV=.TRUE. DAMP=.TRUE. $END", big, "RHF", 0, 0, ACC_EXTRAP + ACC_DAMP},
        {"every old aid", " $SCF EXTRAP=.F. DAMP=.T. SHIFT=.T. RSTRCT=.T. DIIS=.T. $END", big, "RHF", 0, 0,
         ACC_DAMP + ACC_SHIFT + ACC_RSTRCT + ACC_DIIS},
        {"DEM with DIIS", " $SCF DEM=.T. DIIS=.T. $END", big, "RHF", 0, 0, ACC_EXTRAP + ACC_DIIS + ACC_DEM},
    };
    for (const ConvergerCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_run(c.mol, c.scftyp);
        // These two settings come after set_run because it clears both of them.
        SCFLINKS.dft = c.dft;
        FMOINF.nfg = c.fragments;
        const std::string out = run_scfin(c.group);
        // Cleared once scfin is done, so that the last row cannot leave a fragment run behind for
        // another test.
        FMOINF.nfg = 0;
        EXPECT_EQ(SCFOPT.accsel, c.accsel);
        // Comparing two truth values checks both directions: an aid in use must be announced, and
        // one not in use must not be. Shift, density restriction and DEM are covered by the accsel
        // sum only.
        EXPECT_EQ(has(out, "          EXTRAPOLATION IN EFFECT"), accsel_has(c.accsel, ACC_EXTRAP));
        EXPECT_EQ(has(out, "          DAMPING IN EFFECT"), accsel_has(c.accsel, ACC_DAMP));
        EXPECT_EQ(has(out, "          DIIS IN EFFECT"), accsel_has(c.accsel, ACC_DIIS));
        EXPECT_EQ(has(out, "          SOSCF IN EFFECT"), accsel_has(c.accsel, ACC_SOSCF));
    }
}

// Pins what scfin leaves in the globals for a plain closed-shell RHF run when the deck has no
// $SCF.
TEST(ScfInput, AbsentGroupDefaults) {
    Mol big;
    set_run(big);
    const std::string out = run_scfin("");
    EXPECT_EQ(SCFOPT.conv, 1.0e-05);
    EXPECT_EQ(SCFOPT.npunch, 2);
    EXPECT_EQ(SCFOPT.npreo[1], 1);
    // The second print option follows the basis size, so it is 13 here and would change with
    // Mol::num. The echoed line further down shows the same four numbers.
    EXPECT_EQ(SCFOPT.npreo[2], big.num);
    EXPECT_EQ(SCFOPT.npreo[3], 2);
    EXPECT_EQ(SCFOPT.npreo[4], 1);
    EXPECT_EQ(DIISSO.maxdii, 10);
    EXPECT_EQ(DIISSO.ethrsh, 0.5);
    EXPECT_EQ(DIISSO.sogtol, 0.25);
    EXPECT_EQ(OPTSCF.dirscf, 0);
    EXPECT_EQ(OPTSCF.fdiff, 1);
    EXPECT_EQ(SCFWFN.pacavo[6], -1.0);
    EXPECT_TRUE(has(out, " ORBITAL PRINTING OPTION: NPREO=   1  13   2   1")) << out;
    EXPECT_FALSE(has(out, "SCALED")) << out;
    // RHF shell structure.
    EXPECT_EQ(GVBWFN.nco, big.na);
    EXPECT_EQ(GVBWFN.norb, big.na);
    EXPECT_EQ(GVBWFN.nham, 1);
    EXPECT_EQ(GVBWFN.f[1], 1.0);
    // With f = 1, alpha = 2 and beta = -1 give the closed-shell combination 2J - K.
    EXPECT_EQ(GVBWFN.alpha[1], 2.0);
    EXPECT_EQ(GVBWFN.beta[1], -1.0);
    // The index table holds triangular offsets i(i-1)/2 counted from 1, so entry 13 is 13 * 12 / 2
    // = 78.
    EXPECT_EQ(IJPAIR.ia[13], 78);
}

struct ConvCase {
    const char* name;
    const char* group;
    int mplevl;
    int fragments;
    double conv;
};

TEST(ScfInput, DensityThreshold) {
    const ConvCase cases[] = {
        {"NCONV=6", " $SCF NCONV=6 $END", 0, 0, 1.0e-06},
        {"CONV above the ceiling", " $SCF CONV=0.01 $END", 0, 0, 1.0e-03},
        {"CONV given", " $SCF CONV=2.0E-8 $END", 0, 0, 2.0e-08},
        {"MP2 without CONV", "", 2, 0, 1.0e-06},
        {"fragment run without CONV", "", 2, 3, 1.0e-07},
        {"negative NCONV", " $SCF NCONV=-2 $END", 0, 0, 1.0e-03},
    };
    for (const ConvCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_run(Mol{});
        WFNOPT.mplevl = c.mplevl;
        FMOINF.nfg = c.fragments;
        run_scfin(c.group);
        FMOINF.nfg = 0;
        // The tolerance is relative to the expected value, as an absolute one loose enough for
        // 1e-3 would say little at 2e-8.
        EXPECT_NEAR(SCFOPT.conv, c.conv, c.conv * 1e-14);
    }
}

// The default molecule runs with SOSCF, so the first deck has no DIIS to switch to and its SWDIIS
// is set to zero. Asking for DIIS in the second keeps the value.
TEST(ScfInput, DiisSwitchKeptOnlyWithDiis) {
    set_run(Mol{});
    run_scfin(" $SCF SWDIIS=0.005 $END");
    EXPECT_EQ(DMPING.swdiis, 0.0);
    set_run(Mol{});
    run_scfin(" $SCF SWDIIS=0.005 DIIS=.TRUE. $END");
    EXPECT_EQ(DMPING.swdiis, 0.005);
}

TEST(ScfInput, VirialScalingEcho) {
    set_run(Mol{});
    const std::string out = run_scfin(" $SCF VTSCAL=.TRUE. MAXVT=7 VTCONV=1.0E-5 $END");
    EXPECT_TRUE(has(out, "          VIRIAL SCALING IN EFFECT, MAXVT=   7 VTCONV=  0.000010000")) << out;
    EXPECT_EQ(VIRIAL.vtscal, 1);
    EXPECT_EQ(VIRIAL.maxvt, 7);
}

// SCALF scales every primitive exponent of the table, used or not, between taking the
// normalisation out of the contraction coefficients and putting it back; SCALF=1 touches nothing.
TEST(ScfInput, ExponentScaling) {
    // Static storage lets the lambda below use the list without capturing it, which it must not do
    // if it is to convert to a plain function pointer.
    static std::vector<std::pair<int, double>> calls;  // normao mode and the first exponent then
    auto* const saved = SCFIN_NORMAO;
    // The replacement hook only records. The first exponent at the time of the call tells whether
    // scaling had already happened.
    SCFIN_NORMAO = [](int32_t mode) { calls.emplace_back(mode, NSHEL.ex[1]); };
    for (double scalf : {1.1, 1.0}) {
        set_run(Mol{});
        calls.clear();
        // Every entry gets a different value up to the end of the table, so an entry that is
        // skipped or scaled twice shows up in the samples below, which include the last one.
        for (int i = 1; i <= MXGTOT; ++i) NSHEL.ex[i] = 0.5 + i;
        const std::string out = run_scfin(" $SCF SCALF=" + std::string(scalf == 1.0 ? "1.0" : "1.1") + " $END");
        EXPECT_EQ(has(out, "INITIAL ORBITAL EXPONENTS WILL BE SCALED BY   1.100000000"), scalf != 1.0) << out;
        EXPECT_DOUBLE_EQ(VIRIAL.vtotal, scalf);
        for (int i : {1, 2, 137, MXGTOT}) EXPECT_DOUBLE_EQ(NSHEL.ex[i], (0.5 + i) * scalf) << i;
        if (scalf == 1.0) {
            EXPECT_TRUE(calls.empty());
        } else {
            // A fatal assertion, because the next two lines index into the list.
            ASSERT_EQ(calls.size(), 2u);
            // Mode 1 must see the unscaled 1.5 and mode 2 the scaled 1.65. The comparison is
            // exact, so the expected value is formed by the same product, 1.5 * 1.1.
            EXPECT_EQ(calls[0], std::make_pair(1, 1.5));
            EXPECT_EQ(calls[1], std::make_pair(2, 1.5 * 1.1));
        }
    }
    SCFIN_NORMAO = saved;
}

TEST(ScfInput, RohfShells) {
    struct Case {
        const char* name;
        int na, nb, mul;
        int nco, nseto, nham;
        // Listed from shell 1 upwards; alpha and beta are packed by shell pair as (1,1), (2,1),
        // (2,2).
        std::vector<double> f, alpha, beta;
    };
    // In the doublet, 4 beta electrons make 4 core orbitals and the fifth alpha electron is the
    // open one. Half occupation gives f = 0.5, and alpha is 2 f f': 2, 1, 0.5. In the open shell
    // beta = -0.5 cancels alpha. The triplet keeps both open orbitals in one set, and without a
    // core the open shell moves up to shell 1.
    const Case cases[] = {
        {"closed", 5, 5, 1, 5, 0, 1, {1}, {2}, {-1}},
        {"doublet", 5, 4, 2, 4, 1, 2, {1, 0.5}, {2, 1, 0.5}, {-1, -0.5, -0.5}},
        {"triplet", 6, 4, 3, 4, 1, 2, {1, 0.5}, {2, 1, 0.5}, {-1, -0.5, -0.5}},
        {"one open electron alone", 1, 0, 2, 0, 1, 1, {0.5}, {0.5}, {-0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mol m;
        m.na = c.na;
        m.nb = c.nb;
        m.mul = c.mul;
        set_run(m, "ROHF");
        // Input shell counts are replaced by those of the electron counts.
        run_scfin(" $SCF NCO=1 NSETO=3 $END");
        const Gvbwfn& g = GVBWFN;
        EXPECT_EQ(g.nco, c.nco);
        EXPECT_EQ(g.nseto, c.nseto);
        EXPECT_EQ(g.nham, c.nham);
        EXPECT_EQ(g.norb, c.na);
        for (size_t k = 0; k < c.f.size(); ++k) EXPECT_EQ(g.f[k + 1], c.f[k]);
        for (size_t k = 0; k < c.alpha.size(); ++k) EXPECT_EQ(g.alpha[k + 1], c.alpha[k]);
        for (size_t k = 0; k < c.beta.size(); ++k) EXPECT_EQ(g.beta[k + 1], c.beta[k]);
        // Three alpha values followed by three beta values, the layout that the COUPLE test below
        // fills from input. These are the values used when none are given, the same for each
        // occupation in the table.
        const double rocoef[] = {-0.5, 0.5, 1.5, 1.5, 0.5, -0.5};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(SCFWFN.rocoef[k + 1], rocoef[k]);
        // Orbital to shell: core orbitals shell 1, open orbitals the next shell, the rest none.
        for (int i = 1; i <= m.num; ++i) {
            // For the doublet this gives 1 for orbitals 1 to 4, 2 for orbital 5 and 0 for 6 to 13.
            // For the lone electron, orbital 1 is in shell 1 because there is no core.
            const int want = i <= c.nco ? 1 : (i <= c.na ? (c.nco > 0 ? 2 : 1) : 0);
            EXPECT_EQ(g.nconf[i], want) << "orbital " << i;
        }
    }
}

// With COUPLE set, the ROHF input couplings go unchanged into rocoef, ALPHA into entries 1 to 3
// and BETA into 4 to 6.
TEST(ScfInput, RohfCouplingFromInput) {
    Mol m;
    m.na = 5;
    m.nb = 4;
    m.mul = 2;
    set_run(m, "ROHF");
    run_scfin(" $SCF COUPLE=.TRUE. ALPHA(1)=0.1,0.2,0.3 BETA(1)=0.4,0.5,0.6 $END");
    const double want[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(SCFWFN.rocoef[k + 1], want[k]);
}

// Three core orbitals and one pair hold 3 * 2 + 2 = 8 electrons, matching na + nb. The pair adds
// two orbitals, each a shell of its own, hence 5 orbitals and 3 shells.
TEST(ScfInput, GvbPairCouplings) {
    Mol m;
    m.na = 4;
    m.nb = 4;
    m.mul = 1;
    set_run(m, "GVB");
    const std::string out = run_scfin(" $SCF NCO=3 NPAIR=1 $END");
    const Gvbwfn& g = GVBWFN;
    EXPECT_EQ(g.norb, 5);
    EXPECT_EQ(g.nham, 3);
    // Defaults 0.9, -0.2 divided by sqrt(0.85).
    EXPECT_NEAR(g.cicoef[1][1], 0.9 / std::sqrt(0.85), 1e-15);
    EXPECT_NEAR(g.cicoef[1][2], -0.2 / std::sqrt(0.85), 1e-15);
    EXPECT_NEAR(g.cicoef[1][1], 0.976187, 1e-6);
    EXPECT_NEAR(g.cicoef[1][2], -0.216930, 1e-6);
    // Occupations are the squares of the normalised coefficients, about 0.953 and 0.047. They add
    // up to 1 because 0.81 + 0.04 = 0.85.
    const double f2 = 0.81 / 0.85, f3 = 0.04 / 0.85;
    EXPECT_NEAR(g.f[2], f2, 1e-15);
    EXPECT_NEAR(g.f[3], f3, 1e-15);
    // Packed (s,t): (2,1) 2, (2,2) 3, (3,1) 4, (3,2) 5, (3,3) 6.
    EXPECT_NEAR(g.alpha[2], 2 * f2, 1e-15);
    EXPECT_NEAR(g.beta[2], -f2, 1e-15);
    // Within one pair orbital only the Coulomb term remains, so alpha is f itself and beta is
    // zero.
    EXPECT_NEAR(g.alpha[3], f2, 1e-15);
    EXPECT_EQ(g.beta[3], 0.0);
    EXPECT_NEAR(g.alpha[4], 2 * f3, 1e-15);
    EXPECT_EQ(g.alpha[5], 0.0);
    // The two orbitals of a pair are coupled by exchange alone, with the product of their
    // coefficients, -0.18 / 0.85 or about -0.212. The negative sign comes from the second
    // coefficient.
    EXPECT_NEAR(g.beta[5], g.cicoef[1][1] * g.cicoef[1][2], 1e-15);
    EXPECT_NEAR(g.alpha[6], f3, 1e-15);
    EXPECT_EQ(g.alpha[1], 2.0);
    EXPECT_EQ(g.nconf[3], 1);
    EXPECT_EQ(g.nconf[4], 2);
    EXPECT_EQ(g.nconf[5], 3);
    EXPECT_EQ(g.nconf[6], 0);
    EXPECT_TRUE(has(out, "          PAIR    1 HAS ORBS    4    5")) << out;
    EXPECT_TRUE(has(out, "          ROHF-GVB COUPLING PARAMETERS")) << out;
}

// Calls ciexpr directly on hand-set shells, without a core, so the pair orbitals are shells 1 and
// 2. Both coefficients are zero and so is their norm; dividing by it would give NaN, which would
// fail the comparisons with 0.
TEST(ScfInput, PairWithZeroCoefficients) {
    Mol m;
    m.na = 4;
    m.nb = 4;
    set_run(m, "GVB");
    GVBWFN.npair = 1;
    GVBWFN.nham = 2;
    GVBWFN.nconf[1] = 1;
    GVBWFN.nconf[2] = 2;
    GVBWFN.cicoef[1][1] = 0;
    GVBWFN.cicoef[1][2] = 0;
    const int32_t orbs[2] = {1, 2};
    ciexpr(orbs, IJPAIR.ia.data());
    EXPECT_EQ(GVBWFN.f[1], 0.0);
    EXPECT_EQ(GVBWFN.f[2], 0.0);
}

struct Refusal {
    const char* name;
    const char* group;
    const char* scftyp;
    // Run after set_run, so it can change what set_run has just reset; nullptr means there is
    // nothing to change.
    std::function<void()> setup;
    // A regular expression, which is why literal dollar signs and asterisks are escaped in the
    // table.
    const char* message;
};

// Body of the death test, run in a child process, so the globals it changes do not reach the other
// tests.
void refuse(const Refusal& r) {
    Mol m;
    set_run(m, r.scftyp);
    if (r.setup) r.setup();
    // Death tests match against stderr only, so output unit 6 is sent there.
    set_unit_stream(6, stderr);
    use_deck(std::string(r.group) + "\n");
    scfin();
    // Reached only if scfin accepts the input. Status 0 then differs from the expected code and
    // the case fails.
    std::exit(0);
}

// Inputs are chosen so that the intended check is the one that fires. Thirteen pairs need 26
// orbitals, so that row raises the basis to 40 functions to reach the pair limit instead of the
// basis limit. In the row with the core count at the integer limit, ten asterisks fill the two
// five-column orbital numbers that no longer fit.
TEST(ScfInputDeathTest, EveryErrorStops) {
    const Refusal cases[] = {
        {"bad keyword", " $SCF NOSUCH=1 $END", "RHF", nullptr, "ERROR IN \\$SCF INPUT - STOP"},
        {"virtuals with gradients", " $SCF MVOQ=6 $END", "RHF", [] { RUNOPT.runtyp = Word8("GRADIENT"); },
         "-MVOQ- OR -ACAVO- OR -VVOS- IS INCOMPATIBLE WITH GRADIENTS"},
        {"MVOQ with UHF", " $SCF MVOQ=6 $END", "UHF", nullptr,
         "NEITHER -MVOQ- NOR -ACAVO- IS PROGRAMMED FOR SCFTYP=UHF."},
        {"negative MVOQ with GVB", " $SCF MVOQ=-1 NCO=5 $END", "GVB", nullptr,
         "MVOQ=-1 IS NOT PROGRAMMED FOR SCFTYP=GVB."},
        {"VVOS with UHF", " $SCF VVOS=.TRUE. $END", "UHF", nullptr, "-VVOS- IS PROGRAMMED ONLY FOR SCFTYP=RHF."},
        {"ACAVO with DIRSCF", " $SCF ACAVO=.TRUE. DIRSCF=.TRUE. $END", "RHF", nullptr,
         "-ACAVO- IS NOT YET PROGRAMMED FOR DIRSCF=.TRUE."},
        {"two virtual-orbital requests", " $SCF MVOQ=6 VVOS=.TRUE. $END", "RHF", nullptr,
         "-MVOQ-, -ACAVO-, AND -VVOS- ARE MUTUALLY EXCLUSIVE"},
        {"modified virtuals with MP2", " $SCF MVOQ=6 $END", "RHF", [] { WFNOPT.mplevl = 2; },
         "MP2 OR CC RUNS REQUIRE CANONICAL VIRTUALS"},
        // The basis word names the Hamiltonian at input; SCFLINKS is set only by the integral step.
        {"modified virtuals semi-empirical", " $SCF MVOQ=6 $END", "RHF", [] { std::memcpy(WFNOPT.semi, "AM1 ", 4); },
         "MODIFICATION OF VIRTUALS FOR VESKA IS NOT POSSIBLE"},
        {"two convergers", " $SCF DIIS=.TRUE. SOSCF=.TRUE. $END", "RHF", nullptr,
         "-SOSCF- AND -DIIS- ARE MUTUALLY EXCLUSIVE CONVERGERS"},
        {"both thresholds", " $SCF NCONV=6 CONV=1.0E-6 $END", "RHF", nullptr,
         "IT IS ILLOGICAL TO INPUT BOTH NCONV AND CONV IN \\$SCF"},
        {"DEM with direct SCF", " $SCF DEM=.TRUE. DIRSCF=.TRUE. $END", "RHF", nullptr,
         "DEM AND DIRSCF ARE INCOMPATIBLE."},
        {"open set of no orbitals", " $SCF NCO=4 NSETO=1 NO(1)=0 COUPLE=.TRUE. $END", "GVB", nullptr,
         "OPEN SHELL NUMBER  1 HAS NONSENSE DEGENERACY=    0"},
        {"too many pairs", " $SCF NCO=0 NPAIR=13 $END", "GVB", [] { INFOA.num = 40; }, "DIMENSIONS EXCEEDED"},
        {"more orbitals than functions", " $SCF NCO=14 $END", "GVB", nullptr, " NORB=   14 NO.AOS=   13"},
        // Counts that would wrap the orbital total past the integer range are refused, not wrapped.
        {"core count at the integer limit", " $SCF NCO=2147483647 NPAIR=1 $END", "GVB", nullptr,
         "PAIR    1 HAS ORBS\\*{10}\n.*DIMENSIONS EXCEEDED"},
        {"open degeneracy at the integer limit", " $SCF NCO=4 NSETO=1 NO(1)=2147483647 $END", "GVB", nullptr,
         "DIMENSIONS EXCEEDED"},
        {"no default coupling", " $SCF NCO=3 NSETO=2 NO(1)=1,2 $END", "GVB", nullptr,
         "MULT=   1 NSETO=   2 HAS NO DEFAULT COUPLING PARAMETERS"},
        {"charge not accounted for", " $SCF NCO=4 $END", "GVB", nullptr,
         "\\$CONTRL SAYS ICHARG=   0 BUT\n \\$SCF SAYS ICHARG=   2 DUE TO    8 ELECTRONS."},
        {"every message before the stop", " $SCF MVOQ=6 VVOS=.TRUE. DIIS=.T. SOSCF=.T. $END", "UHF", nullptr,
         "NEITHER -MVOQ-.*\n.*-VVOS- IS PROGRAMMED ONLY.*\n.*MUTUALLY EXCLUSIVE\n.*MUTUALLY EXCLUSIVE CONVERGERS"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.name);
        // A process status keeps only the low eight bits of the exit code, so 911 arrives as 911 -
        // 3 * 256 = 143.
        EXPECT_EXIT(refuse(r), ::testing::ExitedWithCode(911 & 255), r.message);
    }
}

}  // namespace
