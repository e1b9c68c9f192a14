// Run-type dispatch, the energy and gradient drivers and the wave-function dispatch, seen through
// the steps they call: the step table is filled with recorders that log each call.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/drivers.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "derivatives/derivatives.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

using namespace korvid;

namespace {

// An exit status keeps only its low eight bits, so a process ending with 911 is seen by its parent
// as 911 - 3 * 256 = 143.
constexpr int kAbnormal = 911 & 0xFF;

// The log lives at namespace scope because the recorders are lambdas without captures, stored as
// plain function pointers. A test with several cases has to clear it before each one.
std::vector<std::string> calls;
void log(const std::string& s) { calls.push_back(s); }

// Energies the recording SCF leaves, and the gradient the recording derivative steps add.
double scf_energy = -1.1;
// Counted from 0 here but added to FUNCT.de from index 1, so the sixth entry is the z component of
// atom 2. An empty vector leaves the gradient untouched.
std::vector<double> grad_terms;

// Every step records its name; the SCF leaves scf_energy, stvder adds grad_terms.
DriverSteps recording_steps() {
    // Starting from the default table keeps a usable entry in every step not replaced below, such
    // as hfgrad, egout and egpun. A test that wants the real form of a recorded step, such as
    // energx, puts it back itself.
    DriverSteps s = default_driver_steps();
    s.energx = [] { log("energx"); };
    s.gradx = [] { log("gradx"); };
    s.hessx = [](int32_t a, int32_t b) { log("hessx(" + std::to_string(a) + "," + std::to_string(b) + ")"); };
    s.sigx = [](int32_t a) { log("sigx(" + std::to_string(a) + ")"); };
    s.mexngx = [] { log("mexngx"); };
    s.trudgx = [] { log("trudgx"); };
    s.glopdr = [] { log("glopdr"); };
    s.pimcx = [] { log("pimcx"); };
    s.ircx = [] { log("ircx"); };
    s.drcx = [] { log("drcx"); };
    s.mdx = [] { log("mdx"); };
    s.gradex = [] { log("gradex"); };
    s.vscfx = [] { log("vscfx"); };
    s.morox = [] { log("morox"); };
    s.trnmomx = [] { log("trnmomx"); };
    s.ffldx = [] { log("ffldx"); };
    s.tdhfx = [] { log("tdhfx"); };
    s.tdhfxmain = [] { log("tdhfxmain"); };
    s.ramanx = [] { log("ramanx"); };
    s.nmrx = [] { log("nmrx"); };
    s.efpx = [] { log("efpx"); };
    s.optfmox = [] { log("optfmox"); };
    s.fmo0x = [] { log("fmo0x"); };
    s.bndanx = [] { log("bndanx"); };
    s.g3mp2x = [] { log("g3mp2x"); };
    s.nacmex = [] { log("nacmex"); };
    s.oneei = [] { log("oneei"); };
    s.guesmo = [](double&) { log("guesmo"); };
    s.orthdn = [] { log("orthdn"); };
    s.dftint = [] { log("dftint"); };
    s.jandk = [] { log("jandk"); };
    s.propty = [](const char* mode) { log(std::string("propty:") + mode); };
    s.stvder = [] {
        log("stvder");
        for (size_t i = 0; i < grad_terms.size(); ++i) FUNCT.de[i + 1] += grad_terms[i];
    };
    s.jkder = [] { log("jkder"); };
    s.trmat = [] { log("trmat"); };
    s.rhfcl = [] {
        log("rhfcl");
        // The energy is the recorder's only sign of success: the drivers take exactly zero as a
        // wave function that did not converge, which is how tests provoke a failure.
        FUNCT.e = scf_energy;
    };
    // The two spin values are arbitrary but distinct, so a test can tell which slot of record 2
    // each one reached.
    s.uhfop = [](double& sz, double& s2) {
        log("uhfop");
        FUNCT.e = scf_energy;
        sz = 0.5;
        s2 = 0.75;
    };
    s.wfnmp2 = [] { log("wfnmp2"); };
    s.wfncc = [] { log("wfncc"); };
    s.wfnci = [] { log("wfnci"); };
    s.wfntddft = [] { log("wfntddft"); };
    s.normao = [](int32_t m) { log("normao(" + std::to_string(m) + ")"); };
    s.orbkin = [] { log("orbkin"); };
    return s;
}

// Collects what one unit prints while alive.
class Capture {
  public:
    // Sends the unit to an unnamed temporary file. One Capture per unit at a time is assumed,
    // because the destructor restores a fixed stream and not the one found here.
    explicit Capture(int unit) : unit_(unit), f_(std::tmpfile()) { set_unit_stream(unit_, f_); }
    ~Capture() {
        // The unit is pointed away before the file is closed, so no later write can reach a closed
        // stream. Unit 7 goes back to no stream, any other unit to standard output.
        set_unit_stream(unit_, unit_ == 7 ? nullptr : stdout);
        std::fclose(f_);
    }
    std::string text() {
        // The write position after the flush is the length of the text. After reading, the
        // position returns to the end, because C requires a seek between reading and writing one
        // stream and later output must append.
        std::fflush(f_);
        long n = std::ftell(f_);
        std::string s(size_t(n), '\0');
        std::rewind(f_);
        s.resize(std::fread(s.data(), 1, s.size(), f_));
        std::fseek(f_, 0, SEEK_END);
        return s;
    }

