// The completely renormalised corrections that take the EOM-CCSD state itself as the estimate of
// the wave function: the singles-and-doubles norm, the triples moment of every occupied triple,
// the disconnected triples of the state, the spin-orbital sums with the four kinds of triples
// denominator, and the left-state CR-CC(2,3) sums of the ground state.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cc/ccio.h"
#include "cc/ccrec.h"
#include "cc/ccsym.h"
#include "cc/eomcc/eomrec.h"
#include "cc/mm23/mm23.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/run.h"

namespace korvid {

namespace {

using Vec = std::vector<double>;

// Position of (i,a,b,j) in a doubles array with i fastest, the order used for the amplitudes and
// for the (ia|jb) integrals. The 64-bit arguments keep the products from overflowing an int.
inline size_t dl(int no, int nu, int64_t i, int64_t a, int64_t b, int64_t j) {
    return size_t(i + no * (a + int64_t(nu) * (b + int64_t(nu) * j)));
}

// Takes 64-bit extents and narrows them for BLAS, so each must fit an int. An empty product
// returns before beta is applied and leaves c as it was. That is right for beta = 1, the value
// permuted_sum passes, but a caller with beta = 0 would find old contents in c.
void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
          const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    const int im = int(m), in = int(n), ik = int(k), ia = int(lda), ib = int(ldb), ic = int(ldc);
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

// X'(b,a,i,j) = X(i,a,b,j): for fixed (i,j) an NU x NU block.
Vec reorder(int no, int nu, const Vec& x) {
    // The block of an (i,j) pair becomes contiguous and starts at u*u*(i + o*j), which lets
    // permuted_sum pass it to gemm without copying. x must hold all (NO*NU)^2 elements.
    const int64_t o = no, u = nu;
    Vec r(x.size());
    for (int64_t j = 0; j < o; ++j)
        for (int64_t i = 0; i < o; ++i)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t b = 0; b < u; ++b) r[size_t(b + u * (a + u * (i + o * j)))] = x[dl(no, nu, i, a, b, j)];
    return r;
}

// The six simultaneous permutations of the pairs (i,a), (j,b), (k,c), as positions.
constexpr int kPerm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Adds to z, over the six permutations, the block
//   B(abc; ijk) = sum_e amp_ij^ae ve(e,b,c,k) - sum_m amp_im^ab vm(m,j,k,c)
// for each (amp', ve, vm) of the list (amp' reordered, ve of NU^3 x NO, vm of NO^3 x NU).
struct Term {
    // The pointers are borrowed: the vectors behind them must outlive the list and must not be
    // resized while it is in use.
    const double* amp;
    const double* ve;
    const double* vm;
};
// z is added to, so callers clear it first. x is scratch of NU^3 elements, cleared here for each
// permutation. Every term of the list goes into x before it is scattered, so a second term costs
// two more multiplications but no extra reordering.
void permuted_sum(int no, int nu, const int occ[3], const std::vector<Term>& terms, Vec& x, double* z) {
    const int64_t o = no, u = nu, u2 = u * u, u3 = u2 * u, o3 = o * o * o;
    for (const auto& p : kPerm) {
        const int64_t pp = occ[p[0]], q = occ[p[1]], r = occ[p[2]];
        std::fill(x.begin(), x.end(), 0.0);
        for (const Term& t : terms) {
            // The particle sum: the block of (pp,q) holds amp'(e,a), so its transpose times
            // ve(e;b,c) for occupied r gives x(a;b,c), with b and c treated as one long column
            // index.
            gemm('T', 'N', u, u2, u, 1.0, t.amp + u2 * (pp + o * q), u, t.ve + u3 * r, u, 1.0, x.data(), u);
            // The hole sum takes all NO blocks with second occupied index pp as one NU^2 by NO
            // matrix. Its elements are amp(m,b,a,pp), which equal the wanted amp(pp,a,b,m) only
            // because the amplitudes are pair-symmetric. An array without that symmetry would give
            // wrong triples here.
            gemm('N', 'N', u2, u, o, -1.0, t.amp + u2 * o * pp, u2, t.vm + o * (q + o * r), o3, 1.0, x.data(), u2);
        }
        // x(x0,x1,x2) has x0 paired with occupied p[0], and so on.
        int v[3];
        // For p = {1,2,0} the block was built for occupied (j,k,i), so z(a,b,c) receives x(b,c,a):
        // each virtual stays with the occupied index it was paired with.
        for (v[2] = 0; v[2] < nu; ++v[2])
            for (v[1] = 0; v[1] < nu; ++v[1])
                for (v[0] = 0; v[0] < nu; ++v[0])
                    z[v[0] + u * (v[1] + u * v[2])] += x[size_t(v[p[0]] + u * (v[p[1]] + u * v[p[2]]))];
    }
    // Three electrons can't share one spatial orbital, so a = b = c is cleared. These elements lie
    // 1 + u + u*u apart: with u = 3 they are 0, 13 and 26 of 27.
    for (int64_t a = 0; a < u; ++a) z[a * (1 + u + u2)] = 0.0;
}

// The size is formed in 64 bits, as NO = 50 and NU = 400 already need 3.2e9 elements. The vector
// is resized and zeroed before rdve gets its pointer.
void read_ve(int block, int no, int nu, Vec& v) {
    v.assign(size_t(int64_t(no) * nu * nu * nu), 0.0);
    rdve(block, no, nu, v.data());
}
void read_vm(int rec, int no, int nu, Vec& v) {
    v.assign(size_t(int64_t(no) * no * no * nu), 0.0);
    rdvm(rec, no, nu, v.data());
}

// The label is three characters with no terminator, so the length has to be given.
std::string label3(const std::array<char, 3>& s) { return std::string(s.data(), 3); }

}  // namespace

// Spin-summed weight of one triples element: 8 for itself, -4 for each exchange of two virtuals, 2
// for each cyclic shift. A z symmetric in all three indices gives 8 - 12 + 4 = 0. For a = b the
// sum reduces to 4z(a,a,c) - 2z(c,a,a) - 2z(a,c,a). Taking occupied indices as fixed, it permutes
// virtuals only.
double mm_wsum(const double* z, int nu, int a, int b, int c) {
    const int64_t u = nu;
    auto at = [&](int x, int y, int w) { return z[x + u * (y + u * w)]; };
    return 8.0 * at(a, b, c) - 4.0 * (at(c, b, a) + at(a, c, b) + at(b, a, c)) + 2.0 * (at(c, a, b) + at(b, c, a));
}

