// The alpha and beta Fock operators of the ROHF reference over the correlated orbitals, in the
// spin-orbital matrix F (alpha orbital p at row and column 2p-1, beta at 2p), split into the
// blocks of FOCKMTX; their diagonals are the orbital energies of every denominator.
#include <algorithm>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/rocc.h"
#include "core/daf.h"
#include "core/matrix.h"
#include "core/records/contrl.h"

namespace korvid {

namespace {
// F(alpha p, alpha q) and F(beta p, beta q), 1-based orbitals.
double fa(const double* f, int m2, int p, int q) { return f[(2 * p - 2) + int64_t(m2) * (2 * q - 2)]; }
// Beta elements sit at odd zero-based positions in both directions, alpha elements at even ones:
// with m2 = 6, fb(1, 2) reads row 1 of column 3, which is element 19. The cast comes before the
// product, so the offset is formed in 64 bits.
double fb(const double* f, int m2, int p, int q) { return f[(2 * p - 1) + int64_t(m2) * (2 * q - 1)]; }

// Cuts a rows by cols window out of one spin block into a dense column-major x, starting after
// orbitals r0 and c0. zero_diagonal compares positions inside the window, so it means the orbital
// diagonal only when r0 equals c0.
template <class Get>
void square(int rows, int cols, int r0, int c0, bool zero_diagonal, Get get, double* x) {
    for (int c = 1; c <= cols; ++c)
        for (int r = 1; r <= rows; ++r)
            x[(r - 1) + int64_t(rows) * (c - 1)] = zero_diagonal && r == c ? 0.0 : get(r0 + r, c0 + c);
}
}  // namespace

// The virtual orbitals follow the occupied ones of their own spin: with noa = 5 the first eva is
// F(alpha 6, alpha 6). The two spins need separate offsets because noa and nob may differ.
void fockhp0(int m2, int noa, int nua, int nob, int nub, const double* f, double* eoa, double* eva, double* eob,
             double* evb) {
    for (int i = 1; i <= noa; ++i) eoa[i - 1] = fa(f, m2, i, i);
    for (int a = 1; a <= nua; ++a) eva[a - 1] = fa(f, m2, noa + a, noa + a);
    for (int i = 1; i <= nob; ++i) eob[i - 1] = fb(f, m2, i, i);
    for (int a = 1; a <= nub; ++a) evb[a - 1] = fb(f, m2, nob + a, nob + a);
}

// Leaves out the diagonal, which fockhp0 delivers as energies; fockhp4 cuts the same block with
// the diagonal kept.
void fockhp1(int m2, int noa, int nob, const double* f, double* xa, double* xb) {
    square(
        noa, noa, 0, 0, true, [&](int p, int q) { return fa(f, m2, p, q); }, xa);
    square(
        nob, nob, 0, 0, true, [&](int p, int q) { return fb(f, m2, p, q); }, xb);
}

void fockhp2(int m2, int noa, int nua, int nob, int nub, const double* f, double* xa, double* xb) {
    square(
        nua, nua, noa, noa, true, [&](int p, int q) { return fa(f, m2, p, q); }, xa);
    square(
        nub, nub, nob, nob, true, [&](int p, int q) { return fb(f, m2, p, q); }, xb);
}

// Rows are virtual and columns occupied, so r equal to c names two different orbitals and nothing
// may be zeroed.
void fockhp3(int m2, int noa, int nua, int nob, int nub, const double* f, double* xa, double* xb) {
    square(
        nua, noa, noa, 0, false, [&](int p, int q) { return fa(f, m2, p, q); }, xa);
    square(
        nub, nob, nob, 0, false, [&](int p, int q) { return fb(f, m2, p, q); }, xb);
}

void fockhp4(int m2, int noa, int nob, const double* f, double* xa, double* xb) {
    square(
        noa, noa, 0, 0, false, [&](int p, int q) { return fa(f, m2, p, q); }, xa);
    square(
        nob, nob, 0, 0, false, [&](int p, int q) { return fb(f, m2, p, q); }, xb);
}

void fockhp5(int m2, int noa, int nua, int nob, int nub, const double* f, double* xa, double* xb) {
    square(
        nua, nua, noa, noa, false, [&](int p, int q) { return fa(f, m2, p, q); }, xa);
    square(
        nub, nub, nob, nob, false, [&](int p, int q) { return fb(f, m2, p, q); }, xb);
}

void opccfock(int iunit, int noa, int nua, int nob, int nub, double* eoa, double* eva, double* eob, double* evb,
              double* w1, double* w2, double* w3, double* w4, double* w5, double* w6, int n, int64_t l2, int m,
              int64_t mm, int m2, int64_t maxsq) {
    (void)mm, (void)maxsq;
    const int ncore = CCOPIN.ncore;
    daread(IOFILE.idaf, IOFILE.dir(), w2, int64_t(n) * n, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), w1, l2, 14, 0);
    tftri(w3, w1, w2 + int64_t(n) * ncore, w5, m, n, n);
    daread(IOFILE.idaf, IOFILE.dir(), w1, l2, 18, 0);
    tftri(w4, w1, w2 + int64_t(n) * ncore, w5, m, n, n);

    // The loop below writes same-spin elements only, so the alpha-beta ones are zero only because
    // of this fill. The packed matrices in w3 and w4 are already finished, which frees w1.
    std::fill(w1, w1 + int64_t(m2) * m2, 0.0);
    for (int p = 1; p <= m; ++p)
        for (int q = 1; q <= p; ++q) {
            // Only q up to p is read from the packed triangle; each value is then stored on both
            // sides of the diagonal.
            const int64_t pq = IJPAIR.ia[size_t(p)] + q - 1;
            const double a = w3[pq], b = w4[pq];
            w1[(2 * p - 2) + int64_t(m2) * (2 * q - 2)] = w1[(2 * q - 2) + int64_t(m2) * (2 * p - 2)] = a;
            w1[(2 * p - 1) + int64_t(m2) * (2 * q - 1)] = w1[(2 * q - 1) + int64_t(m2) * (2 * p - 1)] = b;
        }
    // From here w1 is the matrix itself and has to stay untouched until fockhp5 is done, while w5
    // and w6 are refilled for each pair of records.
    const double* f = w1;
    fockhp0(m2, noa, nua, nob, nub, f, eoa, eva, eob, evb);
    fockhp1(m2, noa, nob, f, w5, w6);
    // Odd records are alpha and even ones beta. onehbar reads 5 to 10, the blocks with nothing
    // zeroed.
    wrtab2(noa, noa, w5, 1, iunit);
    wrtab2(nob, nob, w6, 2, iunit);
    fockhp2(m2, noa, nua, nob, nub, f, w5, w6);
    wrtab2(nua, nua, w5, 3, iunit);
    wrtab2(nub, nub, w6, 4, iunit);
    fockhp3(m2, noa, nua, nob, nub, f, w5, w6);
    wrtab2(nua, noa, w5, 5, iunit);
    wrtab2(nub, nob, w6, 6, iunit);
    fockhp4(m2, noa, nob, f, w5, w6);
    wrtab2(noa, noa, w5, 7, iunit);
    wrtab2(nob, nob, w6, 8, iunit);
    fockhp5(m2, noa, nua, nob, nub, f, w5, w6);
    wrtab2(nua, nua, w5, 9, iunit);
    wrtab2(nub, nub, w6, 10, iunit);
}

}  // namespace korvid
