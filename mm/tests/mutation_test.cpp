// Mutation hybrids: the LAMBDA and MUTATE keywords and the hybrid model's mixed parameters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "input/cardio.h"
#include "mm/mm.h"

using namespace korvid;

namespace {

const std::string DATA = std::string(KORVID_SOURCE_DIR) + "/mm/tests/data/";

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Butane with the hydrogens 12, 13, 14 of the last methyl given type `type` in the structure.
std::string butane_xyz(int type) {
    std::istringstream in(slurp(DATA + "butane.xyz"));
    std::string out;
    int row = 0;
    for (std::string line; std::getline(in, line); ++row) {
        if (row >= 12 && row <= 14) {
            const size_t p = line.rfind(" 2 ");
            line.replace(p, 3, " " + std::to_string(type) + " ");
        }
        out += line + "\n";
    }
    return out;
}

void setup(const std::string& xyz, const std::string& keys, bool quiet = true) {
    setenv("INPUT", (DATA + "fixture.inp").c_str(), 1);
    bind_card_text(5, " $FELXYZ\n" + xyz + " $END\n $FELKEY\n" + keys + " $END\n");
    if (quiet) testing::internal::CaptureStdout();
    feldin(5, 6);
    if (quiet) testing::internal::GetCapturedStdout();
    unbind_card_text(5);
}

const std::string MUTATIONS = "MUTATE 12 2 3\nMUTATE 13 2 3\nMUTATE 14 2 3\n";

// The energy report from the total energy on.
std::string report() {
    testing::internal::CaptureStdout();
    analyze();
    const std::string out = testing::internal::GetCapturedStdout();
    return out.substr(out.find(" Total Potential Energy"));
}

struct Snapshot {
    std::vector<double> bk, bl, acon, anat, tv, tph, q;
    std::vector<double> rad, eps;  // combined van der Waals values of class 2 with classes 1 to 5
};
Snapshot snapshot() {
    Snapshot s;
    for (int n = 1; n <= BOND.nbond; ++n) s.bk.push_back(BOND.bk[size_t(n)]), s.bl.push_back(BOND.bl[size_t(n)]);
    for (int n = 1; n <= ANGLE.nangle; ++n) s.acon.push_back(ANGLE.acon[size_t(n)]), s.anat.push_back(ANGLE.anat[size_t(n)]);
    for (int n = 1; n <= TORST.ntors; ++n)
        for (int f = 1; f <= 3; ++f) s.tv.push_back(TORST.t[size_t(n)][size_t(f)].v), s.tph.push_back(TORST.t[size_t(n)][size_t(f)].phase);
    for (int i = 1; i <= CHARGE.nion; ++i) s.q.push_back(CHARGE.pchg[size_t(i)]);
    for (int c = 1; c <= 5; ++c) s.rad.push_back(VDW.radmin[Vdw::at(2, c)]), s.eps.push_back(VDW.epsilon[Vdw::at(2, c)]);
    return s;
}

}  // namespace

// LAMBDA 0 and 1 give, line for line, the energy reports of the models built with the initial
// and the final types; no MUTATE line leaves the model and the output as they were.
TEST(MmMutation, EndStatesReproduceTheirModels) {
    setup(butane_xyz(2), slurp(DATA + "butane.key"));
    const std::string initial = report();
    setup(butane_xyz(3), slurp(DATA + "butane.key"));
    const std::string final_ = report();
    ASSERT_NE(initial, final_);
    for (const char* lambda : {"0", "1"}) {
        SCOPED_TRACE(lambda);
        setup(butane_xyz(2), slurp(DATA + "butane.key") + "LAMBDA " + lambda + "\n" + MUTATIONS);
        EXPECT_EQ(MUTANT.nmut, 3);
        testing::internal::CaptureStdout();
        hybrid();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(" Lambda Coupling Parameter for FEP :       ") + lambda + ".000"), std::string::npos)
            << out;
        EXPECT_EQ(report(), lambda[0] == '0' ? initial : final_);
        EXPECT_EQ(ATMTYP.name[12], "HYB");
        EXPECT_EQ(ATOMST.type[12], 6);  // after the five types of the file
        EXPECT_EQ(ATOMST.type[14], 8);
        EXPECT_EQ(ATMTYP.cls[12], 2);
    }
    setup(butane_xyz(2), slurp(DATA + "butane.key") + "LAMBDA 0.3\n");
    const Snapshot before = snapshot();
    testing::internal::CaptureStdout();
    hybrid();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const Snapshot after = snapshot();
    EXPECT_EQ(before.bk, after.bk);
    EXPECT_EQ(before.tv, after.tv);
    EXPECT_EQ(report(), initial);
}

