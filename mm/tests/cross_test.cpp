// The cross terms (stretch-bend, Urey-Bradley, angle-angle, out-of-plane bending, stretch-torsion):
// their assignment and energies against the independent evaluation of cross_reference.py
// (cross_reference.txt), gradients against central differences of the energy, Hessian rows
// against central differences of the gradient, and the set-up rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "input/cardio.h"
#include "mm/mm.h"
#include "mm/text.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void setup_fixture(const std::string& name, const std::string& extra = "") {
    const std::string base = name.substr(0, name.find('_'));
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + slurp(DATA + base + ".xyz") + " $END\n $FELKEY\n" + slurp(DATA + name + ".key") +
                          extra + " $END\n");
    feldin(5, 6);
    unbind_card_text(5);
}

struct CrossTerm {
    const char* name;
    int comp;
    void (*energy)();
    void (*gradient)();
    void (*rows)(int);
};
const CrossTerm TERMS[] = {{"strbnd", T_STRBND, estrbnd, estrbnd1, estrbnd2},
                      {"urey", T_UREY, eurey, eurey1, eurey2},
                      {"angang", T_ANGANG, eangang, eangang1, eangang2},
                      {"opbend", T_OPBEND, eopbend, eopbend1, eopbend2},
                      {"strtor", T_STRTOR, estrtor, estrtor1, estrtor2}};
const char* FIXTURES[] = {"propane", "acetaldehyde", "propane_ub", "butane_ub"};

std::map<std::string, std::pair<double, int>> reference() {
    std::map<std::string, std::pair<double, int>> r;
    std::ifstream in(DATA + "cross_reference.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, term;
        double e;
        int n;
        w >> name >> term >> e >> n;
        r[name + " " + term] = {e, n};
    }
    return r;
}

double* coord(int i, int m) { return m == 0 ? &ATOMST.x[size_t(i)] : m == 1 ? &ATOMST.y[size_t(i)] : &ATOMST.z[size_t(i)]; }

}  // namespace

// Every fixture and cross term: the analysis energy and count equal the independent evaluation;
// a term without interactions is switched off and adds nothing.
TEST(MmCross, TermsMatchIndependentEvaluation) {
    const auto ref = reference();
    ASSERT_EQ(ref.size(), 15u);
    for (const char* f : {"propane", "acetaldehyde", "propane_ub"}) {
        setup_fixture(f);
        double e = 0;
        analysis(e);
        for (const CrossTerm& t : TERMS) {
            const auto& r = ref.at(std::string(f) + " " + t.name);
            SCOPED_TRACE(std::string(f) + " " + t.name);
            EXPECT_EQ(POTENT.use[size_t(t.comp)], r.second > 0);
            if (POTENT.use[size_t(t.comp)]) EXPECT_EQ(ACTION.n[size_t(t.comp)], r.second);
            EXPECT_NEAR(ENERGI.e[size_t(t.comp)], r.first, 1e-8);
            if (r.second > 0) {
                t.energy();
                EXPECT_NEAR(ENERGI.e[size_t(t.comp)], r.first, 1e-8);
            }
        }
    }
}

// The Urey-Bradley unit factor scales the term; the file's stretch-bend unit multiplies it.
TEST(MmCross, UnitFactorsScaleTheirTerms) {
    setup_fixture("propane_ub");
    eurey();
    estrbnd();
    const double ub = ENERGI.e[T_UREY], sb = ENERGI.e[T_STRBND];
    ASSERT_NE(ub, 0.0);
    ASSERT_NE(sb, 0.0);
    setup_fixture("propane_ub", "UREYUNIT 3.0\nSTRBNDUNIT 2.0\n");
    eurey();
    estrbnd();
    EXPECT_NEAR(ENERGI.e[T_UREY], 2.0 * ub, 1e-12);
    EXPECT_NEAR(ENERGI.e[T_STRBND], 2.0 * sb, 1e-12);
}

