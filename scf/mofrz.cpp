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
#include "core/records/molecule.h"
#include "core/run.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "scf/guess.h"
#include "scf/off_forms.h"

namespace korvid {

namespace {
constexpr int kRecLagrangian = 36;
[[noreturn]] void stop(const char* text) {
    if (PAR.maswrk) lwrite(IOFILE.iw, text);
    abrt();
}
}  // namespace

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
    for (int i = 1; i <= 8192; ++i) {
        if (m.ifrz[i] > 0) ++m.nfrz;
        if (m.ifrz[i] < 0) m.ifrz[i] = 0;
    }
    const int n = m.nfrz;
    if (n == 0) stop("FRZ=.T. IN $MOFRZ, BUT NO MO-S ARE FROZEN");
    for (int i = 1; i <= n; ++i) {
        if (m.ifrz[i] == 0) {
            if (master) fwrite(iw, "(1X,'ERROR: CHECK IFRZ ELEMENT NUMBER ',I4,' IN INPUT')", int64_t(i));
            abrt();
        }
        for (int j = 1; j < i; ++j)
            if (m.ifrz[j] == m.ifrz[i]) stop("ERROR: YOU HAVE REPETITIVE ELEMENTS IN IFRZ ARRAY");
    }
    if (m.ifrz[inamax(n, &m.ifrz[1], 1)] > INFOA.num)
        stop("THE LARGEST ELEMENT IN IFRZ IS GREATER THAN THE NUMBER OF BASIS FUNCTIONS");
    if (n > INFOA.nb) {
        if (master)
            fwrite(iw, "(1X,'SORRY, YOU SPECIFIED MORE FROZEN ORBITALS','THAN THERE ARE CLOSED SHELL ORBITALS IN THE "
                       "SYSTEM.',/,1X,'ONLY THE CLOSED SHELLS CAN BE FROZEN AT THE MOMENT.')");
        abrt();
    }
    // The gradient takes the stored Lagrangian (record 36), so a Hessian is made from gradients
    // (the Hessian driver chooses METHOD=SEMINUM for frozen orbitals); the response of the analytic
    // Hessian has no frozen-orbital form, and would be wrong without a warning.
    if (derchk_off() > 1 && RUNOPT.ihesskind == 0)
        not_available_off("THE ANALYTIC HESSIAN OF AN SCF WITH FROZEN ORBITALS ($MOFRZ)");
    if (master) {
        fwrite(iw, "(/,1X,'**** MO FREEZING IN EFFECT ****')");
        fwrite(iw, "(1X,I4,' ORBITAL(S) FROZEN')", int64_t(n));
        fwrite(iw, "(1X,'THEIR NUMBERS IN THE ORIGINAL MO SET ARE:')");
        for (int i = 1; i <= n; i += 10)
            fwrite(iw, "(1X,10I4)", std::span<const int32_t>(&m.ifrz[i], size_t(std::min(10, n - i + 1))));
        fwrite(iw, "(1X,'THE FROZEN MO-S WILL BE KEPT *FIRST* IN THE MO MATRIX',/,1X,'IN THE SUBSEQUENT "
                   "CALCULATIONS')");
    }
    SCFLINKS.frz = 1;
    SCFLINKS.nfrozen = n;
}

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

void frfock(double* f, int n) {
    const int nf = MFRPAR.nfrz;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j)
            if (i <= nf || j <= nf) f[int64_t(i) * (i - 1) / 2 + j - 1] = 0.0;
}

void frzfck(double* f, const double* c, const double* s, int nqmt, int num) {
    std::vector<double> r(size_t(nqmt) * (nqmt + 1) / 2), x(size_t(num) * num), y(size_t(num) * num);
    tftri(r.data(), f, c, x.data(), nqmt, num, num);
    frfock(r.data(), nqmt);
    tftrib(f, r.data(), s, c, x.data(), y.data(), nqmt, num);
}

void frzgrd(double* g, int row) {
    std::fill(g, g + int64_t(MFRPAR.nfrz) * std::max(row, 0), 0.0);
}

void rhflag(const double* f, double* d, double* c, double* w, int n, int64_t l2, bool debug) {
    expnd(d, c, n, 0);
    tftri(d, f, c, w, n, n, n);
    for (int64_t i = 0; i < l2; ++i) d[i] *= -0.5;
    std::copy(d, d + l2, c);
    dawrit(IOFILE.idaf, IOFILE.dir(), c, l2, kRecLagrangian, 0);
    if (debug && PAR.maswrk) {
        fwrite(IOFILE.iw, "(/,/,20X,'RHF LAGRANGIAN')");
        prtril(c, n);
    }
}

}  // namespace korvid