  private:
    int unit_;
    std::FILE* f_;
};

// H2 at 1.4 bohr along z: nuclear repulsion 1/1.4 hartree.
void two_protons() {
    // Clearing the whole record first leaves all other coordinates at zero. The arrays are used
    // from index 1, so c[2][2] is z of atom 2, and the repulsion becomes 1/1.4 = 0.714286.
    INFOA = Infoa{};
    INFOA.nat = 2;
    INFOA.num = 2;
    INFOA.zan[1] = INFOA.zan[2] = 1.0;
    INFOA.c[2][2] = 1.4;
}

// Gives each test fresh global records, a dictionary file in its own scratch directory and the
// table of recorders. SYMTRY, ORDOPT and NSHEL are not reset here, so a test that changes them
// must put them back or it disturbs the tests that follow.
class Drivers : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        // The path must be in the environment and IOFILE back at its defaults before openda, whose
        // unit record2 later reads through IOFILE.idaf.
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        ENDPAUSE = 0;
        openda(0);
        RUNOPT = Runopt{};
        WFNOPT = Wfnopt{};
        RESTAR = Restar{};
        // A practically endless time limit keeps the drivers from stopping early; the test of an
        // expired limit sets it to -1 instead.
        RESTAR.timlim = 1.0e9;
        OUTPUT = Output{};
        CTLOPT = Ctlopt{};
        ENRGYS = Enrgys{};
        FUNCT = Funct{};
        SCFSTATE = Scfstate{};
        VIRIAL = Virial{};
        energx_reset();
        two_protons();
        scf_energy = -1.1;
        grad_terms.clear();
        calls.clear();
        DRIVER_STEPS = recording_steps();
    }
    void TearDown() override {
        DRIVER_STEPS = default_driver_steps();
        // The dictionary is closed and deleted here, before the scratch_ member is destroyed after
        // TearDown.
        closda("DELETE");
    }
    // Reads the energy record into slots 1 to NREC2; slot 0 is padding so that indices match the
    // 1-based record. The tests find the nuclear repulsion in slot 1, the total less that
    // repulsion in 2, the total energy in 3, and the spin values in 4 and 5.
    std::vector<double> record2() {
        std::vector<double> v(NREC2 + 1);
        daread(IOFILE.idaf, IOFILE.dir(), &v[1], NREC2, 2, 0);
        return v;
    }
    testing_util::ScratchDir scratch_{"korvid-drivers-"};
    std::string dir_;
};

using Calls = std::vector<std::string>;