namespace {

// The norm of the projected state onto the eight denominators and, with a CISD vector c, its
// overlap with c onto DENIII: the same pair weights with one factor of each square from c.
void projected_norm(int no, int nu, const double* cv) {
    // cv has the layout of the vectors in cisd_metric: reference, singles, doubles. With cv null,
    // e1 and e2 stay null and k2 is never called.
    const int64_t o = no, u = nu, n1 = o * u;
    Vec t1(static_cast<size_t>(n1)), r1(static_cast<size_t>(n1)), t2(static_cast<size_t>(n1 * n1)),
        r2(static_cast<size_t>(n1 * n1));
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    rr1(no, nu, r1.data());
    rr2(no, nu, r2.data());
    const double r0 = EOMTRP(R0);
    const double* e1 = cv != nullptr ? cv + 1 : nullptr;
    const double* e2 = cv != nullptr ? cv + 1 + n1 : nullptr;
    // c1 and c2 are the singles and doubles coefficients of exp(T)(r0 + R) on the reference. c2
    // therefore also has the products t1*t1 and t1*r1, and it is the amplitude for electrons of
    // opposite spin; the same-spin one is its difference under exchange of a and b.
    auto c1 = [&](int64_t i, int64_t a) { return r0 * t1[size_t(i + o * a)] + r1[size_t(i + o * a)]; };
    auto c2 = [&](int64_t i, int64_t a, int64_t b, int64_t j) {
        const double ta = t1[size_t(i + o * a)], tb = t1[size_t(j + o * b)];
        const double ra = r1[size_t(i + o * a)], rb = r1[size_t(j + o * b)];
        const size_t p = dl(no, nu, i, a, b, j);
        return r2[p] + r0 * t2[p] + r0 * ta * tb + ta * rb + ra * tb;
    };
    auto k2 = [&](int64_t i, int64_t a, int64_t b, int64_t j) { return e2[dl(no, nu, i, a, b, j)]; };
    // The sum starts from what DENID already holds, plus the weight of the reference itself.
    double n = EOMTRP(DENID) + r0 * r0, s = cv != nullptr ? r0 * cv[0] : 0.0;
    for (int64_t i = 0; i < o; ++i)
        for (int64_t a = 0; a < u; ++a) {
            n += 2.0 * c1(i, a) * c1(i, a);
            if (cv != nullptr) s += 2.0 * e1[i + o * a] * c1(i, a);
        }
    // For i < j and a < b, e and h each stand for two opposite-spin determinants and e - h for the
    // two same-spin ones. With e = 0.3 and h = 0.1 this adds 0.18 + 0.02 + 0.08 = 0.28. For a = b
    // the same-spin part vanishes and 2*e*e is left.
    for (int64_t i = 0; i < o; ++i)
        for (int64_t j = i + 1; j < o; ++j)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t b = a; b < u; ++b) {
                    if (a == b) {
                        const double e = c2(i, a, a, j);
                        n += 2.0 * e * e;
                        if (cv != nullptr) s += 2.0 * k2(i, a, a, j) * e;
                    } else {
                        const double e = c2(i, a, b, j), h = c2(i, b, a, j);
                        n += 2.0 * e * e + 2.0 * h * h + 2.0 * (e - h) * (e - h);
                        if (cv != nullptr) {
                            const double x = k2(i, a, b, j), y = k2(i, b, a, j);
                            s += 2.0 * x * e + 2.0 * y * h + 2.0 * (x - y) * (e - h);
                        }
                    }
                }
    // A doubly occupied i leaves only opposite spins, so a < b gives two determinants, and the
    // closed pair i,i to a,a in the next loop gives one.
    for (int64_t i = 0; i < o; ++i)
        for (int64_t a = 0; a < u; ++a)
            for (int64_t b = a + 1; b < u; ++b) {
                n += c2(i, a, b, i) * c2(i, a, b, i) + c2(i, b, a, i) * c2(i, b, a, i);
                if (cv != nullptr) s += k2(i, a, b, i) * c2(i, a, b, i) + k2(i, b, a, i) * c2(i, b, a, i);
            }
    for (int64_t i = 0; i < o; ++i)
        for (int64_t a = 0; a < u; ++a) {
            n += c2(i, a, a, i) * c2(i, a, a, i);
            if (cv != nullptr) s += k2(i, a, a, i) * c2(i, a, a, i);
        }
    // All eight denominators are overwritten with the same value, so this must run before the
    // triples add their shares; whatever stood in the other seven is lost. DENIII is added to
    // instead, so its starting value matters.
    for (int m : {DENID, DENIA, DENIB, DENIC, DENIID, DENIIC, DENIIA, DENIIB}) EOMTRP(m) = n;
    if (cv != nullptr) EOMTRP(DENIII) += s;
}

}  // namespace

void den12cr(int no, int nu) { projected_norm(no, nu, nullptr); }
// With c null this does the same as den12cr.
void den12n(int no, int nu, const double* c) { projected_norm(no, nu, c); }

// Adds the products of an (ia|jb) integral and a single to x, on top of the connected part that
// permuted_sum left there. c1 points at the singles themselves, without the leading reference
// coefficient, and has the occupied index fastest. Elements with a = b = c are skipped and keep
// their zero.
void mm_cisd_disconnected(int i, int j, int k, int no, int nu, const double* v, const double* c1, double* x) {
    const int64_t o = no, u = nu;
    auto d = [&](int p, int a, int b, int q) { return v[dl(no, nu, p, a, b, q)]; };
    for (int c = 0; c < nu; ++c)
        for (int b = 0; b < nu; ++b)
            for (int a = 0; a < nu; ++a) {
                if (a == b && b == c) continue;
                x[a + u * (b + u * c)] +=
                    d(i, a, b, j) * c1[k + o * c] + d(i, a, c, k) * c1[j + o * b] + d(j, b, c, k) * c1[i + o * a];
            }
}

