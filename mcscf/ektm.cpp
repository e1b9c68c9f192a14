// Extended Koopmans' theorem: L c = e D c over the occupied orbitals, L the symmetrised MCSCF
// Lagrangian and D the one-particle density (both halved), solved by symmetric orthogonalisation
// with D; the EKT orbitals and their eigenvalues (ionisation energies, negated) are printed.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/symmetry.h"
#include "core/run.h"
#include "input/symmetry.h"
#include "mcscf/mcscf_internal.h"

namespace korvid {

namespace {

// One-based position in a packed lower triangle, the same for either order of the arguments:
// tri(3, 2) and tri(2, 3) both give 5. Callers subtract 1 to index the array.
inline int64_t tri(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// Eigenpairs of the packed matrix of order m (destroyed), ascending; false when the solver fails.
bool diagonalise(std::vector<double>& a, int m, std::vector<double>& e, std::vector<double>& v) {
    std::vector<double> wrk(size_t(8) * m);
    std::vector<int> iwrk(static_cast<size_t>(m));
    e.assign(static_cast<size_t>(m), 0.0);
    v.assign(size_t(m) * m, 0.0);
    int ierr = 0;
    // The solver works in place on a, so callers hand over a matrix they no longer need.
    gldiag(m, m, m, a.data(), wrk.data(), e.data(), v.data(), ierr, iwrk.data());
    return ierr == 0;
}

}  // namespace

// With c = D^-1/2 c' the generalised problem becomes the ordinary one L' c' = e c', where L' =
// D^-1/2 L D^-1/2. Both inputs are packed triangles of order m and are only read; e and c are
// resized here. The columns of c come out normalised over D (c^T D c = 1), so they are in general
// not orthonormal among themselves.
void ektorb(const double* lsym, const double* d, int m, bool debug, std::vector<double>& e, std::vector<double>& c) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const int64_t mp = int64_t(m) * (m + 1) / 2;
    if (debug) {
        lwrite(iw, "DENSITY IN MCSCF MO BASIS IS");
        prtri(d, m);
        lwrite(iw, "LAGRANGIAN IN MCSCF MO BASIS IS");
        prtri(lsym, m);
    }
    // A copy, because the diagonalisation destroys its input.
    std::vector<double> a(d, d + mp), dv, u;
    if (!diagonalise(a, m, dv, u)) {
        lwrite(iw, "EKTORB-1: PROBLEM DIAGONALIZING");
        abrt();
    }
    // D^-1/2 needs every occupation positive: an orbital without electrons has no EKT orbital.
    for (int k = 0; k < m; ++k)
        if (!(dv[size_t(k)] > 1.0e-12)) {
            // The negated comparison also brings a NaN eigenvalue here, which a plain <= test
            // would let through.
            if (master)
                fwrite(iw,
                       "(/,1X,'EKTORB: THE OCCUPIED-ORBITAL DENSITY HAS THE EIGENVALUE',1P,E15.6,',',/,1X,"
                       "'SO IT CANNOT BE INVERTED. AN OCCUPIED ORBITAL HOLDS NO ELECTRONS.')",
                       dv[size_t(k)]);
            abrt();
        }
    std::vector<double> dmh(size_t(m) * m, 0.0);
    for (int k = 0; k < m; ++k) {
        // The check above keeps f below 1e6; a halved occupation of 0.25 gives f = 2.
        const double f = 1.0 / std::sqrt(dv[size_t(k)]);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) dmh[size_t(i + j * m)] += u[size_t(i + k * m)] * f * u[size_t(j + k * m)];
    }
    if (debug) {
        lwrite(iw, "D**-1/2 IS");
        prsq(dmh.data(), m, m, m);
    }
    // L' = DMH^T LS DMH, packed.
    std::vector<double> ls(size_t(m) * m), t(size_t(m) * m, 0.0), lp(static_cast<size_t>(mp));
    // Both halves of the square are filled from the one triangle, since tri ignores the order of
    // its arguments.
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= m; ++j) ls[size_t((i - 1) + (j - 1) * m)] = lsym[tri(i, j) - 1];
    // T = LS DMH, the right-hand half of the product.
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < m; ++k) {
            const double x = ls[size_t(i + k * m)];
            for (int j = 0; j < m; ++j) t[size_t(i + j * m)] += x * dmh[size_t(k + j * m)];
        }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = 0; k < m; ++k) s += dmh[size_t(k + i * m)] * t[size_t(k + j * m)];
            // The zero-based form of the packed index: i = 2, j = 1 lands at 4, which is tri(3, 2)
            // - 1.
            lp[size_t(int64_t(i) * (i + 1) / 2 + j)] = s;
        }
    std::vector<double> cv;
    if (!diagonalise(lp, m, e, cv)) {
        if (master) lwrite(iw, "EKTORB-2: PROBLEM DIAGONALIZING");
        abrt();
    }
    // Back to the MCSCF orbitals: C = D^-1/2 C', with column j belonging to e[j].
    c.assign(size_t(m) * m, 0.0);
    for (int i = 0; i < m; ++i)
        for (int k = 0; k < m; ++k) {
            const double x = dmh[size_t(i + k * m)];
            for (int j = 0; j < m; ++j) c[size_t(i + j * m)] += x * cv[size_t(k + j * m)];
        }
}