// Comparing the whole log catches a missing driver and an extra one alike. ENERGYX checks that the
// full word is compared and not its beginning, and SURFACE expects nothing because the main
// program hands surfx to dispatch_run separately. PROP is the one type that runs a sequence of
// steps.
TEST_F(Drivers, EveryRunTypeReachesItsDriverOnce) {
    struct Case {
        const char* runtyp;
        Calls expect;
    };
    const Case cases[] = {
        {"ENERGY", {"energx"}},     {"GRADIENT", {"gradx"}},   {"HESSIAN", {"hessx(0,0)"}},
        {"OPTIMIZE", {"sigx(0)"}},  {"SADPOINT", {"sigx(0)"}}, {"MEX", {"mexngx"}},
        {"TRUDGE", {"trudgx"}},     {"GLOBOP", {"glopdr"}},    {"PIMC", {"pimcx"}},
        {"IRC", {"ircx"}},          {"DRC", {"drcx"}},         {"MD", {"mdx"}},
        {"GRADEXTR", {"gradex"}},   {"VSCF", {"vscfx"}},       {"MOROKUMA", {"morox"}},
        {"TRANSITN", {"trnmomx"}},  {"FFIELD", {"ffldx"}},     {"TDHF", {"tdhfx"}},
        {"TDHFX", {"tdhfxmain"}},   {"RAMAN", {"ramanx"}},     {"NMR", {"nmrx"}},
        {"PROP", {"oneei", "guesmo", "propty:PROP"}},          {"MAKEFP", {"efpx"}},
        {"OPTFMO", {"optfmox"}},    {"FMO0", {"fmo0x"}},       {"BONDANAL", {"bndanx"}},
        {"G3MP2", {"g3mp2x"}},      {"NACME", {"nacmex"}},     {"SURFACE", {}},
        {"ENERGYX", {}},            {"", {}},
    };
    for (const Case& c : cases) {
        calls.clear();
        RUNOPT.runtyp = Word8(c.runtyp);
        brnchx(RUNOPT.runtyp);
        EXPECT_EQ(calls, c.expect) << c.runtyp;
    }
}

TEST(DriverStepsTable, EveryStepIsFilled) {
    // A step added to the table but not filled would crash the first run that reaches it.
    static_assert(sizeof(DriverSteps) % sizeof(void*) == 0);
    const DriverSteps steps = default_driver_steps();
    void* slots[sizeof(DriverSteps) / sizeof(void*)];
    // Copying the bytes lets the loop visit the steps without naming them, so a new step is
    // covered at once. This holds only while the table consists of function pointers; the index in
    // a failure message counts from 0 in order of declaration.
    std::memcpy(slots, &steps, sizeof steps);
    for (size_t i = 0; i < std::size(slots); ++i) EXPECT_NE(slots[i], nullptr) << "step " << i;
}

TEST_F(Drivers, DriverThatChangesRunTypeStartsNoLaterDriver) {
    // ENERGY comes first in the table; a driver that leaves GRADIENT behind must not also start
    // the gradient driver on the way out.
    DRIVER_STEPS.energx = [] {
        log("energx");
        RUNOPT.runtyp = Word8("GRADIENT");
    };
    RUNOPT.runtyp = Word8("ENERGY");
    // The driver changes the very variable passed in, so a dispatch that went on comparing it
    // after the first match would find GRADIENT and log gradx too.
    brnchx(RUNOPT.runtyp);
    EXPECT_EQ(calls, (Calls{"energx"}));
}

