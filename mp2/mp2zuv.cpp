// The integral-direct closed-shell MP2 energy (CODE=ZUV). AO integrals are recomputed quartet by
// quartet for each first-index shell; two indices go to correlated occupied orbitals and one to
// virtuals in memory, the (mu j|k b) rows go to a per-process DASORT file, and the pair passes
// bring every AO row of a pair to the process that owns the pair by a ring of paired sends, where
// the last index is transformed and the opposite- and same-spin energies are summed.
#include "mp2/mp2zuv.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ci/trans.h"
#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/cpu.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/mp2par.h"
#include "core/run.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "mp2/mp2_internal.h"
#include "mp2/mp2pxj.h"
#include "mp2/mp2zuv_internal.h"
#include "pxj/pxj.h"

namespace korvid {

// ---- private memory area ------------------------------------------------------------------------

void setfmp(int64_t origin, int64_t size) {
    // Replacing the area also forgets whatever was reserved in the old one, because the in-use
    // count restarts at zero. A size of zero or less switches the area off, and valfmp, getfmp,
    // retfmp and gotfmp then pass straight to the general pool.
    FMPARP.inuse = 0;
    FMPARP.origin = origin;
    FMPARP.size = size;
    FMPARP.on = size > 0;
}

// Lends the in-core integral buffer to this step as working memory when it is large enough for the
// minimum asked for. With no buffer, a minimum of zero, or a minimum above the buffer's length,
// the private area is switched off and the general pool is used.
void setfmpi(int64_t minimum) {
    if (INT2IC.nintic <= 0 || INT2IC.values == nullptr) {
        setfmp(0, 0);
        return;
    }
    const int64_t c = 2 / std::max<int32_t>(PCKLAB.labsiz, 1);
    const int64_t words = INT2IC.nintic + INTFIL.nintmx;
    // The buffer holds the values plus their packed labels, c labels to a word, and (words - 1) /
    // c + 1 rounds the label words up. With words = 100 and c = 2 that is 100 + 49 + 1 = 150; with
    // c = 1 it is 200.
    const int64_t length = words + (words - 1) / c + 1;
    if (minimum > 0 && minimum <= length) {
        // The origin is an offset from FMCOM.w, so positions returned by valfmp can be used with
        // FMCOM in the same way as those of the general pool.
        setfmp(INT2IC.values - FMCOM.w, length);
        if (PAR.maswrk) fwrite(IOFILE.iw, "(1X,'USING ',I9,' WORDS OF THE INCORE 2E INTEGRAL BUFFER.')", length);
    } else {
        setfmp(0, 0);
    }
}

// Offset of the last word in use; callers add one to get the first word of the block they are
// about to reserve, and must read it before calling getfmp.
int64_t valfmp() { return !FMPARP.on ? valfm() : FMPARP.origin + FMPARP.inuse; }

// Reserves n words on top of the area as on a stack. The count is raised before the check, so the
// message reports the total that would have been in use, not just this request.
void getfmp(int64_t n) {
    if (!FMPARP.on) return getfm(n);
    FMPARP.inuse += n;
    if (FMPARP.inuse > FMPARP.size) {
        fwrite(IOFILE.iw,
               "(1X,'***** ERROR: PRIVATE MEMORY REQUEST EXCEEDS AVAILABLE',' MEMORY'/"
               "1X,'PROCESS NO.',I5,' WORDS REQUIRED=',I10,' AVAILABLE=',I10)",
               PAR.me, FMPARP.inuse, FMPARP.size);
        abrt();
    }
}

// Gives back the topmost n words. Nothing records where blocks begin, so they must be released in
// the reverse order of their reservation and with the same sizes; a count below zero reveals a
// mismatch.
void retfmp(int64_t n) {
    if (!FMPARP.on) return retfm(n);
    FMPARP.inuse -= n;
    if (FMPARP.inuse < 0) {
        lwrite(IOFILE.iw, "MEMORY PROBLEM, RETFMP: ", FMPARP.inuse, n);
        abrt();
    }
}

int64_t gotfmp() { return !FMPARP.on ? gotfm() : FMPARP.size - FMPARP.inuse; }

// ---- symmetry weights ---------------------------------------------------------------------------

namespace {

inline int64_t T(int64_t n) { return n * (n + 1) / 2; }
// One-based position of an unordered pair in a packed triangle: pk(3, 2) and pk(2, 3) both give 3
// * 2 / 2 + 2 = 5. Zero-based tables such as the Schwarz bounds are read at pk - 1.
inline int64_t pk(int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; }

// A weight that is not an integer means the shell tables disagree with the point group; the
// quartet and the weight are named so that the input can be checked.
double checked(double w, int i, int k, int l, int j) {
    if (integral_weight(w)) return w;
    fwrite(IOFILE.iw, "(/1X,'*** ERROR: NON-INTEGRAL SYMMETRY WEIGHT',F20.12,' FOR SHELLS I,K,L,J=',4I6)", w, i, k,
           l, j);
    abrt();
}

}  // namespace

// Weight of the ordered shell pair (i, k) under the point group. The pair and its images are each
// coded as one integer, (i - 1) * nsh + k, for orbit_weight to work on. With nsh = 3, (1, 2) is 2
// and (2, 1) is 4, so the order matters. mp2sd1 skips a K whose weight is not positive.
double symik(int i, int k, int nsh) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1.0;
    int64_t img[48];
    for (int it = 2; it <= nt; ++it)
        img[it - 2] = int64_t(SYMSHL.mapshl[i][it] - 1) * nsh + SYMSHL.mapshl[k][it];
    return checked(orbit_weight(int64_t(i - 1) * nsh + k, img, nt), i, k, 0, 0);
}

// The same for a quartet, with i and j kept in their places and k, l treated as an unordered pair,
// since the transformation loops over L <= K alone. With nsh = 3 the block size is 3 * 6 = 18, and
// (i, k, l, j) = (2, 3, 1, 2) becomes 18 + 3 * (4 - 1) + 2 = 29.
double symiklj(int i, int k, int l, int j, int nsh) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1.0;
    const int64_t blk = int64_t(nsh) * T(nsh);
    auto index = [&](int64_t a, int64_t b, int64_t c, int64_t d) { return (a - 1) * blk + nsh * (pk(b, c) - 1) + d; };
    int64_t img[48];
    const auto& s = SYMSHL.mapshl;
    for (int it = 2; it <= nt; ++it) img[it - 2] = index(s[i][it], s[k][it], s[l][it], s[j][it]);
    return checked(orbit_weight(index(i, k, l, j), img, nt), i, k, l, j);
}

