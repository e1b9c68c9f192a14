// The excited states of a converged restricted TDDFT run: transition dipoles and oscillator
// strengths, state symmetries and dominant excitations, the summary table, and the energies of the
// run (the reference energy plus the excitation energy of the root of interest).
#include <algorithm>
#include <cmath>
#include <vector>

#include "ci/trans_internal.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/matrix.h"
#include "core/records/symmetry.h"
#include "core/records/tddft.h"
#include "core/run.h"
#include "dft/tddft_internal.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/prcalc.h"
#include "properties/points.h"

namespace korvid {

namespace {

constexpr double kHartreeEv = 27.21138386;
// The same threshold decides which coefficients are printed and which pairs count towards the
// symmetry label of a state, so changing it can change labels and warnings as well as the length
// of the listing.
constexpr double kPrintTol = 0.03;

// Labels start at 1, as in orbital_irreps. One fixed entry of the table is read, so a pair gets a
// single label even in a non-abelian group, for which tdprnt prints a caution.
int product(int a, int b) { return SYMMUL.mt[size_t(a)][size_t(b)][1][1]; }

// The representations of the orbitals (from 1), all 1 without symmetry.
std::vector<int32_t> orbital_irreps(int nao, int nmo) {
    // Slot 0 stays unused so that the one-based orbital numbers in pairs index the vector
    // directly. Label 1 is also the one tdprnt prints for the reference state.
    std::vector<int32_t> irrep(size_t(std::max(nao, nmo)) + 1, 1);
    if (SYMTRY.nt > 1 && nmo > 0) {
        std::vector<double> v(size_t(nao) * nao, 0.0);
        // The read puts nao * nmo values into a square nao buffer, so nmo must not exceed nao.
        daread(IOFILE.idaf, IOFILE.dir(), v.data(), int64_t(nao) * nmo, 15, 0);
        std::vector<int32_t> num;
        mo_labels(v, nao, INFOA.nqmt, nmo, num);
        for (int k = 0; k < nmo; ++k) irrep[size_t(k + 1)] = num[size_t(k)];
    }
    return irrep;
}

}  // namespace

// With u = X + Y and v = X - Y, element (i, a) of work gets 2X and (a, i) gets 2Y: u = 0.5 and v =
// 0.3 give 0.8 and 0.2. The matrix is in general not symmetric, and the factor 2 is settled in
// tradip.
void trad(double* t, double* work, const double* xpy, const double* xmy, const double* c, int nao, int nmo, int nov,
          const int32_t* pairs, int k) {
    std::fill(work, work + size_t(nmo) * nmo, 0.0);
    const double* u = xpy + size_t(k) * nov;
    const double* v = xmy + size_t(k) * nov;
    for (int p = 0; p < nov; ++p) {
        const int i = pairs[2 * p] - 1, a = pairs[2 * p + 1] - 1;
        work[size_t(a) * nmo + i] = u[p] + v[p];
        work[size_t(i) * nmo + a] = u[p] - v[p];
    }
    // T_AO = C T C'
    std::vector<double> ct(size_t(nao) * nmo);
    dgemm('N', 'N', nao, nmo, nmo, c, nao, work, nmo, ct.data(), nao);
    dgemm('N', 'T', nao, nao, nmo, ct.data(), nao, c, nao, t, nao);
}

// The sum runs over the full square because t need not be symmetric, while each d is a packed
// triangle of a symmetric matrix. The u + v and u - v elements set by trad therefore add up to 2u,
// and v drops out of the dipole.
void tradip(double* mu, const double* t, const double* dx, const double* dy, const double* dz, int nao) {
    const double* d[3] = {dx, dy, dz};
    for (int cmp = 0; cmp < 3; ++cmp) {
        double s = 0.0;
        for (int m = 0; m < nao; ++m)
            for (int n = 0; n < nao; ++n) {
                // The larger index selects the packed row: m = 1, n = 3 reads element 3 * 4 / 2 +
                // 1 = 7.
                const int a = std::max(m, n), b = std::min(m, n);
                s += t[size_t(n) * nao + m] * d[cmp][size_t(a) * (a + 1) / 2 + b];
            }
        // The factor -1/sqrt(2) on the 2u left by the sum amounts to -sqrt(2) u for each pair.
        mu[cmp] = -0.7071067811865475 * s;
    }
}

// This is f = 2/3 w |mu|^2 with w in hartree and mu in atomic units, three components per state.
// For w = 0.3 and mu = (0, 0, 1) it gives 0.2.
void oscalc(double* f, const double* mu, const double* w, int n) {
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int c = 0; c < 3; ++c) s += (1.0 / 3.0) * (2.0 * (w[k] * mu[3 * k + c] * mu[3 * k + c]));
        f[k] = s;
    }
}