TEST_F(Drivers, EnergyCallsItsStepsInOrderAndKeepsRecordTwo) {
    // Only the outer driver is real; the steps it calls are still recorders, so the log shows the
    // order chosen by energx and by the wave-function dispatch.
    DRIVER_STEPS.energx = energx;
    RUNOPT.runtyp = Word8("ENERGY");
    brnchx(RUNOPT.runtyp);
    EXPECT_EQ(calls, (Calls{"oneei", "guesmo", "jandk", "trmat", "rhfcl", "propty:SCF "}));
    EXPECT_EQ(RUNOPT.nevals, 1);
    EXPECT_DOUBLE_EQ(FUNCT.e, -1.1);
    EXPECT_TRUE(SCFSTATE.converged);
    std::vector<double> r = record2();
    EXPECT_NEAR(r[1], 1.0 / 1.4, 1e-14);  // point charges 1 and 1 at 1.4 bohr
    EXPECT_DOUBLE_EQ(r[3], -1.1);
    // The electronic part is the total less the repulsion: -1.1 - 0.714286 = -1.814286.
    EXPECT_NEAR(r[2], -1.1 - 1.0 / 1.4, 1e-14);
    EXPECT_DOUBLE_EQ(r[7], -1.1);

    // The second energy of the run starts from the previous orbitals.
    calls.clear();
    energx();
    EXPECT_EQ(calls, (Calls{"oneei", "orthdn", "jandk", "trmat", "rhfcl", "propty:SCF "}));
    EXPECT_EQ(RUNOPT.nevals, 2);
}

TEST_F(Drivers, RestartOptionSkipsSteps) {
    struct Case {
        int irest;
        Calls expect;
    };
    const Case cases[] = {
        {0, {"oneei", "guesmo", "jandk", "trmat", "rhfcl", "propty:SCF "}},
        {1, {"oneei", "guesmo", "jandk", "trmat", "rhfcl", "propty:SCF "}},
        {2, {"guesmo", "trmat", "rhfcl", "propty:SCF "}},
        {3, {"guesmo"}},
        {4, {"guesmo"}},
        {5, {"guesmo"}},  // straight to the correlation step, of which there is none here
    };
    for (const Case& c : cases) {
        calls.clear();
        // With the count back at zero each case is a first energy and takes guesmo; otherwise
        // later cases would log orthdn. From the expected lists, IREST=2 drops the integral steps
        // oneei and jandk, and 3 or more also drops the SCF and its properties.
        RUNOPT.nevals = 0;
        RESTAR.irest = c.irest;
        energx();
        EXPECT_EQ(calls, c.expect) << "IREST=" << c.irest;
    }
}

// Only NOPK=1 together with NORDER=1 lowers the symmetry order, and only while jandk runs: the
// replaced step sees nt = 1 in that case and 4 in the others, and nt must be 4 again on return.
TEST_F(Drivers, OrderedIntegralsRunWithoutSymmetry) {
    struct Case {
        int32_t nopk, norder, seen;
    };
    const Case cases[] = {{1, 1, 1}, {1, 0, 4}, {0, 1, 4}};
    // Static, because a lambda stored as a function pointer cannot capture a local variable.
    static int32_t seen = 0;
    DRIVER_STEPS.jandk = [] { seen = SYMTRY.nt; };
    const Ordopt saved = ORDOPT;
    for (const Case& c : cases) {
        RUNOPT.nevals = 0;
        SYMTRY.nt = 4;
        OUTPUT.nopk = c.nopk;
        ORDOPT.norder = c.norder;
        energx();
        EXPECT_EQ(seen, c.seen) << "NOPK=" << c.nopk << " NORDER=" << c.norder;
        EXPECT_EQ(SYMTRY.nt, 4);
    }
    ORDOPT = saved;
    SYMTRY.nt = 1;
}

TEST_F(Drivers, OpenShellScfStoresSpinAndDftMode) {
    WFNOPT.scftyp = Word8("UHF");
    WFNOPT.dfttyp = Word8("B3LYP");
    energx();
    // The grid step comes after the guess and before the two-electron integrals, uhfop replaces
    // rhfcl, and the property step is told DFT. The mode strings are blank-padded to four
    // characters.
    EXPECT_EQ(calls, (Calls{"oneei", "guesmo", "dftint", "jandk", "trmat", "uhfop", "propty:DFT "}));
    std::vector<double> r = record2();
    EXPECT_DOUBLE_EQ(r[4], 0.5);
    EXPECT_DOUBLE_EQ(r[5], 0.75);
}

