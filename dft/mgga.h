// Meta-GGA point kernels of the M05, VS98 and M06 families. Each takes the spin densities, their
// squared gradients and gradient vectors, the point weight and the Cartesian parts of the orbital
// derivative sums T (twice the kinetic-energy density), and adds: the weighted energy into e, and
// the unweighted partials d e/d rho, 2 (d e/d gamma) grad rho and d e/d T into the spin sums. In
// closed-shell mode (rks = 1) the beta inputs are taken equal to the alpha ones and only the alpha
// sums are touched; with neither flag set nothing is added.
#pragma once

namespace korvid {

struct MggaArgs {
    int rks = 0, uks = 0;
    double ra = 0, rb = 0, gaa = 0, gbb = 0;
    const double* dra = nullptr;  // grad rho_alpha (3)
    const double* drb = nullptr;
    double w = 0;
    double* e = nullptr;  // energy sum
    double* vra = nullptr;
    double* vga = nullptr;  // 3
    double* vta = nullptr;
    double* vrb = nullptr;
    double* vgb = nullptr;  // 3
    double* vtb = nullptr;
    const double* ta = nullptr;  // x, y, z parts of T_alpha
    const double* tb = nullptr;
};

void m05xf(const MggaArgs& a, int set);
void m05cf(const MggaArgs& a, int set);
void vs98xf(const MggaArgs& a, int index);
void vs98cf(const MggaArgs& a, int index);
void m06xf(const MggaArgs& a, int index);
void m06cf(const MggaArgs& a, int index);
// The exchange and correlation pieces of one family (11 M05, 12 VS98, 13 M06: the exchange and
// correlation ids of the dispatcher), each with its parameter set and its own arguments (their
// energy sums differ), with the same results as the exchange call followed by the correlation
// call; the point's powers of the densities are formed once for both.
void mggaxcf(int family, const MggaArgs& ax, int xset, const MggaArgs& ac, int cset);

// One block's density sums from a factored density sum_i l_i v_i v_i^T: u holds, for each of the
// nv vectors, ld = 4 np words (its values at the np points, then the x, y and z derivatives).
// Adds rho += l u^2, grad rho += 2 l u grad u and T_d += l (d_d u)^2 into rho, g[0..2] and t
// (three rows of np), vector after vector.
void tau_block_sums(const double* u, int np, int nv, const double* l, double* rho, double* const g[3], double* t);

// The uniform-gas correlation per electron eps_c(rs, zeta) with its two partials.
void lsdac(double rs, double zeta, double& ec, double& dec_drs, double& dec_dz);
// The VS98 form h(x2, z) with its partials, from X = x2/g, Z = z/g and g = 1 + alpha (x2 + z).
void gvt4(double& h, double& dhdx, double& dhdz, double X, double Z, double g, double alpha_x, double alpha_z,
          const double d[6]);

}  // namespace korvid
