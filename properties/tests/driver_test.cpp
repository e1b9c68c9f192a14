// The property driver's gates and the pi flags of the energy analysis on a made-up molecule.
#include "properties/driver.h"

#include "properties/tests/prop_fixture.h"

#include <algorithm>

#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"

namespace korvid::proptest {
namespace {

class Driver : public PropFixture {};

double trace(const Mat& a, const Mat& b, int n) {
    double s = 0;
    for (size_t k = 0; k < size_t(n) * n; ++k) s += a[k] * b[k];
    return s;
}

// An s shell on one atom and an h shell on the other.
void h_molecule(PropFixture& f) {
    f.molecule({1.0, 6.0}, {{0, 0, 0}, {0.3, 0.2, 1.9}}, {{1, 1, 1, 1}, {2, 6, 36, 56}});
}

TEST_F(Driver, HShellWithSphericalHarmonicsSkipsOnlyThePopulations) {
    h_molecule(*this);
    closed_shell(3);
    CTLOPT.ispher = 1;
    const int32_t na = INFOA.na;
    propty("SCF ");
    const std::string out = output();
    EXPECT_NE(out.find("PROPERTY VALUES FOR THE RHF   SELF-CONSISTENT FIELD WAVEFUNCTION"), std::string::npos);
    EXPECT_NE(out.find("ENERGY COMPONENTS"), std::string::npos);
    EXPECT_NE(out.find("\n SKIPPING POP.ANALYSIS DUE TO H+I AO'S IN THE BASIS, AND ISPHER.GE.0\n"), std::string::npos);
    EXPECT_EQ(out.find("MULLIKEN AND LOWDIN POPULATION ANALYSES"), std::string::npos);
    EXPECT_EQ(out.find("PI ENERGY ANALYSIS"), std::string::npos);  // no pi analysis above d
    EXPECT_NE(out.find(" ...... END OF PROPERTY EVALUATION ......"), std::string::npos);
    EXPECT_EQ(INFOA.na, na);
}

TEST_F(Driver, HShellInCartesianFunctionsKeepsThePopulations) {
    h_molecule(*this);
    closed_shell(3);
    CTLOPT.ispher = -1;
    propty("SCF ");
    const std::string out = output();
    EXPECT_EQ(out.find("SKIPPING POP.ANALYSIS"), std::string::npos);
    EXPECT_NE(out.find("TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS"), std::string::npos);
}

// What the print level, the virial scaling, the skip switch and the run type leave of the step.
TEST_F(Driver, Gates) {
    struct Case {
        const char* name;
        int nprint, vtscal, iskprp;
        const char* runtyp;
        int level;
        bool header, components, populations, end;
    };
    const Case cases[] = {
        {"normal", 7, 0, 0, "ENERGY", 0, true, true, true, true},
        {"NPRINT=-5", -5, 0, 0, "ENERGY", 0, false, false, false, false},
        {"NPRINT=-5 with VTSCAL", -5, 1, 0, "ENERGY", 0, true, false, false, false},
        {"VTSCAL", 7, 1, 0, "ENERGY", 0, true, false, false, false},
        {"ISKPRP", 7, 0, 1, "ENERGY", 0, false, false, false, false},
        {"RUNTYP=PROP", 7, 0, 0, "PROP", 0, true, false, true, true},
        {"RUNTYP=PROP after a correlated level", 7, 0, 0, "PROP", 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        molecule({8.0, 1.0}, {{0, 0, 0}, {0.4, 0.3, 1.8}}, {{1, 1, 1, 1}, {1, 2, 2, 4}, {2, 1, 1, 1}, {2, 1, 1, 1}});
        closed_shell(2);
        OUTPUT.nprint = c.nprint;
        VIRIAL.vtscal = c.vtscal;
        CTLOPT.iskprp = c.iskprp;
        RUNOPT.runtyp = Word8(c.runtyp);
        PSILVL.level = c.level;
        propty("SCF ");
        const std::string out = output();
        EXPECT_EQ(out.find("PROPERTY VALUES FOR THE") != std::string::npos, c.header);
        EXPECT_EQ(out.find("ENERGY COMPONENTS") != std::string::npos, c.components);
        EXPECT_EQ(out.find("TOTAL MULLIKEN AND LOWDIN ATOMIC POPULATIONS") != std::string::npos, c.populations);
        EXPECT_EQ(out.find("END OF PROPERTY EVALUATION") != std::string::npos, c.end);
        if (!c.header) {
            EXPECT_EQ(out, "");
        }
        // With VTSCAL the energy parts are stored though not printed.
        if (c.vtscal) {
            Mat r(NREC2);
            daread(IOFILE.idaf, IOFILE.dir(), r.data(), NREC2, 2, 0);
            const double e1 = trace(d_, h_, n_), t = trace(d_, t_, n_);
            EXPECT_NEAR(r[8], e1, 1e-10);
            EXPECT_NEAR(r[9], -10.0 - e1 - 3.0, 1e-10);
            EXPECT_NEAR(r[10], e1 - t, 1e-10);
            EXPECT_NEAR(r[12], (-10.0 - e1 - 3.0) + (e1 - t) + 3.0, 1e-10);
            EXPECT_NEAR(r[13], t, 1e-10);
        }
    }
}

TEST_F(Driver, EnergyComponentsAddUp) {
    molecule({8.0, 1.0}, {{0, 0, 0}, {0.4, 0.3, 1.8}}, {{1, 1, 1, 1}, {1, 2, 2, 4}, {2, 1, 1, 1}, {2, 1, 1, 1}});
    closed_shell(2);
    propty("SCF ");
    const double e1 = trace(d_, h_, n_), t = trace(d_, t_, n_), count = trace(d_, s_, n_);
    EXPECT_NEAR(numbers_after("WAVEFUNCTION NORMALIZATION =", 0).at(0), count / 4, 1e-9);
    EXPECT_NEAR(numbers_after("ONE ELECTRON ENERGY =", 0).at(0), e1, 1e-9);
    EXPECT_NEAR(numbers_after("TOTAL KINETIC ENERGY =", 0).at(0), t, 1e-9);
    // E1 + E2 + E(nuc) and V + T give the total energy back.
    EXPECT_NEAR(numbers_after("                      TOTAL ENERGY =", 0).at(0), -10.0, 1e-9);
    const double v = numbers_after("TOTAL POTENTIAL ENERGY =", 0).at(0);
    EXPECT_NEAR(v + t, -10.0, 1e-9);
    EXPECT_NEAR(numbers_after("VIRIAL RATIO (V/T) =", 0).at(0), -v / t, 1e-9);
}

// Pi flags of p and d functions by the coordinate planes the molecule lies in; no analysis for a
// molecule in no plane or for a basis with f functions.
TEST_F(Driver, PiFlags) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> xyz;
        bool f_shell;
        std::vector<int32_t> flags;  // s, x, y, z, xx, yy, zz, xy, xz, yz; empty: no analysis
    };
    const Case cases[] = {
        {"in the x plane", {{0, 0, 0}, {0, 1.1, 1.4}}, false, {0, 1, 0, 0, 0, 0, 0, 1, 1, 0}},
        {"in the z plane", {{0, 0, 0}, {1.2, -0.7, 0}}, false, {0, 0, 0, 1, 0, 0, 0, 0, 1, 1}},
        {"linear on z", {{0, 0, 0}, {0, 0, 1.8}}, false, {0, 1, 1, 0, 0, 0, 0, 0, 1, 1}},
        {"in no plane", {{0.1, 0.2, 0.3}, {0.5, 1.1, 1.4}}, false, {}},
        {"planar with f", {{0, 0, 0}, {0, 1.1, 1.4}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<Shell> shells = {{1, 1, 1, 1}, {1, 2, 2, 4}, {1, 3, 5, 10}, {2, 1, 1, 1}};
        if (c.f_shell) shells.push_back({2, 4, 11, 20});
        molecule({6.0, 1.0}, c.xyz, shells);
        closed_shell(3);
        const int64_t l2 = int64_t(n_) * (n_ + 1) / 2;
        std::vector<Mat> m(6, Mat(l2));
        std::vector<int32_t> ipi(n_, -1);
        CONV.enucr = 3.0;
        pianl(m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(), m[5].data(), ipi.data(), n_, l2);
        const std::string out = output();
        if (c.flags.empty()) {
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(std::vector<int32_t>(ipi.begin(), ipi.begin() + 10), c.flags);
        EXPECT_EQ(ipi[10], 0);  // the s function of the second atom
        // The split adds up: sigma + pi + mixed of the electronic energy leaves no error.
        const auto err = numbers_after(" SIGMA SKELETON, ERROR=", 0);
        ASSERT_EQ(err.size(), 2u);
        EXPECT_NEAR(err[1], 0.0, 1e-9);
        const double elec = (trace(d_, f_, n_) + trace(d_, h_, n_)) / 2;
        EXPECT_NEAR(numbers_after("ELECTRONIC ENERGY =", 0).at(0), elec, 1e-9);
        EXPECT_NEAR(CONV.eelec, elec, 1e-12);
        EXPECT_NEAR(CONV.etot, elec + 3.0, 1e-12);
    }
}

// Each label's header: its rules as long as its first text line, and the lines it names.
TEST_F(Driver, HeadersOfTheLabels) {
    struct Case {
        const char* label;
        const char* text;  // the first text line, as printed
        int rule;
    };
    const Case cases[] = {
        {"SCF ", "     PROPERTY VALUES FOR THE UHF   SELF-CONSISTENT FIELD WAVEFUNCTION", 64},
        {"PROP", "     PROPERTY VALUES FOR THE UHF   SELF-CONSISTENT FIELD WAVEFUNCTION", 64},
        {"DFT ", "     PROPERTIES FOR THE B3LYP    DFT FUNCTIONAL (UHF  TYPE) DENSITY MATRIX", 69},
        {"VB  ", "     PROPERTIES FOR THE VB WAVEFUNCTION", 34},
        {"MP2 ", "     MP2 PROPERTIES...FOR THE FIRST ORDER WAVEFUNCTION", 49},
        {"CCSD", "     CCSD PROPERTIES...FOR THE GROUND STATE", 38},
        {"CI E", "     ALDET CI PROPERTIES...FOR THE WAVEFUNCTION OF STATE    2", 56},
        {"CISR", "     CIS PROPERTIES...FOR THE WAVEFUNCTION OF EXCITED STATE    2", 59},
        {"EOMD", "     EOM-CCSD PROPERTIES...FOR EXCITED STATE   2 OF SPACE SYMMETRY  3", 64},
        {"TDDF", "     PROPERTIES FOR THE B3LYP    DFT FUNCTIONAL", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        WFNOPT.scftyp = Word8("UHF");
        WFNOPT.dfttyp = Word8("B3LYP");
        WFNOPT.cityp = Word8("ALDET");
        property_header(c.label, 2, 3);
        const auto lines = output_lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], "     " + std::string(c.rule, '-'));
        EXPECT_EQ(lines[2], c.text);
        EXPECT_EQ(lines[2].size(), size_t(5 + c.rule));
        EXPECT_EQ(lines.back(), lines[1]);
    }
    TearDown();
    SetUp();
    property_header("XYZW", 1, 1);
    EXPECT_EQ(output(), "");
}

// With no later analysis asked for, the property step of an SCF run ends normally.
TEST_F(Driver, PropertyStepEndsNormally) {
    molecule({8.0, 1.0}, {{0, 0, 0}, {0.4, 0.3, 1.8}}, {{1, 1, 1, 1}, {1, 2, 2, 4}, {2, 1, 1, 1}, {2, 1, 1, 1}});
    closed_shell(2);
    propty("SCF ");
    EXPECT_NE(output().find("END OF PROPERTY EVALUATION"), std::string::npos);
}

// The CI labels name the root whose density the CI step left: the IROOT of the determinant CI
// input, or the root of the GUGA density steps.
TEST_F(Driver, CiHeadersNameTheRootOfTheirCi) {
    struct Case {
        const char* cityp;
        const char* label;
        const char* text;
    };
    const Case cases[] = {
        {"ZEDET", "CI E", "     ZEDET CI PROPERTIES...FOR THE WAVEFUNCTION OF STATE    3"},
        {"ORMAS", "CI E", "     ORMAS CI PROPERTIES...FOR THE WAVEFUNCTION OF STATE    3"},
        {"GENCI", "CI R", "     GENCI CI PROPERTIES...FOR THE WAVEFUNCTION OF STATE    3"},
        {"GUGA", "CI E", "     GUGA  CI PROPERTIES...FOR THE WAVEFUNCTION OF STATE    2"},
        {"GUGA", "CI R", "     GUGA  CI PROPERTIES...FOR THE WAVEFUNCTION OF STATE    2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cityp) + " " + c.label);
        TearDown();
        SetUp();
        molecule({8.0, 1.0}, {{0, 0, 0}, {0.4, 0.3, 1.8}}, {{1, 1, 1, 1}, {1, 2, 2, 4}, {2, 1, 1, 1}, {2, 1, 1, 1}});
        closed_shell(2);
        WFNOPT.cityp = Word8(c.cityp);
        DETWFN.iroot = 3;
        GUGWFN.iroot = 2;
        propty(c.label);
        const auto lines = output_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.text), lines.end()) << output();
        EXPECT_NE(output().find("END OF PROPERTY EVALUATION"), std::string::npos);
    }
}

}  // namespace
}  // namespace korvid::proptest