TEST_F(Drivers, CorrelationStepsFollowInFixedOrder) {
    WFNOPT.mplevl = 2;
    WFNOPT.cctyp = Word8("CCSD");
    WFNOPT.cityp = Word8("GUGA");
    WFNOPT.tddft = Word8("EXCITE");
    wfn();
    // wfn is called directly, so the log starts at trmat without integrals or guess. With all four
    // methods requested at once the order is fixed: MP2, coupled cluster, CI, then TDDFT.
    EXPECT_EQ(calls, (Calls{"trmat", "rhfcl", "propty:SCF ", "wfnmp2", "wfncc", "wfnci", "wfntddft"}));
}

TEST_F(Drivers, NoScfMeansCiRunsWithoutReferenceTest) {
    WFNOPT.scftyp = Word8("NONE");
    WFNOPT.cityp = Word8("GUGA");
    wfn();
    // Without an SCF there is no convergence to test, so the CI runs although no energy was found.
    // The nuclear repulsion is still set, since no SCF step is there to supply it.
    EXPECT_EQ(calls, (Calls{"trmat", "wfnci"}));
    EXPECT_NEAR(ENRGYS.w[1], 1.0 / 1.4, 1e-14);
}

TEST_F(Drivers, FailedScfKeepsNoEnergyAndPrintsNoProperties) {
    scf_energy = 0;
    wfn();
    EXPECT_EQ(calls, (Calls{"trmat", "rhfcl"}));
    EXPECT_FALSE(SCFSTATE.converged);
    EXPECT_EQ(record2()[3], 0.0);
}

TEST_F(Drivers, PimcPlaceHolderPrintsItsCount) {
    Capture out(6);
    pimcx();
    // In the pattern " +38" means one or more blanks before 38, not a plus sign, and regex_match
    // demands that nothing else was printed.
    EXPECT_TRUE(std::regex_match(out.text(), std::regex(" EXCELLENT FINAL OUTPUT, EH\\?  NFPIMC= +38\n")))
        << out.text();
}

TEST_F(Drivers, GradientRunPrintsStatisticsAndPunches) {
    // Hand values: components 0, 0, -0.03 and 5e-9, -3e-9, 0.04. Largest 0.04;
    // RMS = sqrt((0.03^2 + 0.04^2 + 3.4e-17) / 6) = 0.020412415 to nine places.
    grad_terms = {0, 0, -0.03, 5e-9, -3e-9, 0.04};
    Capture out(6);
    Capture pun(7);
    RUNOPT.runtyp = Word8("GRADIENT");
    DRIVER_STEPS.gradx = gradx;
    DRIVER_STEPS.energx = energx;
    DRIVER_STEPS.hfgrad = hfgrad;
    DRIVER_STEPS.egout = egout;
    DRIVER_STEPS.egpun = egpun;
    brnchx(RUNOPT.runtyp);
    EXPECT_EQ(calls, (Calls{"oneei", "guesmo", "jandk", "trmat", "rhfcl", "propty:SCF ", "stvder", "jkder"}));
    const std::string text = out.text();
    const std::vector<std::string> lines = {
        "                    --------------------------------",
        "                    SINGLE POINT ENERGY AND GRADIENT",
        "                         GRADIENT OF THE ENERGY",
        "                   MAXIMUM GRADIENT =    0.040000000",
        "                       RMS GRADIENT =    0.020412415",
        "..... END OF SINGLE POINT GRADIENT .....",
    };
    size_t at = 0;
    for (const std::string& l : lines) {
        // Each search starts at the previous match, so the lines must appear in this order; the
        // added newline makes each one end where expected.
        size_t p = text.find(l + "\n", at);
        ASSERT_NE(p, std::string::npos) << l << "\n" << text;
        at = p;
    }
    // The 5e-9 and -3e-9 components are stored as zero after the statistics are taken, while -0.03
    // is kept unchanged.
    EXPECT_EQ(FUNCT.de[4], 0.0);
    EXPECT_EQ(FUNCT.de[5], 0.0);
    EXPECT_EQ(FUNCT.de[3], -0.03);
    const std::string punch = pun.text();
    // A reverse search limited to position 0 can match only at the very start, so the punched
    // group must open with these two lines.
    EXPECT_EQ(punch.rfind(" $GRAD  \nE=       -1.1000000000  GMAX=   0.0400000  GRMS=   0.0204124\n", 0), 0u) << punch;
    EXPECT_NE(punch.find(" $END"), std::string::npos);
}

