// Property integrals at a point over the whole basis. One-dimensional factors come from
// Gauss-Hermite quadrature about the product centre (moments), from Rys quadrature at the point
// (field and field gradient), or are plain powers at the point (density).
#include "integrals/prcalc.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"

namespace korvid {

namespace {

constexpr int kMaxPair = 28 * 28;  // component pairs of two i shells
// Twice the 2/sqrt(pi) of the Gaussian transform of 1/r; the extra 2 comes from differentiating
// exp(-u^2 r^2) once.
constexpr double kFourOverSqrtPi = 2.256758334191;

// One-dimensional tables of a primitive pair: t[m][(pi-1)*7 + pj - 1] for moment order m and
// power indices pi, pj.
struct Tables {
    // Seven power indices each way (powers 0 to 6) make 49 places. Only the orders and index pairs
    // asked for get filled; the rest stay unset, so a reader must stop at the order it requested.
    double x[4][49], y[4][49], z[4][49];
};

// momint for every pair of power indices up to (i, j), each result times scale (the z tables
// also times zscale), into the tables. The same products in the same order as momint (so the
// same numbers), but each rule's abscissae are placed once for all pairs that take it, and the
// powers of x - A are carried from one index to the next instead of being made again; field
// integrals call this for every primitive pair, quadrature root and point, so the common shell
// sizes and orders have their own unrolled forms.
template <int I, int J, int M>
void fill_fixed(const Xyzorb& o, const std::array<double, 3>& c, double scale, double zscale, Tables& t) {
    // Points in the largest rule this shape needs: I = J = 4 with M = 3 gives (3 + 3 + 3) / 2 + 1
    // = 5. The arrays below are indexed by the rule's own point count, hence the extra row.
    constexpr int kMost = ((I - 1) + (J - 1) + M) / 2 + 1;
    double(*out[3])[49] = {t.x, t.y, t.z};
    for (int d = 0; d < 3; ++d) {
        // For each rule order n: its abscissae's distances from B and C, and w (x - A)^p.
        double xb[kMost + 1][kMost], xc[kMost + 1][kMost], wa[kMost + 1][kMost][I];
        // Several index pairs share one rule, so its points are placed at first use. This must
        // restart for each direction, because S, A, B and C differ there.
        bool placed[kMost + 1] = {};
        for (int pi = 1; pi <= I; ++pi)
            for (int pj = 1; pj <= J; ++pj) {
                const int npts = ((pi - 1) + (pj - 1) + M) / 2 + 1;
                if (!placed[npts]) {
                    placed[npts] = true;
                    // The rules are packed one after another in 1-based arrays, rule n starting at
                    // n (n - 1) / 2 + 1: the 3-point rule takes entries 4, 5 and 6.
                    const int base = npts * (npts - 1) / 2 + 1;
                    for (int k = 0; k < npts; ++k) {
                        const double x = o.s[d] + o.t * HERMIT.h[base + k];
                        const double xa = x - o.a[d];
                        xb[npts][k] = x - o.b[d];
                        xc[npts][k] = x - c[d];
                        double f = WERMIT.w[base + k];
                        wa[npts][k][0] = f;
                        // Entry p holds w (x - A)^p, built by the same left-to-right
                        // multiplications as momint, which keeps the rounding identical.
                        for (int p = 1; p < I; ++p) wa[npts][k][p] = f *= xa;
                    }
                }
                double s[M + 1] = {};
                for (int k = 0; k < npts; ++k) {
                    // Starts from the stored w (x - A)^(pi-1), multiplies in (x - B)^(pj-1), then
                    // gains one factor (x - C) per moment order, so a single pass yields every
                    // order up to M.
                    double f = wa[npts][k][pi - 1];
                    for (int p = 1; p < pj; ++p) f *= xb[npts][k];
                    for (int mm = 0; mm <= M; ++mm) {
                        s[mm] += f;
                        f *= xc[npts][k];
                    }
                }
                const int k = (pi - 1) * 7 + pj - 1;
                // The products run left to right as in the general branch of fill_tables; grouping
                // scale * zscale first could change the last bits.
                for (int q = 0; q <= M; ++q) out[d][q][k] = d == 2 ? s[q] * scale * zscale : s[q] * scale;
            }
    }
}

using FillFixed = void (*)(const Xyzorb&, const std::array<double, 3>&, double, double, Tables&);

template <int I, int J, int M>
constexpr FillFixed fill_entry() {
    return &fill_fixed<I, J, M>;
}

// Shells up to f (power index 4), orders 0..3.
template <int... K>
constexpr std::array<FillFixed, 64> fill_table(std::integer_sequence<int, K...>) {
    // K encodes the shape as (I-1)*16 + (J-1)*4 + M, the index fill_tables computes. K = 27 gives
    // I = 2, J = 3, M = 3, and 1*16 + 2*4 + 3 = 27.
    return {fill_entry<K / 16 + 1, (K / 4) % 4 + 1, K % 4>()...};
}
constexpr std::array<FillFixed, 64> kFillFixed = fill_table(std::make_integer_sequence<int, 64>{});

void fill_tables(int i, int j, int m, double scale, double zscale, Tables& t) {
    // Shapes outside the 4 by 4 by 4 table take the momint loop below. Both branches expect the
    // caller to have set t, s, a and b of XYZORB and the point in XYZPRP.
    if (i <= 4 && j <= 4 && m >= 0 && m <= 3) {
        // The unrolled forms bypass momint, so its on-demand set-up of the Hermite tables has to
        // be repeated here. A zero first weight marks tables not yet made.
        if (WERMIT.w[1] == 0) sethermite();
        kFillFixed[size_t((i - 1) * 16 + (j - 1) * 4 + m)](XYZORB, XYZPRP.c, scale, zscale, t);
        return;
    }
    for (int pi = 1; pi <= i; ++pi)
        for (int pj = 1; pj <= j; ++pj) {
            // momint takes its arguments from the shared record, so this branch leaves XYZORB.i, j
            // and m at the last pair and PRPINT overwritten; the unrolled branch touches neither.
            XYZORB.i = pi;
            XYZORB.j = pj;
            XYZORB.m = m;
            momint();
            const int k = (pi - 1) * 7 + pj - 1;
            for (int o = 0; o <= m; ++o) {
                t.x[o][k] = PRPINT.x[o] * scale;
                t.y[o][k] = PRPINT.y[o] * scale;
                t.z[o][k] = PRPINT.z[o] * scale * zscale;
            }
        }
}

// The Cartesian component pairs of a shell pair (the lower triangle of a diagonal one), each with
// its places in the one-dimensional tables and its two components; returns their number.
int pair_components(int mini, int maxi, int minj, int maxj, bool same, int32_t* ix, int32_t* iy, int32_t* iz,
                    int32_t* pa, int32_t* pb) {
    int count = 0;
    for (int ca = mini; ca <= maxi; ++ca) {
        // On a diagonal shell pair cb stops at ca, giving n (n + 1) / 2 pairs for n components: 6
        // for a p shell instead of 9.
        const int last = same ? ca : maxj;
        const CartPow& p = cart_powers(ca);
        for (int cb = minj; cb <= last; ++cb) {
            const CartPow& q = cart_powers(cb);
            // Positions are 1-based and the kernels subtract 1. Powers 2 and 1 give 2*7 + 1 + 1 =
            // 16, hence offset 15, which matches (pi-1)*7 + pj - 1 with pi = 3, pj = 2.
            ix[count] = p.lx * 7 + q.lx + 1;
            iy[count] = p.ly * 7 + q.ly + 1;
            iz[count] = p.lz * 7 + q.lz + 1;
            pa[count] = ca;
            pb[count] = cb;
            ++count;
        }
    }
    return count;
}

}  // namespace

void momint() {
    const Xyzorb& o = XYZORB;
    // An n-point rule is exact up to degree 2n - 1. For i = 3, j = 2, m = 1 the integrand has
    // degree 4 and gets (2 + 1 + 1) / 2 + 1 = 3 points, exact to degree 5.
    const int npts = ((o.i - 1) + (o.j - 1) + o.m) / 2 + 1;
    if (npts > 8) {
        if (PAR.maswrk) fwrite(6, "(1X,'MOMINT: GAUSS-HERMITE ORDER',I3,' EXCEEDS 8')", npts);
        abrt();
    }
    if (WERMIT.w[1] == 0) sethermite();
    const int base = npts * (npts - 1) / 2 + 1;
    const std::array<double, 3>& c = XYZPRP.c;
    double* out[3] = {PRPINT.x.data(), PRPINT.y.data(), PRPINT.z.data()};
    for (int d = 0; d < 3; ++d) {
        double s[4] = {0, 0, 0, 0};
        for (int k = 0; k < npts; ++k) {
            // Abscissae are scaled by T and shifted to S. The Jacobian T is not included in the
            // sums; intmom supplies it as the scale, while intefl has it absorbed in its
            // prefactor.
            const double x = o.s[d] + o.t * HERMIT.h[base + k];
            const double xa = x - o.a[d], xb = x - o.b[d], xc = x - c[d];
            double f = WERMIT.w[base + k];
            for (int p = 1; p < o.i; ++p) f *= xa;
            for (int p = 1; p < o.j; ++p) f *= xb;
            for (int mm = 0; mm <= o.m; ++mm) {
                s[mm] += f;
                f *= xc;
            }
        }
        // Orders above m are set to zero, so values from an earlier call with a higher order
        // cannot linger in PRPINT.
        for (int mm = 0; mm < 4; ++mm) out[d][mm] = mm <= o.m ? s[mm] : 0.0;
    }
}

void delint() {
    const Xyzorb& o = XYZORB;
    const std::array<double, 3>& c = XYZPRP.c;
    double* out[3] = {PRPINT.x.data(), PRPINT.y.data(), PRPINT.z.data()};
    for (int d = 0; d < 3; ++d) {
        // Starting from 1 makes an s function's factor exactly 1 even when C lies on the centre,
        // without ever forming a zeroth power of zero.
        double f = 1;
        for (int p = 1; p < o.i; ++p) f *= c[d] - o.a[d];
        for (int p = 1; p < o.j; ++p) f *= c[d] - o.b[d];
        // Only slot 1 is written, the slot intden reads; the other orders in PRPINT keep whatever
        // they held.
        out[d][1] = f;
    }
}

void intden(int i, int j, int count, const int32_t* ix, const int32_t* iy, const int32_t* iz, const double* d,
            double* work) {
    // These tables hold only the polynomial parts at C. The Gaussian factor at C arrives through
    // d, because prcalc_order adds the distance to C to the exponent for ELDEN.
    double xt[49], yt[49], zt[49];
    for (int pi = 1; pi <= i; ++pi)
        for (int pj = 1; pj <= j; ++pj) {
            XYZORB.i = pi;
            XYZORB.j = pj;
            delint();
            const int k = (pi - 1) * 7 + pj - 1;
            xt[k] = PRPINT.x[1];
            yt[k] = PRPINT.y[1];
            zt[k] = PRPINT.z[1];
        }
    for (int n = 1; n <= count; ++n)
        work[n - 1] += d[n - 1] * xt[ix[n - 1] - 1] * yt[iy[n - 1] - 1] * zt[iz[n - 1] - 1];
}

void intmom(int i, int j, int count, const int32_t* ix, const int32_t* iy, const int32_t* iz, const double* d,
            double* work, double aa, double px, double py, double pz, int order) {
    // With T = 1/sqrt(aa) and S at the product centre, the Hermite weight exp(-h^2) stands for
    // exp(-aa (x - P)^2). Both must be set before fill_tables.
    XYZORB.t = 1 / std::sqrt(aa);
    XYZORB.s = {px, py, pz};
    Tables t;
    // T is also the scale: each direction contributes one Jacobian 1/sqrt(aa), so every product of
    // three factors carries aa^(-3/2).
    fill_tables(i, j, order, XYZORB.t, 1.0, t);
    for (int n = 0; n < count; ++n) {
        const int a = ix[n] - 1, b = iy[n] - 1, c = iz[n] - 1;
        const double dd = d[n];
        // Orders 0 and 1 are read whatever the order, so the caller must ask for at least order 1.
        const double x0 = t.x[0][a], y0 = t.y[0][b], z0 = t.z[0][c];
        const double x1 = t.x[1][a], y1 = t.y[1][b], z1 = t.z[1][c];
        work[n] += dd * x1 * y0 * z0;
        work[n + count] += dd * x0 * y1 * z0;
        work[n + 2 * count] += dd * x0 * y0 * z1;
        // Components are cumulative: 3 first moments, then 6 second, then 10 third. Stopping here
        // also avoids reading table orders that were not filled.
        if (order < 2) continue;
        const double x2 = t.x[2][a], y2 = t.y[2][b], z2 = t.z[2][c];
        work[n + 3 * count] += dd * x2 * y0 * z0;
        work[n + 4 * count] += dd * x0 * y2 * z0;
        work[n + 5 * count] += dd * x0 * y0 * z2;
        work[n + 6 * count] += dd * x1 * y1 * z0;
        work[n + 7 * count] += dd * x1 * y0 * z1;
        work[n + 8 * count] += dd * x0 * y1 * z1;
        if (order < 3) continue;
        // Third moments go out as xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz, which is not the order
        // of the octupole arrays in XYZPRP.
        const double x3 = t.x[3][a], y3 = t.y[3][b], z3 = t.z[3][c];
        work[n + 9 * count] += dd * x3 * y0 * z0;
        work[n + 10 * count] += dd * x0 * y3 * z0;
        work[n + 11 * count] += dd * x0 * y0 * z3;
        work[n + 12 * count] += dd * x2 * y1 * z0;
        work[n + 13 * count] += dd * x2 * y0 * z1;
        work[n + 14 * count] += dd * x1 * y2 * z0;
        work[n + 15 * count] += dd * x0 * y2 * z1;
        work[n + 16 * count] += dd * x1 * y0 * z2;
        work[n + 17 * count] += dd * x0 * y1 * z2;
        work[n + 18 * count] += dd * x1 * y1 * z1;
    }
}

void intefl(int i, int j, int count, const int32_t* ix, const int32_t* iy, const int32_t* iz, const double* d,
            double* work, double aa, double px, double py, double pz, int order) {
    const std::array<double, 3>& c = XYZPRP.c;
    const double dx = px - c[0], dy = py - c[1], dz = pz - c[2];
    ROOT.xx = aa * (dx * dx + dy * dy + dz * dz);
    // i and j are powers plus one, so two p shells (i = j = 2) take 3 roots. The count also allows
    // for the powers that the operator adds.
    ROOT.nroots = (i + j) / 2 + 1;
    rys_roots();
    const int nroots = ROOT.nroots;
    double f[9][kMaxPair];
    // Any order below 2 gives the three field components alone; from order 2 the six second-order
    // ones follow them in the same work layout.
    const int ncomp = order >= 2 ? 9 : 3;
    for (int k = 0; k < ncomp; ++k) std::fill(f[k], f[k] + count, 0.0);
    Tables t;
    for (int r = 1; r <= nroots; ++r) {
        const double u = ROOT.u[r], w = ROOT.w[r];
        const double b = aa * u;
        // Each root adds a Gaussian of exponent b = aa u centred on C. Its product with the pair
        // has exponent aa + b and centre S, the weighted mean of C and P: for u = 1 S is their
        // midpoint and T = 1/sqrt(2 aa).
        XYZORB.t = std::sqrt(1 / (aa + b));
        XYZORB.s = {(b * c[0] + aa * px) / (aa + b), (b * c[1] + aa * py) / (aa + b), (b * c[2] + aa * pz) / (aa + b)};
        // The root's weight goes into the z tables only, so it enters each x y z product exactly
        // once. The tables are refilled for each root because S and T move.
        fill_tables(i, j, order, 1.0, w, t);
        // l1 equals b, the square of the transform variable: one power for each differentiation
        // with respect to C.
        const double l1 = aa * u, l2 = l1 * l1;
        for (int n = 0; n < count; ++n) {
            const int a = ix[n] - 1, bb = iy[n] - 1, cc = iz[n] - 1;
            const double x0 = t.x[0][a], y0 = t.y[0][bb], z0 = t.z[0][cc];
            const double x1 = t.x[1][a], y1 = t.y[1][bb], z1 = t.z[1][cc];
            f[0][n] += l1 * x1 * y0 * z0;
            f[1][n] += l1 * x0 * y1 * z0;
            f[2][n] += l1 * x0 * y0 * z1;
            if (order < 2) continue;
            f[3][n] += l2 * t.x[2][a] * y0 * z0;
            f[4][n] += l2 * x0 * t.y[2][bb] * z0;
            f[5][n] += l2 * x0 * y0 * t.z[2][cc];
            f[6][n] += l2 * x1 * y1 * z0;
            f[7][n] += l2 * x1 * y0 * z1;
            f[8][n] += l2 * x0 * y1 * z1;
        }
    }
    for (int n = 0; n < count; ++n) {
        // The 1/aa is what remains of the three Jacobians (aa + b)^(-3/2) after changing to the
        // Rys variable, which is why fill_tables was given a scale of 1.
        const double q = kFourOverSqrtPi / aa * d[n];
        for (int k = 0; k < 3; ++k) work[n + k * count] += q * f[k][n];
        // 4/sqrt(pi) times the integral of u^2 exp(-u^2 r^2) over positive u is 1/r^3; with u^4
        // and the extra 2/3 it is 1/r^5. The first three components thus stand for x/r^3, the
        // others for products such as xy/r^5, with no trace taken out.
        for (int k = 3; k < ncomp; ++k) work[n + k * count] += (2.0 / 3.0) * q * f[k][n];
    }
}

int prcalc_components(const Word8& what, int order) {
    if (what == "ELDEN") return 1;
    if (what == "ELFLD") return order == 1 ? 3 : order == 2 ? 9 : 0;
    // Counts are cumulative over the orders: 3, 3 + 6 = 9 and 9 + 10 = 19.
    if (what == "ELMOM") return order == 1 ? 3 : order == 2 ? 9 : order == 3 ? 19 : 0;
    return 0;
}

void prcalc_order(const Word8& what, int order, double* prop, double* work, int nprp, int64_t l2, int distributed,
                  const uint8_t* want) {
    const bool elden = what == "ELDEN", elfld = what == "ELFLD", elmom = what == "ELMOM";
    // A wrong count would make the kernels write past work or leave matrices unfilled, so it stops
    // the run. An unknown word passes this test, reaches no kernel and leaves zeros for the pairs
    // visited.
    if ((elden || elfld || elmom) && nprp != prcalc_components(what, order)) {
        if (PAR.maswrk)
            fwrite(6, "(1X,'PRCALC: ',A8,' OF ORDER',I3,' DOES NOT HAVE',I4,' COMPONENTS')", what, order, nprp);
        abrt();
    }
    // ITOL is a power of ten and 2.30258 is ln 10: an ITOL of 20 drops primitive pairs whose
    // exponent exceeds about 46.05, that is, whose prefactor is below 1e-20.
    const double tol = OUTPUT.itol * 2.30258;
    const std::array<double, 3>& cpt = XYZPRP.c;
    // Pairs belonging to other processes must be zero for the caller's sum to be right. With
    // distributed set, pairs excluded by want therefore end up zero too.
    if (distributed)
        for (int64_t k = 0; k < int64_t(nprp) * l2; ++k) prop[k] = 0;

    int32_t ix[kMaxPair], iy[kMaxPair], iz[kMaxPair];
    int32_t pa[kMaxPair], pb[kMaxPair];
    double dprod[kMaxPair];
    double ni[28], nj[28];
    int64_t pair = -1;
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const std::array<double, 3>& a = INFOA.c[NSHEL.katom[ii]];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        // kloc is the shell's first basis function, so loci + ca is the 1-based function number of
        // component ca.
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loci = NSHEL.kloc[ii] - mini;
        const int lit = NSHEL.ktype[ii];
        for (int jj = 1; jj <= ii; ++jj) {
            // Counted before either skip, so the number stays ii (ii - 1) / 2 + jj - 1 and indexes
            // want correctly: ii = 3, jj = 2 is pair 4.
            ++pair;
            // Deals the pairs out in turn: with 4 processes, process 1 takes pairs 3, 7, 11 and so
            // on.
            if (distributed && (pair + PAR.me) % PAR.nproc != 0) continue;
            if (want && !want[pair]) continue;
            const std::array<double, 3>& b = INFOA.c[NSHEL.katom[jj]];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], locj = NSHEL.kloc[jj] - minj;
            const int ljt = NSHEL.ktype[jj];
            const bool same = ii == jj;
            const int count = pair_components(mini, maxi, minj, maxj, same, ix, iy, iz, pa, pb);
            // Only the pair's own components are summed into and copied out.
            std::fill(work, work + int64_t(count) * nprp, 0.0);
            for (int ca = mini; ca <= maxi; ++ca) ni[ca - mini] = component_norm(ca);
            for (int cb = minj; cb <= maxj; ++cb) nj[cb - minj] = component_norm(cb);

            const double rab =
                (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            // The kernels read A and B from the shared record, so both must be in place before the
            // primitive loops.
            XYZORB.a = a;
            XYZORB.b = b;
            for (int g = i1; g <= i2; ++g) {
                const double ai = NSHEL.ex[g];
                // Within one shell only h <= g is visited; the exchanged primitives are folded
                // into the coefficient below.
                const int hlast = same ? g : j2;
                for (int h = j1; h <= hlast; ++h) {
                    const double aj = NSHEL.ex[h];
                    const double aa = ai + aj;
                    const double px = (ai * a[0] + aj * b[0]) / aa, py = (ai * a[1] + aj * b[1]) / aa,
                                 pz = (ai * a[2] + aj * b[2]) / aa;
                    // The product of two Gaussians is one Gaussian at P with exponent aa, damped
                    // by exp(-ai aj rab / aa). The damping is 1 when both shells share a centre.
                    double e = ai * aj * rab / aa;
                    if (elden) {
                        // For the density the product Gaussian is evaluated at C, so its decay
                        // from P joins the exponent and far points are screened out as well.
                        const double dx = px - cpt[0], dy = py - cpt[1], dz = pz - cpt[2];
                        e += aa * (dx * dx + dy * dy + dz * dz);
                    }
                    if (e > tol) continue;
                    const double f = std::exp(-e);
                    const bool twice = same && g != h;
                    for (int n = 0; n < count; ++n) {
                        const int ca = pa[n], cb = pb[n];
                        double c = component_coef(ca, g) * component_coef(cb, h);
                        // Within one shell the pair (h, g) is the same integral as (g, h).
                        if (twice) c += component_coef(ca, h) * component_coef(cb, g);
                        dprod[n] = f * c * ni[ca - mini] * nj[cb - minj];
                    }
                    if (elden)
                        intden(lit, ljt, count, ix, iy, iz, dprod, work);
                    else if (elfld)
                        intefl(lit, ljt, count, ix, iy, iz, dprod, work, aa, px, py, pz, order);
                    else if (elmom)
                        intmom(lit, ljt, count, ix, iy, iz, dprod, work, aa, px, py, pz, order);
                }
            }

            for (int k = 0; k < nprp; ++k) {
                double* dst = prop + int64_t(k) * l2;
                const double* src = work + int64_t(k) * count;
                for (int n = 0; n < count; ++n) {
                    // Row p and column q address a packed lower triangle: p = 3, q = 2 lands at 3
                    // + 2 - 1 = 4. This relies on p >= q, that is, on later shells holding later
                    // functions. The value is stored, not added, as work already holds the full
                    // contraction.
                    const int64_t p = loci + pa[n], q = locj + pb[n];
                    dst[p * (p - 1) / 2 + q - 1] = src[n];
                }
            }
        }
    }
}

