// The core-potential input: what it stores for each atom, the pool it shares between atoms of one
// potential name, the charges and counts it lowers, and the table sizes it sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/ecp.h"
#include "core/format.h"
#include "core/run.h"
#include "core/tests/scratch_dir.h"
#include "input/cardio.h"
#include "input/cards.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/ecp.h"
#include "integrals/tests/shell_fixture.h"

namespace korvid {
namespace {

using testing_shells::Atom;

class EcpInput : public ::testing::Test {
  protected:
    void SetUp() override {
        OUTPUT = Output{};
        RUNOPT = Runopt{};
        CTLOPT = Ctlopt{};
        INTRFC = Intrfc{};
        PAR = Par{};
        out_ = std::tmpfile();
        set_unit_stream(6, out_);
        reset_card_reader();
        // A dictionary file for the angular records of the set-up.
        dir_ = scratch_.path();
        setenv("DICTNRY", (dir_ + "/job.F10").c_str(), 1);
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
    }
    void TearDown() override {
        closda("DELETE");
        set_unit_stream(6, stdout);
        std::fclose(out_);
        unbind_card_text(5);
        reset_card_reader();
    }
    // Atoms with an s and a p shell on the first (basis up to p), electrons of the neutral molecule.
    void molecule(const std::vector<Atom>& atoms, int kind, const std::string& ecp = "") {
        testing_shells::build(atoms, {{1, 1, {1.0}, {1.0}, {}}, {1, 2, {0.5}, {1.0}, {}}});
        int ne = 0;
        for (const Atom& a : atoms) ne += int(a.z);
        INFOA.ne = ne, INFOA.na = (ne + 1) / 2, INFOA.nb = ne / 2;
        CTLOPT.ecpcod = kind;
        bind_card_text(5, " $CONTRL $END\n" + ecp);
        // Each input step writes its angular records to a new dictionary.
        closda("DELETE");
        IOFILE = Iofile{};
        DAIOLN = Daioln{};
        openda(0);
        ecppar();
    }
    std::string output() {
        std::fflush(out_);
        std::rewind(out_);
        std::string s;
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, k);
        return s;
    }
    std::FILE* out_ = nullptr;
    testing_util::ScratchDir scratch_{"korvid-ecpin-"};
    std::string dir_;
};

TEST_F(EcpInput, NoneLeavesEveryAtomFlagged) {
    ECP2.nonpot[2] = 0, ECP2.izcore[2] = 10, ECP2.lmax[2] = 3;  // left over from an earlier run
    molecule({{8, 0, 0, 0}, {17, 0, 0, 3}}, 0);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(ECP2.nonpot[i], 1);
        EXPECT_EQ(ECP2.izcore[i], 0);
        EXPECT_EQ(ECP2.lmax[i], 0);
    }
    EXPECT_EQ(INFOA.zan[2], 17.0);
    EXPECT_EQ(INFOA.ne, 25);
    EXPECT_EQ(output(), "");
}

TEST_F(EcpInput, SbkjcCarbonsShareOnePotential) {
    molecule({{6, 0, 0, 0}, {1, 0, 0, 2}, {6, 0, 0, 3}}, 2);
    EXPECT_EQ(ECP2.nonpot[2], 1);
    EXPECT_EQ(ECP2.lmax[1], 1);
    EXPECT_EQ(ECP2.izcore[3], 2);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(ECP2.kfirst[3][k], ECP2.kfirst[1][k]);
        EXPECT_EQ(ECP2.klast[3][k], ECP2.klast[1][k]);
    }
    EXPECT_EQ(ECP2.kfirst[1][1], 1);
    EXPECT_EQ(ECP2.klast[1][2], 3);  // three terms in the pool
    EXPECT_DOUBLE_EQ(ECP2.clp[1], -0.89371);
    EXPECT_EQ(INFOA.zan[1], 4.0);
    EXPECT_EQ(INFOA.ne, 13 - 4);
    const std::string out = output();
    EXPECT_NE(out.find(" PARAMETERS FOR \"SBKJC- 6\" ON ATOM    3 ARE THE SAME AS ATOM   1"), std::string::npos);
    EXPECT_NE(out.find(" THE ECP RUN REMOVES    4 CORE ELECTRONS, AND THE SAME NUMBER OF PROTONS."), std::string::npos);
}

