// The distributed CCSD's integral layouts, Fock blocks and first-order start.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cc/ccpxj.h"

namespace korvid {

namespace {

// Magnitudes below this come from the transformation's noise and are kept as exact zeros.
constexpr double kSmall = 1.0e-10;
// The comparison is strict, so a value of exactly kSmall is kept, and a NaN compares false and
// passes through unchanged.
double clean(double x) { return std::fabs(x) < kSmall ? 0.0 : x; }
// A pair p >= q sits at tri(p) + q: (2,1) is at 3 + 1 = 4. tri(n) is also the number of pairs of n
// orbitals, which gives the column lengths below.
int64_t tri(int64_t p) { return p * (p + 1) / 2; }  // pairs before row p+1, 0-based p

}  // namespace

// The input is a full square over packed pairs, (kl) as row and (ij) as column, so swapping bra
// and ket needs no extra write. The four stores cover both orders of i,j and of k,l; when two
// indices coincide they repeat the same element.
void ccsd_unpack_o4(int no, const double* oooo, double* o4) {
    const int64_t n = no, notri = tri(n);
    std::memset(o4, 0, sizeof(double) * size_t(n * n * n * n));
    auto at = [&](int64_t p, int64_t q, int64_t r, int64_t s) -> double& { return o4[p + n * (q + n * (r + n * s))]; };
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j <= i; ++j) {
            const int64_t col = tri(i) + j;
            for (int64_t k = 0; k < n; ++k)
                for (int64_t l = 0; l <= k; ++l) {
                    // With no = 2, i = 1, j = 0, k = l = 1 this reads element 2 + 3 * 1 = 5 and
                    // stores it at (1,1,0,1) and (0,1,1,1).
                    const double x = clean(oooo[tri(k) + l + notri * col]);
                    at(i, k, j, l) = x;
                    at(i, l, j, k) = x;
                    at(j, k, i, l) = x;
                    at(j, l, i, k) = x;
                }
        }
}

void ccsd_unpack_vl(int no, int nu, const double* vvoo, double* vl) {
    const int64_t o = no, u = nu, nutri = tri(u);
    // Written in the order of VL; the reads of one (a,b) come from the NO columns of j.
    std::vector<int64_t> col(static_cast<size_t>(o));
    for (int64_t j = 0; j < o; ++j) {
        // These offsets depend on i and j only, so one table serves all (a,b) of this j. With
        // nutri = 3, both (1,0) and (0,1) start at 3.
        for (int64_t i = 0; i < o; ++i) col[size_t(i)] = nutri * (i >= j ? tri(i) + j : tri(j) + i);
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                const double* row = vvoo + (a >= b ? tri(a) + b : tri(b) + a);
                double* out = vl + o * (a + u * (b + u * j));
                for (int64_t i = 0; i < o; ++i) out[i] = clean(row[col[size_t(i)]]);
            }
    }
}

// Places one column (i,j), a full NU by NU square, at VR(i,a,b,j) and at its mirror VR(j,b,a,i).
// For i = j both stores fall in the same block and the later pass wins: for a = 0, b = 1 column[1]
// is written first, then column[NU] replaces it in both places.
void ccsd_unpack_vr_column(int no, int nu, int i, int j, const double* column, double* vr) {
    const int64_t o = no, u = nu;
    auto at = [&](int64_t p, int64_t a, int64_t b, int64_t q) -> double& { return vr[p + o * (a + u * (b + u * q))]; };
    for (int64_t b = 0; b < u; ++b)
        for (int64_t a = 0; a < u; ++a) {
            const double x = clean(column[a + u * b]);
            at(i, a, b, j) = x;
            at(j, b, a, i) = x;
        }
}

void ccsd_unpack_vr(int no, int nu, const double* columns, double* vr) {
    const int64_t o = no, u = nu, u2 = u * u;
    // Written in the order of VR: VR(i,a,b,j) is (a,b) of the column (i,j) for i > j and (b,a) of
    // the column (j,i) for i < j; on the diagonal pair the column's element above its diagonal.
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) {
                double* out = vr + o * (a + u * (b + u * j));
                const int64_t ab = a + u * b, ba = b + u * a;
                for (int64_t i = 0; i < j; ++i) out[i] = clean(columns[u2 * (tri(j) + i) + ba]);
                // Both orders of a and b read the same element, so this block is exactly symmetric
                // and agrees with what ccsd_unpack_vr_column leaves for i = j.
                out[j] = clean(columns[u2 * (tri(j) + j) + (a < b ? ab : ba)]);
                for (int64_t i = j + 1; i < o; ++i) out[i] = clean(columns[u2 * (tri(i) + j) + ab]);
            }
}

