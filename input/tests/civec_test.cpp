// CI vector print over the walks of a row table, state-symmetry pieces, and the symmetry
// species of rotations and translations.
#include "core/civec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/frames.h"
#include "core/records/gugwfn.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

// Row table of two orbitals and two electrons, singlet, by hand. Rows: 1 head; 2 after step 0
// (goes on with step 3); 3 after step 1 (goes on with step 2); 4 after step 3 (goes on with
// step 0); 5 the tail. One column per step, rows 1..5.
const std::vector<int32_t> kArc = {
    2, 0, 0, 5, 0,  // step 0
    3, 0, 0, 0, 0,  // step 1
    0, 0, 5, 0, 0,  // step 2
    4, 5, 0, 0, 0,  // step 3
};

TEST(DrtWalks, DepthFirstInStepOrder) {
    const std::vector<int32_t> arc = kArc;
    const auto w = drt_walks(arc.data(), 5, 10);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], (std::vector<int>{0, 3}));
    EXPECT_EQ(w[1], (std::vector<int>{1, 2}));
    EXPECT_EQ(w[2], (std::vector<int>{3, 0}));
    // A cap on the walks wanted.
    EXPECT_EQ(drt_walks(arc.data(), 5, 2).size(), 2u);
}

// Writes 12 filler records, the CSF number of each walk in lexical order as record 13 and the arc
// table as record 14; the two orbitals are the levels from the head down (MO 1 at level 2).
void write_row_table(int unit, const std::string& path, const std::vector<int32_t>& arc,
                     const std::vector<int32_t>& index = {1, 2, 3}) {
    setenv("CIVECDRT", path.c_str(), 1);
    seqopn(unit, "CIVECDRT", "UNKNOWN", false, "UNFORMATTED");
    const double filler[2] = {1.0, 2.0};
    for (int r = 0; r < 12; ++r) sqwrit(unit, filler, 2);
    sqwrit_parts(unit, {{index.data(), int64_t(4 * index.size())}});
    sqwrit_parts(unit, {{arc.data(), int64_t(4 * arc.size())}});
    ORBSET = Orbset{};
    ORBSET.nmo = 2;
    ORBSET.ncore = 0;
    ORBSET.levlmo[1] = 2;
    ORBSET.levlmo[2] = 1;
}

TEST(Prcivc, PrintsTheStatesAndTheCsfsAboveTheTolerance) {
    const std::vector<int32_t> arc = kArc;
    char path[] = "/tmp/civec_drtXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const int unit = 11;
    write_row_table(unit, path, arc);
    const double energy[2] = {-1.137283834, -0.5};
    // State 1 mostly (2,0) occupancy; state 2 the open shell. Column-major ncsf x nstate.
    const double ci[6] = {0.1, 0.0000004, -0.99, 0.0, 1.0, 0.0};
    std::vector<int32_t> work(8), iarc(arc.size());
    Capture cap;
    prcivc(unit, 2, 3, energy, ci, 1e-6, work.data(), work.data(), work.data(), iarc.data(), 0, int(arc.size()), 5);
    const auto lines = cap.lines();
    seqclo(unit, "DELETE");
    const std::vector<std::string> want = {
        "",
        " STATE #    1  ENERGY =      -1.137283834",
        "",
        "      CSF      COEF    OCCUPANCY (IGNORING CORE)",
        "      ---      ----    --------- --------- -----",
        "        1    0.100000  02",
        "        3   -0.990000  20",
        "",
        " STATE #    2  ENERGY =      -0.500000000",
        "",
        "      CSF      COEF    OCCUPANCY (IGNORING CORE)",
        "      ---      ----    --------- --------- -----",
        "        2    1.000000  11",
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(std::vector<int32_t>(iarc.begin(), iarc.end()), arc);
}

// CSF numbers follow the walks' own numbering, not their lexical order: each coefficient is
// printed with the occupancy of its own walk.
TEST(Prcivc, CoefficientsGoWithTheWalksOfTheirCsfs) {
    const std::vector<int32_t> arc = kArc;
    char path[] = "/tmp/civec_drtXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Lexical walks (02), (11), (20) are CSFs 3, 1, 2.
    write_row_table(11, path, arc, {3, 1, 2});
    const double energy[1] = {-1.0};
    const double ci[3] = {0.6, 0.0, 0.8};  // CSF 1 is (11), CSF 3 is (02)
    std::vector<int32_t> work(8), iarc(arc.size());
    Capture cap;
    prcivc(11, 1, 3, energy, ci, 0.1, work.data(), work.data(), work.data(), iarc.data(), 0, int(arc.size()), 5);
    const auto lines = cap.lines();
    seqclo(11, "DELETE");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "        1    0.600000  11");
    EXPECT_EQ(lines[6], "        3    0.800000  02");
}

