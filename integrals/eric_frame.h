// What every ERIC class kernel shares: the quartet's primitive and pair data in kernel order
// (ERIPRM, filled by eric) and the per-primitive-quartet frame (R = Q - P and the scaled Boys
// values G_m = QF BRAFAC KETFAC (2 rho)^m F_m(T) / sqrt(zeta + eta)), and the two-lane form of
// the frame the contracted kernels' innermost loop runs on.
#pragma once
#include <array>
#include <cmath>

#include "integrals/boys.h"
#include "integrals/genr70.h"
#include "integrals/genr70_ctx.h"
#include "integrals/rys2e.h"

namespace korvid {

// Primitive data of the quartet in work, positions 1..4 at offsets 0, 30, 60, 90; pair data per
// pair slot (bra: position 2 outer, position 1 inner; ket: position 4 outer, 3 inner).
struct Eriprm {
    std::array<double, 120> exps{};
    std::array<double, 120> coefs{};
    std::array<double, 900> px{}, py{}, pz{};
    std::array<double, 900> qx{}, qy{}, qz{};
    std::array<double, 900> brafac{}, ketfac{};
    std::array<double, 900> brahalf{}, braroot{}, ketroot{}, kethalf{};
};
inline Eriprm ERIPRM;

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
            fmt_values(t, M, g);
        g[0] *= pre;
        if constexpr (M > 0) {
            const double r2 = 2.0 * rho;
            double f = pre;
            for (int m = 1; m <= M; ++m) {
                f *= r2;
                g[m] *= f;
            }
        }
    }
};

// Two doubles operated on together (one SSE2 register).
using EricV2 = double __attribute__((vector_size(16)));

// Two primitive quartets of one ket pair and bra primitives i, i + 1 of shell 2's primitive j,
// one per lane: R, G_0..G_M and 1/(2 zeta). A lane beyond the bra pair count ni or with a
// screened bra pair holds zeros, so that it adds nothing to the sums.
template <int M>
struct EricLanes {
    EricV2 x, y, z, h, g[M + 1];
    // False when neither lane holds a primitive quartet.
    [[gnu::always_inline]] bool fill(EricFrame<M>& fr, int i, int ni, int j, int slot) {
        bool any = false;
        for (int c = 0; c < 2; ++c) {
            const size_t s = size_t(slot + c);
            if (i + c < ni && std::fabs(ERIPRM.brafac[s]) > 1e-13) {
                fr.quartet(i + c, j, slot + c);
                x[c] = fr.x;
                y[c] = fr.y;
                z[c] = fr.z;
                h[c] = ERIPRM.brahalf[s];
                for (int m = 0; m <= M; ++m) g[m][c] = fr.g[m];
                any = true;
            } else {
                x[c] = y[c] = z[c] = h[c] = 0.0;
                for (int m = 0; m <= M; ++m) g[m][c] = 0.0;
            }
        }
        return any;
    }
};

}  // namespace korvid
