// Two-electron response matrices of non-symmetric densities, G(D) = J(D) - K(D)/2, for several
// densities in one pass over the integrals: from the stored integral list (f2nons) or from shell
// quartets as the direct driver computes them (dfckns).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/frames.h"
#include "core/run.h"
#include "core/semi_hooks.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "integrals/quartet_walk.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"
#include "response/tdhf.h"
#include "response/tdhf_internal.h"
#include "scf/scf.h"

namespace korvid {

namespace {

inline int64_t tri(int p, int q) { return int64_t(p) * (p - 1) / 2 + q - 1; }

// The updates of one integral (see NonsWork) for ND densities (ND 0: nd at run time). Coulomb:
// (ij) from S(kl) and (kl) from S(ij); exchange: (ik) from D(jl), (il) from D(jk), (jk) from
// D(il) and (jl) from D(ik), each with the mirror pair (ki) from D(lj) ... in the second half.
template <int ND>
[[gnu::always_inline]] inline void add_integral(NonsWork& w, double v, int i, int j, int k, int l) {
    const int nd = ND > 0 ? ND : w.nd;
    const int64_t n = w.n;
    double* __restrict jc = w.j.data();
    const double* __restrict s = w.s.data();
    const int64_t ij = tri(i, j) * nd, kl = tri(k, l) * nd;
    for (int d = 0; d < nd; ++d) {
        jc[ij + d] += v * s[kl + d];
        jc[kl + d] += v * s[ij + d];
    }
    const double h = 0.5 * v;
    const int d2 = 2 * nd;
    double* __restrict x = w.x.data();
    const double* __restrict t = w.t.data();
    auto kup = [&](int a, int b, int c, int e) {
        double* xo = x + ((a - 1) * n + (b - 1)) * d2;
        const double* ti = t + ((c - 1) * n + (e - 1)) * d2;
        for (int d = 0; d < d2; ++d) xo[d] += h * ti[d];
    };
    kup(i, k, j, l);
    kup(i, l, j, k);
    kup(j, k, i, l);
    kup(j, l, i, k);
}

// The integrals of one file record or in-memory block: lab(m, i, j, k, l, v) gives integral m
// (false: skip it).
template <int ND, class Label>
void add_batch(NonsWork& w, int64_t count, Label&& lab) {
    for (int64_t m = 0; m < count; ++m) {
        int i, j, k, l;
        double v;
        if (!lab(m, i, j, k, l, v)) continue;
        add_integral<ND>(w, v, i, j, k, l);
    }
}

template <class Label>
void add_any(NonsWork& w, int64_t count, Label&& lab) {
    switch (w.nd) {
        case 1:
            add_batch<1>(w, count, lab);
            break;
        case 2:
            add_batch<2>(w, count, lab);
            break;
        case 3:
            add_batch<3>(w, count, lab);
            break;
        case 6:
            add_batch<6>(w, count, lab);
            break;
        case 9:
            add_batch<9>(w, count, lab);
            break;
        default:
            add_batch<0>(w, count, lab);
            break;
    }
}

// The integrals of a list (file record or in-memory block): labels as LABSIZ packs them, values
// as stored, or, for a list that holds every quartet in both pair orders, each taken once.
void add_list(NonsWork& w, const double* v, const int32_t* ix, int64_t count) {
    const int labsiz = PCKLAB.labsiz;
    const bool square = ORDOPT.nsquar == 1;
    add_any(w, count, [&](int64_t m, int& i, int& j, int& k, int& l, double& x) {
        unpack_label(ix, m, labsiz, i, j, k, l);
        x = v[m];
        if (square) {
            const int64_t ij = tri(i, j), kl = tri(k, l);
            if (kl > ij) return false;
            if (i == j) x *= 0.5;
            if (k == l) x *= 0.5;
            if (ij == kl) x *= 0.5;
        }
        return true;
    });
}

// This process's share of the stored list into w; the list is rewound at the end.
void file_pass(NonsWork& w, double* buf, int32_t* ix, int64_t nintmx) {
    const int unit = IOFILE.is;
    // The integral step's in-memory block comes first; when it did not fill up, it holds all.
    if (INT2IC.nintic > 0 && INT2IC.values != nullptr) {
        const int64_t held = std::min<int64_t>(INT2IC.inmem, INT2IC.nintic);
        if (held > 0) add_list(w, INT2IC.values, INT2IC.labels, held);
        if (INT2IC.inmem < INT2IC.nintic) return;
    }
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf, ix, count, nintmx);
        if (count == 0) break;
        const int64_t n = std::llabs(int64_t(count));
        if (n > nintmx) abrt();
        add_list(w, buf, ix, n);
        if (count < 0) break;
    }
    seqrew(unit);
}