// LAMBDA 0.5 gives every mixed parameter the mean of the two end models' values: bonds, angles,
// torsions, charges, and the combined van der Waals radius and depth of the mutated class.
TEST(MmMutation, HalfwayParametersAreTheMeans) {
    const std::string keys = slurp(DATA + "butane_nb.key");
    setup(butane_xyz(2), keys);
    const Snapshot a = snapshot();
    const double r2 = PARAMS.vdw[2][0], e2 = PARAMS.vdw[2][1];
    const double r3 = PARAMS.vdw[3][0], e3 = PARAMS.vdw[3][1];
    std::vector<double> rc, ec;
    for (int c = 1; c <= 5; ++c) rc.push_back(PARAMS.vdw[size_t(c)][0]), ec.push_back(PARAMS.vdw[size_t(c)][1]);
    setup(butane_xyz(3), keys);
    const Snapshot b = snapshot();
    setup(butane_xyz(2), keys + "LAMBDA 0.5\n" + MUTATIONS);
    testing::internal::CaptureStdout();
    hybrid();
    testing::internal::GetCapturedStdout();
    const Snapshot h = snapshot();
    auto means = [](const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& got,
                    const char* what) -> int {
        EXPECT_EQ(x.size(), got.size()) << what;
        EXPECT_EQ(y.size(), got.size()) << what;
        if (x.size() != got.size() || y.size() != got.size()) return 0;
        int differ = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], 0.5 * (x[i] + y[i]), 1e-12) << what << " " << i;
            differ += x[i] != y[i] ? 1 : 0;
        }
        return differ;
    };
    // HC and H1 share their bond and angle parameters in this file; the torsions and charges differ
    means(a.bk, b.bk, h.bk, "bond constant");
    means(a.bl, b.bl, h.bl, "bond length");
    means(a.acon, b.acon, h.acon, "angle constant");
    means(a.anat, b.anat, h.anat, "ideal angle");
    EXPECT_GT(means(a.tv, b.tv, h.tv, "torsion amplitude"), 0);
    means(a.tph, b.tph, h.tph, "torsion phase");
    EXPECT_GT(means(a.q, b.q, h.q, "charge"), 0);
    // class 2 now holds the mean of the HC and H1 classes, combined by the arithmetic radius and
    // geometric depth rules with every class
    const double rm = 0.5 * (r2 + r3), em = 0.5 * (e2 + e3);
    for (int c = 1; c <= 5; ++c) {
        const double r = c == 2 ? rm : rc[size_t(c - 1)], e = c == 2 ? em : ec[size_t(c - 1)];
        EXPECT_NEAR(h.rad[size_t(c - 1)], rm + r, 1e-12) << c;
        EXPECT_NEAR(h.eps[size_t(c - 1)], std::sqrt(em) * std::sqrt(e), 1e-12) << c;
    }
    EXPECT_NEAR(ATMTYP.mass[13], 1.008, 1e-12);
}