// Overwrites y with the disconnected triples of one occupied triple, adds to l3, and adds the norm
// and moment overlaps to the EOMTRP sums. With l3 null the arguments f1, l2, l1 and v are not
// touched and may be null. t1 and r1 have the occupied index fastest, l1 and f1 the virtual one,
// so the two kinds can't be interchanged.
void cr_disconnected(int i, int j, int k, int no, int nu, const double* t1, const double* t2, const double* r1,
                     const double* r2, const double* m, double* y, const double* f1, const double* l2, const double* l1,
                     const double* v, double* l3) {
    const int64_t o = no, u = nu;
    const double r0 = EOMTRP(R0);
    auto s = [&](const double* x, int p, int a) { return x[p + o * a]; };
    auto d = [&](const double* x, int p, int a, int b, int q) { return x[dl(no, nu, p, a, b, q)]; };
    // Splits y into r0*T1*T2, r0*T1^3, R1*T2, R1*T1^2 and R2*T1. The parts are kept separate
    // because each has its own running overlap with the moment.
    auto pieces = [&](int a, int b, int c, double p[5]) {
        const double ta = s(t1, i, a), tb = s(t1, j, b), tc = s(t1, k, c);
        const double ra = s(r1, i, a), rb = s(r1, j, b), rc = s(r1, k, c);
        const double tab = d(t2, i, a, b, j), tac = d(t2, i, a, c, k), tbc = d(t2, j, b, c, k);
        p[0] = r0 * (tab * tc + tac * tb + tbc * ta);
        p[1] = r0 * ta * tb * tc;
        p[2] = tab * rc + tac * rb + tbc * ra;
        p[3] = ra * tb * tc + ta * rb * tc + ta * tb * rc;
        p[4] = ta * d(r2, j, b, c, k) + tb * d(r2, i, a, c, k) + tc * d(r2, i, a, b, j);
    };
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nu; ++b)
            for (int c = 0; c < nu; ++c) {
                const size_t at = size_t(a + u * (b + u * c));
                if (a == b && b == c) {
                    y[at] = 0.0;
                    continue;
                }
                double p[5];
                pieces(a, b, c, p);
                y[at] = p[0] + p[1] + p[2] + p[3] + p[4];
                if (l3 != nullptr) {
                    // v(ij,ab) = (ia|jb) at (i,a,b,j); F1 and lambda1 virtual index fastest.
                    l3[at] += d(v, i, a, b, j) * l1[c + u * k] + d(v, i, a, c, k) * l1[b + u * j] +
                              d(v, j, b, c, k) * l1[a + u * i] + d(l2, i, a, b, j) * f1[c + u * k] +
                              d(l2, i, a, c, k) * f1[b + u * j] + d(l2, j, b, c, k) * f1[a + u * i];
                }
            }
    // A second pass is needed because mm_wsum reads y at all six orderings of a, b and c, and
    // these are complete only once the first pass has ended. The five pieces are worked out again
    // instead of being stored.
    double sd = 0.0, sn = 0.0, sp[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nu; ++b)
            for (int c = 0; c < nu; ++c) {
                if (a == b && b == c) continue;
                double p[5];
                pieces(a, b, c, p);
                const double yt = p[0] + p[1] + p[2] + p[3] + p[4];
                const double wm = mm_wsum(m, nu, a, b, c);
                sd += mm_wsum(y, nu, a, b, c) * yt;
                sn += wm * yt;
                for (int n = 0; n < 5; ++n) sp[n] += wm * p[n];
            }
    // The loops run over all ordered a, b, c. When two occupied indices are equal, swapping their
    // virtuals gives the same amplitude again, so the sum is halved: (4,2,1) has factor 1, (4,4,1)
    // has 0.5. Testing neighbours is enough because the drivers pass i >= j >= k.
    const double f = (i != j && j != k) ? 1.0 : 0.5;
    for (int mm : {DENID, DENIA, DENIB, DENIC}) EOMTRP(mm) += f * sd;
    for (int mm : {NUMID, NUMIA, NUMIB, NUMIC}) EOMTRP(mm) += f * sn;
    EOMTRP(PR0T1T2) += f * sp[0];
    EOMTRP(PR0T1T1T1) += f * sp[1];
    EOMTRP(PR1T2) += f * sp[2];
    EOMTRP(PR1T1T1) += f * sp[3];
    EOMTRP(PR2T1) += f * sp[4];
}

