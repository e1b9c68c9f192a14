// The fragment basis library: the $DATA molecule of a fragment run holds one atom for each
// element, basis-set number and layer; its shells are kept in FMOSHL and indexed by those three.
#include <algorithm>
#include <string>

#include "core/ecp.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/rafile.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"

namespace korvid {

namespace {

// One digit at position pos (1-based) of the name; -1 when it is not a digit.
int digit_at(const std::string& name, int pos) {
    // A blank or a position outside the name reads as 0, not as -1. Both callers accept only
    // values from 1 up, so either result ends in their refusal.
    if (pos < 1 || pos > int(name.size())) return 0;
    const char c = name[size_t(pos - 1)];
    if (c == ' ') return 0;
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

}  // namespace

// Mode 0 first copies the current molecule into FMOSHL; with another mode the index is rebuilt
// from what FMOSHL already holds. Each of the three arrays must have room for NELEM * nbs * nl
// entries.
void fmosavb(int mode, int32_t* lbslib, int32_t* nshlib, int32_t* nprlib) {
    Fmoshl& l = FMOSHL;
    const int nl = FMOINF.nlayer, nbs = FMODIM.nfmobs;
    if (mode == 0) {
        const int nsh = NSHEL.nshell, nat = INFOA.nat;
        if (nsh > FMOSHL_SHELLS || nat > FMOSHL_ATOMS) {
            fmo_say("Internal buffer too small", nsh, FMOSHL_SHELLS, nat, FMOSHL_ATOMS);
            abrt();
        }
        // Primitives past the library's room would be lost, not copied.
        int nprim = 0;
        // The last primitive of a shell is kstart + kng - 1: a shell of 3 primitives starting at 7
        // ends at 9.
        for (int s = 1; s <= nsh; ++s) nprim = std::max(nprim, NSHEL.kstart[s] + NSHEL.kng[s] - 1);
        if (nprim > FMOSHL_PRIMS) {
            fmo_say("Internal buffer too small for primitives:", nprim, FMOSHL_PRIMS);
            abrt();
        }
        // The whole room is copied, not just the nprim entries in use, so the NSHEL arrays must be
        // at least FMOSHL_PRIMS long.
        for (int p = 1; p <= FMOSHL_PRIMS; ++p) {
            l.cs[p] = NSHEL.cs[p], l.cp[p] = NSHEL.cp[p], l.cd[p] = NSHEL.cd[p], l.cf[p] = NSHEL.cf[p];
            l.cg[p] = NSHEL.cg[p], l.ex[p] = NSHEL.ex[p];
        }
        // The core electrons a potential replaces are added back, since the index goes by element:
        // a valence charge of 4 with 10 core electrons is stored as 14.
        for (int a = 1; a <= nat; ++a) l.zan[a] = INFOA.zan[a] + ECP2.izcore[a];
        l.nshell = nsh;
        for (int s = 1; s <= nsh; ++s) {
            l.kstart[s] = NSHEL.kstart[s], l.katom[s] = NSHEL.katom[s], l.ktype[s] = NSHEL.ktype[s];
            l.kng[s] = NSHEL.kng[s], l.kmin[s] = NSHEL.kmin[s], l.kmax[s] = NSHEL.kmax[s];
        }
        l.nat = nat;
        l.num = INFOA.num;
        for (int a = 1; a <= nat; ++a) {
            std::string name(RUNLAB.anam[a].c, 8);
            int len = 8, layer = 1, nbas = 1;
            // The name is parsed from the right: the layer digit follows '-', the basis digit
            // follows '.' in what stands before the '-'. For "C.2-1" i is 4, so layer = 1 and len
            // = 3; then k is 2 and nbas = 2. Without the marks both stay 1.
            const int i = ifndchr(name, 8, '-');
            if (i > 0 && i < 8) {
                layer = digit_at(name, i + 1);
                if (layer < 1 || layer > nl) {
                    fmo_say("Invalid layer in the basis library", layer, nl);
                    abrt();
                }
                len = i - 1;
            }
            const int k = ifndchr(name, len, '.');
            if (k > 0 && k < len) {
                nbas = digit_at(name, k + 1);
                if (nbas < 1 || nbas > nbs) {
                    fmo_say("Invalid basis number in the basis library", nbas);
                    abrt();
                }
            }
            // Both numbers are single digits, so / 100 and % 100 get them back: basis 2 in layer 1
            // is 201.
            l.icode[a] = layer + 100 * nbas;
        }
    }

    const int64_t n = int64_t(NELEM) * nbs * nl;
    std::fill(lbslib, lbslib + n, 0);
    std::fill(nshlib, nshlib + n, 0);
    std::fill(nprlib, nprlib + n, 0);
    FMODIM.maxnao = 0;
    int prev_atom = -1, prev_b = -1, prev_l = -1, nfun = 0;
    int64_t cur = -1;
    // A new set opens where the atom changes, so the shells of one atom must be consecutive;
    // nsphel relies on this too when it walks from the first shell by the count.
    for (int h = 1; h <= l.nshell; ++h) {
        const int a = l.katom[h];
        // The added 0.1 keeps a charge stored as 5.9999999 from being truncated to 5.
        const int z = int(l.zan[a] + 0.1), b = l.icode[a] / 100, ly = l.icode[a] % 100;
        if (a != prev_atom || b != prev_b || ly != prev_l) {
            FMODIM.maxnao = std::max(FMODIM.maxnao, nfun);
            nfun = 0;
            if (z < 1 || z > NELEM) {
                fmo_say("Invalid nuclear charge in the basis library", l.zan[a]);
                abrt();
            }
            cur = libidx(z, b, ly);
            // Shell numbers start at 1, so 0 means a free entry. A second atom with the same
            // element, basis number and layer would overwrite the first one's start and mix the
            // counts.
            if (lbslib[cur] != 0) {
                fmo_fsay("(1X,'Redundant basis sets for iat=',I2,', ibas=',I2,', ilay=',I2)", z, b, ly);
                abrt();
            }
            lbslib[cur] = h;
            prev_atom = a, prev_b = b, prev_l = ly;
        }
        nshlib[cur] += 1;
        nprlib[cur] += l.kng[h];
        // Cartesian functions are counted: an sp shell with kmin 1 and kmax 4 adds 4, a d shell
        // from 5 to 10 adds 6.
        nfun += l.kmax[h] - l.kmin[h] + 1;
    }
    // The loop closes an atom's count when the next atom begins, so the last atom is compared
    // here.
    FMODIM.maxnao = std::max(FMODIM.maxnao, nfun);
}

// Counts the Cartesian functions in excess of the spherical ones on system atom iat (1-based) in
// layer ilay: 6 - 5 = 1 for a d shell, 10 - 7 = 3 for f, 15 - 9 = 6 for g.
int nsphel(int iat, int ilay) {
    if (CTLOPT.ispher != 1) return 0;
    const int z = int(fmo_d(FMO_ZANFMO)[iat - 1] + 0.001);
    const int b = fmo_i(FMO_IBSFMO)[iat - 1];
    const int64_t at = libidx(z, b, ilay);
    // An element without a set in the library has first and count 0, so the loop does not run and
    // the result is 0.
    const int first = fmo_i(FMO_LBSLIB)[at], count = fmo_i(FMO_NSHLIB)[at];
    int n = 0;
    for (int h = first; h < first + count; ++h) {
        const int m = FMOSHL.kmin[h];
        if (m == 5) n += 1;
        else if (m == 11) n += 3;
        else if (m == 21) n += 6;
    }
    return n;
}

// Writes 5 + nlayer entries of hdr from index n and returns the count stored there. With correct
// set, each cut bond lowers that count by the second number of the pairs entry for its detached
// atom's library atom.
int32_t bconvrec(const double* zan, const int32_t* ibas, const int32_t* lbda, int n, int32_t* hdr, int32_t count,
                 int unit, const int32_t* pairs, int correct) {
    int32_t c = count;
    if (correct) {
        for (int b = 0; b < FMOINF.nbdfmo; ++b) {
            // lbda holds the detached atom with a minus sign; the sign is turned to get its
            // 1-based number.
            const int at = -lbda[b];
            const int z = int(zan[at - 1] + 0.5);
            int found = 0;
            for (int i = 1; i <= FMOSHL.nat && found == 0; ++i)
                if (int(FMOSHL.zan[i] + 0.5) == z && FMOSHL.icode[i] / 100 == ibas[at - 1]) found = i;
            // The match is by element and basis number, whatever the layer, and the first one
            // found is taken. Without one there is no number to subtract.
            if (found == 0) abrt();
            c -= pairs[2 * (found - 1) + 1];
        }
    }
    hdr[n] = FMOOPT.modorb;
    hdr[n + 1] = c;
    hdr[n + 2] = FMOOPT.laybeg;
    hdr[n + 3] = 1;
    hdr[n + 4] = RAIOLN.irecst[size_t(unit / 10)];
    for (int l = 0; l < FMOINF.nlayer; ++l) hdr[n + 5 + l] = 1;
    return c;
}

}  // namespace korvid