void ektm(int m, double acurcy) {
    const int iw = IOFILE.iw;
    const bool master = PAR.maswrk != 0;
    const bool debug = master && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "EKT");
    if (master) fwrite(iw, "(/,1X,'EXTENDED KOOPMANS'' THEOREM I.P. CALCULATION')");
    const int64_t mp = int64_t(m) * (m + 1) / 2;
    std::vector<double> l(size_t(m) * m), d(static_cast<size_t>(mp)), lsym(static_cast<size_t>(mp));
    rd(l.data(), int64_t(m) * m, 403);
    rd(d.data(), mp, 68);
    // Halving both matrices leaves the eigenvalues as they are and scales the vectors by sqrt(2).
    // The cutoff on the density eigenvalues in ektorb therefore applies to halved occupations.
    for (double& x : l) x *= 0.5;
    for (double& x : d) x *= 0.5;
    double asym = 0;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= i; ++j) {
            const double lij = l[size_t((i - 1) + (j - 1) * m)], lji = l[size_t((j - 1) + (i - 1) * m)];
            // Elements 0.30 and 0.28 are averaged to 0.29 and count as an asymmetry of 0.02,
            // measured on the halved Lagrangian.
            lsym[tri(i, j) - 1] = 0.5 * (lij + lji);
            asym = std::max(asym, std::fabs(lij - lji));
        }
    // Only a warning: the run goes on with the averaged matrix.
    if (asym > acurcy && master)
        fwrite(iw,
               "(/,1X,'*** WARNING *** LAGRANGIAN ASYMMETRY =',1P,E15.6,/,1X,' THIS WAVEFUNCTION IS NOT CONVERGED "
               "TO',1P,E15.6)",
               asym, acurcy);
    std::vector<double> e, c;
    ektorb(lsym.data(), d.data(), m, debug, e, c);
    // The records are read by every process (the master's reads are broadcast); only the master
    // prints.
    const int num = INFOA.num, nqmt = INFOA.nqmt > 0 ? INFOA.nqmt : num;
    const int64_t n2 = int64_t(num) * num;
    std::vector<double> v(static_cast<size_t>(n2)), ekt(size_t(num) * num, 0.0);
    rd(v.data(), n2, 15);
    std::vector<double> q(size_t(num) * nqmt), s(size_t(num) * (num + 1) / 2), wk(size_t(8) * n2 + num);
    rd(q.data(), int64_t(num) * nqmt, 45);
    rd(s.data(), int64_t(s.size()), 12);
    // This return has to stay below the last rd, in which every process takes part.
    if (!master) return;
    // The EKT orbitals over the basis functions: the first m orbitals times C'.
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j) {
            // Row j of c refers to orbital j of record 15, so m must not exceed num.
            const double x = c[size_t(j + k * m)];
            for (int mu = 0; mu < num; ++mu) ekt[size_t(mu + int64_t(k) * num)] += v[size_t(mu + int64_t(j) * num)] * x;
        }
    fwrite(iw, "(/,10X,12(1H-),/,10X,'EKT ORBITALS',/,10X,12(1H-))");
    std::vector<Lab4> lab(static_cast<size_t>(num), Lab4("A"));
    // Labelling can turn the sign of an orbital, which does no harm here because ekt is only
    // printed.
    symmos(lab.data(), q.data(), s.data(), ekt.data(), wk.data(), nqmt, num, m, num);
    std::vector<std::string> labs(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) labs[size_t(i)] = std::string(lab[size_t(i)].sv());
    prevs(ekt.data(), e.data(), labs.data(), m, num, num, 1);
}

}  // namespace korvid