TEST(Prcivc, ToleranceAboveEveryCoefficientLeavesOnlyTheHeaders) {
    const std::vector<int32_t> arc = kArc;
    char path[] = "/tmp/civec_drtXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    write_row_table(11, path, arc);
    const double energy[1] = {-1.0};
    const double ci[3] = {0.5, 0.5, 0.7};
    std::vector<int32_t> work(8), iarc(arc.size());
    Capture cap;
    prcivc(11, 1, 3, energy, ci, 2.0, work.data(), work.data(), work.data(), iarc.data(), 0, int(arc.size()), 5);
    const auto lines = cap.lines();
    seqclo(11, "DELETE");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "      ---      ----    --------- --------- -----");
}

TEST(StateSymmetry, AbelianWeightsAboveTheToleranceOnly) {
    // 0.99995 and 0.00005 of the norm in irreps 1 and 3, SYMTOL 1e-4: only the first.
    const double c[3] = {std::sqrt(0.5), std::sqrt(0.49995), std::sqrt(0.00005)};
    const int32_t sym[3] = {1, 1, 3};
    Capture cap;
    const int32_t w = abelian_state_symmetry(3, c, sym, 4, 1.0e-4, {"A1", "A2", "B1", "B2"});
    EXPECT_EQ(w, 1);
    EXPECT_EQ(cap.text(), " THE PROJECTION OF THIS CI STATE ONTO SPACE SYMMETRY A1   WEIGHS 9.9995E-01\n");
    const int32_t both[3] = {2, 2, 4};
    const double half[3] = {0.5, 0.5, std::sqrt(0.5)};
    Capture cap2;
    EXPECT_EQ(abelian_state_symmetry(3, half, both, 4, 1.0e-4, {"A1", "A2", "B1", "B2"}), 16 * 2 + 4);
}

TEST(StateSymmetry, PackingStopsAtEightIrreps) {
    EXPECT_EQ(pack_state_symmetry({1, 2, 3}), (1 * 16 + 2) * 16 + 3);
    EXPECT_EQ(pack_state_symmetry({1, 2, 3, 4, 5, 6, 7, 8}), 0x12345678);
    Capture cap;
    EXPECT_EQ(pack_state_symmetry({1, 2, 3, 4, 5, 6, 7, 8, 9}), 0);
    EXPECT_EQ(cap.text(), " SO MANY AN IRREP DO NOT FIT INTO ONE WORD!\n");
}

TEST(Csftodet, ClosedShellsGiveOneDeterminant) {
    std::vector<std::vector<int>> dets;
    std::vector<double> c;
    const int steps[3] = {3, 0, 3};
    csftodet(3, steps, 0.8, 31, dets, c);
    ASSERT_EQ(dets.size(), 1u);
    EXPECT_EQ(dets[0], (std::vector<int>{1, 3, 4, 6}));
    EXPECT_NEAR(std::fabs(c[0]), 0.8, 1e-15);
}

TEST(Csftodet, OpenShellCouplingsAreNormalisedSpinEigenfunctions) {
    struct Case {
        std::vector<int> steps;
        size_t ndet;
    } cases[] = {
        {{1, 2}, 2},        // open-shell singlet
        {{1, 1}, 1},        // triplet, M = S: alpha alpha
        {{1, 1, 2}, 3},     // doublet from a triplet pair
        {{1, 2, 1}, 2},     // doublet from a singlet pair
        {{3, 1, 2, 3}, 2},  // closed shells around a singlet pair
    };
    for (const auto& cs : cases) {
        std::vector<std::vector<int>> dets;
        std::vector<double> c;
        csftodet(int(cs.steps.size()), cs.steps.data(), 1.0, 31, dets, c);
        EXPECT_EQ(dets.size(), cs.ndet);
        double norm = 0;
        for (double x : c) norm += x * x;
        EXPECT_NEAR(norm, 1.0, 1e-14);
    }
    // The two doublets of three open shells are orthogonal once expanded.
    std::vector<std::vector<int>> d;
    std::vector<double> a;
    const int s1[3] = {1, 1, 2}, s2[3] = {1, 2, 1};
    csftodet(3, s1, 1.0, 31, d, a);
    std::vector<double> c2;
    std::vector<std::vector<int>> d2 = d;
    c2.assign(d.size(), 0.0);
    csftodet(3, s2, 1.0, 31, d2, c2);
    double overlap = 0;
    for (size_t i = 0; i < d.size(); ++i) overlap += a[i] * c2[i];
    EXPECT_NEAR(overlap, 0.0, 1e-14);
    // The open-shell singlet: |1a 2b| and |2a 1b| with equal weight 1/sqrt(2), same sign.
    std::vector<std::vector<int>> ds;
    std::vector<double> cs;
    const int sing[2] = {1, 2};
    csftodet(2, sing, 1.0, 31, ds, cs);
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_NEAR(cs[0], cs[1], 1e-15);
    EXPECT_NEAR(std::fabs(cs[0]), std::sqrt(0.5), 1e-15);
}