TEST_F(Drivers, TinyLargestComponentIsPrintedButStoredAsZero) {
    grad_terms = {0, 0, 5e-9, 0, 0, 0};
    Capture out(6);
    Capture pun(7);
    DRIVER_STEPS.energx = energx;
    gradx();
    EXPECT_NE(out.text().find("MAXIMUM GRADIENT =    0.000000005\n"), std::string::npos) << out.text();
    EXPECT_EQ(FUNCT.de[3], 0.0);
}

TEST_F(Drivers, GradientStatisticsCountBeforeZeroing) {
    struct Case {
        const char* what;
        std::vector<double> g;
        std::vector<double> frag;  // 3 force and 3 torque components per fragment
        double gmax, grms;         // by hand
        std::vector<double> stored;
    };
    // The threshold is strict: -9.9e-9 is zeroed, 1e-8 stays. The RMS divides by all components,
    // six per fragment included: with one fragment and one atom that is sqrt(0.35/9) = 0.1972. The
    // maximum is taken by absolute value, so -0.5 gives 0.5.
    const Case cases[] = {
        {"tiny components count, then vanish", {-9.9e-9, 1e-8, -2.0, 0}, {},
         2.0, std::sqrt((9.9e-9 * 9.9e-9 + 1e-16 + 4.0) / 4), {0, 1e-8, -2.0, 0}},
        {"a fragment torque is the largest", {0.3, 0, 0}, {0, 0, 0.1, 0, -0.5, 0},
         0.5, std::sqrt((0.09 + 0.01 + 0.25) / 9), {0.3, 0, 0}},
        {"tiny fragment components are not zeroed", {0, 0, 0}, {5e-9, 0, 0, 0, 0, 0},
         5e-9, std::sqrt(25e-18 / 9), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<double> g = c.g;
        std::vector<double> frag = c.frag;
        double gmax = 0, grms = 0;
        gradient_statistics(g.data(), int32_t(g.size()), frag.empty() ? nullptr : frag.data(),
                            int32_t(frag.size() / 6), gmax, grms);
        EXPECT_DOUBLE_EQ(gmax, c.gmax) << c.what;
        EXPECT_DOUBLE_EQ(grms, c.grms) << c.what;
        EXPECT_EQ(g, c.stored) << c.what;
        EXPECT_EQ(frag, c.frag) << c.what;
    }
}

// Virial scaling with T = 1 and U = -2, so the virial error is the sum of gradient times
// coordinate alone.
class VirialScaling : public Drivers {
  protected:
    void SetUp() override {
        Drivers::SetUp();
        // These values must follow the base SetUp, which resets VIRIAL and ENRGYS. Slot 13 holds U
        // and slot 14 holds T, so 2T + U = 0, and no recorder changes them between passes.
        VIRIAL.vtscal = 1;
        ENRGYS.w[13] = -2.0;
        ENRGYS.w[14] = 1.0;
        saved_ex_ = NSHEL.ex[1];
        NSHEL.ex[1] = 3.0;
    }
    void TearDown() override {
        NSHEL.ex[1] = saved_ex_;
        Drivers::TearDown();
    }
    double saved_ex_ = 0;
};

TEST_F(VirialScaling, ErrorBelowThresholdOnFirstPassLeavesExponentsAlone) {
    Capture out(6);
    energx();
    // The scaling adds its own gradient, stvder and jkder, to an energy run because the virial
    // error needs it; orbkin closes the iteration.
    EXPECT_EQ(calls, (Calls{"oneei", "guesmo", "jandk", "trmat", "rhfcl", "propty:SCF ", "stvder", "jkder",
                            "orbkin"}));
    const std::string text = out.text();
    EXPECT_NE(text.find(" VIRIAL SCALING FOR RUNTYP = ENERGY\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" CURRENT VIRIAL ERROR =  0.00000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" VIRIAL ERROR  0.00000000 IS LESS THAN VTCONV  0.00000100 CONVERGED\n"), std::string::npos)
        << text;
    EXPECT_EQ(NSHEL.ex[1], 3.0);
    // The request is switched off once the error is under the threshold, here on the first pass.
    EXPECT_EQ(VIRIAL.vtscal, 0);
    EXPECT_EQ(OUTPUT.nprint, 7);
}

TEST_F(VirialScaling, LargeStepIsCutAndExponentsScaledOnce) {
    // First pass: error -30 (z gradient of atom 2 times 1.4 bohr). With the start slope 200 the
    // step is 60/(200+sqrt(200^2+4*30^2)) = 0.147, cut to 0.05: exponents times 1.05^2.
    // Second pass: zero gradient, so the error is zero and the iteration ends.
    grad_terms = {0, 0, 0, 0, 0, -30.0 / 1.4};
    // stvder has already added the terms when jkder empties them, so the first pass sees the full
    // gradient and the second sees none.
    DRIVER_STEPS.jkder = [] {
        log("jkder");
        grad_terms.clear();
    };
    VIRIAL.maxvt = 2;
    Capture out(6);
    energx();
    EXPECT_EQ(calls, (Calls{"oneei", "guesmo", "jandk", "trmat", "rhfcl", "propty:SCF ", "stvder", "jkder",
                            "normao(1)", "normao(2)", "oneei", "orthdn", "jandk", "trmat", "rhfcl", "propty:SCF ",
                            "stvder", "jkder", "orbkin"}));
    // The scale factor applies to lengths, so exponents take its square: 3.0 * 1.1025 = 3.3075.
    // vtotal gathers the squared factors, vscale keeps the last plain one.
    EXPECT_DOUBLE_EQ(NSHEL.ex[1], 3.0 * 1.05 * 1.05);
    EXPECT_DOUBLE_EQ(VIRIAL.vtotal, 1.05 * 1.05);
    EXPECT_DOUBLE_EQ(VIRIAL.vscale, 1.05);
    EXPECT_NE(out.text().find(" CURRENT VIRIAL ERROR =-30.00000000\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(" SCALING EXPONENTS BY  1.10250000 TOTAL SCALING SO FAR  1.10250000\n"),
              std::string::npos)
        << out.text();
}

TEST_F(VirialScaling, SearchRunTakesScaleFactorFromVirialRatio) {
    // -U/(2T) = 1 here; use T = 0.8 so that s = (2/1.6)^2 = 1.5625.
    ENRGYS.w[14] = 0.8;
    RUNOPT.runtyp = Word8("OPTIMIZE");
    energx();
    // A search run gets its factor in one go from the energies, where the energy run above
    // iterates on the gradient; the 0.05 step limit does not apply, as 1.5625 shows.
    EXPECT_DOUBLE_EQ(VIRIAL.vscale, 1.5625);
    EXPECT_DOUBLE_EQ(VIRIAL.vtotal, 1.5625);
    EXPECT_EQ(calls.back(), "propty:SCF ");  // no gradient, no scaling here
}

using DriversDeath = Drivers;
using VirialScalingDeath = VirialScaling;

TEST_F(VirialScalingDeath, RefusedCombinationsStopAfterTheFirstEnergy) {
    struct Case {
        void (*set)();
        const char* message;
    };
    const Case cases[] = {
        {[] { RUNOPT.runtyp = Word8("HESSIAN"); },
         "VIRIAL SCALING ONLY WORKS WITH RUNTYP = ENERGYOPTIMIZE OR SADPOINT"},
        {[] { WFNOPT.dfttyp = Word8("B3LYP"); }, "VTSCAL IS IMPLEMENTED FOR SCF ONLY"},
        {[] { VIRIAL.maxvt = 1; grad_terms = {0, 0, 0, 0, 0, 1.0}; },
         "EXCESS NUMBER OF VIRIAL ITERATIONS, MAX GIVEN =  1"},
    };
    for (const Case& c : cases) {
        // Each case runs in a child process, so its settings never reach the next case. Unit 6
        // goes to stderr because that is the stream the message is matched against. In the last
        // case the error is 1.0 * 1.4 = 1.4, far above the threshold, with one pass allowed.
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                c.set();
                energx();
            },
            ::testing::ExitedWithCode(kAbnormal), c.message);
    }
}

