// Two-electron parts of the nuclear derivatives of the Fock-like operators of arbitrary
// (non-symmetric) AO densities, for the extended response package: with the integrals
// differentiated and the densities held fixed,
//   G^t[D](p,q) = sum_rs [ (pq|rs)^t - 1/2 (pr|qs)^t ] D(r,s),
// the same convention as the response matrices G = J - K/2 of the undifferentiated integrals.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "derivatives/anahess.h"

namespace korvid {

namespace {

// The quartet in an order of (ab|cd), (ba|cd), (ab|dc) ... whose fourth centre sits on the atom
// holding the most centres; the centres on other atoms are grouped by atom.
struct Ordered {
    int sh[4];
    // Group index of each of the first three centres, or -1 for a centre on the fourth centre's
    // atom, whose derivatives are never requested but recovered from the others.
    int grp[3];
    int ng = 0;
    int atom[4];  // the atoms of the groups, then the fourth centre's atom
};

// Tries the eight orders that leave the integral unchanged and keeps the first with the highest
// count, since later ties fail the strict comparison. With centres on atoms 5, 5, 5, 7 the order
// (ab|dc) wins with a count of 3: atom 5 is dropped, grp becomes {-1, -1, 0}, ng is 1 and atom
// starts {7, 5}.
Ordered order_quartet(const int sh[4]) {
    static constexpr int kPerm[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                        {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
    int best = 0, score = -1;
    for (int p = 0; p < 8; ++p) {
        const int drop = NSHEL.katom[sh[kPerm[p][3]]];
        int cnt = 0;
        for (int c = 0; c < 4; ++c)
            if (NSHEL.katom[sh[c]] == drop) ++cnt;
        if (cnt > score) score = cnt, best = p;
    }
    Ordered q;
    for (int c = 0; c < 4; ++c) q.sh[c] = sh[kPerm[best][c]];
    const int drop = NSHEL.katom[q.sh[3]];
    for (int c = 0; c < 3; ++c) {
        const int a = NSHEL.katom[q.sh[c]];
        q.grp[c] = -1;
        if (a == drop) continue;
        for (int g = 0; g < q.ng; ++g)
            if (q.atom[g] == a) q.grp[c] = g;
        // A new atom opens a group and a repeated one reuses the group found above, so the group
        // atoms are distinct and differ from the dropped atom. The second-derivative scatter
        // relies on this to meet each atom pair once.
        if (q.grp[c] < 0) q.grp[c] = q.ng, q.atom[q.ng++] = a;
    }
    q.atom[q.ng] = drop;
    return q;
}

}  // namespace

// Adds to block without clearing it. The m densities lie one after another in d, each nao by nao,
// while block keeps the density index fastest, then the component, then the element (p,q).
// Components are 3 per atom for order 1, and 9 per atom pair x >= y for order 2.
void dderjkvepx(const double* d, double* block, int nao, int ncomp, int m, int order) {
    if (order != 1 && order != 2) {
        lwrite(IOFILE.iw, "DDERJKVEPX: DERIVATIVE ORDER MUST BE 1 OR 2, ORDER=" + std::to_string(order));
        abrt();
    }
    const int nat = INFOA.nat, nsh = NSHEL.nshell;
    const int64_t npair9 = 9 * (int64_t(nat) * (nat + 1) / 2);
    if (order == 2 && ncomp != npair9) {
        lwrite(IOFILE.iw, "DDERJKVEPX: COMPONENT COUNT " + std::to_string(ncomp) + " IS NOT 9 NAT(NAT+1)/2");
        abrt();
    }
    if (order == 1 && ncomp != 3 * nat) {
        lwrite(IOFILE.iw, "DDERJKVEPX: COMPONENT COUNT " + std::to_string(ncomp) + " IS NOT 3 NAT");
        abrt();
    }
    const int64_t nn = int64_t(nao) * nao;
    double dmax = 0;
    for (int64_t k = 0; k < nn * m; ++k) dmax = std::max(dmax, std::abs(d[k]));
    // With all densities zero there is nothing to add, and block keeps its contents.
    if (dmax == 0) return;
    // Shell numbers start at 1, so row and column 0 of this table stay unused.
    std::vector<double> qb(size_t(nsh + 1) * (nsh + 1), 0.0);
    for (int a = 1; a <= nsh; ++a)
        for (int b = 1; b <= a; ++b) qb[size_t(a) * (nsh + 1) + b] = qb[size_t(b) * (nsh + 1) + a] = schwarz_bound(a, b);
    // D(r,s) of density j at dn[(r + s nao) m + j]: the densities of one element side by side.
    // and their symmetric parts D + D^T, which the Coulomb terms see
    std::vector<double> dn(size_t(nn * m)), sn(size_t(nn * m));
    for (int j = 0; j < m; ++j)
        for (int q = 0; q < nao; ++q)
            for (int p = 0; p < nao; ++p) {
                const int64_t k = p + int64_t(q) * nao, kt = q + int64_t(p) * nao;
                dn[size_t(k * m + j)] = d[j * nn + k];
                sn[size_t(k * m + j)] = d[j * nn + k] + d[j * nn + kt];
            }
    // Adds v D(r,s) to component col of element (p,q) for all m densities at once; both sides keep
    // the densities adjacent, so the inner loop runs through contiguous memory.
    auto add = [&](const std::vector<double>& src, int p, int q, int col, double v, int r, int s) {
        double* o = block + ((p + int64_t(q) * nao) * ncomp + col) * m;
        const double* x = src.data() + (r + int64_t(s) * nao) * m;
        for (int j = 0; j < m; ++j) o[j] += v * x[j];
    };
    std::vector<double> gam, firsts;
    // Visits each unique shell quartet once: jj <= ii, ll <= kk, and the second pair never ranks
    // after the first. When kk equals ii, ll stops at jj for that reason.
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= ii; ++jj)
            for (int kk = 1; kk <= ii; ++kk)
                for (int ll = 1; ll <= (kk == ii ? jj : kk); ++ll) {
                    const int at = NSHEL.katom[ii];
                    // Moving all four centres together leaves the integral unchanged, so a quartet
                    // on a single atom has zero derivatives. Past this test ng is at least 1.
                    if (NSHEL.katom[jj] == at && NSHEL.katom[kk] == at && NSHEL.katom[ll] == at) continue;
                    // The pair bounds times the largest density element, taken over all m
                    // densities, decide the skip, so one large density keeps the quartet for all
                    // of them.
                    if (qb[size_t(ii) * (nsh + 1) + jj] * qb[size_t(kk) * (nsh + 1) + ll] * dmax < 1e-13) continue;
                    const int sh[4] = {ii, jj, kk, ll};
                    const Ordered o = order_quartet(sh);
                    int lo[4], nc[4], ncq = 1;
                    for (int c = 0; c < 4; ++c) {
                        const int s = o.sh[c];
                        lo[c] = NSHEL.kloc[s] - 1;
                        nc[c] = NSHEL.kmax[s] - NSHEL.kmin[s] + 1;
                        ncq *= nc[c];
                    }
                    if (order == 2) {
                        eri_deriv2(o.sh, o.grp, o.ng, firsts);
                    } else {
                        // The weights are all zero because only the separate first derivatives
                        // returned in firsts are used below.
                        gam.assign(size_t(ncq), 0.0);
                        eri_deriv2_weighted(o.sh, o.grp, o.ng, gam.data(), nullptr, &firsts, 0.0);
                    }
                    // Each unique quartet stands for its images under the eight index swaps.
                    const double wq =
                        1.0 / ((ii == jj ? 2 : 1) * (kk == ll ? 2 : 1) * (ii == kk && jj == ll ? 2 : 1));
                    // nf counts the derivatives over the groups and nct adds x, y, z of the fourth
                    // centre's atom. At most three groups exist, so nct never exceeds the 12
                    // entries of the local arrays.
                    const int nf = 3 * o.ng, nct = nf + 3;
                    int col[12];
                    for (int k = 0; k < nct; ++k) col[k] = 3 * (o.atom[k / 3] - 1) + k % 3;
                    // n numbers the component quartets with l fastest and must advance with every
                    // l, as it locates the quartet's derivatives in firsts.
                    int n = 0;
                    for (int i = 0; i < nc[0]; ++i)
                        for (int j = 0; j < nc[1]; ++j)
                            for (int k = 0; k < nc[2]; ++k)
                                for (int l = 0; l < nc[3]; ++l, ++n) {
                                    const int a = lo[0] + i, b = lo[1] + j, c = lo[2] + k, e = lo[3] + l;
                                    const int perm[8][4] = {{a, b, c, e}, {b, a, c, e}, {a, b, e, c}, {b, a, e, c},
                                                            {c, e, a, b}, {e, c, a, b}, {c, e, b, a}, {e, c, b, a}};
                                    // Scatters one derivative integral over its eight images. Four
                                    // Coulomb adds are enough because sn already holds D(r,s) +
                                    // D(s,r); exchange needs all eight, as D need not be
                                    // symmetric. An image (P0 P1|P2 P3) feeds element (P0,P2) from
                                    // D(P1,P3). Images that coincide for equal shells are balanced
                                    // by wq.
                                    auto put = [&](int comp, double x) {
                                        add(sn, a, b, comp, x, c, e);
                                        add(sn, b, a, comp, x, c, e);
                                        add(sn, c, e, comp, x, a, b);
                                        add(sn, e, c, comp, x, a, b);
                                        for (const auto& P : perm) add(dn, P[0], P[2], comp, -0.5 * x, P[1], P[3]);
                                    };
                                    if (order == 2) {
                                        // the second derivatives over the groups, then the fourth
                                        // centre's atom by translational invariance
                                        const int nreq = nf + nf * (nf + 1) / 2;
                                        // Each component quartet holds nf first derivatives
                                        // followed by the upper triangle of second derivatives
                                        // stored by rows. Two groups give nf = 6 and 6 + 21 = 27
                                        // values; k1 = 1, k2 = 3 is then element 6 - 0 + 2 = 8 of
                                        // the triangle.
                                        const double* r2 = &firsts[size_t(n) * nreq] + nf;
                                        double m12[12][12];
                                        for (int k1 = 0; k1 < nf; ++k1)
                                            for (int k2 = k1; k2 < nf; ++k2)
                                                m12[k1][k2] = m12[k2][k1] = r2[k1 * nf - k1 * (k1 - 1) / 2 + (k2 - k1)];
                                        for (int k1 = 0; k1 < nf; ++k1)
                                            for (int r = 0; r < 3; ++r) {
                                                double t = 0;
                                                for (int g = 0; g < o.ng; ++g) t += m12[k1][3 * g + r];
                                                m12[k1][nf + r] = m12[nf + r][k1] = -t;
                                            }
                                        // The block of the fourth centre's atom with itself sums
                                        // the mixed blocks filled just above, so it has to come
                                        // after them.
                                        for (int r = 0; r < 3; ++r)
                                            for (int t = 0; t < 3; ++t) {
                                                double x = 0;
                                                for (int g = 0; g < o.ng; ++g) x += m12[3 * g + r][nf + t];
                                                m12[nf + r][nf + t] = -x;
                                            }
                                        for (int k1 = 0; k1 < nct; ++k1)
                                            for (int k2 = 0; k2 < nct; ++k2) {
                                                const int x = o.atom[k1 / 3], y = o.atom[k2 / 3];
                                                // Only atom pairs x >= y have a place in block. The
                                                // mirrored entry of m12 is passed over, while a
                                                // diagonal pair x = y keeps all nine elements.
                                                if (x < y || m12[k1][k2] == 0) continue;
                                                // For x = 3, y = 2 the pair offset is 3 + 2 - 1 = 4,
                                                // so its components start at 36; the y, z element is
                                                // 36 + 3 + 2 = 41.
                                                put(int(9 * (int64_t(x) * (x - 1) / 2 + y - 1) + 3 * (k1 % 3) + k2 % 3),
                                                    wq * m12[k1][k2]);
                                            }
                                        continue;
                                    }
                                    const double* f = &firsts[size_t(n) * nf];
                                    double v[12];
                                    double sx[3] = {};
                                    for (int t = 0; t < nf; ++t) v[t] = wq * f[t], sx[t % 3] += v[t];
                                    // The derivatives over all atoms add up to zero in each
                                    // direction, so the fourth centre's atom gets minus the sum
                                    // over the groups.
                                    for (int r = 0; r < 3; ++r) v[nf + r] = -sx[r];
                                    // Coulomb through the two orders of each pair together
                                    for (int t = 0; t < nct; ++t)
                                        if (v[t] != 0) put(col[t], v[t]);
                                }
                }
}

}  // namespace korvid
