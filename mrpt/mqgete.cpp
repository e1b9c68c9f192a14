// The end of an MC-QDPT calculation: the second-order effective Hamiltonian among the target
// states is symmetrised and diagonalised, the perturbed states are formed from the CAS-CI
// states, the MRMP2 or MC-QDPT2 tables are printed and the energy of the run is handed on.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/records/mp2par.h"
#include "core/records/mq2par.h"
#include "core/run.h"
#include "mrpt/mcqdpt.h"
#include "mrpt/mqpt.h"

namespace korvid {

namespace {

// The lower triangle of the n x n column-major h packed by rows, diagonalised: eigenvalues as the
// solver returns them (smallest first) and the vectors; the code of the solver.
int diagonalise(int n, const double* h, std::vector<double>& eig, std::vector<double>& vec) {
    // A triangle of order n packs into n(n+1)/2 elements, 6 for n = 3; wrk gives the solver eight
    // doubles per row.
    std::vector<double> a(size_t(n) * (n + 1) / 2), wrk(8 * size_t(n));
    std::vector<int> iwrk(static_cast<size_t>(n));
    // Element (i,j) with j <= i lands at i(i-1)/2 + j-1, so (3,2) goes to 3 + 1 = 4. Nothing above
    // the diagonal of h is read, which is why the matrix must be symmetrised before it comes here.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) a[size_t(i) * (i - 1) / 2 + size_t(j - 1)] = h[size_t(i - 1) + size_t(n) * (j - 1)];
    eig.assign(size_t(n), 0.0);
    vec.assign(size_t(n) * n, 0.0);
    int ierr = 0;
    evvrsp(IOFILE.iw, n, n, int(a.size()), n, a.data(), wrk.data(), iwrk.data(), eig.data(), vec.data(), 0, ierr);
    return ierr;
}

// Indices of the roots in ascending order; equal roots keep their order.
std::vector<int> ascending(const std::vector<double>& eig) {
    const int n = int(eig.size());
    std::vector<int> ind(static_cast<size_t>(n));
    std::iota(ind.begin(), ind.end(), 0);
    // The comparison is strictly less-than, so roots that arrive in ascending order leave ind as
    // 0, 1, 2 and so on. Indices move while eig stays put, and the same list can then pick the
    // matching columns of the vectors.
    for (int k = 0; k < n - 1; ++k)
        for (int l = k + 1; l < n; ++l)
            if (eig[size_t(ind[size_t(l)])] < eig[size_t(ind[size_t(k)])]) std::swap(ind[size_t(k)], ind[size_t(l)]);
    return ind;
}

// The master process alone prints the text, but each process that gets here calls abrt. Control
// does not come back, so callers may use eig and vec after the test without an error path.
[[noreturn]] void diagonalisation_failed(int iw, const char* what, int code) {
    if (PAR.maswrk) {
        fwrite(iw, "(1X,'*** ERROR STOP IN SUB.MQGETE ***')");
        fwrite(iw, "(1X,A)", what);
        fwrite(iw, "(1X,'ICON =',I3)", code);
    }
    abrt();
}

}  // namespace

// heff holds four n x n column-major blocks: zeroth order, first order, second order and what the
// rotated variant adds. Blocks three and four are overwritten here with summed matrices, so a
// second call on the same heff would add the first order twice. casvec is ncsf x nstate, one
// CAS-CI state per column.
MqGeteResult mqgete(int iw, int lpout, int ncsf, int nstate, int irot, std::vector<double>& heff,
                    std::vector<double>& casvec, std::vector<double>& ecasci, bool check) {
    const bool master = PAR.maswrk != 0;
    const int n = nstate;
    const size_t nn = size_t(n) * n;
    if (lpout < 0 && master) {
        fwrite(iw, "(1X,'*** DEBUG OUTPUT IN SUB.MQGETE ***')");
        mqdebg(iw, {"  NCSF", "NSTATE", "NWRKM1", "NWRKM2", "  IROT", "     -", "     -"},
               {ncsf, n, 1000, 1000, irot, 0, 0});
    }
    MqGeteResult r;
    r.pvec.assign(size_t(ncsf) * n, 0.0);
    // A check run clears its inputs and then follows the same path, so the tables and results are
    // formed from zeros.
    if (check) {
        std::fill(heff.begin(), heff.end(), 0.0);
        std::fill(ecasci.begin(), ecasci.end(), 0.0);
        std::fill(casvec.begin(), casvec.end(), 0.0);
    }
    double* h0 = heff.data();
    double* h1 = h0 + nn;
    double* h2 = h1 + nn;
    double* h3 = h2 + nn;
    auto at = [n](int i, int j) { return size_t(i) + size_t(n) * size_t(j); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) {
            // Both halves are summed before either is overwritten. Second-order halves of -0.02
            // and -0.04 with a zero first order become -0.03 twice; on the diagonal s2 is twice
            // the element, so -100.0 and -0.2 give -100.2.
            const double s2 = h2[at(i, j)] + h2[at(j, i)], s3 = h3[at(i, j)] + h3[at(j, i)];
            h2[at(i, j)] = h2[at(j, i)] = h1[at(j, i)] + 0.5 * s2;
            // The rotated matrix contains the plain second order as well, because its block
            // carries just the addition.
            h3[at(i, j)] = h3[at(j, i)] = h1[at(j, i)] + 0.5 * (s2 + s3);
        }
    if (lpout < -4 && master) {
        fwrite(iw, "(/1X,'*** EFFECTIVE HAMILTONIAN (FIRST ORDER) ***')");
        mqwmag(iw, h1, n, n, n, "TRIG");
        fwrite(iw, "(1X,'*** EFFECTIVE HAMILTONIAN (0-2) ***')");
        mqwmag(iw, h2, n, n, n, "TRIG");
        if (irot == 2) {
            fwrite(iw, "(1X,'*** EFFECTIVE HAMILTONIAN (0-2) (ROT) ***')");
            mqwmag(iw, h3, n, n, n, "TRIG");
        }
    }
    std::vector<double> eig, vec;
    if (const int code = diagonalise(n, h2, eig, vec); code != 0)
        diagonalisation_failed(iw, "THE DIAGONALIZATION HAS FAILED.", code);
    std::vector<int> ind = ascending(eig);
    r.emc.assign(size_t(n), 0.0);
    // This must run before the rotated matrix is diagonalised, which reuses eig and vec: emc and
    // pvec belong to the plain second-order matrix whatever irot is.
    for (int k = 0; k < n; ++k) {
        r.emc[size_t(k)] = eig[size_t(ind[size_t(k)])];
        // Column k of pvec is the sum over CAS states e of vec(e,k) times column e of casvec, with
        // k counted in ascending energy.
        for (int e = 0; e < n; ++e) {
            const double w = vec[at(e, ind[size_t(k)])];
            for (int i = 0; i < ncsf; ++i)
                r.pvec[size_t(i) + size_t(ncsf) * k] += w * casvec[size_t(i) + size_t(ncsf) * e];
        }
    }
    // From here on eig, vec and ind describe the rotated matrix when irot is 2.
    if (irot == 2) {
        if (const int code = diagonalise(n, h3, eig, vec); code != 0)
            diagonalisation_failed(iw, "THE DIAGONALIZATION (FOR ROT) HAS FAILED.", code);
        ind = ascending(eig);
    }
    if (master) {
        if (n == 1)
            fwrite(iw, "(/1X,A/1X,A/1X,A)", "#########################", "###   MRMP2 RESULTS   ###",
                   "#########################");
        else
            fwrite(iw, "(/1X,A/1X,A/1X,A)", "###########################", "###   MCQDPT2 RESULTS   ###",
                   "###########################");
        fwrite(iw, "(/1X,'*** EFFECTIVE HAMILTONIAN (AT SECOND ORDER) ***')");
        mqwmag(iw, h2, n, n, n, "TRIG");
        fwrite(iw, "(/1X,'*** ZEROTH ORDER ENERGIES ***')");
        fwrite(iw, "(3X,'STATE',8X,'0TH ORDER')");
        for (int i = 0; i < n; ++i) fwrite(iw, "(I6,F20.10)", i + 1, h0[at(i, i)]);
        fwrite(iw, "(/1X,'*** DIAGONAL ELEMENTS OF EFFECTIVE HAMILTONIAN ***')");
        fwrite(iw, "(3X,'STATE',18X,'2ND ORDER')");
        // These elements already include the first order, added during the symmetrisation, so they
        // are full energies and not corrections.
        for (int i = 0; i < n; ++i) fwrite(iw, "(I6,'   E(MRMP2)=',F20.10)", i + 1, h2[at(i, i)]);
        if (n > 1)
            fwrite(iw, "(1X,A/1X,A/1X,A)", "THE DIAGONAL ELEMENTS ARE ALMOST THE STATE-SPECIFIC E(MRMP2) CORRECTIONS.",
                   "HOWEVER, THEY DIFFER SLIGHTLY BECAUSE OF THE USE OF STATE-AVERAGED,",
                   "RATHER THAN STATE-SPECIFIC CANONICAL ORBITALS.");
        fwrite(iw, n == 1 ? "(/1X,'*** MRMP2 ENERGY ***')" : "(/1X,'*** MCQDPT2 ENERGIES ***')");
        fwrite(iw, "(3X,'STATE',23X,'1ST ORDER',23X,'2ND ORDER')");
        for (int k = 0; k < n; ++k)
            fwrite(iw, "(I6,5X,'E(MCSCF)=',F20.10,5X,'E(MP2)=',F20.10)", k + 1, ecasci[size_t(k)], r.emc[size_t(k)]);
        if (irot == 2) {
            fwrite(iw, "(/1X,'*** EFFECTIVE HAMILTONIAN (0-2) (ROT) ***')");
            mqwmag(iw, h3, n, n, n, "TRIG");
            fwrite(iw, "(1X,'*** MC-QDPT2 ENERGIES (ROT) ***')");
            fwrite(iw, "(1X,71('-'))");
            fwrite(iw, "(3X,'STATE',9X,'1ST',27X,'2ND')");
            for (int k = 0; k < n; ++k) fwrite(iw, "(I6,2F30.20)", k + 1, ecasci[size_t(k)], eig[size_t(k)]);
            fwrite(iw, "(1X,71('-'))");
        }
    }
    // Row e, column k is the weight of CAS state e in perturbed state k. With irot 2 the columns
    // are those of the rotated matrix, unlike pvec.
    r.evec.assign(nn, 0.0);
    for (int k = 0; k < n; ++k)
        for (int e = 0; e < n; ++e) r.evec[at(e, k)] = vec[at(e, ind[size_t(k)])];
    // The run takes the energy of the last state; in emc that is the highest root, since the list
    // is ascending.
    ENRGMP.empt2 = MROPT.ivocas ? ecasci[size_t(n - 1)] : r.emc[size_t(n - 1)];
    return r;
}

}  // namespace korvid
