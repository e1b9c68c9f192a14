// $DFT reading and the functional catalogue: grid defaults, coarse grids, every refusal, the
// named rows and the splitting rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "input/contrl.h"
#include "input/off_forms.h"
#include "input/tests/harness.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

using namespace korvid;
using korvid::test::Capture;
using korvid::test::use_deck;

namespace {

// Puts the option globals back to their defaults, because dftinp leaves its results in globals and
// one case would otherwise leak into the next. DFTPAR, CM05 and CM06 are not touched here, so a
// test that checks them relies on dftinp writing them or clears them itself.
void reset(const char* dfttyp, const char* scftyp = "RHF") {
    WFNOPT = Wfnopt{};
    WFNOPT.dfttyp = Word8(dfttyp);
    WFNOPT.scftyp = Word8(scftyp);
    RUNOPT = Runopt{};
    FMOINF.nfg = 0;
    OPTSCF = Optscf{};
    SCFLINKS = ScfLinks{};
    DFGRID = Dfgrid{};
    DFLEB = Dfleb{};
    DFTEXC = Dftexc{};
    NLRC = Nlrc{};
    METGGA = Metgga{};
    PAR.maswrk = 1;
    ENDPAUSE = 0;
    IOFILE.ir = 5;
    // Unit 6 is the one that refuse() redirects to stderr, so the two must keep the same number.
    IOFILE.iw = 6;
}

// Runs dftinp on a one-group deck and returns what it printed; the options it set are then checked
// in the globals. The capture opens after the deck is in place, so the text covers the dftinp call
// alone.
std::string read(const char* dfttyp, const std::string& group, const char* scftyp = "RHF",
                 const std::function<void()>& setup = nullptr) {
    reset(dfttyp, scftyp);
    // Runs after reset(), which would wipe the run type or fragment count that a case sets here,
    // and before dftinp, which has to see them.
    if (setup) setup();
    // An empty group still gives a deck of one blank line.
    use_deck(group + "\n");
    Capture cap;
    dftinp(Word8("NONE"));
    return cap.text();
}

// Plain Hartree-Fock: the exact exchange keeps its full weight of 1.0 and the grid and DFT
// switches stay at 0.
TEST(DftInput, NoFunctional) {
    const std::string out = read("NONE", "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(DFTPAR.hfxfrc, 1.0);
    EXPECT_EQ(DFTPAR.gfkind, 0.0);
    EXPECT_EQ(DFGRID.gridon, 0);
    EXPECT_EQ(SCFLINKS.dft, 0);
}

TEST(DftInput, GridSizes) {
    struct Case {
        const char* name;
        const char* group;
        std::function<void()> setup;
        // Expected fine grid first, then the coarse grid with the 0 suffix. In each row a grid has
        // either a Lebedev size or a theta/phi pair, and the unused kind is 0; SG-1 has neither.
        int nrad, nleb, nthe, nphi, nrad0, nleb0, nthe0, nphi0;
        bool warning;
    };
    // With nothing given, the fine grid is 96 x 302 and the coarse one 24 x 110. NLEB=86 lies
    // below 110, so the coarse grid takes 86 as well. The Hessian run gets a coarse grid equal to
    // the fine one. NPHI=20 is not twice NTHE=12, which brings the warning but leaves the 20 in
    // place.
    const Case cases[] = {
        {"defaults", "", nullptr, 96, 302, 0, 0, 24, 110, 0, 0, false},
        {"polar", " $DFT NTHE=12 NPHI=24 $END", nullptr, 96, 0, 12, 24, 24, 0, 8, 16, false},
        {"polar, odd shape", " $DFT NTHE=12 NPHI=20 $END", nullptr, 96, 0, 12, 20, 24, 0, 8, 16, true},
        {"hessian keeps one grid", " $DFT NRAD=128 NLEB=590 $END", [] { RUNOPT.runtyp = Word8("HESSIAN"); }, 128,
         590, 0, 0, 128, 590, 0, 0, false},
        {"small Lebedev is its own coarse grid", " $DFT NRAD=40 NLEB=86 $END", nullptr, 40, 86, 0, 0, 24, 86, 0, 0,
         false},
        {"SG-1 clears the angular sizes", " $DFT SG1=.T. NLEB=302 $END", nullptr, 96, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = read("B3LYP", c.group, "RHF", c.setup);
        EXPECT_EQ(DFGRID.nrad, c.nrad);
        EXPECT_EQ(DFLEB.nleb[1], c.nleb);
        EXPECT_EQ(DFGRID.nthe, c.nthe);
        EXPECT_EQ(DFGRID.nphi, c.nphi);
        EXPECT_EQ(DFGRID.nrad0, c.nrad0);
        EXPECT_EQ(DFLEB.nleb0[1], c.nleb0);
        EXPECT_EQ(DFGRID.nthe0, c.nthe0);
        EXPECT_EQ(DFGRID.nphi0, c.nphi0);
        // Compared in both directions, so a row without the flag fails if the warning does appear.
        EXPECT_EQ(out.find("PHI TWICE THETA") != std::string::npos, c.warning);
        EXPECT_EQ(DFGRID.gridon, 1);
    }
    // Reads afresh because the last row left the SG-1 settings in the globals.
    read("B3LYP", "");
    EXPECT_EQ(DFGRID.switch_, 3.0e-4);
    EXPECT_EQ(DFGRID.swoff, 5.0e-3);
    EXPECT_EQ(DFGRID.gthre, 1.0);
    EXPECT_EQ(NLRC.emu, 0.33);
    EXPECT_EQ(NLRC.lc, 0);
    EXPECT_EQ(NLRC.lrcunt, 21);
    EXPECT_EQ(SCFLINKS.dft, 1);
    EXPECT_EQ(SCFLINKS.hfscale, 0.2);
}

// The word in $DFT is taken over only because $CONTRL gave none; two different words are refused,
// as the "conflict" case of EveryErrorStops shows.
TEST(DftInput, AdoptedFromDftGroupWithWarning) {
    const std::string out = read("NONE", " $DFT DFTTYP=BLYP $END");
    EXPECT_NE(out.find("KEYWORD DFTTYP IN $DFT IS NOW OBSOLETE."), std::string::npos);
    EXPECT_EQ(WFNOPT.dfttyp, "BLYP");
    EXPECT_EQ(DFTEXC.ixfun, 2);
}

// One catalogue row: kernel ids, printed names, then weights. For B3LYP the weights are shares:
// 0.2 + 0.08 + 0.72 = 1 for exchange and 0.81 + 0.19 = 1 for correlation. Elsewhere they need not
// add up to 1: BLYP has slwgt and gxwgt both at 1 with a single exchange kernel.
struct Named {
    const char* word;
    const char* group;
    int ix, ic;
    const char *xname, *cname;
    double hfx, slwgt, gxwgt, c1, c2, qop;
};

TEST(DftCatalogue, NamedRowsAndSplitWords) {
    // An id of 0 means that part is absent. A correlation-only word (OP, VWN) then keeps exact
    // exchange at 1, while GILL, which is exchange only, has 0. B3LYP carries -1 for both ids.
    // QOP=2.4 replaces the default 2.367 for BOP, but OP keeps 2.367 whatever the deck says.
    const Named cases[] = {
        {"B3LYP", "", -1, -1, "B88&HFX", "LYP88&VWN5", 0.2, 0.08, 0.72, 0.81, 0.19, 0},
        {"BLYP", "", 2, 2, "BECKE88", "LYP88", 0, 1, 1, 1, 1, 0},
        {"SVWN", "", 1, 1, "SLATER", "VWN5", 0, 1, 1, 1, 1, 0},
        {"SVWN5", "", 1, 1, "SLATER", "VWN5", 0, 1, 1, 1, 1, 0},
        {"BHHLYP", "", 2, 2, "B88&HFX", "LYP88", 0.5, 1, 0.5, 1, 1, 0},
        {"OLYP", "", 7, 2, "OPTX", "LYP88", 0, 1.05151, 1, 1, 1, 0},
        {"BOP", "", 2, 7, "BECKE88", "OP", 0, 1, 1, 1, 1, 2.367},
        {"BOP", " $DFT QOP=2.4 $END", 2, 7, "BECKE88", "OP", 0, 1, 1, 1, 1, 2.4},
        {"OP", " $DFT QOP=2.4 $END", 0, 7, "HFX", "OP", 1, 1, 1, 1, 1, 2.367},
        {"GOP", "", 5, 7, "GILL96", "OP", 0, 1, 1, 1, 1, 2.4167},
        {"SLYP", "", 1, 2, "SLATER", "LYP88", 0, 1, 1, 1, 1, 0},
        {"BVWN", "", 2, 1, "BECKE88", "VWN5", 0, 1, 1, 1, 1, 0},
        {"PBEVWN", "", 4, 1, "PBE", "VWN5", 0, 1, 1, 1, 1, 0},
        {"GILL", "", 5, 0, "GILL96", "NONE", 0, 1, 1, 1, 1, 0},
        {"VWN", "", 0, 1, "HFX", "VWN5", 1, 1, 1, 1, 1, 0},
        {"HALF", "", 2, 0, "B88&HFX", "NONE", 0.5, 1, 0.5, 1, 1, 0},
    };
    for (const Named& c : cases) {
        SCOPED_TRACE(std::string(c.word) + c.group);
        const std::string out = read(c.word, c.group);
        EXPECT_EQ(DFTEXC.ixfun, c.ix);
        EXPECT_EQ(DFTEXC.icfun, c.ic);
        std::string xn, cn;
        rnamexc(xn, cn);
        // rnamexc returns names padded with blanks to ten characters: SLATER gets four, LYP88&VWN5
        // fills the field exactly.
        EXPECT_EQ(xn, (std::string(c.xname) + "          ").substr(0, 10));
        EXPECT_EQ(cn, (std::string(c.cname) + "          ").substr(0, 10));
        EXPECT_EQ(DFTPAR.hfxfrc, c.hfx);
        // The SCF takes its exchange scale from SCFLINKS, so the catalogue's fraction has to
        // arrive there too.
        EXPECT_EQ(SCFLINKS.hfscale, c.hfx);
        EXPECT_EQ(DFTEXC.slwgt, c.slwgt);
        EXPECT_EQ(DFTEXC.gxwgt, c.gxwgt);
        EXPECT_EQ(DFTEXC.c1wgt, c.c1);
        EXPECT_EQ(DFTEXC.c2wgt, c.c2);
        EXPECT_EQ(DFTEXC.qop, c.qop);
        EXPECT_EQ(out.find("QOP   =") != std::string::npos, c.qop != 0);
    }
    // LC in $DFT is switched off by B3LYP.
    read("B3LYP", " $DFT LC=.T. $END");
    EXPECT_EQ(NLRC.lc, 0);
    // The lengths of the words the splitting rule joins.
    EXPECT_EQ(lenxc(Word8("PW91LDA")), 7);
    // The length is that of the part the rule recognises, not of the whole word: M05-2X has six
    // characters but counts 3.
    EXPECT_EQ(lenxc(Word8("M05-2X")), 3);
}

TEST(DftInput, OptionBlock) {
    const std::string out = read("B3LYP", "");
    // The blanks are part of the match, so a changed field width fails here as well as a changed
    // number.
    EXPECT_NE(out.find("     DFTTYP=B3LYP   \n     NRAD  =      96     NLEB  =     302\n"
                       "     NRAD0 =      24     NLEB0 =     110\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     LEBEDEV GRID-BASED DFT OPTIONS\n     ------------------------------\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("     SWOFF =    5.00E-03 (PURE SCF -> DFT)\n     SWITCH=    3.00E-04 (COARSE -> TIGHT GRID)"),
              std::string::npos)
        << out;
}

TEST(DftInput, PolarAndStandardGridBlocks) {
    std::string out = read("BLYP", " $DFT NTHE=12 NPHI=24 $END");
    EXPECT_NE(out.find("     POLAR COORDINATE GRID-BASED DFT OPTIONS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     NRAD  =      96     NTHE  =      12     NPHI  =      24\n"
                       "     NRAD0 =      24     NTHE0 =       8     NPHI0 =      16\n      SWOFF="),
              std::string::npos)
        << out;
    // The missing coarse grid matches the zero coarse sizes that GridSizes expects for SG-1.
    out = read("BLYP", " $DFT SG1=.T. $END");
    EXPECT_NE(out.find("     STANDARD GRID ONE (SG-1) PRUNED GRID OPTIONS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("     COARSE GRID SWITCHING IS NOT AVAILABLE\n"), std::string::npos) << out;
}

struct Refusal {
    const char* name;
    const char* dfttyp;
    const char* group;
    const char* scftyp;
    // A regular expression searched for in the child's stderr, hence the escaped dollar signs,
    // asterisks and question marks.
    const char* message;
};

// Body of the death test, run in a child process. Unit 6 goes to stderr because EXPECT_EXIT
// matches its pattern against stderr only.
void refuse(const Refusal& r) {
    reset(r.dfttyp, r.scftyp);
    set_unit_stream(6, stderr);
    use_deck(std::string(r.group) + "\n");
    dftinp(Word8("NONE"));
    // Reached only if dftinp accepts the input; status 0 then differs from the expected code and
    // the case fails.
    std::exit(0);
}

TEST(DftInputDeathTest, EveryErrorStops) {
    // In the NLEB table a minus sign marks a size that may not be chosen, so 74 and 26 are both
    // refused. The NLEB=26 row expects two messages, which shows that the checks go on after the
    // first error; its pattern needs (.|\n)* to span the lines between them.
    const Refusal cases[] = {
        {"unknown keyword", "B3LYP", " $DFT NOSUCH=1 $END", "RHF",
         " ERROR READING DFT GROUP\n MAYBE YOU SPELLED DFTTYP AS DFTYP\\?"},
        {"conflict", "BLYP", " $DFT DFTTYP=B3LYP $END", "RHF",
         "DFTTYP=BLYP     FROM \\$CONTRL DOES NOT MATCH DFTTYP=B3LYP    IN \\$DFT"},
        {"SCFTYP", "BLYP", "", "GVB", "BUT YOU CHOSE SCFTYP=GVB"},
        {"NLEB=74", "BLYP", " $DFT NLEB=74 $END", "RHF",
         " \\*\\*\\* ERROR: INVALID NLEB=   74, THE LEGAL VALUES ARE\n"
         "     -6   -14   -26    38    50   -74    86   110   146   170   194  -230\n"
         "   -266   302   350   434   590   770   974  1202  1454  1730  2030  2354\n"
         "   2702  3074  3470  3890  4334  4802  5294  5810\n PICK ONLY FROM THE POSITIVE VALUES!"},
        {"NLEB=26", "BLYP", " $DFT NLEB=26 $END", "RHF", "INVALID NLEB=   26(.|\n)*NRAD,NLEB=   96   26 ARE INSENSIBLY SMALL"},
        {"NLEB=38 NRAD=10", "BLYP", " $DFT NLEB=38 NRAD=10 NRAD0=10 $END", "RHF",
         " \\*\\*\\*ERROR: NRAD,NLEB=   10   38 ARE INSENSIBLY SMALL"},
        {"coarser fine grid", "BLYP", " $DFT NLEB=302 NLEB0=434 $END", "RHF",
         "SHOULD DEFINE A FINER GRID THAN NRAD0,NLEB0=   24  434"},
        {"grid confusion", "BLYP", " $DFT NLEB=302 NTHE=12 NPHI=24 $END", "RHF", "GRID CONFUSION, NLEB=  302"},
        {"MU=0", "BLYP", " $DFT MU=0 $END", "RHF", "EMU IN \\$DFT CAN NOT BE SET AS LESS THAN ZERO."},
        {"unsupported word", "XYZ", "", "RHF", "GRID CODE FINDS UNSUPPORTED DFTTYP=XYZ"},
        {"OLYP needs nothing, OOP needs q", "OOP", "", "RHF", "NEEDS A POSITIVE QOP"},
        {"meta-GGA prefix joined to LYP", "M05LYP", "", "RHF", "DFTTYP=M05LYP   JOINS A META-GGA PART"},
        {"meta-GGA suffix joined to Becke", "BM06", "", "UHF", "DFTTYP=BM06     JOINS A META-GGA PART"},
        {"kinetic model without a formula", "PLYP", " $DFT PFTYP=PADE $END", "RHF", " INVALID NUMBER OF NPFFG = +6"},
        {"NLLP likewise", "PVWN", " $DFT PFTYP=NLLP $END", "RHF", " INVALID NUMBER OF NPFFG = +7"},
        {"PFREE without PFTYP", "PLYP", "", "RHF", "PFTYP IS EITHER NOT GIVEN OR INCORRECT"},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(r.name);
        // A process exit status keeps only the low eight bits, so a stop with 911 is seen as 911 -
        // 3 * 256 = 143.
        EXPECT_EXIT(refuse(r), ::testing::ExitedWithCode(911 & 255), r.message);
    }
}

// The meta-GGA and long-range corrected functionals have nuclear gradients: the run types built
// on them pass the input phase with the kinetic sums or the long-range exchange switched on.
TEST(DftInput, MetaGgaAndLongRangeGradientsPassTheInput) {
    struct Case {
        const char* w;
        const char* runtyp;
        int tauon, lc;
    };
    const Case cases[] = {{"M06-2X", "GRADIENT", 1, 0},
                          {"M05", "OPTIMIZE", 1, 0},
                          {"LCBLYP", "GRADIENT", 0, 1},
                          {"LCBLYP", "HESSIAN", 0, 1}};
    for (const Case& c : cases) {
        // These reads run in the test process itself, so a refusal that stops the run would end
        // the whole test program and not just this case.
        const std::string out = read(c.w, "", "RHF", [&] { RUNOPT.runtyp = Word8(c.runtyp); });
        EXPECT_EQ(out.find("NOT AVAILABLE"), std::string::npos) << c.w << " " << c.runtyp << "\n" << out;
        EXPECT_EQ(METGGA.tauon, c.tauon) << c.w;
        EXPECT_EQ(NLRC.lc, c.lc) << c.w;
        EXPECT_EQ(SCFLINKS.dft, 1) << c.w;
    }
}

// The named meta-GGA words: the kernel ids, the parameter set, the kinetic sums and the exact
// exchange; the exchange-only and correlation-only forms included.
TEST(DftInput, MetaGgaWords) {
    struct Case {
        const char* w;
        // A 0 in m05 or m06 means that the set is not checked for this word.
        int ix, ic, m05, m06;
        double hfx, wm05x;
    };
    // M05 words give the kernel the rest of the exact exchange, 0.28 + 0.72 = 1, while M06 words
    // keep wm05x at 1. A further X drops correlation and exact exchange: M06-2X is the full
    // functional, M06-2XX its exchange alone. A final C drops the exchange kernel and sets exact
    // exchange to 1. The value 1 - 0.56 stays a subtraction because EXPECT_EQ is exact and the
    // result need not equal the literal 0.44.
    const Case cases[] = {{"M05", 11, 11, 1, 0, 0.28, 0.72},     {"M05-2X", 11, 11, 2, 0, 0.56, 1 - 0.56},
                          {"VS98", 12, 12, 0, 1, 0, 1},          {"M06-L", 13, 13, 0, 1, 0, 1},
                          {"M06-HF", 13, 13, 0, 2, 1, 1},        {"M06", 13, 13, 0, 3, 0.27, 1},
                          {"M06-2X", 13, 13, 0, 4, 0.54, 1},     {"M06-2XX", 13, 0, 0, 4, 0, 1},
                          {"M06C", 0, 13, 0, 3, 1, 1},           {"M05X", 11, 0, 1, 0, 0, 1},
                          {"M05-2XC", 0, 11, 2, 0, 1, 1},        {"VS98C", 0, 12, 0, 1, 1, 1}};
    for (const Case& c : cases) {
        // reset() leaves these two alone; without the clearing, a weight left by M05-2X could
        // reach the check for VS98, which expects 1.
        CM05 = Cm05{};
        CM06 = Cm06{};
        read(c.w, "");
        EXPECT_EQ(DFTEXC.ixfun, c.ix) << c.w;
        EXPECT_EQ(DFTEXC.icfun, c.ic) << c.w;
        if (c.m05) { EXPECT_EQ(CM05.m05set, c.m05) << c.w; }
        if (c.m06) { EXPECT_EQ(CM06.m06set, c.m06) << c.w; }
        EXPECT_EQ(METGGA.tauon, 1) << c.w;
        EXPECT_EQ(DFTPAR.hfxfrc, c.hfx) << c.w;
        EXPECT_EQ(CM05.wm05x, c.wm05x) << c.w;
    }
    // PRTTAU asks for the kinetic sums with any functional.
    read("B3LYP", " $DFT PRTTAU=.T. $END");
    EXPECT_EQ(METGGA.tauon, 1);
    read("B3LYP", "");
    EXPECT_EQ(METGGA.tauon, 0);
}

}  // namespace

// A fragment layer's grid-free functional: the weights change, the run's auxiliary basis and
// integral kind stay, and a word outside the grid-free table is known as such.
TEST(DftInput, GridFreeLayerFunctional) {
    // dftinp must run first: gridfree_functional changes only the functional and builds on the
    // options the deck has set. auxset follows the keyword, AUX2 giving 2, AUX1 giving 1 and NONE
    // giving 0.
    const std::string out = read("BLYP", " $DFT METHOD=GRIDFREE AUXFUN=AUX2 $END");
    ASSERT_NE(out.find("GRID-FREE DFT OPTIONS"), std::string::npos);
    ASSERT_EQ(DFTPAR.gfkind, 2.0);
    ASSERT_EQ(DFTPAR.auxset, 2.0);
    EXPECT_EQ(DFTPAR.wb88, 1.0);
    EXPECT_EQ(DFTPAR.wlyp, 1.0);
    {
        Capture cap;
        gridfree_functional(Word8("VWN"));
        EXPECT_NE(cap.text().find("AUXFUN=AUX2"), std::string::npos);
    }
    // The kind follows the functional, 2 for BLYP and 1 for VWN, while auxset on the next line
    // stays as the deck chose it.
    EXPECT_EQ(DFTPAR.gfkind, 1.0);
    EXPECT_EQ(DFTPAR.auxset, 2.0);
    EXPECT_EQ(DFTPAR.idft34, 4);
    EXPECT_EQ(DFTPAR.wvwn, 1.0);
    EXPECT_EQ(DFTPAR.wb88, 0.0);
    EXPECT_EQ(DFTPAR.wlyp, 0.0);
    // VWN is correlation only, so exact exchange returns to its full weight, as in the catalogue
    // row for VWN.
    EXPECT_EQ(DFTPAR.hfxfrc, 1.0);
    EXPECT_EQ(SCFLINKS.hfscale, 1.0);
    EXPECT_EQ(SCFLINKS.dft, 1);
    read("SVWN", " $DFT METHOD=GRIDFREE AUXFUN=NONE THREE=.TRUE. $END");
    ASSERT_EQ(DFTPAR.idft34, 3);
    {
        Capture cap;
        gridfree_functional(Word8("SLATER"));
    }
    // THREE=.TRUE. gave 3 where the first deck gave 4, and the change of functional must not undo
    // it.
    EXPECT_EQ(DFTPAR.idft34, 3);
    EXPECT_EQ(DFTPAR.auxset, 0.0);
    EXPECT_EQ(DFTPAR.xlwgt, 1.0);
    EXPECT_EQ(DFTPAR.wvwn, 0.0);
    EXPECT_EQ(DFTPAR.hfxfrc, 0.0);
    EXPECT_TRUE(gridfree_has(Word8("B3LYP")));
    EXPECT_TRUE(gridfree_has(Word8("SVWN")));
    EXPECT_FALSE(gridfree_has(Word8("M06")));
    EXPECT_FALSE(gridfree_has(Word8("NONE")));
}

// A fragment run without a functional keeps the grid-free options for its layers and stays
// without DFT itself; a plain run without a functional reads nothing.
TEST(DftInput, GridFreeOptionsWithoutFunctional) {
    // A nonzero nfg makes this a fragment run, which is why the group is read although no
    // functional is named. gfmeth records the chosen method, while gfkind stays 0 until a layer
    // brings a functional.
    std::string out = read("NONE", " $DFT METHOD=GRIDFREE AUXFUN=AUX1 $END", "RHF", [] { FMOINF.nfg = 2; });
    EXPECT_EQ(out.find("INVALID DFT FUNCTIONAL"), std::string::npos);
    EXPECT_EQ(DFTPAR.gfmeth, 1);
    EXPECT_EQ(DFTPAR.auxset, 1.0);
    EXPECT_EQ(DFTPAR.gfkind, 0.0);
    EXPECT_EQ(DFTPAR.hfxfrc, 1.0);
    EXPECT_EQ(SCFLINKS.dft, 0);
    EXPECT_EQ(SCFLINKS.hfscale, 1.0);
    {
        Capture cap;
        gridfree_functional(Word8("SVWN"));
    }
    // The layer's word turns DFT on with the auxiliary set stored by the earlier read.
    EXPECT_EQ(DFTPAR.gfkind, 1.0);
    EXPECT_EQ(DFTPAR.auxset, 1.0);
    EXPECT_EQ(SCFLINKS.dft, 1);
    // The same deck without the setup: reset() has put nfg back to 0, so the group is ignored and
    // nothing is printed.
    out = read("NONE", " $DFT METHOD=GRIDFREE AUXFUN=AUX1 $END");
    EXPECT_EQ(out, "");
    // reset() does not touch DFTPAR and gfmeth was 1 after the first read, so this 0 has to be
    // written anew and cannot be a leftover default.
    EXPECT_EQ(DFTPAR.gfmeth, 0);
}
