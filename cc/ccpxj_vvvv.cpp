// The particle-particle ladder term of the distributed CCSD from AO integrals: the (VV|VV)
// integrals are never formed. Each process takes shell pairs (I,J), I >= J, in turn, computes the
// quartets (IK|JL) over every K and L, half-transforms them to the virtual space and contracts them
// with tau; the products, indexed by occupied pairs and AO function pairs, are back-transformed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cc/ccpxj.h"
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
    std::vector<double> half, lad, z, zsall, zaall;
};
LadderWork& ladder_work() {
    static LadderWork w;
    return w;
}
}  // namespace

std::vector<std::pair<int, int>> ccsd_ladder_pairs(int nshell, int nproc, int me) {
    std::vector<std::pair<int, int>> mine;
    int64_t counter = 0;
    for (int i = 1; i <= nshell; ++i)
        for (int j = 1; j <= i; ++j, ++counter)
            if (counter % nproc == me) mine.emplace_back(i, j);
    return mine;
}

namespace {
// h(i,a,b,j) += 1/2 sum over mu,nu of C(mu,a) C(nu,b) Z(ij,mu,nu) for the AO columns nu = v0 ..
// v0 + nv - 1, column nu of Z holding the rows mu from first[nu] on at o2 * at[nu] words from z;
// without first and at every column holds all N rows, one after the other.
void backtransform_cols(int no, int nu, int n, const double* cv, const double* z, const int64_t* first,
                        const int64_t* at, int v0, int nv, double* h) {
    if (nv <= 0) return;
    const int64_t o = no, u = nu, o2 = o * o;
    std::vector<double>& half = ladder_work().half;
    std::vector<double>& lad = ladder_work().lad;
    half.resize(size_t(o2 * u * nv));
    lad.resize(size_t(o2 * u * u));
    // half(ij,a,nu) = sum over mu of Z(ij,mu,nu) C(mu,a) for the columns nu of the block;
    // lad(ij,a,b) = sum over those nu of half C(nu,b).
    for (int64_t v = 0; v < nv; ++v) {
        const int64_t col = v0 + v, r0 = first ? first[size_t(col)] : 0, z0 = at ? at[size_t(col)] : n * col;
        mm('N', 'N', o2, u, n - r0, 1.0, z + o2 * z0, o2, cv + r0, n, 0.0, half.data() + o2 * u * v, o2);
    }
    mm('N', 'N', o2 * u, u, nv, 1.0, half.data(), o2 * u, cv + v0, n, 0.0, lad.data(), o2 * u);
    for (int64_t j = 0; j < o; ++j)
        for (int64_t b = 0; b < u; ++b)
            for (int64_t a = 0; a < u; ++a)
                for (int64_t i = 0; i < o; ++i)
                    h[i + o * (a + u * (b + u * j))] += 0.5 * lad[size_t(i + o * j + o2 * (a + u * b))];
}
}  // namespace

void ccsd_ladder_backtransform(int no, int nu, int n, const double* cv, const double* z, double* h) {
    backtransform_cols(no, nu, n, cv, z, nullptr, nullptr, 0, n, h);
}

void ccsd_ladder_backtransform_cols(int no, int nu, int n, const double* cv, const double* z, int v0, int nv,
                                    double* h) {
    backtransform_cols(no, nu, n, cv, z, nullptr, nullptr, v0, nv, h);
}

namespace {
// Z(ij, mu nu) is kept for mu in a shell at or after the shell of nu only, column by column:
// column nu holds the rows from first[nu] (the first function of its shell) to the last function,
// at[nu] words of o2 after the start of the first column.
struct PackedZ {
    std::vector<int64_t> first, at;
};
PackedZ packed_z(int n) {
    PackedZ pz;
    pz.first.assign(size_t(n), 0);
    pz.at.assign(size_t(n) + 1, 0);
    for (int s = 1; s <= NSHEL.nshell; ++s)
        for (int f = NSHEL.kloc[size_t(s)] - 1; f < NSHEL.kloc[size_t(s)] - 1 + ncomp(s); ++f)
            pz.first[size_t(f)] = NSHEL.kloc[size_t(s)] - 1;
    for (int v = 0; v < n; ++v) pz.at[size_t(v) + 1] = pz.at[size_t(v)] + n - pz.first[size_t(v)];
    return pz;
}

}  // namespace

namespace {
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
void ladder_z(int no, int nu, const double* cv, const double* tau, int iter, int nproc, int me, LadderStore* store);
}  // namespace

bool ccsd_ladder_kept() { return kept.v != nullptr; }

