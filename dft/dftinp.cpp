// $DFT: the grid or grid-free method, the grid sizes with their coarse twins, the long-range
// correction switch, and the functional catalogue that turns DFTTYP into pieces and weights.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "dft/dft.h"
#include "input/contrl.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "integrals/integrals.h"
#include "scf/off_forms.h"
#include "scf/scf.h"

namespace korvid {

namespace {
constexpr double kMaxGridPoints = 1.0e7;  // points an atom of the largest sensible grid
}

namespace {

// The functions here call abrt outside this test, so an input error stops every process while only
// the master prints the reason.
bool master() { return PAR.maswrk != 0; }
void say(const char* text) {
    if (master()) lwrite(IOFILE.iw, text);
}

// Angular grid sizes, with a minus sign on those that may not be chosen. The check in dftinp looks
// NLEB up by its signed value, so 302 is found, while 74 is refused because the table holds -74.
// The error message prints the whole table, signs included.
constexpr int32_t kLebTable[32] = {-6,   -14,  -26,  38,   50,   -74,  86,   110,  146,  170,  194,
                                   -230, -266, 302,  350,  434,  590,  770,  974,  1202, 1454, 1730,
                                   2030, 2354, 2702, 3074, 3470, 3890, 4334, 4802, 5294, 5810};

// Names kept between catalogue calls.
std::string g_xname = "          ", g_cname = "          ", g_kname = "          ";
// Pads with blanks, and would also cut, to exactly 10 characters. The longest names in the tables,
// such as LYP88&VWN5 and TF-LAMBDAW, just fit; a longer one would lose its end.
std::string pad10(const char* s) {
    std::string t(s);
    t.resize(10, ' ');
    return t;
}

// One complete DFTTYP word: the exchange and correlation codes, the two printed names, the
// fraction of exact exchange, and an optional function for settings that have no column. inpgdft
// resets the weights to 1 and copies the columns before it calls extra, so extra needs to set only
// what differs.
struct Named {
    const char* word;
    int ix, ic;
    const char *xn, *cn;
    double exact;
    void (*extra)();
};
void optx_w() { DFTEXC.slwgt = 1.05151; }
void m05_1() { CM05.m05set = 1; METGGA.tauon = 1; }
void m05_2() { CM05.m05set = 2; METGGA.tauon = 1; }
void m06_1() { CM06.m06set = 1; METGGA.tauon = 1; }
void m06_2() { CM06.m06set = 2; METGGA.tauon = 1; }
void m06_3() { CM06.m06set = 3; METGGA.tauon = 1; }
void m06_4() { CM06.m06set = 4; METGGA.tauon = 1; }
void op_q() { DFTEXC.qop = 2.367; }
// The exchange weight is what the exact exchange in the table row leaves over: 0.28 exact in the
// M05 row gives 0.72 here, and 0.56 in the M05-2X row gives 0.44 in the next function.
void m05f() { CM05.wm05x = 0.72; m05_1(); }
void m052xf() { CM05.wm05x = 1 - 0.56; m05_2(); }
// With the 0.2 exact exchange of the table rows the exchange weights add up to one: 0.08 + 0.72 +
// 0.2. The two correlation weights do so as well: 0.81 + 0.19.
void b3() {
    DFTEXC.slwgt = 0.08;
    DFTEXC.gxwgt = 0.72;
    DFTEXC.c1wgt = 0.81;
    DFTEXC.c2wgt = 0.19;
}
// Clears the long-range switch that dftinp has already stored from the input, so LC=.T. has no
// effect with this word. This must happen before inpgdft tests NLRC.lc, otherwise the exact
// exchange would be raised from 0.2 to 1.
void b3lyp() { b3(); NLRC.lc = 0; }
// The exchange parts again sum to one with the 0.218 of the table row: 0.073 + 0.542 + 0.167 +
// 0.218. Correlation is 0.871 + 0.129.
void x3lyp() {
    DFTEXC.slwgt = 0.073;
    DFTEXC.gxwgt = 0.542;
    CX3LYP.wpw91x = 0.167;
    DFTEXC.c1wgt = 0.871;
    DFTEXC.c2wgt = 0.129;
}
void half() { DFTEXC.gxwgt = 0.5; NLRC.lc = 0; }
void pbe0() { CPBE0.wpbex = 0.75; }
// Switches the long-range correction on whatever LC says in the input, and replaces any QOP given
// there.
void lcbop() { DFTEXC.qop = 2.367; NLRC.lc = 1; }
void lcon() { NLRC.lc = 1; }
// Declared ahead because the table below needs its address, while its body uses g_pftyp, which is
// defined further down.
void pfree_named();

// Searched by whole word and before any splitting, so a word found here never reaches namexc.
// Correlation-only words carry exact exchange 1, and plain exchange words carry correlation code
// 0. Positive codes agree with those in kPrefix and kSuffix, so a new code has to be used
// consistently in all three tables.
const Named kNamed[] = {
    {"LOCAL", 1, 0, "SLATER", "NONE", 0, nullptr},      {"LSDA", 1, 0, "SLATER", "NONE", 0, nullptr},
    {"SLATER", 1, 0, "SLATER", "NONE", 0, nullptr},     {"BECKE", 2, 0, "BECKE88", "NONE", 0, nullptr},
    {"PW91X", 3, 0, "PW91", "NONE", 0, nullptr},        {"PBEX", 4, 0, "PBE", "NONE", 0, nullptr},
    {"G96", 5, 0, "GILL96", "NONE", 0, nullptr},        {"GILL", 5, 0, "GILL96", "NONE", 0, nullptr},
    {"PFREE", 6, 0, "PFREE", "NONE", 0, pfree_named},   {"OPTX", 7, 0, "OPTX", "NONE", 0, optx_w},
    {"M05X", 11, 0, "M05", "NONE", 0, m05_1},           {"M05-2XX", 11, 0, "M05", "NONE", 0, m05_2},
    {"VS98X", 12, 0, "VS98", "NONE", 0, m06_1},         {"M06X", 13, 0, "M06", "NONE", 0, m06_3},
    {"M06-LX", 13, 0, "M06-L", "NONE", 0, m06_1},       {"M06-2XX", 13, 0, "M06-2X", "NONE", 0, m06_4},
    {"M06-HFX", 13, 0, "M06-HF", "NONE", 0, m06_2},     {"VWN", 0, 1, "HFX", "VWN5", 1, nullptr},
    {"VWN5", 0, 1, "HFX", "VWN5", 1, nullptr},          {"LYP", 0, 2, "HFX", "LYP88", 1, nullptr},
    {"PW91C", 0, 3, "HFX", "PW91", 1, nullptr},         {"NW91", 0, -3, "HFX", "PW91-NW", 1, nullptr},
    {"PBEC", 0, 4, "HFX", "PBE", 1, nullptr},           {"VWN1", 0, 5, "HFX", "VWN1", 1, nullptr},
    {"OP", 0, 7, "HFX", "OP", 1, op_q},                 {"PW91LDA", 0, 8, "HFX", "PW91LDA", 1, nullptr},
    {"P86", 0, 9, "HFX", "P86", 1, nullptr},            {"PZ81", 0, 10, "HFX", "PZ81", 1, nullptr},
    {"M05C", 0, 11, "HFX", "M05", 1, m05_1},            {"M05-2XC", 0, 11, "HFX", "M05-2X", 1, m05_2},
    {"VS98C", 0, 12, "HFX", "VS98", 1, m06_1},          {"M06C", 0, 13, "HFX", "M06", 1, m06_3},
    {"M06-LC", 0, 13, "HFX", "M06-L", 1, m06_1},        {"M06-2XC", 0, 13, "HFX", "M06-2X", 1, m06_4},
    {"M06-HFC", 0, 13, "HFX", "M06-HF", 1, m06_2},      {"PW91", 3, 3, "PW91", "PW91", 0, nullptr},
    {"PBE", 4, 4, "PBE", "PBE", 0, nullptr},            {"M05", 11, 11, "M05", "M05", 0.28, m05f},
    {"M05-2X", 11, 11, "M05", "M05", 0.56, m052xf},     {"VS98", 12, 12, "VS98", "VS98", 0, m06_1},
    {"M06", 13, 13, "M06", "M06", 0.27, m06_3},         {"M06-HF", 13, 13, "M06-HF", "M06-HF", 1, m06_2},
    {"M06-2X", 13, 13, "M06-2X", "M06-2X", 0.54, m06_4}, {"M06-L", 13, 13, "M06-L", "M06-L", 0, m06_1},
    {"B3LYP", -1, -1, "B88&HFX", "LYP88&VWN5", 0.2, b3lyp}, {"B3LYP1", -1, -2, "B88&HFX", "LYP88&VWN1", 0.2, b3},
    {"X3LYP", -2, -2, "B&PW91&HFX", "LYP88&VWN1", 0.218, x3lyp},
    {"HALF", 2, 0, "B88&HFX", "NONE", 0.5, half},       {"BHHLYP", 2, 2, "B88&HFX", "LYP88", 0.5, half},
    {"PBE0", 4, 4, "PBE&HFX", "PBE", 0.25, pbe0},       {"PBE0M", 4, 3, "PBE&HFX", "PW91", 0.25, pbe0},
    {"LCBOP", 2, 7, "B88&LCHFX", "OP", 1, lcbop},       {"LCBLYP", 2, 2, "B88&LCHFX", "LYP88", 1, lcon},
};

// First half of a joined word. q is the QOP value used when this exchange is paired with OP
// correlation and the input gives none; 0.0 means there is no default, so the user must supply
// QOP.
struct Prefix {
    const char* word;
    int ix;
    const char* name;
    double q;
};
const Prefix kPrefix[] = {{"S", 1, "SLATER", 2.5654},  {"B", 2, "BECKE88", 2.367}, {"PW91", 3, "PW91", 0.0},
                          {"PBE", 4, "PBE", 2.3789},   {"G", 5, "GILL96", 2.4167}, {"P", 6, "PFREE", 2.3866},
                          {"O", 7, "OPTX", 0.0},       {"M05", 11, "M05", 0.0},    {"VS98", 12, "VS98", 0.0},
                          {"M06", 13, "M06", 0.0}};
struct Suffix {
    const char* word;
    int ic;
    const char* name;
};
// Order matters where a joined word is cut to 8 characters. PW91 followed by PW91LDA is cut to
// PW91PW91, the same as PW91 followed by PW91, and the earlier PW91 entry wins.
const Suffix kSuffix[] = {{"VWN5", 1, "VWN5"},     {"LYP", 2, "LYP88"},      {"PW91", 3, "PW91"},
                          {"PBE", 4, "PBE"},       {"VWN1", 5, "VWN1"},      {"VWN", 1, "VWN5"},
                          {"OP", 7, "OP"},         {"PW91LDA", 8, "PW91LDA"}, {"P86", 9, "P86"},
                          {"PZ81", 10, "PZ81"},    {"NW91", -3, "PW91-NW"},  {"M05", 11, "M05"},
                          {"VS98", 12, "VS98"},    {"M06", 13, "M06"}};

// Copy of the PFTYP input, kept here because the extra functions of the named table take no
// arguments. inpgdft stores it before any lookup.
Word8 g_pftyp{"NONE"};
void pfree_named() { inppfree(g_pftyp); }

// The splitting rule: exchange prefix then correlation suffix; false when nothing matches.
bool namexc(const Word8& w) {
    // Tries each prefix with each suffix and takes the first pair whose joined text equals the
    // word. BLYP is found as B plus LYP and gives codes 2 and 2; SVWN is S plus VWN and gives 1
    // and 1. DFTEXC and the stored names change only on a match.
    for (const Prefix& x : kPrefix) {
        for (const Suffix& c : kSuffix) {
            const Word8 px(x.word), sc(c.word);
            std::string joined = px.trimmed().substr(0, lenxc(px)) + sc.trimmed().substr(0, lenxc(sc));
            // An input word holds 8 characters, so the joined text is cut to the same length;
            // otherwise long pairs could never match. PBE with PW91LDA is therefore recognised as
            // PBEPW91L.
            if (joined.size() > 8) joined.resize(8);
            if (!(Word8(joined) == w)) continue;
            DFTEXC.ixfun = x.ix;
            DFTEXC.icfun = c.ic;
            g_xname = pad10(x.name);
            g_cname = pad10(c.name);
            if (x.ix == 7) DFTEXC.slwgt = 1.05151;
            // A QOP from the input is kept and the default of the prefix fills in only when none
            // was given: BOP gets 2.367. PW91OP has default 0.0 and is stopped later by
            // refuse_unbuilt if QOP is still zero.
            if (c.ic == 7 && DFTEXC.qop < 1.0e-15) DFTEXC.qop = x.q;
            // Runs after the QOP default because inppfree writes the value of the chosen
            // kinetic-energy model over whatever is there, including a QOP from the input. It
            // aborts when PFTYP is missing or unknown.
            if (x.ix == 6) inppfree(g_pftyp);
            return true;
        }
    }
    return false;
}

// Kernels and corrections that this version does not evaluate yet: refused before any SCF.
void refuse_unbuilt(const Word8& w) {
    // Every exchange and correlation code of the word tables has its kernel.
    const int ic = DFTEXC.icfun;
    // OP correlation needs the exchange factors of the prefix and a positive q.
    if (ic == 7 && DFTEXC.qop < 1.0e-15) {
        // Reached for prefixes without a default q, such as PW91OP or OOP with no QOP in the
        // input. A negative QOP ends here too, since the test is for anything below 1.0e-15.
        if (master())
            fwrite(IOFILE.iw, "(1X,'DFTTYP=',A8,' NEEDS A POSITIVE QOP IN $DFT FOR ITS OP CORRELATION')", w);
        abrt();
    }
}

// The grid-free functionals: kind (1 local, 2 gradient-corrected), weights, printed lines.
struct GfRow {
    // The numbers are positional and must keep the order used when gridfree_select copies them to
    // DFTPAR. The B3LYP row reads as kind 2, Slater 0.08, Hartree-Fock 0.2, Becke 0.72, VWN 0.19
    // and LYP 0.81, the remaining weights being zero.
    const char* word;
    double gfkind, xl, hf, b88, dkx, cama, camb, wig, ws, wexp, vwn, pwlc, lyp;
    std::initializer_list<const char*> lines;
};
const GfRow* gridfree_row(const Word8& w) {
    using Row = GfRow;
    // Static, so the row pointer handed back, and the text lines it refers to, stay valid after
    // the call.
    static const Row rows[] = {
        {"SLATER", 1, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {"    LSDA-EXCHANGE(SLATER)(ALPHA=2/3)"}},
        {"XALPHA", 1, 1.05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {"    XALPHA-EXCHANGE (ALPHA=0.7)"}},
        {"BECKE", 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, {"    BECKE88 EXCHANGE"}},
        {"DEPRISTO", 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, {"    DEPRISTO-KRESS EXCHANGE"}},
        {"CAMA", 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, {"    CAMA EXCHANGE"}},
        {"CAMB", 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, {"    CAMB EXCHANGE", "    CAMB CORRELATION"}},
        {"WIGNER", 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, {"    WIGNER EXCHANGE", "    WIGNER CORRELATION"}},
        {"WS", 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
         {"    WIGNER SCALED EXCHANGE", "    WIGNER SCALED CORRELATION"}},
        {"WIGEXP", 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
         {"    WIGNER EXPONENTIAL EXCHANGE", "    WIGNER EXPONENTIAL CORRELATION"}},
        {"VWN", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, {"    VWN CORRELATION", "    HARTREE FOCK EXCHANGE"}},
        {"PWLOC", 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, {"    PW LOCAL CORRELATION", "    HARTREE FOCK EXCHANGE"}},
        {"LYP", 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
         {"    LYP CORRELATION (NOT SPIN POLARIZED)", "    HARTREE FOCK EXCHANGE"}},
        {"BVWN", 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, {"    VWN CORRELATION", "    BECKE88 EXCHANGE"}},
        {"BPWLOC", 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, {"    PW LOCAL CORRELATION", "    BECKE88 EXCHANGE"}},
        {"BLYP", 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1,
         {"    LYP CORRELATION (NOT SPIN POLARIZED)", "    BECKE88 EXCHANGE"}},
        {"XVWN", 1, 1.05, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
         {"    VWN LOCAL CORRELATION", "    XALPHA-EXCHANGE (ALPHA=0.7)"}},
        {"SVWN", 1, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
         {"    VWN LOCAL CORRELATION", "    LSDA-EXCHANGE(SLATER)(ALPHA=2/3)"}},
        {"XPWLOC", 1, 1.05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
         {"    PW LOCAL CORRELATION", "    XALPHA-EXCHANGE (ALPHA=0.7)"}},
        {"SPWLOC", 1, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
         {"    PW LOCAL CORRELATION", "    LSDA-EXCHANGE(SLATER)(ALPHA=2/3)"}},
        {"HALF", 2, 0, 0.5, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0,
         {"    HALF BECKE88 EXCHANGE", "    HALF HARTREE FOCK EXCHANGE"}},
        {"B3LYP", 2, 0.08, 0.2, 0.72, 0, 0, 0, 0, 0, 0, 0.19, 0, 0.81,
         {"    B3LYP FUNCTIONAL", "    USING VWN5 FOR LOCAL CORRELATION", "    LYP CORRELATION IS NOT SPIN POLARIZED"}},
    };
    // Only whole words match; unlike the grid method there is no joining of prefix and suffix, so
    // each combination needs its own row. A null result lets the caller choose between aborting
    // and going on.
    for (const Row& r : rows)
        if (w == r.word) return &r;
    return nullptr;
}

// The grid-free branch: the functional from its own table, the integral kind and the auxiliary
// basis.
void gridfree_select(const Word8& w, const Word8& auxfun, bool three) {
    // Serves both the input reader and gridfree_functional, so each call prints the options block
    // again and applies the same checks.
    const int iw = IOFILE.iw;
    if (master())
        fwrite(iw, "(/,5X,'GRID-FREE DFT OPTIONS',/,5X,15(1H-),/,5X,7HDFTTYP=,A8,5X,7HAUXFUN=,A8,5X,7HTHREE =,L8)", w,
               auxfun, three);
    // A fragment run without a functional keeps the integral kind and auxiliary basis for its
    // layers' functionals.
    const bool none = w == "NONE" && FMOINF.nfg != 0;
    const GfRow* hit = gridfree_row(w);
    if (!hit && !none) {
        say("    INVALID DFT FUNCTIONAL");
        abrt();
    }
    Dftpar& d = DFTPAR;
    d.gfmeth = 1;
    // Without a functional the weights in DFTPAR stay untouched, while the integral kind and
    // auxiliary basis below are still set for later use by the layers.
    if (hit) {
        d.gfkind = hit->gfkind, d.xlwgt = hit->xl, d.hfxfrc = hit->hf, d.wb88 = hit->b88, d.wdkx = hit->dkx;
        d.wcama = hit->cama, d.wcamb = hit->camb, d.wwig = hit->wig, d.wws = hit->ws, d.wwexp = hit->wexp;
        d.wvwn = hit->vwn, d.wpwlc = hit->pwlc, d.wlyp = hit->lyp;
        for (const char* line : hit->lines) say(line);
    }
    d.idft34 = three ? 3 : 4;
    say(three ? "    WILL USE 3 CENTER INTEGRALS" : "    WILL USE 4 CENTER INTEGRALS");
    // Both words mean no auxiliary basis and leave auxset as it was; only AUX1 to AUX3 write it.
    if (auxfun == "NONE" || auxfun == "AUX0") {
        say("    USING NO AUXILIARY BASIS SET!!");
        say("    I SMELL TROUBLE BREWING");
    } else if (auxfun == "AUX1" || auxfun == "AUX2" || auxfun == "AUX3") {
        d.auxset = auxfun == "AUX1" ? 1 : auxfun == "AUX2" ? 2 : 3;
        say(("    USING " + auxfun.trimmed() + " AUXILIARY BASIS SET").c_str());
    } else {
        say("    ERROR IN AUXILIARY BASIS INPUT");
        abrt();
    }
    // AUXFUN defaults to AUX3 in dftinp, so THREE=.T. is accepted only when the input also says
    // AUXFUN=NONE. AUX0 does not pass this test even though it selects no basis either.
    if (!(auxfun == "NONE") && three) {
        say("    THREE=.T. MUST HAVE AUXFUN=NONE");
        abrt();
    }
    // A fragment run without a functional leaves with the plain Hartree-Fock settings that dftinp
    // made: exchange scale 1 and the DFT switch off.
    if (!hit) return;
    SCFLINKS.hfscale = d.hfxfrc;
    SCFLINKS.dft = 1;
    SCFLINKS.lrc = 0;
}

}  // namespace

// Lets a caller test a word without risking the abort that gridfree_functional makes on an unknown
// one.
bool gridfree_has(const Word8& w) { return gridfree_row(w) != nullptr; }

// Selects another functional while keeping the integral kind and auxiliary basis already in
// DFTPAR. The stored numbers are turned back into input words, for instance auxset 2 into AUX2, so
// that gridfree_select can run its usual path. An unknown word aborts.
void gridfree_functional(const Word8& w) {
    const double a = DFTPAR.auxset;
    const Word8 auxfun = a == 1 ? Word8("AUX1") : a == 2 ? Word8("AUX2") : a == 3 ? Word8("AUX3") : Word8("NONE");
    gridfree_select(w, auxfun, DFTPAR.idft34 == 3);
}

// Counts the leading letters and digits, stopping at the first blank or punctuation: PBE gives 3,
// and M05-2X also gives 3 because of the hyphen. The bound of 8 is needed since a full word has no
// blank to stop at, and the cast because isalnum is undefined for negative characters.
int lenxc(const Word8& w) {
    int n = 0;
    while (n < 8 && std::isalnum(static_cast<unsigned char>(w.c[n]))) ++n;
    return n;
}

// Returns the names left by the latest successful lookup, each padded to 10 characters; before the
// first one they are blank.
void rnamexc(std::string& xname, std::string& cname) {
    xname = g_xname;
    cname = g_cname;
}
// Set only by inppfree, so after a functional that has no PFREE exchange this is still blank or
// holds the name from an earlier choice.
void refpfree(std::string& kname) { kname = g_kname; }

// Sets the model number, its printed name and its QOP together. A word outside the table,
// including the default NONE, clears the number and aborts.
void inppfree(const Word8& pftyp) {
    struct Row {
        const char* w;
        int n;
        const char* name;
        double q;
    };
    // All seven words are recognised here, but inpgdft goes on only with numbers 1 to 5, so PADE
    // and NLLP are named and then refused.
    static const Row rows[] = {{"TFW", 1, "TF-W", 2.3866},  {"TFLW", 2, "TF-LAMBDAW", 2.3687},
                               {"LLP", 3, "LLP", 2.3924},   {"THAK", 4, "THAKKER", 2.3895},
                               {"FIT", 5, "FIT", 2.3665},   {"PADE", 6, "PADE", 2.3833},
                               {"NLLP", 7, "NLLP", 2.3653}};
    for (const Row& r : rows) {
        if (pftyp == r.w) {
            DFTEXC.npffg = r.n;
            g_kname = pad10(r.name);
            DFTEXC.qop = r.q;
            return;
        }
    }
    DFTEXC.npffg = 0;
    say("PFTYP IS EITHER NOT GIVEN OR INCORRECT");
    abrt();
}

// Turns the functional word into codes, weights and names, then prints the grid options. It relies
// on dftinp having stored the grid sizes, thresholds, QOP and long-range switch: the lookup reads
// and may change the last two, and the printout shows them all.
void inpgdft(const Word8& dfttyp, const Word8& pftyp) {
    g_pftyp = pftyp;
    DFGRID.gridon = 1;
    // The table functions write only the weights that differ from one, so every weight is put back
    // first. Without this a second call would inherit values such as the 0.08 Slater weight of
    // B3LYP.
    DFTEXC.slwgt = DFTEXC.gxwgt = DFTEXC.c1wgt = DFTEXC.c2wgt = 1.0;
    CX3LYP.wpw91x = CPBE0.wpbex = CPW91L.wpw92c = CM05.wm05x = 1.0;
    EXFACT.optxa2 = 1.43169;
    DFTPAR.hfxfrc = 0;
    bool found = false;
    for (const Named& r : kNamed) {
        if (!(dfttyp == r.word)) continue;
        DFTEXC.ixfun = r.ix;
        DFTEXC.icfun = r.ic;
        g_xname = pad10(r.xn);
        g_cname = pad10(r.cn);
        DFTPAR.hfxfrc = r.exact;
        // Must follow the copies above, and precede the long-range test below, because some of
        // these functions switch NLRC.lc on or off.
        if (r.extra) r.extra();
        found = true;
        break;
    }
    if (!found && !namexc(dfttyp)) {
        if (master()) fwrite(IOFILE.iw, "(1X,'GRID CODE FINDS UNSUPPORTED DFTTYP=',A8)", dfttyp);
        abrt();
    }
    // A joined word with a meta-GGA part would run its kernel without the kinetic-energy density
    // and without a parameter set: only the named meta-GGA words carry both.
    if (!found && (DFTEXC.ixfun >= 11 || DFTEXC.icfun >= 11)) {
        // For example SM05 splits into S and M05, codes 1 and 11, and is stopped here. The test
        // skips words from the named table, whose functions set tauon and the parameter set.
        if (master())
            fwrite(IOFILE.iw,
                   "(1X,'DFTTYP=',A8,' JOINS A META-GGA PART TO ANOTHER FUNCTIONAL.',/,1X,'META-GGA FUNCTIONALS "
                   "ARE AVAILABLE ONLY AS THE NAMED CHOICES M05, M05-2X, VS98, M06-L, M06, M06-2X, M06-HF',/,1X,"
                   "'AND THEIR EXCHANGE-ONLY (...X) AND CORRELATION-ONLY (...C) FORMS.')",
                   dfttyp);
        abrt();
    }
    // With the long-range correction the exact exchange is taken in full, whatever the table gave:
    // BLYP with LC=.T. goes from 0 to 1. dftinp then passes this value on as the exchange scale of
    // the SCF.
    if (NLRC.lc) DFTPAR.hfxfrc = 1.0;
    // Only five kinetic-energy models have a formula: refuse the others before any SCF work.
    if (DFTEXC.ixfun == 6 && (DFTEXC.npffg < 1 || DFTEXC.npffg > 5)) {
        if (master()) lwrite(IOFILE.iw, "INVALID NUMBER OF NPFFG =", DFTEXC.npffg);
        abrt();
    }

    if (master()) {
        const int iw = IOFILE.iw;
        const Dfgrid& g = DFGRID;
        // Tested first because an SG-1 run stores zero for all angular sizes and would otherwise
        // be reported as a polar grid. A nonzero Lebedev size then tells the remaining two kinds
        // apart.
        if (DFGRID.sg1) {
            fwrite(iw, "(/,5X,'STANDARD GRID ONE (SG-1) PRUNED GRID OPTIONS',/,5X,43(1H-),/,5X,'DFTTYP=',A8,/,5X,'GRID "
                       "HAS 50 RADIAL POINTS AND AT MOST',/,5X,' 194 ANGULAR POINTS, BEFORE PRUNING',/,5X,'SWOFF =',1P,"
                       "E12.2,' (PURE SCF -> DFT)',/,5X,'COARSE GRID SWITCHING IS NOT AVAILABLE',/,5X,'THRESH=',1P,"
                       "E12.2,' GTHRE=',E12.2)",
                   dfttyp, g.swoff, g.thresh, g.gthre);
        } else if (DFLEB.nleb[1] != 0) {
            fwrite(iw, "(/,5X,'LEBEDEV GRID-BASED DFT OPTIONS',/,5X,30(1H-),/,5X,'DFTTYP=',A8,/,5X,'NRAD  =',I8,5X,"
                       "'NLEB  =',I8,/,5X,'NRAD0 =',I8,5X,'NLEB0 =',I8,/,5X,'SWOFF =',1P,E12.2,' (PURE SCF -> DFT)',/,"
                       "5X,'SWITCH=',1P,E12.2,' (COARSE -> TIGHT GRID)',/,5X,'THRESH=',1P,E12.2,' GTHRE=',E12.2)",
                   dfttyp, g.nrad, DFLEB.nleb[1], g.nrad0, DFLEB.nleb0[1], g.swoff, g.switch_, g.thresh, g.gthre);
        } else {
            fwrite(iw, "(/,5X,'POLAR COORDINATE GRID-BASED DFT OPTIONS',/,5X,39(1H-),/,5X,'DFTTYP=',A8,/,5X,'NRAD  =',"
                       "I8,5X,'NTHE  =',I8,5X,'NPHI  =',I8,/,5X,'NRAD0 =',I8,5X,'NTHE0 =',I8,5X,'NPHI0 =',I8,/,5X,' "
                       "SWOFF=',1P,E12.2,' (PURE SCF -> DFT)',/,5X,'SWITCH=',1P,E12.2,' (COARSE -> TIGHT GRID)',/,5X,"
                       "'THRESH=',1P,E12.2,' GTHRE=',E12.2)",
                   dfttyp, g.nrad, g.nthe, g.nphi, g.nrad0, g.nthe0, g.nphi0, g.swoff, g.switch_, g.thresh, g.gthre);
        }
        if (DFTEXC.qop != 0) fwrite(iw, "(5X,7HQOP   =,F8.3,5X,7HPFTYP =,A8)", DFTEXC.qop, pftyp);
        if (NLRC.lc) fwrite(iw, "(5X,'LONG RANGE CORRECTION=',L2)", true);
        if (RUNOPT.exetyp == "CHECK")
            fwrite(iw, "(/,10X,'**** NOTE - FOR SPEED REASONS,',/,1X,'EXETYP=CHECK RUNS SKIP BECKE ATOMIC "
                       "PARTITIONING,',/,1X,'LEADING TO RETENTION OF ALL DFT GRID POINTS, AND',/,1X,'THUS AN "
                       "OVERESTIMATION OF THE ACTUAL MEMORY NEEDS.',/,/,1X,'MEMORY NEEDS MAY BE ESTIMATED ABOUT 20% "
                       "TOO HIGH.',/,/)");
    }
}

// Reads the group into local variables, settles which functional word counts, and then takes the
// grid or the grid-free branch. Hartree-Fock runs return early unless they are fragment runs.
// Input mistakes abort, several of them only after being counted in nerr so that one run can
// report more than one.
void dftinp(const Word8& arg) {
    const int iw = IOFILE.iw;
    const bool fmo = FMOINF.nfg != 0;
    Word8 method{"GRID"}, dfttyp{"NONE"}, auxfun{"AUX3"}, pftyp{"NONE"};
    int32_t three = 0, lc = 0, prttau = 0, sg1 = 0;
    int32_t nrad = 96, nthe = 0, nphi = 0, nrad0 = 0, nthe0 = 0, nphi0 = 0, nleb = 0, nleb0 = 0;
    // Fragment runs start with different defaults: SWOFF is 0 instead of 5.0e-3 and GTHRE is 10
    // instead of 1.
    double qop = 0, thresh = 0, sw = 3.0e-4, swoff = fmo ? 0.0 : 5.0e-3, gthre = fmo ? 10.0 : 1.0, mu = 0.33;
    // The three energies are saved around the reset of DFTPAR below, which would otherwise lose
    // them each time the group is read.
    const double gfenrg[3] = {DFTPAR.gfenrg[0], DFTPAR.gfenrg[1], DFTPAR.gfenrg[2]};
    DFTPAR = Dftpar{};
    std::copy_n(gfenrg, 3, DFTPAR.gfenrg.begin());
    DFGRID.gridon = 0;
    METGGA.tauon = 0;
    DFTEXC.qop = 0;

    static const Word8 names[22] = {"METHOD", "DFTTYP", "THREE",  "AUXFUN", "NRAD",  "NTHE",   "NPHI",  "QOP",
                                    "PFTYP",  "THRESH", "NRAD0",  "NTHE0",  "NPHI0", "SWITCH", "SWOFF", "GTHRE",
                                    "LC",     "MU",     "PRTTAU", "NLEB",   "NLEB0", "SG1"};
    // Names, type codes and addresses are parallel arrays. Code 0 goes with the int32_t switches,
    // 1 with integers, 3 with doubles and 5 with words. A new keyword needs an entry at the same
    // position in all three, and the count of 22 changed, or a value is written through a pointer
    // of the wrong type.
    static const int32_t types[22] = {5, 5, 0, 5, 1, 1, 1, 3, 5, 3, 1, 1, 1, 3, 3, 3, 0, 3, 0, 1, 1, 0};
    void* const vars[22] = {&method, &dfttyp, &three, &auxfun, &nrad,  &nthe,  &nphi, &qop,
                            &pftyp,  &thresh, &nrad0, &nthe0,  &nphi0, &sw,    &swoff, &gthre,
                            &lc,     &mu,     &prttau, &nleb,  &nleb0, &sg1};
    // Only status 2 is treated as an error; with any other result the run goes on with the
    // defaults for whatever was not read.
    const int status = nameio(IOFILE.ir, Word8("DFT"), 22, names, types, vars);
    if (status == 2) {
        say("ERROR READING DFT GROUP");
        say("MAYBE YOU SPELLED DFTTYP AS DFTYP?");
        abrt();
    }
    DFTEXC.qop = qop;

    // The functional: $CONTRL wins; $DFT alone is adopted with a warning.
    if (!(arg == "NONE")) WFNOPT.dfttyp = arg;
    if (WFNOPT.dfttyp == "NONE" && !(dfttyp == "NONE")) {
        WFNOPT.dfttyp = dfttyp;
        if (master())
            fwrite(iw, "(/,1X,'*** WARNING ***',/,1X,'KEYWORD DFTTYP IN $DFT IS NOW OBSOLETE.',/,1X,'PLEASE ENTER "
                       "DFTTYP IN THE $CONTRL GROUP IN',' FUTURE INPUT FILES.',/)");
    } else if (!(dfttyp == "NONE") && !(WFNOPT.dfttyp == dfttyp)) {
        if (master())
            fwrite(iw, "(/,1X,'*** ERROR ***',/,1X,'DFTTYP=',A8,' FROM $CONTRL DOES NOT MATCH DFTTYP=',A8,' IN "
                       "$DFT',/,1X,'FROM NOW ON, PLEASE GIVE ONLY DFTTYP IN $CONTRL',/)",
                   WFNOPT.dfttyp, dfttyp);
        abrt();
    }
    const Word8 w = WFNOPT.dfttyp;
    if (w == "NONE") {
        // No functional means full Hartree-Fock exchange and the DFT switch off. A fragment run
        // carries on so that the grid or grid-free settings are stored for its layers.
        DFTPAR.hfxfrc = 1.0;
        SCFLINKS.hfscale = 1.0;
        SCFLINKS.dft = 0;
        if (!fmo) return;
    }

    int nerr = 0;
    const Word8 scftyp = WFNOPT.scftyp;
    // A fragment run reads the grid without a functional too (its layers choose theirs): an MCSCF
    // run without DFT is no DFT run.
    if (!(w == "NONE") && !(scftyp == "RHF" || scftyp == "UHF" || scftyp == "ROHF")) {
        if (master())
            fwrite(iw, "(/,1X,'ERROR, DFT IS AVAILABLE FOR SCFTYP=RHF, UHF, OR ROHF',/,1X,'BUT YOU CHOSE SCFTYP=',A8)",
                   scftyp);
        ++nerr;
    }
    if (RUNOPT.runtyp == "MOROKUMA") {
        if (master()) fwrite(iw, "(/,1X,'ERROR, DFT MAY NOT BE USED WITH RUNTYP=MOROKUMA')");
        ++nerr;
    }
    if (nerr > 0) abrt();

    if (method == "GRID") {
        // SG-1 brings its own angular grids, so all angular input is dropped and the size checks
        // of the other branch are skipped.
        if (sg1) {
            nthe = nphi = nthe0 = nphi0 = nleb = nleb0 = 0;
        } else {
            // The Lebedev grid of 302 points is the default, taken only when no polar size was
            // given either. A negative NLEB falls through to the polar branch, where the zero NTHE
            // and NPHI are rejected as too small.
            if (nleb == 0 && nthe + nphi == 0) nleb = 302;
            if (nleb > 0) {
                if (nthe + nphi > 0) {
                    if (master())
                        fwrite(iw, "(/,1X,'*** ERROR: GRID CONFUSION, NLEB=',I5,' -AND- NTHE/NPHI=',2I5,'?',/,1X,"
                                   "'LEBEDEV AND POLAR COORDINATE ANGULAR GRIDS ARE',' MUTUALLY INCOMPATIBLE')",
                               nleb, nthe, nphi);
                    ++nerr;
                }
                if (std::find(std::begin(kLebTable), std::end(kLebTable), nleb) == std::end(kLebTable)) {
                    if (master())
                        fwrite(iw, "(/,1X,'*** ERROR: INVALID NLEB=',I5,', THE LEGAL VALUES ARE',/,1X,12I6,/,1X,"
                                   "12I6,/,1X,8I6,/,1X,'PICK ONLY FROM THE POSITIVE VALUES!')",
                               nleb, std::span<const int32_t>(kLebTable, 32));
                    ++nerr;
                }
            }
            // A typing slip in a grid size (NRAD=10000000) would cost days of compute for nothing:
            // the largest grids in use carry well below a million points an atom.
            auto too_many = [&](double points) {
                // The count arrives as a double because the product can exceed a 32-bit integer:
                // 10000000 radial by 302 angular points is 3.02e9. The default grid has 96 x 302 =
                // 28992 points.
                if (points <= kMaxGridPoints) return;
                if (master())
                    fwrite(iw, "(/,1X,'*** ERROR: THE GRID HAS',1P,E10.2,' POINTS AN ATOM, MORE THAN THE',0P,I10,' "
                               "ANY DFT RUN NEEDS.')",
                           points, int32_t(kMaxGridPoints));
                ++nerr;
            };
            const bool same = RUNOPT.runtyp == "HESSIAN" || fmo;
            // Coarse sizes not given are derived from the fine ones, or equal them for Hessian and
            // fragment runs. NRAD=96 gives 24 and NLEB=302 gives 110. The outer min keeps a coarse
            // size from exceeding its fine one: NRAD=20 gives 20, not 24.
            if (nrad0 == 0) nrad0 = same ? nrad : std::min(nrad, std::max(24, nrad / 4));
            if (nthe0 == 0) nthe0 = same ? nthe : std::min(nthe, std::max(8, nthe / 3));
            // The lower limit is twice that of theta, which keeps the usual ratio for small grids:
            // 12 by 24 gives a coarse grid of 8 by 16.
            if (nphi0 == 0) nphi0 = same ? nphi : std::min(nphi, std::max(16, nphi / 3));
            if (nleb0 == 0) nleb0 = same ? nleb : (nleb < 111 ? nleb : 110);
            if (nleb > 0) {
                // The derived coarse sizes cannot trip this test, so it catches explicit NRAD0 or
                // NLEB0 values larger than the fine grid.
                if (nrad < nrad0 || nleb < nleb0) {
                    if (master())
                        fwrite(iw, "(/,1X,'*** ERROR: NRAD,NLEB=',2I5,/,1X,'SHOULD DEFINE A FINER GRID THAN "
                                   "NRAD0,NLEB0=',2I5)",
                               nrad, nleb, nrad0, nleb0);
                    ++nerr;
                }
                if (nrad <= 10 || nleb <= 26) {
                    if (master()) fwrite(iw, "(/,1X,'***ERROR: NRAD,NLEB=',2I5,' ARE INSENSIBLY SMALL.')", nrad, nleb);
                    ++nerr;
                }
                too_many(double(nrad) * nleb);
            } else {
                if (nrad < nrad0 || nthe < nthe0 || nphi < nphi0) {
                    if (master())
                        fwrite(iw, "(/,1X,'*** ERROR: NRAD,NTHE,NPHI=',3I5,/,1X,'SHOULD DEFINE A FINER GRID THAN "
                                   "NRAD0,NTHE0,NPHI0=',3I5)",
                               nrad, nthe, nphi, nrad0, nthe0, nphi0);
                    ++nerr;
                }
                if (nrad <= 10 || nthe <= 4 || nphi <= 8) {
                    if (master())
                        fwrite(iw, "(/,1X,'***ERROR: NRAD,NPHI,NTHE=',3I5,' ARE INSENSIBLY SMALL.')", nrad, nphi,
                               nthe);
                    ++nerr;
                }
                too_many(double(nrad) * nthe * nphi);
                // Only a warning: nerr is not raised and the run continues with the sizes as
                // given.
                if ((nphi != 2 * nthe || nphi0 != 2 * nthe0) && master())
                    fwrite(iw, "(/,/,10X,'* * * * WARNING * * * *',/,1X,'DFT ANGULAR GRID DOES NOT HAVE PHI TWICE "
                               "THETA.',/,1X,'THIS IS NOT VERY SENSIBLE IN SPHERICAL COORDINATES!',/,1X,'NPHI,NTHE=',"
                               "2I4,' NPHI0,NTHE0=',2I4,/,/)",
                           nphi, nthe, nphi0, nthe0);
            }
        }
        // Nothing reaches the shared grid settings below until all size checks have passed.
        if (nerr > 0) abrt();
        DFGRID.thresh = thresh;
        DFGRID.gthre = gthre;
        DFGRID.swoff = swoff;
        DFGRID.switch_ = sw;
        DFGRID.nrad = nrad;
        DFGRID.nthe = nthe;
        DFGRID.nphi = nphi;
        DFGRID.nrad0 = nrad0;
        DFGRID.nthe0 = nthe0;
        DFGRID.nphi0 = nphi0;
        DFGRID.sg1 = sg1;
        DFLEB.nleb[1] = nleb;
        DFLEB.nleb0[1] = nleb0;
        METGGA.prttau = prttau;

        // lcin keeps the switch as the user gave it, while lc may still be changed by the
        // functional: B3LYP clears it and LCBLYP sets it.
        NLRC.lc = NLRC.lcin = lc;
        NLRC.emu = mu;
        NLRC.emu2 = mu * mu;
        NLRC.lrcop = 0;
        NLRC.lrcunt = 21;
        // Checked even when LC is off, so MU must be positive in every grid run.
        if (mu <= 0) {
            say(" ");
            say("ERROR !!  LONG RANGE CORRECTION PARAMETER.");
            say("EMU IN $DFT CAN NOT BE SET AS LESS THAN ZERO.");
            say(" ");
            abrt();
        }
        // FDIFF acts only in direct SCF, and $SCF is read after this group.
        if (lc && ((OPTSCF.dirscf && OPTSCF.fdiff) || INT2IC.nintic != 0)) {
            if (master()) fwrite(iw, "(/,1X,'DFT/LC DOES NOT SUPPORT FDIFF=.T./NINTIC OPTIONS.')");
            abrt();
        }
        if (!(w == "NONE")) {
            if (prttau) METGGA.tauon = 1;
            // Comes after all grid and long-range settings are stored, because it prints and
            // partly changes them. The SCF switches are copied afterwards for the same reason: the
            // exchange fraction and lc are final only once the functional has been chosen.
            inpgdft(w, pftyp);
            refuse_unbuilt(w);
            SCFLINKS.hfscale = DFTPAR.hfxfrc;
            SCFLINKS.dft = 1;
            SCFLINKS.lrc = NLRC.lc;
        }
        return;
    }
    // Reached for any METHOD other than GRID, since the word itself is not checked further. The
    // grid sizes read above are not stored on this path, and gridon stays 0.
    gridfree_select(w, auxfun, three != 0);
}

}  // namespace korvid