// The work of the direct pass now running.
NonsWork* DIRECT = nullptr;

// The consumer the two-electron driver calls for every computed quartet.
void dfckns_quartet(const Word8&, const int32_t*, const double*, double*, const double*, double*, const double* ghondo,
                    int64_t, int64_t& nint, int32_t) {
    dfckns(*DIRECT, ghondo, nint);
}

// Work of the direct pass, sized for the current basis.
struct DirectWork {
    std::vector<double> xints, ghondo, ddij;
};

void direct_pass(NonsWork& w, int64_t& nint) {
    set_quartet_layout();
    const int64_t nsh = NSHEL.nshell, nsh2 = nsh * (nsh + 1) / 2;
    const int64_t c = SHLEXC.nangm;
    DirectWork dw;
    dw.ghondo.assign(size_t(c * c * c * c), 0.0);
    dw.ddij.assign(size_t(RYS_PAIR_WORK), 0.0);
    dw.xints.assign(size_t(nsh2), 0.0);
    // The density factor of a quartet: every update adds v S(kl) <= 2 |v| max|D| (Coulomb) or
    // |v| |D| / 2 (exchange), so half the largest element of each shell pair, over both orders
    // and every density, makes the driver's factor (4 for the Coulomb pairs, 1 for the exchange
    // pairs) a bound of every contribution.
    const bool schwarz = INTOPT.schwrz == 1;
    std::vector<double> dsh;
    if (schwarz) {
        daread(IOFILE.idaf, IOFILE.dir(), dw.xints.data(), nsh2, 54, 0);
        dsh.assign(size_t(nsh2), 0.0);
        const int64_t n = w.n, d2 = 2 * w.nd;
        for (int si = 1; si <= nsh; ++si) {
            const int p0 = NSHEL.kloc[si] - 1, p1 = p0 + NSHEL.kmax[si] - NSHEL.kmin[si];
            for (int sj = 1; sj <= si; ++sj) {
                const int q0 = NSHEL.kloc[sj] - 1, q1 = q0 + NSHEL.kmax[sj] - NSHEL.kmin[sj];
                double big = 0.0;
                for (int p = p0; p <= p1; ++p)
                    for (int q = q0; q <= q1; ++q) {
                        const double* e = w.t.data() + (p * n + q) * d2;
                        for (int64_t k = 0; k < d2; ++k) big = std::max(big, std::fabs(e[k]));
                    }
                dsh[size_t(int64_t(si) * (si - 1) / 2 + sj - 1)] = 0.5 * big;
            }
        }
    }
    for (int i = 1; i <= w.n; ++i) IJPAIR.ia[size_t(i)] = i * (i - 1) / 2;
    const int32_t nt = SYMTRY.nt;
    SYMTRY.nt = 1;  // response densities are not totally symmetric: every quartet is needed
    DIRECT = &w;
    int64_t nskip = 0;
    const int64_t l2 = int64_t(w.n) * (w.n + 1) / 2;
    twoei(Word8("RHF"), true, false, false, false, INTFIL.inttyp, schwarz, nint, nskip, 0, l2, nullptr, nullptr,
          nullptr, 0, dw.xints.data(), nsh2, dw.ghondo.data(), int64_t(dw.ghondo.size()), dw.ddij.data(),
          IJPAIR.ia.data(), nullptr, nullptr, nullptr, nullptr, schwarz ? dsh.data() : nullptr, nullptr, nullptr, w.nd,
          &dfckns_quartet);
    DIRECT = nullptr;
    SYMTRY.nt = nt;
}

}  // namespace