// ---- symmetry species ----

void setup_group(const std::string& cards) {
    std::FILE* punch = std::tmpfile();
    set_unit_stream(7, punch);
    use_deck(cards);
    RESTAR.irest = 1;
    {
        Capture out;
        ptgrp();
        symorb();
    }
    set_unit_stream(7, nullptr);
    std::fclose(punch);
    RESTAR.irest = 0;
}

std::string label(int ir) {
    std::string s(SYMREP.label[ir].sv());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(Lrirrep, SpeciesOfRotationsAndTranslations) {
    struct Case {
        const char* cards;
        const char* l[3];
        const char* r[3];
    } cases[] = {
        {"C1\n", {"A", "A", "A"}, {"A", "A", "A"}},
        // C2v character table: Rx B2, Ry B1, Rz A2; x B1, y B2, z A1.
        {"CNV 2\n\n", {"B2", "B1", "A2"}, {"B1", "B2", "A1"}},
        // Inversion: rotations gerade, translations ungerade.
        {"CI\n0 0 0\n", {"AG", "AG", "AG"}, {"AU", "AU", "AU"}},
        // C3v: (x, y) and (Rx, Ry) in E.
        {"CNV 3\n\n", {"E", "E", "A2"}, {"E", "E", "A1"}},
    };
    for (const auto& c : cases) {
        setup_group(c.cards);
        int32_t irl[3], irr[3];
        Capture cap;
        lrirrep(irl, irr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(label(irl[k]), c.l[k]) << c.cards << " L" << k;
            EXPECT_EQ(label(irr[k]), c.r[k]) << c.cards << " R" << k;
        }
        const std::string out = cap.text();
        EXPECT_NE(out.find(" THE SYMMETRIES OF THE ANGULAR MOMENTUM L AND TRANSLATION R:"), std::string::npos);
        EXPECT_NE(out.find(std::string(" LZ BELONGS TO ") + c.l[2]), std::string::npos) << out;
    }
}

TEST(Irrstate, ProjectionsInC3v) {
    // Active orbitals: 1 an a1 orbital, 2 and 3 the rows of an e set (x, y).
    setup_group("CNV 3\n\n");
    ASSERT_EQ(SYMBLK.nirred, 3);
    const int nt = SYMTRY.nt, nact = 3;
    OrbitalSets os;
    os.set = {0, 1, 2, 2};
    os.row = {0, 1, 1, 2};
    os.dim = {0, 1, 2};
    os.rep.assign(3, {});
    for (int g = 1; g <= nt; ++g) {
        os.rep[1].push_back({1.0});
        std::vector<double> e(4);
        for (int k = 0; k < 4; ++k) e[k] = SOSYM.repmat(g, symrep_first(3) + k);
        os.rep[2].push_back(e);
    }
    std::vector<double> chr(48 * 3);
    for (int ir = 1; ir <= 3; ++ir)
        for (int g = 1; g <= nt; ++g) chr[(g - 1) + 48 * (ir - 1)] = symchr(g, ir);
    const int dim[4] = {0, 1, 1, 2};
    const std::vector<std::string> labels = {"A1", "A2", "E"};
    const double h = std::sqrt(0.5);
    struct Case {
        const char* what;
        std::vector<std::vector<int>> dets;
        std::vector<double> c;
        int32_t word;
    } cases[] = {
        {"a1 alpha", {{1}}, {1.0}, 1},
        {"e alpha", {{2}}, {1.0}, 3},
        {"e2 triplet", {{2, 3}}, {1.0}, 2},
        {"e2 closed-shell singlet x2 + y2", {{2, 5}, {3, 6}}, {h, h}, 1},
        {"one closed e row: half A1, half E", {{2, 5}}, {1.0}, 16 * 1 + 3},
    };
    for (const auto& cs : cases) {
        Capture cap;
        EXPECT_EQ(irrstate(cs.dets, cs.c, os, nact, nt, 3, dim, chr.data(), labels, 1.0e-4, 0), cs.word) << cs.what;
    }
    // Weights printed for the last case add up to the norm.
    Capture cap;
    irrstate({{2, 5}}, {1.0}, os, nact, nt, 3, dim, chr.data(), labels, 1.0e-4, 0);
    const std::string out = cap.text();
    EXPECT_NE(out.find("SYMMETRY A1   WEIGHS 5.0000E-01"), std::string::npos) << out;
    EXPECT_NE(out.find("SYMMETRY E    WEIGHS 5.0000E-01"), std::string::npos) << out;
    // The debug option lists the determinants and each one's share of a weight; a negative switch
    // stops once the weights found pass 1 - SYMTOL.
    const Word8 exetyp = RUNOPT.exetyp;
    RUNOPT.exetyp = Word8("IRRSTATE");
    {
        Capture dbg;
        irrstate({{2, 5}}, {1.0}, os, nact, nt, 3, dim, chr.data(), labels, 1.0e-4, 0);
        const std::string t = dbg.text();
        EXPECT_NE(t.find(" DECOMPOSED INTO DETERMINANTS:\n      1  1.00000   2   5\n"), std::string::npos) << t;
        EXPECT_NE(t.find(" THE PROJECTION ONTO A1   CONTAINS A DETERMINANT      1 OF WEIGHT  0.50000000"), std::string::npos)
            << t;
    }
    {
        Capture dbg;
        EXPECT_EQ(irrstate({{1}}, {1.0}, os, nact, nt, 3, dim, chr.data(), labels, 1.0e-4, -1), 1);
        const std::string t = dbg.text();
        EXPECT_NE(t.find(" SKIPPING THE REST OF IRRS"), std::string::npos) << t;
        EXPECT_EQ(t.find("SYMMETRY E "), std::string::npos) << t;
    }
    RUNOPT.exetyp = exetyp;
    // Determinants in different sets never couple.
    const int da[1] = {1}, db[1] = {2};
    EXPECT_EQ(idetdisco(1, da, db, os, nact), 0);
    const int dc[2] = {2, 3}, dd[2] = {3, 2};
    EXPECT_EQ(idetdisco(2, dc, dd, os, nact), 1);
}

// A GUGA CI in a non-Abelian group with the analysis asked for (NOIRR=0) but no memory free
// for it: the shortage is reported and the states are printed without their symmetry.
TEST(Prcivc, NonAbelianAnalysisShortOfMemoryIsSkipped) {
    setup_group("CNV 3\n\n");
    ASSERT_EQ(FMPARM.ready, 0);  // no pool: nothing is free
    const std::vector<int32_t> arc = kArc;
    char path[] = "/tmp/civec_drtXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    write_row_table(11, path, arc);
    ORBSET.noirr = 0;
    const Word8 cityp = WFNOPT.cityp;
    WFNOPT.cityp = Word8("GUGA");
    const double energy[1] = {-1.0};
    const double ci[3] = {0.6, 0.0, 0.8};
    std::vector<int32_t> work(8), iarc(arc.size());
    Capture cap;
    prcivc(11, 1, 3, energy, ci, 0.1, work.data(), work.data(), work.data(), iarc.data(), 0, int(arc.size()), 5);
    const std::string out = cap.text();
    seqclo(11, "DELETE");
    WFNOPT.cityp = cityp;
    ORBSET = Orbset{};
    EXPECT_NE(out.find(" SYMMETRY NEEDS MORE MEMORY GOT"), std::string::npos) << out;
    EXPECT_EQ(out.find("NON-ABELIAN CI WAVEFUNCTION STATE SYMMETRY DRIVER"), std::string::npos) << out;
    EXPECT_EQ(out.find("PROJECTION"), std::string::npos) << out;
    EXPECT_NE(out.find(" STATE #    1  ENERGY =      -1.000000000"), std::string::npos) << out;
    EXPECT_NE(out.find("        3    0.800000  20"), std::string::npos) << out;
}

}  // namespace
}  // namespace korvid