// Appends the significant integrals (mu nu|lam sig), times the quartet weight q, of the current
// quartet to the lists of the triples (mu in the chunk, lam in K, sig in L; sig <= lam for K = L,
// whose diagonal is halved so that the second quarter may add both orders).
void saveao(double* vals, const double* g, const QuartetLookup& qt, double q, double cutoff, int32_t* idx, int32_t* nl,
            int n, int J, int K, int L, int c0, int nch) {
    // Each triple owns n consecutive slots in vals and idx, and nl holds how many are filled. The
    // caller clears nl before the first J; successive calls with different J then append, and n
    // slots suffice because an AO of the second index enters a list at most once.
    const int nk = zuv_ncmp(K), nl_ = zuv_ncmp(L), nj = zuv_ncmp(J), j0 = NSHEL.kloc[J];
    // With no two shells of the engine's order alike every integral sits at plain strides.
    if (qt.sh[0] != qt.sh[1] && qt.sh[2] != qt.sh[3] && !(qt.sh[0] == qt.sh[2] && qt.sh[1] == qt.sh[3])) {
        // pos gives the place in the engine's order of the caller's I, J, K and L, and st the
        // stride of that place. K and L differ in this branch, so the full kk, ll rectangle is
        // stored and no diagonal needs halving.
        const int64_t si = qt.st[qt.pos[0]], sj = qt.st[qt.pos[1]], sk = qt.st[qt.pos[2]], sl = qt.st[qt.pos[3]];
        for (int ii = 0; ii < nch; ++ii)
            for (int kk = 0; kk < nk; ++kk)
                for (int ll = 0; ll < nl_; ++ll) {
                    // Row-major number of the triple, the same formula that the later quarters
                    // use. With nk = 3 and nl_ = 6, ii = 1, kk = 2, ll = 4 gives (1 * 3 + 2) * 6 +
                    // 4 = 34.
                    const int tr = (ii * nk + kk) * nl_ + ll;
                    double* v = vals + int64_t(tr) * n;
                    int32_t* ix = idx + int64_t(tr) * n;
                    const double* gp = g + (c0 + ii) * si + kk * sk + ll * sl;
                    int c = nl[tr];
                    for (int jj = 0; jj < nj; ++jj) {
                        const double x = q * gp[jj * sj];
                        if (std::fabs(x) < cutoff) continue;
                        v[c] = x;
                        // kloc counts AOs from one, so the numbers stored in the lists are
                        // one-based.
                        ix[c++] = j0 + jj;
                    }
                    nl[tr] = c;
                }
        return;
    }
    for (int ii = 0; ii < nch; ++ii)
        for (int kk = 0; kk < nk; ++kk)
            for (int ll = 0; ll < (K == L ? kk + 1 : nl_); ++ll) {
                const int tr = (ii * nk + kk) * nl_ + ll;
                double* v = vals + int64_t(tr) * n;
                int32_t* ix = idx + int64_t(tr) * n;
                const double half = K == L && kk == ll ? 0.5 : 1.0;
                for (int jj = 0; jj < nj; ++jj) {
                    const double x = q * qt.get(g, c0 + ii, jj, kk, ll);
                    // The test is made before halving, so a diagonal element of 1.5e-9 survives a
                    // cutoff of 1e-9 and is stored as 0.75e-9. Testing the halved value would drop
                    // it.
                    if (std::fabs(x) < cutoff) continue;
                    v[nl[tr]] = half * x;
                    ix[nl[tr]++] = j0 + jj;
                }
            }
}

// The lists of both first-index shells of a quartet (I J|K L), I != J: each kept integral goes to
// the list of (mu in I, lam, sig) with nu's AO number and to that of (nu in J, lam, sig) with
// mu's, read from the block once. Quartets with alike shells take saveao for each side.
void saveao_pair(double* vi, int32_t* xi, int32_t* ni, double* vj, int32_t* xj, int32_t* nj_, const double* g,
                 const QuartetLookup& qt, double cutoff, int n, int I, int J, int K, int L) {
    if (qt.sh[0] == qt.sh[1] || qt.sh[2] == qt.sh[3] || (qt.sh[0] == qt.sh[2] && qt.sh[1] == qt.sh[3])) {
        saveao(vi, g, qt, 1.0, cutoff, xi, ni, n, J, K, L, 0, zuv_ncmp(I));
        QuartetLookup swapped;
        swapped.setup(J, I, K, L);
        saveao(vj, g, swapped, 1.0, cutoff, xj, nj_, n, I, K, L, 0, zuv_ncmp(J));
        return;
    }
    const int nci = zuv_ncmp(I), ncj = zuv_ncmp(J), nk = zuv_ncmp(K), nl_ = zuv_ncmp(L), i0 = NSHEL.kloc[I], j0 = NSHEL.kloc[J];
    const int64_t si = qt.st[qt.pos[0]], sj = qt.st[qt.pos[1]], sk = qt.st[qt.pos[2]], sl = qt.st[qt.pos[3]];
    const int per = nk * nl_;
    for (int ii = 0; ii < nci; ++ii)
        for (int kk = 0; kk < nk; ++kk)
            for (int ll = 0; ll < nl_; ++ll) {
                const int kl = kk * nl_ + ll, tr = ii * per + kl;
                double* v = vi + int64_t(tr) * n;
                int32_t* ix = xi + int64_t(tr) * n;
                const double* gp = g + ii * si + kk * sk + ll * sl;
                int c = ni[tr];
                for (int jj = 0; jj < ncj; ++jj) {
                    const double x = gp[jj * sj];
                    if (std::fabs(x) < cutoff) continue;
                    v[c] = x;
                    ix[c++] = j0 + jj;
                    // The mirrored entry goes to the list of nu = jj with the same (lam, sig). Its
                    // count is updated in memory at once because the target list changes with
                    // every jj, while the count of the mu list can stay in c until the loop ends.
                    // The two sets of lists must not overlap, which I != J ensures.
                    const int64_t to = int64_t(jj) * per + kl;
                    const int cj = nj_[to]++;
                    vj[to * n + cj] = x;
                    xj[to * n + cj] = i0 + ii;
                }
                ni[tr] = c;
            }
}

bool zuv_avx2() { return CPU_AVX2; }

namespace {
// The target attribute lets the compiler use AVX2 instructions in this function although the rest
// of the file may be built for older processors. It must be reached only after zuv_avx2() has said
// yes, and noinline keeps the instructions from spreading into the caller.
[[gnu::noinline, gnu::target("avx2")]] void listsum_avx2(const double* v, const int32_t* ix, int cnt, const double* rows,
                                                          int64_t ld, int len, double* out) {
    zuv_listsum_v<dquad>(v, ix, cnt, rows, ld, len, out);
}
[[gnu::noinline, gnu::target("avx2")]] void pair_row_avx2(double* ps, double* pl, double wo, double wd, const double* cl,
                                                           const double* cs, int j) {
    zuv_pair_row_v<dquad>(ps, pl, wo, wd, cl, cs, j);
}
}  // namespace

// Contracts one list with the coefficient rows: the cnt values in v weight the rows named by ix,
// and the sum over len columns is left in out. Both branches run the same template and differ in
// the vector type.
void zuv_listsum(const double* v, const int32_t* ix, int cnt, const double* rows, int64_t ld, int len, double* out) {
    if (zuv_avx2())
        listsum_avx2(v, ix, cnt, rows, ld, len, out);
    else
        zuv_listsum_v<dpair>(v, ix, cnt, rows, ld, len, out);
}

void zuv_pair_row(double* ps, double* pl, double wo, double wd, const double* cl, const double* cs, int j) {
    if (zuv_avx2())
        pair_row_avx2(ps, pl, wo, wd, cl, cs, j);
    else
        zuv_pair_row_v<dpair>(ps, pl, wo, wd, cl, cs, j);
}

// Splits the shells into runs of consecutive numbers with at most cap AOs each. With components 4,
// 4, 6, 4 and cap 10 the runs are {1, 2} and {3, 4}: shell 3 would make 14, while 6 + 4 = 10 still
// fits. An empty result tells the caller to work shell by shell.
std::vector<std::pair<int, int>> zuv_groups(const std::vector<int>& shells, int64_t cap) {
    std::vector<std::pair<int, int>> g;
    int64_t width = 0;
    bool two = false;
    for (const int s : shells) {
        const int c = zuv_ncmp(s);
        // One shell that does not fit alone rules out the whole scheme, not just its own group.
        if (c > cap) return {};
        if (g.empty() || s != g.back().second + 1 || width + c > cap) {
            g.push_back({s, s});
            width = 0;
        } else {
            g.back().second = s;
            two = true;
        }
        width += c;
    }
    // Groups of one shell each would save no quartets, so they are reported as no grouping at all.
    if (!two) return {};
    return g;
}

