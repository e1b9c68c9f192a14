// The exchange-correlation term of the grid-free DFT nuclear gradient: the derivative of each
// atom's basis functions against the potential of the last SCF step (records 340, 341), the
// potential applied to the occupied orbitals through the orthonormal basis of the SCF step.
#include <algorithm>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/matrix.h"
#include "core/run.h"
#include "dft/dft.h"
#include "dft/gfaux.h"
#include "dft/gridfree.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "properties/driver.h"

namespace korvid {

int gridfree_gradient_size() { return DFTPAR.gfkind != 0 ? INFOA.num + DFTPAR.nauxbf : 0; }

void dftgrd(double* g) {
    const int nat = INFOA.nat, nbf = INFOA.num, nx = DFTPAR.nauxbf, t = nbf + nx;
    const Word8& scftyp = WFNOPT.scftyp;
    const bool uhf = scftyp == "UHF", open = uhf || scftyp == "ROHF";
    const double fac = open ? 2.0 : 4.0;
    std::fill(g, g + 3 * nat, 0.0);
    aolim();
    const size_t tt = size_t(t) * t;
    const int64_t lt = int64_t(t) * (t + 1) / 2;
    std::vector<double> x(tt, 0.0), w1(tt), w2(tt), w5(tt), w4(size_t(nbf) * std::max(1, int(INFOA.na)));
    std::vector<double> pk(lt), w6(nbf);
    const char N = 'N', T = 'T';
    const double one = 1, zero = 0;
    for (int s = 1; s <= (open ? 2 : 1); ++s) {
        const int nocc = s == 1 ? INFOA.na : INFOA.nb;
        // ROHF has one set of orbitals for both spins.
        const int vrec = s == 2 && uhf ? 19 : 15;
        if (nx > 0) {
            daread(IOFILE.idaf, IOFILE.dir(), w5.data(), int64_t(nbf) * nbf, vrec, 0);
            dftrn4(w5.data(), x.data(), nbf, nx);
            daread(IOFILE.idaf, IOFILE.dir(), x.data() + size_t(nbf) * t, int64_t(t) * nx, 343, 0);
        } else {
            daread(IOFILE.idaf, IOFILE.dir(), x.data(), int64_t(nbf) * nbf, vrec, 0);
        }
        // The potential in the orthonormal basis: X^T V X.
        daread(IOFILE.idaf, IOFILE.dir(), w1.data(), int64_t(tt), 339 + s, 0);
        dfttrn2(w1.data(), x.data(), w5.data(), t);
        if (nocc == 0) continue;
        for (int d = 0; d < 3; ++d) {
            // D(i,j) = <j|d/dx i> over the basis (the combined one with an auxiliary basis).
            daread(IOFILE.idaf, IOFILE.dir(), pk.data(), lt, (nx > 0 ? 344 : 84) + d, 0);
            expnd(pk.data(), w5.data(), t, 1);
            // W2 = X^T D for the orbital-basis columns; W4 = W2^T (X^T V X) for the occupied columns.
            dgemm_(&T, &N, &t, &nbf, &t, &one, x.data(), &t, w5.data(), &t, &zero, w2.data(), &t);
            dgemm_(&T, &N, &nbf, &nocc, &t, &one, w2.data(), &t, w1.data(), &t, &zero, w4.data(), &nbf);
            for (int mu = 0; mu < nbf; ++mu) {
                double sum = 0;
                for (int k = 0; k < nocc; ++k) sum += w4[size_t(k) * nbf + mu] * x[size_t(k) * t + mu];
                w6[mu] = sum;
            }
            for (int a = 1; a <= nat; ++a) {
                double sum = 0;
                for (int mu = ATLIM.limlow[a]; mu <= ATLIM.limsup[a]; ++mu) sum += w6[mu - 1];
                g[3 * (a - 1) + d] += fac * sum;
            }
        }
    }
}

}  // namespace korvid