void NonsWork::load(const double* d, int nbf, int ndens) {
    n = nbf, nd = ndens;
    const int64_t nn = int64_t(n) * n, np = int64_t(n) * (n + 1) / 2;
    s.assign(size_t(np * nd), 0.0);
    t.assign(size_t(nn * 2 * nd), 0.0);
    j.assign(size_t(np * nd), 0.0);
    x.assign(size_t(nn * 2 * nd), 0.0);
    for (int dd = 0; dd < nd; ++dd) {
        const double* m = d + nn * dd;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                const double dpq = m[int64_t(q - 1) * n + p - 1], dqp = m[int64_t(p - 1) * n + q - 1];
                double* tt = t.data() + (int64_t(p - 1) * n + q - 1) * 2 * nd;
                tt[dd] = dpq;
                tt[nd + dd] = dqp;
                if (q <= p) s[size_t(tri(p, q) * nd + dd)] = dpq + dqp;
            }
    }
}

void NonsWork::store(double* f) const {
    const int64_t nn = int64_t(n) * n;
    for (int dd = 0; dd < nd; ++dd) {
        double* m = f + nn * dd;
        for (int q = 1; q <= n; ++q)
            for (int p = 1; p <= n; ++p) {
                const double jv = p == q ? 2.0 * j[size_t(tri(p, p) * nd + dd)]
                                         : j[size_t(tri(std::max(p, q), std::min(p, q)) * nd + dd)];
                const double kv = x[size_t((int64_t(p - 1) * n + q - 1) * 2 * nd + dd)] +
                                  x[size_t((int64_t(q - 1) * n + p - 1) * 2 * nd + nd + dd)];
                m[int64_t(q - 1) * n + p - 1] += jv - kv;
            }
    }
}