namespace {

using Quartet = QuartetLookup;
inline int ncmp(int s) { return zuv_ncmp(s); }
inline void shellquartmp2(int I, int J, int K, int L, double* g, Quartet& qt) { zuv_shellquart(I, J, K, L, g, qt); }

// C = A^T * B with C of size m by n. The factor on C is zero, so C may hold anything on entry. An
// empty inner dimension still has to give a zero matrix, hence the explicit fill.
void gemm_tn(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
    if (m <= 0 || n <= 0) return;
    if (k <= 0) {
        for (int j = 0; j < n; ++j) std::fill(c + size_t(ldc) * j, c + size_t(ldc) * j + m, 0.0);
        return;
    }
    const char ta = 'T', tb = 'N';
    const double one = 1.0, zero = 0.0;
    dgemm_(&ta, &tb, &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc);
}

void io_stop(const char* what) {
    fwrite(IOFILE.iw, "(1X,'MP2ZUV: NODE',I5,' ENCOUNTERED AN I/O ERROR ',A,' DASORT')", PAR.me, std::string(what));
    abrt();
}

// Everything the steps share; pointers into the private area or the pool.
struct Zuv {
    // Sizes: n AOs, m molecular orbitals, nocc occupied of which the first nc are left
    // uncorrelated, na = nocc - nc, nv = m - nocc, and npair = na * (na + 1) / 2 pairs j >= k.
    // maxc is the component count reserved per shell and nblk the number of pairs handled together
    // in the third quarter.
    int n = 0, m = 0, nocc = 0, nc = 0, na = 0, nv = 0, npair = 0, nsh = 0, maxc = 4, nblk = 1;
    int np = 1, me = 0, ncomp = 4, nirr = 1;
    // dynamic means shells are handed out one by one at run time, and multi that a first-index
    // shell is split into component passes because P does not fit for a whole one.
    bool parallel = false, dynamic = false, master = false, usesym = false, multi = false;
    double cutoff = 1e-9;
    // Under static distribution process p owns shells bound[p] + 1 to bound[p + 1]. cnt[2p] and
    // cnt[2p + 1] are its numbers of shells and AOs, list has nsh entries per process with the
    // shells it drew, and row0[p] is the one-based first AO row of its block in the fourth
    // quarter.
    int32_t *bound = nullptr, *cnt = nullptr, *list = nullptr, *xlast = nullptr, *words = nullptr, *row0 = nullptr;
    // c holds the orbitals by columns, cot the correlated occupied ones transposed so that the na
    // values of one AO are adjacent, cv the virtual columns, and cvp the same columns with their
    // rows in process order.
    double *c = nullptr, *cot = nullptr, *cv = nullptr, *cvp = nullptr, *eps = nullptr;
    int32_t* lab = nullptr;
    const double* schwarz = nullptr;
    int fd = -1;
    // Next free record of the sort file, in units of nv doubles. Records are written strictly in
    // sequence, so local AO t and zero-based pair p end up at record t * npair + p, the number
    // that mp2qt4 computes when reading.
    int64_t rec = 0;
    int64_t aos(int p) const { return cnt[2 * p + 1]; }
};

// The second quarter of one (K, L) for the triples (mu, lam, sig) of nch first-index AOs: from
// the first-quarter rows h1 into P(pair, sigma, mu).
template <class V>
[[gnu::always_inline]] inline void second_quarter_v(const Zuv& z, const double* h1, const int32_t* nl, double* pacc, int nch, int K, int L) {
    const int n = z.n, na = z.na, npair = z.npair;
    const int nk = ncmp(K), nl_ = ncmp(L), k0 = NSHEL.kloc[K], l0 = NSHEL.kloc[L];
    const double rt2 = std::sqrt(2.0);
    for (int ii = 0; ii < nch; ++ii)
        for (int kk = 0; kk < nk; ++kk)
            for (int ll = 0; ll < (K == L ? kk + 1 : nl_); ++ll) {
                const int tr = (ii * nk + kk) * nl_ + ll;
                // The first quarter leaves h1 untouched for an empty list, so the row may still
                // hold numbers of an earlier (K, L) and must not be read.
                if (nl[tr] == 0) continue;
                const int lam = k0 + kk - 1, sig = l0 + ll - 1;
                const double* hk = h1 + int64_t(tr) * na;
                // One integral with lam >= sig stands for both orders: the sigma column is paired
                // with the coefficients of lambda and the lambda column with those of sigma. For
                // lam = sig both pointers name the same column, which is why saveao stored half
                // the value.
                double* ps = pacc + int64_t(npair) * (sig + int64_t(n) * ii);
                double* pl = pacc + int64_t(npair) * (lam + int64_t(n) * ii);
                const double* cl = z.cot + int64_t(na) * lam;
                const double* cs = z.cot + int64_t(na) * sig;
                for (int j = 1; j <= na; ++j) {
                    const double gj = hk[j - 1];
                    if (std::fabs(gj) < z.cutoff) continue;
                    // Start of the pairs (j, 1..j) in the packed order: j = 3 begins at 3, so (3,
                    // 2) sits at zero-based 4, which is pair 5 in the one-based numbering of
                    // mp2qt4.
                    const int64_t p0 = int64_t(j) * (j - 1) / 2;
                    // The two weights, sqrt(2) * g and g, carry the pair multiplicity. mp2qt4
                    // squares the finished integrals, so a pair j != k counts twice and j = k
                    // once, and no further pair factor may be applied there.
                    zuv_pair_row_v<V>(ps + p0, pl + p0, rt2 * gj, gj, cl, cs, j);
                }
            }
}

[[gnu::noinline, gnu::target("avx2")]] void second_quarter_avx2(const Zuv& z, const double* h1, const int32_t* nl,
                                                                 double* pacc, int nch, int K, int L) {
    second_quarter_v<dquad>(z, h1, nl, pacc, nch, K, L);
}

void zuv_second_quarter(const Zuv& z, const double* h1, const int32_t* nl, double* pacc, int nch, int K, int L) {
    if (zuv_avx2())
        second_quarter_avx2(z, h1, nl, pacc, nch, K, L);
    else
        second_quarter_v<dpair>(z, h1, nl, pacc, nch, K, L);
}

// The third quarter of nch first-index AOs held in P: one DASORT record per AO and pair.
void zuv_third_quarter(Zuv& z, const double* pacc, double* pb, double* out, int nch) {
    const int n = z.n, nv = z.nv, npair = z.npair;
    for (int ii = 0; ii < nch; ++ii) {
        for (int p0 = 0; p0 < npair; p0 += z.nblk) {
            const int nb = std::min(z.nblk, npair - p0);
            // P is stored with the pair index running fastest, which suits the second quarter. It
            // is turned here so that sigma runs fastest and a whole block of pairs can be
            // contracted by one matrix product.
            for (int p = 0; p < nb; ++p)
                for (int s = 0; s < n; ++s) pb[s + int64_t(n) * p] = pacc[(p0 + p) + int64_t(npair) * (s + int64_t(n) * ii)];
            gemm_tn(nv, nb, n, z.cv, n, pb, n, out, nv);
            const int64_t bytes = int64_t(nb) * nv * 8;
            // The nb columns of out are nb consecutive records, written in one call; with nb = 100
            // and nv = 50 that is 40000 bytes. A short write counts as an error as well.
            if (::pwrite(z.fd, out, size_t(bytes), off_t(z.rec * nv * 8)) != bytes) io_stop("WRITING");
            z.rec += nb;
        }
    }
}

// Pool words per first-index AO of a shell group: its columns of P, its lists (values, AO
// numbers, counts) and its first-quarter rows, for the largest (K, L).
int64_t zuv_group_words(const Zuv& z) {
    const int64_t t = int64_t(z.maxc) * z.maxc;
    // The AO numbers and counts are 32-bit and share words, hence the halving with its rounding.
    // With maxc = 4, n = 100, npair = 10 and na = 4, t is 16 and the sum is 1000 + 1600 + 808 + 1
    // + 64 = 3473 words. Rounding for each AO separately keeps this an upper bound for a group of
    // any width.
    return int64_t(z.npair) * z.n + t * z.n + (t * z.n + t + 1) / 2 + 1 + t * z.na;
}

// First three quarters of a group of consecutive first-index shells g1..g2 at once. The AO
// quartet (I J|K L) serves the lists of the AOs of I and, when J is in the group too, of J, so
// that each such pair of shells is computed once instead of twice. Every list still takes its
// entries in the order of the shells of its second index, so the sums are the per-shell ones.
void zuv_group(Zuv& z, int g1, int g2, double* g, double* vals, int32_t* idx, int32_t* nl, double* h1, double* pacc,
               double* pb, double* out) {
    const int n = z.n, na = z.na, npair = z.npair, nsh = z.nsh;
    const double cutoff = z.cutoff;
    const int a0 = NSHEL.kloc[g1];
    // The AOs of the group are taken as one unbroken range from a0, which requires consecutive
    // shells; zuv_groups starts a new group at every gap.
    const int nch = NSHEL.kloc[g2] + ncmp(g2) - a0;
    if (z.master)
        for (int I = g1; I <= g2; ++I)
            if (I % 25 == 1) {
                fwrite(IOFILE.iw, "(I5,'TH SHELL LOOP START')", I);
                std::fflush(nullptr);
            }
    std::fill(pacc, pacc + int64_t(npair) * n * nch, 0.0);
    for (int K = 1; K <= nsh; ++K) {
        const int nk = ncmp(K);
        for (int L = 1; L <= K; ++L) {
            const int nl_ = ncmp(L);
            const int64_t per = int64_t(nk) * nl_;  // triples per first-index AO
            std::fill(nl, nl + per * nch, 0);
            const double skl = z.schwarz[pk(K, L) - 1];
            auto lists = [&](int I, int J, const Quartet& qt) {
                const int64_t at = per * (NSHEL.kloc[I] - a0);
                saveao(vals + at * n, g, qt, 1.0, cutoff, idx + at * n, nl + at, n, J, K, L, 0, ncmp(I));
            };
            auto both = [&](int I, int J, const Quartet& qt) {
                const int64_t ai = per * (NSHEL.kloc[I] - a0), aj = per * (NSHEL.kloc[J] - a0);
                saveao_pair(vals + ai * n, idx + ai * n, nl + ai, vals + aj * n, idx + aj * n, nl + aj, g, qt, cutoff, n, I,
                            J, K, L);
            };
            bool any = false;
            // For g1 = 3, g2 = 4 and nsh = 6 the quartets run over (3,1) (3,2) (3,3) (4,1) (4,2)
            // (4,3) (4,4), then (3,5) (3,6) (4,5) (4,6). Shell 3 receives its J = 4 part from
            // (4,3), before 5 and 6. Merging the two loops into one over all J would compute (3,4)
            // as well as (4,3).
            for (int I = g1; I <= g2; ++I)
                for (int J = 1; J <= I; ++J) {
                    // The product of the two pair bounds limits every integral of the quartet, so
                    // a product below the cutoff lets the whole block be skipped before it is
                    // computed.
                    if (z.schwarz[pk(I, J) - 1] * skl < cutoff) continue;
                    Quartet qt;
                    shellquartmp2(I, J, K, L, g, qt);
                    any = true;
                    if (J >= g1 && J != I)
                        both(I, J, qt);
                    else
                        lists(I, J, qt);
                }
            for (int I = g1; I <= g2; ++I)
                for (int J = g2 + 1; J <= nsh; ++J) {
                    if (z.schwarz[pk(I, J) - 1] * skl < cutoff) continue;
                    Quartet qt;
                    shellquartmp2(I, J, K, L, g, qt);
                    any = true;
                    lists(I, J, qt);
                }
            // Without a computed quartet the lists are all empty, and the first two quarters have
            // nothing to add to P.
            if (!any) continue;
            for (int64_t tr = 0; tr < per * nch; ++tr) {
                if (nl[tr] == 0) continue;
                zuv_listsum(vals + tr * n, idx + tr * n, nl[tr], z.cot, na, na, h1 + tr * na);
            }
            zuv_second_quarter(z, h1, nl, pacc, nch, K, L);
        }
    }
    zuv_third_quarter(z, pacc, pb, out, nch);
}

// First three quarters of this process's first-index shells; rows go to DASORT.
void mp2sd1(Zuv& z, double* g, double* vals, double* h1, double* out, double* pb, double* pacc, int32_t* idx,
            int32_t* nl) {
    const int n = z.n, na = z.na, npair = z.npair, nsh = z.nsh;
    const double cutoff = z.cutoff;
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    int first = 1, last = nsh;
    // The range is empty, with first > last, for a process that received no shells; it then writes
    // no records.
    if (z.parallel && !z.dynamic) first = z.bound[z.me] + 1, last = z.bound[z.me + 1];
    int64_t local = -1, next = -1;
    if (z.dynamic) pxj_dlbreset();
    // With no symmetry weights, no shells handed out one by one and no shell split into component
    // passes, consecutive shells go together as far as the free memory holds their accumulators.
    if (!z.dynamic && !z.multi && SYMTRY.nt <= 1 && first <= last) {
        // What is free here is what remains after the blocks reserved by mp2zuvx. Dividing by the
        // words per AO gives the largest group width in AOs.
        const int64_t free = gotfmp(), per = zuv_group_words(z);
        std::vector<int> own;
        for (int s = first; s <= last; ++s) own.push_back(s);
        const auto groups = zuv_groups(own, free / per);
        if (!groups.empty()) {
            int widest = 0;
            for (const auto& [g1, g2] : groups) widest = std::max(widest, NSHEL.kloc[g2] + ncmp(g2) - NSHEL.kloc[g1]);
            const int64_t t = int64_t(z.maxc) * z.maxc * widest;
            const int64_t words = int64_t(npair) * n * widest + t * n + (t * n + t + 1) / 2 + t * na;
            const int64_t at = valfmp() + 1;
            getfmp(words);
            // The groups use buffers of their own in place of vals, h1, pacc, idx and nl; g, pb
            // and out are shared with the shell loop. The doubles come first and the 32-bit arrays
            // last, so alignment needs no care.
            double* gp = FMCOM.x(at);
            double* gv = gp + int64_t(npair) * n * widest;
            double* gh = gv + t * n;
            int32_t* gi = reinterpret_cast<int32_t*>(gh + t * na);
            int32_t* gn = gi + t * n;
            for (const auto& [g1, g2] : groups) zuv_group(z, g1, g2, g, gv, gi, gn, gh, gp, pb, out);
            retfmp(words);
            return;
        }
    }
    for (int I = first; I <= last; ++I) {
        if (z.master && I % 25 == 1) {
            fwrite(IOFILE.iw, "(I5,'TH SHELL LOOP START')", I);
            std::fflush(nullptr);
        }
        if (z.dynamic) {
            // local numbers the shells as this process passes them, and next is the number it has
            // drawn. If it draws 2 at local = 0, it skips the shells numbered 0 and 1, computes
            // number 2, and draws again at 3.
            ++local;
            if (next < local) pxj_dlbnext(next);
            if (next != local) continue;
            // The order of the draws is recorded because the rows in the file follow it; mochng
            // rebuilds the same order for the coefficients.
            z.list[int64_t(z.me) * nsh + z.cnt[2 * z.me]] = I;
            ++z.cnt[2 * z.me];
        }
        const int ni = ncmp(I);
        const int chunk = z.multi && ni > z.ncomp ? z.ncomp : ni;
        // With 6 components and ncomp = 4 the passes cover components 0 to 3 and 4 to 5. Each pass
        // goes through the K, L, J loops anew and recomputes the quartets, trading time for a
        // smaller P.
        for (int c0 = 0; c0 < ni; c0 += chunk) {
            const int nch = std::min(chunk, ni - c0);
            if (z.dynamic) z.cnt[2 * z.me + 1] += nch;
            std::fill(pacc, pacc + int64_t(npair) * n * nch, 0.0);
            for (int K = 1; K <= nsh; ++K) {
                if (symik(I, K, nsh) <= 0) continue;
                const int nk = ncmp(K);
                for (int L = 1; L <= K; ++L) {
                    const int nl_ = ncmp(L);
                    const int ntr = nch * nk * nl_;
                    std::fill(nl, nl + ntr, 0);
                    bool any = false;
                    for (int J = 1; J <= nsh; ++J) {
                        const double q = symiklj(I, K, L, J, nsh);
                        if (q <= 0) continue;
                        // The weight belongs in the estimate because saveao tests the weighted
                        // integrals. Leaving it out could skip a quartet whose stored values would
                        // exceed the cutoff.
                        if (q * z.schwarz[pk(I, J) - 1] * z.schwarz[pk(K, L) - 1] < cutoff) continue;
                        Quartet qt;
                        shellquartmp2(I, J, K, L, g, qt);
                        any = true;
                        saveao(vals, g, qt, q, cutoff, idx, nl, n, J, K, L, c0, nch);
                    }
                    if (!any) continue;
                    // First quarter: (mu k|lam sig) for every correlated occupied k.
                    for (int tr = 0; tr < ntr; ++tr) {
                        if (nl[tr] == 0) continue;
                        zuv_listsum(vals + int64_t(tr) * n, idx + int64_t(tr) * n, nl[tr], z.cot, na, na,
                                    h1 + int64_t(tr) * na);
                    }
                    // Second quarter into P(pair, sigma, mu).
                    zuv_second_quarter(z, h1, nl, pacc, nch, K, L);
                }
            }
            // Third quarter: (mu j|k b) rows, one record per AO and pair.
            zuv_third_quarter(z, pacc, pb, out, nch);
        }
    }
    // Under static distribution mp2zuvx has filled cnt on every process already. After dynamic
    // distribution each process knows its own shells alone, so the tables are collected on the
    // master and sent round.
    if (!z.dynamic) return;
    pxj_dlbreset();
    if (z.master) {
        for (int p = 0; p < z.np; ++p) {
            if (p == z.me) continue;
            // Eight bytes are the two 32-bit counts of process p. The counts come before the list
            // here as they do in the sends below, and the two sides must keep the same order.
            pxj_recv(z.cnt + 2 * p, 8, p);
            pxj_recv(z.list + int64_t(p) * nsh, 4 * int64_t(nsh), p);
        }
    } else {
        pxj_send(z.cnt + 2 * z.me, 8, PAR.master);
        pxj_send(z.list + int64_t(z.me) * nsh, 4 * int64_t(nsh), PAR.master);
    }
    pxj_bcast(1012, 'I', z.cnt, 2 * int64_t(z.np), PAR.master);
    pxj_bcast(1011, 'I', z.list, int64_t(nsh) * z.np, PAR.master);
}

// Rows of the virtual coefficients in the order in which the processes computed their AOs.
void mochng(const Zuv& z) {
    if (!z.dynamic) {
        std::copy(z.cv, z.cv + int64_t(z.n) * z.nv, z.cvp);
        return;
    }
    int row = 0;
    for (int p = 0; p < z.np; ++p)
        for (int s = 0; s < z.cnt[2 * p]; ++s) {
            const int sh = z.list[int64_t(p) * z.nsh + s];
            for (int c = 0; c < ncmp(sh); ++c, ++row)
                for (int b = 0; b < z.nv; ++b) z.cvp[row + int64_t(z.n) * b] = z.cv[(NSHEL.kloc[sh] + c - 1) + int64_t(z.n) * b];
        }
}

// Fourth quarter and the pair energies. X pairs per process per pass.
void mp2qt4(const Zuv& z, int X, int W, double* send, double* rows, double* kab, double* pe, double* hrow,
            double& e2s, double& e2t) {
    const int n = z.n, nv = z.nv, npair = z.npair, np = z.parallel ? z.np : 1;
    std::vector<int> pj(size_t(npair) + 1), pkk(size_t(npair) + 1);
    for (int j = 1; j <= z.na; ++j)
        for (int k = 1; k <= j; ++k) {
            const int p = j * (j - 1) / 2 + k;
            pj[size_t(p)] = j, pkk[size_t(p)] = k;
            pe[p - 1] = z.eps[z.nc + j - 1] + z.eps[z.nc + k - 1];
        }
    if (z.parallel) {
        int r = 1;
        // One-based first row of each process's AOs in the gathered array, the running sum of the
        // AO counts.
        for (int p = 0; p < np; ++p) z.row0[p] = r, r += int(z.aos(p));
    }
    const int per = np * X;
    const int passes = (npair + per - 1) / per;
    std::vector<int> xp(static_cast<size_t>(np)), first(static_cast<size_t>(np));
    auto readrec = [&](int64_t r, double* to) {
        const int64_t bytes = int64_t(nv) * 8;
        if (::pread(z.fd, to, size_t(bytes), off_t(r * bytes)) != bytes) io_stop("READING");
    };
    for (int s = 0; s < passes; ++s) {
        const int start = s * per, left = npair - start;
        for (int p = 0, f = start; p < np; ++p) {
            // The last pass shares out what is left as evenly as possible. With 45 pairs, 4
            // processes and X = 5 there are three passes; the third has 5 pairs and gives 2, 1, 1,
            // 1, starting at pairs 40, 42, 43 and 44.
            xp[size_t(p)] = left >= per ? X : left / np + (p < left % np ? 1 : 0);
            first[size_t(p)] = f;
            f += xp[size_t(p)];
        }
        for (int p = 0; p < np; ++p) {
            z.xlast[p] = xp[size_t(p)];
            z.words[p] = int32_t(int64_t(nv) * xp[size_t(p)] * (z.parallel ? z.aos(z.me) : n));
        }
        const int xm = xp[size_t(z.me)];
        if (!z.parallel) {
            for (int t = 0; t < n; ++t)
                for (int pp = 0; pp < xm; ++pp) readrec(int64_t(t) * npair + first[0] + pp, rows + nv * (pp + int64_t(xm) * t));
        } else {
            // Each destination has a section of fixed size in send, large enough for the greatest
            // AO count W and a full share of X pairs. Inside a section the data are packed with
            // the actual number of pairs, which is how the receiver reads them.
            const int64_t sect = int64_t(W) * X * nv;
            const int64_t mine = z.aos(z.me);
            // This nesting visits the records in ascending order, since the pair ranges of the
            // processes follow one another within an AO.
            for (int64_t t = 0; t < mine; ++t)
                for (int p = 0; p < np; ++p)
                    for (int pp = 0; pp < xp[size_t(p)]; ++pp)
                        readrec(t * npair + first[size_t(p)] + pp, send + sect * p + nv * (pp + int64_t(xp[size_t(p)]) * t));
            std::copy(send + sect * z.me, send + sect * z.me + int64_t(nv) * xm * mine,
                      rows + int64_t(nv) * xm * (z.row0[z.me] - 1));
            // In step k a process sends to the one k places on and receives from the one k places
            // back; with four processes and k = 1, process 1 sends to 2 and receives from 0.
            // Sender and receiver thus meet in the same step.
            for (int k = 1; k < np; ++k) {
                const int to = (z.me + k) % np, from = (z.me - k + np) % np;
                // The length sent is the receiver's pairs times the sender's AOs, and the receiver
                // computes the same product from its own side. Both therefore agree on when a
                // transfer is empty and can be left out.
                const int64_t out = int64_t(nv) * xp[size_t(to)] * mine * 8;
                const int64_t in = int64_t(nv) * xm * z.aos(from) * 8;
                int rs = -1, rr = -1;
                if (out > 0) pxj_isend(send + sect * to, out, to, rs);
                if (in > 0) pxj_irecv(rows + int64_t(nv) * xm * (z.row0[from] - 1), in, from, rr);
                // Waiting for both transfers before the next step bounds the number of open
                // requests and ensures that all rows have arrived before the energy loop reads
                // them.
                if (out > 0) pxj_wait(rs);
                if (in > 0) pxj_wait(rr);
            }
        }
        for (int pp = 0; pp < xm; ++pp) {
            const int pair = first[size_t(z.me)] + pp + 1;
            const int j = pj[size_t(pair)], k = pkk[size_t(pair)];
            for (int t = 0; t < n; ++t)
                for (int b = 0; b < nv; ++b) hrow[t + int64_t(n) * b] = rows[b + nv * (pp + int64_t(xm) * t)];
            // kab(a, b) is the integral (a j|k b), with a from the AO index transformed here and b
            // from the third quarter. cvp must be used and not cv, because the rows of hrow are in
            // process order.
            gemm_tn(nv, nv, n, z.cvp, n, hrow, n, kab, nv);
            const double ejk = pe[pair - 1];
            for (int b = 0; b < nv; ++b)
                for (int a = 0; a < nv; ++a) {
                    const double x = kab[a + int64_t(nv) * b];
                    if (std::fabs(x) < z.cutoff) continue;
                    // An element whose four orbital labels are not compatible is zero by symmetry,
                    // so what is stored there is numerical residue and is left out of the sums.
                    if (z.usesym && !sym2ei(z.lab[z.nc + j - 1], z.lab[z.nocc + a], z.lab[z.nc + k - 1], z.lab[z.nocc + b]))
                        continue;
                    const double d = z.eps[z.nocc + a] + z.eps[z.nocc + b] - ejk;
                    // The first sum takes the opposite-spin part K^2 / d and the second the
                    // same-spin part K (K - K^T) / d. With K_ab = 0.02, K_ba = 0.01 and d = 2, e2s
                    // falls by 0.0002 and e2t by 0.0001. Together they give the closed-shell K (2K
                    // - K^T) / d.
                    e2s -= x * x / d;
                    e2t -= x * (x - kab[b + int64_t(nv) * a]) / d;
                }
        }
    }
}

// Goes through the whole sequence twice. The first pass reserves and releases the blocks as a
// trial run, so that a lack of memory can show before integrals are computed; the second does the
// work. Global settings changed on the way (exetyp, dskwrk, the symmetry switch) are put back at
// the end.
void mp2zuvx(Zuv& z) {
    const int iw = IOFILE.iw;
    const int32_t dskwrk = PAR.dskwrk;
    PAR.dskwrk = 1;
    const bool nonabelian = SYMTRY.nt > 1 && !abelpt();
    if (nonabelian) symoff();
    double e2s = 0, e2t = 0;
    SHLNOS.qq4 = 1.0;
    const int n = z.n, nv = z.nv, na = z.na, npair = z.npair, nsh = z.nsh;
    if (z.master) {
        fwrite(iw, "(/1X,26('-')/1X,'RHF-MP2 ENERGY CALCULATION'/1X,26('-'))");
        fwrite(iw, "(1X,'NUMBER OF OCCUPIED ORBITALS            =',I5)", z.nocc);
        fwrite(iw, "(1X,'NUMBER OF CORRELATED OCCUPIED ORBITALS =',I5)", na);
        fwrite(iw, "(1X,'NUMBER OF VIRTUAL ORBITALS             =',I5)", nv);
        fwrite(iw, "(1X,'NUMBER OF BASIS FUNCTIONS              =',I5)", n);
        fwrite(iw, "(1X,'NUMBER OF BASIS SHELLS                 =',I5)", nsh);
        fwrite(iw, "(1X,'INTEGRAL THRESHOLD                     =',1P,E10.2)", z.cutoff);
    }
    setfmpi(MP2PAR.mempri);
    int lmax = 0;
    for (int s = 1; s <= nsh; ++s) lmax = std::max(lmax, NSHEL.ktype[s] - 1);
    static const int comps[7] = {4, 4, 6, 10, 15, 21, 28};
    // From l = 2 on the entries are the Cartesian component counts (l + 1)(l + 2) / 2; the first
    // two are 4, which leaves room for a combined s and p shell. The maximum is used for every
    // buffer, whatever the shell at hand.
    z.maxc = comps[std::min(lmax, 6)];
    // Limits the output buffer of the third quarter to about a million doubles: nv = 200 allows
    // 5000 pairs at a time, or npair if that is smaller.
    z.nblk = std::max(1, std::min(npair, 1000000 / nv));
    z.nirr = SYMTRY.nt;
    const int64_t mc3 = int64_t(z.maxc) * z.maxc * z.maxc;
    const Word8 saved = RUNOPT.exetyp;
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2 && saved == "CHECK") break;
        // The run type is a global that other routines can consult, so it is switched for the
        // trial pass and restored before the results are stored.
        RUNOPT.exetyp = pass == 1 ? Word8("CHECK") : saved;
        const bool work = pass == 2;
        // Block A and B.
        const int64_t la = int64_t(n) * n + int64_t(na) * n + 2 * int64_t(nv) * n + 4 * int64_t(n) + z.nirr +
                           int64_t(nv) * z.nirr;
        const int64_t lb = mc3 * z.maxc + T(nsh) + mc3 * n + mc3 * na + int64_t(nv) * z.nblk + int64_t(n) * z.nblk;
        const int64_t a0 = valfmp() + 1;
        // Two blocks are reserved in one call but released separately: A (orbitals, energies,
        // labels) lasts until the energies are done, while B (integral and row buffers) goes after
        // the third quarter to make room for the pair passes. A must therefore lie below B.
        getfmp(la + lb);
        z.c = FMCOM.x(a0);
        z.cot = z.c + int64_t(n) * n;
        z.cv = z.cot + int64_t(na) * n;
        z.cvp = z.cv + int64_t(nv) * n;
        z.eps = z.cvp + int64_t(nv) * n;
        int32_t* sym1 = reinterpret_cast<int32_t*>(z.eps + n);
        z.lab = sym1 + 2 * n;  // the second of three word arrays
        int32_t* pirr = sym1 + 6 * n;
        int32_t* lirr = pirr + 2 * z.nirr;
        double* g = z.c + la;
        double* sch = g + mc3 * z.maxc;
        double* vals = sch + T(nsh);
        double* h1 = vals + mc3 * n;
        double* out = h1 + mc3 * na;
        double* pb = out + int64_t(nv) * z.nblk;
        int W = 0;
        std::fill(z.cnt, z.cnt + 2 * z.np, 0);
        // Every boundary starts at nsh, so a process that the partition below does not reach gets
        // an empty range.
        std::fill(z.bound, z.bound + z.np + 1, nsh);
        z.bound[0] = 0;
        if (z.parallel && !z.dynamic) {
            int p = 1;
            for (int s = 1; s <= nsh && p < z.np; ++s)
                if (NSHEL.kloc[s] - 1 >= int64_t(n) * p / z.np && s > 1) z.bound[p++] = s - 1;
            for (int q = 0; q < z.np; ++q) {
                const int f = z.bound[q], l = z.bound[q + 1];
                z.cnt[2 * q] = l - f;
                const int lo = f < nsh ? NSHEL.kloc[f + 1] : n + 1, hi = l < nsh ? NSHEL.kloc[l + 1] : n + 1;
                z.cnt[2 * q + 1] = hi - lo;
                W = std::max(W, hi - lo);
            }
        }
        if (pass == 1 && z.master) {
            // One record of nv doubles per AO and pair. With n = 1000, npair = 1275 and nv = 900
            // this is 9.18e9 bytes, printed as 9 because the conversion truncates.
            const double bytes = double(n) * npair * nv * 8 / 1e9;
            fwrite(iw, "(1X,'TOTAL DISK REQUIRED (ALL PROCESSORS)=',I15,' GBYTES')", int64_t(bytes));
            fwrite(iw, "(1X,'                 DISK SPACE PER CORE=',I15,' GBYTES, USING P=',I5)",
                   int64_t(bytes / z.np), z.np);
        }
        // Blocks A and B are reserved afresh in each pass, so the orbitals and their energies have
        // to be read again.
        daread(IOFILE.idaf, IOFILE.dir(), z.c, int64_t(n) * n, 15, 0);
        daread(IOFILE.idaf, IOFILE.dir(), z.eps, n, 17, 0);
        const BigCoef big = largest_coef(z.c, n, z.m);
        if (big.value > 100.0 && z.master)
            fwrite(iw, "(/1X,'*** WARNING: THE MAXIMUM LCAO COEF=',F15.6,', FOR AO',I6,' IN MO=',I6,','/"
                       "1X,'EXCEEDS 100.  ADDITIONAL INPUTS MAY BE REQUIRED TO',' OBTAIN GOOD MP2 ACCURACY:'/"
                       "1X,' $CONTRL ICUT=10 OR 11'/1X,' $SCF    CONV=2.5D-7 FDIFF=.FALSE.'/)",
                   big.value, big.ao, big.mo);
        if (work) {
            if (INTOPT.schwrz == 1) {
                std::vector<double> xints;
                schwarz_table(xints);
                std::copy(xints.begin(), xints.begin() + T(nsh), sch);
            } else {
                // Without Schwarz bounds every pair gets 10, so the product for a quartet is 100
                // and no practical cutoff skips it.
                std::fill(sch, sch + T(nsh), 10.0);
            }
            z.schwarz = sch;
            std::fill(z.lab, z.lab + n, 1);
            z.usesym = z.nirr > 1;
            if (z.usesym) {
                TRFABL.abelian = true;
                std::vector<double> vec(z.c, z.c + int64_t(n) * n);
                std::vector<int32_t> l;
                mo_labels(vec, n, INFOA.nqmt, z.m, l);
                std::copy(l.begin(), l.begin() + z.m, z.lab);
            }
            // motrn: occupied columns transposed, virtual columns in MO order (the fourth
            // quarter masks forbidden blocks by label), and the per-irrep lists kept beside.
            for (int k = 0; k < na; ++k)
                for (int mu = 0; mu < n; ++mu) z.cot[k + int64_t(na) * mu] = z.c[mu + int64_t(n) * (z.nc + k)];
            std::copy(z.c + int64_t(n) * z.nocc, z.c + int64_t(n) * z.m, z.cv);
            std::fill(pirr, pirr + z.nirr, 0);
            for (int a = 0; a < nv; ++a) {
                const int r = std::clamp(z.lab[z.nocc + a], 1, z.nirr) - 1;
                lirr[int64_t(nv) * r + pirr[r]++] = a + 1;
            }
        }
        // Components per pass, counted against what block C leaves besides the accumulator.
        const int64_t cfix = n + mc3 * n + mc3;
        // The space is counted after blocks A and B are taken and with the list buffers set aside,
        // so the rest can go to P.
        const int64_t free = gotfmp() - cfix;
        z.ncomp = z.maxc;
        z.multi = false;
        // If P for a full shell does not fit, the number of components per pass is lowered until
        // it does. With maxc = 6, npair * n = 1000000 and 4500000 words free, ncomp goes from 6 to
        // 4. Not even one component fitting ends the run.
        if (free < int64_t(z.maxc) * npair * n) {
            while (z.ncomp > 0 && int64_t(z.ncomp) * npair * n > free) --z.ncomp;
            if (z.ncomp == 0) {
                if (z.master)
                    fwrite(iw, "(1X,'**** ERROR: TOO LITTLE MEMORY TO RUN RHF-MP2 *****'/"
                               "1X,'INCREASE MEMORY TO AT LEAST',I10,'WORDS.')",
                           int64_t(npair) * n + la);
                abrt();
            }
            z.multi = true;
            if (z.master) fwrite(iw, "(1X,'MULTIPLE PASSES'/1X,'MAXIMUM ANGULAR MOMENTUM=',I3)", z.ncomp);
        }
        const int64_t lc = int64_t(z.ncomp) * npair * n + cfix;
        if (z.master) {
            if (pass == 1)
                fwrite(iw, "(1X,'MEMORY REQUIRED FOR TRANSFORMATION OF 1ST THREE',' INDICES=',I12)", la + lb + lc);
            else
                fwrite(iw, "(1X,'BEGINNING MP2 INTEGRAL TRANSFORMATION...')");
            std::fflush(nullptr);
        }
        const int64_t c0 = valfmp() + 1;
        getfmp(lc);
        double* pacc = FMCOM.x(c0);
        int32_t* idx = reinterpret_cast<int32_t*>(pacc + int64_t(z.ncomp) * npair * n + n);
        int32_t* nl = reinterpret_cast<int32_t*>(pacc + int64_t(z.ncomp) * npair * n + n + mc3 * n);
        if (work) {
            // The group table, or this process's copy of the master's name.
            std::string path = bind_generic(20, "DASORT", false).path;
            // The name may be padded with blanks or ended by a NUL. The length 2 is passed
            // explicitly because a string built from the literal alone would stop at the embedded
            // NUL and search for the blank only.
            const size_t cut = path.find_first_of(std::string(" \0", 2));
            if (cut != std::string::npos) path.resize(cut);
            if (path.size() > 256) path.resize(256);
            if (path.empty()) {
                fwrite(iw, "(1X,'YOU MUST ASSIGN GENERIC NAME ',A,' WITH A SETENV.')", std::string("DASORT"));
                abrt();
            }
            MP2DAF.unit = 20;
            if (!direct_open(20, path)) open_failed_stop("DASORT", path, false);
            z.fd = direct_fd(20);
            z.rec = 0;
            mp2sd1(z, g, vals, h1, out, pb, pacc, idx, nl);
        }
        // Released from the top of the stack downwards, C and then B; block A stays, since the
        // fourth quarter still needs the energies, the labels and the virtual coefficients.
        retfmp(lc);
        retfmp(lb);
        // Pairs per pass.
        const int64_t F = gotfmp();
        const int64_t R = F - 2 * int64_t(nv) * nv - npair - int64_t(nv) * n;
        int64_t X = 0;
        if (z.parallel) {
            // The trial pass does not yet know who will compute which shells and assumes an even
            // share; the working pass uses the largest AO count that occurred. X can therefore
            // differ between the two passes.
            int64_t Wp = n / z.np;
            if (work) {
                Wp = 0;
                for (int p = 0; p < z.np; ++p) Wp = std::max<int64_t>(Wp, z.aos(p));
            }
            W = int(Wp);
            // One more pair per process costs nv * n words in rows and nv * W in each of the np
            // send sections. With nv = 100, n = 150, np = 4 and W = 40 that is 31000 words; R =
            // 1000000 would hold 32 pairs, but 100 pairs in all need no more than 25 each.
            X = std::min<int64_t>((npair + z.np - 1) / z.np, std::max<int64_t>(R, 0) / (int64_t(nv) * (n + z.np * Wp)));
            if (X == 0) {
                if (z.master) lwrite(iw, "PARALLEL MP2ZUV: NOT ENOUGH MEMORY");
                abrt();
            }
        } else {
            X = std::min<int64_t>(npair, std::max<int64_t>(R, 0) / (int64_t(nv) * n));
            if (X == 0) {
                lwrite(iw, "SERIAL MP2ZUV: NOT ENOUGH MEMORY");
                abrt();
            }
        }
        // The serial path reads straight into rows and does not touch send, so a single word keeps
        // the layout uniform.
        const int64_t lsend = z.parallel ? int64_t(W) * X * nv * z.np : 1;
        const int64_t ld = lsend + int64_t(nv) * X * n + int64_t(nv) * nv + npair + int64_t(n) * nv;
        if (pass == 1 && z.master)
            fwrite(iw, "(1X,'MEMORY REQUIRED FOR  FINAL INDEX TRANSF. AND MP2',' ENERGY=',I12)", la + ld);
        const int64_t d0 = valfmp() + 1;
        getfmp(ld);
        if (work) {
            double* send = FMCOM.x(d0);
            double* rows = send + lsend;
            double* kab = rows + int64_t(nv) * X * n;
            double* pe = kab + int64_t(nv) * nv;
            double* hrow = pe + npair;
            mochng(z);
            mp2qt4(z, int(X), W, send, rows, kab, pe, hrow, e2s, e2t);
            // The sort file is scratch data and is removed as soon as the last pair pass has read
            // it.
            direct_close(20, "DELETE");
            z.fd = -1;
        }
        retfmp(ld);
        retfmp(la);
        if (z.parallel) {
            double e[2] = {e2s, e2t};
            // Each process has summed its own pairs, so the total exists only after this
            // reduction. In the trial pass it adds zeros.
            pxj_gsumf(1000, e, 2);
            e2s = e[0], e2t = e[1];
        }
        RUNOPT.exetyp = saved;
        if (work || saved == "CHECK") {
            const double e0 = ENRGYS.w[7];
            // Spin-component scaling weights the opposite-spin part by 1.2 and the same-spin part
            // by 1/3. For e2s = -0.3 and e2t = -0.1 the plain correction is -0.4 and the scaled
            // one -0.36 - 0.0333 = -0.3933.
            const double e2 = e2s + e2t, est = 1.2 * e2s + e2t / 3.0;
            ENRGYS.w[10] = e2;
            ENRGMP.empt2 = e0 + e2;
            if (z.master) {
                fwrite(iw, "(/1X,'RESULTS OF MOLLER-PLESSET 2ND ORDER CORRECTION ARE')");
                fwrite(iw, "(13X,'  E(0)=',1X,F20.10)", e0);
                fwrite(iw, "(13X,'  E(1)=',9X,'0.0')");
                fwrite(iw, "(13X,'  E(2)=',1X,F20.10)", e2);
                fwrite(iw, "(13X,'E(MP2)=',1X,F20.10)", e0 + e2);
                fwrite(iw, "(1X)");
                fwrite(iw, "(13X,' E(2S)=',1X,F20.10)", e2s);
                fwrite(iw, "(13X,' E(2T)=',1X,F20.10)", e2t);
                fwrite(iw, "(13X,'E(2ST)=',1X,F20.10)", est);
                fwrite(iw, "(13X,'SCSMP2=',1X,F20.10)", e0 + est);
            }
            // Both energies are printed in every case; this choice decides which one is left in
            // the shared energy records for later steps.
            if (!(MP2PAR.scspt == "NONE")) {
                ENRGYS.w[10] = est;
                ENRGMP.empt2 = e0 + est;
            }
        }
    }
    RUNOPT.exetyp = saved;
    if (nonabelian) symon();
    PAR.dskwrk = dskwrk;
}

}  // namespace