void ccsd_unpack_vm(int no, int nu, const double* vooo, double* vm) {
    const int64_t o = no, u = nu;
    std::memset(vm, 0, sizeof(double) * size_t(o * o * o * u));
    auto at = [&](int64_t k, int64_t l, int64_t j, int64_t a) -> double& { return vm[k + o * (l + o * (j + o * a))]; };
    for (int64_t k = 0; k < o; ++k)
        for (int64_t l = 0; l <= k; ++l)
            for (int64_t j = 0; j < o; ++j) {
                // Columns run over j fastest, then over the packed pair k >= l: with no = 3, k =
                // 2, l = 1, j = 0 the column is 3 * (3 + 1) = 12.
                const int64_t col = j + o * (tri(k) + l);
                for (int64_t a = 0; a < u; ++a) {
                    const double x = clean(vooo[a + u * col]);
                    at(k, l, j, a) = x;
                    at(l, k, j, a) = x;
                }
            }
}

// Splits the packed triangle f, occupied orbitals first and virtual a at no + a.
void ccsd_fock_blocks(int no, int nu, const double* f, double* foo, double* fvv, double* fov, double* eo, double* ev) {
    auto fp = [&](int64_t p, int64_t q) { return p >= q ? f[tri(p) + q] : f[tri(q) + p]; };  // 0-based
    for (int i = 0; i < no; ++i) {
        eo[i] = fp(i, i);
        // The diagonal goes to eo, and likewise to ev below, because the amplitude denominators
        // already contain it; leaving it here as well would count it twice.
        for (int j = 0; j < no; ++j) foo[i + int64_t(no) * j] = i == j ? 0.0 : fp(i, j);
        for (int a = 0; a < nu; ++a) fov[i + int64_t(no) * a] = fp(no + a, i);
    }
    for (int a = 0; a < nu; ++a) {
        ev[a] = fp(no + a, no + a);
        for (int b = 0; b < nu; ++b) fvv[a + int64_t(nu) * b] = a == b ? 0.0 : fp(no + a, no + b);
    }
}

// The exchange element VR(i,b,a,j) may be read after T2 at that place has been written, so t2 must
// not overlap vr.
double ccsd_mp2_start(int no, int nu, const double* vr, const double* eo, const double* ev, double* t2) {
    const int64_t o = no, u = nu;
    double e2 = 0.0;
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    const int64_t iabj = i + o * (a + u * (b + u * j)), ibaj = i + o * (b + u * (a + u * j));
                    const double t = vr[iabj] / (eo[i] + eo[j] - ev[a] - ev[b]);
                    t2[iabj] = t;
                    // For i = j and a = b with vr = 0.1, eo = -0.5 and ev = 0.5, t is 0.1 / -2 =
                    // -0.05 and the term is -0.05 * (0.2 - 0.1) = -0.005.
                    e2 += t * (2.0 * vr[iabj] - vr[ibaj]);
                }
    return e2;
}

// Each call fills one array of NO^2 NU^2 words, so out must hold that many and must not overlap
// the inputs, whose exchange elements are read out of step with the writes.
void ccsd_pxj_layout(int word, int no, int nu, const double* vr, const double* vl, double* out) {
    const int64_t o = no, u = nu;
    auto iabj = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return i + o * (a + u * (b + u * j)); };
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i) {
                    const double x = vr[iabj(i, a, b, j)], y = vr[iabj(i, b, a, j)], l = vl[iabj(i, a, b, j)];
                    const int64_t aibj = a + u * (i + o * (b + u * j)), abij = a + u * (b + u * (i + o * j));
                    switch (word) {
                        case 1:
                            out[iabj(i, a, b, j)] = x;
                            break;
                        case 2:
                            out[aibj] = y;
                            break;
                        case 3:
                            out[iabj(i, a, b, j)] = 2.0 * x - y;
                            break;
                        case 4:
                            out[abij] = y;
                            break;
                        case 5:
                            out[abij] = x;
                            break;
                        case 6:
                            out[iabj(i, a, b, j)] = l;
                            break;
                        // Any word outside 1 to 6 lands here, without a range check.
                        default:
                            out[aibj] = l;
                            break;
                    }
                }
}

}  // namespace korvid
