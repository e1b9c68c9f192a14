// Cube utilities and the triples records.
#include "cc/cccube.h"

#include <algorithm>
#include <utility>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "core/blas.h"

namespace korvid {

namespace {

// 0-based position in a cube with the first index running fastest: for n = 3, (1,2,0) is 1 + 3*2 =
// 7.
inline int64_t at(int64_t n, int64_t x, int64_t y, int64_t z) { return x + n * (y + n * z); }

// The pair exchange of positions p and q (0-based) over the pairs whose exchanged indices are in
// one order, each pair once.
void swap_pairs(double* a, int64_t n, int p, int q) {
    int64_t s[3] = {1, n, n * n};
    // The positions add up to 0 + 1 + 2 = 3, so this is the one left out of the exchange.
    const int r = 3 - p - q;
    for (int64_t w = 0; w < n; ++w)
        for (int64_t u = 1; u < n; ++u)
            for (int64_t v = 0; v < u; ++v)
                std::swap(a[u * s[p] + v * s[q] + w * s[r]], a[v * s[p] + u * s[q] + w * s[r]]);
}

// B(x,y,z) = A(y,z,x) (forward) or A(z,x,y) (backward), one orbit at a time.
void rotate(double* a, int64_t n, bool forward) {
    auto turn = [&](int64_t p1, int64_t p2, int64_t p3) {
        // Positions of (x,y,z), (y,z,x), (z,x,y): B(p1) = A(p2), B(p2) = A(p3), B(p3) = A(p1) forward.
        const double v1 = a[p1], v2 = a[p2], v3 = a[p3];
        if (forward) {
            a[p1] = v2, a[p2] = v3, a[p3] = v1;
        } else {
            a[p1] = v3, a[p2] = v1, a[p3] = v2;
        }
    };
    for (int64_t x = 0; x < n; ++x)
        for (int64_t y = 0; y <= x; ++y)
            for (int64_t z = 0; z <= y; ++z) {
                // With x >= y >= z, x == z means all three are equal, and a rotation leaves that
                // element where it is.
                if (x == z) continue;
                turn(at(n, x, y, z), at(n, y, z, x), at(n, z, x, y));
                // Three different indices have a second orbit, the odd permutations. With two
                // equal it is the first orbit again, as for (2,1,1), and a second turn would move
                // its elements twice.
                if (x != y && y != z) turn(at(n, x, z, y), at(n, z, y, x), at(n, y, x, z));
            }
}

}  // namespace

// Reorders the cube in place. Codes 2 and 3 exchange the first index with the second or third, and
// any code not listed, 1 included, exchanges the last two; these undo themselves. Codes 4 and 5
// are the two cyclic turns and undo each other.
void trant3(double* a, int n, int code) {
    switch (code) {
        case 2:
            swap_pairs(a, n, 0, 1);
            return;
        case 3:
            swap_pairs(a, n, 0, 2);
            return;
        case 4:
            rotate(a, n, true);
            return;
        case 5:
            rotate(a, n, false);
            return;
        default:
            swap_pairs(a, n, 1, 2);
            return;
    }
}

// Adds to the cube its own transpose in two positions: first and second for code 12, first and
// third for 13, otherwise the last two. There is no factor of one half: a pair 3 and 5 becomes 8
// and 8, and a diagonal 4 becomes 8.
void symt311(double* a, int n, int code) {
    const int p = code == 12 ? 0 : code == 13 ? 0 : 1, q = code == 12 ? 1 : 2;
    const int64_t m = n;
    int64_t s[3] = {1, m, m * m};
    const int r = 3 - p - q;
    for (int64_t w = 0; w < m; ++w)
        for (int64_t u = 0; u < m; ++u) {
            a[u * (s[p] + s[q]) + w * s[r]] *= 2;
            // Each pair is visited once and both sums are written together; a full loop over v
            // would add sums already formed.
            for (int64_t v = 0; v < u; ++v) {
                double& x = a[u * s[p] + v * s[q] + w * s[r]];
                double& y = a[v * s[p] + u * s[q] + w * s[r]];
                const double t = x + y;
                x = t;
                y = t;
            }
        }
}

void zerot3(double* a, int n) {
    for (int64_t x = 0; x < n; ++x) a[at(n, x, x, x)] = 0.0;
}

// Scales a(x,b,c) by 1/(d - e[x] - e[b] - e[c]), with d shared by the whole cube. The reciprocal
// is rounded before the product, so a plain division may differ in the last bit.
void adt3den(int n, double d, double* a, const double* e) {
    for (int64_t c = 0; c < n; ++c)
        for (int64_t b = 0; b < n; ++b) {
            const double dbc = d - e[b] - e[c];
            double* col = a + at(n, 0, b, c);
            for (int64_t x = 0; x < n; ++x) col[x] *= 1.0 / (dbc - e[x]);
        }
}

// Numbers the triples i >= j >= k from 1 without gaps, leaving out i = j = k: (2,1,1) is 1,
// (2,2,1) is 2, (3,1,1) is 3. An all-equal triple has no number of its own; (2,2,2) would also
// give 3.
int it3(int i, int j, int k) { return (i - 1) * (i - 2) * (i - 3) / 6 + (i - 1) * (i - 2) + j * (j - 1) / 2 + k; }

// s must not overlap a, since permuted elements of a are read throughout. The result changes sign
// when its first two indices are exchanged, so s(x,x,c) is zero.
void smt3four(int n, double* s, const double* a) {
    for (int64_t c = 0; c < n; ++c)
        for (int64_t b = 0; b < n; ++b)
            for (int64_t x = 0; x < n; ++x)
                s[at(n, x, b, c)] =
                    2.0 * (a[at(n, x, b, c)] - a[at(n, b, x, c)]) - a[at(n, x, c, b)] + a[at(n, b, c, x)];
}

// Takes s as a nu x nu² matrix and multiplies it by the nu² block of b for (jj,kk), adding to
// column ii of z. Occupied indices count from 1; z accumulates, so the caller must have set it
// beforehand, and s is overwritten.
void t1wt3ijk(int ii, int jj, int kk, int no, int nu, double* z, const double* b, const double* t3, double* s) {
    smt3four(nu, s, t3);
    const int m = nu, ncol = 1, k = nu * nu, ldz = nu;
    const double one = 1.0;
    const int64_t o = no, u = nu;
    dgemm_("N", "N", &m, &ncol, &k, &one, s, &m, b + u * u * ((jj - 1) + o * (kk - 1)), &k, &one, z + u * (ii - 1),
           &ldz);
}

// Adds the contributions of all six orders of three different occupied indices. Each turn starts
// from the order the previous one left, so calls and codes must keep their sequence: ijk, ikj,
// jik, jki, kij, kji. t3 ends in the last order, not the one it came in.
void drt1wt3ijk(int i, int j, int k, int no, int nu, double* z, const double* b, double* t3, double* s) {
    t1wt3ijk(i, j, k, no, nu, z, b, t3, s);
    trant3(t3, nu, 1);
    t1wt3ijk(i, k, j, no, nu, z, b, t3, s);
    trant3(t3, nu, 4);
    t1wt3ijk(j, i, k, no, nu, z, b, t3, s);
    trant3(t3, nu, 1);
    t1wt3ijk(j, k, i, no, nu, z, b, t3, s);
    trant3(t3, nu, 5);
    t1wt3ijk(k, i, j, no, nu, z, b, t3, s);
    trant3(t3, nu, 1);
    t1wt3ijk(k, j, i, no, nu, z, b, t3, s);
}

// For the triple (i,j,j) only three orders differ, so six calls would count each twice. t3 is left
// in the order (j,j,i).
void drt1wt3ij(int i, int j, int no, int nu, double* z, const double* b, double* t3, double* s) {
    t1wt3ijk(i, j, j, no, nu, z, b, t3, s);
    trant3(t3, nu, 2);
    t1wt3ijk(j, i, j, no, nu, z, b, t3, s);
    trant3(t3, nu, 1);
    t1wt3ijk(j, j, i, no, nu, z, b, t3, s);
}

// The same for (i,i,j), with t3 left in the order (j,i,i).
void drt1wt3jk(int i, int j, int no, int nu, double* z, const double* b, double* t3, double* s) {
    t1wt3ijk(i, i, j, no, nu, z, b, t3, s);
    trant3(t3, nu, 1);
    t1wt3ijk(i, j, i, no, nu, z, b, t3, s);
    trant3(t3, nu, 2);
    t1wt3ijk(j, i, i, no, nu, z, b, t3, s);
}

// Length of one set of triples records, which is the number of the last triple: 2 for no = 2, 7
// for no = 3. The second set follows it, so for no = 3 its record 1 is record 8.
int64_t t3_bank(int no) { return no < 2 ? 0 : it3(no, no, no - 1); }

void wrt3q(int64_t rec, int no, int nu, const double* buf) { wrt3(rec + t3_bank(no), nu, buf); }

namespace {

// Reads the block of the sorted triple from record base + it3, then turns it to the order of
// (i,j,k): position n of the query holds the sorted index p[n].
void read_oriented(int64_t base, int i, int j, int k, int nu, double* x) {
    int q[3] = {i, j, k};
    int p[3] = {0, 1, 2};  // sorted slot of each query position
    int s[3] = {i, j, k};
    std::sort(s, s + 3, [](int l, int r) { return l > r; });
    bool used[3] = {false, false, false};
    // The used marks give equal indices different slots: (2,2,1) yields p = 0,1,2. Without them it
    // would yield 0,0,2, match no test below and be turned wrongly by code 5.
    for (int n = 0; n < 3; ++n)
        for (int m = 0; m < 3; ++m)
            if (!used[m] && s[m] == q[n]) {
                p[n] = m;
                used[m] = true;
                break;
            }
    rdt3(base + it3(s[0], s[1], s[2]), nu, x);
    // X(x0,x1,x2) = S(y) with y[p[n]] = x[n]: the trant3 code of each order.
    if (p[0] == 0 && p[1] == 1) return;
    // Example: the query (1,3,2) reads the block of (3,2,1) with p = 2,0,1, which is code 4.
    if (p[0] == 1 && p[1] == 0) return trant3(x, nu, 2);
    if (p[0] == 2 && p[1] == 1) return trant3(x, nu, 3);
    if (p[0] == 0 && p[1] == 2) return trant3(x, nu, 1);
    if (p[0] == 2 && p[1] == 0) return trant3(x, nu, 4);
    trant3(x, nu, 5);
}

}  // namespace

void rdt3n(int i, int j, int k, int nu, double* x) { read_oriented(0, i, j, k, nu, x); }

// no sets where the second set begins, so it must be the value given to wrt3q.
void rdt3q(int i, int j, int k, int no, int nu, double* x) { read_oriented(t3_bank(no), i, j, k, nu, x); }

// Stores twice the element-by-element product of z with record 1, read through buf, so both must
// have the same index order.
void t1sq(int no, int nu, double* buf, const double* z) {
    const int64_t n = int64_t(no) * nu;
    ro1(1, no, nu, buf);
    double s = 0;
    for (int64_t e = 0; e < n; ++e) s += buf[e] * z[e];
    CCRENO.reno[16] = 2.0 * s;
}

}  // namespace korvid
