// Helpers shared by the sigma builders of the EOM programs: one dgemm call with the empty cases
// handled, and work arrays kept from one product to the next.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "core/blas.h"

namespace korvid::eomk {

inline void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                 const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        if (beta == 0.0)
            for (int64_t j = 0; j < n; ++j)
                for (int64_t i = 0; i < m; ++i) c[i + ldc * j] = 0.0;
        return;
    }
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

using Vec = std::vector<double>;
// Work arrays kept from one sigma product to the next: the solvers call the builders every
// iteration on the same sizes, and fresh large arrays would cost a page fault per page each time.
// make() hands out a zeroed array; a Scratch returns all arrays handed out during its lifetime.
inline std::deque<Vec>& store() {
    static std::deque<Vec> s;
    return s;
}
inline size_t& top() {
    static size_t t = 0;
    return t;
}
struct Scratch {
    size_t mark = top();
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { top() = mark; }
};
inline Vec& make(int64_t n) {
    if (top() == store().size()) store().emplace_back();
    Vec& v = store()[top()++];
    v.assign(static_cast<size_t>(n), 0.0);
    return v;
}

struct Sizes {
    int64_t o, u, ou, o2, u2, o3, u3, n2;
    Sizes(int no, int nu) : o(no), u(nu), ou(o * u), o2(o * o), u2(u * u), o3(o2 * o), u3(u2 * u), n2(ou * ou) {}
    size_t d(int64_t i, int64_t a, int64_t b, int64_t j) const { return size_t(i + o * (a + u * (b + u * j))); }
};

// Foo(m,i) and Fvv(e,a) of EOMHHHH with the orbital energies on their diagonals.
inline void one_body(const Sizes& z, const double* eo, const double* ev, Vec& foo, Vec& fvv) {
    foo = make(z.o2);
    fvv = make(z.u2);
    rccfl(EOMFIL.unit[5], 1, z.o2, foo.data());
    rccfl(EOMFIL.unit[5], 2, z.u2, fvv.data());
    for (int64_t i = 0; i < z.o; ++i) foo[size_t(i + z.o * i)] += eo[i];
    for (int64_t a = 0; a < z.u; ++a) fvv[size_t(a + z.u * a)] += ev[a];
}

}  // namespace korvid::eomk