void tdoscalc(double* f, double* mu, const double* xpy, const double* xmy, const double* w, const double* c, int nao,
              int nmo, int nov, int ns, const int32_t* pairs) {
    double x = 0, y = 0, z = 0;
    calcom(x, y, z);
    XYZPRP.c = {x, y, z};
    // The three dipole records are read back after this call, so it has to come first, with the
    // same origin that was just stored in XYZPRP.
    dipint(x, y, z, 0);
    const int64_t l2 = int64_t(nao) * (nao + 1) / 2;
    std::vector<double> dx(static_cast<size_t>(l2)), dy(static_cast<size_t>(l2)), dz(static_cast<size_t>(l2));
    daread(IOFILE.idaf, IOFILE.dir(), dx.data(), l2, 95, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dy.data(), l2, 96, 0);
    daread(IOFILE.idaf, IOFILE.dir(), dz.data(), l2, 97, 0);
    std::vector<double> t(size_t(nao) * nao), work(size_t(nmo) * nmo);
    for (int k = 0; k < ns; ++k) {
        trad(t.data(), work.data(), xpy, xmy, c, nao, nmo, nov, pairs, k);
        tradip(mu + 3 * k, t.data(), dx.data(), dy.data(), dz.data(), nao);
    }
    oscalc(f, mu, w, ns);
}

// The pairs above the threshold must all give the same product. The first one that disagrees ends
// the search with -1 and broken set; without any pairs the result is 0.
int td_state_irrep(const double* xpy, int nov, const int32_t* pairs, const int32_t* irrep, bool& broken) {
    broken = false;
    int label = 0;
    for (int p = 0; p < nov; ++p) {
        if (!(std::fabs(xpy[p]) > kPrintTol)) continue;
        const int r = product(irrep[pairs[2 * p]], irrep[pairs[2 * p + 1]]);
        if (label == 0) {
            label = r;
        } else if (r != label) {
            broken = true;
            return -1;
        }
    }
    if (label == 0 && nov > 0) {
        // No coefficient reaches the print threshold: the largest one decides.
        int m = 0;
        // The strict comparison keeps the earlier pair when two coefficients have equal size.
        for (int p = 1; p < nov; ++p)
            if (std::fabs(xpy[p]) > std::fabs(xpy[m])) m = p;
        label = product(irrep[pairs[2 * m]], irrep[pairs[2 * m + 1]]);
    }
    return label;
}

