#include "derivatives/unlindep.h"

#include <algorithm>
#include <cmath>

namespace korvid {

void unlindep(int n, int m, double* v, int ldv, double* w, int ldw, double* work, double thr, int& nout) {
    auto col = [](double* a, int ld, int j) { return a + size_t(ld) * j; };
    auto dot = [n](const double* a, const double* b) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += a[k] * b[k];
        return s;
    };
    // Classical Gram-Schmidt against the accepted vectors; a rejected column trades places with
    // the last column not yet rejected, which is examined next in its place.
    nout = 0;
    int dropped = 0;
    for (int i = 0; i < m - dropped;) {
        const double* vi = col(v, ldv, i);
        std::copy(vi, vi + n, work);
        for (int k = 0; k < nout; ++k) {
            const double* wk = col(w, ldw, k);
            const double p = dot(vi, wk);
            for (int q = 0; q < n; ++q) work[q] -= p * wk[q];
        }
        const double norm = std::sqrt(dot(work, work));
        if (norm >= thr) {
            double* wn = col(w, ldw, nout);
            for (int q = 0; q < n; ++q) wn[q] = work[q] / norm;
            ++nout;
            ++i;
        } else {
            std::swap_ranges(col(v, ldv, i), col(v, ldv, i) + n, col(v, ldv, m - 1 - dropped));
            ++dropped;
        }
    }
    // Modified Gram-Schmidt in place on the kept input vectors.
    for (int i = 0; i < nout; ++i) {
        double* vi = col(v, ldv, i);
        for (int k = 0; k < i; ++k) {
            const double* vk = col(v, ldv, k);
            const double p = dot(vi, vk);
            for (int q = 0; q < n; ++q) vi[q] -= p * vk[q];
        }
        const double norm = std::sqrt(dot(vi, vi));
        for (int q = 0; q < n; ++q) vi[q] /= norm;
    }
}

}  // namespace korvid
