// $MOFRZ: the frozen-orbital input and the hooks through which the RHF driver and the orbital
// reader keep the frozen orbitals first and unchanged.
#include "scf/mofrz.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/optloc.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "integrals/prcalc.h"
#include "scf/guess.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {
// Reads the list of frozen orbitals and gives the SCF the operations that hold them fixed. mfrzin
// must run first, since it fills MFRPAR, from which the other steps take the count and the list.
// rafr then moves the listed orbitals to the front, and from there on frfock, frzfck, frzgrd and
// frzlmx look only at the count and take the first columns or rows to be the frozen ones. frzlmx
// prepares a later localisation, and rhflag stores the Lagrangian for the gradient.
constexpr int kRecLagrangian = 36;
[[noreturn]] void stop(const char* text) {
    if (PAR.maswrk) lwrite(IOFILE.iw, text);
    abrt();
}
}  // namespace

// On a tie the first position wins: 3, -7, 7 gives 2. The result counts from 1, so it indexes
// MFRPAR.ifrz directly, whose element 0 is not used.
int32_t inamax(int n, const int32_t* ix, int inc) {
    if (n <= 0) return 0;
    int32_t best = 1;
    int32_t big = std::abs(ix[0]);
    for (int i = 1; i < n; ++i) {
        const int32_t a = std::abs(ix[int64_t(i) * inc]);
        if (a > big) big = a, best = i + 1;
    }
    return best;
}

// The group is read into local variables, so MFRPAR and SCFLINKS stay untouched whatever the
// answer.
bool mofrz_requested() {
    if (SCFLINKS.frz != 0) return true;
    int32_t frz = 0;
    std::vector<int32_t> ifrz(8192, 0);
    static const Word8 names[2] = {Word8("FRZ"), Word8("IFRZ")};
    static const int32_t types[2] = {0, 81921};
    void* const vars[2] = {&frz, ifrz.data()};
    if (nameio(IOFILE.ir, Word8("MOFRZ"), 2, names, types, vars) != 0 || frz == 0) return false;
    return std::any_of(ifrz.begin(), ifrz.end(), [](int32_t i) { return i > 0; });
}