// Adds one occupied triple's share to the sums by expanding m, y, l3 and xp into spin-orbital
// amplitudes and dividing by each denominator. l3 and xp are optional and null turns their sums
// off. m and y must be finished, so permuted_sum and cr_disconnected come first.
void cr_denominators(int i, int j, int k, int no, int nu, const double* m, const double* y, const double* l3,
                     const MmPieces& p, const double* xp, double shift, double scale) {
    // Any other order of i, j and k, or three equal indices, returns without adding anything, so
    // that each occupied triple counts once.
    if (!((i > j && j > k) || (i == j && j > k) || (i > j && j == k))) return;
    const int64_t o = no, u = nu, u2 = u * u, o2 = o * o, ou = o * u;
    const double w = EOMTRP(OMEGA);
    const int occ[3] = {i, j, k};
    // Occupied spin assignments (0 alpha, 1 beta), a repeated orbital taken alpha then beta.
    std::vector<std::array<int, 3>> ospin;
    // Three distinct orbitals keep all eight spin assignments. With i = j > k only s = 2 and s = 6
    // survive: i alpha, j beta, k either spin. Both spins of a pair in the other order would be
    // the same determinant.
    for (int s = 0; s < 8; ++s) {
        const std::array<int, 3> sp{s & 1, (s >> 1) & 1, (s >> 2) & 1};
        if (i == j && !(sp[0] == 0 && sp[1] == 1)) continue;
        if (j == k && !(sp[1] == 0 && sp[2] == 1)) continue;
        ospin.push_back(sp);
    }
    const double dao = p.eo[i] + p.eo[j] + p.eo[k], dbo = p.ho[i] + p.ho[j] + p.ho[k];
    double s_iid = 0.0, s_id = 0.0, s_ia = 0.0, s_ib = 0.0, s_ic = 0.0;
    double y_d = 0.0, y_a = 0.0, y_b = 0.0, y_c = 0.0;
    double l_d = 0.0, l_a = 0.0, l_b = 0.0, l_c = 0.0;
    double x_num = 0.0, x_den = 0.0;
    // Each array holds two parts, one after the other. For hvv, hoo and hov part 0 enters for any
    // spins and part 1 only for equal spins.
    auto hvv = [&](int e, int f, int part) { return p.hvv[part * u2 + e + u * f]; };
    auto hoo = [&](int a, int b, int part) { return p.hoo[part * o2 + a + o * b]; };
    auto hov = [&](int a, int e, int part) { return p.hov[part * ou + a + o * e]; };
    auto hvvo = [&](int e, int f, int a, int part) { return p.hvvo[part * o * u2 + e + u * (f + u * a)]; };
    auto hvoo = [&](int e, int a, int b, int part) { return p.hvoo[part * o2 * u + e + u * (a + o * b)]; };
    for (int a = 0; a < nu; ++a)
        for (int b = a; b < nu; ++b)
            for (int c = b; c < nu; ++c) {
                // With a <= b <= c this test means all three are equal.
                if (a == c) continue;
                const int vir[3] = {a, b, c};
                // da uses bare orbital energies and db the diagonal elements ho and hv. dc and dd
                // below start from db and add two-body and then three-body elements, which gives
                // the A, B, C and D variants in turn.
                const double da = w + dao - p.ev[a] - p.ev[b] - p.ev[c];
                const double db = w + dbo - p.hv[a] - p.hv[b] - p.hv[c];
                const double ra = 1.0 / da, rb = 1.0 / db;
                for (int t = 0; t < 8; ++t) {
                    const int vs[3] = {t & 1, (t >> 1) & 1, (t >> 2) & 1};
                    if (a == b && !(vs[0] == 0 && vs[1] == 1)) continue;
                    if (b == c && !(vs[1] == 0 && vs[2] == 1)) continue;
                    for (const auto& os : ospin) {
                        // Only excitations that conserve the number of beta electrons have an
                        // amplitude.
                        if (os[0] + os[1] + os[2] != vs[0] + vs[1] + vs[2]) continue;
                        // Spin-orbital amplitudes: the signed sum over the orderings of the virtual
                        // spin-orbitals whose spins match those of i, j, k in turn.
                        double mso = 0.0, yso = 0.0, lso = 0.0, xso = 0.0;
                        for (int q = 0; q < 6; ++q) {
                            const int* pq = kPerm[q];
                            // An ordering counts only if each virtual has the spin of the occupied
                            // orbital it is paired with. For distinct orbitals with both spin sets
                            // (alpha, alpha, beta), only q = 0 and q = 2 pass and mso = m(a,b,c) -
                            // m(b,a,c); with all spins equal all six orderings enter.
                            if (vs[pq[0]] != os[0] || vs[pq[1]] != os[1] || vs[pq[2]] != os[2]) continue;
                            // Rows 0, 3 and 4 of kPerm are the even permutations, so reordering
                            // that table would break these signs.
                            const double sg = (q == 0 || q == 3 || q == 4) ? 1.0 : -1.0;
                            const size_t at = size_t(vir[pq[0]] + u * (vir[pq[1]] + u * vir[pq[2]]));
                            mso += sg * m[at];
                            yso += sg * y[at];
                            if (l3 != nullptr) lso += sg * l3[at];
                            if (xp != nullptr) xso += sg * xp[at];
                        }
                        // Every sum below has mso or the product xso*yso as a factor, so skipping
                        // this case loses nothing and saves the denominators.
                        if (mso == 0.0 && yso == 0.0 && lso == 0.0 && xso == 0.0) continue;
                        double dc = db;
                        // The two-body part for the three virtual pairs and the three occupied
                        // pairs; the hov loop that follows covers all nine occupied-virtual pairs,
                        // with the opposite sign.
                        for (int x = 0; x < 3; ++x)
                            for (int z = x + 1; z < 3; ++z) {
                                dc -= hvv(vir[x], vir[z], 0);
                                if (vs[x] == vs[z]) dc += hvv(vir[x], vir[z], 1);
                                dc -= hoo(occ[x], occ[z], 0);
                                if (os[x] == os[z]) dc += hoo(occ[x], occ[z], 1);
                            }
                        for (int x = 0; x < 3; ++x)
                            for (int z = 0; z < 3; ++z) {
                                dc += hov(occ[x], vir[z], 0);
                                if (os[x] == vs[z]) dc -= hov(occ[x], vir[z], 1);
                            }
                        // The three-body part is put on top of the finished dc, so dd must be set
                        // after the hov loop.
                        double dd = dc;
                        for (int x = 0; x < 3; ++x)
                            for (int z = 0; z < 3; ++z) {
                                if (x == z) continue;
                                for (int n = 0; n < 3; ++n) {
                                    if (vs[x] == os[n]) dd += hvvo(vir[x], vir[z], occ[n], 1);
                                    // The parts are numbered the other way round in the two
                                    // three-body arrays. hvvo uses part 1 when one virtual and the
                                    // occupied spin agree and part 0 when all three agree, while
                                    // hvoo uses part 0 for the pair and part 1 for all three.
                                    if (vs[x] == vs[z] && vs[z] == os[n]) dd -= hvvo(vir[x], vir[z], occ[n], 0);
                                    // virtual x with the ordered occupied pair (z, n), z != n
                                }
                            }
                        for (int e = 0; e < 3; ++e)
                            for (int x = 0; x < 3; ++x)
                                for (int z = 0; z < 3; ++z) {
                                    if (x == z) continue;
                                    if (vs[e] == os[z]) dd += hvoo(vir[e], occ[x], occ[z], 0);
                                    if (vs[e] == os[x] && os[x] == os[z]) dd -= hvoo(vir[e], occ[x], occ[z], 1);
                                }
                        if (xp != nullptr) {
                            // With shift = ecc - eref this is the total energy of the state less
                            // the diagonal energy of the triply excited determinant, built from
                            // the bare cvv, coo and cov. These three arrays are read only in this
                            // block, so they may stay unset when xp is null.
                            double d3 = shift + da;
                            for (int q = 0; q < 3; ++q)
                                for (int z = q + 1; z < 3; ++z) {
                                    d3 -= p.cvv[vir[q] + u * vir[z]];
                                    if (vs[q] == vs[z]) d3 += p.cvv[u2 + vir[q] + u * vir[z]];
                                    d3 -= p.coo[occ[q] + o * occ[z]];
                                    if (os[q] == os[z]) d3 += p.coo[o2 + occ[q] + o * occ[z]];
                                }
                            for (int q = 0; q < 3; ++q)
                                for (int z = 0; z < 3; ++z) {
                                    d3 += p.cov[occ[q] + o * vir[z]];
                                    if (os[q] == vs[z]) d3 -= p.cov[ou + occ[q] + o * vir[z]];
                                }
                            x_num += mso * xso / d3;
                            x_den += xso * yso / d3;
                        }
                        const double rc = 1.0 / dc, rd = 1.0 / dd;
                        const double mm = mso * mso, my = mso * yso, lm = lso * mso;
                        s_iid += mm * rd;
                        s_id += mm * rd;
                        s_ia += mm * ra;
                        s_ib += mm * rb;
                        s_ic += mm * rc;
                        y_d += my * rd;
                        y_a += my * ra;
                        y_b += my * rb;
                        y_c += my * rc;
                        l_d += lm * rd;
                        l_a += lm * ra;
                        l_b += lm * rb;
                        l_c += lm * rc;
                    }
                }
            }
    // NUMIID gets the same sum as NUMID, and DENIID the same as DENID. They are kept apart because
    // cr_disconnected adds the disconnected part to NUMID and DENID only.
    EOMTRP(NUMIID) += s_iid;
    EOMTRP(NUMID) += s_id;
    EOMTRP(NUMIA) += s_ia;
    EOMTRP(NUMIB) += s_ib;
    EOMTRP(NUMIC) += s_ic;
    EOMTRP(DENID) += y_d;
    EOMTRP(DENIID) += y_d;
    EOMTRP(DENIA) += y_a;
    EOMTRP(DENIIA) += y_a;
    EOMTRP(DENIB) += y_b;
    EOMTRP(DENIIB) += y_b;
    EOMTRP(DENIC) += y_c;
    EOMTRP(DENIIC) += y_c;
    if (xp != nullptr) {
        EOMTRP(NUMIII) += x_num;
        // scale acts on the overlap and leaves the numerator alone.
        EOMTRP(DENIII) += scale * x_den;
    }
    if (l3 != nullptr) {
        // The second index 1 keeps the left-state sums apart from the moment sums at index 0.
        EOMTRP(NUMID, 1) += l_d;
        EOMTRP(NUMIA, 1) += l_a;
        EOMTRP(NUMIB, 1) += l_b;
        EOMTRP(NUMIC, 1) += l_c;
    }
}

