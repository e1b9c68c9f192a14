// The printed basis set, atom by atom, and the atom and shell image tables.
#include <string>
#include <vector>

#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/mol_internal.h"
#include "input/molecule.h"
#include "input/masses.h"
#include "input/off_forms.h"

namespace korvid {

namespace {

constexpr int kFriend = 16;  // WORK16, opened by the input phase when FRIEND is set

// Ten words of eight characters fill the A80 title fields of the headers exactly.
std::string title80() {
    std::string t;
    for (int i = 1; i <= 10; ++i) t.append(RUNLAB.title[i].c, 8);
    return t;
}

// Element symbols of the atoms, two characters each.
std::vector<std::string> element_symbols() {
    // Entry 0 is unused, so the atom number indexes the names and the symbols directly.
    std::vector<Word8> names(INFOA.nat + 1);
    setlab(2, names.data());
    std::vector<std::string> sym(INFOA.nat + 1);
    // Padding to two characters keeps a one-letter symbol from shifting the columns of names and
    // cards built from it.
    for (int i = 1; i <= INFOA.nat; ++i) sym[i] = names[i].str().substr(0, 2), sym[i].resize(2, ' ');
    return sym;
}

// True when no operation sends atom i to a higher number, so each equivalent set is represented by
// its last atom. If atoms 2 and 3 interchange, 2 is skipped and 3 is printed. basis_print()
// repeats this test inline, and the two must agree for the table and the decks to cover the same
// atoms.
bool printed_atom(int i) {
    for (int k = 1; k <= SYMTRY.nt; ++k)
        if (SYMTRY.mapctr[i][k] > i) return false;
    return true;
}

// Shell types that carry an S and a P coefficient for each exponent. basis_print() holds its own
// copy of this list, so a new type of this kind must be added in both places.
bool two_coefficients(int t) { return t == 8 || t == 12 || t == 16 || t == 21 || t == 26; }

// The MELD block of one shell part: its name count, letter, symbol, the exponents and coefficients.
void meld_block(int count, char letter, const std::string& sym, const std::vector<double>& ex,
                const std::vector<double>& co) {
    // The layout depends on how many numbers fit beside the header, which has room for four. Two
    // primitives give two exponents and two coefficients on one line; three or four put the
    // coefficients on a second line; five or more leave the header bare and start both lists on
    // lines of their own.
    const int m = int(ex.size());
    const std::string l(1, letter);
    if (m <= 2) {
        std::vector<double> v(ex);
        v.insert(v.end(), co.begin(), co.end());
        fwrite(kFriend, "(4HMELD,I2,A1,A2,2X,I2,2X,A1,4X,4G16.8)", count, l, sym, m, l, v);
    } else if (m <= 4) {
        fwrite(kFriend, "(4HMELD,I2,A1,A2,2X,I2,2X,A1,4X,4G16.8)", count, l, sym, m, l, ex);
        fwrite(kFriend, "(4HMELD,16X,4G16.8)", co);
    } else {
        fwrite(kFriend, "(4HMELD,I2,A1,A2,2X,I2,2X,A1)", count, l, sym, m, l);
        // Six exponents take two lines, five and then one. The format starts again when its fields
        // run out, so the continuation line carries the MELD tag too.
        fwrite(kFriend, "(4HMELD,5G16.8)", ex);
        fwrite(kFriend, "(4HMELD,5G16.8)", co);
    }
}

// The per-atom, per-shell and closing lines of the decks for other programs.
void friend_decks() {
    // Four decks are written in one pass to the same unit, interleaved. The first four characters
    // of a line, BRAS, KORV, GAUS or MELD, tell which deck it belongs to, so order matters within
    // a tag but not between tags. There is no process check here; basis_print() has already
    // returned on the others.
    const std::vector<std::string> sym = element_symbols();
    // MELD shell names of each printed atom by shell kind S, P, D, F, G.
    std::vector<std::vector<std::vector<std::string>>> map;
    std::vector<int> mapped_atoms;
    // Counts MELD functions over all printed atoms, and the total goes into two closing lines. An
    // SP shell adds two, since it is split there.
    int nmeld = 0;
    for (int i = 1; i <= INFOA.nat; ++i) {
        if (!printed_atom(i)) continue;
        const double zan = INFOA.zan[i];
        const double* c = INFOA.c[i].data();
        fwrite(kFriend, "(4HBRAS/4HBRAS,A8,A2,F5.1,3F20.10)", RUNLAB.anam[i].str(),
               RUNLAB.bnam[i].str().substr(0, 2), zan, c[0], c[1], c[2]);
        fwrite(kFriend, "(8HKORV!!!!,3F20.10,F5.0,2X,A2)", c[0], c[1], c[2], zan, sym[i]);
        fwrite(kFriend, "(4HGAUS,A2,2X,1H0)", sym[i]);
        fwrite(kFriend, "('MELD$',/,'MELD$ USER-DEFINED ',A8,2X,1H(,F3.0,1H),' BASIS SET',/,'MELD$   AT',3F10.5)",
               RUNLAB.anam[i].str(), zan, c[0], c[1], c[2]);
        mapped_atoms.push_back(i);
        map.emplace_back(5);
        auto& names = map.back();
        // Numbering restarts for each atom and runs separately for each shell kind.
        int count[5] = {0, 0, 0, 0, 0};
        // Numbers the next function of a kind, records its name for the mapping section and
        // returns the number for the block header. The name is 2+1+2+1+2 = 8 characters wide,
        // matching the A8 field that prints it later. At most 30 names per kind are kept for an
        // atom, while both counters go on.
        auto meld_name = [&](int kind, char letter) {
            ++count[kind];
            ++nmeld;
            const std::string n = fformat("(I2,A1,A2,1X,A2)", {count[kind], std::string(1, letter), sym[i], sym[i]});
            if (names[kind].size() < 30) names[kind].push_back(n);
            return count[kind];
        };
        for (int n = 0; n < MOLW.ns[i]; ++n) {
            // The shells of an atom are consecutive, starting at ifirst.
            const int sh = MOLW.ifirst[i] + n;
            const int t = MOLW.ityp[sh];
            const bool two = two_coefficients(t);
            // Zero-based angular momentum: it selects the coefficient row in cinp and, further
            // down, the letter and the MELD kind.
            const int l = NANGM_TAB[t] - 1;
            std::string lab = two ? "SP" : SHELL_LABEL[t];
            lab.resize(2, ' ');
            const int ng = NSHEL.kng[sh];
            if (two) fwrite(kFriend, "(4HBRAS,I5,3X,A2,I5)", sh, lab, ng);
            else fwrite(kFriend, "(4HBRAS,I5,4X,A1,I5)", sh, lab.substr(0, 1), ng);
            fwrite(kFriend, "(4HKORV,A2,4X,A2)", sym[i], lab);
            fwrite(kFriend, "(4HGAUS,2X,A2,I5,2X,4H1.00)", lab, ng);
            std::vector<double> ex, c1, c2;
            // p runs over the primitives of the whole molecule, not of the shell, and the BRAS
            // lines print that global number.
            for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + ng; ++p) {
                ex.push_back(NSHEL.ex[p]);
                // An SP shell takes its S coefficients from row 0 and its P coefficients from row
                // 1, whatever l is. Other shells use the row of their own angular momentum.
                c1.push_back(MOLW.cinp[two ? 0 : l][p]);
                if (two) c2.push_back(MOLW.cinp[1][p]);
                if (two) {
                    fwrite(kFriend, "(4HBRAS,I5,G15.9,2G20.10)", p, ex.back(), c1.back(), c2.back());
                    fwrite(kFriend, "(4HKORV,3G17.8)", ex.back(), c1.back(), c2.back());
                    fwrite(kFriend, "(4HGAUS,3G20.10)", ex.back(), c1.back(), c2.back());
                } else {
                    fwrite(kFriend, "(4HBRAS,I5,G15.9,2G20.10)", p, ex.back(), c1.back());
                    fwrite(kFriend, "(4HKORV,2G17.8)", ex.back(), c1.back());
                    fwrite(kFriend, "(4HGAUS,2G20.10)", ex.back(), c1.back());
                }
            }
            // MELD gets an SP shell as separate S and P functions with the same exponents, whereas
            // the other three decks keep it as one shell.
            if (two) {
                meld_block(meld_name(0, 'S'), 'S', sym[i], ex, c1);
                meld_block(meld_name(1, 'P'), 'P', sym[i], ex, c2);
            } else if (l <= 4) {
                // The limit of 4 protects both the five-letter string and the five name lists. A
                // higher shell still gets its lines in the other decks but no MELD block.
                const char letter = "SPDFG"[l];
                meld_block(meld_name(l, letter), letter, sym[i], ex, c1);
            }
        }
        // Closes the shells of this atom; the blank GAUS line after the loop closes the whole
        // basis.
        fwrite(kFriend, "(4HGAUS,4H****)");
    }
    fwrite(kFriend, "(4HGAUS,1H )");
    fwrite(kFriend, "(8HKORVEND )");
    fwrite(kFriend,
           "('MELD$ ===>',' THE TOTAL NUMBER OF USER-DEFINED FUNCTIONS IS',I4,/,'MELD$',/,'MELD$  COORDINATES OF "
           "ALL ATOMS (IN A.U.)',/,'MELD$   NOTES:',/,'MELD$  (1) C.O.M. AS ORIGIN IF C.M. REQUESTED IN OPTIONS',/,"
           "'MELD$  (2) CHANGE NUCLEAR CHARGE FOR ECP RUNS',/,'MELD$  (3) MELDF NEEDS ONLY THE SYMMETRY-UNIQUE "
           "ATOMS',/,'MELD$      IN D2H OR ITS SUBGROUPS; REMOVE THE REDUNDANT',' ATOMS MANUALLY',/,'MELDGEOMETRY',/,"
           "'MELD$  ATOM',2X,6HCHARGE,8X,4HMASS,5X,1HX,16X,1HY,16X,1HZ)",
           nmeld);
    fwrite(kFriend, "('KORV!!!! ATOMIC COORDINATES BLOCK (IN A.U.)')");
    fwrite(kFriend, "('GAUS!!!! CART COORDINATES TO REPLACE ZMAT ABOVE')");
    // Runs over all atoms, unlike the basis loop above, because the coordinate blocks need the
    // full geometry. This is why the MELD notes ask the user to remove redundant atoms by hand.
    for (int i = 1; i <= INFOA.nat; ++i) {
        const double* c = INFOA.c[i].data();
        const double zan = INFOA.zan[i];
        // The mass is looked up by the nuclear charge cut to an integer.
        const int iz = int(zan);
        const double mass = rams_table(iz);
        fwrite(kFriend, "(4HKORV,3F17.12,F6.0,2X,A2)", c[0], c[1], c[2], zan, sym[i]);
        fwrite(kFriend, "(4HMELD,4X,A2,F6.0,3X,5HMASS=,F9.5,3F17.12)", sym[i], zan, mass, c[0], c[1], c[2]);
        fwrite(kFriend, "(4HGAUS,A2,3F17.12)", sym[i], c[0], c[1], c[2]);
    }
    fwrite(kFriend, "('KORV!!!! END OF ATOMIC COORDINATES BLOCK')");
    fwrite(kFriend, "('MELDENDGEOMETRY')");
    fwrite(kFriend, "('MELD$'/'MELD$ BASIS_SET-TO-ATOM MAPPING')");
    // The kind is the outer loop, so the mapping lists the S functions of all printed atoms first,
    // then P, and so on to G. Names go six to a line, and empty lists are skipped so that no bare
    // tag line appears.
    for (int kind = 0; kind < 5; ++kind)
        for (const auto& names : map)
            if (!names[kind].empty()) fwrite(kFriend, "((4HMELD,6(1X,A8,1X,2H**)))", names[kind]);
    fwrite(kFriend,
           "('MELDEND  $ OF BASIS_SET-TO-ATOM MAPPING SECTION',/,'MELD$ ===> THE TOTAL NO. OF SYMMETRY-UNIQUE "
           "FUNCTIONS IS',I4)",
           nmeld);
    fwrite(kFriend, "(4HBRAS/'BRAS $END')");
    // Pushes out buffered text now instead of waiting for the unit to be closed; a unit without a
    // stream is passed over.
    if (std::FILE* f = unit_stream(kFriend)) std::fflush(f);
}

}  // namespace

