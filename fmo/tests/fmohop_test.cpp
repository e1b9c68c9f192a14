// The level-shift projector of a cut bond in one monomer: the side of the bond a monomer holds
// picks its flagged hybrid orbitals (ethane cut at its C-C bond: one on the side of the detached
// carbon, four on the side that holds a unit charge in its place), and an atom that should carry
// the hybrid orbitals but has no shell stops the run with the atom and the bond. The projectors'
// derivative: each monomer with its projector alone against differences of its energy, also
// with the hybrid orbitals removed from the orbital space instead, and in the hybrid-orbital
// basis, with SCF, MP2 and excited-state monomers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/scratch_dir.h"
#include "pxj/testing/launch.h"

namespace {

using RunResult = korvid::testing::LaunchResult;

// Ethane (6-31G, angstrom) in two methyl fragments; atom 1 detached, atom 5 attached. The set is
// the Boys-localized methane of tests/decks/fmo_hybrid_sets.py: orbital 1 flagged for side 0 (the
// bond hybrid), the core and the three C-H hybrids for side 1.
const char* kDeck =
    " $CONTRL RUNTYP=ENERGY $END\n"
    " $BASIS GBASIS=N31 NGAUSS=6 $END\n"
    " $FMO    NFRAG=2 INDAT(1)=1,1,1,1,2,2,2,2 $END\n"
    " $FMOHYB\n"
    " C631 9 5\n"
    " 1 0  -0.069673   0.187252  -0.000000  -0.000000\n"
    "       0.378348   0.191016  -0.000000  -0.000000   0.192055\n"
    " 0 1   1.005848   0.003937   0.000000  -0.000000\n"
    "      -0.000000  -0.038595   0.000000  -0.000000  -0.000000\n"
    " 0 1  -0.069673   0.187252  -0.178355   0.308919\n"
    "      -0.126116   0.191016  -0.090536   0.156812  -0.064018\n"
    " 0 1  -0.069673   0.187252   0.356709   0.000000\n"
    "      -0.126116   0.191016   0.181071   0.000000  -0.064018\n"
    " 0 1  -0.069673   0.187252  -0.178355  -0.308919\n"
    "      -0.126116   0.191016  -0.090536  -0.156812  -0.064018\n"
    " $END\n"
    " $FMOBND\n"
    " -1 5 C631 C631\n"
    " $END\n"
    " $FMOXYZ\n"
    " C 6 0.000000 0.000000 0.000000\n"
    " H 1 0.000000 1.026720 0.363000\n"
    " H 1 0.889165 -0.513360 0.363000\n"
    " H 1 -0.889165 -0.513360 0.363000\n"
    " C 6 0.000000 0.000000 -1.540000\n"
    " H 1 0.000000 -1.026720 -1.903000\n"
    " H 1 -0.889165 0.513360 -1.903000\n"
    " H 1 0.889165 0.513360 -1.903000\n"
    " $END\n"
    " $DATA\nLibrary\nC1\nH 1\nC 6\n $END\n";

// How a monomer keeps out of the other side's hybrid orbitals: their level-shifted projector, the
// orbitals orthogonal to them (IXESP=256), or the hybrid-orbital basis (IXESP=128).
enum class Form { shifted, removed, basis };

// The same ethane in bohr, a little distorted and turned off the axes, so that the bond has no
// special direction and no coordinate's derivative vanishes by symmetry.
// The monomers' method: SCF, MP2 (frozen core) or the first TDHF excited state, whose
// Lagrangians meet the constraint through their relaxed densities and their amplitudes or
// response vectors as well.
enum class Method { scf, mp2, tdhf };

std::string turned_deck(Form form, Method method) {
    std::string d = kDeck;
    if (form == Form::removed) d.replace(d.find(" $FMO    NFRAG=2"), 16, " $FMO    IXESP=256 ORSHFT=1.0E8 NFRAG=2");
    if (form == Form::basis) d.replace(d.find(" $FMO    NFRAG=2"), 16, " $FMO    IXESP=128 MAXCAO=9 NFRAG=2");
    d.replace(d.find(" $CONTRL RUNTYP=ENERGY $END"), 27,
              std::string(" $CONTRL RUNTYP=GRADIENT UNITS=BOHR NPRINT=-5") +
                  (method == Method::mp2 ? " MPLEVL=2" : method == Method::tdhf ? " TDDFT=EXCITE" : "") +
                  " $END\n $SCF CONV=1.0E-10 $END" +
                  (method == Method::tdhf ? "\n $TDDFT NSTATE=3 IROOT=1 CNVTOL=1.0E-10 $END" : ""));
    // The excited-state run names its fragment.
    if (method == Method::tdhf) d.replace(d.find(" NFRAG=2"), 8, " NFRAG=2 IEXCIT(1)=1,0\n  ");
    const size_t a = d.find(" $FMOXYZ\n") + 9, b = d.find(" $END", a);
    d.replace(a, b - a,
              " C 6 0.200000 -0.100000 0.300000\n"
              " H 1 -1.517380 0.758761 1.040366\n"
              " H 1 1.616602 -0.309840 1.862589\n"
              " H 1 -0.240534 -1.953029 -0.479242\n"
              " C 6 1.307592 1.593524 -1.791496\n"
              " H 1 3.024972 0.734762 -2.531862\n"
              " H 1 -0.122744 1.761054 -3.298217\n"
              " H 1 1.748125 3.446552 -1.012254\n");
    return d;
}

RunResult run(int np, bool no_shell, bool gradient = false, Form form = Form::shifted, Method method = Method::scf) {
    const korvid::testing_util::ScratchDir scratch("fmohop");
    const std::string dir = scratch.path();
    const std::string inp = dir + "/hop.inp";
    std::ofstream(inp) << (gradient ? turned_deck(form, method) : std::string(kDeck));
    const std::string cmd = "bash -c 'source " + std::string(SOURCE_ROOT) +
                            "/scripts/filenames.sh; korvid_bind_files " + dir + " hop; export INPUT=" + inp +
                            " PUNCH=" + dir + "/hop.dat PXJ_SCRATCH=" + dir + (no_shell ? " HOP_NO_SHELL=1" : "") +
                            (gradient ? " HOP_GRADIENT=1" : "") +
                            "; unset OUTPUT; PXJKICK_TIMEOUT=120 timeout -s KILL 180 " + PXJKICK_PATH + " " +
                            std::to_string(np) + " " + FMOHOP_PROG_PATH + " -scr " + dir + "' 2>&1";
    return korvid::testing::run_shell(cmd);
}

TEST(FmoHop, EachSideProjectsItsOwnHybridOrbitals) {
    for (int np : {1, 2}) {
        SCOPED_TRACE(np);
        const RunResult r = run(np, false);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("@HOP 1 1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("@HOP 2 4\n"), std::string::npos) << r.out;
    }
}

TEST(FmoHop, AnAtomWithoutShellsStopsTheRun) {
    const RunResult r = run(1, true);
    EXPECT_NE(r.status, 0) << r.out;
    // The atom (1 of monomer 1) and the bond (1).
    EXPECT_TRUE(std::regex_search(r.out, std::regex(" Bond atom not found +1 +1\n"))) << r.out;
    EXPECT_EQ(r.out.find("@HOP 1"), std::string::npos) << r.out;
}

// Each monomer's energy with its projector and no embedding is variational, so its gradient is
// exact: the overlap's part (the hybrid orbitals move with their atom) and the turn of the
// orbitals with the bond. Atom 5 lies outside monomer 1: its gradient there is the turn alone.
// With the hybrid orbitals removed from the orbital space (IXESP=256) the gradient is that of
// the orbitals kept orthogonal to them, the limit of an infinite shift: the space is cut out with
// the shift 1e8 here (with the default 1e6 the differences are up to 1.7e-6 off, the shift's
// own derivative; 1.5e-7 with 1e8). The hybrid-orbital basis spans that space with no shift, so
// its gradient is the same formula, and exact. The MP2 monomers of both forms: 1.5e-7 (with the
// constraint taking the SCF terms alone at the relaxed density, 1.2e-3 off). The TDHF monomers:
// 8.3e-7, the excited-state gradient's own error (its Z-vector residual; a plain water's TDHF
// gradient is 1.0e-6 off its differences, and halving the step leaves it); without the
// response vectors' terms 6.2e-3 off.
TEST(FmoHop, ProjectorGradientMatchesDifferences) {
    struct Case {
        Form form;
        Method method;
        const char* name;
        double tol;
        std::vector<int> nps;
    };
    // The basis form has no shift: the differences' own error, 1.4e-7 here, is all.
    const Case cases[] = {{Form::shifted, Method::scf, "shifted", 1e-6, {1, 2}},
                          {Form::removed, Method::scf, "removed", 1e-6, {1, 2}},
                          {Form::basis, Method::scf, "basis", 4e-7, {1, 2}},
                          {Form::removed, Method::mp2, "removed MP2", 1e-6, {1}},
                          {Form::basis, Method::mp2, "basis MP2", 4e-7, {1}},
                          {Form::removed, Method::tdhf, "removed TDHF", 2e-6, {1, 2}},
                          {Form::basis, Method::tdhf, "basis TDHF", 2e-6, {1}}};
    for (const Case& c : cases) {
        for (int np : c.nps) {
            SCOPED_TRACE(std::to_string(np) + " " + c.name);
            const RunResult r = run(np, false, true, c.form, c.method);
            ASSERT_EQ(r.status, 0) << r.out;
            if (c.method == Method::mp2) EXPECT_NE(r.out.find("RHF-MP2 GRADIENT"), std::string::npos) << r.out;
            if (c.method == Method::tdhf)
                EXPECT_NE(r.out.find("TD-DFT ENERGY GRADIENT CALCULATION"), std::string::npos) << r.out;
            std::istringstream in(r.out);
            std::string line;
            std::map<int, int> rows;
            std::map<std::pair<int, int>, double> sums, turn;
            while (std::getline(in, line)) {
                if (line.rfind("@GRAD ", 0) != 0) continue;
                int i = 0, a = 0, x = 0;
                double g = 0, fd = 0;
                std::istringstream f(line.substr(6));
                ASSERT_TRUE(static_cast<bool>(f >> i >> a >> x >> g >> fd)) << line;
                EXPECT_NEAR(g, fd, c.tol) << line;
                rows[i] += 1;
                sums[{i, x}] += g;
                if (i == 1 && a == 5) turn[{i, x}] = fd;
            }
            EXPECT_EQ(rows[1], 24) << r.out;
            EXPECT_EQ(rows[2], 24) << r.out;
            for (const auto& [k, v] : sums)
                EXPECT_NEAR(v, 0.0, 1e-8) << "monomer " << k.first << " component " << k.second;
            double largest = 0;
            for (const auto& [k, v] : turn) largest = std::max(largest, std::fabs(v));
            EXPECT_GT(largest, 5e-4) << r.out;
        }
    }
}

}  // namespace
