// The basis swap of a running job: the shell table, image tables and counts it rebuilds for the
// large G3(MP2) basis are those a fresh read of the same molecule in that basis gives, and the
// basis-function limit holds at its edge.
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
#include "core/pool.h"
#include "core/records/g3stage.h"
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

// What the swap must reproduce: the shells (their primitives by value: a fresh read lets an atom
// made by symmetry share the primitives of the atom read, the swap gives it its own), the image
// maps and the counts.
struct Layout {
    int nshell = 0, num = 0, ne = 0, na = 0, nb = 0, nt = 0;
    std::vector<int> kng, ktype, katom, kloc, mapctr, mapshl;
    std::vector<std::vector<double>> prims;  // per shell: exponent and s, p, d, f coefficients
    std::vector<double> c;
};

Layout layout() {
    Layout l;
    const Nshel& s = NSHEL;
    l.nshell = s.nshell, l.num = INFOA.num, l.ne = INFOA.ne, l.na = INFOA.na, l.nb = INFOA.nb;
    l.nt = SYMTRY.nt;
    for (int i = 1; i <= s.nshell; ++i) {
        l.kng.push_back(s.kng[i]), l.ktype.push_back(s.ktype[i]), l.katom.push_back(s.katom[i]);
        l.kloc.push_back(s.kloc[i]);
        for (int k = 1; k <= SYMTRY.nt; ++k) l.mapshl.push_back(SYMSHL.mapshl[i][k]);
        std::vector<double> p;
        for (int g = s.kstart[i]; g < s.kstart[i] + s.kng[i]; ++g)
            p.insert(p.end(), {s.ex[g], s.cs[g], s.cp[g], s.cd[g], s.cf[g]});
        l.prims.push_back(p);
    }
    for (int i = 1; i <= INFOA.nat; ++i) {
        for (int k = 1; k <= SYMTRY.nt; ++k) l.mapctr.push_back(SYMTRY.mapctr[i][k]);
        for (int k = 0; k < 3; ++k) l.c.push_back(INFOA.c[i][k]);
    }
    return l;
}

class Swap : public ::testing::Test {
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
        saved_runtyp_ = RUNOPT.runtyp;
        RUNOPT.runtyp = Word8("G3MP2");
    }
    void TearDown() override {
        RUNOPT.runtyp = saved_runtyp_;
        G3STAGE = G3stage{};
        set_unit_stream(7, nullptr);
        std::fclose(punch_);
        closda("DELETE");
    }
    // The molecule read in the basis of the given G3(MP2) stage (1: 6-31G(d), 2: the large set).
    void read(const std::string& deck, int stage) {
        fresh_dictionary();
        G3STAGE.stage = stage;
        use_deck(deck);
        Capture out;
        basiss();
        mole(Word8(" $DATA  "), 1, -1, 1);
    }
    // Each read writes the dictionary records of its own basis.
    void fresh_dictionary() {
        closda("DELETE");
        openda(0);
    }
    // The swap to the large set, as the run does it after the 6-31G(d) stages: a new dictionary
    // holding the coordinates of the molecule in force.
    void swap_steps(const std::string& deck) {
        fresh_dictionary();
        std::vector<double> c(3 * size_t(INFOA.nat));
        for (int i = 1; i <= INFOA.nat; ++i)
            for (int k = 0; k < 3; ++k) c[3 * size_t(i - 1) + k] = INFOA.c[i][k];
        dawrit(IOFILE.idaf, IOFILE.dir(), c.data(), 3 * INFOA.nat, 1, 0);
        G3STAGE.stage = 2;
        use_deck(deck);
        basiss();
        chgbas();
    }
    void swap(const std::string& deck) {
        Capture out;
        swap_steps(deck);
        output_ = out.text();
    }
    testing_util::ScratchDir scratch_{"korvid-chgbas-"};
    std::string dir_, output_;
    std::FILE* punch_ = nullptr;
    Word8 saved_runtyp_{"ENERGY"};
};