// Must run before basis_print(): these lines open the sections that friend_decks() fills and
// closes on the same unit. The last KORV line here is KORVBASIS, for example, and its KORVEND
// comes from there. INTRFC.frnd is not tested here, so the caller decides whether a deck is
// wanted, and the unit must be open already.
void friend_headers() {
    if (!PAR.maswrk) return;
    const std::string t = title80();
    // Lines marked !!!! are notes to the user, who has to delete them before the deck can be run.
    fwrite(kFriend, "('BRAS!!!! (1) INSERT BLANK LINES IN $ECP GROUP FOR ATOMS',' WITHOUT ECPS',/,'BRAS!!!! (2) IF "
                    "USING ECPS, CHANGE 2ND SET OF ... IN BASIS',' GROUP TO ECP',/,'BRAS!!!! (3) REMOVE !!!! LINES')");
    fwrite(kFriend, "('BRAS $CNTRL  RUNFLG=0, QMTTOL=1.0D-04, ISPHER=0, $END',/,'BRAS $GUESS  NGUESS=2, $END',/,"
                    "'BRAS $INTGRL NBRASK=1, CUTOFF=1.0D-12, $END',/,'BRAS $TRF    CUTOFF=1.0D-12, $END',/,'BRAS "
                    "$WFN    WFNFLG=0, $END')");
    fwrite(kFriend, "('BRAS $SCF    CHARGE=0, NCO=, $END',/,'BRAS $OPT    CVGOPT=0.0005, NPTOPT=50, $END',/,'BRAS "
                    "$FORCE  IFINIT=1, VIBPUN=1, $END',/,'BRAS $ZMAT   IZMAT=0, A=0.,0.,0., $END',/,'BRAS $PRP    "
                    "NODIP=0, NOQDP=0, NOOTP=0, NOPOP=0,',/,'BRAS         NODEN=0, NOELP=0, NOELF=0, NOELFG=0, "
                    "$END')");
    fwrite(kFriend, "('BRAS $GUGDIA PRTTOL=0.05, $END',/,'BRAS $BASIS',/,'BRAS',A80,/,'BRAS    0    0   20   -1  "
                    "...  ...',/,'BRASDNH      2    0')",
           t);
    fwrite(kFriend, "('KORV!!!! (1) BUILD YOUR OWN ZMAT, OR COPY CART XYZ',/,'KORV!!!! (2) SOME BASIS SET "
                    "DEFINITIONS MAY BE DUPLICATED',/,'KORV!!!! (3) REMOVE !!!! LINES')");
    fwrite(kFriend, "('KORV#',/,'KORVSETENV ED2 SCR/XXX.ED2',/,'KORVSETENV ED3 SCR/XXX.ED3',/,'KORVSETENV ED7 "
                    "SCR/XXX.ED7',/,'KORV#',/,'KORVKORVID-UK << EOF',/,'KORVMEMORY 4000000',/,'KORVTIME   240')");
    fwrite(kFriend, "('KORVIPRINT ADAPT DIST',/,'KORVACCURACY 20 9 ! IF GREATER ACCURACY, USE INTEGRAL HIGH',/,"
                    "'KORVTITLE',/,'KORV',A80)",
           t);
    fwrite(kFriend, "('KORVMULT   1',/,'KORVCHARGE 0',/,'KORVGEOMETRY AU',/,'KORV!!!! INSERT HERE ATOMIC "
                    "COORDINATES BLOCK OR DEFINE ZMAT',/,'KORVEND',/,'KORVBASIS')");
    fwrite(kFriend, "('GAUS!!!! (1) BUILD YOUR OWN ZMAT, OR COPY CART XYZ',/,'GAUS!!!! (2) SOME BASIS SET "
                    "DEFINITIONS MAY BE DUPLICATED',/,'GAUS!!!! (3) REMOVE !!!! LINES')");
    fwrite(kFriend, "('GAUS$ RUNGAUSS',/,'GAUS%MEM=1000000',/,'GAUS%INT=/SCRATCH/FDATAFILE.INT',/,"
                    "'GAUS%RWF=/SCRATCH/FDATAFILE.RWF',/,'GAUS%D2E=/SCRATCH/FDATAFILE.D2E',/,"
                    "'GAUS%CHK=/SCRATCH/FDATAFILE.CHK')");
    fwrite(kFriend, "('GAUS# TEST OPT MP2=(MAXDISK=40000000)/GEN 6D',' PSEUDO=CARDS GFPRINT UNITS=AU',/,'GAUS ',/,"
                    "'GAUS',A80,/,'GAUS ',/,'GAUS0 1',/,'GAUSZMAT GOES HERE...',/,'GAUS ')",
           t);
    fwrite(kFriend, "('MELD!!!! (1) SOME BASIS SET DEFINITIONS MAY BE DUPLICATED',/,'MELD!!!! (2) ADD SUFFIXES TO "
                    "LABELS OF SYMMETRY-EQUIVALENT',' ATOMS',/,'MELD!!!!     BOTH IN THE LIST OF ATOMS AND IN "
                    "BASIS-SET','-TO-ATOM MAPPING SECTIONS',/,'MELD!!!! (3) REMOVE !!!! LINES')");
    // The title is cut to 72 characters so that the line comes to 80 columns with its tag: 6
    // before the title and 2 after it.
    fwrite(kFriend, "('MELD* ',A72,' *',/,'MELD BSTOTAL=?  $ THE TOTAL NUMBER OF SYMMETRY-UNIQUE',' CONTRACTED "
                    "BASIS FUNCTIONS',/,'MELD BSINPUT=?  $ THE TOTAL NUMBER OF USER-DEFINED FUNCTIONS',/,'MELD "
                    "PROP=1     $ REQUEST ALL PROPERTIES',/,'MELD C.M.       $ TRANSFORMATION TO CENTER OF MASS',/,"
                    "'MELD UNITS=BOHRS  $ OR UNITS=ANGSTROMS',/,'MELD PTGROUP=C2VZ $ SPECIFY CORRECT POINT GROUP')",
           t.substr(0, 72));
    fwrite(kFriend, "('MELD NPSEUDO=0  $ READ IN PSEUDOPOTENTIAL(S)',/,'MELD BPRINT     $ PRINT ALL BASIS "
                    "FUNCTIONS',/,'MELD **         $ END OF OPTIONS')");
}

