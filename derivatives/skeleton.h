// Symmetry-unique shell quartets of the derivative integral loops (gradient and Hessian): a
// quartet is computed when no operation maps it onto one that comes earlier in the canonical
// order (ii >= jj, ii >= kk, kk >= ll, (kk,ll) <= (ii,jj)), and then carries the weight NT/n, n
// being the number of operations that map it onto itself.
#pragma once

#include <algorithm>
#include <utility>

#include "core/records/molecule.h"

namespace korvid {

inline int shell_image(int s, int t) { return SYMSHL.mapshl[s][t]; }

// True when some image of shell ii has a higher index (ii is then not the representative).
inline bool shell_not_unique(int ii, int ng) {
    for (int t = 1; t <= ng; ++t)
        if (shell_image(ii, t) > ii) return true;
    return false;
}

// The ordered images (p >= q) of pair (ii, jj) under operations 1..ng into pimg/qimg; false when
// an image of the pair comes before it.
inline bool pair_images(int ii, int jj, int ng, int* pimg, int* qimg) {
    for (int t = 1; t <= ng; ++t) {
        const int ip = shell_image(ii, t), jp = shell_image(jj, t);
        if (jp > ii) return false;
        const int p = std::max(ip, jp), q = std::min(ip, jp);
        if (p == ii && q > jj) return false;
        pimg[t] = p;
        qimg[t] = q;
    }
    return true;
}

// The images of shell kk into kimg; false when one of them has a higher index than ii.
inline bool third_shell_images(int kk, int ii, int ng, int* kimg) {
    bool ok = true;
    for (int t = 1; t <= ng; ++t) {
        kimg[t] = shell_image(kk, t);
        if (kimg[t] > ii) ok = false;
    }
    return ok;
}

// Number of operations that map quartet (ii jj|kk ll) onto itself, or 0 when an image of it comes
// first in the canonical order (the quartet is then left to its representative).
inline int quartet_stabiliser(int ii, int jj, int kk, int ll, int ng, const int* pimg, const int* qimg,
                              const int* kimg) {
    int n = 0;
    for (int t = 1; t <= ng; ++t) {
        const int lp = shell_image(ll, t);
        if (lp > ii) return 0;
        int kp = std::max(kimg[t], lp), lq = std::min(kimg[t], lp);
        int a = pimg[t], b = qimg[t];
        if (kp > a || (kp == a && lq > b)) {
            std::swap(a, kp);
            std::swap(b, lq);
        }
        if (a == ii) {
            if (b > jj || (b == jj && (kp > kk || (kp == kk && lq > ll)))) return 0;
            if (b == jj && kp == kk && lq == ll) ++n;
        }
    }
    return n;
}

}  // namespace korvid