TEST_F(EcpInput, BuiltInCoreSizesAndComponents) {
    struct Case {
        int z, kind, core, lmax, nterms;
    };
    // Lanthanum has 5 components with 46 core electrons; potassium 18 core electrons and scandium
    // only 10 under SBKJC; HW sodium 10, zinc 18.
    const Case cases[] = {{57, 2, 46, 4, 11}, {19, 2, 18, 2, 5}, {21, 2, 10, 2, 6},
                          {11, 3, 10, 2, 16}, {30, 3, 18, 3, 18}, {53, 3, 46, 3, 20}};
    for (const Case& c : cases) {
        molecule({{double(c.z), 0, 0, 0}}, c.kind);
        EXPECT_EQ(ECP2.izcore[1], c.core) << c.z;
        EXPECT_EQ(ECP2.lmax[1], c.lmax) << c.z;
        EXPECT_EQ(ECP2.klast[1][c.lmax + 1], c.nterms) << c.z;
        EXPECT_EQ(INFOA.zan[1], double(c.z - c.core)) << c.z;
        EXPECT_EQ(ECPDIM.lmaxmx, c.lmax);
    }
    // Lanthanum's f projector, the last of its terms.
    molecule({{57, 0, 0, 0}}, 2);
    EXPECT_DOUBLE_EQ(ECP2.clp[11], -14.43101);
    EXPECT_EQ(ECP2.nlp[11], 1);
    EXPECT_DOUBLE_EQ(ECP2.zlp[11], 10.06608);
}

TEST_F(EcpInput, ReadChargesCountsAndReuse) {
    // Chlorine with 10 core electrons, then one with 9 (odd), then a reused name whose card
    // asks for other values: it takes the first atom's.
    const std::string ecp = " $ECP\nCL-A GEN 10 1\n1\n-1.5 1 2.0\n1\n3.0 0 1.1\n"
                            "CL-B GEN 9 0\n2\n-1.0 1 2.0\n0.5 2 1.0\n"
                            "CL-A GEN 5 4\n $END\n";
    molecule({{17, 0, 0, 0}, {17, 0, 0, 4}, {17, 0, 4, 0}}, 1, ecp);
    EXPECT_EQ(INFOA.zan[1], 7.0);
    EXPECT_EQ(INFOA.zan[2], 8.0);
    EXPECT_EQ(ECP2.lmax[3], 1);
    EXPECT_EQ(ECP2.izcore[3], 10);
    EXPECT_EQ(INFOA.zan[3], 7.0);
    EXPECT_EQ(INFOA.ne, 51 - 29);
    EXPECT_EQ(INFOA.na, 26 - 5 - 4 - 5);
    EXPECT_EQ(INFOA.nb, 25 - 5 - 4 - 5);
    EXPECT_EQ(ECP2.klast[2][1], 4);  // 2 + 2 terms; the reused one adds none
    EXPECT_EQ(ECP2.kfirst[3][2], 2);
}

TEST_F(EcpInput, ReadSbkIsSbkjc) {
    molecule({{14, 0, 0, 0}}, 2);
    const Ecp2 builtin = ECP2;
    molecule({{14, 0, 0, 0}}, 1, " $ECP\nSI SBK 0 0\n $END\n");
    EXPECT_EQ(ECP2.lmax[1], builtin.lmax[1]);
    EXPECT_EQ(ECP2.izcore[1], builtin.izcore[1]);
    for (int k = 1; k <= builtin.klast[1][builtin.lmax[1] + 1]; ++k) {
        EXPECT_EQ(ECP2.clp[k], builtin.clp[k]);
        EXPECT_EQ(ECP2.zlp[k], builtin.zlp[k]);
        EXPECT_EQ(ECP2.nlp[k], builtin.nlp[k]);
    }
}

