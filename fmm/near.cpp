// Near field: quartets of listed primitive pairs (by Rys quadrature, or by the contracted kernels
// when both lists are whole shell pairs), their contraction into the Fock accumulators, and the
// core and neighbour passes over the occupied boxes.
#include "fmm/near.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "core/frames.h"
#include "core/records/contrl.h"
#include "core/records/molecule.h"
#include "core/records/qfmm.h"
#include "core/run.h"
#include "fmm/walks.h"
#include "integrals/integrals.h"
#include "integrals/rys2e.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {
constexpr double TWO_PI_52 = 34.98683665525;

// The listed pairs of a shell pair with each mirror pair of a same-shell pair written out.
void ordered_pairs(const PairList& p, std::vector<std::pair<int, int>>& out) {
    out.clear();
    for (const auto& [g, h] : p.prims) {
        out.push_back({g, h});
        if (p.i == p.j && g != h) out.push_back({h, g});
    }
}

// A ket primitive pair that survived its overlap test, with its centre.
struct KetPrim {
    int k, l;
    double q, xcd, Q[3];
};
// A bra primitive pair: its exponent sum, the exponent of its overlap factor and its centre.
struct BraPrim {
    double p, xab, P[3];
};
// Both quadratures share these steps of their innermost loops; they are forced inline there.
// Bra primitive pair (g, h) of shells sh[0], sh[1] (centres ctr[0], ctr[1], rab2 apart squared);
// false when its overlap factor is below the cut-off.
[[gnu::always_inline]] inline bool bra_prim(const int sh[4], const double* const ctr[4], double rab2, int g, int h,
                                            BraPrim& e) {
    const int pg = NSHEL.kstart[size_t(sh[0])] + g - 1, ph = NSHEL.kstart[size_t(sh[1])] + h - 1;
    const double a = NSHEL.ex[size_t(pg)], b = NSHEL.ex[size_t(ph)], p = a + b;
    e.p = p;
    e.xab = a * b / p * rab2;
    if (e.xab > SHLT.tol) return false;
    for (int x = 0; x < 3; ++x) e.P[x] = (a * ctr[0][x] + b * ctr[1][x]) / p;
    return true;
}
// The Rys roots of the primitive quartet of bra e and ket k, into ROOT; P - Q into pq, the reduced
// exponent into rho; returns the quartet's prefactor.
[[gnu::always_inline]] inline double quartet_roots(const BraPrim& e, const KetPrim& k, int nroots, double pq[3],
                                                   double& rho) {
    const double p = e.p, q = k.q;
    for (int x = 0; x < 3; ++x) pq[x] = e.P[x] - k.Q[x];
    rho = p * q / (p + q);
    ROOT.xx = rho * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]);
    ROOT.nroots = nroots;
    rys_roots();
    return TWO_PI_52 / (p * q * std::sqrt(p + q)) * std::exp(-e.xab - k.xcd);
}
// The recursion terms of root r (from 1) of a primitive quartet of exponent sums p and q.
struct RootTerms {
    double w, b00, b10, b01, qr, pr;
};
[[gnu::always_inline]] inline RootTerms root_terms(double p, double q, double rho, int r) {
    const double rr = rho * ROOT.u[size_t(r)], w = ROOT.w[size_t(r)];
    const double rden = 1.0 / (p * q + (p + q) * rr), half = 0.5 * rden;
    return {w, rr * half, (q + rr) * half, (p + rr) * half, q * rr * rden, p * rr * rden};
}
// The vertical recursion of one axis into F(n, m), n up to ni and m up to nk, from F(0, 0) = f00.
template <class F>
[[gnu::always_inline]] inline void vertical(F&& at, int ni, int nk, double f00, double c00, double c0p,
                                            const RootTerms& t) {
    at(0, 0) = f00;
    for (int n = 1; n <= ni; ++n) at(n, 0) = c00 * at(n - 1, 0) + (n > 1 ? (n - 1) * t.b10 * at(n - 2, 0) : 0.0);
    for (int m = 1; m <= nk; ++m)
        for (int n = 0; n <= ni; ++n) {
            double v = c0p * at(n, m - 1);
            if (m > 1) v += (m - 1) * t.b01 * at(n, m - 2);
            if (n > 0) v += n * t.b00 * at(n - 1, m - 1);
            at(n, m) = v;
        }
}
// component_norm of components up to d, looked up: it is asked for every component of every
// listed quartet. It depends only on whether unit normalisation was asked for.
double norm_of(int comp) {
    if (OUTPUT.normf == 1 && OUTPUT.normp == 1) return 1.0;
    static const auto table = [] {
        std::array<double, 11> t{};
        for (int k = 1; k <= 10; ++k) t[size_t(k)] = component_norm(k);
        return t;
    }();
    return comp <= 10 ? table[size_t(comp)] : component_norm(comp);
}

inline int64_t tri(int p, int q) { return int64_t(p) * (p - 1) / 2 + q - 1; }

constexpr int MAXROOT = 5;  // (dd|dd) needs five roots; f shells are refused
// From this many listed primitive quartets on, contracting before the transfers is cheaper than
// a full pass per primitive quartet: the contracted path's tables and transfers, per part of an
// L shell, cost several passes (two icosane iterations from 3, 8 and never: 101.7, 100.6, 106.9
// CPU s, and in a second round 136.9, 122.3, 123.6).
constexpr size_t CONTRACT_FROM = 8;
// One-dimensional integrals of every root: axis x, powers [ia][ib][ic][id] (each up to 2), root r
// innermost, the quadrature weight folded into the x axis.
constexpr int AXIS_STRIDE = 81 * MAXROOT;
inline int axis_at(int x, int ia, int ib, int ic, int id) { return x * AXIS_STRIDE + (((ia * 3 + ib) * 3 + ic) * 3 + id) * MAXROOT; }

// What the quadrature needs of one shell, built once and reused: the near field asks for the
// same shells in millions of short calls, and rebuilding the coefficient tables of all their
// primitives each time was most of a short call. An entry is checked against the shell table on
// each use (a test or a later run may load another basis).
struct ShellTable {
    int kstart = -1, kng = 0, kmin = 0, kmax = 0, unit = -1;
    double ex0 = 0, c0 = 0;
    int l = 0, nc = 0;
    std::array<int, 3> off[4][6];  // powers' offsets in the axis tables, for each place in the quartet
    std::vector<double> cf;        // [primitive][component]: contraction coefficient times norm
};

const ShellTable& shell_table(int s) {
    thread_local std::vector<ShellTable> tables;
    // Sized for the whole basis at once, so that the entries a caller holds stay in place.
    if (tables.size() <= size_t(s)) tables.resize(std::max(size_t(NSHEL.nshell), size_t(s)) + 1);
    ShellTable& e = tables[size_t(s)];
    const int ks = NSHEL.kstart[size_t(s)], ng = NSHEL.kng[size_t(s)], kmin = NSHEL.kmin[size_t(s)],
              kmax = NSHEL.kmax[size_t(s)];
    const int unit = OUTPUT.normf == 1 && OUTPUT.normp == 1 ? 1 : 0;
    if (e.kstart == ks && e.kng == ng && e.kmin == kmin && e.kmax == kmax && e.unit == unit &&
        e.ex0 == NSHEL.ex[size_t(ks)] && e.c0 == component_coef(kmin, ks))
        return e;
    e.kstart = ks, e.kng = ng, e.kmin = kmin, e.kmax = kmax, e.unit = unit;
    e.ex0 = NSHEL.ex[size_t(ks)], e.c0 = component_coef(kmin, ks);
    e.nc = kmax - kmin + 1;
    if (e.nc > 6) abrt();  // f shells are refused before the near field runs
    e.l = 0;
    const int stride[4] = {27, 9, 3, 1};
    for (int cc = kmin; cc <= kmax; ++cc) {
        const CartPow& p = cart_powers(cc);
        e.l = std::max(e.l, p.lx + p.ly + p.lz);
        for (int k = 0; k < 4; ++k)
            e.off[k][cc - kmin] = {p.lx * stride[k] * MAXROOT, p.ly * stride[k] * MAXROOT, p.lz * stride[k] * MAXROOT};
    }
    e.cf.resize(size_t(e.nc) * size_t(ng));
    for (int cc = 0; cc < e.nc; ++cc) {
        const double norm = norm_of(kmin + cc);
        for (int g = 0; g < ng; ++g) e.cf[size_t(g) * size_t(e.nc) + size_t(cc)] = component_coef(kmin + cc, ks + g) * norm;
    }
    return e;
}

