// The whole $DATA path in one process: the molecule, its image tables and the dictionary
// records 1, 2 and 7 to 10 that it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/contrl.h"
#include "input/mol_internal.h"
#include "input/molecule.h"
#include "input/tests/harness.h"

namespace korvid {
namespace {

using test::Capture;
using test::use_deck;

constexpr double kBohr = 1.8897259877218677;

class Molecule : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        ENDPAUSE = 0;
        openda(0);
        if (FMPARM.ready != 99) {
            int64_t n = 1000000;
            setfm(n);
        }
        punch_ = std::tmpfile();
        set_unit_stream(7, punch_);
    }
    void TearDown() override {
        set_unit_stream(7, nullptr);
        std::fclose(punch_);
        closda("DELETE");
    }
    void read(const std::string& deck) {
        use_deck(deck);
        Capture out;
        basiss();
        mole(Word8(" $DATA  "), 1, -1, 1);
        output_ = out.text();
    }
    std::vector<double> record(int n, int len) {
        std::vector<double> v(len);
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), len, n, 0);
        return v;
    }
    testing_util::ScratchDir scratch_{"korvid-mol-"};
    std::string dir_, output_;
    std::FILE* punch_ = nullptr;
};

TEST_F(Molecule, WaterImagesAndRecords) {
    read(
        " $DATA\nWATER\nCNV 2\n\nO 8.0 0.0 0.0 -0.1\nS 1\n1 10.0 1.0\nP 1\n1 1.0 1.0\n\n"
        "H 1.0 0.0 0.75 0.5\nS 1\n1 1.0 1.0\n\n $END\n");
    ASSERT_EQ(INFOA.nat, 3);
    // H images first: the C2 image at -y, then the atom as read.
    const double want[3][3] = {{0, 0, -0.1}, {0, -0.75, 0.5}, {0, 0.75, 0.5}};
    for (int i = 1; i <= 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(INFOA.c[i][k], want[i - 1][k] * kBohr, 1e-14);
    EXPECT_EQ(INFOA.ne, 10);
    EXPECT_EQ(NSHEL.nshell, 4);
    EXPECT_EQ(INFOA.num, 6);
    // Atom and shell images: C2 (op 2) and sigma-xz (op 3) swap the hydrogens, sigma-yz keeps them.
    const int atom_img[4][5] = {{}, {0, 1, 1, 1, 1}, {0, 2, 3, 3, 2}, {0, 3, 2, 2, 3}};
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(SYMTRY.mapctr[i][k], atom_img[i][k]) << i << "," << k;
    EXPECT_EQ(SYMSHL.mapshl[3][2], 4);
    EXPECT_EQ(SYMSHL.mapshl[4][3], 3);
    EXPECT_EQ(SYMSHL.mapshl[2][2], 2);
    // The copied hydrogen shares the primitives of the one read.
    EXPECT_EQ(NSHEL.kstart[3], NSHEL.kstart[4]);
    EXPECT_EQ(NSHEL.kloc[4], 6);
    EXPECT_EQ(RUNLAB.bflab[2], Word8("O  1   X"));
    EXPECT_EQ(RUNLAB.bflab[6], Word8("H  3   S"));

    // Record 1: coordinates in bohr.
    const auto c = record(1, 9);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c[3 * i + k], INFOA.c[i + 1][k]);
    // Record 2: nuclear repulsion twice, the spin values of a singlet, zeros.
    double enuc = 0;
    const int z[3] = {8, 1, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < i; ++j)
            enuc += z[i] * z[j] /
                    (std::hypot(want[i][0] - want[j][0], want[i][1] - want[j][1], want[i][2] - want[j][2]) * kBohr);
    const auto e = record(2, 115);
    EXPECT_NEAR(e[0], enuc, 1e-12);
    EXPECT_EQ(e[1], 0.0);
    EXPECT_EQ(e[2], e[0]);
    EXPECT_EQ(e[3], 1.0);
    EXPECT_EQ(e[4], 2.0);
    for (int i = 5; i < 115; ++i) EXPECT_EQ(e[i], 0.0) << i;
    // Records 7 to 10: the full 48-operation tables; C2 about z turns x and y over.
    const auto p = record(7, 432);
    const double c2[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(p[9 + k], c2[k], 1e-15);
    EXPECT_EQ(record(8, 1728)[36 * 1 + 0], 1.0);
    EXPECT_EQ(record(9, 4800)[100 * 1 + 0], -1.0);
    EXPECT_EQ(record(10, 10800)[225 * 1 + 0], 1.0);
    EXPECT_EQ(DAIOLN.ifilen[10], 10800);
}

TEST_F(Molecule, GhostAndFractionalCharges) {
    // one electron: a doublet
    WFNOPT.scftyp = Word8("UHF");
    INFOA.mul = 2;
    read(
        " $DATA\nGHOSTS\nC1\nO -8.0 0.0 0.0 0.0\nS 1\n1 10.0 1.0\n\nX 0.5 0.0 0.0 1.0\nS 1\n1 1.0 1.0\n\n"
        "H 1.0 0.0 1.0 0.0\nS 1\n1 1.0 1.0\n\n $END\n");
    ASSERT_EQ(INFOA.nat, 3);
    EXPECT_EQ(INFOA.zan[1], 0.0);
    EXPECT_EQ(INFOA.zan[2], 0.5);
    EXPECT_EQ(INFOA.ne, 1);
    EXPECT_EQ(INFOA.na, 1);
    EXPECT_EQ(INFOA.nb, 0);
    EXPECT_EQ(RUNLAB.bflab[1], Word8(" B 1   S"));  // first two characters of " BF "
    // the ghost carries the oxygen basis it was given, the fractional centre its own
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[1]], 10.0);
    WFNOPT.scftyp = Word8("RHF");
    INFOA.mul = 1;
}

