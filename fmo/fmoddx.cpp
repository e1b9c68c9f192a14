// The group data exchange of the stored pair density changes: after the dimer loop every process
// of every group holds, in its own copy of the unit-30 file, the records of all pairs, whichever
// group computed them.
#include <cstdint>

#include "core/format.h"
#include "core/gpxj.h"
#include "core/rafile.h"
#include "core/run.h"
#include "fmo/fmo_internal.h"
#include "pxj/pxj.h"

namespace korvid {

void ddexch(int nchk1, int npair, int32_t* pairs, int nchk2, int unit, int32_t* dir, const int32_t* mastid,
            double* buf) {
    // The two checks the caller passes must agree; a stop with nothing printed would leave no
    // trace of which check failed or where.
    if (nchk1 != nchk2) {
        lwrite(6, "Inconsistent dimer exchange checks in ddexch:", nchk1, nchk2);
        abrt();
    }
    double c0 = 0, t0 = 0;
    tsecnd_wall(c0, t0);
    timit(1);
    if (PAR.maswrk) lwrite(6, "Entering ddexch.");
    gpxj_scope(0);
    // Only the master of the group that computed a pair has set its entry.
    pxj_gsumi(2414, pairs, npair);
    const int64_t np = GPXJ.npglob;
    int64_t words = 0;
    for (int p = 1; p <= npair; ++p) {
        const int64_t v = pairs[p - 1];
        if (v == 0) continue;
        const int64_t n = v / np, g = v % np, len = n * (n + 1) / 2;
        const int root = mastid[g];
        if (PAR.me == root) rareads(unit, dir, buf, len, p, 0);
        words += len;
        pxj_bcast(2416, 'F', buf, len, root);
        if (PAR.me != root) rawrites(unit, dir, buf, len, len, p, 0);
    }
    gpxj_scope(1);
    timit(1);
    double c1 = 0, t1 = 0;
    tsecnd_wall(c1, t1);
    if (PAR.maswrk) {
        fwrite(6, "(1X)");
        fwrite(6, "(1X,'Dimer data exchange of',I10,' words took',F8.1,' s.')", words, t1 - t0);
    }
}

}  // namespace korvid
