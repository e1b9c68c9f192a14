// The particle-particle ladder term of the distributed CCSD from AO integrals: the (VV|VV)
// integrals are never formed. Each process takes whole rows of shell pairs (I,1) .. (I,I), computes
// the quartets (IK|JL) over every K and L (those that another pair of the row has formed already
// are taken from it), half-transforms them to the virtual space and contracts them with tau; the
// products, indexed by AO function pairs (rows) and occupied pairs (columns), are put into a
// distributed array, and each process back-transforms the columns it holds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "cc/ccpxj.h"
#include "cc/ccpxj_rows.h"
#include "cc/ccrec.h"
#include "ci/trans_internal.h"
#include "core/blas.h"
#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

void mm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* a, int64_t lda, const double* b,
        int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    const int im = int(m), in = int(n), ik = int(std::max<int64_t>(k, 1)), ia = int(std::max<int64_t>(lda, 1)),
              ib = int(std::max<int64_t>(ldb, 1)), ic = int(std::max<int64_t>(ldc, 1));
    if (k <= 0) {
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < m; ++i) c[i + ldc * j] *= beta;
        return;
    }
    dgemm_(&ta, &tb, &im, &in, &ik, &alpha, a, &ia, b, &ib, &beta, c, &ic);
}

int ncomp(int s) { return NSHEL.kmax[size_t(s)] - NSHEL.kmin[size_t(s)] + 1; }

