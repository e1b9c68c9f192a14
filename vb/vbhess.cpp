/*
 * Computes the energy of a wave function made of structures, its gradient and, for mode 2 and
 * above, its Hessian over orbital rotations and structure coefficients. For each structure I,
 * gsymbo builds trees that expand_tree walks, calling back a leaf routine that adds into densities
 * over packed orbital pairs. Everything after that loop is contraction of those densities with s,
 * h and eri. The order is fixed: the energy enters the gradient, and both enter the Hessian.
 */
#include "vb/vbhess.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/format.h"
#include "core/run.h"
#include "vb/kernels.h"
#include "vb/mapfile.h"
#include "vb/package.h"

namespace korvid {

namespace {

constexpr int NODE_CAPACITY = 150000;

// Sorts the three indices in descending order and ranks the triple from 1, so the argument order
// does not matter. (1, 3, 2) becomes (3, 2, 1) and gives 4 + 1 + 1 = 6.
int64_t triple_rank(int64_t p, int64_t q, int64_t r) {
    if (q > p) std::swap(p, q);
    if (r > q) std::swap(q, r);
    if (q > p) std::swap(p, q);
    return (p - 1) * p * (p + 1) / 6 + q * (q - 1) / 2 + r;
}

}  // namespace

// s and h are packed and 1-based, eri is packed over pairs of pairs, str holds nel orbital numbers
// for each structure, and c is 0-based. Parameters are numbered with the nrot rotations first and
// the structures after them. When mode is below 2, res.hess is left unset.
VbhessResult vbhess(int nel, int twos, int nstr, const std::vector<int32_t>& str, const std::vector<double>& c,
                    int ngrp, const BrillouinTable& bt, int nact, const std::vector<double>& s,
                    const std::vector<double>& h, const std::vector<double>& eri, int mode, int64_t capacity) {
    ensure_tables(nel, twos);
    const int nrot = bt.nrot;
    const int npair = ngrp * (ngrp + 1) / 2;
    const int nall = nrot + nstr;
    // The last test holds ngrp to 31, since 32 * 32 = 1024. That also keeps every orbital number
    // within the base-64 digits the leaf decodes.
    if (nall > 1000 || std::max(nrot, npair) > 500 || ngrp * ngrp > 1000) {
        lwrite(6, "OF OF BOUNDARY IN HESSAN, STOP");
        abrt();
    }
    if (MAP.mvbmap >= 1) {
        lwrite(6, "MVBMAP=1 IS NOT IMPLEMETED YET");
        abrt();
    }
    // Counts of unordered pairs and triples of orbital pairs: ngrp = 3 gives npair = 6, p2 = 21
    // and t3 = 56.
    const int64_t p2 = int64_t(npair) * (npair + 1) / 2;
    const int64_t t3 = int64_t(npair) * (npair + 1) * (npair + 2) / 6;
    // D1, D2 and D3 weight one, two and three orbital pairs at once. K1 and K2 are what remains
    // for one or two pairs after the others have been contracted with h or eri, so they multiply
    // plain overlaps later on.
    std::vector<double> D1(npair + 1), K1(npair + 1), D2(p2 + 1), K2(p2 + 1), D3(mode >= 2 ? t3 + 1 : 1);
    // These hold the derivatives of D1, K1 and D2 with respect to each structure coefficient, and
    // feed the orbital-structure block.
    std::vector<std::vector<double>> D1I(nstr + 1, std::vector<double>(npair + 1)),
        K1I(nstr + 1, std::vector<double>(npair + 1)), D2I(nstr + 1, std::vector<double>(p2 + 1));
    VbhessResult res;
    const int ns = nstr * (nstr + 1) / 2;
    res.sstr.assign(ns + 1, 0.0);
    res.hstr.assign(ns + 1, 0.0);
    std::vector<double> ag(capacity + 1, 0.0), work(size_t(ngrp + 1) * (nel + 1), 0.0);
    for (int I = 1; I <= nstr; ++I) {
        const int32_t* oi = &str[size_t(I - 1) * nel];
        // Overlaps of every group orbital with the orbitals of structure I. expand_tree reads
        // them, so they must be refilled before the trees of each I.
        for (int U = 1; U <= ngrp; ++U)
            for (int k = 1; k <= nel; ++k) work[size_t(U) * (nel + 1) + k] = s[ij00(U, oi[k - 1])];
        int row_of_one = 0;
        // Receives one leaf with L orbital pairs. It captures row_of_one by reference: a positive
        // value names J directly, otherwise J comes from the node, whose sign gives the phase in
        // both cases.
        const LeafVisit leaf = [&](const VbNode& nd, int L, int64_t in0, int64_t start) {
            if (L > 4) return;
            const double sg = nd[2] < 0 ? -1.0 : 1.0;
            const int J = row_of_one > 0 ? row_of_one : std::abs(nd[2]);
            const double dbl = I != J ? 2.0 : 1.0;
            const double wIJ = sg * c[I - 1] * c[J - 1] * dbl, wI = sg * c[I - 1] * dbl, wJ = sg * c[J - 1] * dbl;
            int chosen[4];
            // The orbitals are base-64 digits, lowest first: code 197 = 3 * 64 + 5 gives 5 and
            // then 3.
            for (int n = 0, code = nd[0]; n < L; ++n, code /= 64) chosen[n] = code % 64;
            const int IJ = I * (I - 1) / 2 + J;
            int k[4] = {0, 0, 0, 0};
            int64_t t = start;
            auto visit = [&]() {
                // One table record is used up per tuple, so the order in which tuples are
                // generated below must match the order of MAP.triples. With nel = 4 and L = 2 a
                // leaf uses 12 records.
                const auto& tr = MAP.triples[t++];
                const double v = ag[in0 + tr[2] - 1];
                const double d = L == 1 ? (tr[1] == 0 ? 0.0 : 1.0 / tr[1]) : INVERS.of(tr[1]);
                int64_t p[4] = {0, 0, 0, 0};
                for (int n = 0; n < L; ++n) p[n] = ij00(oi[k[n] - 1], chosen[n]);
                const double tt = d * wIJ * v, tI = d * wJ * v, tJ = d * wI * v;
                if (L == 1) {
                    D1[p[0]] += tt;
                    D1I[I][p[0]] += tI;
                    D1I[J][p[0]] += tJ;
                    // Each of the nel positions contributes a complete expansion of the overlap,
                    // so sstr comes out nel times too large and is divided by nel after the loop.
                    // hstr needs no such division, as h belongs to one position at a time.
                    res.sstr[IJ] += sg * d * v * s[p[0]];
                    res.hstr[IJ] += sg * d * v * h[p[0]];
                } else if (L == 2) {
                    const int64_t q = ij00(p[0], p[1]);
                    D2[q] += tt;
                    D2I[I][q] += tI;
                    D2I[J][q] += tJ;
                    // Contracting one pair with h leaves the weight of the other as an overlap;
                    // both choices are added.
                    K1[p[0]] += h[p[1]] * tt;
                    K1[p[1]] += h[p[0]] * tt;
                    K1I[I][p[0]] += h[p[1]] * tI;
                    K1I[I][p[1]] += h[p[0]] * tI;
                    K1I[J][p[0]] += h[p[1]] * tJ;
                    K1I[J][p[1]] += h[p[0]] * tJ;
                    res.hstr[IJ] += sg * d * v * eri[q];
                } else if (L == 3) {
                    if (mode >= 2) D3[triple_rank(p[0], p[1], p[2])] += tt;
                    K2[ij00(p[1], p[2])] += h[p[0]] * tt;
                    K2[ij00(p[0], p[2])] += h[p[1]] * tt;
                    K2[ij00(p[0], p[1])] += h[p[2]] * tt;
                    const double g12 = eri[ij00(p[1], p[2])], g02 = eri[ij00(p[0], p[2])], g01 = eri[ij00(p[0], p[1])];
                    K1[p[0]] += g12 * tt;
                    K1[p[1]] += g02 * tt;
                    K1[p[2]] += g01 * tt;
                    K1I[I][p[0]] += g12 * tI;
                    K1I[I][p[1]] += g02 * tI;
                    K1I[I][p[2]] += g01 * tI;
                    K1I[J][p[0]] += g12 * tJ;
                    K1I[J][p[1]] += g02 * tJ;
                    K1I[J][p[2]] += g01 * tJ;
                } else {
                    // The three ways to split four pairs into two couples. Each split puts one
                    // couple in the integral and leaves the other in K2, and then the reverse,
                    // which covers all six couples.
                    static const int splits[3][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}};
                    for (const auto& sp : splits) {
                        K2[ij00(p[sp[0]], p[sp[1]])] += eri[ij00(p[sp[2]], p[sp[3]])] * tt;
                        K2[ij00(p[sp[2]], p[sp[3]])] += eri[ij00(p[sp[0]], p[sp[1]])] * tt;
                    }
                }
            };
            // Ordered tuples of distinct positions, the first slowest.
            std::function<void(int)> tuples = [&](int n) {
                if (n == L) {
                    visit();
                    return;
                }
                for (int kk = 1; kk <= nel; ++kk) {
                    bool taken = false;
                    for (int q = 0; q < n; ++q) taken = taken || k[q] == kk;
                    if (taken) continue;
                    k[n] = kk;
                    tuples(n + 1);
                }
            };
            tuples(0);
        };
        if (twos != 0) {
            for (int J = 1; J <= I; ++J) {
                std::vector<VbNode> nodes;
                gsymbo(nel, twos, &str[size_t(J - 1) * nel], 1, nodes, mode, NODE_CAPACITY);
                // Must be set before expand_tree runs, because the leaf reads it during the walk.
                row_of_one = J;
                expand_tree(nel, ngrp, nodes, work, ag, capacity, leaf);
            }
        } else {
            std::vector<VbNode> nodes;
            // With twos equal to 0 one call covers structures 1 to I, and each node carries its
            // own J.
            gsymbo(nel, twos, str.data(), I, nodes, mode, NODE_CAPACITY);
            row_of_one = 0;
            expand_tree(nel, ngrp, nodes, work, ag, capacity, leaf);
        }
    }
    // Energy.
    for (int k = 1; k <= ns; ++k) res.sstr[k] /= nel;
    double e1 = 0, nn = 0, e2 = 0;
    for (int p = 1; p <= npair; ++p) {
        e1 += D1[p] * h[p];
        nn += D1[p] * s[p];
    }
    for (int64_t q = 1; q <= p2; ++q) e2 += D2[q] * eri[q];
    // D1 against s counts the norm once per electron: nel = 4 with nn = 4.8 gives a norm of 1.2.
    const double norm = nn / nel, E = (e1 + e2) / norm;
    res.energy = E;
    res.norm = norm;
    // Gradient.
    auto R = [&](int a, int m) -> int {
        if (a < 1 || a > nact || m < 1 || m > ngrp) return 0;
        return bt.number[size_t(a - 1) * ngrp + m - 1];
    };
    auto Sfull = [&](int I, int J) { return res.sstr[ij00(I, J)]; };
    auto Hfull = [&](int I, int J) { return res.hstr[ij00(I, J)]; };
    // G collects the derivative of the energy numerator less E times that of the norm, and X the
    // derivative of the norm alone. X is kept because the Hessian needs it again.
    std::vector<double> G(nall + 1, 0.0), X(nall + 1, 0.0);
    for (int I = 1; I <= nstr; ++I) {
        double g = 0, x = 0;
        for (int J = 1; J <= nstr; ++J) {
            g += (Hfull(I, J) - E * Sfull(I, J)) * c[J - 1];
            x += Sfull(I, J) * c[J - 1];
        }
        G[nrot + I] = 2 * g;
        X[nrot + I] = 2 * x;
    }
    std::vector<std::array<int, 2>> pairs(npair + 1);
    for (int a = 1; a <= ngrp; ++a)
        for (int b = 1; b <= a; ++b) pairs[ij00(a, b)] = {a, b};
    for (int p = 1; p <= npair; ++p) {
        const int a = pairs[p][0], b = pairs[p][1];
        for (int m = 1; m <= ngrp; ++m) {
            // Either orbital of the pair may rotate. A diagonal pair (a, a) passes both sides with
            // the same rotation, which supplies the factor 2 in the derivative of a square.
            for (int side = 0; side < 2; ++side) {
                const int x = side == 0 ? a : b, other = side == 0 ? b : a;
                const int r = R(x, m);
                if (r <= 0) continue;
                const int64_t pp = ij00(m, other);
                G[r] += h[pp] * D1[p] + s[pp] * K1[p] - E * s[pp] * D1[p];
                X[r] += s[pp] * D1[p];
            }
        }
    }
    for (int p = 1; p <= npair; ++p)
        for (int q = 1; q <= p; ++q) {
            const double d2 = D2[ij00(p, q)];
            if (d2 == 0) continue;
            const int a = pairs[p][0], b = pairs[p][1], cc = pairs[q][0], dd = pairs[q][1];
            for (int m = 1; m <= ngrp; ++m) {
                int r;
                // One of the four orbitals in the integral is replaced at a time while the other
                // three stay.
                if ((r = R(a, m)) > 0) G[r] += d2 * eri[ij00(ij00(m, b), q)];
                if ((r = R(b, m)) > 0) G[r] += d2 * eri[ij00(ij00(m, a), q)];
                if ((r = R(cc, m)) > 0) G[r] += d2 * eri[ij00(p, ij00(m, dd))];
                if ((r = R(dd, m)) > 0) G[r] += d2 * eri[ij00(p, ij00(m, cc))];
            }
        }
    for (int k = 1; k <= nall; ++k) G[k] /= norm;
    res.grad = G;
    if (mode >= 2) {
        std::vector<double>& H = res.hess;
        H.assign(size_t(nall) * (nall + 1) / 2 + 1, 0.0);
        auto add = [&](int i, int j, double v) { H[ij00(i, j)] += v; };
        // The rotations that modify pair p = (a, b): (rotation, modified pair).
        auto mods = [&](int p, std::vector<std::pair<int, int64_t>>& out) {
            out.clear();
            const int a = pairs[p][0], b = pairs[p][1];
            for (int m = 1; m <= ngrp; ++m) {
                int r;
                if ((r = R(a, m)) > 0) out.push_back({r, ij00(m, b)});
                if ((r = R(b, m)) > 0) out.push_back({r, ij00(m, a)});
            }
        };
        // a. One pair, both orbitals rotated.
        for (int p = 1; p <= npair; ++p) {
            const int a = pairs[p][0], b = pairs[p][1];
            for (int m1 = 1; m1 <= ngrp; ++m1) {
                const int r1 = R(a, m1);
                if (r1 <= 0) continue;
                for (int m2 = 1; m2 <= ngrp; ++m2) {
                    const int r2 = R(b, m2);
                    if (r2 <= 0) continue;
                    const int64_t pp = ij00(m1, m2);
                    add(r1, r2, s[pp] * K1[p] + h[pp] * D1[p] - E * s[pp] * D1[p]);
                }
            }
        }
        // b. Two pairs.
        std::vector<std::pair<int, int64_t>> mp, mq;
        for (int p = 1; p <= npair; ++p) {
            mods(p, mp);
            const int a = pairs[p][0], b = pairs[p][1];
            for (int q = 1; q <= p; ++q) {
                const int64_t pq = ij00(p, q);
                const double d2 = D2[pq], k2 = K2[pq];
                // K2 can be nonzero where D2 vanishes, so both must be zero before the pair is
                // skipped.
                if (d2 == 0 && k2 == 0) continue;
                mods(q, mq);
                // Each pair is modified once. D2 covers the cases where h or eri acts on the
                // modified pairs, and K2 the one where both are plain overlaps.
                for (const auto& [r1, p1] : mp)
                    for (const auto& [r2, q1] : mq)
                        add(r1, r2,
                            d2 * (h[p1] * s[q1] + s[p1] * h[q1] + eri[ij00(p1, q1)] - E * s[p1] * s[q1]) +
                                k2 * s[p1] * s[q1]);
                const int c1 = pairs[q][0], d1 = pairs[q][1];
                for (int m1 = 1; m1 <= ngrp; ++m1)
                    for (int m2 = 1; m2 <= ngrp; ++m2) {
                        int r1, r2;
                        // Here both orbitals of one pair change inside the integral while the
                        // other pair stays as it was.
                        if ((r1 = R(a, m1)) > 0 && (r2 = R(b, m2)) > 0) add(r1, r2, d2 * eri[ij00(ij00(m1, m2), q)]);
                        if ((r1 = R(c1, m1)) > 0 && (r2 = R(d1, m2)) > 0) add(r1, r2, d2 * eri[ij00(p, ij00(m1, m2))]);
                    }
            }
        }
        // c. Three pairs: one modified inside the integral, one as an overlap factor.
        if (nel > 2) {
            std::vector<std::pair<int, int64_t>> m0, m1v, m2v;
            for (int p = 1; p <= npair; ++p)
                for (int q = 1; q <= p; ++q)
                    for (int r = 1; r <= q; ++r) {
                        const double D = D3[triple_rank(p, q, r)];
                        if (D == 0) continue;
                        const int trip[3] = {p, q, r};
                        // (overlap pair, integral pair, third pair) by position in the triple.
                        static const int cases[6][3] = {{2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 1, 2}, {0, 2, 1}};
                        // Case {2, 0, 1} takes r as the overlap, rotates p inside the integral and
                        // leaves q unchanged beside it. Triples with both modified pairs as
                        // overlaps are already in K2.
                        for (const auto& cs : cases) {
                            std::vector<std::pair<int, int64_t>> mo, mi;
                            mods(trip[cs[0]], mo);
                            mods(trip[cs[1]], mi);
                            for (const auto& [ri, pi] : mi)
                                for (const auto& [ro, po] : mo)
                                    add(ri, ro, D * eri[ij00(pi, trip[cs[2]])] * s[po]);
                        }
                    }
        }
        // d. Orbital-structure.
        for (int I = 1; I <= nstr; ++I) {
            const int row = nrot + I;
            for (int p = 1; p <= npair; ++p) {
                mods(p, mp);
                // The same contraction as the orbital gradient, with the densities replaced by
                // their derivatives for structure I.
                for (const auto& [r, pp] : mp)
                    add(row, r, s[pp] * K1I[I][p] + h[pp] * D1I[I][p] - E * s[pp] * D1I[I][p]);
            }
            for (int p = 1; p <= npair; ++p) {
                const int a = pairs[p][0], b = pairs[p][1];
                for (int q = 1; q <= p; ++q) {
                    const double d2 = D2I[I][ij00(p, q)];
                    if (d2 == 0) continue;
                    const int cc = pairs[q][0], dd = pairs[q][1];
                    for (int m = 1; m <= ngrp; ++m) {
                        int r;
                        if ((r = R(a, m)) > 0) add(row, r, d2 * eri[ij00(ij00(m, b), q)]);
                        if ((r = R(b, m)) > 0) add(row, r, d2 * eri[ij00(ij00(m, a), q)]);
                        if ((r = R(cc, m)) > 0) add(row, r, d2 * eri[ij00(p, ij00(m, dd))]);
                        if ((r = R(dd, m)) > 0) add(row, r, d2 * eri[ij00(p, ij00(m, cc))]);
                    }
                }
            }
        }
        // e. Structure-structure.
        for (int I = 1; I <= nstr; ++I)
            for (int J = 1; J <= I; ++J) H[ij00(nrot + I, nrot + J)] = 2 * (Hfull(I, J) - E * Sfull(I, J));
        // f, g.
        for (int r = 1; r <= nrot; ++r) H[ij00(r, r)] *= 2;
        // Second derivative of a quotient; G has already been divided by the norm. A sum of 2.0
        // with both G at 0.1, both X at 1 and norm 2 gives (2.0 - 0.2) / 2 = 0.9.
        for (int i = 1; i <= nall; ++i)
            for (int j = 1; j <= i; ++j) H[ij00(i, j)] = (H[ij00(i, j)] - G[i] * X[j] - G[j] * X[i]) / norm;
    }
    // Outputs.
    res.d1 = D1;
    // A packed off-diagonal cell holds the weight of (a, b) and (b, a) together, so 0.6 becomes
    // 0.3 for each. Neither d1 nor d2 is divided by the norm, which is returned beside them.
    for (int a = 1; a <= ngrp; ++a)
        for (int b = 1; b < a; ++b) res.d1[ij00(a, b)] *= 0.5;
    res.d2 = D2;
    return res;
}

}  // namespace korvid