namespace {

template <int ND>
int64_t quartet_updates(NonsWork& w, const double* block) {
    int64_t kept = 0;
    for_unique_integrals(block, SHLT.cutoff, [&](double v, int i, int j, int k, int l) {
        ++kept;
        if (i < j) std::swap(i, j);
        if (k < l) std::swap(k, l);
        if (i < k || (i == k && j < l)) {
            std::swap(i, k);
            std::swap(j, l);
        }
        if (i == j) v *= 0.5;
        if (k == l) v *= 0.5;
        if (i == k && j == l) v *= 0.5;
        add_integral<ND>(w, v, i, j, k, l);
    });
    return kept;
}

// Quartets of shells of at most kBlock functions (up to f) take the block road: the unique
// integrals are copied once into a full block, every image written out and weighted by 1/2 for
// each pair of equal shells and for a pair of equal shell pairs (so that the full block counts
// every distinct integral once, as the unique ones with their halvings do), and the updates run
// over the whole block with no test or reordering per integral; the sums of (ac) and (bc) are
// kept in registers over d.
constexpr int kBlock = 10;

template <int ND>
int64_t quartet_block(NonsWork& w, const double* block) {
    const int A = ERIOUT.ish, B = ERIOUT.jsh, C = ERIOUT.ksh, D = ERIOUT.lsh;
    const int na = NSHEL.kmax[A] - NSHEL.kmin[A] + 1, nb = NSHEL.kmax[B] - NSHEL.kmin[B] + 1;
    const int nc = NSHEL.kmax[C] - NSHEL.kmin[C] + 1, ne = NSHEL.kmax[D] - NSHEL.kmin[D] + 1;
    if (na > kBlock || nb > kBlock || nc > kBlock || ne > kBlock || (ND == 0 && w.nd > 64))
        return quartet_updates<ND>(w, block);
    const int64_t s1 = ERIOUT.ist, s2 = ERIOUT.jst, s3 = ERIOUT.kst, s4 = ERIOUT.lst;
    const double* g = block + SHLEXC.norgsh[0];
    const bool iandj = A == B, kandl = C == D, same = A == C && B == D;
    const double cutoff = SHLT.cutoff;
    thread_local std::vector<double> full(size_t(kBlock) * kBlock * kBlock * kBlock);
    double* G = full.data();
    auto at = [&](int a, int b, int c, int e) { return ((a * nb + b) * nc + c) * ne + e; };
    int64_t kept = 0;
    if (!iandj && !kandl && !same) {
        for (int a = 0; a < na; ++a)
            for (int b = 0; b < nb; ++b)
                for (int c = 0; c < nc; ++c) {
                    const double* gr = g + a * s1 + b * s2 + c * s3;
                    double* o = G + at(a, b, c, 0);
                    for (int e = 0; e < ne; ++e) {
                        const double v = gr[e * s4];
                        const bool keep = !(std::fabs(v) < cutoff);
                        kept += keep;
                        o[e] = keep ? v : 0.0;
                    }
                }
    } else {
        std::fill(G, G + int64_t(na) * nb * nc * ne, 0.0);
        const double weight = (iandj ? 0.5 : 1.0) * (kandl ? 0.5 : 1.0) * (same ? 0.5 : 1.0);
        int ab = 0;
        for (int a = 0; a < na; ++a)
            for (int b = 0; b <= (iandj ? a : nb - 1); ++b) {
                ++ab;
                int cd = 0;
                bool done = false;
                for (int c = 0; c < nc && !done; ++c)
                    for (int e = 0; e <= (kandl ? c : ne - 1); ++e) {
                        if (same && ++cd > ab) {
                            done = true;
                            break;
                        }
                        double v = g[a * s1 + b * s2 + c * s3 + e * s4];
                        if (std::fabs(v) < cutoff) continue;
                        ++kept;
                        v *= weight;
                        auto put = [&](int x0, int x1, int x2, int x3) {
                            G[at(x0, x1, x2, x3)] = v;
                            if (iandj) G[at(x1, x0, x2, x3)] = v;
                            if (kandl) G[at(x0, x1, x3, x2)] = v;
                            if (iandj && kandl) G[at(x1, x0, x3, x2)] = v;
                        };
                        put(a, b, c, e);
                        if (same) put(c, e, a, b);
                    }
            }
    }
    const int nd = ND > 0 ? ND : w.nd;
    const int d2 = 2 * nd;
    const int64_t n = w.n;
    double* __restrict jc = w.j.data();
    const double* __restrict sv = w.s.data();
    double* __restrict x = w.x.data();
    const double* __restrict t = w.t.data();
    auto pos = [](int p, int q) { return p >= q ? tri(p, q) : tri(q, p); };
    const int fa = NSHEL.kloc[A], fb = NSHEL.kloc[B], fc = NSHEL.kloc[C], fe = NSHEL.kloc[D];
    constexpr int kMax = ND > 0 ? 2 * ND : 2 * 64;
    double jab[kMax], xac[kMax], xbc[kMax];
    for (int a = 0; a < na; ++a) {
        const int P = fa + a;
        for (int b = 0; b < nb; ++b) {
            const int Q = fb + b;
            const double* sab = sv + pos(P, Q) * nd;
            for (int d = 0; d < nd; ++d) jab[d] = 0.0;
            for (int c = 0; c < nc; ++c) {
                const int R = fc + c;
                const double* gr = G + at(a, b, c, 0);
                const double* tbc = t + ((Q - 1) * n + (R - 1)) * d2;
                const double* tac = t + ((P - 1) * n + (R - 1)) * d2;
                for (int d = 0; d < d2; ++d) xac[d] = xbc[d] = 0.0;
                for (int e = 0; e < ne; ++e) {
                    const double v = gr[e];
                    if (v == 0.0) continue;
                    const int S = fe + e;
                    const double* sce = sv + pos(R, S) * nd;
                    double* jce = jc + pos(R, S) * nd;
                    for (int d = 0; d < nd; ++d) {
                        jab[d] += v * sce[d];
                        jce[d] += v * sab[d];
                    }
                    const double h = 0.5 * v;
                    const double* tbe = t + ((Q - 1) * n + (S - 1)) * d2;
                    const double* tae = t + ((P - 1) * n + (S - 1)) * d2;
                    double* xae = x + ((P - 1) * n + (S - 1)) * d2;
                    double* xbe = x + ((Q - 1) * n + (S - 1)) * d2;
                    for (int d = 0; d < d2; ++d) {
                        xac[d] += h * tbe[d];
                        xbc[d] += h * tae[d];
                        xae[d] += h * tbc[d];
                        xbe[d] += h * tac[d];
                    }
                }
                double* xpr = x + ((P - 1) * n + (R - 1)) * d2;
                double* xqr = x + ((Q - 1) * n + (R - 1)) * d2;
                for (int d = 0; d < d2; ++d) {
                    xpr[d] += xac[d];
                    xqr[d] += xbc[d];
                }
            }
            double* jabo = jc + pos(P, Q) * nd;
            for (int d = 0; d < nd; ++d) jabo[d] += jab[d];
        }
    }
    return kept;
}

}  // namespace

