// Direct energy minimisation: a univariate search along the occupied-virtual block of the
// MO-basis Fock matrix, each point a full energy from the stored integrals.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/files.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/convergers.h"
#include "scf/scf.h"

namespace korvid {

namespace {
// Entry 0 is padding so that the index equals the point number; entry 1 is not read, because point
// 1 takes the caller's energy.
constexpr double kTautab[9] = {0, 0.0, 0.25, 0.5, 1.0, 1.5, 2.5, 4.0, 6.0};  // points 1..8
}

// Scales only the occupied-virtual block of the packed triangle; a and i count from 1, so a=3, i=1
// is element 3. With tau 0 the blocks decouple, which leaves the occupied space as it was.
void demscl(double* f, double tau, int nocc, int nmo) {
    for (int a = nocc + 1; a <= nmo; ++a)
        for (int i = 1; i <= nocc; ++i) f[size_t(a) * (a - 1) / 2 + i - 1] *= tau;
}

// Electronic energy at one tau. f is copied, so every trial scales the same matrix, while w.vnew,
// w.d and w.fao are overwritten and afterwards belong to the last tau tried.
double demrhf(double tau, const double* f, const DemWork& w, int n, int l2, int nocc, int nopk) {
    const int nmo = w.nmo;
    std::vector<double> fs(f, f + size_t(nmo) * (nmo + 1) / 2), eig(n), wrk(8 * size_t(n)), occ(n, 0.0);
    std::vector<int> iwrk(n), iord(n), iwrk2(n);
    demscl(fs.data(), tau, nocc, nmo);
    std::fill(w.vnew, w.vnew + size_t(n) * n, 0.0);
    int ierr = 0;
    gldiag(n, nmo, nmo, fs.data(), wrk.data(), eig.data(), w.vnew, ierr, iwrk.data());
    if (ierr != 0) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "DEMRHF: DIAGONALIZATION FAILED, IERR=", ierr);
        abrt();
    }
    // Eigenvectors are in the basis of the orbitals v; take them to the AO basis.
    tfsqb(w.vnew, w.v, wrk.data(), nmo, n, n);
    expnd(w.s, w.w2, n, 0);
    ovlsel(w.vnew, eig.data(), w.v, w.w2, w.w1, w.e, iord.data(), iwrk2.data(), nmo, n);
    for (int i = 0; i < nocc; ++i) occ[i] = 2.0;
    dmtx(w.d, w.vnew, occ.data(), nocc, n, n);

    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(IOFILE.is);
    hstar(w.d, w.fao, w.buf, w.ix, w.nintmx, w.ia, nopk, 0);
    PAR.dskwrk = dsk;
    if (PAR.goparr()) pxj_gsumf(2431, w.fao, l2);
    symh(w.fao, w.w1, w.ia);
    // The one-electron part joins only now, so it is neither summed over the processes nor
    // symmetrised as a skeleton.
    for (int i = 0; i < l2; ++i) w.fao[i] += w.h[i];
    // fao already contains h, so the half counts the two-electron energy once.
    return (tracep(w.d, w.h, n) + tracep(w.d, w.fao, n)) / 2;
}

void demhf(int iw, int print, double eelec, double enucr, double* f, const DemWork& w, int n, int l2, int nocc,
           int& nstep, int nopk) {
    const bool master = PAR.maswrk != 0;
    double etau[9] = {}, xtau[9] = {};
    auto point = [&](int k) {
        if (print != 0 && master)
            fwrite(iw, "(1X,'DEM SEARCH POINT',I3,' TAU=',F9.2,' E=',F20.10)", k, xtau[k], etau[k]);
    };
    // True once the energy rises above the previous point; an equal energy lets the search go on.
    auto evaluate = [&](int k, double tau) {
        xtau[k] = tau;
        etau[k] = demrhf(tau, f, w, n, l2, nocc, nopk) + enucr;
        point(k);
        return etau[k] > etau[k - 1];
    };
    xtau[1] = 0;
    etau[1] = eelec + enucr;
    point(1);
    int stop = 0;
    for (int k = 2; k <= 8 && stop == 0; ++k)
        if (evaluate(k, kTautab[k])) stop = k;
    if (stop == 2) {
        if (master) fwrite(iw, "(7X,'* * * CHANGING DEM UNIVARIATE SEARCH DIRECTION * * *')");
        // The swap makes tau 0 the latest point, so the first negative trial, -0.5, is compared
        // with it.
        std::swap(xtau[1], xtau[2]);
        std::swap(etau[1], etau[2]);
        stop = 0;
        for (int k = 3; k <= 8 && stop == 0; ++k)
            if (evaluate(k, -kTautab[k])) stop = k;
    }
    double tau = 0;
    if (stop == 0) {
        if (master) fwrite(iw, "(7X,'* * * DEM UNIVARIATE SEARCH EXCEEDED',I3,' STEPS * * *')", 8);
        tau = xtau[8];
        nstep = 8;
    } else {
        // stop is at least 3 here, so three points exist, the middle one no higher than either
        // neighbour.
        nstep = stop - 1;
        // Parabola through the last three points.
        const double x0 = xtau[stop - 2], x1 = xtau[stop - 1], x2 = xtau[stop];
        const double y0 = etau[stop - 2], y1 = etau[stop - 1], y2 = etau[stop];
        const double d01 = (y1 - y0) / (x1 - x0), d12 = (y2 - y1) / (x2 - x1);
        // Hence a is positive in both directions. Energies 0, -3, -2 at tau 0, 0.25, 0.5 give
        // a=32, b=-20 and tau=0.3125.
        const double a = (d12 - d01) / (x2 - x0);
        const double b = d01 - a * (x0 + x1);
        const double c = y0 - a * x0 * x0 - b * x0;
        tau = -b / (2 * a);
        if (print != 0 && master)
            fwrite(iw, "(1X,'DEM MINIMUM AT TAU=',F9.4,'  PREDICTED E=',F20.10)", tau, c + b * tau + a * tau * tau);
    }
    // A zero tau would erase the coupling block, so f then stays unscaled.
    if (tau != 0) demscl(f, tau, nocc, w.nmo);
}

}  // namespace korvid