TEST_F(EcpInput, FourHundredTermsFit) {
    std::string ecp = " $ECP\n";
    for (int a = 0; a < 2; ++a) {
        ecp += "X" + std::to_string(a) + " GEN 0 0\n200\n";
        for (int t = 0; t < 200; ++t) ecp += "-0.1 2 " + std::to_string(1.0 + t) + "\n";
    }
    molecule({{1, 0, 0, 0}, {1, 0, 0, 2}}, 1, ecp + " $END\n");
    EXPECT_EQ(ECP2.klast[2][1], 400);
    EXPECT_DOUBLE_EQ(ECP2.zlp[400], 200.0);
}

TEST_F(EcpInput, TableSizes) {
    // s and p basis, LMAX 2, energy run (a check run: the capacities stay in words 1 and 2).
    RUNOPT.exetyp = Word8("CHECK");
    molecule({{11, 0, 0, 0}}, 2);
    EXPECT_EQ(ECPDIM.kmax, 2);
    EXPECT_EQ(ECPDIM.mono, 4);
    EXPECT_EQ(ECPDIM.lptr1, 11);
    EXPECT_EQ(ECPDIM.dsize, 16);
    EXPECT_EQ(ECPDIM.lptr2, 17);
    EXPECT_EQ(ECPDIM.ncode1, 8520);
    EXPECT_EQ(ECPDIM.ncode2, 3424);
    // The same in a Hessian check run: K = 4, M = 20.
    RUNOPT.runtyp = Word8("HESSIAN");
    molecule({{11, 0, 0, 0}}, 2);
    EXPECT_EQ(ECPDIM.kmax, 4);
    EXPECT_EQ(ECPDIM.lptr1, 211);
}

TEST_F(EcpInput, AngularRecordsOnlyOutsideCheckRuns) {
    // A check run sizes the tables and writes none of records 90 to 93.
    RUNOPT.exetyp = Word8("CHECK");
    molecule({{11, 0, 0, 0}, {17, 0, 0, 4.2}}, 2);
    for (int r = 90; r <= 93; ++r) EXPECT_EQ(IOFILE.ioda[r], -1) << r;
    EXPECT_FALSE(ECPDIM.records);
    EXPECT_EQ(output().find("ECP ANGULAR INTS"), std::string::npos);
    // A real run writes them with the counts built, and they read back as built.
    RUNOPT.exetyp = Word8("RUN");
    molecule({{11, 0, 0, 0}, {17, 0, 0, 4.2}}, 2);
    ASSERT_TRUE(ECPDIM.records);
    for (int r = 90; r <= 93; ++r) EXPECT_NE(IOFILE.ioda[r], -1) << r;
    EXPECT_NE(output().find("ECP ANGULAR INTS......... "), std::string::npos);
    EcpCodes want;
    eccodr(want, ECPDIM.kmax, ECPDIM.lmaxmx, 0);
    EXPECT_EQ(ECPDIM.ncode1, int(want.c1.size()));
    EXPECT_EQ(ECPDIM.ncode2, int(want.c2.size()));
    EXPECT_LT(ECPDIM.ncode1, 8520);
    // Odd counts and index lengths, so the packing of two integers per word is exercised.
    const EcpCodes& got = ecp_read_codes();
    EXPECT_EQ(got.c1, want.c1);
    EXPECT_EQ(got.code1, want.code1);
    EXPECT_EQ(got.c2, want.c2);
    EXPECT_EQ(got.code2, want.code2);
    EXPECT_EQ(std::vector<int32_t>(got.idx1.begin() + 1, got.idx1.begin() + 1 + ECPDIM.lptr1),
              std::vector<int32_t>(want.idx1.begin() + 1, want.idx1.begin() + 1 + ECPDIM.lptr1));
    EXPECT_EQ(std::vector<int32_t>(got.idx2.begin() + 1, got.idx2.begin() + 1 + ECPDIM.lptr2),
              std::vector<int32_t>(want.idx2.begin() + 1, want.idx2.begin() + 1 + ECPDIM.lptr2));
    EXPECT_EQ(got.dcoef4, want.dcoef4);
    ecp_use_codes(nullptr);
}

}  // namespace
}  // namespace korvid