// Where the engine left each integral of the quartet it was asked for: it may exchange the shells
// of a pair or the two pairs, and keeps only the canonical half of equal shells.
struct Placement {
    int sh[4];
    int64_t st[4];
    int pos[4];
    void learn(int s0, int s1, int s2, int s3) {
        const int eng[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
        const int64_t es[4] = {ERIOUT.ist, ERIOUT.jst, ERIOUT.kst, ERIOUT.lst};
        static const int perms[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                        {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
        const int mine[4] = {s0, s1, s2, s3};
        for (const auto& p : perms) {
            bool ok = true;
            for (int x = 0; x < 4; ++x) ok = ok && eng[x] == mine[p[x]];
            if (!ok) continue;
            for (int x = 0; x < 4; ++x) pos[p[x]] = x;
            break;
        }
        for (int x = 0; x < 4; ++x) sh[x] = eng[x], st[x] = es[x];
        // Without equal shells every element sits at one stride per argument position.
        plain = sh[0] != sh[1] && sh[2] != sh[3] && !(sh[0] == sh[2] && sh[1] == sh[3]);
        for (int x = 0; x < 4; ++x) mst[x] = st[pos[x]];
    }
    bool plain = false;
    int64_t mst[4] = {};
    double at(const double* g, int c0, int c1, int c2, int c3) const {
        if (plain) return g[c0 * mst[0] + c1 * mst[1] + c2 * mst[2] + c3 * mst[3]];
        const int c[4] = {c0, c1, c2, c3};
        int e[4];
        for (int x = 0; x < 4; ++x) e[pos[x]] = c[x];
        auto pair = [](int s0, int s1, int a, int b) {
            return s0 == s1 ? int64_t(a) * (a + 1) / 2 + b : int64_t(a) * ncomp(s1) + b;
        };
        if (sh[0] == sh[1] && e[1] > e[0]) std::swap(e[0], e[1]);
        if (sh[2] == sh[3] && e[3] > e[2]) std::swap(e[2], e[3]);
        if (sh[0] == sh[2] && sh[1] == sh[3] && pair(sh[2], sh[3], e[2], e[3]) > pair(sh[0], sh[1], e[0], e[1]))
            std::swap(e[0], e[2]), std::swap(e[1], e[3]);
        return g[e[0] * st[0] + e[1] * st[1] + e[2] * st[2] + e[3] * st[3]];
    }
};

}  // namespace

namespace {
// Work arrays of the ladder term, kept from one iteration to the next and given back with the
// kept integrals.
struct LadderWork {
    std::vector<double> zsall, zaall;
    std::vector<double> c;  // the MO coefficients, read in the first iteration
};
LadderWork& ladder_work() {
    static LadderWork w;
    return w;
}
}  // namespace

std::vector<std::pair<int, int>> ccsd_ladder_pairs(const std::vector<int>& sizes, int nproc, int me) {
    const int nsh = int(sizes.size());
    std::vector<int64_t> weight(static_cast<size_t>(nsh));
    int64_t below = 0;
    for (int i = 0; i < nsh; ++i) below += sizes[size_t(i)], weight[size_t(i)] = int64_t(sizes[size_t(i)]) * below;
    std::vector<int> order(static_cast<size_t>(nsh));
    for (int i = 0; i < nsh; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return weight[size_t(a)] != weight[size_t(b)] ? weight[size_t(a)] > weight[size_t(b)] : a > b;
    });
    std::vector<int64_t> load(size_t(std::max(nproc, 1)), 0);
    std::vector<bool> own(static_cast<size_t>(nsh), false);
    for (int i : order) {
        const size_t p = size_t(std::min_element(load.begin(), load.end()) - load.begin());
        load[p] += weight[size_t(i)];
        own[size_t(i)] = int(p) == me;
    }
    std::vector<std::pair<int, int>> mine;
    for (int i = 1; i <= nsh; ++i)
        if (own[size_t(i - 1)])
            for (int j = 1; j <= i; ++j) mine.emplace_back(i, j);
    return mine;
}

std::vector<std::pair<int, int>> ccsd_ladder_pairs(int nproc, int me) {
    std::vector<int> sizes;
    for (int s = 1; s <= NSHEL.nshell; ++s) sizes.push_back(ncomp(s));
    return ccsd_ladder_pairs(sizes, nproc, me);
}

std::vector<size_t> ccsd_ladder_batches(const std::vector<int64_t>& functions, int64_t room) {
    std::vector<size_t> start;
    int64_t used = room;
    for (size_t p = 0; p < functions.size(); ++p) {
        if (functions[p] > room) {
            lwrite(IOFILE.iw, "ERROR: A SHELL PAIR HAS MORE FUNCTION PAIRS THAN A LADDER BATCH HOLDS");
            abrt();
        }
        if (used + functions[p] > room) start.push_back(p), used = 0;
        used += functions[p];
    }
    start.push_back(functions.size());
    return start;
}

void ccsd_ladder_backtransform_pairs(int no, int nu, int n, const double* cv, const double* w, int k0, int nk,
                                     double* h) {
    const int64_t o = no, u = nu, nn = int64_t(n) * n;
    std::vector<double> t(size_t(n) * u), y(size_t(u * u));
    int64_t i = 0, j = 0;
    for (int64_t k = 0; k <= k0 + nk - 1; ++k) {
        if (k > 0 && ++j > i) ++i, j = 0;
        if (k < k0) continue;
        // Y = C^T W C: t(x,b) = sum over y of W(x,y) C(y,b), Y(a,b) = sum over x of C(x,a) t(x,b).
        mm('N', 'N', n, u, n, 1.0, w + nn * (k - k0), n, cv, n, 0.0, t.data(), n);
        mm('T', 'N', u, u, n, 1.0, cv, n, t.data(), n, 0.0, y.data(), u);
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) h[i + o * (a + u * (b + u * j))] += 0.5 * y[size_t(a + u * b)];
        if (i == j) continue;
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a) h[j + o * (a + u * (b + u * i))] += 0.5 * y[size_t(b + u * a)];
    }
}

namespace {
// The rows of the product array D (N^2 rows, one column for each occupied pair i >= j in the order
// (1,1), (2,1), (2,2), ...): the shell pairs (I,J), I >= J, in the same order, size(I) size(J)
// rows for I = J and twice that otherwise. Row mu * size(J) + nu of a pair's block holds Z(ji, mu
// nu) for mu in I and nu in J, and for I > J the second half holds Z(ij, mu nu).
struct ProductRows {
    std::vector<int64_t> at;  // first row of the pair I(I-1)/2 + J (from 1), and N^2 after the last
    int64_t of(int si, int sj) const { return at[size_t(int64_t(si) * (si - 1) / 2 + sj - 1)]; }
};
ProductRows product_rows() {
    ProductRows r;
    const int nsh = NSHEL.nshell;
    r.at.assign(size_t(nsh) * (nsh + 1) / 2 + 1, 0);
    size_t p = 0;
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j, ++p) r.at[p + 1] = r.at[p] + int64_t(ncomp(i)) * ncomp(j) * (i == j ? 1 : 2);
    return r;
}