// Loops over the occupied triples, then turns the EOMTRP sums into corrections, prints them and
// stores the results. Nothing here clears those sums or adds the singles and doubles norm, so both
// must be done beforehand, and R0 and OMEGA must be set for this state. istate 0 is the ground
// state.
void xt3wt2nnn(double eref, double ecc, double& eout, int no, int nu, const double* eo, const double* ev, int istate,
               bool left) {
    const int iw = IOFILE.iw;
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, u3 = u * u * u;
    // The diagonal pieces of the triples denominators.
    Vec ho(static_cast<size_t>(o)), hv(static_cast<size_t>(u)), hvv(static_cast<size_t>(2 * u * u)),
        hoo(static_cast<size_t>(2 * o * o)), hov(static_cast<size_t>(2 * n1)), hvvo(static_cast<size_t>(2 * o * u * u)),
        hvoo(static_cast<size_t>(2 * o * o * u));
    const int mmpp = EOMFIL.unit[10], mmhpp = EOMFIL.unit[11];
    rccfl(mmpp, 1, o, ho.data());
    rccfl(mmpp, 2, u, hv.data());
    rccfl(mmpp, 3, 2 * u * u, hvv.data());
    rccfl(mmpp, 4, 2 * o * o, hoo.data());
    rccfl(mmpp, 5, 2 * n1, hov.data());
    rccfl(mmhpp, 1, 2 * o * u * u, hvvo.data());
    rccfl(mmhpp, 2, 2 * o * o * u, hvoo.data());
    const MmPieces pieces{ho.data(), hv.data(), hvv.data(), hoo.data(), hov.data(), hvvo.data(), hvoo.data(), eo, ev};

    Vec ve1, ve3, ve5, vm1, vm3, vm5;
    read_ve(1, no, nu, ve1);
    read_ve(3, no, nu, ve3);
    read_ve(5, no, nu, ve5);
    read_vm(1, no, nu, vm1);
    read_vm(3, no, nu, vm3);
    read_vm(5, no, nu, vm5);

    // The left branch: lambda of the ground state (zero for an excited state).
    Vec l1(size_t(n1), 0.0), l2(size_t(n2), 0.0), l1t(static_cast<size_t>(n1)), f1(static_cast<size_t>(n1)),
        f1t(static_cast<size_t>(n1)), v, l2p;
    if (left) {
        lwrite(iw, "LAMBDA CORRECTION FOR ROOT NO.", istate);
        // For an excited state l1 and l2 remain zero, so l3 is zero throughout and the left-state
        // sums gain nothing.
        if (istate == 0) {
            ro1(5, no, nu, l1.data());
            ro2(8, no, nu, l2.data());
        }
        // l1 is turned round to put the virtual index fastest, as cr_disconnected expects; f1 gets
        // the same treatment below.
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i) l1t[size_t(a + u * i)] = l1[size_t(i + o * a)];
        fwrite(iw, "(1X,'THE LARGEST L1 AND L2 AMPLITUDES FOR THIS ROOT ARE')");
        for (int64_t a = 0; a < u; ++a)
            for (int64_t i = 0; i < o; ++i)
                if (std::fabs(l1[size_t(i + o * a)]) > 0.1)
                    fwrite(iw, "(1X,'L1=',F15.10,' FOR   I -> A   =',2I5)", l1[size_t(i + o * a)], int(i + 1),
                           int(no + a + 1));
        // Orbitals print one-based with the virtuals after the occupied ones: for NO = 5 the first
        // virtual, a = 0, prints as 6.
        for (int64_t a = 0; a < u; ++a)
            for (int64_t b = 0; b < u; ++b)
                for (int64_t i = 0; i < o; ++i)
                    for (int64_t j = 0; j < o; ++j) {
                        const double x = l2[dl(no, nu, i, a, b, j)];
                        if (std::fabs(x) > 0.1)
                            fwrite(iw, "(1X,'L2=',F15.10,' FOR I,J -> A,B =',4I5)", x, int(i + 1), int(j + 1),
                                   int(no + a + 1), int(no + b + 1));
                    }
        flshbf(iw);
        l2p = reorder(no, nu, l2);
        v.assign(size_t(n2), 0.0);
        Vec buf(static_cast<size_t>(u * u * o));
        ro2hpp(1, no, nu, buf.data(), v.data());
    }

    Vec t1(static_cast<size_t>(n1)), t2(static_cast<size_t>(n2)), r1(static_cast<size_t>(n1)),
        r2(static_cast<size_t>(n2));
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    ro1(3, no, nu, f1.data());
    for (int64_t a = 0; a < u; ++a)
        for (int64_t i = 0; i < o; ++i) f1t[size_t(a + u * i)] = f1[size_t(i + o * a)];
    rr1(no, nu, r1.data());
    rr2(no, nu, r2.data());
    const double r0 = EOMTRP(R0);
    // rho = r2 + r0*t2, the connected doubles of the state. With r0 = 1 and r2 = 0 it is simply
    // t2.
    Vec rho(r2);
    for (int64_t p = 0; p < n2; ++p) rho[size_t(p)] += r0 * t2[size_t(p)];
    const Vec t2p = reorder(no, nu, t2), rhop = reorder(no, nu, rho);

    // An excited state needs two contractions: the cluster doubles with block 5 and rho with block
    // 3. The ground state needs only the second.
    const std::vector<Term> mterms =
        istate == 0 ? std::vector<Term>{{rhop.data(), ve3.data(), vm3.data()}}
                    : std::vector<Term>{{t2p.data(), ve5.data(), vm5.data()}, {rhop.data(), ve3.data(), vm3.data()}};
    const std::vector<Term> lterms{{l2p.data(), ve1.data(), vm1.data()}};
    Vec m(static_cast<size_t>(u3)), y(static_cast<size_t>(u3)), l3(static_cast<size_t>(u3)), x(static_cast<size_t>(u3));
    for (int i = 0; i < no; ++i)
        for (int j = 0; j <= i; ++j)
            for (int k = 0; k <= j; ++k) {
                // Three electrons don't fit into one orbital. For NO = 3 the loops visit 10
                // ordered triples and leave 7.
                if (i == j && j == k) continue;
                const int occ[3] = {i, j, k};
                std::fill(m.begin(), m.end(), 0.0);
                permuted_sum(no, nu, occ, mterms, x, m.data());
                if (left) {
                    // Order matters: permuted_sum builds the connected l3, cr_disconnected adds
                    // the rest and fills y, and only then can cr_denominators use both. The
                    // scratch x is free again after each permuted_sum.
                    std::fill(l3.begin(), l3.end(), 0.0);
                    permuted_sum(no, nu, occ, lterms, x, l3.data());
                    cr_disconnected(i, j, k, no, nu, t1.data(), t2.data(), r1.data(), r2.data(), m.data(), y.data(),
                                    f1t.data(), l2.data(), l1t.data(), v.data(), l3.data());
                    cr_denominators(i, j, k, no, nu, m.data(), y.data(), l3.data(), pieces);
                } else {
                    cr_disconnected(i, j, k, no, nu, t1.data(), t2.data(), r1.data(), r2.data(), m.data(), y.data(),
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
                    cr_denominators(i, j, k, no, nu, m.data(), y.data(), nullptr, pieces);
                }
            }

    // s is the whole disconnected contribution to the numerators, so NUMIA - s leaves the part
    // from the moment and the denominators. IID needs no subtraction, since NUMIID never received
    // it.
    const double s = EOMTRP(PR0T1T2) + EOMTRP(PR0T1T1T1) + EOMTRP(PR1T2) + EOMTRP(PR1T1T1) + EOMTRP(PR2T1);
    const double d_ia = EOMTRP(NUMIA) / EOMTRP(DENIA), d_ib = EOMTRP(NUMIB) / EOMTRP(DENIB),
                 d_ic = EOMTRP(NUMIC) / EOMTRP(DENIC), d_id = EOMTRP(NUMID) / EOMTRP(DENID),
                 d_iia = (EOMTRP(NUMIA) - s) / EOMTRP(DENIIA), d_iib = (EOMTRP(NUMIB) - s) / EOMTRP(DENIIB),
                 d_iic = (EOMTRP(NUMIC) - s) / EOMTRP(DENIIC), d_iid = EOMTRP(NUMIID) / EOMTRP(DENIID);
    const double delta[8] = {d_ia, d_ib, d_ic, d_id, d_iia, d_iib, d_iic, d_iid};
    const char* names[8] = {"IA ", "IB ", "IC ", "ID ", "IIA", "IIB", "IIC", "IID"};
    const double omega = EOMTRP(OMEGA);

    if (istate > 0) {
        // iorder gives a one-based state number, hence the n - 1 for the label.
        const int n = EOMWFE.iorder[size_t(istate - 1)];
        fwrite(iw, "(/,1X,'SYMMETRY OF THE EXCITED STATE: ',A3)", label3(EOMWFE.symlab[size_t(n - 1)]));
        fwrite(iw, "(1X,'TOTAL EOM-CCSD ENERGY         ',F20.10,' HARTREE')", ecc + omega);
        for (int q = 0; q < 8; ++q)
            fwrite(iw, "(1X,'CR-EOMCCSD(T)',A3,' TOTAL ENERGY ',F20.10,' HARTREE')", std::string(names[q]),
                   ecc + omega + delta[q]);
        eout = ecc + omega + d_id;
        const size_t kk = size_t(istate - 1);
        // resa and resb are column-major with one-based columns and one row per state, so column c
        // of state istate is at istate - 1 + MXEOMST*(c - 1).
        auto resa = [&](int c) -> double& { return EOMWFE.resa[kk + MXEOMST * size_t(c - 1)]; };
        auto resb = [&](int c) -> double& { return EOMWFE.resb[kk + MXEOMST * size_t(c - 1)]; };
        // Slots 1 and 2 hold the ground-state IA and IB corrections, which are written further
        // down in an istate 0 call. The ground state must therefore be done before any excited
        // state, or these differences use stale values.
        const double g_ia = EOMTRP(GSCOR, 1), g_ib = EOMTRP(GSCOR, 2);
        resa(2) = omega + d_id - g_ia;
        resa(3) = omega + d_iid - g_ia;
        resa(4) = omega + d_id - g_ib;
        resa(5) = omega + d_iid - g_ib;
        // This entry uses the IA numerator without its disconnected part and without dividing by a
        // denominator.
        resa(7) = omega + EOMTRP(NUMIA) - s;
        for (int q = 0; q < 8; ++q) resb(2 + q) = omega + delta[q];
        return;
    }

    fwrite(iw, "(/,1X,'GROUND STATE CCSD TOTAL ENERGY=',26X,F20.10)", ecc);
    // The slots run ID, IA, IB, IC, IID, IIC, IIA, IIB, which is not the order of delta. Readers
    // of GSCOR depend on it.
    const double gs[8] = {d_id, d_ia, d_ib, d_ic, d_iid, d_iic, d_iia, d_iib};
    for (int q = 0; q < 8; ++q) EOMTRP(GSCOR, q) = gs[q];
    // The left-state sums are energy corrections as they stand, with no norm to divide by.
    const double ca = EOMTRP(NUMIA, 1), cb = EOMTRP(NUMIB, 1), cc = EOMTRP(NUMIC, 1), cd = EOMTRP(NUMID, 1);
    if (left) {
        lwrite(iw);
        lwrite(iw, "MAIN RESULTS: CR-CC(2,3) = CR-CC(2,3),D = CR-CCSD(T)_L CALCULATIONS");
        lwrite(iw);
        const char* v4[4] = {"A", "B", "C", "D"};
        const double c4[4] = {ca, cb, cc, cd};
        for (int q = 0; q < 4; ++q)
            fwrite(iw, "(1X,'GROUND STATE CR-CC(2,3),',A1,' CORRECTION',F10.6,', TOTAL E=',F20.10)", std::string(v4[q]),
                   c4[q], ecc + c4[q]);
        lwrite(iw);
        lwrite(iw, "CR-CC(2,3),A ENERGY IS IDENTICAL TO THE CCSD(2)_T ENERGY.");
        lwrite(iw, "CR-CC(2,3),D ENERGY IS IDENTICAL TO COMPLETE CR-CC(2,3) ENERGY (CR-CCSD(T)_L)");
        lwrite(iw);
        lwrite(iw, "ADDITIONAL RESULTS: GROUND-STATE CR-EOMCCSD(T) CALCULATIONS");
        lwrite(iw);
        eout = ecc + ca;
    } else {
        eout = ecc + d_id;
    }
    for (int q = 0; q < 8; ++q)
        fwrite(iw, "(1X,'GROUND STATE CR-CCSD(T)',A3,' CORRECTION',F10.6,', TOTAL E=',F20.10)", std::string(names[q]),
               delta[q], ecc + delta[q]);
    if (left) {
        fwrite(iw, "(/,14X,'SUMMARY OF CR-CC(2,3) OR CR-CCSD(T)_L CALCULATIONS')");
        fwrite(iw, "(/,1X,'THE MOST ACCURATE ENERGETICS IS PROVIDED BY',' CR-CC(2,3) = CR-CC(2,3),D')");
        fwrite(iw, "(/,1X,'CCSD                       ENERGY:',F20.10,'   CORR.E=',F15.10)", ecc, ecc - eref);
        fwrite(iw, "(1X,'CR-CC(2,3),A OR CCSD(2)_T  ENERGY:',F20.10,'   CORR.E=',F15.10)", ecc + ca, ecc + ca - eref);
        fwrite(iw, "(1X,'CR-CC(2,3) OR CR-CCSD(T)_L ENERGY:',F20.10,'   CORR.E=',F15.10)", ecc + cd, ecc + cd - eref);
    }
}

}  // namespace korvid