void ccsd_vvvv(int no, int nu, int ncore, const double* tau, double* h, int iter) {
    int nproc = 1, me = 0;
    pxj_nproc(nproc, me);
    const int n = INFOA.num;
    std::vector<double> c(size_t(n) * n);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * n, 15, 0);
    if (iter == 1) {
        release_kept();
        if (CCIKCT.ikcut == 101) {
            const int64_t words = ccsd_ladder_store_words(nu, nproc, me);
            if (words > 0 && gotfm() >= words) {
                getfm(words);
                kept.v = FMCOM.x(valfm() - words + 1);
                kept_words = words;
            }
        }
    }
    // N x NU, the virtual columns after the frozen core and the correlated occupied orbitals.
    const double* cv = c.data() + int64_t(n) * (ncore + no);
    ladder_z(no, nu, cv, tau, iter, nproc, me, kept.v ? &kept : nullptr);
    // The products of all pairs summed by blocks of AO columns nu, of about equal words in the
    // packed Z; each process back-transforms its own columns, and the sum of H adds the pieces.
    double* z = ladder_work().z.data();
    const PackedZ pz = packed_z(n);
    const int64_t o2 = int64_t(no) * no, total = pz.at[size_t(n)];
    std::vector<int> cut(size_t(nproc) + 1, n);
    for (int p = 0, v = 0; p < nproc; ++p) {
        while (v < n && pz.at[size_t(v)] * nproc < total * p) ++v;
        cut[size_t(p)] = v;
    }
    std::vector<int64_t> off(static_cast<size_t>(nproc)), len(static_cast<size_t>(nproc));
    for (int p = 0; p < nproc; ++p) {
        off[size_t(p)] = o2 * pz.at[size_t(cut[size_t(p)])];
        len[size_t(p)] = o2 * (pz.at[size_t(cut[size_t(p) + 1])] - pz.at[size_t(cut[size_t(p)])]);
    }
    ccsd_pxj_sum_blocks(z, off.data(), len.data(), nproc, me);
    backtransform_cols(no, nu, n, cv, z, pz.first.data(), pz.at.data(), cut[size_t(me)],
                       cut[size_t(me) + 1] - cut[size_t(me)], h);
}

int64_t ccsd_ladder_store_words(int nu, int nproc, int me) {
    const int64_t u = nu, vp = u * (u + 1) / 2, vm = std::max<int64_t>(u * (u - 1) / 2, 1);
    int64_t words = 0;
    for (const auto& [si, sj] : ccsd_ladder_pairs(NSHEL.nshell, nproc, me)) words += (vp + vm) * ncomp(si) * ncomp(sj);
    return words;
}