// The rows of the pair (si,sj) from its products zs (op x size(I) size(J)) and za (om x the same;
// null: zero), mu fastest in their columns: Z(ij) = Zs + Za and Z(ji) = Zs - Za. out has leading
// dimension ld.
void pack_pair(int no, int si, int sj, const double* zs, const double* za, double* out, int64_t ld) {
    const int64_t o = no, op = o * (o + 1) / 2, om = o * (o - 1) / 2;
    const int ni = ncomp(si), nj = ncomp(sj);
    const int64_t nij = int64_t(ni) * nj;
    for (int b = 0; b < nj; ++b)
        for (int a = 0; a < ni; ++a) {
            const int64_t m = a + int64_t(ni) * b, r = int64_t(a) * nj + b;
            const double* zsm = zs + op * m;
            const double* zam = za ? za + om * m : nullptr;
            for (int64_t i = 0, ij = 0, ijm = 0; i < o; ++i)
                for (int64_t j = 0; j <= i; ++j, ++ij) {
                    const double zp = zsm[ij], zm = zam && i > j ? zam[ijm++] : 0.0;
                    out[r + ld * ij] = zp - zm;
                    if (si != sj) out[nij + r + ld * ij] = zp + zm;
                }
        }
}

// W(x,y) = Z(ij, x y) over all AO functions (N x N) from the column of D of the pair (i,j).
void unpack_column(int n, const ProductRows& rows, const double* col, double* w) {
    const int nsh = NSHEL.nshell;
    for (int si = 1; si <= nsh; ++si)
        for (int sj = 1; sj <= si; ++sj) {
            const int ni = ncomp(si), nj = ncomp(sj), fi = NSHEL.kloc[size_t(si)] - 1, fj = NSHEL.kloc[size_t(sj)] - 1;
            const int64_t nij = int64_t(ni) * nj;
            const double* blk = col + rows.of(si, sj);
            for (int a = 0; a < ni; ++a)
                for (int b = 0; b < nj; ++b) {
                    const int64_t r = int64_t(a) * nj + b, mu = fi + a, nu = fj + b;
                    w[nu + n * mu] = blk[r];
                    if (si != sj) w[mu + n * nu] = blk[nij + r];
                }
        }
}

// The split integrals of this process's pairs, kept in the pool from the first iteration of a run
// to the last (runs without the CCVVVV file whose pool has room for them).
LadderStore kept;
int64_t kept_words = 0;
void release_kept() {
    if (kept.v) retfm(kept_words);
    kept = LadderStore{};
    kept_words = 0;
}
}  // namespace

namespace {
// The products of one shell pair (I,J): Zs (NOTRI-sized rows, the pairs i >= j) and Za (i > j; null
// when it is zero: one occupied or one virtual orbital), one column for each function pair mu in
// I, nu in J, mu fastest.
using PairProducts = std::function<void(int si, int sj, const double* zs, const double* za)>;
void ladder_z(int no, int nu, const double* cv, const double* tau, int iter, int nproc, int me, LadderStore* store,
              const PairProducts& sink);
}  // namespace

bool ccsd_ladder_kept() { return kept.v != nullptr; }

