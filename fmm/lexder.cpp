// Exchange part of the multipole SCF gradient: ket shell pairs gathered for every bra pair through
// density-ranked partner lists, and their derivative integrals contracted with the exchange part
// of the two-particle density (only the far-apart primitive products when the near field supplies
// the near exchange).
#include <algorithm>
#include <cmath>

#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "fmm/fmm.h"
#include "fmm/gradient.h"
#include "fmm/walks.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
constexpr double kTwoPi25 = 34.98683665525;
}  // namespace

void sortder(const std::vector<double>& q, const std::vector<double>& dsh, double cut, ExchangeGradLists& x) {
    const int nsh = NSHEL.nshell;
    x.qmax = row_max(q, nsh);
    x.dmax = row_max(dsh, nsh);
    const double dall = nsh > 0 ? *std::max_element(x.dmax.begin() + 1, x.dmax.end()) : 0.0;
    // An exchange term of J and K is at most Q(J,.) Q(K,.) D(J,K) times the other density factor,
    // which no row maximum exceeds.
    rank_partners(
        dsh, nsh, [&](int j, int k, double d) { return dall * x.qmax[size_t(k)] * x.qmax[size_t(j)] * d > cut; },
        [&](int k, double d) { return x.qmax[size_t(k)] * d; }, x.ptr, x.list);
}