void mfrzin() {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    Mfrpar& m = MFRPAR;
    // Cleared first, so that a group that is absent leaves frz at 0 and the routine returns with
    // freezing off, even after an earlier call had switched it on.
    m = Mfrpar{};
    SCFLINKS.frz = 0;
    SCFLINKS.nfrozen = 0;
    static const Word8 names[2] = {"FRZ", "IFRZ"};
    static const int32_t types[2] = {0, 81921};
    void* const vars[2] = {&m.frz, &m.ifrz[1]};
    if (nameio(IOFILE.ir, Word8("MOFRZ"), 2, names, types, vars) == 2) {
        if (master) fwrite(iw, "(/,' ERROR IN $MOFRZ INPUT - STOP')");
        abrt();
    }
    if (m.frz == 0) return;
    // The whole array is scanned, so nfrz counts positive entries wherever they stand. Negative
    // entries become 0 and are then treated as gaps by the next loop.
    for (int i = 1; i <= 8192; ++i) {
        if (m.ifrz[i] > 0) ++m.nfrz;
        if (m.ifrz[i] < 0) m.ifrz[i] = 0;
    }
    const int n = m.nfrz;
    if (n == 0) stop("FRZ=.T. IN $MOFRZ, BUT NO MO-S ARE FROZEN");
    for (int i = 1; i <= n; ++i) {
        // The nfrz positive entries must fill the first nfrz places. IFRZ = 3, 0, 5 counts 2,
        // finds place 2 empty and stops there; without this test the 5 would be silently lost.
        if (m.ifrz[i] == 0) {
            if (master) fwrite(iw, "(1X,'ERROR: CHECK IFRZ ELEMENT NUMBER ',I4,' IN INPUT')", int64_t(i));
            abrt();
        }
        for (int j = 1; j < i; ++j)
            if (m.ifrz[j] == m.ifrz[i]) stop("ERROR: YOU HAVE REPETITIVE ELEMENTS IN IFRZ ARRAY");
    }
    if (m.ifrz[inamax(n, &m.ifrz[1], 1)] > INFOA.num)
        stop("THE LARGEST ELEMENT IN IFRZ IS GREATER THAN THE NUMBER OF BASIS FUNCTIONS");
    // nb is the number of doubly occupied orbitals. Once moved to the front, the frozen orbitals
    // take the first occupied columns, so they must all fit there.
    if (n > INFOA.nb) {
        if (master)
            fwrite(iw, "(1X,'SORRY, YOU SPECIFIED MORE FROZEN ORBITALS','THAN THERE ARE CLOSED SHELL ORBITALS IN THE "
                       "SYSTEM.',/,1X,'ONLY THE CLOSED SHELLS CAN BE FROZEN AT THE MOMENT.')");
        abrt();
    }
    // The gradient takes the stored Lagrangian (record 36), so a Hessian is made from gradients
    // (the Hessian driver chooses METHOD=SEMINUM for frozen orbitals); the response of the analytic
    // Hessian has no frozen-orbital form, and would be wrong without a warning.
    if (derchk_off() > 1 && RUNOPT.ihesskind == 0) {
        if (master) {
            lwrite(iw,
                   "THE HESSIAN OF AN SCF WITH FROZEN ORBITALS ($MOFRZ) IS MADE FROM ITS GRADIENTS ONLY "
                   "(METHOD=SEMINUM):");
            lwrite(iw, "THE ANALYTIC RESPONSE WOULD RELAX THE FROZEN ORBITALS.");
        }
        abrt();
    }
    // Only the SCF gradient takes the frozen-orbital Lagrangian; the MP2, CI and excited-state
    // gradients build their own from canonical orbitals.
    const Wfnopt& w = WFNOPT;
    if (derchk_off() >= 1 && (w.mplevl > 0 || !(w.cityp == "NONE") || !(w.tddft == "NONE") || !(w.cctyp == "NONE"))) {
        if (master) {
            lwrite(iw,
                   "A CORRELATED OR EXCITED-STATE GRADIENT (MP2, CI, TDDFT, CC) IS NOT MADE WITH FROZEN ORBITALS "
                   "($MOFRZ):");
            lwrite(iw,
                   "ONLY THE SCF GRADIENT HOLDS THE FROZEN ORBITALS' LAGRANGIAN; THE OTHERS WOULD BE THOSE OF "
                   "RELAXED ORBITALS.");
        }
        abrt();
    }
    if (master) {
        fwrite(iw, "(/,1X,'**** MO FREEZING IN EFFECT ****')");
        fwrite(iw, "(1X,I4,' ORBITAL(S) FROZEN')", int64_t(n));
        fwrite(iw, "(1X,'THEIR NUMBERS IN THE ORIGINAL MO SET ARE:')");
        // Ten numbers per line; for n = 23 the last pass starts at 21 and prints min(10, 3) = 3.
        for (int i = 1; i <= n; i += 10)
            fwrite(iw, "(1X,10I4)", std::span<const int32_t>(&m.ifrz[i], size_t(std::min(10, n - i + 1))));
        fwrite(iw, "(1X,'THE FROZEN MO-S WILL BE KEPT *FIRST* IN THE MO MATRIX',/,1X,'IN THE SUBSEQUENT "
                   "CALCULATIONS')");
    }
    // Raised only after all checks have passed; from here on mofrz_requested answers from this
    // switch without reading the input again.
    SCFLINKS.frz = 1;
    SCFLINKS.nfrozen = n;
}

int frzlmx() {
    const int num = INFOA.num, nfrz = MFRPAR.nfrz, nat = INFOA.nat;
    const int64_t l2 = int64_t(num) * (num + 1) / 2;
    // Dipole integrals about the origin (which becomes the multipole point).
    dipint(0.0, 0.0, 0.0, 0);
    std::vector<double> x(static_cast<size_t>(l2)), y(static_cast<size_t>(l2)), z(static_cast<size_t>(l2));
    std::vector<double> v(size_t(num) * num);
    daread(IOFILE.idaf, IOFILE.dir(), x.data(), l2, 95, 0);
    daread(IOFILE.idaf, IOFILE.dir(), y.data(), l2, 96, 0);
    daread(IOFILE.idaf, IOFILE.dir(), z.data(), l2, 97, 0);
    daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(num) * num, 15, 0);
    int cores = 0;
    for (int f = 0; f < nfrz; ++f) {
        // Valid only if the orbitals of record 15 already have the frozen ones in front, as rafr
        // leaves them.
        const double* c = &v[size_t(f) * num];
        double cen[3] = {0, 0, 0};
        const std::vector<double>* m[3] = {&x, &y, &z};
        for (int a = 0; a < 3; ++a) {
            const double* d = m[a]->data();
            double s = 0;
            // Expectation value over a packed lower triangle: an off-diagonal element is stored
            // once and so counts twice, a diagonal one once. ij must follow the storage order; for
            // num = 2 it visits (1,1), (2,1), (2,2) as 0, 1, 2.
            for (int i = 0, ij = 0; i < num; ++i) {
                for (int j = 0; j < i; ++j, ++ij) s += 2 * c[i] * c[j] * d[ij];
                s += c[i] * c[i] * d[ij++];
            }
            // Turns a position relative to the multipole point into an absolute one, to compare
            // with the nuclei. Adding the point unscaled relies on the orbital being normalised.
            cen[a] = s + XYZPRP.c[size_t(a)];
        }
        for (int at = 1; at <= nat; ++at) {
            const double dx = cen[0] - INFOA.c[at][0], dy = cen[1] - INFOA.c[at][1], dz = cen[2] - INFOA.c[at][2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < 0.1) ++cores;
        }
    }
    const bool master = PAR.maswrk != 0;
    const int iw = IOFILE.iw;
    if (master)
        fwrite(iw, "(/,1X,'KORVID COUNTED ',I3,' CORES AMONG YOUR FROZEN MOS.',/,1X,'IF THIS NUMBER IS TOO LOW (HIGH) "
                   "PLEASE DECREASE (INCREASE)',/,1X,'NOUTA AND CORRESPONDINGLY MODIFY MOOUTA IN $LOCAL')",
               int64_t(cores));
    Optloc& o = OPTLOC;
    // Cores that are frozen are in both counts and are taken off once: 4 frozen orbitals, 3 cores
    // and 2 of them frozen give 4 + 3 - 2 = 5.
    o.nouta = o.fcore != 0 ? nfrz + o.nouta - cores : nfrz;
    // A plain run from 1 is enough because the remaining cores are taken to follow straight after
    // the frozen orbitals.
    for (int k = 1; k <= o.nouta; ++k) o.moouta[size_t(k)] = k;
    o.fcore = 0;
    if (master)
        fwrite(iw, "(/,1X,'THE FORMAL ADJUSTED LOCALIZATION PARAMETERS ARE:',/,1X,'FCORE=.F. NOUTA=',I3,' MOOUTA =',"
                   "(10I4),/)",
               int64_t(o.nouta), std::span<const int32_t>(&o.moouta[1], size_t(std::max(o.nouta, 0))));
    return cores;
}

