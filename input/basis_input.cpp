// The $BASIS group: one built-in basis family for the molecule plus polarisation and diffuse
// shells, turned into a per-element list of basis cards.
#include <string>

#include "core/daf.h"
#include "core/format.h"
#include "core/records/g3stage.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/data/polar.h"
#include "input/molecule.h"
#include "input/nameio.h"

namespace korvid {

namespace {

// Gates printing only. The abrt() calls in basiss() stand outside it, so every process that finds
// an input error stops, not just the one that prints.
bool master() { return PAR.maswrk != 0; }

bool in_list(const Word8& w, std::initializer_list<const char*> list) {
    for (const char* s : list)
        if (w == s) return true;
    return false;
}

// Gives null for NONE, and basiss() tests for that before it indexes. The tables are read with the
// atomic number itself as index.
const double* polar_table(const Word8& polar) {
    if (polar == "COMMON") return POLAR_COMMON;
    if (polar == "POPN311") return POLAR_POPN311;
    if (polar == "DUNNING") return POLAR_DUNNING;
    if (polar == "HUZINAGA") return POLAR_HUZINAGA;
    if (polar == "BRASK7") return POLAR_BRASK7;
    if (polar == "UNDOC") return POLAR_UNDOC;
    if (polar == "POPN31") return POLAR_POPN31;
    return nullptr;
}

}  // namespace

void basiss() {
    // The reset comes first because two paths return early and leave the card list in its default
    // state. BASISC.state records the outcome: 0 for cards built here, 1 for no usable group, 2
    // for an external file.
    BASISC = Basisc{};
    Word8 gbasis(""), polar("");
    int32_t ngauss = 0, npfunc = 0, ndfunc = 0, nffunc = 0, diffsp = 0, diffs = 0, extfil = 0;
    double split2[2] = {2.0, 0.5}, split3[3] = {4.0, 1.0, 0.25};
    // The three arrays are matched by position, and the count 11 passed to nameio must equal their
    // length. A new keyword needs an entry at the same place in each.
    const Word8 names[] = {"GBASIS", "NGAUSS", "NPFUNC", "NDFUNC", "NFFUNC", "DIFFSP",
                           "DIFFS",  "POLAR",  "SPLIT2", "SPLIT3", "EXTFIL"};
    const int32_t types[] = {5, 1, 1, 1, 1, 0, 0, 5, 23, 33, 0};
    void* const vars[] = {&gbasis, &ngauss, &npfunc, &ndfunc, &nffunc, &diffsp,
                          &diffs,  &polar,  split2,  split3,  &extfil};
    const int st = nameio(IOFILE.ir, Word8("BASIS"), 11, names, types, vars);
    if (st == 2) {
        if (master()) fwrite(6, "(1X,'SYNTAX ERROR FOUND IN YOUR $BASIS GROUP')");
        abrt();
    }
    // A G3(MP2) run picks its own bases, whatever the group says: 6-31G(d) until the swap, then
    // the large set.
    if (RUNOPT.runtyp == "G3MP2") {
        // Stage 1, for example, gives N31 with 6 Gaussians and one d shell. The blank polar lets
        // the family defaults further down choose POPN31 for N31 and NONE for G3L.
        const bool large = G3STAGE.stage >= 2;
        gbasis = Word8(large ? "G3L" : "N31");
        ngauss = large ? 0 : 6;
        npfunc = nffunc = diffsp = diffs = extfil = 0;
        ndfunc = large ? 0 : 1;
        polar = Word8("");
        G3STAGE.altbas = Word8(large ? "CBASG3L" : "CBASN31");
    } else if (st == 1) {
        BASISC.state = 1;
        return;
    }
    // These families force the external route even when EXTFIL was not given.
    if (in_list(gbasis, {"MCP-DZP", "MCP-TZP", "MCP-QZP", "IMCP-NR1", "IMCP-NR2", "IMCP-SR1", "IMCP-SR2"})) extfil = 1;
    BASISC.gbasis = gbasis;
    if (extfil) {
        if (master()) {
            fwrite(6, "(1X)");
            fwrite(6, "(5X,A,A,A,A,A)", "$BASIS REQUESTS READING THE ", "\"", gbasis.str(), "\"",
                   " BASIS SET FROM AN EXTERNAL FILE");
        }
        // Returning here bypasses the ECP check, and the polarisation and diffuse keywords produce
        // no cards.
        BASISC.state = 2;
        return;
    }
    BASISC.state = 0;
    // The alias has to be resolved before the ECP test, which knows only the long spelling.
    if (gbasis == "SBK") gbasis = Word8("SBKJC");
    if (CTLOPT.ecpcod != 0 && !(gbasis == "SBKJC" || gbasis == "HW")) {
        if (master())
            fwrite(6,
                   "(/,1X,'*** ERROR ***',/,1X,'THIS RUN REQUESTED THE USE OF AN ECP IN $CONTRL,',/,1X,'BUT IT "
                   "REQUESTS A NON-ECP BASIS SET=',A8,'IN $BASIS.',/,/)",
                   gbasis.str());
        abrt();
    }
    if (in_list(gbasis,
                {"MINDO", "MNDO", "AM1",  "PM3",  "PC0",  "PC1",   "PC2",   "PC3",   "PC4",   "APC0", "APC1", "APC2",
                 "APC3",  "APC4", "CCD",  "CCT",  "CCQ",  "CC5",   "CC6",   "ACCD",  "ACCT",  "ACCQ", "ACC5", "ACC6",
                 "CCDC",  "CCTC", "CCQC", "CC5C", "CC6C", "ACCDC", "ACCTC", "ACCQC", "ACC5C", "ACC6C"})) {
        // These families get no added shells, so any counts the user gave are dropped. Setting
        // NONE also keeps the blank-polar defaults from applying.
        ngauss = npfunc = ndfunc = nffunc = diffsp = diffs = 0;
        polar = Word8("NONE");
    }
    if (polar.blank()) {
        if (in_list(gbasis, {"MINI", "MIDI"}))
            polar = Word8("HUZINAGA");
        else if (in_list(gbasis, {"STO", "N21", "SBKJC", "HW"}))
            polar = Word8("COMMON");
        else if (gbasis == "N31")
            polar = Word8("POPN31");
        else if (in_list(gbasis, {"N311", "MC"}))
            polar = Word8("POPN311");
        else if (in_list(gbasis, {"DH", "BC", "DZV"}))
            polar = Word8("DUNNING");
        else if (gbasis == "TZV")
            polar = Word8("BRASK7");
        else if (gbasis == "G3L")
            polar = Word8("NONE");
    }
    // Without p or d shells the polarisation name is discarded, even a misspelt one, so it cannot
    // trip the checks below. The f shells do not depend on it.
    if (npfunc + ndfunc == 0) polar = Word8("NONE");
    if (!in_list(gbasis, {"STO", "N21", "N31", "N311", "G3L"})) ngauss = 0;
    if (master()) {
        fwrite(6,
               "(/,5X,13HBASIS OPTIONS,/,5X,13(1H-),/,5X,7HGBASIS=,A8,5X,7HIGAUSS=,I8,5X,7H POLAR=,A8,/,5X,7HNDFUNC=,"
               "I8,5X,7HNFFUNC=,I8,5X,7HDIFFSP=,L8,/,5X,7HNPFUNC=,I8,5X,7H DIFFS=,L8)",
               gbasis.str(), ngauss, polar.str(), ndfunc, nffunc, diffsp != 0, npfunc, diffs != 0);
        if (ndfunc == 2 || npfunc == 2) fwrite(6, "(5X,'SPLIT2=',2F15.8)", split2[0], split2[1]);
        if (ndfunc == 3 || npfunc == 3) fwrite(6, "(5X,'SPLIT3=',3F15.8)", split3[0], split3[1], split3[2]);
    }
    // Errors are counted rather than fatal at once, so one run reports them all.
    int nerr = 0;
    // The limit matches split3, which has three factors; a fourth shell would read past its end.
    if (npfunc > 3 || ndfunc > 3) {
        if (master()) lwrite(6, "NDFUNC AND NPFUNC CANNOT EXCEED 3");
        ++nerr;
    }
    if (nffunc > 1) {
        if (master()) lwrite(6, "NFFUNC CANNOT EXCEED 1");
        ++nerr;
    }
    if (polar == "HUZINAGA" && !in_list(gbasis, {"MINI", "MIDI"})) {
        if (master()) lwrite(6, "USE HUZINAGA POLARIZATION WITH MINI/MIDI ONLY!");
        ++nerr;
    }
    // A family with no default above leaves polar blank, and asking for p or d shells then ends
    // here.
    if (!in_list(polar, {"COMMON", "POPN31", "POPN311", "DUNNING", "HUZINAGA", "BRASK7", "UNDOC", "NONE"})) {
        if (master())
            fwrite(6, "(1X,'UNRECOGNIZED POLARIZATION STRING, POLAR=',A8,' VALID CHOICES ARE',/,5X,7(A8,2X))",
                   polar.str(), "COMMON  ", "POPN311 ", "POPN31  ", "DUNNING ", "HUZINAGA", "BRASK7  ", "NONE    ");
        ++nerr;
    }
    if (nerr > 0) abrt();

    for (int z = 1; z <= MXELEM_BAS; ++z) {
        BASISC.type[z][1] = gbasis;
        BASISC.count[z][1] = ngauss;
    }
    // Done after the loop above, so the cards keep DH or BC while the stored family name becomes
    // DZV.
    if (gbasis == "DH" || gbasis == "BC") gbasis = Word8("DZV");
    BASISC.gbasis = gbasis;
    // Both names give the same cards up to element 18: N311 with 6 Gaussians for 1 to 10, MC for
    // 11 to 18. Heavier elements keep the name as typed.
    if (gbasis == "N311" || gbasis == "MC") {
        for (int z = 1; z <= 10; ++z) {
            BASISC.type[z][1] = Word8("N311");
            BASISC.count[z][1] = 6;
        }
        for (int z = 11; z <= 18; ++z) BASISC.type[z][1] = Word8("MC");
    }
    // Slot 1 holds the basis itself, so extra shells start at 2. The order of the put calls fixes
    // their slots. The fullest case, one L, three D and one F, ends at slot 6.
    int next[MXELEM_BAS + 1];
    for (int z = 1; z <= MXELEM_BAS; ++z) next[z] = 2;
    auto put = [&](int z, const char* type, double ex) {
        if (next[z] > 7) return;
        BASISC.type[z][next[z]] = Word8(type);
        BASISC.count[z][next[z]] = 1;
        BASISC.exps[z][next[z]] = ex;
        ++next[z];
    };
    if (diffs)
        for (int z = 1; z <= 2; ++z) put(z, "S", DIFFUSE_SP[z]);
    if (diffsp)
        for (int z = 3; z <= 86; ++z) put(z, "L", DIFFUSE_SP[z]);
    // Scales one tabulated exponent into n shells. With the default SPLIT2, 0.8 becomes 1.6 and
    // 0.4; with the default SPLIT3 it becomes 3.2, 0.8 and 0.2.
    auto factor = [&](int n, int k) { return n == 1 ? 1.0 : n == 2 ? split2[k - 1] : split3[k - 1]; };
    const double* tab = polar_table(polar);
    if (npfunc > 0 && tab)
        for (int z = 1; z <= 2; ++z)
            for (int k = 1; k <= npfunc; ++k) put(z, "P", tab[z] * factor(npfunc, k));
    if (ndfunc > 0 && tab) {
        // For these small bases d shells begin at element 11, so elements 3 to 10 get none.
        const int z0 = in_list(gbasis, {"N21", "HW", "STO"}) ? 11 : 3;
        for (int z = z0; z <= 86; ++z) {
            const char* type = "D";
            if (polar == "HUZINAGA") {
                if (z == 3 || z == 4 || z == 11 || z == 12 || (z >= 19 && z <= 30) || (z >= 37 && z <= 48) ||
                    (z >= 55 && z <= 80))
                    type = "P";
            } else if (z >= 21 && z <= 30) {
                // An empty type means no card: the loop below tests its first character.
                type = gbasis == "N31" ? "F" : "";
            } else if ((z >= 39 && z <= 48) || (z >= 57 && z <= 80)) {
                type = "";
            }
            for (int k = 1; k <= ndfunc; ++k) {
                if (*type) put(z, type, tab[z] * factor(ndfunc, k));
            }
        }
    }
    // The exponents come from FEXP, not from the polarisation table, so f shells are added even
    // when polar is NONE.
    if (nffunc == 1) {
        if (in_list(gbasis, {"N21", "HW", "STO"})) {
            if (master()) lwrite(6, "DO NOT USE F WITH SMALL SP BASES");
            abrt();
        }
        for (int z = 3; z <= 17; ++z) put(z, "F", FEXP[z]);
    }
}

}  // namespace korvid
