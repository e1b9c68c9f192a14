// Working data of the rotated-axis s, p, L engine shared by its hand-written frame and its
// generated class code: the bra primitive pairs of the quartet, the ket primitive pair in work,
// and the Boys values of one primitive quartet.
#pragma once
#include <cmath>
#include <cstdint>

#include "integrals/boys.h"
#include "integrals/genr70.h"

namespace korvid {

// F_0..F_m at T in extended precision (tests of the engines against the tables' own error).
void boys_reference(double t, int m, double* f);

namespace g70 {

// Bra primitive pairs of the quartet, index k = i * NG2 + j. w1..w3 are the weights of the s
// parts as ratios to the base weight wb (see genr70.cpp), so one pass serves every part.
struct G70Bra {
    int n = 0;
    double zeta[900], h[900], paz[900], pbz[900], wb[900], w1[900], w2[900], w3[900];
    int32_t flag[900];
};

// Ket primitive pair in work, in the local frame.
struct G70Ket {
    double eta, reta;      // c + d and its reciprocal
    double qz, qperp2;     // Qz and Qx^2 + Qy^2
    double qx, cy;         // Qx and the shared y of C, D, Q
    double kappa, lambda;  // c/eta, d/eta
    double j[4];           // ss, sp, ps, pp coefficient products times exp(-cd|CD|^2/eta)/eta
    int32_t flag;          // 0 full, 1 small
    int32_t att;           // attenuated operator on
    double mu2;            // its mu^2
};

// G_m = F_m(T) (2 rho)^m wb / sqrt(zeta + eta) of bra pair k with the ket pair, m = 0..M, and the
// local z separation dz = Pz - Qz. With the attenuated operator rho becomes rho mu^2/(rho + mu^2)
// and every G_m takes the factor sqrt(rho'/rho). Always inlined: the bra loops keep G_m in registers.
template <BoysSource S, int M>
[[gnu::always_inline]] inline void g70_boys(const G70Bra& b, int k, const G70Ket& q, double* gm, double& dz) {
    const double zeta = b.zeta[k], sum = zeta + q.eta;
    const double rsum = 1.0 / sum;
    double rho = zeta * q.eta * rsum;
    double pre = b.wb[k] * std::sqrt(rsum);
    if (q.att) {
        const double r2 = rho * q.mu2 / (rho + q.mu2);
        pre *= std::sqrt(r2 / rho);
        rho = r2;
    }
    dz = b.paz[k] - q.qz;
    const double t = rho * (dz * dz + q.qperp2);
    if constexpr (S == BoysSource::table)
        fmt_values(t, M, gm);
    else
        boys_reference(t, M, gm);
    gm[0] *= pre;
    const double r2 = 2.0 * rho;
    double f = pre;
    for (int m = 1; m <= M; ++m) {
        f *= r2;
        gm[m] *= f;
    }
}

}  // namespace g70
}  // namespace korvid