void dfckns(NonsWork& w, const double* block, int64_t& nint) {
    const int si = ERIOUT.ish, sj = ERIOUT.jsh, sk = ERIOUT.ksh, sl = ERIOUT.lsh;
    MISC.iandj = si == sj, MISC.kandl = sk == sl, MISC.same = si == sk && sj == sl;
    switch (w.nd) {
        case 1:
            nint += quartet_block<1>(w, block);
            break;
        case 2:
            nint += quartet_block<2>(w, block);
            break;
        case 3:
            nint += quartet_block<3>(w, block);
            break;
        case 6:
            nint += quartet_block<6>(w, block);
            break;
        case 9:
            nint += quartet_block<9>(w, block);
            break;
        default:
            nint += quartet_block<0>(w, block);
            break;
    }
}

void f2nons(const double* d, double* f, double* buf, int32_t* ix, int64_t nintmx, int nopk, int ndim) {
    if (nopk != 1) abrt();
    NonsWork w;
    w.load(d, INFOA.num, ndim);
    file_pass(w, buf, ix, nintmx);
    w.store(f);
}

void gnons(const double* d, double* f, int n, int ndim) {
    const int64_t size = int64_t(n) * n * ndim;
    std::fill(f, f + size, 0.0);
    NonsWork w;
    w.load(d, n, ndim);
    if (OPTSCF.dirscf != 0) {
        int64_t nint = 0;
        direct_pass(w, nint);
    } else {
        if (OUTPUT.nopk != 1) abrt();
        const int32_t dsk = PAR.dskwrk;
        if (PAR.goparr()) PAR.dskwrk = 1;  // every process reads its own integral file
        const int64_t nintmx = INTFIL.nintmx;
        std::vector<double> buf(size_t(std::max<int64_t>(nintmx, 1)));
        std::vector<int32_t> ix(size_t(2 * std::max<int64_t>(nintmx, 1)));
        file_pass(w, buf.data(), ix.data(), nintmx);
        PAR.dskwrk = dsk;
    }
    w.store(f);
    if (PAR.goparr()) pxj_gsumf(2420, f, size);
}

bool semiempirical_run() {
    return !(WFNOPT.semi[0] == 'N' && WFNOPT.semi[1] == 'O' && WFNOPT.semi[2] == 'N' && WFNOPT.semi[3] == 'E');
}

TdResponse::TdResponse(int n, int slots)
    : n_(n),
      incremental_(OPTSCF.dirscf != 0 && !semiempirical_run()),
      semi_(semiempirical_run()),
      dprev_(size_t(slots)),
      gprev_(size_t(slots)) {
    if (!semi_) return;
    const int64_t words = SEMI_HOOKS.n2elct();
    semiw_.assign(size_t(std::max<int64_t>(words, 1)), 0.0);
    if (words > 0) tdread(semiw_.data(), words, 53);
}

void TdResponse::build(const double* const* d, double* const* g, const int* which, int nb) {
    const int64_t nn = int64_t(n_) * n_;
    if (semi_) {
        for (int b = 0; b < nb; ++b) SEMI_HOOKS.mpcfns(d[b], g[b], semiw_.data(), n_);
        return;
    }
    dbuf_.resize(size_t(nn * nb));
    fbuf_.resize(size_t(nn * nb));
    for (int b = 0; b < nb; ++b) {
        double* db = dbuf_.data() + b * nn;
        const std::vector<double>& dp = dprev_[size_t(which[b])];
        if (incremental_ && !dp.empty())
            for (int64_t q = 0; q < nn; ++q) db[q] = d[b][q] - dp[size_t(q)];
        else
            std::copy(d[b], d[b] + nn, db);
    }
    gnons(dbuf_.data(), fbuf_.data(), n_, nb);
    for (int b = 0; b < nb; ++b) {
        const double* fb = fbuf_.data() + b * nn;
        if (!incremental_) {
            std::copy(fb, fb + nn, g[b]);
            continue;
        }
        std::vector<double>& dp = dprev_[size_t(which[b])];
        std::vector<double>& gp = gprev_[size_t(which[b])];
        if (gp.empty()) gp.assign(size_t(nn), 0.0);
        for (int64_t q = 0; q < nn; ++q) gp[size_t(q)] += fb[q];
        std::copy(gp.begin(), gp.end(), g[b]);
        dp.assign(d[b], d[b] + nn);
    }
}

}  // namespace korvid
