// The printout of determinant CI vectors from the CI vector file: per state its energy, spin and
// symmetry, then its leading determinants as alpha and beta occupations with their coefficients.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "ci/det.h"
#include "ci/detci.h"
#include "ci/detci_internal.h"
#include "ci/detstr.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/detwfn.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// The table of one state: the non-zero coefficients (mode 1, at most nprt) or those of magnitude
// prttol or more (mode 2), by decreasing magnitude, equal magnitudes in vector order.
void prici(int iw, const DetSpace& sp, const double* c, int mode, double prttol, int nprt) {
    const int nact = sp.nact;
    if (nact > 100) {
        if (PAR.maswrk) lwrite(iw, "PRICI2: TOO MANY ACTIVE ORBITALS TO PRINT CI VECTOR");
        return;
    }
    if (!PAR.maswrk) return;
    const int w = nact + 2;
    std::string fa(size_t(w), ' '), fb(size_t(w), ' ');
    // Centres the headings roughly; nact = 6 gives width 8 and column 2. With one active orbital
    // the width is 3, and the loop bound cuts the heading to three letters.
    const int col = std::max(1, w / 2 - 2);
    const std::string la = "ALPHA", lb = "BETA ";
    for (int k = 0; k < 5 && col - 1 + k < w; ++k)
        fa[size_t(col - 1 + k)] = la[size_t(k)], fb[size_t(col - 1 + k)] = lb[size_t(k)];
    fwrite(iw, "(4A)", fa, "|", fb, "| COEFFICIENT");
    const std::string dash(size_t(w), '-');
    fwrite(iw, "(4A)", dash, "|", dash, "|------------");
    const int64_t nd = sp.ndet;
    // Positions are sorted, not coefficients, since the position is needed later to recover the
    // two strings.
    std::vector<int64_t> order(static_cast<size_t>(nd));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int64_t x, int64_t y) { return std::fabs(c[x]) > std::fabs(c[y]); });
    const int64_t passes = mode == 1 ? nprt : nd;
    std::vector<int32_t> sa(size_t(sp.na) + 1), sb(size_t(sp.nb) + 1);
    auto field = [&](int ia, int nel, std::vector<int32_t>& s) {
        for (int k = 0; k < nel; ++k) s[size_t(k)] = k + 1;
        // Rebuilds the string by stepping from the lowest one, so the cost grows with its address.
        // With 2 electrons in 4 orbitals, address 2 is the string 1 3, shown as 1010 between two
        // blanks.
        for (int k = 1; k < ia; ++k) advanc(s.data(), nel, nact);
        std::string f(size_t(w), ' ');
        for (int o = 1; o <= nact; ++o) f[size_t(o)] = '0';
        for (int k = 0; k < nel; ++k) f[size_t(s[size_t(k)])] = '1';
        return f;
    };
    for (int64_t pass = 0; pass < passes && pass < nd; ++pass) {
        const int64_t at = order[size_t(pass)];
        const double x = c[at];
        // The order is by falling magnitude, so the first zero, or the first value under prttol
        // below, ends the table.
        if (x == 0.0) break;
        if (mode == 2 && std::fabs(x) < prttol) break;
        // The alpha string of the position: the last one whose offset is at most it.
        const int ia = int(std::upper_bound(sp.offa, sp.offa + sp.nstra, int32_t(at)) - sp.offa);
        const int ib = sp.beta_of(sp.isyma[ia - 1])[at - sp.offa[ia - 1]];
        fwrite(iw, "(4A,F10.7)", field(ia, sp.na, sa), "|", field(ib, sp.nb, sb), "|  ", x);
    }
}

}  // namespace

// Vectors are read and checked even when print is false; only the output is left out. The file is
// rewound on return.
void detprt(int iw, int unit, bool print) {
    const Detwfn& d = DETWFN;
    const int32_t dskwrk = PAR.dskwrk;
    // Cleared while the CI file is read and restored at the end, so any new early return must
    // restore it as well.
    PAR.dskwrk = 0;
    const int nact = d.nact, ncore = d.ncore, nir = 1 << d.ngen;
    if (print) fwrite(iw, "(/,1X,'CI EIGENVECTORS WILL BE LABELED IN GROUP=',A8)", d.group.str());
    int mode = 2, nprt = 0;
    // Up to 20 determinants, all nonzero coefficients are shown; above that only those reaching
    // prttol.
    if (d.ndetsy > 20) {
        if (print) fwrite(iw, "(1X,'PRINTING CI COEFFICIENTS LARGER THAN',F10.6)", d.prttol);
    } else {
        mode = 1;
        nprt = d.ndetsy;
        if (print) fwrite(iw, "(1X,'PRINTING ALL NON-ZERO CI COEFFICIENTS')");
    }
    // Needs the record written by det_orbital_irreps. cortra must run before make_detspace, which
    // takes the first nact entries as the active orbitals.
    std::vector<int32_t> orbsym = read_ints(INFOA.num, 262);
    cortra(orbsym.data(), ncore + nact, ncore);
    DetSpaceStore st;
    make_detspace(st, orbsym.data(), nact, d.nalact, d.nbeact, d.ngen, d.istsym);
    (void)nir;
    seqrew(unit);
    int32_t nvec = 0, ndet = 0;
    civec_header(unit, nvec, ndet);
    // Tested before any vector is read, because the buffer is sized from the present ndetsy and
    // the strings are derived from the present space.
    if (nvec != d.nstate || ndet != d.ndetsy) {
        if (PAR.maswrk)
            fwrite(iw,
                   "(/,1X,'***** ERROR IN -DETPRT- ROUTINE *****',/,1X,'CI EIGENVECTOR FILE HAS DATA FOR "
                   "NSTATE,NDETS=',I3,I10,/,1X,'BUT THE PRESENT CALCULATION HAS NSTATE,NDETS=',I3,I10)",
                   nvec, ndet, d.nstate, d.ndetsy);
        abrt();
    }
    std::vector<double> c(size_t(std::max(d.ndetsy, 1)));
    for (int i = 1; i <= d.nstate; ++i) {
        if (!civec_read(unit, c.data(), d.ndetsy)) {
            if (PAR.maswrk) lwrite(iw, "UNEXPECTED END OF FILE ON UNIT", unit);
            abrt();
        }
        if (print) {
            // State energies start at index 15 of the record, so state 1 is 14 + 1. The cap at
            // MXDETST keeps the index within the stored states.
            fwrite(iw, "(/,1X,'STATE',I4,'  ENERGY= ',F20.10,'  S=',F6.2,'  SZ=',F6.2,:,'  SPACE SYM=',A4,/)", i,
                   ENRGYS.w[size_t(14 + std::min(i, MXDETST))], d.stspin[size_t(std::min(i, MXDETST))], d.sz,
                   d.stlabl.str().substr(0, 4));
            if (!(RUNOPT.exetyp == "CHECK")) prici(iw, st.sp, c.data(), mode, d.prttol, nprt);
        }
    }
    seqrew(unit);
    PAR.dskwrk = dskwrk;
}

}  // namespace korvid
