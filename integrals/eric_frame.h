// What every ERIC class kernel shares: the quartet's primitive and pair data in kernel order
// (ERIPRM, filled by eric) and the per-primitive-quartet frame (R = Q - P and the scaled Boys
// values G_m = QF BRAFAC KETFAC (2 rho)^m F_m(T) / sqrt(zeta + eta)), and the two-lane form of
// the frame the contracted kernels' innermost loop runs on.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "integrals/boys.h"
#include "integrals/genr70.h"
#include "integrals/genr70_ctx.h"
#include "integrals/rys2e.h"

namespace korvid {

// Exponents of the quartet's primitives, positions 1..4 at offsets 0, 30, 60, 90; pair data per
// pair slot (bra: position 2 outer, position 1 inner; ket: position 4 outer, 3 inner).
struct Eriprm {
    std::array<double, 120> exps{};
    std::array<double, 900> px{}, py{}, pz{};
    std::array<double, 900> qx{}, qy{}, qz{};
    std::array<double, 900> brafac{}, ketfac{};
    std::array<double, 900> brahalf{}, kethalf{};
};
inline Eriprm ERIPRM;

// The table look-ups of fmt_values (block B's highest order, and exp(-T)) with the same operations,
// inlined into the kernels.
[[gnu::always_inline]] inline double eric_poly(const double* c, double x) {
    return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4])));
}
template <int B>
[[gnu::always_inline]] inline double eric_table(double t) {
    const double x = FMTTBL.finc[B] * t;
    const int n = int(x + 0.5);
    return eric_poly(&FMTTBL.fgrid[(size_t(B) * FMT_POINTS + n) * 5], x);
}
[[gnu::always_inline]] inline double eric_exp_table(double t) {
    const double x = FMTTBL.xinc * t;
    const int n = int(x + 0.5);
    return eric_poly(&FMTTBL.xgrid[size_t(n) * 5], x);
}

// F_0..F_M at T as fmt_values gives them (the same operations in the same order), with the
// table branch laid out for the kernel's M and inlined; off the table fmt_values itself.
template <int M>
[[gnu::always_inline]] inline void eric_fmt(double t, double* f) {
    if (!(t <= FMTTBL.tmax)) {
        fmt_values(t, M, f);
        return;
    }
    constexpr int block = M <= 4 ? M : (M <= 8 ? 5 : (M <= 12 ? 6 : 7));
    constexpr int top = M <= 4 ? M : FMT_ORDER[block];
    double ftop = eric_table<block>(t);
    if constexpr (top == M) f[M] = ftop;
    if constexpr (M > 0) {
        const double e = eric_exp_table(t), t2 = 2.0 * t;
#pragma GCC unroll 16
        for (int k = top - 1; k >= 0; --k) {
            ftop = (t2 * ftop + e) * FMTTBL.recodd[size_t(k)];
            if (k <= M) f[k] = ftop;
        }
    }
}

// One primitive quartet of a kernel needing G_0..G_M.
template <int M>
struct EricFrame {
    double qf, mu2;
    int att;
    bool exact;
    double eta = 0, ketfac = 0, qx = 0, qy = 0, qz = 0;
    double x = 0, y = 0, z = 0;  // R = Q - P
    double g[M + 1];