void ccsd_vvvv(int no, int nu, int ncore, const double* tau, double* h, int iter) {
    int nproc = 1, me = 0;
    pxj_nproc(nproc, me);
    const int n = INFOA.num;
    // The orbitals do not change during the iterations: they are read (a broadcast from the
    // master in a parallel run, which every process would wait for) in the first one only.
    std::vector<double>& c = ladder_work().c;
    if (iter == 1 || c.size() != size_t(n) * n) {
        c.resize(size_t(n) * n);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
    }
    if (iter == 1) {
        release_kept();
        if (CCIKCT.ikcut == 101) {
            const int64_t words = ccsd_ladder_store_words(nu, nproc, me);
            if (words > 0 && gotfm() >= words) {
                getfm(words);
                kept.v = FMCOM.x(valfm() - words + 1);
                kept_words = words;
                // The kept store is fresh memory: its pages asked for at once cost about half of faulting
                // them in while it is filled.
                prefault_pages(kept.v, size_t(words) * sizeof(double));
            }
        }
    }
    // N x NU, the virtual columns after the frozen core and the correlated occupied orbitals.
    const double* cv = c.data() + int64_t(n) * (ncore + no);
    // The products go into D by shell pairs, every occupied pair i >= j a column; each process
    // then back-transforms the columns it holds.
    const int notri = no * (no + 1) / 2;
    int d = -1;
    pxj_create(n * n, notri, d);
    const ProductRows rows = product_rows();
    // The columns of every process; a pair's rows go to their holders in turn from this process
    // on, so that the processes do not all write to the same holder at once.
    std::vector<std::pair<int, int>> held(static_cast<size_t>(nproc));
    for (int p = 0; p < nproc; ++p) {
        int r0 = 0, r1 = 0;
        pxj_distrib(d, p, r0, r1, held[size_t(p)].first, held[size_t(p)].second);
    }
    // The pairs (I,1), (I,2), ... of a row follow one another in D: consecutive pairs of one row go
    // out together, one put of their rows for each holder's columns, from a block of at most the
    // words of one pair's half-transformed integrals (NU M^2 N) or one pair's rows.
    int mx = 4;
    for (int s = 1; s <= NSHEL.nshell; ++s) mx = std::max(mx, ncomp(s));
    RowBlocks blocks(notri, int64_t(nu) * mx * mx * n, [&](int64_t first, int64_t len, const double* blk) {
        for (int r = 0; r < nproc; ++r) {
            const auto [k0, k1] = held[size_t((me + r) % nproc)];
            if (k1 >= k0) pxj_put(d, int(first + 1), int(first + len), k0, k1, blk + len * (k0 - 1));
        }
    });
    auto put = [&](int si, int sj, const double* zs, const double* za) {
        const int64_t r0 = rows.of(si, sj), len = int64_t(ncomp(si)) * ncomp(sj) * (si == sj ? 1 : 2);
        double* at = blocks.add(r0, len, rows.of(si, si) + int64_t(ncomp(si)) * ncomp(si));
        pack_pair(no, si, sj, zs, za, at, blocks.ld());
    };
    ladder_z(no, nu, cv, tau, iter, nproc, me, kept.v ? &kept : nullptr, put);
    blocks.flush();
    pxj_sync(7301);
    int ilo = 0, ihi = 0, jlo = 0, jhi = 0;
    pxj_distrib(d, me, ilo, ihi, jlo, jhi);
    // One column at a time: N^2 words for the column and N^2 for W, as the work space allows.
    std::vector<double> col, w;
    if (jhi >= jlo) col.resize(size_t(n) * n), w.resize(size_t(n) * n);
    for (int k = jlo; k <= jhi; ++k) {
        pxj_get(d, 1, n * n, k, k, col.data());
        unpack_column(n, rows, col.data(), w.data());
        ccsd_ladder_backtransform_pairs(no, nu, n, cv, w.data(), k - 1, 1, h);
    }
    pxj_destroy(d);
}

int64_t ccsd_ladder_store_words(int nu, int nproc, int me) {
    const int64_t u = nu, vp = u * (u + 1) / 2, vm = std::max<int64_t>(u * (u - 1) / 2, 1);
    int64_t words = 0;
    for (const auto& [si, sj] : ccsd_ladder_pairs(nproc, me)) words += (vp + vm) * ncomp(si) * ncomp(sj);
    return words;
}

