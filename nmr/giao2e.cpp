// GIAO two-electron moment integrals by McMurchie-Davidson: for every ordered shell quartet the
// ordinary integrals and the six moment sets (first or third function times its coordinate about
// its own centre) from one Hermite expansion per primitive quartet.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/matrix.h"
#include "input/molecule.h"
#include "nmr/mcmd.h"
#include "nmr/nmr_internal.h"

namespace korvid {

namespace {

constexpr double PI = 3.141592653589793;

struct Sh {
    int type, l, kmin, kmax, start, ng, nc;
    double c[3];
};
Sh sh(int s) {
    Sh r{};
    r.type = NSHEL.ktype[s];
    r.l = r.type - 1;
    r.kmin = NSHEL.kmin[s];
    r.kmax = NSHEL.kmax[s];
    r.start = NSHEL.kstart[s];
    r.ng = NSHEL.kng[s];
    r.nc = r.kmax - r.kmin + 1;
    const auto& a = INFOA.c[size_t(NSHEL.katom[s])];
    for (int c = 0; c < 3; ++c) r.c[c] = a[size_t(c)];
    return r;
}

struct Pair {
    double k[3], p, pc[3];
    std::vector<double> e;
};
void make_pair(const Sh& A, const Sh& B, double a, double b, Pair& pr) {
    const double ab[3] = {A.c[0] - B.c[0], A.c[1] - B.c[1], A.c[2] - B.c[2]};
    pr.p = a + b;
    for (int c = 0; c < 3; ++c) pr.pc[c] = (a * A.c[c] + b * B.c[c]) / pr.p;
    eab(pr.k, a, b, ab[0] * ab[0], ab[1] * ab[1], ab[2] * ab[2]);
    // Only the written entries are read below, so a table in use keeps its old tail.
    const bool fresh = pr.e.size() != size_t(MD_EDIM);
    pr.e.resize(MD_EDIM);
    recurs(pr.k, a, b, ab[0], ab[1], ab[2], A.l + 1, B.l, pr.e.data(), fresh);
}

// A primitive quartet adds at most about the product of its two pair sizes times the square root
// of its reduced exponent (exactly so, with 2/sqrt(pi) F0 <= 1.2, for s functions); when that
// bound, taken with the bra pair exponent (above the reduced one), is below this, the quartet is
// left out. The moments and higher components scale that by the small powers of the pair
// distances and exponents the E tables carry.
constexpr double PRIM_CUT = 1e-15;
// The size of a primitive pair: its largest coefficient product times its overlap factor.
double pair_size(const Pair& pr, double coef) {
    const double f = PI / pr.p;
    return coef * std::fabs(pr.k[0] * pr.k[1] * pr.k[2]) * f * std::sqrt(f);
}

// Hermite triples (t, u, v) by total order, so the first ntri3(L) of them are those of order up
// to L; off is the position of R(t, u, v, 0) in the R table, which adds over two triples.
inline int ntri3(int l) { return l < 0 ? 0 : (l + 1) * (l + 2) * (l + 3) / 6; }
struct Triples {
    int t[220], u[220], v[220], off[220];
    Triples() {
        int n = 0;
        for (int l = 0; l <= 9; ++l)
            for (int c = 0; c <= l; ++c)
                for (int b = 0; b + c <= l; ++b) {
                    t[n] = l - b - c;
                    u[n] = b;
                    v[n] = c;
                    off[n] = int(md_r(l - b - c, b, c, 0));
                    ++n;
                }
    }
};
const Triples TRIPLES;

// C (m x n, row-major, leading dimension ldc) = A (m x k) B (k x n) + beta C; small products by
// plain loops, the others by dgemm on the transposed (column-major) view.
void mul(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc, double beta) {
    if (int64_t(m) * n * k >= 2048) {
        dgemm('N', 'N', n, m, k, b, ldb, a, lda, c, ldc, beta);
        return;
    }
    for (int i = 0; i < m; ++i) {
        double* ci = c + size_t(i) * ldc;
        if (beta == 0.0) std::fill(ci, ci + n, 0.0);
        const double* ai = a + size_t(i) * lda;
        for (int p = 0; p < k; ++p) {
            const double x = ai[p];
            if (x == 0.0) continue;
            const double* bp = b + size_t(p) * ldb;
            for (int j = 0; j < n; ++j) ci[j] += x * bp[j];
        }
    }
}

}  // namespace

// Per primitive quartet, (ab|cd) = sum over the bra Hermite triples h and the ket ones g of
// E_ab(h) (-1)^|g| E_cd(g) lambda R(h + g). With the ket coefficients of every ket primitive pair
// stacked into one matrix Ek (rows: ket pair and triple, columns: ket components) and the R
// values of one bra primitive pair against all ket pairs into Rm (rows: bra triples), the ket
// half is V = Rm Ek, and the bra half Eb V with Eb the bra coefficients (rows: bra variant and
// components). The plain ket (set 0, and sets 1-3 with the first function raised) and the raised
// kets (sets 4-6, third function raised, met only by the plain bra) make two such products.
bool giao_quartet(int ii, int jj, int kk, int ll, std::vector<double>& block, int pass) {
    const Sh I = sh(ii), J = sh(jj), K = sh(kk), L = sh(ll);
    const int nij = I.nc * J.nc, nkl = K.nc * L.nc;
    const int64_t nq = int64_t(nij) * nkl;
    const bool plain = pass != 2, raised = pass != 1;
    const int nmax = pass == 0 || pass == 1 ? 3 : 0;  // bra variants: 0 plain, 1..3 first function raised
    block.resize(size_t(7 * nq));
    if (plain) std::fill(block.begin(), block.begin() + (nmax + 1) * nq, 0.0);
    if (raised) std::fill(block.begin() + 4 * nq, block.end(), 0.0);
    const bool norm = md_normalised();
    // No set raises both electrons' functions, so one more than the four angular momenta is the
    // highest Hermite order.
    const int lij = I.l + J.l, lkl = K.l + L.l, ltot = lij + lkl + 1;
    const int nb0 = ntri3(nmax > 0 ? lij + 1 : lij), nb1 = ntri3(lij);  // bra triples against each ket kind
    const int nh0 = ntri3(lkl), nh1 = ntri3(lkl + 1);                    // ket triples, plain and raised
    const int nkp = K.ng * L.ng;
    int cexp[4][15][3];
    const Sh* S[4] = {&I, &J, &K, &L};
    for (int x = 0; x < 4; ++x)
        for (int c = S[x]->kmin; c <= S[x]->kmax; ++c)
            getklm(c, cexp[x][c - S[x]->kmin][0], cexp[x][c - S[x]->kmin][1], cexp[x][c - S[x]->kmin][2]);
    static thread_local std::vector<double> r(static_cast<size_t>(MD_RSIZE)), f(32), kbound, ek0, ek1, rm0, rm1, v0,
        v1, eb;
    static thread_local std::vector<Pair> kets;
    if (kets.size() < size_t(nkp)) kets.resize(size_t(nkp));  // never shrunk: each pair keeps its table
    kbound.resize(size_t(nkp));
    // The ket primitive pairs and their coefficient matrices, once per quartet.
    const int ld0 = nkl, ld1 = 3 * nkl;
    if (plain) ek0.resize(size_t(nkp) * nh0 * ld0);
    if (raised) ek1.resize(size_t(nkp) * nh1 * ld1);
    const Triples& T = TRIPLES;
    // The bra primitive pairs of this shell pair and pass (exponent, centre, size) with their
    // coefficient rows, kept while the same bra comes back: the quartet loops run over the ket
    // shells innermost. The key holds everything the rows are made of.
    struct BraPrim {
        double p, pc[3], bound;
    };
    static thread_local std::vector<double> bkey, key;
    static thread_local std::vector<BraPrim> bprims;
    static thread_local Pair bra;
    const size_t ebsize = size_t(nmax + 1) * nij * nb0;
    key.assign({double(pass), double(norm), double(I.type), double(I.kmin), double(I.kmax), double(J.type),
                double(J.kmin), double(J.kmax), I.c[0], I.c[1], I.c[2], J.c[0], J.c[1], J.c[2]});
    for (const Sh* X : {&I, &J})
        for (int pr = X->start; pr < X->start + X->ng; ++pr) {
            key.push_back(NSHEL.ex[pr]);
            for (int c = X->kmin; c <= X->kmax; ++c) key.push_back(md_coef(c, pr, norm));
        }
    if (key != bkey) {
        bkey = key;
        bprims.resize(size_t(I.ng) * J.ng);
        eb.resize(bprims.size() * ebsize);
        for (int pa = I.start; pa < I.start + I.ng; ++pa)
            for (int pb = J.start; pb < J.start + J.ng; ++pb) {
                const size_t bp = size_t(pa - I.start) * J.ng + (pb - J.start);
                make_pair(I, J, NSHEL.ex[pa], NSHEL.ex[pb], bra);
                const double* ebt = bra.e.data();
                double big = 0.0;
                for (int c1 = 0; c1 < I.nc; ++c1)
                    for (int c2 = 0; c2 < J.nc; ++c2) {
                        const int* ie = cexp[0][c1];
                        const int* je = cexp[1][c2];
                        const double dij = md_coef(I.kmin + c1, pa, norm) * md_coef(J.kmin + c2, pb, norm);
                        big = std::max(big, std::fabs(dij));
                        for (int n = 0; n <= nmax; ++n) {
                            int ix[3] = {ie[0], ie[1], ie[2]};
                            if (n > 0) ++ix[n - 1];
                            const int nx = ix[0] + je[0], ny = ix[1] + je[1], nz = ix[2] + je[2];
                            double bx[16], by[16], bz[16];
                            for (int a = 0; a <= nx; ++a) bx[a] = dij * ebt[md_e(0, a, ix[0], je[0])];
                            for (int a = 0; a <= ny; ++a) by[a] = ebt[md_e(1, a, ix[1], je[1])];
                            for (int a = 0; a <= nz; ++a) bz[a] = ebt[md_e(2, a, ix[2], je[2])];
                            double* row = eb.data() + bp * ebsize + (size_t(n) * nij + size_t(c1 * J.nc + c2)) * nb0;
                            for (int h = 0; h < nb0; ++h)
                                row[h] = T.t[h] <= nx && T.u[h] <= ny && T.v[h] <= nz ? bx[T.t[h]] * by[T.u[h]] * bz[T.v[h]]
                                                                                      : 0.0;
                        }
                    }
                bprims[bp] = {bra.p, {bra.pc[0], bra.pc[1], bra.pc[2]}, pair_size(bra, big)};
            }
    }
    static thread_local std::vector<int> order;
    order.resize(size_t(nkp));
    for (int pc = 0; pc < K.ng; ++pc)
        for (int pd = 0; pd < L.ng; ++pd) {
            const int kp = pc * L.ng + pd;
            make_pair(K, L, NSHEL.ex[K.start + pc], NSHEL.ex[L.start + pd], kets[size_t(kp)]);
            double big = 0.0;
            for (int c3 = 0; c3 < K.nc; ++c3)
                for (int c4 = 0; c4 < L.nc; ++c4)
                    big = std::max(big, std::fabs(md_coef(K.kmin + c3, K.start + pc, norm) *
                                                  md_coef(L.kmin + c4, L.start + pd, norm)));
            kbound[size_t(kp)] = pair_size(kets[size_t(kp)], big);
            order[size_t(kp)] = kp;
        }
    // The ket pairs stacked from the largest down, so those a bra pair keeps come first.
    std::stable_sort(order.begin(), order.end(), [](int x, int y) { return kbound[size_t(x)] > kbound[size_t(y)]; });
    // Nothing to do when no bra pair keeps even the largest ket pair.
    double bmax = 0.0;
    for (const BraPrim& b : bprims) bmax = std::max(bmax, b.bound * std::sqrt(b.p));
    if (nkp == 0 || bmax * kbound[size_t(order[0])] < PRIM_CUT) return false;
    for (int st = 0; st < nkp; ++st) {
        const int kp = order[size_t(st)], pc = kp / L.ng, pd = kp % L.ng;
        const double* ek = kets[size_t(kp)].e.data();
        for (int c3 = 0; c3 < K.nc; ++c3)
            for (int c4 = 0; c4 < L.nc; ++c4) {
                const double co = md_coef(K.kmin + c3, K.start + pc, norm) * md_coef(L.kmin + c4, L.start + pd, norm);
                const int* ke = cexp[2][c3];
                const int* le = cexp[3][c4];
                const int kl = c3 * L.nc + c4;
                for (int m = plain ? 0 : 1; m <= (raised ? 3 : 0); ++m) {
                    int kx[3] = {ke[0], ke[1], ke[2]};
                    if (m > 0) ++kx[m - 1];
                    const int nx = kx[0] + le[0], ny = kx[1] + le[1], nz = kx[2] + le[2];
                    // Signed ket coefficients along each coordinate.
                    double ex[16], ey[16], ez[16];
                    for (int q = 0; q <= nx; ++q) ex[q] = (q & 1 ? -co : co) * ek[md_e(0, q, kx[0], le[0])];
                    for (int q = 0; q <= ny; ++q) ey[q] = (q & 1 ? -1.0 : 1.0) * ek[md_e(1, q, kx[1], le[1])];
                    for (int q = 0; q <= nz; ++q) ez[q] = (q & 1 ? -1.0 : 1.0) * ek[md_e(2, q, kx[2], le[2])];
                    const int nh = m == 0 ? nh0 : nh1;
                    double* col = m == 0 ? ek0.data() + size_t(st) * nh0 * ld0 + kl
                                         : ek1.data() + size_t(st) * nh1 * ld1 + size_t(m - 1) * nkl + kl;
                    const int ld = m == 0 ? ld0 : ld1;
                    for (int h = 0; h < nh; ++h)
                        col[size_t(h) * ld] =
                            T.t[h] <= nx && T.u[h] <= ny && T.v[h] <= nz ? ex[T.t[h]] * ey[T.u[h]] * ez[T.v[h]] : 0.0;
                }
            }
    }
    if (plain) {
        rm0.resize(size_t(nb0) * nkp * nh0);
        v0.resize(size_t(nb0) * ld0);
    }
    if (raised) {
        rm1.resize(size_t(nb1) * nkp * nh1);
        v1.resize(size_t(nb1) * ld1);
    }
    for (size_t bp = 0; bp < bprims.size(); ++bp) {
            const BraPrim& b = bprims[bp];
            const double* ebp = eb.data() + bp * ebsize;
            // The ket pairs this bra pair keeps (alpha < p, so the test over the sorted stack
            // ends at the first pair left out).
            int kept = 0;
            while (kept < nkp && b.bound * kbound[size_t(order[size_t(kept)])] * std::sqrt(b.p) >= PRIM_CUT) ++kept;
            if (kept == 0) continue;
            const int kd0 = kept * nh0, kd1 = kept * nh1;  // inner dimensions of the ket products
            for (int st = 0; st < kept; ++st) {
                const Pair& ket = kets[size_t(order[size_t(st)])];
                const double p = b.p, q = ket.p, alpha = p * q / (p + q);
                const double pq[3] = {b.pc[0] - ket.pc[0], b.pc[1] - ket.pc[1], b.pc[2] - ket.pc[2]};
                foftj(ltot, alpha * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]), f.data());
                rnlm(ltot, pq[0], pq[1], pq[2], alpha, f.data(), r.data());
                const double lambda = 2.0 * std::pow(PI, 2.5) / (p * q * std::sqrt(p + q));
                // The R values of this primitive quartet.
                auto gather = [&](std::vector<double>& rm, int nb, int nh, int kd) {
                    for (int row = 0; row < nb; ++row) {
                        double* out = rm.data() + size_t(row) * kd + size_t(st) * nh;
                        const double* rr = r.data() + T.off[row];
                        for (int h = 0; h < nh; ++h) out[h] = lambda * rr[T.off[h]];
                    }
                };
                if (plain) gather(rm0, nb0, nh0, kd0);
                if (raised) gather(rm1, nb1, nh1, kd1);
            }
            if (plain) mul(nb0, ld0, kd0, rm0.data(), kd0, ek0.data(), ld0, v0.data(), ld0, 0.0);
            if (raised) mul(nb1, ld1, kd1, rm1.data(), kd1, ek1.data(), ld1, v1.data(), ld1, 0.0);
            // Rows (variant, bra components) against ket components land on block's layout:
            // set n at n nq, bra pair (c1, c2) at (c1 J.nc + c2) nkl.
            if (plain) mul((nmax + 1) * nij, nkl, nb0, ebp, nb0, v0.data(), ld0, block.data(), nkl, 1.0);
            if (raised)
                for (int m = 1; m <= 3; ++m)
                    mul(nij, nkl, nb1, ebp, nb0, v1.data() + size_t(m - 1) * nkl, ld1,
                        block.data() + size_t(3 + m) * nq, nkl, 1.0);
        }
    return true;
}

}  // namespace korvid