TEST_F(DriversDeath, FailedScfStopsTheGradient) {
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            scf_energy = 0;
            DRIVER_STEPS.energx = energx;
            DRIVER_STEPS.stvder = [] { std::exit(0); };  // a gradient must not be attempted
            gradx();
        },
        ::testing::ExitedWithCode(kAbnormal), "NO GRADIENT, SCF DID NOT CONVERGE");
}

TEST_F(DriversDeath, EnergyOfAnEarlierGeometryIsNoGradientEnergy) {
    // The previous geometry converged; this one runs out of time before its wave function.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            ENRGYS.w[3] = -1.05;
            RESTAR.timlim = -1;
            DRIVER_STEPS.energx = energx;
            DRIVER_STEPS.stvder = [] { std::exit(0); };
            gradx();
        },
        ::testing::ExitedWithCode(kAbnormal), "NO GRADIENT, SCF DID NOT CONVERGE");
}

TEST_F(DriversDeath, CorrelationRefusesUnconvergedReference) {
    struct Case {
        const char* what;
        void (*set)();
        const char* message;
    };
    // Method names are printed as eight-character words, so CCSD is followed by four blanks of
    // padding and one separating blank. The dots are escaped because the message is a regular
    // expression.
    const Case cases[] = {
        {"MP2", [] { WFNOPT.mplevl = 2; }, "SCF DID NOT CONVERGE\\.\\.\\.NO MPLEVL=2 CALCULATION"},
        {"CC", [] { WFNOPT.cctyp = Word8("CCSD"); }, "SCF DID NOT CONVERGE\\.\\.\\.NO CCTYP=CCSD     CALCULATION"},
        {"CI", [] { WFNOPT.cityp = Word8("GUGA"); }, "SCF DID NOT CONVERGE\\.\\.\\.NO CITYP=GUGA     CALCULATION"},
        {"VB", [] { WFNOPT.vbtyp = Word8("VB2000"); }, "SCF DID NOT CONVERGE\\.\\.\\.NO VBTYP=VB2000   CALCULATION"},
        {"TDDFT", [] { WFNOPT.tddft = Word8("EXCITE"); },
         "SCF DID NOT CONVERGE\\.\\.\\.NO TDDFT=EXCITE   CALCULATION"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                set_unit_stream(6, stderr);
                scf_energy = 0;
                c.set();
                // Reaching any correlation method would end the child with status 0.
                DRIVER_STEPS.wfnmp2 = DRIVER_STEPS.wfncc = DRIVER_STEPS.wfnci = DRIVER_STEPS.wfntddft =
                    [] { std::exit(0); };
                DRIVER_STEPS.vbyrv = [](int32_t) -> double { std::exit(0); };
                wfn();
            },
            ::testing::ExitedWithCode(kAbnormal), c.message)
            << c.what;
    }
}

TEST_F(DriversDeath, UnconnectedDriverStopsWithItsName) {
    // The default table is installed only inside the child. The pattern need match just part of
    // the message, so the end of the sentence is left out.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            DRIVER_STEPS = default_driver_steps();
            brnchx(Word8("FMO0"));
        },
        ::testing::ExitedWithCode(kAbnormal), "RUNTYP=FMO0 IS NOT CONNECTED");
}

}  // namespace