namespace {

// Z(ij, mu nu) = sum over c,d of tau(ij,cd) V(c,d,mu,nu), V the (mu lambda|nu sigma) integrals
// half-transformed to c = lambda and d = sigma, for the functions mu, nu of this process's shell
// pairs (I,J), I >= J, handed to sink pair by pair as its parts symmetric and antisymmetric in
// (i,j). The pairs computed here are contracted in batches of at most M^2 function pairs.
void ladder_z(int no, int nu, const double* cv, const double* tau, int iter, int nproc, int me, LadderStore* store,
              const PairProducts& sink) {
    const int64_t o = no, u = nu, o2 = o * o, u2 = u * u;
    const int n = INFOA.num, nsh = NSHEL.nshell;

    // The parts of tau symmetric and antisymmetric in its virtual pair, with occupied pairs as
    // rows: ts(ij, cd) = [tau(ij,cd) + tau(ij,dc)]/2 over i >= j, c >= d (tau(ij,cc) on the
    // diagonal) and ta(ij, cd) = [tau(ij,cd) - tau(ij,dc)]/2 over i > j, c > d. ts is symmetric and
    // ta antisymmetric in (i,j), so Z(ij) = Zs + Za and Z(ji) = Zs - Za.
    const int64_t op = o * (o + 1) / 2, om = o * (o - 1) / 2, vp = u * (u + 1) / 2, vm = u * (u - 1) / 2;
    auto tauat = [&](int64_t i, int64_t j, int64_t cc, int64_t d) { return tau[i + o * j + o2 * (cc + u * d)]; };
    const bool anti = om > 0 && vm > 0;  // Za is zero otherwise
    std::vector<double> ts(static_cast<size_t>(op * vp)), ta(static_cast<size_t>(std::max<int64_t>(om * vm, 1)));
    // The columns (cd) in turn, each written in the order of its rows.
    for (int64_t cc = 0, cd = 0, cdm = 0; cc < u; ++cc)
        for (int64_t d = 0; d <= cc; ++d, ++cd) {
            double* tsc = ts.data() + op * cd;
            double* tac = cc > d ? ta.data() + om * cdm++ : nullptr;
            for (int64_t i = 0, ij = 0, ijm = 0; i < o; ++i)
                for (int64_t j = 0; j <= i; ++j, ++ij) {
                    const double x = tauat(i, j, cc, d), y = tauat(i, j, d, cc);
                    tsc[ij] = cc == d ? x : 0.5 * (x + y);
                    if (i > j && tac) tac[ijm++] = 0.5 * (x - y);
                }
        }

    // With IKCUT below 101 the half-transformed blocks of the pairs of more than IKCUT functions
    // are kept on this process's file from the first iteration on, and only the other pairs are
    // dealt out again in the later ones.
    const int ikcut = CCIKCT.ikcut;
    const bool file = ikcut != 101;
    if (file) store = nullptr;
    auto stored = [&](int i, int j) { return file && ikcut < ncomp(i) + ncomp(j); };
    std::vector<std::pair<int, int>> pairs;
    for (const auto& ij : ccsd_ladder_pairs(nproc, me))
        if (iter == 1 || !stored(ij.first, ij.second)) pairs.push_back(ij);
    int mx = 4;
    for (int s = 1; s <= nsh; ++s) mx = std::max(mx, ncomp(s));
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const double cutoff = SHLT.cutoff;
    std::vector<double> g(size_t(mx) * mx * mx * mx + 16);
    const size_t pmax = size_t(mx) * mx;
    std::vector<double> gq(size_t(n) * pmax * mx), p(size_t(u) * pmax * n), vq(size_t(u2) * pmax), v(size_t(u2) * pmax),
        vs(size_t(vp) * pmax), va(size_t(std::max<int64_t>(vm, 1)) * pmax), zs(size_t(op) * pmax),
        za(size_t(std::max<int64_t>(om, 1)) * pmax);
    // The parts of V symmetric and antisymmetric in its virtual pair: vs(cd, m) = V(c,d,m) + V(d,c,m)
    // over c >= d (V(c,c,m) on the diagonal), va(cd, m) = V(c,d,m) - V(d,c,m) over c > d.
    auto split = [&](int64_t nij, const double* vb, double* s, double* a) {
        auto vat = [&](int64_t cc, int64_t d, int64_t m) { return vb[size_t(cc + u * (d + u * m))]; };
        for (int64_t m = 0; m < nij; ++m)
            for (int64_t cc = 0, cd = 0, cdm = 0; cc < u; ++cc)
                for (int64_t d = 0; d <= cc; ++d, ++cd) {
                    const double x = vat(cc, d, m), y = vat(d, cc, m);
                    s[size_t(cd + vp * m)] = cc == d ? x : x + y;
                    if (cc > d) a[size_t(cdm++ + vm * m)] = x - y;
                }
    };
    // Zs and Za of the pair (si,sj) from its split V, to the sink.
    auto contract_split = [&](int si, int sj, const double* vsb, const double* vab, int64_t lds, int64_t lda) {
        const int64_t nij = int64_t(ncomp(si)) * ncomp(sj);
        mm('N', 'N', op, nij, vp, 1.0, ts.data(), op, vsb, lds, 0.0, zs.data(), op);
        if (anti) mm('N', 'N', om, nij, vm, 1.0, ta.data(), om, vab, lda, 0.0, za.data(), om);
        sink(si, sj, zs.data(), anti ? za.data() : nullptr);
    };
    // V in the layout (c, d, mu, nu) of the pair (si,sj).
    auto contract = [&](int si, int sj, const double* vb) {
        const int64_t nij = int64_t(ncomp(si)) * ncomp(sj);
        split(nij, vb, vs.data(), va.data());
        contract_split(si, sj, vs.data(), va.data(), vp, vm);
    };
    // The split blocks kept from the first iteration, the same pairs in the same order: the vs
    // columns of every pair, then their va columns, so that one product serves all pairs.
    const int64_t vam = std::max<int64_t>(vm, 1);
    int64_t cols = 0;
    for (const auto& [si, sj] : pairs) cols += int64_t(ncomp(si)) * ncomp(sj);
    // Every pair of the split blocks in two products.
    auto contract_store = [&]() {
        std::vector<double>& zsall = ladder_work().zsall;
        std::vector<double>& zaall = ladder_work().zaall;
        zsall.resize(size_t(op * cols));
        zaall.resize(size_t(std::max<int64_t>(om, 1) * cols));
        // In a few parts, each ending with a row of shell pairs: the rows of a part (its last row
        // with the next part's first pair) go out to the data servers while the next part is
        // formed, so that little is still on its way at the barrier after the call.
        constexpr int kParts = 4;
        int64_t at = 0;
        size_t q0 = 0;
        for (int part = 1; q0 < pairs.size(); ++part) {
            size_t q1 = q0;
            int64_t end = at;
            while (q1 < pairs.size() &&
                   (q1 == q0 || end < cols * part / kParts || pairs[q1].first == pairs[q1 - 1].first)) {
                end += int64_t(ncomp(pairs[q1].first)) * ncomp(pairs[q1].second);
                ++q1;
            }
            const int64_t len = end - at;
            mm('N', 'N', op, len, vp, 1.0, ts.data(), op, store->v + vp * at, vp, 0.0, zsall.data() + op * at, op);
            if (anti)
                mm('N', 'N', om, len, vm, 1.0, ta.data(), om, store->v + vp * cols + vm * at, vm, 0.0,
                   zaall.data() + om * at, om);
            for (size_t q = q0; q < q1; ++q) {
                const auto [si, sj] = pairs[q];
                sink(si, sj, zsall.data() + op * at, anti ? zaall.data() + om * at : nullptr);
                at += int64_t(ncomp(si)) * ncomp(sj);
            }
            q0 = q1;
        }
    };
    if (store && store->filled) {
        contract_store();
        return;
    }
    double* keep_s = store ? store->v : nullptr;
    double* keep_a = store ? store->v + vp * cols : nullptr;
    const int32_t own_files = PAR.dskwrk;
    if (file) {
        PAR.dskwrk = 1;
        if (iter == 1) seqopn(80, "CCVVVV", "UNKNOWN", false, "UNFORMATTED");
        seqrew(80);
        if (iter > 1) {
            // The stored pairs: shell I, shell J, the count, the block.
            std::vector<double> blk;
            for (;;) {
                int32_t si = 0, sj = 0;
                int64_t cnt = 0;
                if (!sqread_parts(80, {{&si, 4}})) break;
                if (!sqread_parts(80, {{&sj, 4}}) || !sqread_parts(80, {{&cnt, 8}}) ||
                    cnt != u2 * ncomp(si) * ncomp(sj)) {
                    lwrite(IOFILE.iw, "ERROR READING FILE 80 IN CCSD_PROCESS_TRAN2");
                    std::exit(1);
                }
                blk.resize(size_t(cnt));
                if (!sqread_parts(80, {{blk.data(), 8 * cnt}})) {
                    lwrite(IOFILE.iw, "ERROR READING FILE 80 IN CCSD_PROCESS_TRAN2");
                    std::exit(1);
                }
                contract(si, sj, blk.data());
            }
        }
        PAR.dskwrk = own_files;
    }
    // Quartets whose Schwarz bound falls below the cut-off are left out, as the integral step does.
    std::vector<double> bound;
    if (INTOPT.schwrz >= 1 && !pairs.empty()) schwarz_bounds(bound, false);
    auto pk = [](int64_t p, int64_t q) { return p >= q ? p * (p - 1) / 2 + q : q * (q - 1) / 2 + p; };
    // Batches of consecutive pairs of at most M^2 function pairs, their split V side by side in vs
    // and va and contracted by one product each.
    std::vector<int64_t> functions;
    for (const auto& [si, sj] : pairs) functions.push_back(int64_t(ncomp(si)) * ncomp(sj));
    const std::vector<size_t> starts = ccsd_ladder_batches(functions, int64_t(pmax));
    auto cut = starts.begin();
    size_t next = *cut;
    std::vector<std::pair<int, int>> batch;
    batch.reserve(pmax);
    int64_t used = 0;
    auto flush = [&]() {
        if (batch.empty()) return;
        mm('N', 'N', op, used, vp, 1.0, ts.data(), op, vs.data(), vp, 0.0, zs.data(), op);
        if (anti) mm('N', 'N', om, used, vm, 1.0, ta.data(), om, va.data(), vm, 0.0, za.data(), om);
        int64_t at = 0;
        for (const auto& [si, sj] : batch) {
            sink(si, sj, zs.data() + op * at, anti ? za.data() + om * at : nullptr);
            at += int64_t(ncomp(si)) * ncomp(sj);
        }
        batch.clear();
        used = 0;
    };
    Placement where;
    // The pairs of a row I share their quartets: (IK|JL) = (IK|LJ), so the block sigma in L of
    // p(c, mu, nu, sigma) of the pair (I,J) is the block sigma in J of the pair (I,L) with nu and
    // sigma exchanged. Each pair keeps the blocks that the later pairs of its row on this process
    // take, when those of the row together fit in the words of the kept integrals.
    const int64_t budget = ccsd_ladder_store_words(nu, nproc, me);
    std::vector<double> shared;
    std::vector<int64_t> slot;     // where the block of row places r < r' starts: slot[r * len + r']
    std::vector<int> place(size_t(nsh) + 1, -1);  // the place in the row of the pair (I,L), by L
    size_t row0 = 0, row1 = 0;
    bool share = false;
    for (size_t q = 0; q < pairs.size(); ++q) {
        const auto [si, sj] = pairs[q];
        const int ni = ncomp(si), nj = ncomp(sj);
        const int64_t nij = int64_t(ni) * nj;
        if (q == row1) {
            for (size_t e = row0; e < row1; ++e) place[size_t(pairs[e].second)] = -1;
            row0 = q, row1 = q;
            while (row1 < pairs.size() && pairs[row1].first == si) ++row1;
            const size_t len = row1 - row0;
            slot.assign(len * len, 0);
            int64_t words = 0;
            for (size_t r = 0; r < len; ++r)
                for (size_t r2 = r + 1; r2 < len; ++r2) {
                    slot[r * len + r2] = words;
                    words += u * ni * ncomp(pairs[row0 + r].second) * ncomp(pairs[row0 + r2].second);
                }
            share = len > 1 && words <= budget;
            if (share) {
                shared.resize(size_t(words));
                for (size_t r = 0; r < len; ++r) place[size_t(pairs[row0 + r].second)] = int(r);
            }
        }
        const size_t len = row1 - row0, r = q - row0;
        // p(c, mu, nu, sigma) = sum over lambda of (mu lambda|nu sigma) C(lambda, c).
        for (int sl = 1; sl <= nsh; ++sl) {
            const int nl = ncomp(sl), fl = NSHEL.kloc[size_t(sl)] - 1;
            if (share && place[size_t(sl)] >= 0 && size_t(place[size_t(sl)]) < r) {
                // Kept by the pair (I,L) as its (c, mu, nu in L, sigma in J).
                const double* from = shared.data() + slot[size_t(place[size_t(sl)]) * len + r];
                for (int b = 0; b < nj; ++b)
                    for (int s = 0; s < nl; ++s)
                        std::copy_n(from + u * ni * (s + int64_t(nl) * b), u * ni,
                                    p.data() + u * (ni * b + nij * (fl + s)));
                continue;
            }
            // gq(lambda, mu, nu, sigma in L) over every lambda.
            for (int sk = 1; sk <= nsh; ++sk) {
                const int nk = ncomp(sk), fk = NSHEL.kloc[size_t(sk)] - 1;
                if (!bound.empty() && bound[size_t(pk(si, sk) - 1)] * bound[size_t(pk(sj, sl) - 1)] < cutoff) {
                    for (int64_t col = 0; col < nij * nl; ++col)
                        std::fill_n(gq.data() + int64_t(n) * col + fk, nk, 0.0);
                    continue;
                }
                shellquart(si, sk, sj, sl, g.data());
                where.learn(si, sk, sj, sl);
                for (int s = 0; s < nl; ++s)
                    for (int b = 0; b < nj; ++b)
                        for (int a = 0; a < ni; ++a) {
                            double* col = gq.data() + int64_t(n) * (a + ni * (b + int64_t(nj) * s)) + fk;
                            if (where.plain) {
                                const double* src = g.data() + a * where.mst[0] + b * where.mst[2] + s * where.mst[3];
                                const int64_t step = where.mst[1];
                                for (int l = 0; l < nk; ++l) {
                                    const double x = src[l * step];
                                    col[l] = std::fabs(x) < cutoff ? 0.0 : x;
                                }
                                continue;
                            }
                            for (int l = 0; l < nk; ++l) {
                                const double x = where.at(g.data(), a, l, b, s);
                                col[l] = std::fabs(x) < cutoff ? 0.0 : x;
                            }
                        }
            }
            mm('T', 'N', u, nij * nl, n, 1.0, cv, n, gq.data(), n, 0.0, p.data() + u * nij * fl, u);
        }
        if (share)
            for (size_t r2 = r + 1; r2 < len; ++r2) {
                const int sk = pairs[row0 + r2].second;
                std::copy_n(p.data() + u * nij * (NSHEL.kloc[size_t(sk)] - 1), u * nij * ncomp(sk),
                            shared.data() + slot[r * len + r2]);
            }
        // vq(c, mu, nu, d) = sum over sigma of p(c, mu, nu, sigma) C(sigma, d); v(cd, mu nu).
        mm('N', 'N', u * nij, u, n, 1.0, p.data(), u * nij, cv, n, 0.0, vq.data(), u * nij);
        // v(c, d, mu nu) from vq(c, mu, nu, d).
        for (int64_t d = 0; d < u; ++d)
            for (int64_t m = 0; m < nij; ++m)
                for (int64_t cc = 0; cc < u; ++cc) v[size_t(cc + u * d + u2 * m)] = vq[size_t(cc + u * (m + nij * d))];
        if (keep_s) {
            // Split straight into the kept columns; all pairs are contracted at the end.
            split(nij, v.data(), keep_s, keep_a);
            keep_s += vp * nij;
            keep_a += vam * nij;
        } else {
            if (q == next) flush(), next = *++cut;
            split(nij, v.data(), vs.data() + vp * used, va.data() + vm * used);
            batch.emplace_back(si, sj);
            used += nij;
        }
        if (iter == 1 && stored(si, sj)) {
            PAR.dskwrk = 1;
            const int32_t i32 = si, j32 = sj;
            const int64_t cnt = u2 * nij;
            sqwrit_parts(80, {{&i32, 4}});
            sqwrit_parts(80, {{&j32, 4}});
            sqwrit_parts(80, {{&cnt, 8}});
            sqwrit_parts(80, {{v.data(), 8 * cnt}});
            PAR.dskwrk = own_files;
        }
    }
    flush();
    if (store) {
        store->filled = true;
        contract_store();
    }
}

}  // namespace