    EricFrame() : qf(SHLNOS.qq4), mu2(0), att(0), exact(BOYS_SOURCE == BoysSource::reference) { nlrc_state(att, mu2); }
    // Both are inlined into the kernels' primitive loops, also where a kernel calls them twice.
    [[gnu::always_inline]] void ket(int k, int l, int slot) {
        eta = ERIPRM.exps[size_t(60 + k)] + ERIPRM.exps[size_t(90 + l)];
        ketfac = qf * ERIPRM.ketfac[size_t(slot)];
        qx = ERIPRM.qx[size_t(slot)];
        qy = ERIPRM.qy[size_t(slot)];
        qz = ERIPRM.qz[size_t(slot)];
    }
    [[gnu::always_inline]] void quartet(int i, int j, int slot) {
        const double zeta = ERIPRM.exps[size_t(i)] + ERIPRM.exps[size_t(30 + j)];
        const double rsum = 1.0 / (zeta + eta);
        double rho = zeta * eta * rsum;
        double pre = ketfac * ERIPRM.brafac[size_t(slot)] * std::sqrt(rsum);
        if (att) {
            const double r2 = rho * mu2 / (rho + mu2);
            pre *= std::sqrt(r2 / rho);
            rho = r2;
        }
        x = qx - ERIPRM.px[size_t(slot)];
        y = qy - ERIPRM.py[size_t(slot)];
        z = qz - ERIPRM.pz[size_t(slot)];
        const double t = rho * (x * x + y * y + z * z);
        if (exact)
            boys_reference(t, M, g);
        else
            eric_fmt<M>(t, g);
        g[0] *= pre;
        if constexpr (M > 0) {
            const double r2 = 2.0 * rho;
            double f = pre;
#pragma GCC unroll 16
            for (int m = 1; m <= M; ++m) {
                f *= r2;
                g[m] *= f;
            }
        }
    }
};

// Two doubles operated on together (one SSE2 register), and four (one AVX register).
using EricV2 = double __attribute__((vector_size(16)));
using EricV2i = long long __attribute__((vector_size(16)));
using EricV4 = double __attribute__((vector_size(32)));
using EricV4i = long long __attribute__((vector_size(32)));

// The vector of W lanes.
template <int W>
struct EricVecOf;
template <>
struct EricVecOf<2> {
    using type = EricV2;
};
template <>
struct EricVecOf<4> {
    using type = EricV4;
};

// Two neighbouring sums s[0], s[1] in one register: lane 0 of a, then its lane 1, added to s[0],
// and those of b to s[1] (each sum the one of adding the lanes one by one).
[[gnu::always_inline]] inline void eric_add_lanes(double* s, EricV2 a, EricV2 b) {
    EricV2 v;
    std::memcpy(&v, s, sizeof v);
    v += __builtin_shuffle(a, b, EricV2i{0, 2});
    v += __builtin_shuffle(a, b, EricV2i{1, 3});
    std::memcpy(s, &v, sizeof v);
}