// Prints the coefficients kept in MOLW.cinp, then writes the decks if a partner program was named.
// It needs the shell tables and the symmetry map of the atoms to be filled in.
void basis_print() {
    if (!PAR.maswrk) return;
    fwrite(6, "(/,5X,'ATOMIC BASIS SET',/,5X,16(1H-))");
    if (OUTPUT.normp != 1) fwrite(6, "(1X,'THE CONTRACTED PRIMITIVE FUNCTIONS HAVE BEEN',' UNNORMALIZED')");
    if (OUTPUT.normf != 1) fwrite(6, "(1X,'THE CONTRACTED BASIS FUNCTIONS ARE NOW NORMALIZED',' TO UNITY')");
    fwrite(6, "(/,1X,' SHELL TYPE  PRIMITIVE        EXPONENT',10X,'CONTRACTION COEFFICIENT(S)')");
    for (int i = 1; i <= INFOA.nat; ++i) {
        // Each set of equivalent atoms is printed once, through its last atom.
        bool last = true;
        for (int k = 1; k <= SYMTRY.nt; ++k)
            if (SYMTRY.mapctr[i][k] > i) last = false;
        if (!last) continue;
        fwrite(6, "(/,1X,A8,A2)", RUNLAB.anam[i].str(), RUNLAB.bnam[i].str().substr(0, 2));
        for (int n = 0; n < MOLW.ns[i]; ++n) {
            const int sh = MOLW.ifirst[i] + n;
            const int t = MOLW.ityp[sh];
            // Stops before the type is used for a label or coefficient row. As the decks are
            // written after this loop, these types do not reach friend_decks() either.
            if (t == 17 || t == 22 || t == 27) {
                lwrite(6, "STO -M- SHELLS DO NOT EXIST");
                abrt();
            }
            std::string lab = SHELL_LABEL[t];
            lab.resize(2, ' ');
            fwrite(6, "(1X)");
            // which input coefficients the shell type shows
            const int l = NANGM_TAB[t] - 1;
            // Two-coefficient types show rows 0 and 1 of cinp; the rest show row l and leave the
            // last field of the format unused.
            const bool two = t == 8 || t == 12 || t == 16 || t == 21 || t == 26;
            for (int p = NSHEL.kstart[sh]; p < NSHEL.kstart[sh] + NSHEL.kng[sh]; ++p) {
                if (two)
                    fwrite(6, "(1X,I6,3X,A2,I7,F22.7,2F18.12)", sh, lab, p, NSHEL.ex[p], MOLW.cinp[0][p],
                           MOLW.cinp[1][p]);
                else
                    fwrite(6, "(1X,I6,3X,A2,I7,F22.7,2F18.12)", sh, lab, p, NSHEL.ex[p], MOLW.cinp[l][p]);
            }
        }
    }
    if (!INTRFC.frnd.blank()) friend_decks();
}