// A LAMBDA line after MUTATE lines is refused; a hybrid that needs more types than the table
// holds stops after the message; a mutation outside the model stops.
TEST(MmMutationDeath, RefusedOrdersAndLimits) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setup(butane_xyz(2), slurp(DATA + "butane.key") + MUTATIONS + "LAMBDA 0.5\n", false);
            std::exit(3);
        },
        testing::ExitedWithCode(143), "MUTATE  --  LAMBDA must precede the MUTATE Lines");
    EXPECT_EXIT(
        {
            setup(butane_xyz(2), slurp(DATA + "butane.key") + "LAMBDA 0.5\n" + MUTATIONS);
            for (int t = 1; t <= MAXTYP - 2; ++t) KATOMS.symbol[size_t(t)] = "XX";
            dup2(2, 1);
            hybrid();
            std::exit(3);
        },
        testing::ExitedWithCode(143), "HATOM  --  Too many Sites to be Altered; Increase MAXTYP.*FELDOR is Unable");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setup(butane_xyz(2), slurp(DATA + "butane.key") + "MUTATE 15 2 3\n", false);
            std::exit(3);
        },
        testing::ExitedWithCode(143), "MUTATE  --  Atom or Atom Type outside the Model");
}

// A state without parameters counts as zero: the constant scales with its weight and the ideal
// length and angle keep the other state's value (HC to HO on atom 12: no CT-HO bond or angle).
TEST(MmMutation, MissingStateCountsAsZero) {
    setup(butane_xyz(2), slurp(DATA + "butane.key") + "LAMBDA 0.25\nMUTATE 12 2 5\n");
    testing::internal::CaptureStdout();
    hybrid();
    testing::internal::GetCapturedStdout();
    int bonds = 0, angles = 0;
    for (int n = 1; n <= BOND.nbond; ++n) {
        if (BOND.ibnd[size_t(n)][0] != 12 && BOND.ibnd[size_t(n)][1] != 12) continue;
        EXPECT_NEAR(BOND.bk[size_t(n)], 0.75 * 340.0, 1e-12);
        EXPECT_NEAR(BOND.bl[size_t(n)], 1.09, 1e-12);
        ++bonds;
    }
    for (int n = 1; n <= ANGLE.nangle; ++n) {
        const auto& a = ANGLE.iang[size_t(n)];
        if (a[0] != 12 && a[2] != 12) continue;
        // C3-C4-H12 (CT CT HC, 50) and H-C4-H12 (HC CT HC, 35) against none with HO
        const bool hh = a[0] != 3 && a[2] != 3;
        EXPECT_NEAR(ANGLE.acon[size_t(n)], 0.75 * (hh ? 35.0 : 50.0), 1e-12) << a[0] << " " << a[2];
        EXPECT_NEAR(ANGLE.anat[size_t(n)], 109.5, 1e-12);
        ++angles;
    }
    EXPECT_EQ(bonds, 1);
    EXPECT_EQ(angles, 3);
}

// Improper torsions and bond dipoles of N-methylacetamide's hybrid at lambda 0.5. The amide H
// (atom 6) turned into a methyl H leaves the N centre without improper parameters in the final
// state: amplitudes halve, the phases stay, and the model's entry at that centre is reused. The
// methyl carbon 1 turned into type 10 puts the C1-C2 bond's types in descending order: the final
// state's tabled dipole (4 10: 1.0 D at 0.2) counts as -1.0 D at 0.8 from atom 1, mixed with the
// initial 1.5 D at 0.3 into the dipole the model already had on that bond.
TEST(MmMutation, ImproperTorsionsAndBondDipolesMix) {
    setup(slurp(DATA + "nma.xyz"), slurp(DATA + "nma.key") +
                                       "DIPOLE 3 4 1.5 0.3\nDIPOLE 4 10 1.0 0.2\nLAMBDA 0.5\nMUTATE 1 3 10\nMUTATE 6 8 9\n");
    const int nitors = IMPTOR.nitors, ndipole = DIPOLET.ndipole;
    ASSERT_EQ(ndipole, 1);
    testing::internal::CaptureStdout();
    hybrid();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(IMPTOR.nitors, nitors);
    int centres = 0;
    for (int n = 1; n <= IMPTOR.nitors; ++n) {
        if (IMPTOR.iitors[size_t(n)][2] != 4) continue;
        ++centres;
        const auto& t = IMPTOR.t[size_t(n)];
        EXPECT_NEAR(t[1].v, 0.0, 1e-12);
        EXPECT_NEAR(t[2].v, 0.55, 1e-12);
        EXPECT_NEAR(t[2].phase, 180.0, 1e-12);
        EXPECT_NEAR(t[3].v, 0.05, 1e-12);
        EXPECT_NEAR(t[3].phase, 0.0, 1e-12);
    }
    EXPECT_EQ(centres, 1);
    ASSERT_EQ(DIPOLET.ndipole, 1);
    EXPECT_EQ(DIPOLET.idpl[1][0], 1);
    EXPECT_EQ(DIPOLET.idpl[1][1], 2);
    EXPECT_NEAR(DIPOLET.bdpl[1], 0.25, 1e-12);
    EXPECT_NEAR(DIPOLET.sdpl[1], 0.55, 1e-12);
}