// Several hundred atoms: a cubic lattice in Oh around the origin.
TEST_F(Molecule, LargeSymmetricMolecule) {
    std::string deck = " $DATA\nLATTICE\nOH\n\n";
    int unique = 0;
    for (int a = 1; a <= 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) {
                char card[160];
                std::snprintf(card, sizeof card, "HE 2.0 %d.0 %d.0 %d.0\nS 1\n1 1.0 1.0\n\n", 3 * a, 3 * b, 3 * c);
                deck += card;
                ++unique;
            }
    deck += " $END\n";
    read(deck);
    // number of lattice points 3(a,b,c) with 1 <= max <= 4: 9^3 - 1
    EXPECT_EQ(INFOA.nat, 9 * 9 * 9 - 1);
    EXPECT_EQ(NSHEL.nshell, INFOA.nat);
    EXPECT_EQ(INFOA.ne, 2 * INFOA.nat);
    // every atom's image under every operation is an atom at the rotated position
    for (int i = 1; i <= INFOA.nat; i += 37)
        for (int k = 1; k <= SYMTRY.nt; ++k) {
            const int j = SYMTRY.mapctr[i][k];
            ASSERT_GE(j, 1);
            const double* t = &SYMTRY.t[9 * (k - 1) + 1];
            for (int r = 0; r < 3; ++r) {
                const double x = t[3 * r] * INFOA.c[i][0] + t[3 * r + 1] * INFOA.c[i][1] + t[3 * r + 2] * INFOA.c[i][2];
                EXPECT_NEAR(INFOA.c[j][r], x, 1e-9);
            }
        }
    (void)unique;
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

// One HINT card read with the molecule holding the given atoms (angstrom).
std::array<double, 3> hint(const std::string& card, const std::vector<std::array<double, 3>>& atoms) {
    INFOA.nat = int(atoms.size());
    for (size_t i = 0; i < atoms.size(); ++i)
        for (int k = 0; k < 3; ++k) INFOA.c[i + 1][k] = atoms[i][k] * kBohr;
    use_deck(card + "\n");
    std::string label;
    double z, x, y, w;
    readat(label, z, x, y, w, 0, 1);
    return {x, y, w};
}

double angle(const std::array<double, 3>& p, const std::array<double, 3>& a, const std::array<double, 3>& c) {
    double u[3], v[3], uu = 0, vv = 0, uv = 0;
    for (int k = 0; k < 3; ++k) {
        u[k] = p[k] - a[k];
        v[k] = c[k] - a[k];
        uu += u[k] * u[k], vv += v[k] * v[k], uv += u[k] * v[k];
    }
    return std::acos(uv / std::sqrt(uu * vv)) * 180 / M_PI;
}

TEST(HintCards, ConnectionTypes) {
    for (int i = 1; i <= 3; ++i) MOLW.map_hint(i, i);
    // LC with the default points: R beyond the origin, away from the unit point on x.
    const auto lc = hint("H 1.0 LC 1.1 0 0 + 0 0 0", {});
    EXPECT_NEAR(lc[0], -1.1, 1e-14);
    EXPECT_NEAR(lc[1], 0.0, 1e-14);
    const std::vector<std::array<double, 3>> mol = {{0, 0, 0}, {1.5, 0, 0}, {1.5, 1.0, 0}};
    // PCC and PTC give the same place, CCPA and TCT too.
    const auto pcc = hint("H 1.0 PCC 1.0 100.0 0.0 + 1 2 3", mol);
    const auto ptc = hint("H 1.0 PTC 1.0 100.0 0.0 + 1 2 3", mol);
    const auto ccpa = hint("H 1.0 CCPA 1.0 100.0 60.0 + 1 2 3", mol);
    const auto tct = hint("H 1.0 TCT 1.0 100.0 60.0 + 1 2 3", mol);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pcc[k], ptc[k], 1e-14);
        EXPECT_NEAR(ccpa[k], tct[k], 1e-14);
    }
    // Distance R from A and angle ALPHA at A to B.
    const std::array<double, 3> a = mol[0], b = mol[1], c = mol[2];
    EXPECT_NEAR(std::hypot(pcc[0], pcc[1], pcc[2]), 1.0, 1e-13);
    EXPECT_NEAR(angle(pcc, a, b), 100.0, 1e-10);
    EXPECT_NEAR(angle(ccpa, a, b), 100.0, 1e-10);
    // NPCC: the angle at A to C is BETA.
    const auto npcc = hint("H 1.0 NPCC 1.0 100.0 70.0 + 1 2 3", mol);
    EXPECT_NEAR(angle(npcc, a, b), 100.0, 1e-10);
    EXPECT_NEAR(angle(npcc, a, c), 70.0, 1e-10);
    // Named reference points and the unknown word.
    const auto named = hint("H 1.0 LC 2.0 0 0 + O I J", {});
    EXPECT_NEAR(named[0], -2.0, 1e-14);
    ENDPAUSE = 0;
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            hint("H 1.0 LC 2.0 0 0 + O Q J", {});
        },
        ::testing::ExitedWithCode(911 & 255), "ILLEGAL HINT ATOM CONNECTIVITY");
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            hint("H 1.0 XX 2.0 0 0 + O I J", {});
        },
        ::testing::ExitedWithCode(911 & 255), "ERROR IN HINT CONNECTION TYPE FOR ATOM");
}

}  // namespace
}  // namespace korvid