// Entry point: collects the sizes and the parallel setup, reserves the distribution tables and
// runs the calculation. A serial run is treated as one process with number 0, so the tables have
// the same shape in both cases.
void mp2zuv() {
    Zuv z;
    z.master = PAR.maswrk != 0;
    z.parallel = PAR.goparr();
    z.np = z.parallel ? PAR.nproc : 1;
    z.me = z.parallel ? PAR.me : 0;
    z.dynamic = z.parallel && PAR.ibtyp == 1;
    z.n = MP2PAR.nbf, z.m = MP2PAR.nmo, z.nocc = MP2PAR.noa, z.nc = MP2PAR.nacore;
    z.na = z.nocc - z.nc, z.nv = z.m - z.nocc;
    z.npair = int(T(z.na));
    z.nsh = NSHEL.nshell;
    z.cutoff = MP2PAR.cutoff;
    // The tables hold np + 1, 2 np, nsh * np and three times np integers, together np * (nsh + 6)
    // + 1. They come from the general pool before mp2zuvx sets up the private area, so the blocks
    // reserved and released there leave them alone.
    const int64_t words = int64_t(z.np) * (z.nsh + 6) + 1;
    const int64_t t0 = valfm() + 1;
    getfm(words);
    int32_t* t = FMCOM.ix(t0);  // two integers per word: the tables fit in half the words
    z.bound = t;
    z.cnt = z.bound + z.np + 1;
    z.list = z.cnt + 2 * z.np;
    z.xlast = z.list + int64_t(z.nsh) * z.np;
    z.words = z.xlast + z.np;
    z.row0 = z.words + z.np;
    mp2zuvx(z);
    retfm(words);
}

}  // namespace korvid
