// The printed basis set, atom by atom, and the atom and shell image tables.
#include <string>
#include <vector>

#include "core/format.h"
#include "core/linalg.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/mol_internal.h"
#include "input/molecule.h"

namespace korvid {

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
            if (t == 17 || t == 22 || t == 27) {
                lwrite(6, "STO -M- SHELLS DO NOT EXIST");
                abrt();
            }
            std::string lab = SHELL_LABEL[t];
            lab.resize(2, ' ');
            fwrite(6, "(1X)");
            // which input coefficients the shell type shows
            const int l = NANGM_TAB[t] - 1;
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
}

namespace {

void table(int nrow, const std::vector<std::vector<int32_t>>& rows) {
    for (int k0 = 1; k0 <= SYMTRY.nt; k0 += 15) {
        const int k1 = std::min(SYMTRY.nt, k0 + 14);
        const int ncol = k1 - k0 + 1;
        std::vector<std::string> sep(ncol + 1, " * * * *");
        fwrite(6, "(1X,16A8)", sep);
        std::vector<int32_t> ops;
        for (int k = k0; k <= k1; ++k) ops.push_back(k);
        std::vector<std::string> star(ncol + 1, "       *");
        fwrite(6, "(1X,16A8)", star);
        fwrite(6, "(1X,8X,16(2X,I2,3X,1H*))", ops);
        fwrite(6, "(1X,16A8)", sep);
        for (int i = 1; i <= nrow; ++i) {
            std::vector<int32_t> row(rows[i].begin() + k0, rows[i].begin() + k1 + 1);
            row.insert(row.begin(), i);
            fwrite(6, "(1X,16(2X,I2,3X,1H*))", row);
        }
        fwrite(6, "(1X,16A8)", sep);
    }
}

}  // namespace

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
    std::vector<int32_t> inv(SYMSHL.invt.begin() + 1, SYMSHL.invt.begin() + SYMTRY.nt + 1);
    fwrite(6, "(1X,16I5)", inv);
}

}  // namespace korvid