// Urey-Bradley on n-butane with a CHARMM-style file against OpenMM 7.7's harmonic bonds on the
// same 1-3 pairs (openmm_ureybrad.txt): with the QM methyl and its neighbour inactive, and with
// every atom active and the unit factor 2.
TEST(MmCross, UreyBradleyMatchesOpenMM) {
    std::map<std::string, std::pair<double, int>> ref;
    std::ifstream in(DATA + "openmm_ureybrad.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name;
        w >> name >> ref[name].first >> ref[name].second;
    }
    ASSERT_EQ(ref.size(), 2u);
    const struct {
        const char* name;
        std::string extra;
    } cases[] = {{"butane_qm", "INACTIVE 1 2 5 6 7\n"}, {"butane_ub", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup_fixture("butane_ub", c.extra + (c.extra.empty() ? "" : "UREYUNIT 1.0\n"));
        double e = 0;
        analysis(e);
        EXPECT_NEAR(ENERGI.e[T_UREY], ref.at(c.name).first, 1e-8);
        EXPECT_EQ(ACTION.n[T_UREY], ref.at(c.name).second);
    }
}

// Gradients of each term against central differences of its own energy.
TEST(MmCross, GradientMatchesCentralDifferences) {
    for (const char* f : FIXTURES) {
        setup_fixture(f, "OPBENDUNIT 0.05\n");
        for (const CrossTerm& t : TERMS) {
            if (!POTENT.use[size_t(t.comp)]) continue;
            SCOPED_TRACE(std::string(f) + " " + t.name);
            t.gradient();
            const auto g = DERIV.d[t.comp];
            const double h = 1e-5;
            double largest = 0;
            for (int i = 1; i <= ATOMST.n; ++i)
                for (int m = 0; m < 3; ++m) {
                    double* x = coord(i, m);
                    const double keep = *x;
                    *x = keep + h;
                    t.energy();
                    const double ep = ENERGI.e[size_t(t.comp)];
                    *x = keep - h;
                    t.energy();
                    const double em = ENERGI.e[size_t(t.comp)];
                    *x = keep;
                    EXPECT_NEAR(g[size_t(i)][size_t(m)], (ep - em) / (2 * h), 1e-6) << "atom " << i << " axis " << m;
                    largest = std::max(largest, std::fabs(g[size_t(i)][size_t(m)]));
                }
            EXPECT_GT(largest, 1e-3);
        }
    }
}

// Hessian rows of each term against central differences of its analytic gradient.
TEST(MmCross, HessianRowsMatchDifferencesOfTheGradient) {
    for (const char* f : FIXTURES) {
        setup_fixture(f);
        for (const CrossTerm& t : TERMS) {
            if (!POTENT.use[size_t(t.comp)]) continue;
            SCOPED_TRACE(std::string(f) + " " + t.name);
            const double h = 1e-5;
            double largest = 0;
            for (int i = 1; i <= ATOMST.n; ++i) {
                for (auto& row : HESSN.h) row.assign(MAXATM + 1, {0, 0, 0});
                t.rows(i);
                for (int m = 0; m < 3; ++m) {
                    double* x = coord(i, m);
                    const double keep = *x;
                    *x = keep + h;
                    t.gradient();
                    const auto gp = DERIV.d[t.comp];
                    *x = keep - h;
                    t.gradient();
                    const auto gm = DERIV.d[t.comp];
                    *x = keep;
                    for (int k = 1; k <= ATOMST.n; ++k)
                        for (int c = 0; c < 3; ++c) {
                            const double num = (gp[size_t(k)][size_t(c)] - gm[size_t(k)][size_t(c)]) / (2 * h);
                            const double row = HESSN.h[size_t(m)][size_t(k)][size_t(c)];
                            EXPECT_NEAR(row, num, 1e-4 * std::max(1.0, std::fabs(num)))
                                << "row " << i << "/" << m << " at " << k << "/" << c;
                            largest = std::max(largest, std::fabs(row));
                        }
                }
            }
            EXPECT_GT(largest, 1e-2);
        }
    }
}

// The sparse Hessian the relaxation's minimiser builds holds the cross terms too: the assembled
// matrix of each model (every term on) against central differences of the whole MM gradient.
TEST(MmCross, AssembledHessianMatchesDifferencesOfTheGradient) {
    for (const char* f : FIXTURES) {
        setup_fixture(f);
        SCOPED_TRACE(f);
        CUTOFF.hesscut = 0.0;
        SparseHessian hs;
        hessian(hs);
        const int n = ATOMST.n, nv = 3 * n;
        std::vector<double> a(size_t(nv * nv), 0.0);
        for (int i = 0; i < nv; ++i) {
            a[size_t(i * nv + i)] = hs.hdiag[size_t(i)];
            for (int p = hs.hinit[size_t(i)]; p <= hs.hstop[size_t(i)]; ++p)
                a[size_t(i * nv + hs.hindex[size_t(p)])] = a[size_t(hs.hindex[size_t(p)] * nv + i)] = hs.h[size_t(p)];
        }
        const double h = 1e-5;
        for (int i = 1; i <= n; ++i)
            for (int m = 0; m < 3; ++m) {
                double* x = coord(i, m);
                const double keep = *x;
                std::vector<double> gp, gm;
                double e;
                *x = keep + h;
                gradient(e, gp);
                *x = keep - h;
                gradient(e, gm);
                *x = keep;
                const int row = 3 * (i - 1) + m;
                for (int c = 0; c < nv; ++c) {
                    const double num = (gp[size_t(c)] - gm[size_t(c)]) / (2 * h);
                    EXPECT_NEAR(a[size_t(row * nv + c)], num, 1e-4 * std::max(1.0, std::fabs(num)))
                        << "row " << i << "/" << m << " column " << c;
                }
            }
    }
}

// With every cross-term constant zero the energies and counts of all other terms, and the total,
// equal those of the same model with the cross terms switched off.
TEST(MmCross, ZeroConstantsEqualTermsSwitchedOff) {
    const std::string zero =
        "STRBND 1 0 0 0\nSTRBND 3 0 0 0\nANGANG 1 0 0 0\nANGANG 3 0 0 0\nOPBEND 3 1 0\nOPBEND 3 7 0\nOPBEND 3 5 0\n"
        "STRTORS 1 1 0 0 0\nSTRTORS 1 3 0 0 0\n";
    const std::string off = "STRBNDTERM NONE\nANGANGTERM NONE\nOPBENDTERM NONE\nSTRTORTERM NONE\n";
    setup_fixture("acetaldehyde", zero);
    double e0 = 0;
    analysis(e0);
    const auto comps = ENERGI.e;
    setup_fixture("acetaldehyde", off);
    double e1 = 0;
    analysis(e1);
    EXPECT_DOUBLE_EQ(e0, e1);
    for (int c = 1; c <= NCOMP; ++c) EXPECT_DOUBLE_EQ(comps[size_t(c)], ENERGI.e[size_t(c)]) << c;
    for (const CrossTerm& t : TERMS) EXPECT_FALSE(POTENT.use[size_t(t.comp)]) << t.name;
}

// Out-of-plane terms: three at the carbonyl carbon, each angle there an in-plane angle carrying
// its third neighbour; the four-valent carbon's angles carry the centre itself.
TEST(MmCross, OutOfPlaneAssignment) {
    setup_fixture("acetaldehyde");
    ASSERT_EQ(OPBEND.nopbend, 3);
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        const auto& t = ANGLE.iang[size_t(n)];
        if (t[1] == 2) {
            EXPECT_TRUE(ANGLE.angin[size_t(n)]);
            EXPECT_NE(t[3], t[0]);
            EXPECT_NE(t[3], t[2]);
            EXPECT_NE(t[3], 2);
        } else {
            EXPECT_FALSE(ANGLE.angin[size_t(n)]);
            EXPECT_EQ(t[3], t[1]);
        }
    }
}