namespace korvid {
namespace {

TEST_F(Molecule, BasisFromAnExternalFile) {
    const std::string file = dir_ + "/basis.txt";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(
        "O MYBAS\nS 2\n1 10.0 0.5\n2 1.0 0.5\nP 1\n1 0.9 1.0\n\n"
        "H OTHER\nS 1\n1 9.0 1.0\n\nH MYBAS\nS 1\n1 1.2 1.0\n\n",
        f);
    std::fclose(f);
    setenv("EXTBAS", file.c_str(), 1);
    read(
        " $BASIS GBASIS=MYBAS EXTFIL=.TRUE. $END\n $DATA\nWATER\nC1\nO 8.0 0.0 0.0 -0.1\n"
        "H 1.0 0.0 0.75 0.5\nH 1.0 0.0 -0.75 0.5\n $END\n");
    EXPECT_EQ(BASISC.state, 2);
    ASSERT_EQ(INFOA.nat, 3);
    ASSERT_EQ(NSHEL.nshell, 4);
    EXPECT_EQ(INFOA.num, 6);
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[3]], 1.2);  // the entry named MYBAS, not the first H entry
    EXPECT_EQ(NSHEL.ex[NSHEL.kstart[4]], 1.2);
    EXPECT_NE(output_.find(" THE EXTERNAL BASIS SET FILE BEING READ IS\n     \"" + file + "\""), std::string::npos);
    // An element the file lacks.
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            use_deck(" $BASIS GBASIS=MYBAS EXTFIL=.TRUE. $END\n $DATA\nNEON\nC1\nNE 10.0 0.0 0.0 0.0\n $END\n");
            basiss();
            mole(Word8(" $DATA  "), 1, -1, 1);
        },
        ::testing::ExitedWithCode(911 & 255),
        "\\*\\*\\* ELEMENT \"NE\" BASIS \"MYBAS   \" WAS NOT FOUND IN THE EXTERNAL BASIS FILE \\*\\*\\*\n BASIS FILE "
        "NAME SEARCHED WAS");
    unsetenv("EXTBAS");
}

}  // namespace
}  // namespace korvid