// Sum over the roots of the products of the three axes for every component quartet, scaled by the
// contraction coefficients into the block.
template <int NR>
void gather(const double* axis, const std::array<int, 3>* const off[4], const int n[4], const double* c0,
            const double* c1, const double* c2, const double* c3, double* block, int64_t cs2, int64_t cs3, int c,
            int nroots) {
    const size_t n0 = size_t(n[0]), n1 = size_t(n[1]), n2 = size_t(n[2]), n3 = size_t(n[3]);
    const int nr = NR > 0 ? NR : nroots;
    for (size_t i = 0; i < n0; ++i)
        for (size_t j = 0; j < n1; ++j) {
            const double cij = c0[i] * c1[j];
            for (size_t k2 = 0; k2 < n2; ++k2) {
                const double cijk = cij * c2[k2];
                const int bx = off[0][i][0] + off[1][j][0] + off[2][k2][0];
                const int by = off[0][i][1] + off[1][j][1] + off[2][k2][1] + AXIS_STRIDE;
                const int bz = off[0][i][2] + off[1][j][2] + off[2][k2][2] + 2 * AXIS_STRIDE;
                double* out = block + int64_t(i) * cs3 + int64_t(j) * cs2 + int64_t(k2) * c;
                for (size_t l2 = 0; l2 < n3; ++l2) {
                    const double* X = axis + bx + off[3][l2][0];
                    const double* Y = axis + by + off[3][l2][1];
                    const double* Z = axis + bz + off[3][l2][2];
                    double s = 0;
                    for (int r = 0; r < nr; ++r) s += X[r] * Y[r] * Z[r];
                    out[l2] += cijk * c3[l2] * s;
                }
            }
        }
}

// Cartesian functions up to l = 4, numbered level by level (those of level l from start[l]).
struct CartTable {
    int idx[5][5][5];
    int pw[35][3];
    int start[6];
    CartTable() {
        int n = 0;
        for (int l = 0; l <= 4; ++l) {
            start[l] = n;
            for (int x = l; x >= 0; --x)
                for (int y = l - x; y >= 0; --y) {
                    const int z = l - x - y;
                    idx[x][y][z] = n;
                    pw[n][0] = x, pw[n][1] = y, pw[n][2] = z;
                    ++n;
                }
        }
        start[5] = n;
    }
};
const CartTable& carts() {
    static const CartTable t;
    return t;
}

// The components of one angular momentum within a shell (an L shell has an s and a p part, with
// their own contraction coefficients).
struct ShellPart {
    int l, first, n;
};

// One-dimensional integrals of the contracted path: axis x, bra power n, ket power m, root r.
constexpr int A1 = 5 * MAXROOT, A0 = 5 * A1;
// [e|f] = sum over roots of the product of the three axes, for e (f) over a range of functions.
template <int NR>
void assemble(const double* A, int e0, int ne, int f0, int nf, double* T, int nroots) {
    const CartTable& ct = carts();
    const int nr = NR > 0 ? NR : nroots;
    for (int e = 0; e < ne; ++e) {
        const int* pe = ct.pw[e0 + e];
        const double* X0 = A + pe[0] * A1;
        const double* Y0 = A + A0 + pe[1] * A1;
        const double* Z0 = A + 2 * A0 + pe[2] * A1;
        double* out = T + e * nf;
        for (int f = 0; f < nf; ++f) {
            const int* pf = ct.pw[f0 + f];
            const double* X = X0 + pf[0] * MAXROOT;
            const double* Y = Y0 + pf[1] * MAXROOT;
            const double* Z = Z0 + pf[2] * MAXROOT;
            double v = 0;
            for (int r = 0; r < nr; ++r) v += X[r] * Y[r] * Z[r];
            out[f] = v;
        }
    }
}

// Transfer to the second centre of a contracted [e0| with e over levels la..la+lb: out holds
// (ab| for a of level la, b of level lb (a slower), m items carried along each.
void transfer(const double* in, int la, int lb, const double* d, int m, double* out, std::vector<double>& w) {
    const CartTable& ct = carts();
    const int a0 = ct.start[la], na = ct.start[la + lb + 1] - a0;
    const int nla = ct.start[la + 1] - a0, nlb = ct.start[lb + 1] - ct.start[lb];
    if (lb == 0) {
        std::copy(in, in + size_t(na) * m, out);
        return;
    }
    w.resize(size_t(ct.start[lb + 1]) * na * m);
    auto at = [&](int b, int a) { return w.data() + (size_t(b) * na + size_t(a - a0)) * m; };
    std::copy(in, in + size_t(na) * m, at(0, a0));
    for (int L = 1; L <= lb; ++L)
        for (int b = ct.start[L]; b < ct.start[L + 1]; ++b) {
            const int* pb = ct.pw[b];
            const int i = pb[0] > 0 ? 0 : (pb[1] > 0 ? 1 : 2);
            int q[3] = {pb[0], pb[1], pb[2]};
            --q[i];
            const int bp = ct.idx[q[0]][q[1]][q[2]];
            for (int a = a0; a < ct.start[la + lb - L + 1]; ++a) {
                int u[3] = {ct.pw[a][0], ct.pw[a][1], ct.pw[a][2]};
                ++u[i];
                const double *hi = at(bp, ct.idx[u[0]][u[1]][u[2]]), *lo = at(bp, a);
                double* o = at(b, a);
                for (int k = 0; k < m; ++k) o[k] = hi[k] + d[i] * lo[k];
            }
        }
    for (int a = 0; a < nla; ++a)
        for (int b = 0; b < nlb; ++b) std::copy_n(at(ct.start[lb] + b, a0 + a), m, out + (size_t(a) * nlb + b) * m);
}
}  // namespace

int block_width() {
    int c = 1;
    for (int s = 1; s <= NSHEL.nshell; ++s) c = std::max(c, NSHEL.kmax[size_t(s)] - NSHEL.kmin[size_t(s)] + 1);
    return c;
}