// Builds the list of source columns for reordr. With n = 6 and IFRZ = 4, 2 it is 4, 2, 1, 3, 5, 6:
// the frozen orbitals keep their input order. The frozen numbers must be distinct and at most n,
// otherwise the list is no permutation and a column is lost.
void rafr(int ld, int n, double* v, int32_t* iwrk) {
    const Mfrpar& m = MFRPAR;
    int k = 0;
    for (int i = 1; i <= m.nfrz && k < n; ++i) iwrk[k++] = m.ifrz[i];
    for (int j = 1; k < n; ++j) {
        bool frozen = false;
        for (int i = 1; i <= m.nfrz; ++i) frozen = frozen || m.ifrz[i] == j;
        if (!frozen) iwrk[k++] = j;
    }
    reordr(v, iwrk, n, ld);
}

// Couplings between two frozen orbitals are zeroed too, so each frozen orbital is an eigenvector
// by itself; the diagonal stays and gives its eigenvalue. For n = 4 and one frozen orbital the
// packed elements 1, 3 and 6 become 0.
void frfock(double* f, int n) {
    const int nf = MFRPAR.nfrz;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j)
            if (i <= nf || j <= nf) f[int64_t(i) * (i - 1) / 2 + j - 1] = 0.0;
}

// The way back works because C^T S C = 1: transforming the new f with c gives R again, so the
// couplings among the other orbitals are unchanged. If nqmt is below num, the part of f outside
// the space of c is dropped.
void frzfck(double* f, const double* c, const double* s, int nqmt, int num) {
    std::vector<double> r(size_t(nqmt) * (nqmt + 1) / 2), x(size_t(num) * num), y(size_t(num) * num);
    tftri(r.data(), f, c, x.data(), nqmt, num, num);
    frfock(r.data(), nqmt);
    tftrib(f, r.data(), s, c, x.data(), y.data(), nqmt, num);
}

// With 2 frozen orbitals and rows of 5 the first 10 elements are cleared. A negative row length
// counts as 0 and leaves g as it was.
void frzgrd(double* g, int row) {
    std::fill(g, g + int64_t(MFRPAR.nfrz) * std::max(row, 0), 0.0);
}

// Orbital energies alone would not do here: the frozen orbitals need not be eigenvectors of f, and
// D F D keeps the couplings between occupied orbitals.
void rhflag(const double* f, double* d, double* c, double* w, int n, int64_t l2, bool debug) {
    expnd(d, c, n, 0);
    // The square density stands in the place of the orbitals, and being symmetric it turns C^T F C
    // into D F D. It was expanded into c first, since the packed result overwrites d.
    tftri(d, f, c, w, n, n, n);
    for (int64_t i = 0; i < l2; ++i) d[i] *= -0.5;
    // The square density in c is no longer needed, and its first l2 words take the result.
    std::copy(d, d + l2, c);
    dawrit(IOFILE.idaf, IOFILE.dir(), c, l2, kRecLagrangian, 0);
    if (debug && PAR.maswrk) {
        fwrite(IOFILE.iw, "(/,/,20X,'RHF LAGRANGIAN')");
        prtril(c, n);
    }
}

}  // namespace korvid