// Two primitive quartets of one ket pair and bra primitives i, i + 1 of shell 2's primitive j,
// one per lane: R, G_0..G_M and 1/(2 zeta), each lane with the operations of EricFrame::quartet
// in the same order. When both arguments lie on the table the two Boys evaluations run together
// (same look-up, quartic and downward recursion per lane). A lane beyond the bra pair count ni
// or with a screened bra pair holds zeros, so that it adds nothing to the sums. With W = 4
// (fill_quartets only) four primitive quartets run side by side the same way.
template <int M, int W = 2>
struct EricLanes {
    using V = typename EricVecOf<W>::type;
    V x, y, z, h, g[M + 1];
    // False when neither lane holds a primitive quartet.
    [[gnu::always_inline]] bool fill(const EricFrame<M>& fr, int i, int ni, int j, int slot) {
        double t[2], pre[2], rho[2];
        bool live[2];
        for (int c = 0; c < 2; ++c) {
            const size_t s = size_t(slot + c);
            live[c] = i + c < ni && std::fabs(ERIPRM.brafac[s]) > 1e-13;
            if (live[c])
                lane(c, ERIPRM.exps[size_t(i + c)] + ERIPRM.exps[size_t(30 + j)], fr.eta, fr.ketfac, fr, s, fr.qx,
                     fr.qy, fr.qz, t, pre, rho);
            else
                clear(c, t, pre, rho);
        }
        if (!live[0] && !live[1]) return false;
        finish(fr, t, pre, rho);
        return true;
    }
    // Bra primitive 0 of shell 1 with primitives ja and jb of shell 2 (bra pair slots ja, jb) and
    // the ket pair of fr; jb < 0 leaves the second lane empty. The callers have screened both bra
    // pairs.
    [[gnu::always_inline]] void fill_bras(const EricFrame<M>& fr, int ja, int jb) {
        double t[2], pre[2], rho[2];
        const int js[2] = {ja, jb};
        for (int c = 0; c < 2; ++c) {
            if (js[c] >= 0)
                lane(c, ERIPRM.exps[0] + ERIPRM.exps[size_t(30 + js[c])], fr.eta, fr.ketfac, fr, size_t(js[c]),
                     fr.qx, fr.qy, fr.qz, t, pre, rho);
            else
                clear(c, t, pre, rho);
        }
        finish(fr, t, pre, rho);
    }
    // The one bra pair with ket primitive 0 of shell 3 and primitives la and lb of shell 4 (ket
    // pair slots la, lb), each lane with the operations of EricFrame::ket for its ket pair; lb < 0
    // leaves the second lane empty. The callers have screened the pairs.
    [[gnu::always_inline]] void fill_kets(const EricFrame<M>& fr, int la, int lb) {
        double t[2], pre[2], rho[2];
        const int ls[2] = {la, lb};
        for (int c = 0; c < 2; ++c) {
            if (ls[c] >= 0) {
                const size_t k = size_t(ls[c]);
                const double eta = ERIPRM.exps[60] + ERIPRM.exps[90 + k];
                const double ketfac = fr.qf * ERIPRM.ketfac[k];
                lane(c, ERIPRM.exps[0] + ERIPRM.exps[30], eta, ketfac, fr, 0, ERIPRM.qx[k], ERIPRM.qy[k], ERIPRM.qz[k],
                     t, pre, rho);
            } else {
                clear(c, t, pre, rho);
            }
        }
        finish(fr, t, pre, rho);
    }

    // Primitive quartets of any bra and ket pairs, one per lane: lane c of bra primitives i[c],
    // j[c] (pair slot b[c]) and ket primitives k[c], l[c] (slot s[c]), with the operations of
    // EricFrame::ket and EricFrame::quartet; the lanes from live on (at least one is live) stay
    // empty. The callers have screened the pairs.
    [[gnu::always_inline]] void fill_quartets(const EricFrame<M>& fr, const int* i, const int* j, const int* b,
                                              const int* k, const int* l, const int* s, int live) {
        double t[W], pre[W], rho[W];
        for (int c = 0; c < W; ++c) {
            if (c == 0 || c < live) {
                const size_t ks = size_t(s[c]);
                const double eta = ERIPRM.exps[size_t(60 + k[c])] + ERIPRM.exps[size_t(90 + l[c])];
                const double ketfac = fr.qf * ERIPRM.ketfac[ks];
                lane(c, ERIPRM.exps[size_t(i[c])] + ERIPRM.exps[size_t(30 + j[c])], eta, ketfac, fr, size_t(b[c]),
                     ERIPRM.qx[ks], ERIPRM.qy[ks], ERIPRM.qz[ks], t, pre, rho);
            } else {
                clear(c, t, pre, rho);
            }
        }
        finish(fr, t, pre, rho);
    }