namespace {
// Whether a list holds every primitive pair of its shell pair, or every distribution of it at
// ITOL 14 and ICUT 10 or more: the primitive pairs that the exponent test leaves out then weigh
// below 1e-14 of their pair and the kernels' own screening is as fine, so the contracted kernels
// give the listed quartet to the printed digits. At coarser thresholds they would not (1e-3 Eh in
// the first energy of four waters at ITGERR=-6).
bool whole(const PairList& p) {
    if (p.complete && OUTPUT.itol >= 14 && OUTPUT.icut >= 10) return true;
    const size_t ni = size_t(NSHEL.kng[size_t(p.i)]), nj = size_t(NSHEL.kng[size_t(p.j)]);
    return p.prims.size() == (p.i == p.j ? ni * (ni + 1) / 2 : ni * nj);
}

// A quartet of whole shell pairs from the contracted kernels of the exact direct build. They give
// the unique elements in their own shell order; each element of the caller's block is read from
// the place its permutational image has there.
void whole_quartet(int I, int J, int K, int L, double* block, int c) {
    thread_local std::vector<double> eng;
    // The layout follows the widest shell, as the block width does.
    if (SHLEXC.nangm != c) set_quartet_layout();
    const int nang = SHLEXC.nangm;
    eng.resize(size_t(nang) * nang * nang * nang);
    SHLEXC.iexch = 1;
    SHLEXC.norgsh[0] = SHLEXC.norgsh[1] = SHLEXC.norgsh[2] = 0;
    SHLNOS.qq4 = 1.0;
    shellquart(I, J, K, L, eng.data());
    // The engine's shell order is one of the eight images of the caller's; each caller element is
    // read from its canonical place there (equal shells keep only one triangle).
    const int sh[4] = {I, J, K, L};
    const int E[4] = {ERIOUT.ish, ERIOUT.jsh, ERIOUT.ksh, ERIOUT.lsh};
    static constexpr int IMAGES[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                         {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
    int im = 0;
    while (im < 8 && !(sh[IMAGES[im][0]] == E[0] && sh[IMAGES[im][1]] == E[1] && sh[IMAGES[im][2]] == E[2] &&
                       sh[IMAGES[im][3]] == E[3]))
        ++im;
    if (im == 8) abrt();  // the engine always returns an image of the quartet it was given
    const int* q = IMAGES[im];
    const bool iandj = E[0] == E[1], kandl = E[2] == E[3], same = E[0] == E[2] && E[1] == E[3];
    const int64_t st[4] = {ERIOUT.ist, ERIOUT.jst, ERIOUT.kst, ERIOUT.lst};
    const double* g = eng.data() + SHLEXC.norgsh[0];
    int n[4];
    for (int m = 0; m < 4; ++m) n[m] = NSHEL.kmax[size_t(sh[m])] - NSHEL.kmin[size_t(sh[m])] + 1;
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    if (!iandj && !kandl && !same) {
        // No coincident shells: every element is at its image's place, a fixed stride per index.
        int64_t sm[4];
        for (int e = 0; e < 4; ++e) sm[q[e]] = st[e];
        for (int i = 0; i < n[0]; ++i)
            for (int j = 0; j < n[1]; ++j)
                for (int k = 0; k < n[2]; ++k) {
                    double* o = block + i * c3 + j * c2 + k * c;
                    const double* src = g + i * sm[0] + j * sm[1] + k * sm[2];
                    for (int l = 0; l < n[3]; ++l) o[l] = src[l * sm[3]];
                }
        return;
    }
    int x[4];
    for (x[0] = 0; x[0] < n[0]; ++x[0])
        for (x[1] = 0; x[1] < n[1]; ++x[1])
            for (x[2] = 0; x[2] < n[2]; ++x[2]) {
                double* o = block + x[0] * c3 + x[1] * c2 + x[2] * c;
                for (x[3] = 0; x[3] < n[3]; ++x[3]) {
                    int e0 = x[q[0]], e1 = x[q[1]], e2 = x[q[2]], e3 = x[q[3]];
                    if (iandj && e1 > e0) std::swap(e0, e1);
                    if (kandl && e3 > e2) std::swap(e2, e3);
                    if (same && (e2 > e0 || (e2 == e0 && e3 > e1))) std::swap(e0, e2), std::swap(e1, e3);
                    o[x[3]] = g[e0 * st[0] + e1 * st[1] + e2 * st[2] + e3 * st[3]];
                }
            }
}

// The tables of the contracted path, kept from call to call as QuartetTables are.
struct ContractedTables {
    std::vector<double> pc[4], V, C, T, in1, out1, in2, out2, w;
    double norm[4][6];
    int cart[4][6];  // each component's place within the functions of its level
};

// Quadrature over many listed primitive quartets: [e0|f0] of each primitive quartet, contracted
// (each s and p part of an L shell with its own coefficients) before both transfers, which then
// run once per shell quartet instead of once per primitive quartet and root.
// Listed primitive pairs of the bra and the surviving ket primitive pairs of one part of a quartet.
using Segment = std::pair<const std::vector<std::pair<int, int>>*, const std::vector<KetPrim>*>;

void contracted_quartet(const int sh[4], const int lsh[4], const double* const ctr[4], const double ab[3],
                        const double cd[3], double rab2, const std::vector<Segment>& segs, int nroots,
                        double* block, int c) {
    const CartTable& ct = carts();
    thread_local ContractedTables t;
    ShellPart part[4][2];
    int np[4];
    for (int k = 0; k < 4; ++k) {
        const int s0 = sh[k], kmin = NSHEL.kmin[size_t(s0)];
        np[k] = 0;
        for (int cc = kmin; cc <= NSHEL.kmax[size_t(s0)]; ++cc) {
            const CartPow& pw = cart_powers(cc);
            const int l = pw.lx + pw.ly + pw.lz;
            if (np[k] == 0 || part[k][np[k] - 1].l != l) part[k][np[k]++] = ShellPart{l, cc - kmin, 0};
            ++part[k][np[k] - 1].n;
            t.norm[k][cc - kmin] = norm_of(cc);
            t.cart[k][cc - kmin] = ct.idx[pw.lx][pw.ly][pw.lz] - ct.start[l];
        }
        const int ng = NSHEL.kng[size_t(s0)];
        t.pc[k].resize(size_t(ng) * np[k]);
        for (int g = 0; g < ng; ++g)
            for (int q = 0; q < np[k]; ++q)
                t.pc[k][size_t(g) * np[k] + q] = component_coef(kmin + part[k][q].first, NSHEL.kstart[size_t(s0)] + g);
    }
    const int ni = lsh[0] + lsh[1], nk = lsh[2] + lsh[3];
    const int e0 = ct.start[part[0][0].l], ne = ct.start[ni + 1] - e0;
    const int f0 = ct.start[part[2][0].l], nf = ct.start[nk + 1] - f0;
    const int nbc = np[0] * np[1], nkc = np[2] * np[3], nef = ne * nf;
    t.V.resize(size_t(nkc) * nef);
    t.C.assign(size_t(nbc) * nkc * nef, 0.0);
    t.T.resize(size_t(nef));
    // Function ranges (from e0, f0) of each bra and ket part pair.
    int er[4][2], fr[4][2];
    for (int a = 0; a < np[0]; ++a)
        for (int b = 0; b < np[1]; ++b) {
            const int la = part[0][a].l, lb = part[1][b].l;
            er[a * np[1] + b][0] = ct.start[la] - e0, er[a * np[1] + b][1] = ct.start[la + lb + 1] - e0;
        }
    for (int a = 0; a < np[2]; ++a)
        for (int b = 0; b < np[3]; ++b) {
            const int lc = part[2][a].l, ld = part[3][b].l;
            fr[a * np[3] + b][0] = ct.start[lc] - f0, fr[a * np[3] + b][1] = ct.start[lc + ld + 1] - f0;
        }
    double A[3 * A0];
    for (const auto& [bpp, kdp] : segs)
    for (const auto& [g, h] : *bpp) {
        const std::vector<KetPrim>& kd = *kdp;
        BraPrim e;
        if (!bra_prim(sh, ctr, rab2, g, h, e)) continue;
        bool any = false;
        for (const KetPrim& kq : kd) {
            if (e.xab + kq.xcd > SHLT.tol) continue;
            if (!any) std::fill(t.V.begin(), t.V.end(), 0.0);
            any = true;
            double pq[3], rho;
            const double pref = quartet_roots(e, kq, nroots, pq, rho);
            for (int r = 0; r < nroots; ++r) {
                const RootTerms rt = root_terms(e.p, kq.q, rho, r + 1);
                for (int x = 0; x < 3; ++x) {
                    const double c00 = (e.P[x] - ctr[0][x]) - rt.qr * pq[x];
                    const double c0p = (kq.Q[x] - ctr[2][x]) + rt.pr * pq[x];
                    double* f = A + x * A0 + r;
                    vertical([&](int n, int m) -> double& { return f[n * A1 + m * MAXROOT]; }, ni, nk,
                             x == 0 ? rt.w : 1.0, c00, c0p, rt);
                }
            }
            double* T = t.T.data();
            switch (nroots) {
                case 1: assemble<1>(A, e0, ne, f0, nf, T, nroots); break;
                case 2: assemble<2>(A, e0, ne, f0, nf, T, nroots); break;
                case 3: assemble<3>(A, e0, ne, f0, nf, T, nroots); break;
                case 4: assemble<4>(A, e0, ne, f0, nf, T, nroots); break;
                default: assemble<0>(A, e0, ne, f0, nf, T, nroots); break;
            }
            for (int u = 0; u < np[2]; ++u)
                for (int v = 0; v < np[3]; ++v) {
                    const int kc = u * np[3] + v;
                    const double wk = pref * t.pc[2][size_t(kq.k - 1) * np[2] + u] * t.pc[3][size_t(kq.l - 1) * np[3] + v];
                    double* Vk = t.V.data() + size_t(kc) * nef;
                    for (int e = 0; e < ne; ++e)
                        for (int f = fr[kc][0]; f < fr[kc][1]; ++f) Vk[e * nf + f] += wk * T[e * nf + f];
                }
        }
        if (!any) continue;
        for (int u = 0; u < np[0]; ++u)
            for (int v = 0; v < np[1]; ++v) {
                const int bc = u * np[1] + v;
                const double wb = t.pc[0][size_t(g - 1) * np[0] + u] * t.pc[1][size_t(h - 1) * np[1] + v];
                for (int kc = 0; kc < nkc; ++kc) {
                    const double* Vk = t.V.data() + size_t(kc) * nef;
                    double* Cq = t.C.data() + (size_t(bc) * nkc + kc) * nef;
                    for (int e = er[bc][0]; e < er[bc][1]; ++e)
                        for (int f = fr[kc][0]; f < fr[kc][1]; ++f) Cq[e * nf + f] += wb * Vk[e * nf + f];
                }
            }
    }
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    for (int u0 = 0; u0 < np[0]; ++u0)
        for (int u1 = 0; u1 < np[1]; ++u1)
            for (int u2 = 0; u2 < np[2]; ++u2)
                for (int u3 = 0; u3 < np[3]; ++u3) {
                    const int bc = u0 * np[1] + u1, kc = u2 * np[3] + u3;
                    const ShellPart &P0 = part[0][u0], &P1 = part[1][u1], &P2 = part[2][u2], &P3 = part[3][u3];
                    const int la = P0.l, lb = P1.l, lc = P2.l, ld = P3.l;
                    const int me = er[bc][1] - er[bc][0], mf = fr[kc][1] - fr[kc][0];
                    const double* Cq = t.C.data() + (size_t(bc) * nkc + kc) * nef;
                    t.in1.resize(size_t(me) * mf);
                    for (int e = 0; e < me; ++e)
                        for (int f = 0; f < mf; ++f) t.in1[size_t(e) * mf + f] = Cq[(er[bc][0] + e) * nf + fr[kc][0] + f];
                    const int nla = ct.start[la + 1] - ct.start[la], nlb = ct.start[lb + 1] - ct.start[lb];
                    const int nlc = ct.start[lc + 1] - ct.start[lc], nld = ct.start[ld + 1] - ct.start[ld];
                    const int nab = nla * nlb;
                    t.out1.resize(size_t(nab) * mf);
                    transfer(t.in1.data(), la, lb, ab, mf, t.out1.data(), t.w);
                    t.in2.resize(size_t(mf) * nab);
                    for (int e = 0; e < nab; ++e)
                        for (int f = 0; f < mf; ++f) t.in2[size_t(f) * nab + e] = t.out1[size_t(e) * mf + f];
                    t.out2.resize(size_t(nlc) * nld * nab);
                    transfer(t.in2.data(), lc, ld, cd, nab, t.out2.data(), t.w);
                    const int* ai = t.cart[0] + P0.first;
                    const int* bj = t.cart[1] + P1.first;
                    const int* ck = t.cart[2] + P2.first;
                    const int* dl = t.cart[3] + P3.first;
                    for (int i = 0; i < P0.n; ++i)
                        for (int j = 0; j < P1.n; ++j) {
                            const double n1 = t.norm[0][P0.first + i] * t.norm[1][P1.first + j];
                            const double* src = t.out2.data() + size_t(ai[i]) * nlb + bj[j];
                            for (int k = 0; k < P2.n; ++k) {
                                const double n2 = n1 * t.norm[2][P2.first + k];
                                double* o = block + int64_t(P0.first + i) * c3 + int64_t(P1.first + j) * c2 +
                                            int64_t(P2.first + k) * c + P3.first;
                                for (int l = 0; l < P3.n; ++l)
                                    o[l] = n2 * t.norm[3][P3.first + l] * src[(size_t(ck[k]) * nld + dl[l]) * nab];
                            }
                        }
                }
}

// What every part of one shell quartet shares: the shells' tables, centres and root count.
struct QuartetSetup {
    int sh[4];
    const ShellTable* st[4];
    int nc[4], lsh[4];
    const double* ctr[4];
    int ni, nk, nroots;
    double ab[3], cd[3], rab2, rcd2;
};

// The set-up of shell quartet sh, with the elements of its components in block cleared.
void set_up(const int sh[4], QuartetSetup& q, double* block, int c) {
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    for (int k = 0; k < 4; ++k) {
        q.sh[k] = sh[k];
        q.st[k] = &shell_table(sh[k]);
        q.nc[k] = q.st[k]->nc;
        q.lsh[k] = q.st[k]->l;
        q.ctr[k] = INFOA.c[size_t(NSHEL.katom[size_t(sh[k])])].data();
    }
    // Only the elements of the four shells' components: most quartets fill a small corner.
    for (int i = 0; i < q.nc[0]; ++i)
        for (int j = 0; j < q.nc[1]; ++j)
            for (int k = 0; k < q.nc[2]; ++k) std::fill_n(block + i * c3 + j * c2 + k * c, q.nc[3], 0.0);
    q.ni = q.lsh[0] + q.lsh[1], q.nk = q.lsh[2] + q.lsh[3];
    q.nroots = (q.ni + q.nk) / 2 + 1;
    for (int x = 0; x < 3; ++x) q.ab[x] = q.ctr[0][x] - q.ctr[1][x], q.cd[x] = q.ctr[2][x] - q.ctr[3][x];
    q.rab2 = q.ab[0] * q.ab[0] + q.ab[1] * q.ab[1] + q.ab[2] * q.ab[2];
    q.rcd2 = q.cd[0] * q.cd[0] + q.cd[1] * q.cd[1] + q.cd[2] * q.cd[2];
}

// The bra's primitive pairs in bp (a pair of two shells lists each once already, a same-shell
// pair has its mirrors written out) and the ket's that survive their own overlap test in kd.
const std::vector<std::pair<int, int>>& bra_prims(const PairList& bra, std::vector<std::pair<int, int>>& bp) {
    if (bra.i != bra.j) return bra.prims;
    ordered_pairs(bra, bp);
    return bp;
}
void ket_prims(const QuartetSetup& q, const PairList& ket, std::vector<std::pair<int, int>>& kp,
               std::vector<KetPrim>& kd) {
    const std::vector<std::pair<int, int>>& list = bra_prims(ket, kp);
    const int* sh = q.sh;
    const double* const* ctr = q.ctr;
    kd.clear();
    for (const auto& [k, l] : list) {
        const int pk = NSHEL.kstart[size_t(sh[2])] + k - 1, pl = NSHEL.kstart[size_t(sh[3])] + l - 1;
        const double cc = NSHEL.ex[size_t(pk)], dd = NSHEL.ex[size_t(pl)], qe = cc + dd;
        const double xcd = cc * dd / qe * q.rcd2;
        if (xcd > SHLT.tol) continue;
        KetPrim e{k, l, qe, xcd, {}};
        for (int x = 0; x < 3; ++x) e.Q[x] = (cc * ctr[2][x] + dd * ctr[3][x]) / qe;
        kd.push_back(e);
    }
}

// A full pass per listed primitive quartet, added into the block.
void short_quartets(const QuartetSetup& q, const std::vector<std::pair<int, int>>& bp, const std::vector<KetPrim>& kd,
                    double* block, int c) {
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    const int* sh = q.sh;
    const int* nc = q.nc;
    const int* lsh = q.lsh;
    const double* const* ctr = q.ctr;
    const int ni = q.ni, nk = q.nk, nroots = q.nroots;
    const double *ab = q.ab, *cd = q.cd, rab2 = q.rab2;
    const std::array<int, 3>* const off[4] = {q.st[0]->off[0], q.st[1]->off[1], q.st[2]->off[2], q.st[3]->off[3]};
    auto cof = [&](int k, int g) { return q.st[k]->cf.data() + size_t(g - 1) * size_t(nc[k]); };
    double axis[3 * AXIS_STRIDE];
        double f2[5][3][5], h2[5][3];
        double c0s[6];  // components of the first shell (d at most)
        for (const auto& [g, h] : bp) {
            BraPrim e;
            if (!bra_prim(sh, ctr, rab2, g, h, e)) continue;
            for (const KetPrim& kq : kd) {
                if (e.xab + kq.xcd > SHLT.tol) continue;
                double pq[3], rho;
                const double pref = quartet_roots(e, kq, nroots, pq, rho);
                for (int r = 1; r <= nroots; ++r) {
                    const RootTerms rt = root_terms(e.p, kq.q, rho, r);
                    for (int x = 0; x < 3; ++x) {
                        const double c00 = (e.P[x] - ctr[0][x]) - rt.qr * pq[x];
                        const double c0p = (kq.Q[x] - ctr[2][x]) + rt.pr * pq[x];
                        // Vertical recursion into f2[n][0][m], then the transfer to the second bra
                        // centre in place.
                        vertical([&](int n, int m) -> double& { return f2[n][0][m]; }, ni, nk, x == 0 ? rt.w : 1.0,
                                 c00, c0p, rt);
                        for (int ib = 1; ib <= lsh[1]; ++ib)
                            for (int ia = 0; ia <= ni - ib; ++ia)
                                for (int m = 0; m <= nk; ++m) f2[ia][ib][m] = f2[ia + 1][ib - 1][m] + ab[x] * f2[ia][ib - 1][m];
                        for (int ia = 0; ia <= lsh[0]; ++ia)
                            for (int ib = 0; ib <= lsh[1]; ++ib) {
                                const double* fm = f2[ia][ib];
                                double* o = axis + axis_at(x, ia, ib, 0, 0) + (r - 1);
                                if (lsh[3] == 0) {
                                    for (int ic = 0; ic <= lsh[2]; ++ic) o[ic * 3 * MAXROOT] = fm[ic];
                                    continue;
                                }
                                for (int m = 0; m <= nk; ++m) h2[m][0] = fm[m];
                                for (int id = 1; id <= lsh[3]; ++id)
                                    for (int ic = 0; ic <= nk - id; ++ic) h2[ic][id] = h2[ic + 1][id - 1] + cd[x] * h2[ic][id - 1];
                                for (int ic = 0; ic <= lsh[2]; ++ic)
                                    for (int id = 0; id <= lsh[3]; ++id) o[(ic * 3 + id) * MAXROOT] = h2[ic][id];
                            }
                    }
                }
                const double* cg = cof(0, g);
                for (int i = 0; i < nc[0]; ++i) c0s[i] = cg[i] * pref;
                const double *c1 = cof(1, h), *ck = cof(2, kq.k), *cl = cof(3, kq.l);
                switch (nroots) {
                    case 1: gather<1>(axis, off, nc, c0s, c1, ck, cl, block, c2, c3, c, nroots); break;
                    case 2: gather<2>(axis, off, nc, c0s, c1, ck, cl, block, c2, c3, c, nroots); break;
                    case 3: gather<3>(axis, off, nc, c0s, c1, ck, cl, block, c2, c3, c, nroots); break;
                    case 4: gather<4>(axis, off, nc, c0s, c1, ck, cl, block, c2, c3, c, nroots); break;
                    default: gather<0>(axis, off, nc, c0s, c1, ck, cl, block, c2, c3, c, nroots); break;
                }
            }
        }
}

// The tables of one call of pair_quartet, kept from call to call: the near field calls it for
// every pair of listed shell pairs, and their allocation took a tenth of a water cluster's run.
struct QuartetTables {
    std::vector<std::pair<int, int>> bp, kp;
    std::vector<KetPrim> kd;
    std::vector<Segment> segs;
};
// Part lists of the calls summed by pair_quartet_sum, kept from call to call.
struct SumTables {
    std::vector<std::vector<std::pair<int, int>>> bp, kp;
    std::vector<std::vector<KetPrim>> kd;
    std::vector<Segment> segs;
    std::vector<double> part;
};
}  // namespace

void pair_quartet(const PairList& bra, const PairList& ket, double* block, int c) {
    const int sh[4] = {bra.i, bra.j, ket.i, ket.j};
    if (whole(bra) && whole(ket)) {
        whole_quartet(bra.i, bra.j, ket.i, ket.j, block, c);
        return;
    }
    QuartetSetup q;
    set_up(sh, q, block, c);
    thread_local QuartetTables tables;
    const std::vector<std::pair<int, int>>& bp = bra_prims(bra, tables.bp);
    ket_prims(q, ket, tables.kp, tables.kd);
    if (bp.size() * tables.kd.size() >= CONTRACT_FROM) {
        tables.segs.assign(1, Segment{&bp, &tables.kd});
        contracted_quartet(q.sh, q.lsh, q.ctr, q.ab, q.cd, q.rab2, tables.segs, q.nroots, block, c);
        return;
    }
    short_quartets(q, bp, tables.kd, block, c);
}

void pair_quartet_sum(const std::vector<std::pair<const PairList*, const PairList*>>& parts, double* block, int c) {
    if (parts.empty()) abrt();
    const PairList &b0 = *parts[0].first, &k0 = *parts[0].second;
    const int sh[4] = {b0.i, b0.j, k0.i, k0.j};
    bool any_whole = false;
    for (const auto& [b, k] : parts) {
        if (b->i != sh[0] || b->j != sh[1] || k->i != sh[2] || k->j != sh[3]) abrt();  // one shell quartet only
        any_whole = any_whole || (whole(*b) && whole(*k));
    }
    thread_local SumTables t;
    if (parts.size() == 1 || any_whole) {
        // A part with both lists whole comes from the contracted kernels: each part on its own.
        pair_quartet(*parts[0].first, *parts[0].second, block, c);
        if (parts.size() == 1) return;
        t.part.resize(size_t(c) * c * c * c);
        const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
        int n[4];
        for (int m = 0; m < 4; ++m) n[m] = NSHEL.kmax[size_t(sh[m])] - NSHEL.kmin[size_t(sh[m])] + 1;
        for (size_t e = 1; e < parts.size(); ++e) {
            pair_quartet(*parts[e].first, *parts[e].second, t.part.data(), c);
            for (int i = 0; i < n[0]; ++i)
                for (int j = 0; j < n[1]; ++j)
                    for (int k = 0; k < n[2]; ++k) {
                        const int64_t o = i * c3 + j * c2 + k * c;
                        for (int l = 0; l < n[3]; ++l) block[o + l] += t.part[size_t(o + l)];
                    }
        }
        return;
    }
    QuartetSetup q;
    set_up(sh, q, block, c);
    const size_t np = parts.size();
    if (t.bp.size() < np) t.bp.resize(np), t.kp.resize(np), t.kd.resize(np);
    t.segs.clear();
    size_t total = 0;
    for (size_t e = 0; e < np; ++e) {
        const std::vector<std::pair<int, int>>& bp = bra_prims(*parts[e].first, t.bp[e]);
        ket_prims(q, *parts[e].second, t.kp[e], t.kd[e]);
        total += bp.size() * t.kd[e].size();
        t.segs.push_back({&bp, &t.kd[e]});
    }
    // Together the parts may be enough to contract before the transfers.
    if (total >= CONTRACT_FROM) {
        contracted_quartet(q.sh, q.lsh, q.ctr, q.ab, q.cd, q.rab2, t.segs, q.nroots, block, c);
        return;
    }
    for (const auto& [bp, kd] : t.segs) short_quartets(q, *bp, *kd, block, c);
}

namespace {
// The loop over the component quartets of a block shared by the three contractions: visit(i', j',
// k', l', v, swapped) with the function numbers ordered i' >= j', k' >= l', (i', j') not below
// (k', l'), v halved for each coincidence, swapped when the pairs were exchanged.
template <class Visit>
void each_element(const PairList& bra, const PairList& ket, const double* block, int c, double threshold,
                  int64_t& count, Visit visit) {
    const int I = bra.i, J = bra.j, K = ket.i, L = ket.j;
    const bool iandj = I == J, kandl = K == L, same = I == K && J == L;
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    int ij = 0;
    for (int i = NSHEL.kmin[size_t(I)]; i <= NSHEL.kmax[size_t(I)]; ++i)
        for (int j = NSHEL.kmin[size_t(J)]; j <= (iandj ? i : NSHEL.kmax[size_t(J)]); ++j) {
            ++ij;
            int kl = 0;
            for (int k = NSHEL.kmin[size_t(K)]; k <= NSHEL.kmax[size_t(K)]; ++k)
                for (int l = NSHEL.kmin[size_t(L)]; l <= (kandl ? k : NSHEL.kmax[size_t(L)]); ++l) {
                    ++kl;
                    if (same && kl > ij) break;
                    double v = block[int64_t(i - NSHEL.kmin[size_t(I)]) * c3 + int64_t(j - NSHEL.kmin[size_t(J)]) * c2 +
                                     int64_t(k - NSHEL.kmin[size_t(K)]) * c + (l - NSHEL.kmin[size_t(L)])];
                    if (std::fabs(v) < threshold) continue;
                    ++count;
                    int a = NSHEL.kloc[size_t(I)] + i - NSHEL.kmin[size_t(I)];
                    int b = NSHEL.kloc[size_t(J)] + j - NSHEL.kmin[size_t(J)];
                    int e = NSHEL.kloc[size_t(K)] + k - NSHEL.kmin[size_t(K)];
                    int d = NSHEL.kloc[size_t(L)] + l - NSHEL.kmin[size_t(L)];
                    if (a < b) std::swap(a, b);
                    if (e < d) std::swap(e, d);
                    bool swapped = false;
                    if (a < e || (a == e && b < d)) {
                        std::swap(a, e), std::swap(b, d);
                        swapped = true;
                    }
                    if (a == b) v *= 0.5;
                    if (e == d) v *= 0.5;
                    if (a == e && b == d) v *= 0.5;
                    visit(a, b, e, d, v, swapped);
                }
        }
}

void coulomb(const FockTargets& f, int a, int b, int e, int d, double jv, bool to_bra, bool to_ket) {
    const int64_t ij = tri(a, b), kl = tri(e, d);
    if (!f.open) {
        if (to_bra) f.fa[ij] += jv * f.da[kl];
        if (to_ket) f.fa[kl] += jv * f.da[ij];
        return;
    }
    const double tkl = f.da[kl] + f.db[kl], tij = f.da[ij] + f.db[ij];
    if (to_bra) f.fa[ij] += jv * tkl, f.fb[ij] += jv * tkl;
    if (to_ket) f.fa[kl] += jv * tij, f.fb[kl] += jv * tij;
}

void exchange(const FockTargets& f, int a, int b, int e, int d, double kv) {
    auto at = [](int p, int q) { return p >= q ? tri(p, q) : tri(q, p); };
    const int64_t ik = at(a, e), il = at(a, d), jk = at(b, e), jl = at(b, d);
    f.fa[ik] -= kv * f.da[jl];
    f.fa[il] -= kv * f.da[jk];
    f.fa[jk] -= kv * f.da[il];
    f.fa[jl] -= kv * f.da[ik];
    if (f.open) {
        f.fb[ik] -= kv * f.db[jl];
        f.fb[il] -= kv * f.db[jk];
        f.fb[jk] -= kv * f.db[il];
        f.fb[jl] -= kv * f.db[ik];
    }
}

}  // namespace

void formj(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& f, double q,
           int mode, double threshold, int64_t& count) {
    each_element(bra, ket, block, c, threshold, count, [&](int a, int b, int e, int d, double v, bool swapped) {
        int m = mode;
        if (swapped && m != 1) m = 5 - m;
        coulomb(f, a, b, e, d, 4 * q * v, m != 3, m != 2);
    });
}

namespace {
// Coulomb (factor jf, none when 0) and exchange (factor kf) of one block through small local
// copies of the six density blocks the quartet touches and of the six Fock blocks it adds to, so
// that no element computes function numbers or packed indices. Both are symmetric in the two
// functions of a pair and in the two pairs, so the elements need no ordering, only the halving of
// each coincidence.
struct LocalBlocks {
    // Pairs of shells (0 1), (2 3), (0 2), (0 3), (1 2), (1 3); [spin][pair][i * 6 + j].
    double d[2][6][36], f[2][6][36];
};
constexpr int PAIR_SHELLS[6][2] = {{0, 1}, {2, 3}, {0, 2}, {0, 3}, {1, 2}, {1, 3}};

void local_jk(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& ft, double jf,
              double kf, double threshold, int64_t& count) {
    const int sh[4] = {bra.i, bra.j, ket.i, ket.j};
    const bool iandj = sh[0] == sh[1], kandl = sh[2] == sh[3], same = sh[0] == sh[2] && sh[1] == sh[3];
    int n[4], lo[4];
    for (int m = 0; m < 4; ++m) {
        n[m] = NSHEL.kmax[size_t(sh[m])] - NSHEL.kmin[size_t(sh[m])] + 1;
        lo[m] = NSHEL.kloc[size_t(sh[m])];
    }
    const int nspin = ft.open ? 2 : 1;
    // Zero between calls: the Fock blocks are cleared as they are written back.
    thread_local LocalBlocks lb;
    auto at = [](int p, int q) { return p >= q ? tri(p, q) : tri(q, p); };
    // Exchange alone reads and adds to the four cross blocks only.
    const int q0 = jf != 0 ? 0 : 2;
    for (int s = 0; s < nspin; ++s) {
        const double* da = s == 0 ? ft.da : ft.db;
        for (int q = q0; q < 6; ++q) {
            const int x = PAIR_SHELLS[q][0], y = PAIR_SHELLS[q][1];
            double* dq = lb.d[s][q];
            // Two different shells have disjoint function ranges: whole rows of the packed
            // triangle, or whole columns, without a test per element.
            if (lo[x] > lo[y]) {
                for (int i = 0; i < n[x]; ++i) {
                    const double* row = da + tri(lo[x] + i, lo[y]);
                    for (int j = 0; j < n[y]; ++j) dq[i * 6 + j] = row[j];
                }
            } else if (lo[x] < lo[y]) {
                for (int j = 0; j < n[y]; ++j) {
                    const double* row = da + tri(lo[y] + j, lo[x]);
                    for (int i = 0; i < n[x]; ++i) dq[i * 6 + j] = row[i];
                }
            } else {
                for (int i = 0; i < n[x]; ++i)
                    for (int j = 0; j < n[y]; ++j) dq[i * 6 + j] = da[at(lo[x] + i, lo[y] + j)];
            }
        }
    }
    // The Coulomb density: the total one for open shells. Coulomb goes into the Fock blocks of
    // pairs (0 1) and (2 3), which exchange does not touch, and is added for both spins.
    const double *dj01 = lb.d[0][0], *dj23 = lb.d[0][1];
    double dt01[36], dt23[36];
    if (ft.open && jf != 0) {
        for (int i = 0; i < n[0]; ++i)
            for (int j = 0; j < n[1]; ++j) dt01[i * 6 + j] = lb.d[0][0][i * 6 + j] + lb.d[1][0][i * 6 + j];
        for (int i = 0; i < n[2]; ++i)
            for (int j = 0; j < n[3]; ++j) dt23[i * 6 + j] = lb.d[0][1][i * 6 + j] + lb.d[1][1][i * 6 + j];
        dj01 = dt01, dj23 = dt23;
    }
    double* j01 = lb.f[0][0];
    double* j23 = lb.f[0][1];
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    int ij = 0;
    for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < (iandj ? i + 1 : n[1]); ++j) {
            ++ij;
            int kl = 0;
            const double* row = block + int64_t(i) * c3 + int64_t(j) * c2;
            for (int k = 0; k < n[2]; ++k)
                for (int l = 0; l < (kandl ? k + 1 : n[3]); ++l) {
                    ++kl;
                    if (same && kl > ij) break;
                    double v = row[int64_t(k) * c + l];
                    if (std::fabs(v) < threshold) continue;
                    ++count;
                    if (iandj && i == j) v *= 0.5;
                    if (kandl && k == l) v *= 0.5;
                    if (same && kl == ij) v *= 0.5;
                    if (jf != 0) {
                        j01[i * 6 + j] += jf * v * dj23[k * 6 + l];
                        j23[k * 6 + l] += jf * v * dj01[i * 6 + j];
                    }
                    const double kv = kf * v;
                    for (int s = 0; s < nspin; ++s) {
                        const double(&d)[6][36] = lb.d[s];
                        double(&f)[6][36] = lb.f[s];
                        f[2][i * 6 + k] -= kv * d[5][j * 6 + l];
                        f[3][i * 6 + l] -= kv * d[4][j * 6 + k];
                        f[4][j * 6 + k] -= kv * d[3][i * 6 + l];
                        f[5][j * 6 + l] -= kv * d[2][i * 6 + k];
                    }
                }
        }
    // Each local Fock element goes out once (the Coulomb blocks once per spin) and is cleared as
    // it goes: the blocks start the next call at zero without clearing all of them.
    for (int s = 0; s < nspin; ++s) {
        double* fa = s == 0 ? ft.fa : ft.fb;
        for (int q = q0; q < 6; ++q) {
            const int x = PAIR_SHELLS[q][0], y = PAIR_SHELLS[q][1];
            double* fq = lb.f[q < 2 ? 0 : s][q];
            const bool last = q >= 2 || s == nspin - 1;
            auto take = [&](int e) {
                const double v = fq[e];
                if (last) fq[e] = 0.0;
                return v;
            };
            if (lo[x] > lo[y]) {
                for (int i = 0; i < n[x]; ++i) {
                    double* row = fa + tri(lo[x] + i, lo[y]);
                    for (int j = 0; j < n[y]; ++j) row[j] += take(i * 6 + j);
                }
            } else if (lo[x] < lo[y]) {
                for (int j = 0; j < n[y]; ++j) {
                    double* row = fa + tri(lo[y] + j, lo[x]);
                    for (int i = 0; i < n[x]; ++i) row[i] += take(i * 6 + j);
                }
            } else {
                for (int i = 0; i < n[x]; ++i)
                    for (int j = 0; j < n[y]; ++j) fa[at(lo[x] + i, lo[y] + j)] += take(i * 6 + j);
            }
        }
    }
}
}  // namespace

// Blocks of fewer elements than this go element by element: the local copies cost more there.
constexpr int LOCAL_FROM = 16;
int block_elements(const PairList& bra, const PairList& ket) {
    int n = 1;
    for (int s0 : {bra.i, bra.j, ket.i, ket.j}) n *= NSHEL.kmax[size_t(s0)] - NSHEL.kmin[size_t(s0)] + 1;
    return n;
}

void formjk(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& f, double x,
            double threshold, int64_t& count) {
    if (block_elements(bra, ket) < LOCAL_FROM) {
        const double kf = f.open ? 2 * x : x;
        each_element(bra, ket, block, c, threshold, count, [&](int a, int b, int e, int d, double v, bool) {
            coulomb(f, a, b, e, d, 4 * v, true, true);
            exchange(f, a, b, e, d, kf * v);
        });
        return;
    }
    local_jk(bra, ket, block, c, f, 4.0, f.open ? 2 * x : x, threshold, count);
}

void formk(const PairList& bra, const PairList& ket, const double* block, int c, const FockTargets& f, double x,
           double threshold, int64_t& count) {
    if (block_elements(bra, ket) < LOCAL_FROM) {
        const double kf = f.open ? 2 * x : x;
        each_element(bra, ket, block, c, threshold, count,
                     [&](int a, int b, int e, int d, double v, bool) { exchange(f, a, b, e, d, kf * v); });
        return;
    }
    local_jk(bra, ket, block, c, f, 0.0, f.open ? 2 * x : x, threshold, count);
}

namespace {
// One list of distributions grouped by shell pair (ascending first shell, then second).
struct Groups {
    std::vector<PairList> g;
    std::vector<double> bound;  // per group, when screening
};
Groups group_rows(const FmmTree& t, const std::vector<int32_t>& rows, const NearOptions& o) {
    std::vector<int32_t> key_i, key_j, pg, ph;
    for (int32_t r : rows) {
        const int k = t.boxlist[size_t(r)] - 1;
        key_i.push_back(t.shell_i[size_t(k)]), key_j.push_back(t.shell_j[size_t(k)]);
        pg.push_back(t.prim_g[size_t(k)]), ph.push_back(t.prim_h[size_t(k)]);
    }
    std::vector<size_t> idx(rows.size());
    for (size_t a = 0; a < idx.size(); ++a) idx[a] = a;
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
        return std::tie(key_i[a], key_j[a]) < std::tie(key_i[b], key_j[b]);
    });
    Groups out;
    for (size_t a : idx) {
        if (out.g.empty() || out.g.back().i != key_i[a] || out.g.back().j != key_j[a]) {
            out.g.push_back(PairList{key_i[a], key_j[a], {}});
        }
        out.g.back().prims.push_back({pg[a], ph[a]});
    }
    for (PairList& g : out.g) {
        const int p = g.i * (g.i - 1) / 2 + g.j;
        g.complete = g.prims.size() == size_t(t.pair_ptr[size_t(p)] - t.pair_ptr[size_t(p - 1)]);
    }
    if (o.bounds) {
        out.bound.assign(out.g.size(), 0.0);
        size_t g = 0;
        for (size_t a = 0; a < idx.size(); ++a) {
            if (a > 0 && (key_i[idx[a]] != key_i[idx[a - 1]] || key_j[idx[a]] != key_j[idx[a - 1]])) ++g;
            out.bound[g] += o.bounds->dist[size_t(t.boxlist[size_t(rows[idx[a]])] - 1)];
        }
        for (size_t e = 0; e < out.g.size(); ++e)
            if (out.g[e].complete) out.bound[e] = packed(o.bounds->pair, out.g[e].i, out.g[e].j);
    }
    return out;
}