// A centre the built model has no improper torsion at gains one when only the final state (the
// amide H) has parameters: appended with the centre third, its phases'
// cosines and sines set (a new entry has none of its own).
TEST(MmMutation, ImproperTorsionAppendedWhenOnlyTheFinalStateHasOne) {
    // The model is built with the amide H's own type; its entry at the N centre is then taken
    // out, as a model built with the methyl H type would lack it (that model's other parameters
    // are not in the fixture's file).
    setup(slurp(DATA + "nma.xyz"), slurp(DATA + "nma.key") + "LAMBDA 0.5\nMUTATE 6 9 8\n");
    int keep = 0;
    for (int n = 1; n <= IMPTOR.nitors; ++n)
        if (IMPTOR.iitors[size_t(n)][2] != 4) {
            ++keep;
            IMPTOR.iitors[size_t(keep)] = IMPTOR.iitors[size_t(n)], IMPTOR.t[size_t(keep)] = IMPTOR.t[size_t(n)];
        }
    ASSERT_EQ(keep, IMPTOR.nitors - 1);
    IMPTOR.nitors = keep;
    IMPTOR.t[size_t(keep + 1)] = {};
    const int nitors = IMPTOR.nitors;
    testing::internal::CaptureStdout();
    hybrid();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(IMPTOR.nitors, nitors + 1);
    const auto& at = IMPTOR.iitors[size_t(IMPTOR.nitors)];
    EXPECT_EQ(at[2], 4);
    const auto& t = IMPTOR.t[size_t(IMPTOR.nitors)];
    EXPECT_NEAR(t[2].v, 0.55, 1e-12);
    EXPECT_NEAR(t[2].phase, 180.0, 1e-12);
    EXPECT_NEAR(t[2].c, -1.0, 1e-12);
    EXPECT_NEAR(t[3].v, 0.05, 1e-12);
    EXPECT_NEAR(t[3].c, 1.0, 1e-12);
    EXPECT_TRUE(POTENT.use[T_IMPTOR]);
}

// Stretch-bend and stretch-torsion of an MM3-style hybrid (propane's central carbon from the
// alkane to the carbonyl type) against the independent evaluation with mixed parameters of
// cross_reference.py --hybrid, at five lambdas: the mixed constants, the mixed ideal lengths and
// angles and the term counts all reach the energy.
TEST(MmMutation, CrossTermsMatchIndependentHybrid) {
    std::ifstream in(DATA + "mutation_reference.txt");
    ASSERT_TRUE(in) << "mutation_reference.txt";
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string lam, term;
        double e = 0;
        int n = 0;
        w >> lam >> term >> e >> n;
        SCOPED_TRACE(line);
        setup(slurp(DATA + "propane.xyz"), slurp(DATA + "propane.key") + "LAMBDA " + lam + "\nMUTATE 2 1 3\n");
        testing::internal::CaptureStdout();
        hybrid();
        testing::internal::GetCapturedStdout();
        if (term == "strbnd") {
            estrbnd();
            EXPECT_NEAR(ENERGI.e[T_STRBND], e, 1e-9);
            EXPECT_EQ(STRBND.nstrbnd, n);
        } else {
            estrtor();
            EXPECT_NEAR(ENERGI.e[T_STRTOR], e, 1e-9);
            EXPECT_EQ(STRTOR.nstrtor, n);
        }
        ++rows;
    }
    EXPECT_EQ(rows, 10);
}