namespace {

// Z(ij, mu nu) = sum over c,d of tau(ij,cd) V(c,d,mu,nu), V the (mu lambda|nu sigma) integrals
// half-transformed to c = lambda and d = sigma, over the functions mu, nu of this process's shell
// pairs, in ladder_work().z in the packed layout of PackedZ; zero elsewhere. As Z(ji, nu mu) =
// Z(ij, mu nu), a pair of two shells is kept twice over instead of also the other way round: the
// packed Zp is 2 Z where mu's shell comes after nu's and Z within one shell, so that half the
// back-transformed Zp, summed with its image H(j,b,a,i) as the residual sums H, gives the term of
// the whole Z.
void ladder_z(int no, int nu, const double* cv, const double* tau, int iter, int nproc, int me, LadderStore* store) {
    const int64_t o = no, u = nu, o2 = o * o, u2 = u * u;
    const int n = INFOA.num, nsh = NSHEL.nshell;

    // The parts of tau symmetric and antisymmetric in its virtual pair, with occupied pairs as
    // rows: ts(ij, cd) = [tau(ij,cd) + tau(ij,dc)]/2 over i >= j, c >= d (tau(ij,cc) on the
    // diagonal) and ta(ij, cd) = [tau(ij,cd) - tau(ij,dc)]/2 over i > j, c > d. ts is symmetric and
    // ta antisymmetric in (i,j), so Z(ij) = Zs + Za and Z(ji) = Zs - Za.
    const int64_t op = o * (o + 1) / 2, om = o * (o - 1) / 2, vp = u * (u + 1) / 2, vm = u * (u - 1) / 2;
    auto tauat = [&](int64_t i, int64_t j, int64_t cc, int64_t d) { return tau[i + o * j + o2 * (cc + u * d)]; };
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
    {
        int64_t counter = 0;
        for (int i = 1; i <= nsh; ++i)
            for (int j = 1; j <= i; ++j) {
                if (iter > 1 && stored(i, j)) continue;
                if (counter++ % nproc == me) pairs.emplace_back(i, j);
            }
    }
    int mx = 4;
    for (int s = 1; s <= nsh; ++s) mx = std::max(mx, ncomp(s));
    set_quartet_layout();
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    const double cutoff = SHLT.cutoff;
    std::vector<double> g(size_t(mx) * mx * mx * mx + 16);
    std::vector<double>& z = ladder_work().z;
    const PackedZ pz = packed_z(n);
    z.assign(size_t(o2 * pz.at[size_t(n)]), 0.0);
    const size_t pmax = size_t(mx) * mx;
    std::vector<double> gq(size_t(n) * pmax * mx), p(size_t(u) * pmax * n), vq(size_t(u2) * pmax), v(size_t(u2) * pmax),
        vs(size_t(vp) * pmax), va(size_t(std::max<int64_t>(vm, 1)) * pmax), zs(size_t(op) * pmax),
        za(size_t(std::max<int64_t>(om, 1)) * pmax);
    // Z(ij, mu nu) += sum over c,d of tau(ij,cd) V(c,d,mu,nu) for the pair (si,sj), v in the
    // layout (c, d, mu, nu), and the pair the other way round.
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
    // Z(ij, mu nu) += sum over c,d of tau(ij,cd) V(c,d,mu,nu) for the pair (si,sj) from its split
    // V, and the pair the other way round.
    // Zs and Za of the pair (their columns at zsb, zab) added into Z, twice over for two shells.
    auto scatter = [&](int si, int sj, const double* zsb, const double* zab) {
        const int ni = ncomp(si), nj = ncomp(sj), fi = NSHEL.kloc[size_t(si)] - 1, fj = NSHEL.kloc[size_t(sj)] - 1;
        const double f = si == sj ? 1.0 : 2.0;
        for (int b = 0; b < nj; ++b)
            for (int a = 0; a < ni; ++a) {
                const int64_t m = a + int64_t(ni) * b;
                const double* zsm = zsb + op * m;
                const double* zam = zab + om * m;
                const int64_t nucol = fj + b;
                double* dst = z.data() + o2 * (pz.at[size_t(nucol)] + (fi + a) - pz.first[size_t(nucol)]);
                for (int64_t i = 0, ij = 0, ijm = 0; i < o; ++i)
                    for (int64_t j = 0; j <= i; ++j, ++ij) {
                        const double zp = zsm[ij];
                        const double zm = i > j && om > 0 && vm > 0 ? zam[ijm] : 0.0;
                        if (i > j) ++ijm;
                        dst[i + o * j] += f * (zp + zm);
                        if (i != j) dst[j + o * i] += f * (zp - zm);
                    }
            }
    };
    auto contract_split = [&](int si, int sj, const double* vsb, const double* vab, int64_t lds, int64_t lda) {
        const int64_t nij = int64_t(ncomp(si)) * ncomp(sj);
        mm('N', 'N', op, nij, vp, 1.0, ts.data(), op, vsb, lds, 0.0, zs.data(), op);
        if (om > 0 && vm > 0) mm('N', 'N', om, nij, vm, 1.0, ta.data(), om, vab, lda, 0.0, za.data(), om);
        scatter(si, sj, zs.data(), za.data());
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
        mm('N', 'N', op, cols, vp, 1.0, ts.data(), op, store->v, vp, 0.0, zsall.data(), op);
        if (om > 0 && vm > 0)
            mm('N', 'N', om, cols, vm, 1.0, ta.data(), om, store->v + vp * cols, vm, 0.0, zaall.data(), om);
        int64_t at = 0;
        for (const auto& [si, sj] : pairs) {
            scatter(si, sj, zsall.data() + op * at, zaall.data() + om * at);
            at += int64_t(ncomp(si)) * ncomp(sj);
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
    Placement where;
    for (const auto& [si, sj] : pairs) {
        const int ni = ncomp(si), nj = ncomp(sj);
        const int64_t nij = int64_t(ni) * nj;
        // p(c, mu, nu, sigma) = sum over lambda of (mu lambda|nu sigma) C(lambda, c).
        for (int sl = 1; sl <= nsh; ++sl) {
            const int nl = ncomp(sl), fl = NSHEL.kloc[size_t(sl)] - 1;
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
            contract(si, sj, v.data());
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
    ladder_z(no, nu, cv, taur.data(), iter, nproc, me, store);
    // The whole Z(ij, mu nu) = [Zp(ij, mu nu) + Zp(ji, nu mu)]/2 from the packed one.
    const int n = INFOA.num;
    const int64_t o = no, o2 = o * o;
    const PackedZ pz = packed_z(n);
    const double* zp = ladder_work().z.data();
    auto at = [&](int64_t i, int64_t j, int64_t mu, int64_t v) {
        return mu < pz.first[size_t(v)] ? 0.0 : zp[i + o * j + o2 * (pz.at[size_t(v)] + mu - pz.first[size_t(v)])];
    };
    std::vector<double> z(size_t(o2) * n * n);
    for (int64_t v = 0; v < n; ++v)
        for (int64_t mu = 0; mu < n; ++mu)
            for (int64_t j = 0; j < o; ++j)
                for (int64_t i = 0; i < o; ++i)
                    z[size_t(i + o * j + o2 * (mu + n * v))] = 0.5 * (at(i, j, mu, v) + at(j, i, v, mu));
    ccsd_ladder_backtransform(no, nu, n, cv, z.data(), h);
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
