// Set-up pieces of the coupled-perturbed MCSCF driver: the orbital-rotation index, the block
// distribution of determinants and rotations over the processes, the selection of the states
// that take part, and the active two-particle density read from its integral-style file.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "response/cpmcscf.h"

namespace korvid {

int fmpair(std::vector<int32_t>& irot, int num, int ncore, int nact, int nqmt) {
    irot.assign(size_t(num) * num, 0);
    const int norb = ncore + nact;
    int n = 0;
    auto put = [&](int p, int q) {
        ++n;
        irot[size_t(p - 1) + size_t(num) * (q - 1)] = n;
        irot[size_t(q - 1) + size_t(num) * (p - 1)] = -n;
    };
    for (int p = ncore + 1; p <= norb; ++p)
        for (int q = 1; q <= ncore; ++q) put(p, q);
    for (int p = norb + 1; p <= nqmt; ++p)
        for (int q = 1; q <= norb; ++q) put(p, q);
    return n;
}

ItemRange block_range(int n, int nproc, int rank) {
    ItemRange r;
    const int q = n / nproc, m = n % nproc;
    if (rank < m) {
        r.first = rank * q + rank + 1;
        r.last = r.first + q;
    } else {
        r.first = m * (q + 1) + q * (rank - m) + 1;
        r.last = m * (q + 1) + q * (rank - m + 1);
    }
    r.largest = m > 0 ? q + 1 : q;
    return r;
}

StateSelection select_states(int nstate, int iroot, bool pures, const double* wstate, const double* spin,
                             double target_spin) {
    StateSelection s;
    int taking = 0;
    for (int root = 1; root <= nstate; ++root) {
        if (pures && std::abs(spin[root - 1] - target_spin) > 0.03) continue;
        ++taking;
        const double w = wstate[pures ? taking - 1 : root - 1];
        if (w == 0.0) continue;
        s.roots.push_back(root);
        s.weights.push_back(w);
        if (taking == iroot) s.iroot_pos = int(s.roots.size());
    }
    return s;
}

void gttpdm(int unit, int nact, int nintmx, int labsiz, double* gam) {
    const int64_t nact2 = int64_t(nact) * (nact + 1) / 2, nact4 = nact2 * (nact2 + 1) / 2;
    std::fill(gam, gam + nact4, 0.0);
    auto pair = [](int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; };
    if (PAR.maswrk) {
        const int32_t dsk = PAR.dskwrk;
        PAR.dskwrk = 0;
        seqrew(unit);
        std::vector<double> vbuf(static_cast<size_t>(nintmx));
        // Room for the labels of either label size: the record reader takes the size of the run.
        std::vector<int32_t> lbuf(static_cast<size_t>(std::max<int64_t>(label_count(2, nintmx, MACHIN.nwdvar), 1)));
        for (;;) {
            int32_t cnt = 0;
            pread(unit, vbuf.data(), lbuf.data(), cnt, nintmx);
            if (cnt == 0) break;
            if (std::abs(int64_t(cnt)) > nintmx) {
                fwrite(IOFILE.iw,
                       "(/,1X,'GTTPDM: A RECORD OF THE TWO-PARTICLE DENSITY FILE ON UNIT',I4,' HOLDS',I12,' VALUES, "
                       "MORE THAN NINTMX =',I10)",
                       unit, std::abs(int64_t(cnt)), int64_t(nintmx));
                abrt();
            }
            const int32_t nv = std::abs(cnt);
            for (int32_t e = 0; e < nv; ++e) {
                int i, j, k, l;
                unpack_label(lbuf.data(), e, labsiz, i, j, k, l);
                gam[pair(pair(i, j), pair(k, l)) - 1] = vbuf[size_t(e)];
            }
            if (cnt < 0) break;
        }
        seqrew(unit);
        PAR.dskwrk = dsk;
    }
    if (PAR.goparr()) pxj_bcast(2960, 'F', gam, nact4, PAR.master);
}

}  // namespace korvid