void tdprnt(const double* f, int32_t* labels, const double* mu, const int32_t* pairs, int ns, const double* w,
            const double* xpy, int nov, int nneg, double e0) {
    const bool master = PAR.maswrk != 0;
    const std::vector<int32_t> irrep = orbital_irreps(INFOA.num, INFOA.nqmt);
    std::vector<char> broken(size_t(std::max(ns, 1)), 0);
    for (int k = 0; k < ns; ++k) {
        bool b = false;
        // Labels are set on every process, before any printing. The array is an output for the
        // caller, and -1 stays in it for a state of broken symmetry.
        labels[k] = td_state_irrep(xpy + size_t(k) * nov, nov, pairs, irrep.data(), b);
        broken[size_t(k)] = b;
    }
    const int iw = IOFILE.iw;
    const bool abelian = abelpt();
    // Labels 0 and -1 have no name in the table, so they print as question marks instead of
    // indexing it.
    auto name = [&](int r) { return r > 0 ? std::string(SYMREP.label[size_t(r)].sv()) : std::string("????"); };
    const char* nonabelian =
        "(/,1X,'THIS IS A NON-ABELIAN POINT GROUP, AS A RESULT,',/,1X,'SOME STATE SYMMETRY LABELS MAY NOT BE "
        "CORRECTLY',' PRINTED BELOW',/)";
    if (master) {
        if (INFOTD.triplet)
            fwrite(iw, "(/,10X,19(1H-),/,10X,'TRIPLET EXCITATIONS',/,10X,19(1H-))");
        else
            fwrite(iw, "(/,10X,19(1H-),/,10X,'SINGLET EXCITATIONS',/,10X,19(1H-))");
        if (!abelian) fwrite(iw, nonabelian);
    }
    // The first nneg states are left out of the detailed listing but still appear in the summary,
    // and k + 1 keeps the numbering of both the same.
    for (int k = nneg; k < ns; ++k) {
        if (broken[size_t(k)]) fwrite(iw, "(/,1X,'WARNING: THIS STATE HAS BROKEN SYMMETRY, CHECK MOS')");
        if (!master) continue;
        fwrite(iw, "(/,1X,'STATE #',I4,2X,'ENERGY =',F12.6,1X,'EV')", k + 1, w[k] * kHartreeEv);
        fwrite(iw, "(1X,'OSCILLATOR STRENGTH =',F12.6)", f[k]);
        fwrite(iw, "(1X,'SYMMETRY OF STATE   =',4X,A4)", name(labels[k]));
        fwrite(iw, "(8X,'DRF',4X,'COEF',7X,'OCC',6X,'VIR')");
        fwrite(iw, "(8X,3(1H-),4X,4(1H-),7X,3(1H-),6X,3(1H-))");
        const double* x = xpy + size_t(k) * nov;
        for (int p = 0; p < nov; ++p)
            if (std::fabs(x[p]) > kPrintTol)
                fwrite(iw, "(7X,I4,1X,F9.6,3X,I4,2X,'->',1X,I4,2X)", p + 1, x[p], pairs[2 * p], pairs[2 * p + 1]);
    }
    if (master) {
        if (!abelian) fwrite(iw, nonabelian);
        fwrite(iw,
               "(/,26X,'SUMMARY OF TDDFT RESULTS',/,/,3X,'STATE',13X,'ENERGY',5X,'EXCITATION',6X,'TRANSITION "
               "DIPOLE',4X,'OSCILLATOR',/,20X,'HARTREE',10X,'EV',9X,'X',7X,'Y',7X,'Z',5X,'STRENGTH')");
        fwrite(iw, "(1X,I3,2X,A4,1X,F20.10,1X,F8.3,3X,3F8.4,1X,F8.3)", 0, name(1), e0, 0.0);
        for (int k = 0; k < ns; ++k)
            fwrite(iw, "(1X,I3,2X,A4,1X,F20.10,1X,F8.3,3X,3F8.4,1X,F8.3)", k + 1, name(labels[k]), e0 + w[k],
                   w[k] * kHartreeEv, mu[3 * k], mu[3 * k + 1], mu[3 * k + 2], f[k]);
        lwrite(iw);
    }
    // The energies of the run.
    const int ir = INFOTD.iroot;
    const double e = e0 + w[ir - 1];
    ENRGYS.w[3] = e;
    FUNCT.e = e;
    // The fixed arrays take at most MXTDST states, and the transition dipoles below are cut to the
    // same number.
    const int nkeep = std::min(ns, MXTDST);
    for (int k = 0; k < nkeep; ++k) ENRGYS.w[size_t(15 + k)] = w[k];
    if (ns < MXTDST) ENRGYS.w[size_t(15 + ns)] = e;
    ENRGYS.w[115] = double(std::min(ns + 1, MXTDST));
    for (int k = 0; k < 3 * nkeep; ++k) INFOTD.trdip[size_t(k)] = mu[k];
    // Written after the slots above are filled, so that the record on file holds them. It starts
    // at slot 1; slot 0 is not stored.
    dawrit(IOFILE.idaf, IOFILE.dir(), &ENRGYS.w[1], NREC2, 2, 0);
    if (master)
        fwrite(iw, "(1X,'SELECTING EXCITED STATE IROOT=',I4,' AT E=',F20.10,/,1X,'AS THE STATE OF INTEREST.',/)", ir,
               e);
}

}  // namespace korvid