// Symmetry weight of a group's shell pair: 0 unless it is the largest of its images, else the
// number of operations that keep it.
int group_weight(int i, int j) {
    const int nt = SYMTRY.nt;
    if (nt <= 1) return 1;
    int w = 0;
    for (int op = 1; op <= nt; ++op) {
        int p = SYMSHL.mapshl[size_t(i)][size_t(op)], r = SYMSHL.mapshl[size_t(j)][size_t(op)];
        if (p < r) std::swap(p, r);
        if (p > i || (p == i && r > j)) return 0;
        if (p == i && r == j) ++w;
    }
    return w;
}

struct Pass {
    const FmmTree& t;
    const FockTargets& f;
    const NearOptions& o;
    int64_t& count;
    int64_t& skipped;
    int c;
    std::vector<double> block, mirror;
    Pass(const FmmTree& tree, const FockTargets& ft, const NearOptions& opt, int64_t& n, int64_t& s)
        : t(tree), f(ft), o(opt), count(n), skipped(s), c(block_width()), block(size_t(c) * c * c * c),
          mirror(block.size()) {}

    void contract(const PairList& bra, const PairList& ket, const double* blk) {
        const int nt = SYMTRY.nt;
        if (o.with_exchange && nt <= 1) {
            formjk(bra, ket, blk, c, f, o.x, o.threshold, count);
            return;
        }
        if (nt <= 1) {
            formj(bra, ket, blk, c, f, 1.0, 1, o.threshold, count);
            return;
        }
        const int w1 = group_weight(bra.i, bra.j), w2 = group_weight(ket.i, ket.j);
        if (w1 > 0) formj(bra, ket, blk, c, f, double(nt) / w1, 2, o.threshold, count);
        if (w2 > 0) formj(bra, ket, blk, c, f, double(nt) / w2, 3, o.threshold, count);
    }
    void contract(const PairList& bra, const PairList& ket) { contract(bra, ket, block.data()); }
    // Whether the quartet is computed: one of the two pairs carries symmetry weight, and its
    // bound (with the density factor) reaches the cut-off; a screened quartet is counted.
    bool wanted(const PairList& bra, double bra_bound, const PairList& ket, double ket_bound) {
        double q = 1.0;
        if (SYMTRY.nt > 1) {
            const int w = std::max(group_weight(bra.i, bra.j), group_weight(ket.i, ket.j));
            if (w == 0) return false;
            q = double(SYMTRY.nt) / w;
        }
        if (!o.bounds) return true;
        const int i = bra.i, j = bra.j, k = ket.i, l = ket.j;
        double e = bra_bound * q * ket_bound;
        if (o.dsh) {
            const std::vector<double>& d = *o.dsh;
            e *= std::max({4 * packed(d, i, j), 4 * packed(d, k, l), packed(d, i, k), packed(d, i, l),
                           packed(d, j, k), packed(d, j, l)});
        }
        if (e >= o.cutoff) return true;
        ++skipped;
        return false;
    }
    static double bound(const Groups& gs, size_t g) { return gs.bound.empty() ? 0.0 : gs.bound[g]; }
    // Core: the groups of one box with each other, the ket group not after the bra group.
    void core(const Groups& gs) {
        for (size_t g = 0; g < gs.g.size(); ++g)
            for (size_t m = 0; m <= g; ++m) {
                if (!wanted(gs.g[g], bound(gs, g), gs.g[m], bound(gs, m))) continue;
                pair_quartet(gs.g[g], gs.g[m], block.data(), c);
                contract(gs.g[g], gs.g[m]);
            }
    }
    // Neighbours: every bra group with every ket group; the same shell pair from two sets is
    // evaluated with the sets in both roles, each covering the half of the block it visits.
    void neighbours(const Groups& bras, const Groups& kets) {
        for (size_t gb = 0; gb < bras.g.size(); ++gb)
            for (size_t gk = 0; gk < kets.g.size(); ++gk) {
                const PairList &b = bras.g[gb], &k = kets.g[gk];
                if (!wanted(b, bound(bras, gb), k, bound(kets, gk))) continue;
                pair_quartet(b, k, block.data(), c);
                contract(b, k);
                if (b.i == k.i && b.j == k.j) {
                    // (k|b) is (b|k) with bra and ket exchanged.
                    const int n0 = NSHEL.kmax[size_t(b.i)] - NSHEL.kmin[size_t(b.i)] + 1;
                    const int n1 = NSHEL.kmax[size_t(b.j)] - NSHEL.kmin[size_t(b.j)] + 1;
                    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
                    for (int i = 0; i < n0; ++i)
                        for (int j = 0; j < n1; ++j)
                            for (int k2 = 0; k2 < n0; ++k2)
                                for (int l = 0; l < n1; ++l)
                                    mirror[size_t(i * c3 + j * c2 + k2 * c + l)] = block[size_t(k2 * c3 + l * c2 + i * c + j)];
                    contract(k, b, mirror.data());
                }
            }
    }
};

}  // namespace

