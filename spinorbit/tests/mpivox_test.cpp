// The MC-QDPT states of a transition run: the order of the blocks, the names built per block,
// the CSF records and state symmetry words of one block, the $ENERGY group and the orbitals of
// a restart.
#include "spinorbit/mpivox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/cardio.h"

namespace korvid {
namespace {

TEST(MqBlocks, KeptBlockRunsLast) {
    struct Case {
        int numci, numvec;
        std::vector<int> order;
    };
    const Case cases[] = {
        {3, -1, {3, 2, 1}}, {3, -2, {1, 3, 2}}, {3, -3, {1, 2, 3}}, {3, 2, {1, 3, 2}}, {1, -1, {1}}, {2, -1, {2, 1}},
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int i = 1; i <= c.numci; ++i) got.push_back(mq_block_of(i, c.numci, c.numvec));
        EXPECT_EQ(got, c.order) << c.numci << " blocks, NUMVEC " << c.numvec;
    }
}

TEST(MqBlocks, NamesAndOrdinals) {
    const std::pair<int, const char*> ordinals[] = {{1, "ST"},  {2, "ND"},  {3, "RD"},  {4, "TH"},   {11, "TH"},
                                                    {12, "TH"}, {13, "TH"}, {21, "ST"}, {22, "ND"},  {23, "RD"},
                                                    {101, "ST"}, {111, "TH"}, {112, "TH"}, {42, "ND"}};
    for (const auto& [b, want] : ordinals) EXPECT_STREQ(mq_ordinal(b), want) << "block " << b;
    EXPECT_EQ(mq_group_name(1, 2), "MCQD1   ");
    EXPECT_EQ(mq_group_name(12, 20), "MCQD12  ");
    EXPECT_EQ(mq_drt_name(12, 20), "DRT12   ");
    EXPECT_EQ(mq_group_name(5, 120), "MCQ5    ");
    EXPECT_EQ(mq_group_name(105, 120), "MCQ105  ");
    EXPECT_EQ(mq_drt_name(5, 120), "DRT  5  ");
    EXPECT_EQ(mq_drt_name(105, 120), "DRT105  ");
    EXPECT_TRUE(mq_vec_group(1) == " $VEC1  ");
    EXPECT_TRUE(mq_vec_group(2) == " $VEC2  ");
}

TEST(MqBlocks, RestartOrbitalsClearTheColumnsPastNmo) {
    // Two kept orbitals over three basis functions; the third column must not keep what the
    // dictionary held before.
    const std::vector<double> c = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(mq_kept_orbitals(c, 2, 3), (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
    EXPECT_EQ(mq_kept_orbitals(c, 1, 3), (std::vector<double>{1, 2, 3, 0, 0, 0, 0, 0, 0}));
}

class MqSavcsf : public ::testing::Test {
  protected:
    void SetUp() override {
        ENDPAUSE = 0;
        dir_ = scratch_.path();
        setenv("CSFSAVE", (dir_ + "/CSFSAVE").c_str(), 1);
        seqopn(17, "CSFSAVE", "NEW", false, "UNFORMATTED");
        // C2v in the order A1, A2, B1, B2; the product of a and b is ((a-1) xor (b-1)) + 1.
        SYMMUL = Symmul{};
        for (int a = 1; a <= 4; ++a)
            for (int b = 1; b <= 4; ++b) SYMMUL.mt[size_t(a)][size_t(b)][1] = {1, ((a - 1) ^ (b - 1)) + 1};
        // One core orbital, then the active orbitals B1, B2, A1.
        SOSYM = Sosym{};
        SOSYM.irpmo[2] = 3, SOSYM.irpmo[3] = 4, SOSYM.irpmo[4] = 1;
    }
    void TearDown() override {
        seqclo(17, "DELETE");
    }
    testing_util::ScratchDir scratch_{"mqcsf"};
    std::string dir_;
};

// Three configurations over three active orbitals: orbitals 1 and 3 open (one spin function,
// coupled up then down), orbital 1 doubly occupied, orbital 3 doubly occupied. Two states.
struct Space {
    std::vector<int32_t> occ = {2, 1, 2, 2, 3, 1, 1, 0, 1, 1, 3, 0};
    std::vector<int32_t> spin = {2, 1, 0};
    std::vector<int32_t> start = {0, 1, 2, 3};
    // CSF index first: state 1 (0, 0.8, 0.6), state 2 (0.6, 0, 0.8).
    std::vector<double> coef = {0.0, 0.8, 0.6, 0.6, 0.0, 0.8};
    MqCsfTables tables() const {
        MqCsfTables t;
        t.nact = 3, t.nspmax = 2, t.nconf = 3, t.ncsf = 3, t.nst = 2;
        t.occ = occ.data(), t.spin = spin.data(), t.start = start.data(), t.coef = coef.data();
        return t;
    }
};

TEST_F(MqSavcsf, RecordsWeightsAndWords) {
    const Space sp;
    struct Case {
        const char* what;
        double thresh;
        int nosym;
        bool abelian;
        int saved;
        std::vector<uint32_t> words;
    };
    // The open-shell CSF is B1 x A1 = B1; the closed shells are A1. State 1 is A1 alone, state 2
    // A1 (64%) and B1 (36%): irreps 1 and 3 pack to 16 + 3 = 19.
    const Case cases[] = {
        {"threshold keeps two", 0.7, 0, true, 2, {1, 19}},
        {"NOSYM=2 keeps every CSF", 0.7, 2, true, 3, {1, 19}},
        {"not Abelian: no words", 0.0, 0, false, 3, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seqrew(17);
        const MqSavedCsfs r = savcsf(17, sp.tables(), 1, 2, c.thresh, c.nosym, c.abelian, 4, 1e-4, false);
        EXPECT_EQ(r.saved, c.saved);
        EXPECT_EQ(r.words, c.words);
        if (c.abelian) {
            EXPECT_NEAR(r.weight[0 + 4 * 1], 0.64, 1e-14);  // A1 of state 2
            EXPECT_NEAR(r.weight[2 + 4 * 1], 0.36, 1e-14);  // B1 of state 2
            EXPECT_NEAR(r.weight[0], 1.0, 1e-14);
        }
    }
    // The records of the last case, every CSF: open shells, steps and occupations in orbital
    // order, the coefficients of both states.
    seqrew(17);
    struct Want {
        int32_t jopen;
        std::vector<int32_t> steps, occ;
        std::vector<double> coef;
    };
    const Want wants[] = {{2, {2, 1, 3}, {1, 0, 1}, {0.0, 0.6}},
                          {0, {4, 1, 1}, {2, 0, 0}, {0.8, 0.0}},
                          {0, {1, 1, 4}, {0, 0, 2}, {0.6, 0.8}}};
    for (const Want& w : wants) {
        SoCsfRecord rec;
        ASSERT_TRUE(read_so_csf(17, 3, 2, rec));
        EXPECT_EQ(rec.jopen, w.jopen);
        EXPECT_EQ(rec.steps, w.steps);
        EXPECT_EQ(rec.occ, w.occ);
        EXPECT_EQ(rec.coef, w.coef);
    }
}

TEST(MqReadcen, EnergyGroup) {
    ENDPAUSE = 0;
    PAR.maswrk = 1;
    const int ir = IOFILE.ir;
    std::vector<double> e(3, 0.0);
    bind_card_text(ir, " $CONTRL $END\n $ENERGY\n    1 -1.1000000000000000E+01\n    2 -5.0000000000000000E-01\n"
                       "    3  2.5000000000000000E-01\n");
    EXPECT_TRUE(readcen(ir, 3, e.data()));
    EXPECT_EQ(e, (std::vector<double>{-11.0, -0.5, 0.25}));
    bind_card_text(ir, " $CONTRL $END\n");
    EXPECT_FALSE(readcen(ir, 3, e.data()));
    // Fewer cards than orbitals stops the run.
    bind_card_text(ir, " $ENERGY\n    1 -1.1000000000000000E+01\n");
    EXPECT_EXIT(readcen(ir, 3, e.data()), ::testing::ExitedWithCode(911 & 255), "");
    unbind_card_text(ir);
}

}  // namespace
}  // namespace korvid