namespace {

// Prints a table in blocks of up to 15 operations, because a line holds 16 cells and the first is
// the row number. With 48 operations the blocks are 1-15, 16-30, 31-45 and 46-48. Rows and columns
// count from 1, so the caller must supply nrow+1 rows of nt+1 entries.
void table(int nrow, const std::vector<std::vector<int32_t>>& rows) {
    for (int k0 = 1; k0 <= SYMTRY.nt; k0 += 15) {
        const int k1 = std::min(SYMTRY.nt, k0 + 14);
        const int ncol = k1 - k0 + 1;
        // One cell more than the operations in this block, for the row-number column. Each cell is
        // 8 characters wide, like the 2+2+3+1 of the number cells, so the borders line up.
        std::vector<std::string> sep(ncol + 1, " * * * *");
        fwrite(6, "(1X,16A8)", sep);
        std::vector<int32_t> ops;
        for (int k = k0; k <= k1; ++k) ops.push_back(k);
        std::vector<std::string> star(ncol + 1, "       *");
        fwrite(6, "(1X,16A8)", star);
        // The 8X leaves the corner above the row numbers empty.
        fwrite(6, "(1X,8X,16(2X,I2,3X,1H*))", ops);
        fwrite(6, "(1X,16A8)", sep);
        for (int i = 1; i <= nrow; ++i) {
            // The end is k1 + 1 because a range stops before its end and column k1 belongs to the
            // block.
            std::vector<int32_t> row(rows[i].begin() + k0, rows[i].begin() + k1 + 1);
            row.insert(row.begin(), i);
            fwrite(6, "(1X,16(2X,I2,3X,1H*))", row);
        }
        fwrite(6, "(1X,16A8)", sep);
    }
}

}  // namespace

