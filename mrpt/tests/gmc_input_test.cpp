// The GMCPT group: defaults and derived counts, the spin-orbital order, the determinant cards,
// the printed block and the input stops.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "mrpt/tests/gmc_fixture.h"

namespace korvid {
namespace {

using testing_gmc::GmcFixture;

class GmcInput : public GmcFixture {};

// One deck with its expected results. nmocor_slot is compared with OSGLOBAL.ndoc; nst, nmax and
// nsolut with OSGMCPT; the other expected values with OSGLOBAL.
struct CountCase {
    const char* what;
    std::string group;
    int ncore_det, nact_det;  // the $DET counts the defaults start from
    int nmodoc, nmocor_slot, nmoact, nelact, nsz2, kszdoe, nst, nmax, nsolut;
};

// Each doubly occupied or frozen orbital takes two electrons: by default 10 - 2*2 = 6 stay active,
// with NMOFZC=1 it is 10 - 2*(1+1) = 6, and with NMOCOR=3 it is 10 - 2*3 = 4. nst counts the
// nonzero KSTATE entries and nmax is the position of the last one, so 0,0,1 gives 1 and 3.
// NSOLUT=2 with state 4 wanted is raised to 4.
TEST_F(GmcInput, CoreCountsSpinAndStates) {
    // Ten orbitals, ten electrons, no atoms (no chemical core).
    const std::vector<CountCase> cases = {
        {"defaults from $DET", " $GMCPT REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2, 4, 6, 0, 0, 1, 1, 5},
        {"NMOFZC shifts the doubly occupied count", " $GMCPT NMOFZC=1 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4,
         1, 1, 4, 6, 0, 0, 1, 1, 5},
        {"NMOCOR overrides NMODOC", " $GMCPT NMOCOR=3 NMODOC=1 NMOACT=3 REFTYP=ORMAS NSPACE=1 MSTART(1)=4 $END\n", 2, 4,
         3, 3, 3, 4, 0, 0, 1, 1, 5},
        {"SZ=0.5 gives 2Sz 1", " $GMCPT SZ=0.5 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2, 4, 6, 1, 1, 1, 1,
         5},
        {"MULT=3 without SZ", " $GMCPT MULT=3 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2, 4, 6, 2, 1, 1, 1,
         5},
        {"KSTATE=0,0,1", " $GMCPT KSTATE(1)=0,0,1 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2, 4, 6, 0, 0, 1,
         3, 6},
        {"KSTATE=1,1", " $GMCPT KSTATE(1)=1,1 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2, 4, 6, 0, 0, 2, 2,
         5},
        {"KSTATE=1,1 KNOSPN", " $GMCPT KSTATE(1)=1,1 KNOSPN=.T. REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2,
         4, 6, 0, 0, 2, 2, 2},
        {"NSOLUT below the highest state",
         " $GMCPT KSTATE(1)=0,0,0,1 NSOLUT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 2, 4, 2, 2, 4, 6, 0, 0, 1, 4,
         4},
    };
    for (const CountCase& c : cases) {
        molecule({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10);
        // The $DET counts must be set again for every case, because the read overwrites them with
        // its own core and active counts, as the checks below show.
        DETWFN.ncore = c.ncore_det;
        DETWFN.nact = c.nact_det;
        read(c.group, 0);
        EXPECT_EQ(OSGLOBAL.nmodoc, c.nmodoc) << c.what;
        EXPECT_EQ(OSGLOBAL.ndoc, c.nmocor_slot) << c.what;
        EXPECT_EQ(OSGLOBAL.nmoact, c.nmoact) << c.what;
        EXPECT_EQ(OSGLOBAL.nelact, c.nelact) << c.what;
        EXPECT_EQ(OSGLOBAL.nsz2, c.nsz2) << c.what;
        EXPECT_EQ(OSGLOBAL.kszdoe, c.kszdoe) << c.what;
        EXPECT_EQ(OSGMCPT.nst, c.nst) << c.what;
        EXPECT_EQ(OSGMCPT.nmax, c.nmax) << c.what;
        EXPECT_EQ(OSGMCPT.nsolut, c.nsolut) << c.what;
        // The external orbitals are what remains: 10 - 0 - 2 - 4 = 4 for the defaults, and 10 - 1
        // - 1 - 4 = 4 with one frozen orbital.
        EXPECT_EQ(OSGLOBAL.next, 10 - OSGLOBAL.nmofzc - c.nmodoc - c.nmoact) << c.what;
        // What the determinant code and the MCSCF see.
        EXPECT_EQ(DETWFN.ncore, OSGLOBAL.nmofzc + c.nmodoc) << c.what;
        // The determinant code sees frozen and doubly occupied orbitals as one core. With NMOFZC=1
        // that is 1 + 1 = 2, and norbst is 2 + 4 = 6.
        EXPECT_EQ(DETWFN.ncstr, DETWFN.ncore) << c.what;
        EXPECT_EQ(DETWFN.nact, c.nmoact) << c.what;
        EXPECT_EQ(DETWFN.norbst, DETWFN.ncore + c.nmoact) << c.what;
        EXPECT_EQ(DETWFN.nalact, c.nmoact) << c.what;
    }
}

// KSTATE=1,0,1 selects roots 1 and 3, so the 5.0 of root 2 is ignored. The sum is 1 + 3 = 4 and
// the weights become 0.25 and 0.75. They are packed into slots 1 and 2, while kstate stays indexed
// by root.
TEST_F(GmcInput, WeightsAreNormalisedOverTheTargetStates) {
    molecule({1, 1, 1, 1, 1, 1}, 6);
    read(" $GMCPT NMOCOR=1 NMOACT=4 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 KSTATE(1)=1,0,1 WSTATE(1)=1.0,5.0,3.0 $END\n", 0);
    EXPECT_EQ(OSGMCPT.nst, 2);
    EXPECT_DOUBLE_EQ(OSGMCPT.wstate[1], 0.25);
    EXPECT_DOUBLE_EQ(OSGMCPT.wstate[2], 0.75);
    EXPECT_DOUBLE_EQ(DETWFN.wstsum, 4.0);
    EXPECT_EQ(OSGMCPT.kstate[1], 1);
    EXPECT_EQ(OSGMCPT.kstate[2], 0);
    EXPECT_EQ(OSGMCPT.kstate[3], 1);
}

TEST_F(GmcInput, SubspacesAndSpinOrbitalOrderByReferenceType) {
    // Twelve orbitals: 1 core, 9 active. Subspaces 2-4, 5-7, 8-10 (orbital numbers of the molecule).
    molecule({1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, 10);
    // With orbital 1 as core, the starts 2, 4 and 7 cut the active orbitals into 2-3, 4-6 and
    // 7-10, that is 2, 3 and 4 orbitals with two spin orbitals each.
    read(" $GMCPT NMOCOR=1 NMOACT=9 REFTYP=RAS MSTART(1)=2,4,7 NEXCIT=2 $END\n", 0);
    // RAS windows: 4 spin orbitals in RAS1, 6 in RAS2, 8 in RAS3, eight electrons.
    EXPECT_EQ(OSGMCPT.nspace, 3);
    EXPECT_EQ(OSGMCPT.s[1], 4);
    EXPECT_EQ(OSGMCPT.s[2], 6);
    EXPECT_EQ(OSGMCPT.s[3], 8);
    EXPECT_EQ(OSGLOBAL.nelact, 8);
    // NEXCIT=2 lets two electrons leave RAS1, so its minimum is 4 - 2 = 2, and lets at most two
    // enter RAS3. RAS2 must then hold at least 8 - 4 - 2 = 2 electrons and can hold its full 6.
    EXPECT_EQ((std::vector<int>{OSGMCPT.mine[1], OSGMCPT.mine[2], OSGMCPT.mine[3]}), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ((std::vector<int>{OSGMCPT.maxe[1], OSGMCPT.maxe[2], OSGMCPT.maxe[3]}), (std::vector<int>{4, 6, 2}));
    // ORMAS and RAS: alpha then beta within each subspace.
    const std::vector<int> ras = {1, 1, 2, 2, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2};
    // mospn is 1 for alpha and 2 for beta. The blocks are 2+2, 3+3 and 4+4 long.
    for (int i = 1; i <= 18; ++i) EXPECT_EQ(OSSOMO.mospn[size_t(i)], ras[size_t(i - 1)]) << i;
    // Spin orbital 5 is the alpha one of active orbital 3 (molecular orbital 4, irrep 4 -> 3).
    EXPECT_EQ(OSSOMO.orb[5], 3);
    EXPECT_EQ(OSSOMO.sym[5], 3);
    // map goes the other way, from spin and active orbital to spin orbital. Beta of active orbital
    // 3 follows the 4 spin orbitals of RAS1 and the 3 alpha ones of RAS2, which makes it number 8.
    EXPECT_EQ(OSSOMO.map[2][3], 8);

    // MRVX alternates alpha and beta orbital by orbital; KFORB=.F. clears every KSFORB.
    read(" $GMCPT NMOCOR=1 NMOACT=9 REFTYP=MRVX NSPACE=3 MSTART(1)=2,4,7 KFORB=.F. KSFORB=.T. $END\n", 0);
    for (int i = 1; i <= 18; ++i) EXPECT_EQ(OSSOMO.mospn[size_t(i)], i % 2 == 1 ? 1 : 2) << i;
    // In alternating order, active orbital 2 owns spin orbitals 3 and 4, whatever the subspace
    // limits are.
    EXPECT_EQ(OSSOMO.orb[4], 2);
    EXPECT_EQ(OSGMCPT.ksforb[1], 0);
    read(" $GMCPT NMOCOR=1 NMOACT=9 REFTYP=MRXOS NSPACE=3 MSTART(1)=2,4,7 KSFORB=.T. $END\n", 0);
    // The single KSFORB value fills the first subspace only; the others stay at 0.
    EXPECT_EQ((std::vector<int>{OSGMCPT.ksforb[1], OSGMCPT.ksforb[2], OSGMCPT.ksforb[3]}), (std::vector<int>{1, 0, 0}));
    // This deck has no NEXCIT, and the 2 of the first deck must not carry over.
    EXPECT_EQ(OSGMCPT.nexcit, 0);
}

TEST_F(GmcInput, MrxSubspacesFromTheParents) {
    // Six active orbitals; both parents fill orbitals 1 and 2 and leave orbitals 5 and 6 empty.
    molecule({1, 1, 1, 1, 1, 1, 1}, 8);
    // No REFTYP or MSTART is given, so the subspaces have to come from the $PDET cards. The core
    // takes 2 of the 8 electrons, which leaves 6, the three pairs on each card.
    read(" $GMCPT NMOCOR=1 NMOACT=6 NPDET=2 NEXCIT=1 $END\n $PDET\n 222000\n 220200\n $END\n", 0);
    // Orbitals 3 and 4 are filled in one parent and empty in the other, so they form the middle
    // subspace. Each subspace has two orbitals and hence four spin orbitals.
    EXPECT_EQ(OSGMCPT.nspace, 3);
    EXPECT_EQ(OSGMCPT.s[1], 4);
    EXPECT_EQ(OSGMCPT.s[2], 4);
    EXPECT_EQ(OSGMCPT.s[3], 4);
    // Blocks in subspaces 1 and 3, alternating in 2.
    const std::vector<int> order = {1, 1, 2, 2, 1, 2, 1, 2, 1, 1, 2, 2};
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(OSSOMO.mospn[size_t(i)], order[size_t(i - 1)]) << i;
    // The cards were in orbital notation.
    EXPECT_EQ(OSGMCPT.notation, 1);
}

TEST_F(GmcInput, CardNotationIsFixedByTheFirstCard) {
    molecule({1, 1, 1, 1, 1, 1, 1}, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=MRVX NSPACE=1 MSTART(1)=2 $END\n", 0);
    std::vector<int32_t> occ(12);
    bind_card_text(5, "   22+-00\n 200000\n");
    // A notation of -1 means undecided: the next card read settles it, and later cards keep it
    // until it is reset.
    OSGMCPT.notation = -1;
    // Leading blanks on the card are skipped. A 2 sets both spins, + alpha only and - beta only,
    // so 22+-00 becomes the pairs 11 11 10 01 00 00.
    os_read_string(occ.data());
    EXPECT_EQ(OSGMCPT.notation, 1);
    // MRVX order alternates: orbital k is spin orbitals 2k-1 (alpha) and 2k (beta).
    EXPECT_EQ(occ, (std::vector<int32_t>{1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(os_string_text(occ.data()), "22+-00");
    os_read_string(occ.data());
    EXPECT_EQ(occ, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A "1" among the first NMOACT characters fixes spin-orbital notation for later cards too.
    bind_card_text(5, " 110100000000\n 2200000000\n");
    // Without this reset the next card would still be read in the orbital notation fixed above.
    OSGMCPT.notation = -1;
    os_read_string(occ.data());
    EXPECT_EQ(OSGMCPT.notation, 0);
    EXPECT_EQ(occ, (std::vector<int32_t>{1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    os_read_string(occ.data());
    // This card has no 1, yet it is read as spin orbitals because the card before it fixed that.
    // Its digits are stored as they stand, and the two positions missing from the ten-character
    // card are 0.
    EXPECT_EQ(occ, (std::vector<int32_t>{2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The text shows occupation only, so a stored 2 is also written as 1.
    EXPECT_EQ(os_string_text(occ.data()), "110000000000");
}

TEST_F(GmcInput, ParameterBlockAndDeterminantLines) {
    // Orbital 1 is core and 2-6 are active, so the symmetry line must read 12134, the irreps of
    // those five orbitals. Orbital 7 is the one virtual.
    molecule({1, 1, 2, 1, 3, 4, 1}, 8);
    read(" $GMCPT NMOCOR=1 NMOACT=5 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 KSTATE(1)=1,0,1 $END\n", 1);
    const std::string out = output();
    EXPECT_NE(out.find("     -------------------------------------------------\n"
                       "     GMC-PT/GMC-QDPT or general MCSCF input parameters\n"
                       "     -------------------------------------------------\n"
                       " # of frozen core orbs. =         0 ->         0\n"
                       " # of doubly occ. orbs. =         1\n"
                       " # of active      orbs. =         5\n"
                       " # of virtual     orbs. =         1\n"
                       " # of active electrons  =         6\n"
                       " # of states in CI      =         2\n"
                       " Highest state in CI    =         3\n"
                       " kstate =  1 0 1\n"
                       " avecoe =  0.500 0.500\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" <<<Act. MO sym.: 12134\n"), std::string::npos) << out;
    // No determinant card has been read in this test, so the notation that os_print_string uses is
    // set by hand.
    OSGMCPT.notation = 1;
    // With one ORMAS subspace the five alpha spin orbitals come before the five beta ones. Alpha 1
    // and 2 with beta 1 and 3 give 2+-00.
    std::vector<int32_t> occ = {1, 1, 0, 0, 0, 1, 0, 1, 0, 0};
    os_print_string(7, -0.25, occ.data(), 0);
    // The last argument 1 leaves the coefficient out of the line; with 0 it is printed.
    os_print_string(12, 0.0, occ.data(), 1);
    // The text still starts with the parameter block from the read, hence a search and not a
    // comparison of the whole.
    const std::string lines = output();
    EXPECT_NE(lines.find("        7   -0.250000  2+-00\n       12    2+-00\n"), std::string::npos) << lines;
}

TEST_F(GmcInput, WeightRangeByIwgt) {
    molecule({1, 1, 1, 1, 1, 1}, 6);
    // Two doubly occupied, two active, two external orbitals.
    struct Case {
        int iwgt;
        std::array<int32_t, 3> rwgt;
    };
    for (const Case& c : {Case{1, {4, 3, 6}}, Case{-1, {2, 1, 2}}, Case{0, {0, 1, 0}}}) {
        read(" $GMCPT NMOCOR=2 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 IWGT=" + std::to_string(c.iwgt) + " $END\n",
             0);
        // IWGT=1 gives 4 = 2 + 2, the last active orbital, then 3, the first active one, and 6,
        // the last of all. For IWGT=0 the values 0, 1, 0 put the upper ends below the lower one,
        // so nothing is covered.
        EXPECT_EQ(OSGLOBAL.rwgt, c.rwgt) << c.iwgt;
    }
}

TEST_F(GmcInput, Stops) {
    molecule({1, 1, 1, 1, 1, 1}, 6);
    // The exit checks match only what the child process writes to stderr, so unit 6 has to go
    // there. TearDown sets it back to stdout.
    set_unit_stream(6, stderr);
    // An exit status keeps the low eight bits, so 911 arrives as 143. Each read runs in a child
    // process, which leaves the records of this process, and so the six-orbital molecule,
    // unchanged for the next case. The pattern is a regular expression, hence the escaped stars.
    EXPECT_EXIT(read(" $MCSCF CISTEP=GMCCI $END\n", 0), ::testing::ExitedWithCode(911 & 255),
                "\\*\\*\\* Error reading GMCPT input group \\*\\*\\*");
    // Two active orbitals give four spin orbitals; this MOSPN marks three as alpha and one as
    // beta.
    EXPECT_EXIT(read(" $GMCPT NMOCOR=1 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 MOSPN(1)=1,1,1,2 $END\n", 0),
                ::testing::ExitedWithCode(911 & 255),
                "Numbers of alpha and beta spin-orbitals are not equal.\n # of alpha orbs. =         3  # of "
                "beta orbs. =         1");
    // A word outside the five leaves every spin orbital beta.
    EXPECT_EXIT(read(" $GMCPT NMOCOR=1 NMOACT=2 REFTYP=CAS $END\n", 0), ::testing::ExitedWithCode(911 & 255),
                "# of alpha orbs. =         0  # of beta orbs. =         4");
    // More orbitals than the molecule has, a doubly occupied count left negative by an absent
    // $DET, more electrons than the active spin orbitals.
    EXPECT_EXIT(read(" $GMCPT NMOCOR=1 NMOACT=6 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 $END\n", 0),
                ::testing::ExitedWithCode(911 & 255),
                "Inconsistent orbital counts.\n nmofzc =         0  nmodoc =         1  nmoact =         6  nmofzv =  "
                "       0  # of MOs =         6");
    // No $DET count is set, so the doubly occupied default is 0 - 1 = -1. The total 1 - 1 + 2 = 2
    // would fit in six orbitals, so only the negative count can cause the stop.
    EXPECT_EXIT(read(" $GMCPT NMOFZC=1 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 $END\n", 0),
                ::testing::ExitedWithCode(911 & 255), "nmofzc =         1  nmodoc =        -1");
    // Without core orbitals all six electrons are active, but two orbitals hold only four.
    EXPECT_EXIT(read(" $GMCPT NMOCOR=0 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=1 $END\n", 0),
                ::testing::ExitedWithCode(911 & 255),
                "Inconsistent active electron count.\n nelact =         6  nmoact =         2");
    // The weight analysis has no orbital range for other IWGT values.
    for (int iwgt : {2, -2})
        EXPECT_EXIT(
            read(" $GMCPT NMOCOR=1 NMOACT=2 REFTYP=ORMAS NSPACE=1 MSTART(1)=2 IWGT=" + std::to_string(iwgt) + " $END\n",
                 0),
            ::testing::ExitedWithCode(911 & 255),
            "IWGT must be -1, 0 or 1: iwgt =" + std::string(10 - std::to_string(iwgt).size(), ' ') +
                std::to_string(iwgt));
    // Forty orbitals leave room for 2 + 33 = 35, and the 40 - 4 = 36 active electrons fit in 66
    // spin orbitals, so only the limit of 32 active orbitals is exceeded.
    molecule(std::vector<int>(40, 1), 40);
    EXPECT_EXIT(read(" $GMCPT NMOCOR=2 NMOACT=33 REFTYP=ORMAS NSPACE=1 MSTART(1)=3 $END\n", 0),
                ::testing::ExitedWithCode(911 & 255), "Too many active orbitals: at most  32 are allowed.");
}

}  // namespace
}  // namespace korvid