namespace korvid {

// Does the work of xt3wt2nnn without the left branch and adds variant III, in which CISD triples
// take the place of the state's own in the bra. c1 holds the CISD singles and record 7 the
// matching doubles. matched says whether a CISD root belongs to this state, and iii_only limits
// what is printed and stored to variant III.
void xt3wt2n(double eref, double ecc, double& eout, int no, int nu, const double* eo, const double* ev, int istate,
             const double* c1, bool matched, bool iii_only) {
    const int iw = IOFILE.iw;
    const int64_t o = no, u = nu, n1 = o * u, n2 = n1 * n1, u3 = u * u * u;
    Vec ho(static_cast<size_t>(o)), hv(static_cast<size_t>(u)), hvv(static_cast<size_t>(2 * u * u)),
        hoo(static_cast<size_t>(2 * o * o)), hov(static_cast<size_t>(2 * n1)), hvvo(static_cast<size_t>(2 * o * u * u)),
        hvoo(static_cast<size_t>(2 * o * o * u)), cvv(static_cast<size_t>(2 * u * u)),
        coo(static_cast<size_t>(2 * o * o)), cov(static_cast<size_t>(2 * n1));
    const int mmpp = EOMFIL.unit[10], mmhpp = EOMFIL.unit[11];
    rccfl(mmpp, 1, o, ho.data());
    rccfl(mmpp, 2, u, hv.data());
    rccfl(mmpp, 3, 2 * u * u, hvv.data());
    rccfl(mmpp, 4, 2 * o * o, hoo.data());
    rccfl(mmpp, 5, 2 * n1, hov.data());
    rccfl(mmpp, 6, 2 * u * u, cvv.data());
    rccfl(mmpp, 7, 2 * o * o, coo.data());
    rccfl(mmpp, 8, 2 * n1, cov.data());
    rccfl(mmhpp, 1, 2 * o * u * u, hvvo.data());
    rccfl(mmhpp, 2, 2 * o * o * u, hvoo.data());
    MmPieces pieces{ho.data(), hv.data(), hvv.data(), hoo.data(), hov.data(), hvvo.data(), hvoo.data(), eo, ev};
    // Setting these is what allows cr_denominators to be called with xp.
    pieces.cvv = cvv.data();
    pieces.coo = coo.data();
    pieces.cov = cov.data();

    Vec ve3, ve5, vm3, vm5, k(static_cast<size_t>(n2)), g(static_cast<size_t>(u3 * o)),
        jj(static_cast<size_t>(o * o * o * u));
    read_ve(3, no, nu, ve3);
    read_ve(5, no, nu, ve5);
    read_vm(3, no, nu, vm3);
    read_vm(5, no, nu, vm5);
    {
        Vec buf(static_cast<size_t>(u * u * o));
        ro2hpp(1, no, nu, buf.data(), k.data());
    }
    // g and jj hold the bare integrals in the index order of ve and vm, which is why they can
    // stand in for them in a Term.
    for (int64_t i = 0; i < o; ++i) rccfl(CCFILE.ints, 3 * o + i + 1, u3, g.data() + u3 * i);
    for (int64_t a = 0; a < u; ++a) rccfl(CCFILE.ints, 4 * o + a + 1, o * o * o, jj.data() + o * o * o * a);

    Vec t1(static_cast<size_t>(n1)), t2(static_cast<size_t>(n2)), r1(static_cast<size_t>(n1)),
        r2(static_cast<size_t>(n2)), c2(static_cast<size_t>(n2));
    ro1(1, no, nu, t1.data());
    ro2(1, no, nu, t2.data());
    rr1(no, nu, r1.data());
    rr2(no, nu, r2.data());
    ro2(7, no, nu, c2.data());
    const double r0 = EOMTRP(R0);
    Vec rho(r2);
    for (int64_t p = 0; p < n2; ++p) rho[size_t(p)] += r0 * t2[size_t(p)];
    const Vec t2p = reorder(no, nu, t2), rhop = reorder(no, nu, rho), c2p = reorder(no, nu, c2);
    const std::vector<Term> mterms =
        istate == 0 ? std::vector<Term>{{rhop.data(), ve3.data(), vm3.data()}}
                    : std::vector<Term>{{t2p.data(), ve5.data(), vm5.data()}, {rhop.data(), ve3.data(), vm3.data()}};
    // CISD doubles contracted with bare integrals give the connected part of x;
    // mm_cisd_disconnected supplies the products with singles.
    const std::vector<Term> xterms{{c2p.data(), g.data(), jj.data()}};
    Vec m(static_cast<size_t>(u3)), y(static_cast<size_t>(u3)), x(static_cast<size_t>(u3)), w(static_cast<size_t>(u3));
    // Moves the denominator of variant III from the reference energy to the CCSD energy.
    const double shift = ecc - eref;
    for (int i = 0; i < no; ++i)
        for (int j = 0; j <= i; ++j)
            for (int kk = 0; kk <= j; ++kk) {
                if (i == j && j == kk) continue;
                const int occ[3] = {i, j, kk};
                // Both m and x are added to by permuted_sum, so they are cleared for each triple.
                // w is the shared scratch.
                std::fill(m.begin(), m.end(), 0.0);
                std::fill(x.begin(), x.end(), 0.0);
                permuted_sum(no, nu, occ, mterms, w, m.data());
                permuted_sum(no, nu, occ, xterms, w, x.data());
                cr_disconnected(i, j, kk, no, nu, t1.data(), t2.data(), r1.data(), r2.data(), m.data(), y.data(),
                                nullptr, nullptr, nullptr, nullptr, nullptr);
                // This comes after permuted_sum and before cr_denominators, which needs x
                // complete.
                mm_cisd_disconnected(i, j, kk, no, nu, k.data(), c1, x.data());
                cr_denominators(i, j, kk, no, nu, m.data(), y.data(), nullptr, pieces, x.data(), shift, 1.0);
            }

    const double s = EOMTRP(PR0T1T2) + EOMTRP(PR0T1T1T1) + EOMTRP(PR1T2) + EOMTRP(PR1T1T1) + EOMTRP(PR2T1);
    const double delta[8] = {EOMTRP(NUMIA) / EOMTRP(DENIA),        EOMTRP(NUMIB) / EOMTRP(DENIB),
                             EOMTRP(NUMIC) / EOMTRP(DENIC),        EOMTRP(NUMID) / EOMTRP(DENID),
                             (EOMTRP(NUMIA) - s) / EOMTRP(DENIIA), (EOMTRP(NUMIB) - s) / EOMTRP(DENIIB),
                             (EOMTRP(NUMIC) - s) / EOMTRP(DENIIC), EOMTRP(NUMIID) / EOMTRP(DENIID)};
    // DENIII is expected to hold the singles and doubles overlap from den12n already; the loop
    // above adds only the triples.
    const double d_iii = EOMTRP(NUMIII) / EOMTRP(DENIII);
    const char* names[8] = {"IA ", "IB ", "IC ", "ID ", "IIA", "IIB", "IIC", "IID"};
    const double omega = EOMTRP(OMEGA);
    if (istate > 0) {
        const int n = EOMWFE.iorder[size_t(istate - 1)];
        fwrite(iw, "(/,1X,'SYMMETRY OF THE EXCITED STATE: ',A3)", label3(EOMWFE.symlab[size_t(n - 1)]));
        fwrite(iw, "(1X,'TOTAL EOM-CCSD ENERGY         ',F20.10,' HARTREE')", ecc + omega);
        if (!iii_only)
            for (int q = 0; q < 8; ++q)
                fwrite(iw, "(1X,'CR-EOMCCSD(T)',A3,' TOTAL ENERGY ',F20.10,' HARTREE')", std::string(names[q]),
                       ecc + omega + delta[q]);
        if (matched) {
            fwrite(iw, "(1X,'CR-EOMCCSD(T)III TOTAL ENERGY ',F20.10,' HARTREE')", ecc + omega + d_iii);
            eout = ecc + omega + d_iii;
        } else {
            fwrite(iw, "(1X,'NO CISD ROOT HAS BEEN FOUND')");
            // Without a CISD root the returned energy falls back to variant ID, or to zero when
            // only variant III was asked for.
            eout = iii_only ? 0.0 : ecc + omega + delta[3];
        }
        const size_t kk = size_t(istate - 1);
        auto resa = [&](int c) -> double& { return EOMWFE.resa[kk + MXEOMST * size_t(c - 1)]; };
        auto resb = [&](int c) -> double& { return EOMWFE.resb[kk + MXEOMST * size_t(c - 1)]; };
        // 1000.0 marks a state with no matching CISD root in both tables. Otherwise the
        // ground-state III correction from slot 8 is subtracted, so the ground state has to come
        // first here too.
        resa(6) = matched ? omega + d_iii - EOMTRP(GSCOR, 8) : 1000.0;
        resb(10) = matched ? omega + d_iii : 1000.0;
        // The other columns are left as they were, since in this mode only variant III is
        // reported.
        if (iii_only) return;
        const double g_ia = EOMTRP(GSCOR, 1), g_ib = EOMTRP(GSCOR, 2);
        resa(2) = omega + delta[3] - g_ia;
        resa(3) = omega + delta[7] - g_ia;
        resa(4) = omega + delta[3] - g_ib;
        resa(5) = omega + delta[7] - g_ib;
        resa(7) = omega + EOMTRP(NUMIA) - s;
        for (int q = 0; q < 8; ++q) resb(2 + q) = omega + delta[q];
        return;
    }
    fwrite(iw, "(/,1X,'GROUND STATE CCSD TOTAL ENERGY=',26X,F20.10)", ecc);
    EOMTRP(GSCOR, 8) = d_iii;
    if (!iii_only) {
        // The picks 3, 0, 1, 2, 7, 6, 4, 5 from delta give the slot order ID, IA, IB, IC, IID,
        // IIC, IIA, IIB, the same as in xt3wt2nnn, so either routine can serve later excited
        // states.
        const double gs[8] = {delta[3], delta[0], delta[1], delta[2], delta[7], delta[6], delta[4], delta[5]};
        for (int q = 0; q < 8; ++q) EOMTRP(GSCOR, q) = gs[q];
        for (int q = 0; q < 8; ++q)
            fwrite(iw, "(1X,'GROUND STATE CR-CCSD(T)',A3,' CORRECTION',F10.6,', TOTAL E=',F20.10)",
                   std::string(names[q]), delta[q], ecc + delta[q]);
    }
    fwrite(iw, "(1X,'GROUND STATE CR-CCSD(T)III CORRECTION',F10.6,', TOTAL E=',F20.10)", d_iii, ecc + d_iii);
    eout = ecc + d_iii;
}

}  // namespace korvid