// Entry (i, k) of either table is the atom or shell that operation k turns i into. Both maps are
// copied into plain rows so that one routine can print them.
void symmetry_tables() {
    if (!PAR.maswrk) return;
    fwrite(6, "('1')");
    fwrite(6,
           "(/,' **** TRANSFORMATION TABLE OF ATOMS *****',/,30X,15H ROWS ARE ATOMS,/,30X,'COLUMNS ARE SYMMETRY "
           "OPERATIONS')");
    std::vector<std::vector<int32_t>> rows(INFOA.nat + 1, std::vector<int32_t>(SYMTRY.nt + 1));
    for (int i = 1; i <= INFOA.nat; ++i)
        for (int k = 1; k <= SYMTRY.nt; ++k) rows[i][k] = SYMTRY.mapctr[i][k];
    table(INFOA.nat, rows);
    fwrite(6, "('1')");
    fwrite(6,
           "(/,1X,5H*****,31H TRANSFORMATION TABLE OF SHELLS,5H*****,/,30X,16H ROWS ARE SHELLS,/,30X,32H COLUMNS "
           "ARE SYMMETRY OPERATIONS)");
    std::vector<std::vector<int32_t>> srows(NSHEL.nshell + 1, std::vector<int32_t>(SYMTRY.nt + 1));
    for (int i = 1; i <= NSHEL.nshell; ++i)
        for (int k = 1; k <= SYMTRY.nt; ++k) srows[i][k] = SYMSHL.mapshl[i][k];
    table(NSHEL.nshell, srows);
    fwrite(6, "('1')");
    fwrite(6, "(/,1X,'***** INVERSE TRANSFORMATIONS *****')");
    // Entry 0 is skipped, leaving the inverses of operations 1 to nt in order; 48 of them fill
    // three lines of 16.
    std::vector<int32_t> inv(SYMSHL.invt.begin() + 1, SYMSHL.invt.begin() + SYMTRY.nt + 1);
    fwrite(6, "(1X,16I5)", inv);
}

}  // namespace korvid