void prcalc_field_points(int np, const std::array<double, 3>* pts, double* const* prop, int64_t l2,
                         const uint8_t* want) {
    if (np <= 0) return;
    const double tol = OUTPUT.itol * 2.30258;
    // intefl takes its point from XYZPRP, which the loop over points overwrites, so the caller's
    // point is kept for restoring at the end.
    const std::array<double, 3> keep = XYZPRP.c;
    int32_t ix[kMaxPair], iy[kMaxPair], iz[kMaxPair];
    int32_t pa[kMaxPair], pb[kMaxPair];
    double dprod[kMaxPair];
    double ni[28], nj[28];
    std::vector<double> work;
    int64_t pair = -1;
    for (int ii = 1; ii <= NSHEL.nshell; ++ii) {
        const std::array<double, 3>& a = INFOA.c[NSHEL.katom[ii]];
        const int i1 = NSHEL.kstart[ii], i2 = i1 + NSHEL.kng[ii] - 1;
        const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], loci = NSHEL.kloc[ii] - mini;
        const int lit = NSHEL.ktype[ii];
        for (int jj = 1; jj <= ii; ++jj) {
            ++pair;
            if (want && !want[pair]) continue;
            const std::array<double, 3>& b = INFOA.c[NSHEL.katom[jj]];
            const int j1 = NSHEL.kstart[jj], j2 = j1 + NSHEL.kng[jj] - 1;
            const int minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj], locj = NSHEL.kloc[jj] - minj;
            const int ljt = NSHEL.ktype[jj];
            const bool same = ii == jj;
            const int count = pair_components(mini, maxi, minj, maxj, same, ix, iy, iz, pa, pb);
            const size_t per = 3 * size_t(count);
            // One block of 3 * count sums per point, zeroed for each shell pair. The vector keeps
            // its capacity, so it reallocates only when a larger pair turns up.
            work.assign(per * size_t(np), 0.0);
            for (int ca = mini; ca <= maxi; ++ca) ni[ca - mini] = component_norm(ca);
            for (int cb = minj; cb <= maxj; ++cb) nj[cb - minj] = component_norm(cb);
            const double rab =
                (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            XYZORB.a = a;
            XYZORB.b = b;
            for (int g = i1; g <= i2; ++g) {
                const double ai = NSHEL.ex[g];
                const int hlast = same ? g : j2;
                for (int h = j1; h <= hlast; ++h) {
                    const double aj = NSHEL.ex[h];
                    const double aa = ai + aj;
                    const double px = (ai * a[0] + aj * b[0]) / aa, py = (ai * a[1] + aj * b[1]) / aa,
                                 pz = (ai * a[2] + aj * b[2]) / aa;
                    const double e = ai * aj * rab / aa;
                    // This exponent does not involve the field point, so one test drops the
                    // primitive pair for all points at once.
                    if (e > tol) continue;
                    const double f = std::exp(-e);
                    const bool twice = same && g != h;
                    for (int n = 0; n < count; ++n) {
                        const int ca = pa[n], cb = pb[n];
                        double c = component_coef(ca, g) * component_coef(cb, h);
                        if (twice) c += component_coef(ca, h) * component_coef(cb, g);
                        dprod[n] = f * c * ni[ca - mini] * nj[cb - minj];
                    }
                    // dprod is the same for every point; only the Rys roots and the
                    // one-dimensional tables are redone, inside intefl.
                    for (int k = 0; k < np; ++k) {
                        XYZPRP.c = pts[k];
                        intefl(lit, ljt, count, ix, iy, iz, dprod, work.data() + per * size_t(k), aa, px, py, pz, 1);
                    }
                }
            }
            // Component c of point k starts at k * 3 * count + c * count in work: for count = 6,
            // the z sums of point 1 start at 18 + 12 = 30.
            for (int k = 0; k < np; ++k)
                for (int c = 0; c < 3; ++c) {
                    double* dst = prop[k] + int64_t(c) * l2;
                    const double* src = work.data() + per * size_t(k) + size_t(c) * count;
                    for (int n = 0; n < count; ++n) {
                        const int64_t p = loci + pa[n], q = locj + pb[n];
                        dst[p * (p - 1) / 2 + q - 1] = src[n];
                    }
                }
        }
    }
    XYZPRP.c = keep;
}

}  // namespace korvid