void ccsd_vvvv_ao(int no, int nu, const double* cv, const double* tau, double* h, int iter, int nproc, int me,
                  LadderStore* store) {
    // tau with (ij) as row, as the iteration passes it.
    const int64_t ou = int64_t(no) * nu, nuu = nu;
    std::vector<double> taur(size_t(ou * ou));
    for (int64_t b = 0; b < nuu; ++b)
        for (int64_t a = 0; a < nuu; ++a)
            for (int64_t j = 0; j < no; ++j)
                for (int64_t i = 0; i < no; ++i)
                    taur[size_t(i + no * j + int64_t(no) * no * (a + nuu * b))] =
                        tau[i + no * (a + nuu * (b + nuu * j))];
    // The product array of this process's pairs in memory, every column back-transformed.
    const int n = INFOA.num;
    const int notri = no * (no + 1) / 2;
    const int64_t nn = int64_t(n) * n;
    const ProductRows rows = product_rows();
    std::vector<double> d(size_t(nn * notri), 0.0), w(size_t(nn * notri));
    auto put = [&](int si, int sj, const double* zs, const double* za) {
        pack_pair(no, si, sj, zs, za, d.data() + rows.of(si, sj), nn);
    };
    ladder_z(no, nu, cv, taur.data(), iter, nproc, me, store, put);
    for (int64_t k = 0; k < notri; ++k) unpack_column(n, rows, d.data() + nn * k, w.data() + nn * k);
    ccsd_ladder_backtransform_pairs(no, nu, n, cv, w.data(), 0, notri, h);
}

}  // namespace korvid

namespace korvid {

void ccsd_vvvv_close() {
    release_kept();
    ladder_work() = LadderWork{};
    if (CCIKCT.ikcut == 101) return;
    const int32_t own_files = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqclo(80, "DELETE");
    PAR.dskwrk = own_files;
}

}  // namespace korvid