void lexder(const FmmTree& t, const std::vector<double>& q, const std::vector<double>& dsh,
            const ExchangeGradLists& x, const ExchangeGradInput& in, double* grad) {
    const int nsh = NSHEL.nshell;
    const double cut = SHLT.cutoff;
    // Pair thresholds of the exchange gradient: twice the ITOL exponent of the near field.
    const double tol = 2 * OUTPUT.itol * 2.30258, pcut = std::pow(10.0, -2.0 * OUTPUT.itol), cut2 = pcut * pcut;
    double emax = 0;
    for (int s = 1; s <= nsh; ++s)
        for (int p = NSHEL.kstart[s]; p < NSHEL.kstart[s] + NSHEL.kng[s]; ++p) emax = std::max(emax, NSHEL.ex[p]);
    const double ryscut = rys_primitive_cutoff(emax);
    const bool debug = RUNOPT.exetyp == "DEBUG";
    int lmax = 0;
    baschk(lmax);
    RysWork work;
    work.size_for(lmax, 85);
    const int maxc = std::max(4, (lmax + 1) * (lmax + 2) / 2);
    std::vector<double> dab(size_t(maxc) * maxc * maxc * maxc + 16);
    double norm[36];
    for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);
    DerQuartet dq;
    dq.list.reserve(dab.size());
    auto qd = [&](int a, int b) { return in.schwarz ? in.schwarz[pair_index(a, b)] : 1.0; };

    PairTables pt;
    if (!in.far_only) oedhnd(pt, tol, pcut);

    TaskShare share;
    auto ranked = [&](int k) { return list_range(x.ptr, x.list, k); };
    std::vector<std::pair<int, int>> kets;
    std::vector<std::pair<int, int>> far, ketprim;
    std::vector<PrimPair> brarec, ketrec;

    // The density block of (M N|R S) and its largest element; false when the quartet adds nothing
    // (four shells on one atom, or a block below the cut-off).
    double g = 0;
    auto prepare = [&](int M, int N, int R, int S) {
        dq.sh[0] = M, dq.sh[1] = N, dq.sh[2] = R, dq.sh[3] = S;
        jkdatm(dq, debug);
        if (dq.dcase == 1) return false;
        jkdshl_ndx(dq);
        g = dabclu(dq, in.dtot, in.dspin, in.open, norm, in.xf, 0.0, dab.data());
        return qd(R, S) * qd(M, N) * g >= cut;
    };
    auto kernel = [&](const PrimPair* b, int64_t nb, const PrimPair* k, int64_t nk) {
        if (nb > 0 && nk > 0) jkdspd(dq, b, nb, k, nk, dab.data(), kTwoPi25, cut2, ryscut, g, work, grad);
    };

    // The largest Q(K,.) D(J,K) of each ranked list. A bra pair is kept on the bound of its
    // exchange terms, Q(M,N) times that of M and the largest D(N,.) (or the other way round), not
    // on D(M,N): the terms of (M N|R S) do not hold D(M,N).
    std::vector<double> top(size_t(nsh) + 1, 0.0);
    for (int j = 1; j <= nsh; ++j) {
        const auto [b, e] = ranked(j);
        if (b != e) top[size_t(j)] = x.qmax[size_t(*b)] * packed(dsh, j, *b);
    }
    for (int M = 1; M <= nsh; ++M) {
        for (int N = 1; N <= M; ++N) {
            const double qmn = packed(q, M, N);
            if (qmn * std::min(top[size_t(M)] * x.dmax[size_t(N)], x.dmax[size_t(M)] * top[size_t(N)]) < cut) continue;
            if (!share.next()) continue;
            kets.clear();
            // Ket pairs (R, S) through the exchange term D(M,R) D(N,S); R and S run over both
            // orders, so the quartet's other term D(M,S) D(N,R) is met as the pair (S, R). Both
            // lists are ranked by Q(K,.) D(J,K), which bounds their factor of the term: a scan
            // stops at its first entry below the cut-off, and every ket pair is tested on its own
            // bound. (A stop on a test the ranking does not order dropped far quartets: 1e-6 in
            // the gradient when the shells come in the order of a symmetric molecule.)
            const auto [rb, re] = ranked(M);
            const auto [sb, se] = ranked(N);
            const double dn = x.dmax[size_t(N)];
            for (const int32_t* rp = rb; rp != re; ++rp) {
                const int R = *rp;
                const double d = packed(dsh, M, R);
                if (qmn * x.qmax[size_t(R)] * d * dn < cut) break;
                if (R > M) continue;
                for (const int32_t* sp = sb; sp != se; ++sp) {
                    const int S = *sp;
                    const double ds = packed(dsh, N, S);
                    if (qmn * d * x.qmax[size_t(S)] * ds < cut) break;
                    if (S > M) continue;
                    if (qmn * d * packed(q, R, S) * ds >= cut) kets.push_back({std::max(R, S), std::min(R, S)});
                }
            }
            if (kets.empty()) continue;
            std::sort(kets.begin(), kets.end());
            kets.erase(std::unique(kets.begin(), kets.end()), kets.end());
            const int64_t pmn = pair_index(M, N);
            for (const auto& [R, S] : kets) {
                if (!(R < M || (R == M && S <= N))) continue;
                if (qd(R, S) * qd(M, N) < cut) continue;
                if (!prepare(M, N, R, S)) continue;
                const int64_t prs = pair_index(R, S);
                if (!in.far_only) {
                    kernel(pt.rec.data() + pt.start[pmn], pt.count[pmn], pt.rec.data() + pt.start[prs], pt.count[prs]);
                    continue;
                }
                // Per ket distribution, the bra distributions whose boxes are farther apart than
                // half the sum of the two extents.
                const int64_t n = t.n;
                for (int m = t.pair_ptr[size_t(prs - 1)]; m < t.pair_ptr[size_t(prs)]; ++m) {
                    const int rm = t.order[size_t(m)] - 1;
                    far.clear();
                    for (int r = t.pair_ptr[size_t(pmn - 1)]; r < t.pair_ptr[size_t(pmn)]; ++r) {
                        const int rr = t.order[size_t(r)] - 1;
                        const int dist = std::max({std::abs(t.bxyz[size_t(rm)] - t.bxyz[size_t(rr)]),
                                                   std::abs(t.bxyz[size_t(rm + n)] - t.bxyz[size_t(rr + n)]),
                                                   std::abs(t.bxyz[size_t(rm + 2 * n)] - t.bxyz[size_t(rr + 2 * n)])});
                        if (2 * dist > t.ws[size_t(rm)] + t.ws[size_t(rr)])
                            far.push_back({t.prim_g[size_t(r)], t.prim_h[size_t(r)]});
                    }
                    if (far.empty()) continue;
                    ketprim.assign(1, {t.prim_g[size_t(m)], t.prim_h[size_t(m)]});
                    ledshl(M, N, far, tol, pcut, brarec);
                    ledshl(R, S, ketprim, tol, pcut, ketrec);
                    kernel(brarec.data(), int64_t(brarec.size()), ketrec.data(), int64_t(ketrec.size()));
                }
            }
        }
    }
    if (PAR.goparr()) pxj_dlbreset();
}

}  // namespace korvid