  private:
    // The lanes p[0], .., p[W - 1] (gather), or word n of each lane's row (gather_rows), in one
    // vector written at once (no lane-by-lane stores for a wide load to read back).
    [[gnu::always_inline]] static void gather(V& v, const double* p) {
        if constexpr (W == 2)
            v = V{p[0], p[1]};
        else
            v = V{p[0], p[1], p[2], p[3]};
    }
    [[gnu::always_inline]] static void gather_rows(V& v, const double* const* q, int n) {
        if constexpr (W == 2)
            v = V{q[0][n], q[1][n]};
        else
            v = V{q[0][n], q[1][n], q[2][n], q[3][n]};
    }
    // Lane c of bra pair slot s with the ket pair (eta, ketfac, Q): the operations of
    // EricFrame::quartet.
    [[gnu::always_inline]] void lane(int c, double zeta, double eta, double ketfac, const EricFrame<M>& fr, size_t s,
                                     double qx, double qy, double qz, double* t, double* pre, double* rho) {
        const double rsum = 1.0 / (zeta + eta);
        double r = zeta * eta * rsum;
        double p = ketfac * ERIPRM.brafac[s] * std::sqrt(rsum);
        if (fr.att) {
            const double r2 = r * fr.mu2 / (r + fr.mu2);
            p *= std::sqrt(r2 / r);
            r = r2;
        }
        const double rx = qx - ERIPRM.px[s], ry = qy - ERIPRM.py[s], rz = qz - ERIPRM.pz[s];
        x[c] = rx;
        y[c] = ry;
        z[c] = rz;
        h[c] = ERIPRM.brahalf[s];
        t[c] = r * (rx * rx + ry * ry + rz * rz);
        pre[c] = p;
        rho[c] = r;
    }
    [[gnu::always_inline]] void clear(int c, double* t, double* pre, double* rho) {
        x[c] = y[c] = z[c] = h[c] = 0.0;
        t[c] = pre[c] = rho[c] = 0.0;
    }
    // G_0..G_M of every lane from T, the prefactors and rho.
    [[gnu::always_inline]] void finish(const EricFrame<M>& fr, const double* t, const double* pre, const double* rho) {
        bool table = !fr.exact;
        for (int c = 0; c < W; ++c) table = table && t[c] <= FMTTBL.tmax;
        if (table) {
            constexpr int block = M <= 4 ? M : (M <= 8 ? 5 : (M <= 12 ? 6 : 7));
            constexpr int top = M <= 4 ? M : FMT_ORDER[block];
            V tv;
            gather(tv, t);
            // The quartic of each lane's grid point (its five coefficients from row + 5 n).
            auto quartic = [](const double* row, const V& v, V& out) {
                const double* q[W];
                for (int c = 0; c < W; ++c) q[c] = row + size_t(int(v[c] + 0.5)) * 5;
                V k0, k1, k2, k3, k4;
                gather_rows(k0, q, 0);
                gather_rows(k1, q, 1);
                gather_rows(k2, q, 2);
                gather_rows(k3, q, 3);
                gather_rows(k4, q, 4);
                out = k0 + v * (k1 + v * (k2 + v * (k3 + v * k4)));
            };
            const V xf = FMTTBL.finc[block] * tv;
            V ftop;
            quartic(&FMTTBL.fgrid[size_t(block) * FMT_POINTS * 5], xf, ftop);
            if constexpr (top == M) g[M] = ftop;
            if constexpr (M > 0) {
                const V xe = FMTTBL.xinc * tv;
                V e;
                quartic(FMTTBL.xgrid.data(), xe, e);
                const V t2 = 2.0 * tv;
                for (int k = top - 1; k >= 0; --k) {
                    ftop = (t2 * ftop + e) * FMTTBL.recodd[size_t(k)];
                    if (k <= M) g[k] = ftop;
                }
            }
        } else {
            double f[M + 1];
            for (int c = 0; c < W; ++c) {
                if (fr.exact)
                    boys_reference(t[c], M, f);
                else
                    fmt_values(t[c], M, f);
                for (int m = 0; m <= M; ++m) g[m][c] = f[m];
            }
        }
        V pv;
        gather(pv, pre);
        g[0] *= pv;
        if constexpr (M > 0) {
            V r2;
            gather(r2, rho);
            r2 = 2.0 * r2;
            V f = pv;
            for (int m = 1; m <= M; ++m) {
                f *= r2;
                g[m] *= f;
            }
        }
    }
};

}  // namespace korvid
