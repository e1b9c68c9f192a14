// The orbital-rotation vector of an ROHF reference and its symmetry-reduced form.
#include <cstdint>

#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"
#include "mp2/mp2pxjz.h"
#include "mp2/zaptrot.h"

namespace korvid {

// Packs a rotation vector down to the pairs whose orbitals share a symmetry label and unpacks it
// with zeros elsewhere, both directions relying on the one visiting order of rotation_pairs.
ZapReduced zsymrl(const int32_t* sym, const double* full, double* red, int ob, int o, int m) {
    ZapReduced r;
    // Ends of the first two blocks in the full vector: ob=2, o=3, m=5 gives l1=2 and l2=6.
    const int64_t l1 = int64_t(o - ob) * ob, l2 = l1 + int64_t(ob) * (m - o);
    int64_t k = 0, x = 0;
    rotation_pairs(ob, o, m, [&](int p, int q, int) {
        if (sym[p - 1] == sym[q - 1]) red[k++] = full[x];
        if (++x == l1) r.nsym1 = k;
        if (x == l2) r.nsym2 = k;
    });
    r.nsym = k;
    return r;
}

void zsympov(const int32_t* sym, const double* red, double* full, int64_t nsym, int ob, int o, int m) {
    int64_t k = 0, x = 0;
    rotation_pairs(ob, o, m, [&](int p, int q, int) {
        if (sym[p - 1] == sym[q - 1]) {
            // Never reads past nsym, yet k keeps counting so that the length test after the walk
            // sees a surplus too.
            full[x] = k < nsym ? red[k] : 0.0;
            ++k;
        } else {
            full[x] = 0.0;
        }
        ++x;
    });
    if (k != nsym) {
        fwrite(IOFILE.iw, "(/1X,'ZSYMPOV: WRONG LENGTH FOR REDUCED LAGRANGIAN'/)");
        abrt();
    }
}

}  // namespace korvid
