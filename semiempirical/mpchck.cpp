// The extended-Hueckel guess in the semi-empirical minimal basis: a Hueckel matrix from the valence
// orbital energies and the overlaps derived back from the resonance integrals.
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/eigen.h"
#include "core/format.h"
#include "core/printers.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "semiempirical/semiempirical.h"

namespace korvid {

namespace {

// Valence s or p energy (hartree, negative) of an element; the capped bond is hydrogen-like.
double orbital_energy(int z, bool p) {
    if (z == 102) z = 1;
    if (z < 1 || z > 86) return 0;
    return -nddo::ENEG[z - 1][p ? 1 : 0];
}

}  // namespace

void mpchck(double* e, int print) {
    const int n = INFOA.num;
    const int64_t l2 = int64_t(n) * (n + 1) / 2;
    std::vector<double> h(l2), c(size_t(n) * n), wrk(8 * size_t(n) + 8);
    std::vector<int> iwrk(n + 1);
    int32_t* dir = IOFILE.dir();
    daread(IOFILE.idaf, dir, h.data(), l2, 52, 0);
    // The diagonal follows the orbitals each atom takes in the minimal basis: s, then p, then d.
    std::vector<double> diag(n + 1, 0.0);
    const Molkst& k = MOLKST;
    for (int a = 1; a <= k.numat; ++a) {
        const int z = k.nat[a], f = k.nfirst[a];
        for (int o = f; o <= k.nlast[a] && o <= n; ++o)
            diag[o] = o == f ? orbital_energy(z, false) : o <= f + 3 ? orbital_energy(z, true) : 0.0;
    }
    int64_t x = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j < i; ++j, ++x) h[x] = 0.875 * h[x] * (diag[i] + diag[j]);
        h[x++] = diag[i];
    }
    const bool out = print != 0 && PAR.maswrk != 0;
    if (out) {
        lwrite(IOFILE.iw, "HUCKEL OPERATOR BEFORE DIAGONALIZATION");
        prtri(h.data(), n);
    }
    // A large matrix with the default diagonaliser takes LAPACK's divide and conquer: the guess
    // orbitals serve only their density, which any choice of phases gives alike.
    int ierr = 0;
    if (MACHSW.kdiag == 0 && n >= kEvdsydFrom)
        ierr = evdsyd(n, h.data(), e, c.data(), n);
    else
        gldiag(n, n, n, h.data(), wrk.data(), e, c.data(), ierr, iwrk.data());
    if (ierr != 0) {
        if (PAR.maswrk) lwrite(IOFILE.iw, "UNABLE TO DIAGONALIZE HUCKEL MATRIX");
        abrt();
    }
    if (out) {
        lwrite(IOFILE.iw, "EXTENDED HUCKEL ORBITALS (IN MINI BASIS) ARE");
        prevnl(c.data(), e, n, n, n);
    }
    dawrit(IOFILE.idaf, dir, c.data(), int64_t(n) * n, 15, 0);
    if (WFNOPT.scftyp == "UHF") dawrit(IOFILE.idaf, dir, c.data(), int64_t(n) * n, 19, 0);
}

}  // namespace korvid
