// The active-space integrals of the determinant CI codes, from the MO integral file that every
// process wrote for its share of the transformation, or from the transformation's distributed
// array of (pq|rs) over the first off + nact orbitals.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ci/det.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/trfdms.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

// Fills h1 and h2 in packed triangular order, h2 over pairs of orbital pairs. One path fetches the
// columns of the distributed array that this process holds, the other decodes labelled integrals
// from a sequential file. Either way a process sets only the elements of its own share and leaves
// zeros elsewhere, so the closing global sum assembles the whole h2. PAR.dskwrk is switched for
// the file reads and then restored, and ia is left holding triangular offsets for the caller.
void rdci12(int distrib, int unit, double* h1, double* h2, int off, int nact, int p, int64_t p2, int32_t* ia,
            double* buf, int32_t* labels, int64_t nintmx) {
    for (int n = 1; n <= p; ++n) ia[n - 1] = n * (n - 1) / 2;
    std::fill(h2, h2 + p2, 0.0);
    auto IA = [&](int64_t n) { return n * (n - 1) / 2; };
    const int32_t dskwrk = PAR.dskwrk;
    const bool par = PAR.goparr();
    if (distrib != 0) {
        const int nall = off + nact;
        const int64_t rows = int64_t(nall) * (nall + 1) / 2;
        // Record 1 is the master's; it reaches every process by broadcast.
        PAR.dskwrk = 0;
        seqrew(unit);
        int64_t len = rows;
        sqread(unit, buf, len);
        std::copy(buf, buf + p, h1);
        seqrew(unit);
        PAR.dskwrk = dskwrk;
        int ilo = 0, ihi = 0, jlo = 0, jhi = 0;
        const int handle = TRFDMS.handle[1];
        pxj_distrib(handle, par ? PAR.me : 0, ilo, ihi, jlo, jhi);
        for (int k = 1; k <= nact; ++k)
            for (int l = 1; l <= k; ++l) {
                const int64_t column = IA(off + k) + off + l;
                // A column handled by two processes would be doubled in the sum. With off = 2, the
                // pair k = 2, l = 1 is column IA(4) + 3 = 9.
                if (column < jlo || column > jhi) continue;
                // The full column arrives, so buf must hold nall(nall+1)/2 doubles even when few
                // of them are active.
                pxj_get(handle, 1, int(rows), int(column), int(column), buf);
                const int64_t kl = IA(k) + l;
                for (int i = 1; i <= nact; ++i)
                    for (int j = 1; j <= i; ++j) {
                        const int64_t ij = IA(i) + j;
                        if (ij <= kl) h2[IA(kl) + ij - 1] = buf[IA(off + i) + off + j - 1];
                    }
            }
    } else {
        // Every process reads its own file; the master's begins with record 1.
        PAR.dskwrk = 1;
        seqrew(unit);
        if (PAR.maswrk) {
            int64_t len = p;
            sqread(unit, h1, len);
        }
        if (par) pxj_bcast(2720, 'F', h1, p, 0);
        const int labsiz = PCKLAB.labsiz;
        for (;;) {
            int32_t nint = 0;
            pread(unit, buf, labels, nint, nintmx);
            if (nint == 0) break;
            // Tested before decoding, because a larger count would run past buf and labels.
            if (std::abs(int64_t(nint)) > nintmx) {
                if (PAR.maswrk) lwrite(IOFILE.iw, "INTEGRAL CONFUSION IN -RDCI12-");
                abrt();
            }
            const int count = std::abs(nint);
            for (int e = 0; e < count; ++e) {
                int i, j, k, l;
                if (labsiz == 1) {
                    const uint32_t w = uint32_t(labels[e]);
                    i = int(w >> 24), j = int((w >> 16) & 255), k = int((w >> 8) & 255), l = int(w & 255);
                } else {
                    const uint32_t w1 = uint32_t(labels[2 * e]), w2 = uint32_t(labels[2 * e + 1]);
                    i = int(w1 >> 16), j = int(w1 & 65535), k = int(w2 >> 16), l = int(w2 & 65535);
                }
                // Active orbitals become 1..nact; an integral with an index outside that range is
                // dropped.
                i -= off, j -= off, k -= off, l -= off;
                if (i < 1 || j < 1 || k < 1 || l < 1 || i > nact || j > nact || k > nact || l > nact) continue;
                // Labels may come in either order: (12|31) gives ij = 2 and kl = 4, hence element
                // IA(4) + 2 - 1 = 7.
                const int64_t ij = i >= j ? IA(i) + j : IA(j) + i, kl = k >= l ? IA(k) + l : IA(l) + k;
                h2[(ij >= kl ? IA(ij) + kl : IA(kl) + ij) - 1] = buf[e];
            }
            // A negative count marks the last block, whose entries still had to be stored first.
            if (nint < 0) break;
        }
        seqrew(unit);
        PAR.dskwrk = dskwrk;
    }
    if (par) pxj_gsumf(2721, h2, p2);
}

}  // namespace korvid