void nearj(const FmmTree& t, const FockTargets& f, const NearOptions& o, int64_t& count, int64_t& skipped) {
    Pass pass(t, f, o, count, skipped);
    walk_boxes(
        t, [&](const std::vector<int32_t>& rows) { return group_rows(t, rows, o); },
        [&](const Groups& gs) { pass.core(gs); },
        [&](const Groups& bras, const Groups& kets) { pass.neighbours(bras, kets); });
}

double self_bound(const PairList& p, double* block, int c) {
    const int64_t c2 = int64_t(c) * c, c3 = c2 * c;
    pair_quartet(p, p, block, c);
    double big = 0;
    for (int a = 0; a <= NSHEL.kmax[size_t(p.i)] - NSHEL.kmin[size_t(p.i)]; ++a)
        for (int b = 0; b <= NSHEL.kmax[size_t(p.j)] - NSHEL.kmin[size_t(p.j)]; ++b)
            big = std::max(big, std::fabs(block[size_t(a * c3 + b * c2 + a * c + b)]));
    return std::sqrt(big);
}

NearBounds near_bounds(const FmmTree& t) {
    const int c = block_width(), nsh = NSHEL.nshell;
    std::vector<double> block(size_t(c) * c * c * c);
    auto self = [&](const PairList& p) { return self_bound(p, block.data(), c); };
    // The quadrature drops a primitive quartet whose two exponent factors together pass the
    // limit: a distribution near the limit would have no self-quartet, yet a quartet with a
    // compact partner is computed.
    const double tol = SHLT.tol;
    SHLT.tol = 2 * tol;
    NearBounds out;
    out.dist.resize(size_t(t.n));
    out.pair.assign(size_t(nsh) * (nsh + 1) / 2, 0.0);
    for (int i = 1; i <= nsh; ++i)
        for (int j = 1; j <= i; ++j) {
            const size_t p = size_t(i * (i - 1) / 2 + j);
            PairList all{i, j, {}};
            for (int32_t m = t.pair_ptr[p - 1]; m < t.pair_ptr[p]; ++m) {
                const std::pair<int, int> g{t.prim_g[size_t(m)], t.prim_h[size_t(m)]};
                out.dist[size_t(m)] = self(PairList{i, j, {g}});
                all.prims.push_back(g);
            }
            if (all.prims.empty()) continue;
            out.pair[p - 1] = self(all);
            // A group of every distribution goes to the contracted kernels, which take every
            // primitive product: the larger of the two.
            SHLT.tol = tol;
            all.complete = true;
            out.pair[p - 1] = std::max(out.pair[p - 1], self(all));
            SHLT.tol = 2 * tol;
        }
    SHLT.tol = tol;
    return out;
}

}  // namespace korvid