// Water in C2v and methane in Td (images under every operation, hydrogens generated from one
// card), both read in 6-31G(d) and swapped, against the same molecules read in the large set.
TEST_F(Swap, RebuildsWhatAFreshReadGives) {
    const std::string decks[] = {
        " $DATA\nWATER\nCNV 2\n\nO 8.0 0.0 0.0 -0.12\nH 1.0 0.0 1.43 0.98\n $END\n",
        " $DATA\nMETHANE\nTD\n\nC 6.0 0.0 0.0 0.0\nH 1.0 1.19 1.19 1.19\n $END\n",
    };
    for (const std::string& deck : decks) {
        SCOPED_TRACE(deck);
        read(deck, 2);
        const Layout fresh = layout();
        read(deck, 1);
        const Layout small = layout();
        ASSERT_LT(small.num, fresh.num);
        swap(deck);
        const Layout swapped = layout();
        EXPECT_EQ(swapped.nshell, fresh.nshell);
        EXPECT_EQ(swapped.num, fresh.num);
        EXPECT_EQ(INFOA.nqmt, fresh.num);
        EXPECT_EQ(swapped.ne, fresh.ne);
        EXPECT_EQ(swapped.na, fresh.na);
        EXPECT_EQ(swapped.nb, fresh.nb);
        EXPECT_EQ(swapped.nt, fresh.nt);
        EXPECT_EQ(swapped.kng, fresh.kng);
        EXPECT_EQ(swapped.ktype, fresh.ktype);
        EXPECT_EQ(swapped.katom, fresh.katom);
        EXPECT_EQ(swapped.kloc, fresh.kloc);
        EXPECT_EQ(swapped.mapshl, fresh.mapshl);
        EXPECT_EQ(swapped.mapctr, fresh.mapctr);
        EXPECT_EQ(swapped.prims, fresh.prims);
        EXPECT_EQ(swapped.c, fresh.c);
        // The nuclear repulsion record is written again for the molecule in force.
        std::vector<double> e(115);
        daread(IOFILE.idaf, IOFILE.dir(), e.data(), 115, 2, 0);
        double enuc = 0;
        for (int i = 1; i <= INFOA.nat; ++i)
            for (int j = 1; j < i; ++j)
                enuc += INFOA.zan[i] * INFOA.zan[j] /
                        std::hypot(INFOA.c[i][0] - INFOA.c[j][0], INFOA.c[i][1] - INFOA.c[j][1],
                                   INFOA.c[i][2] - INFOA.c[j][2]);
        EXPECT_NEAR(e[0], enuc, 1e-12 * enuc);
        EXPECT_EQ(e[2], e[0]);
        char count[80];
        std::snprintf(count, sizeof count, "NUMBER OF CARTESIAN GAUSSIAN BASIS FUNCTIONS =%5d", fresh.num);
        EXPECT_NE(output_.find(count), std::string::npos) << output_;
    }
}

// A chain of n neon atoms, C1: 5 STO-3G functions each as read, 39 Cartesian functions each in the
// large set.
std::string neon_chain(int n) {
    std::string deck = " $BASIS GBASIS=STO NGAUSS=3 $END\n $DATA\nNEON CHAIN\nC1\n";
    for (int i = 0; i < n; ++i) {
        char card[80];
        std::snprintf(card, sizeof card, "NE 10.0 %d.0 %d.0 0.0\n", 6 * (i % 15), 6 * (i / 15));
        deck += card;
    }
    return deck + " $END\n";
}

// 8192 basis functions at most: 210 neon atoms (8190 functions) swap, 211 (8229) stop with the
// limit's message.
TEST_F(Swap, BasisFunctionLimitAtItsEdge) {
    RUNOPT.runtyp = Word8("ENERGY");
    fresh_dictionary();
    use_deck(neon_chain(210));
    {
        Capture out;
        basiss();
        mole(Word8(" $DATA  "), 1, -1, 1);
    }
    ASSERT_EQ(INFOA.num, 5 * 210);
    RUNOPT.runtyp = Word8("G3MP2");
    swap(neon_chain(210));
    EXPECT_EQ(INFOA.num, 39 * 210);
    EXPECT_EQ(output_.find("NO MORE THAN"), std::string::npos);

    RUNOPT.runtyp = Word8("ENERGY");
    fresh_dictionary();
    use_deck(neon_chain(211));
    {
        Capture out;
        basiss();
        mole(Word8(" $DATA  "), 1, -1, 1);
    }
    ASSERT_EQ(INFOA.num, 5 * 211);
    RUNOPT.runtyp = Word8("G3MP2");
    PAR = Par{};
    EXPECT_EXIT(
        {
            set_unit_stream(6, stderr);
            swap_steps(neon_chain(211));
        },
        ::testing::ExitedWithCode(911 & 255), "\\*\\*\\* ERROR, NO MORE THAN  8192 TOTAL BASIS FUNCTIONS");
}

}  // namespace
}  // namespace korvid
