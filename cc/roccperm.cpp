// Index reorderings of the open-shell arrays whose extents differ: a copy of the whole array goes
// to the work array and the elements come back in the new order.
#include <cstdint>

#include "cc/cctensor.h"
#include "cc/rocc.h"

namespace korvid {

void transnqn(int n1, int n2, double* a, double* w) {
    const int64_t m1 = n1, m2 = n2;
    if (m1 <= 0 || m2 <= 0) return;
    veccop(m1 * m2, w, a);
    for (int64_t i = 0; i < m1; ++i)
        for (int64_t j = 0; j < m2; ++j) a[j + m2 * i] = w[i + m1 * j];
}

void tran34n(int n1, int n2, int n3, int n4, double* w, double* a) {
    const int64_t blk = int64_t(n1) * n2, m3 = n3, m4 = n4;
    if (blk <= 0 || m3 <= 0 || m4 <= 0) return;
    veccop(blk * m3 * m4, w, a);
    for (int64_t l = 0; l < m4; ++l)
        for (int64_t k = 0; k < m3; ++k) veccop(blk, a + blk * (l + m4 * k), w + blk * (k + m3 * l));
}

namespace {
// a'(new position of (i,j,k,l)) = w(i,j,k,l), the innermost loop over the old fourth index.
template <class Pos>
void scatter4(int n1, int n2, int n3, int n4, const double* w, double* a, Pos pos) {
    const int64_t m1 = n1, m2 = n2, m3 = n3, m4 = n4;
    for (int64_t i = 0; i < m1; ++i)
        for (int64_t j = 0; j < m2; ++j)
            for (int64_t k = 0; k < m3; ++k)
                for (int64_t l = 0; l < m4; ++l) a[pos(i, j, k, l)] = w[i + m1 * (j + m2 * (k + m3 * l))];
}
bool empty(int n1, int n2, int n3, int n4) { return n1 <= 0 || n2 <= 0 || n3 <= 0 || n4 <= 0; }
}  // namespace

void tran14(int n1, int n2, int n3, int n4, double* w, double* a) {
    if (empty(n1, n2, n3, n4)) return;
    const int64_t m1 = n1, m2 = n2, m3 = n3, m4 = n4;
    veccop(m1 * m2 * m3 * m4, w, a);
    scatter4(n1, n2, n3, n4, w, a,
             [&](int64_t i, int64_t j, int64_t k, int64_t l) { return l + m4 * (j + m2 * (k + m3 * i)); });
}

void tran24(int n1, int n2, int n3, int n4, double* w, double* a) {
    if (empty(n1, n2, n3, n4)) return;
    const int64_t m1 = n1, m2 = n2, m3 = n3, m4 = n4;
    veccop(m1 * m2 * m3 * m4, w, a);
    scatter4(n1, n2, n3, n4, w, a,
             [&](int64_t i, int64_t j, int64_t k, int64_t l) { return i + m1 * (l + m4 * (k + m3 * j)); });
}

void tran1to4(int n1, int n2, int n3, int n4, double* w, double* a) {
    if (empty(n1, n2, n3, n4)) return;
    const int64_t m1 = n1, m2 = n2, m3 = n3, m4 = n4;
    veccop(m1 * m2 * m3 * m4, w, a);
    scatter4(n1, n2, n3, n4, w, a,
             [&](int64_t i, int64_t j, int64_t k, int64_t l) { return j + m2 * (k + m3 * (l + m4 * i)); });
}

}  // namespace korvid