// A key with the classes the other way round (centre second) does not stand in for the missing one.
TEST(MmCrossDeath, MissingOutOfPlaneParameterStopsTheSetUp) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setup_fixture("acetaldehyde_undef", "OPBEND 5 3 0.7\n");
            std::exit(3);
        },
        testing::ExitedWithCode(143),
        "Undefined Out-of-Plane Bending Parameters :.*Angle-OP +2-C +4-H +3 +5.*MECHANIC  --  Some Required Potential "
        "Energy Parameters are Undefined");
}

// Keyword records are echoed under their headers and replace the file's values.
TEST(MmCross, KeywordRecordsAreEchoed) {
    testing::internal::CaptureStdout();
    setup_fixture("propane", "STRBND 1 0.5 0.25 0.0\nUREYBRAD 5 1 5 2.0 1.8\nANGANG 1 0 0 0\nSTRTORS 1 1 0 0 0.1\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Additional Stretch-Bend Parameters :\n\n     Atom Class        K(SB) 1    K(SB) 2    K(SB) 3\n\n"
                       "           1             0.500      0.250      0.000"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Additional Urey-Bradley Parameters :"), std::string::npos);
    EXPECT_NE(out.find("       5   1   5         2.000       1.800"), std::string::npos) << out;
    EXPECT_NE(out.find(" Additional Angle-Angle Parameters :"), std::string::npos);
    EXPECT_NE(out.find(" Additional Stretch-Torsion Parameters :"), std::string::npos);
    EXPECT_EQ(UREY.nurey, 7);  // the H-C-H angles: three at each methyl, one at the middle carbon
    EXPECT_FALSE(POTENT.use[T_ANGANG]);
    EXPECT_EQ(STRBND.nstrbnd, 11);
    EXPECT_DOUBLE_EQ(STRBND.ksb[1], 0.25);  // first angle of C1: C2-C1-H1, one hydrogen end
}

// The whole model of acetaldehyde, whose carbonyl angles are in-plane angles once the
// out-of-plane records are assigned: the total gradient against central differences of the
// total energy, and the in-plane angle energy differs from that of ordinary angles.
TEST(MmCross, InPlaneAnglesOfTheWholeModel) {
    setup_fixture("acetaldehyde");
    int inplane = 0;
    for (int n = 1; n <= ANGLE.nangle; ++n) inplane += ANGLE.angin[size_t(n)] ? 1 : 0;
    EXPECT_EQ(inplane, 3);
    double e = 0;
    std::vector<double> g, num;
    gradient(e, g);
    numgrad(energy, num, 1e-5);
    ASSERT_EQ(g.size(), num.size());
    for (size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(g[k], num[k], 1e-6) << k;
    eangle();
    const double with_inplane = ENERGI.e[T_ANGLE];
    for (int n = 1; n <= ANGLE.nangle; ++n) ANGLE.angin[size_t(n)] = false;
    eangle();
    EXPECT_GT(std::fabs(with_inplane - ENERGI.e[T_ANGLE]), 1e-4);
}
