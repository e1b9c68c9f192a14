// Second-model fragment terms: the overlap, kinetic and multipole-potential integrals over the
// fragments' basis sets, the exchange repulsion between fragments (with open shells by occupation
// cases) and with the QM region, and the charge transfer between closed-shell fragments.
#include "efp/efp2.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/energy.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tables.h"
#include "efp/efp.h"
#include "integrals/integrals.h"
#include "integrals/prcalc.h"
#include "properties/local.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr double kTwoOverRootPi = 1.1283791670955126;  // 2 / sqrt(pi)

// The first placed index (from 0) of fragment f's basis centres, LMOs, canonical columns.
int centre_offset(int f) {
    // Basis centres are counted per type, localized orbitals per fragment. The result is
    // zero-based, so callers add 1 for the one-based placed arrays but use the offset directly for
    // columns of a coefficient matrix.
    int n = 0;
    for (int g = 1; g < f; ++g) n += EFPBAS.n_ao_centers[FRGTYP.frag_type[g]];
    return n;
}
int lmo_offset(int f) {
    int n = 0;
    for (int g = 1; g < f; ++g) n += PAULMO.n_lmo[g];
    return n;
}
int canon_offset(int f) {
    int n = 0;
    for (int g = 1; g < f; ++g) n += EFPCMO.n_ao[FRGTYP.frag_type[g]];
    return n;
}

// Coefficient of primitive p of a shell set for component c.
double coef(const EfpShells& b, int c, int p) {
    // Components are numbered through all shells: 1 is s, 2 to 4 p, 5 to 10 d, 11 to 20 f and from
    // 21 on g. The number alone picks the coefficient array, so a shell that spans s and p takes
    // the right one for each component.
    if (c == 1) return b.cs[p];
    if (c <= 4) return b.cp[p];
    if (c <= 10) return b.cd[p];
    if (c <= 20) return b.cf[p];
    return b.cg[p];
}

// katom is one-based while xyz holds three values per centre from 0. The result points into the
// caller's coordinates, so a later shift of those is seen through it.
const double* centre(const EfpShells& b, int shell) { return b.xyz + 3 * (b.katom[shell] - 1); }

// Components of a shell with their powers, coefficient-free.
struct Comp {
    int lx, ly, lz;
    double norm;
};

// Lists components kmin to kmax in order, so position m in out is component kmin + m; the integral
// loops depend on this to find the coefficient. The list is cleared first, which lets callers
// reuse one vector for many shells.
void shell_components(const EfpShells& b, int sh, std::vector<Comp>& out) {
    out.clear();
    for (int c = b.kmin[sh]; c <= b.kmax[sh]; ++c) {
        const CartPow& p = cart_powers(c);
        out.push_back({p.lx, p.ly, p.lz, component_norm(c)});
    }
}

// One-dimensional factors of a primitive pair, X[axis][a][b], through stvint, times scale.
struct OneD {
    // Powers run to 6 in the first function and to 8 in the second. The kinetic integrals ask for
    // two powers more than the second shell has, so that index needs the larger room.
    double v[3][7][9];
};

// stvint takes its input from the shared record STV, so t, x0, y0, z0 and both centres must be set
// before this call. ni and nj are the powers plus one: a = 0, b = 2 is asked for as 1, 3.
void one_d(OneD& x, int la, int lb, double scale) {
    for (int a = 0; a <= la; ++a)
        for (int b = 0; b <= lb; ++b) {
            STV.ni = a + 1;
            STV.nj = b + 1;
            stvint();
            x.v[0][a][b] = scale * STV.xint;
            x.v[1][a][b] = scale * STV.yint;
            x.v[2][a][b] = scale * STV.zint;
        }
}

// The one-dimensional sums of all powers a <= la, b <= lb at once, over one Gauss-Hermite rule
// of nodes x = x0 + t h: I0(a, b) = sum w (x - A)^a (x - B)^b, and with order >= 1 (2) the same
// with one (two) more factors (x - C). The rule is the one the highest power needs (exact for all
// lower ones).
void one_d_all(OneD& i0, OneD& i1, OneD& i2, int la, int lb, int order, double t, const double* x0,
               const double* a, const double* b, const double* c) {
    // The tables are made on first use; a zero first weight means they are not filled yet.
    if (WERMIT.w[1] == 0) sethermite();
    // An n-point rule is exact to degree 2n - 1. For la = 2, lb = 1, order = 2 the degree is 5 and
    // npts = 5 / 2 + 1 = 3, which is just enough.
    const int npts = (la + lb + order) / 2 + 1;
    // The rules lie one after another in one-based tables, so rule n starts after 1 + 2 + ... + (n
    // - 1) entries. The three-point rule starts at 3 * 2 / 2 + 1 = 4.
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    for (int d = 0; d < 3; ++d) {
        for (int p = 0; p <= la; ++p)
            for (int q = 0; q <= lb; ++q) i0.v[d][p][q] = i1.v[d][p][q] = i2.v[d][p][q] = 0;
        for (int k = 0; k < npts; ++k) {
            const double x = x0[d] + t * h[k];
            const double pa = x - a[d], pb = x - b[d], pc = x - c[d];
            // fa carries the weight times (x - A)^p and f multiplies on (x - B)^q, so each power
            // costs one product. The factor t from the change of variable is not included, unlike
            // in one_d, whose caller passes it as scale; the prefactors in multipole_potential
            // account for it.
            double fa = w[k];
            for (int p = 0; p <= la; ++p) {
                double f = fa;
                for (int q = 0; q <= lb; ++q) {
                    i0.v[d][p][q] += f;
                    if (order >= 1) i1.v[d][p][q] += f * pc;
                    if (order >= 2) i2.v[d][p][q] += f * pc * pc;
                    f *= pb;
                }
                fa *= pa;
            }
        }
    }
}

void set_stv_centres(const double* a, const double* b) {
    STV.xi = a[0], STV.yi = a[1], STV.zi = a[2];
    STV.xj = b[0], STV.yj = b[1], STV.zj = b[2];
}

// The overlap and kinetic blocks of every shell pair, rows of `row`, columns of `col`.
void overlap_kinetic(double* s, double* t, int ld, const EfpShells& col, const EfpShells& row) {
    // A zero itol is replaced by 20 in the shared record, so the value stays set for later
    // readers. tol is itol times ln 10: with 20 it is about 46.05, and primitive pairs whose
    // factor exp(-kappa) is below 1e-20 are dropped.
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double tol = OUTPUT.itol * 2.30258;
    std::vector<Comp> ci, cj;
    std::vector<double> bs, bt;
    OneD x;
    for (int ii = 1; ii <= row.nshell; ++ii) {
        const double* a = centre(row, ii);
        shell_components(row, ii, ci);
        const int li = row.ktype[ii] - 1;
        for (int jj = 1; jj <= col.nshell; ++jj) {
            const double* b = centre(col, jj);
            shell_components(col, jj, cj);
            const int lj = col.ktype[jj] - 1;
            const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            const size_t ni = ci.size(), nj = cj.size();
            // The block is summed over primitives locally, row component first, and copied out
            // once at the end. Both blocks are cleared for each shell pair because the vectors are
            // reused.
            bs.assign(ni * nj, 0.0);
            bt.assign(ni * nj, 0.0);
            for (int ip = row.kstart[ii]; ip < row.kstart[ii] + row.kng[ii]; ++ip) {
                const double al = row.ex[ip];
                for (int jp = col.kstart[jj]; jp < col.kstart[jj] + col.kng[jj]; ++jp) {
                    const double be = col.ex[jp];
                    const double p = al + be, kappa = al * be * r2 / p;
                    if (kappa > tol) continue;
                    const double pre = std::exp(-kappa), tp = std::sqrt(1 / p);
                    // The product of the two Gaussians is one Gaussian of exponent p at the
                    // weighted centre. These STV fields are the input of stvint, so they have to
                    // be in place before one_d runs.
                    STV.t = tp;
                    STV.x0 = (al * a[0] + be * b[0]) / p;
                    STV.y0 = (al * a[1] + be * b[1]) / p;
                    STV.z0 = (al * a[2] + be * b[2]) / p;
                    set_stv_centres(a, b);
                    // The second derivative raises the power in the column function by two, hence
                    // lj + 2. The scale tp is the factor from substituting x = x0 + t h on each
                    // axis.
                    one_d(x, li, lj + 2, tp);
                    // Two of the three parts of -1/2 d2/dx2 acting on (x - B)^pb exp(-be (x -
                    // B)^2): the one that raises the power by two and the one that lowers it by
                    // two. The latter vanishes for pb = 0 or 1, where its index would also be
                    // negative.
                    auto kin = [&](int ax, int pa, int pb) {
                        double k = -2 * be * be * x.v[ax][pa][pb + 2];
                        if (pb >= 2) k -= 0.5 * pb * (pb - 1) * x.v[ax][pa][pb - 2];
                        return k;
                    };
                    for (size_t m = 0; m < ni; ++m) {
                        const int cm = row.kmin[ii] + int(m);
                        const double da = pre * coef(row, cm, ip) * ci[m].norm;
                        for (size_t n = 0; n < nj; ++n) {
                            const int cn = col.kmin[jj] + int(n);
                            const double d = da * coef(col, cn, jp) * cj[n].norm;
                            const Comp& u = ci[m];
                            const Comp& w = cj[n];
                            const double xx = x.v[0][u.lx][w.lx], yy = x.v[1][u.ly][w.ly], zz = x.v[2][u.lz][w.lz];
                            const double sxyz = xx * yy * zz;
                            bs[m * nj + n] += d * sxyz;
                            // The part of the second derivative that keeps the power is be (2 l +
                            // 1) times the overlap on each axis. Summed over three axes this is be
                            // (2 lnu + 3): 3 be for an s function, 7 be for a d function.
                            const int lnu = w.lx + w.ly + w.lz;
                            bt[m * nj + n] += d * (kin(0, u.lx, w.lx) * yy * zz + xx * kin(1, u.ly, w.ly) * zz +
                                                   xx * yy * kin(2, u.lz, w.lz) + be * (2 * lnu + 3) * sxyz);
                        }
                    }
                }
            }
            for (size_t m = 0; m < ni; ++m) {
                const int mu = row.kloc[ii] + int(m);
                for (size_t n = 0; n < nj; ++n) {
                    const int nu = col.kloc[jj] + int(n);
                    // Assigned, not added: each shell pair owns its block and is visited once.
                    // kloc is one-based, and the cast keeps the column offset in 64 bits.
                    s[(mu - 1) + int64_t(ld) * (nu - 1)] = bs[m * nj + n];
                    t[(mu - 1) + int64_t(ld) * (nu - 1)] = bt[m * nj + n];
                }
            }
        }
    }
}

// Multipole-potential blocks of order `order` (0 charges, 1 dipoles, 2 quadrupoles).
void multipole_potential(int order, double* v, int sel, int ld, const EfpShells& col, const EfpShells& row,
                         int32_t* flags, double* quad) {
    const Frginf& fr = FRGINF;
    const int np = fr.total_mult_pts;
    // flags marks the multipole points that take part: sel = 0 takes all fragments, a positive sel
    // just that one, a negative sel all but that one. With three fragments, sel = -2 marks the
    // points of 1 and 3. The caller supplies one entry per multipole point.
    for (int p = 1; p <= np; ++p) flags[p - 1] = 0;
    for (int f = 1; f <= fr.nfrag; ++f) {
        const bool on = sel == 0 || (sel > 0 && f == sel) || (sel < 0 && f != -sel);
        if (!on) continue;
        for (int k = 0; k < fr.n_mult_pts[f]; ++k) flags[fr.first_mult_pt[f] + k - 1] = 1;
    }
    // Turns the stored second moments into traceless quadrupoles, six values per point in quad.
    // Moments (1, 0, 0) on the diagonal have trace 1 and become (1, -0.5, -0.5). The other orders
    // never read quad and may pass null.
    if (order == 2) {
        for (int p = 1; p <= np; ++p) {
            const auto& q = EFMULT.mult_quad[p];
            const double tr = q[0] + q[1] + q[2];
            double* th = quad + 6 * (p - 1);
            for (int a = 0; a < 3; ++a) th[a] = (3 * q[a] - tr) / 2;
            for (int a = 3; a < 6; ++a) th[a] = 1.5 * q[a];
        }
    }
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double tol = OUTPUT.itol * 2.30258;
    // The selected points, listed once.
    std::vector<int> chosen;
    for (int pt = 1; pt <= np; ++pt)
        if (flags[pt - 1] != 0) chosen.push_back(pt);
    std::vector<Comp> ci, cj;
    std::vector<double> blk, dpre;
    OneD x0, x1, x2;
    for (int ii = 1; ii <= row.nshell; ++ii) {
        const double* a = centre(row, ii);
        shell_components(row, ii, ci);
        const int li = row.ktype[ii] - 1;
        for (int jj = 1; jj <= col.nshell; ++jj) {
            const double* b = centre(col, jj);
            shell_components(col, jj, cj);
            const int lj = col.ktype[jj] - 1;
            const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            const size_t ni = ci.size(), nj = cj.size();
            blk.assign(ni * nj, 0.0);
            dpre.resize(ni * nj);
            // The number of Rys roots grows with the total power, including the extra factors of
            // the multipole. Two d shells with quadrupoles need (2 + 2 + 2) / 2 + 1 = 4.
            const int nroots = (li + lj + order) / 2 + 1;
            for (int ip = row.kstart[ii]; ip < row.kstart[ii] + row.kng[ii]; ++ip) {
                const double al = row.ex[ip];
                for (int jp = col.kstart[jj]; jp < col.kstart[jj] + col.kng[jj]; ++jp) {
                    const double be = col.ex[jp];
                    const double p = al + be, kappa = al * be * r2 / p;
                    if (kappa > tol) continue;
                    const double pre = std::exp(-kappa);
                    const double pc[3] = {(al * a[0] + be * b[0]) / p, (al * a[1] + be * b[1]) / p,
                                          (al * a[2] + be * b[2]) / p};
                    // Prefactor with both coefficients and component factors, per component pair.
                    for (size_t m = 0; m < ni; ++m) {
                        const double da = pre * coef(row, row.kmin[ii] + int(m), ip) * ci[m].norm;
                        for (size_t n = 0; n < nj; ++n)
                            dpre[m * nj + n] = da * coef(col, col.kmin[jj] + int(n), jp) * cj[n].norm;
                    }
                    for (const int pt : chosen) {
                        const auto& c = EFMULT.mult_xyz[pt];
                        const double q = EFMULT.mult_charge[pt][0] + EFMULT.mult_charge[pt][1];
                        const auto& mu = EFMULT.mult_dipole[pt];
                        const double* th = order == 2 ? quad + 6 * (pt - 1) : nullptr;
                        // The Rys argument is p times the squared distance from the product centre
                        // to the multipole point. The argument and the root count go in through
                        // the shared record ROOT, and the roots and weights come back there, so
                        // they must be used before the next call of rys_roots.
                        ROOT.xx = p * ((pc[0] - c[0]) * (pc[0] - c[0]) + (pc[1] - c[1]) * (pc[1] - c[1]) +
                                       (pc[2] - c[2]) * (pc[2] - c[2]));
                        ROOT.nroots = nroots;
                        rys_roots();
                        const double cc[3] = {c[0], c[1], c[2]};
                        for (int k = 1; k <= nroots; ++k) {
                            // At each root the potential acts as a Gaussian of exponent u at the
                            // multipole point. Combined with the pair's Gaussian it gives exponent
                            // p + u and the weighted centre xc, which splits the integral into x,
                            // y and z factors.
                            const double u = p * ROOT.u[k], wk = ROOT.w[k];
                            const double xc[3] = {(p * pc[0] + u * c[0]) / (p + u), (p * pc[1] + u * c[1]) / (p + u),
                                                  (p * pc[2] + u * c[2]) / (p + u)};
                            one_d_all(x0, x1, x2, li, lj, order, std::sqrt(1 / (p + u)), xc, a, b, cc);
                            for (size_t m = 0; m < ni; ++m) {
                                const Comp& g = ci[m];
                                for (size_t n = 0; n < nj; ++n) {
                                    const Comp& h = cj[n];
                                    const double X0 = x0.v[0][g.lx][h.lx], Y0 = x0.v[1][g.ly][h.ly],
                                                 Z0 = x0.v[2][g.lz][h.lz];
                                    double val = 0;
                                    if (order == 0) {
                                        // The minus sign is the electron's charge. With Hermite
                                        // weights that sum to sqrt(pi), two s functions give X0 Y0
                                        // Z0 = pi^1.5, which turns 2 / (sqrt(pi) p) into the usual
                                        // 2 pi / p of a point-charge integral.
                                        val = (kTwoOverRootPi / p) * wk * (-q) * X0 * Y0 * Z0;
                                    } else if (order == 1) {
                                        const double X1 = x1.v[0][g.lx][h.lx], Y1 = x1.v[1][g.ly][h.ly],
                                                     Z1 = x1.v[2][g.lz][h.lz];
                                        // Differentiating exp(-u r^2) with respect to the point
                                        // brings down 2 u (x - C) on one axis, so the sum for that
                                        // axis is the one with an extra factor while the other two
                                        // stay plain.
                                        val = -2 * (kTwoOverRootPi / p) * wk * u *
                                              (mu[0] * X1 * Y0 * Z0 + mu[1] * X0 * Y1 * Z0 + mu[2] * X0 * Y0 * Z1);
                                    } else {
                                        const double X1 = x1.v[0][g.lx][h.lx], Y1 = x1.v[1][g.ly][h.ly],
                                                     Z1 = x1.v[2][g.lz][h.lz];
                                        const double X2 = x2.v[0][g.lx][h.lx], Y2 = x2.v[1][g.ly][h.ly],
                                                     Z2 = x2.v[2][g.lz][h.lz];
                                        const double w4 = 4 * wk * u * u, w2 = 2 * wk * u;
                                        // Second derivatives bring 4 u^2 times two coordinate
                                        // factors, less 2 u on the diagonal. The six stored
                                        // components cover nine elements, so the off-diagonal ones
                                        // count twice.
                                        val = -(kTwoOverRootPi / (3 * p)) *
                                              (w4 * (th[0] * X2 * Y0 * Z0 + th[1] * X0 * Y2 * Z0 + th[2] * X0 * Y0 * Z2 +
                                                     2 * th[3] * X1 * Y1 * Z0 + 2 * th[4] * X1 * Y0 * Z1 +
                                                     2 * th[5] * X0 * Y1 * Z1) -
                                               w2 * (th[0] + th[1] + th[2]) * X0 * Y0 * Z0);
                                    }
                                    blk[m * nj + n] += dpre[m * nj + n] * val;
                                }
                            }
                        }
                    }
                }
            }
            for (size_t m = 0; m < ni; ++m) {
                const int mu = row.kloc[ii] + int(m);
                for (size_t n = 0; n < nj; ++n) {
                    const int nu = col.kloc[jj] + int(n);
                    double& out = v[(mu - 1) + int64_t(ld) * (nu - 1)];
                    // Charges overwrite the block; dipoles and quadrupoles add to it. A full
                    // potential in one matrix therefore needs the charge pass first, and a pass of
                    // higher order alone needs a cleared matrix.
                    if (order == 0)
                        out = blk[m * nj + n];
                    else
                        out += blk[m * nj + n];
                }
            }
        }
    }
}

}  // namespace

// The result is a view: its pointers refer to the type's arrays in EFPBAS and to the caller's
// coordinates, and nothing is copied here. Fragments of one type share the exponents and
// coefficients and differ in xyz alone.
EfpShells efp_type_shells(int t, const double* xyz) {
    const Efpbas& b = EFPBAS;
    EfpShells s;
    s.nshell = b.n_shells[t];
    s.ex = b.prim_exponent[t].data();
    s.cs = b.prim_coef_s[t].data();
    s.cp = b.prim_coef_p[t].data();
    s.cd = b.prim_coef_d[t].data();
    s.cf = b.prim_coef_f[t].data();
    s.cg = b.prim_coef_g[t].data();
    s.kstart = b.shell_first_prim[t].data();
    s.katom = b.shell_center[t].data();
    s.ktype = b.shell_type[t].data();
    s.kng = b.shell_n_prim[t].data();
    s.kloc = b.shell_first_bf[t].data();
    s.kmin = b.shell_first_comp[t].data();
    s.kmax = b.shell_last_comp[t].data();
    s.xyz = xyz;
    return s;
}

EfpShells efp_fragment_shells(int f) {
    // The placed coordinates are one-based: if fragment 1 has 3 basis centres, fragment 2 has
    // offset 3 and starts at element 4. Since this points at the live coordinates, the temporary
    // image shifts in exrep and chgtrn reach the integrals through it.
    return efp_type_shells(FRGTYP.frag_type[f], EFPBAS.ao_center_xyz[centre_offset(f) + 1].data());
}

EfpShells efp_qm_shells() {
    EfpShells s;
    s.nshell = NSHEL.nshell;
    s.ex = NSHEL.ex.data();
    s.cs = NSHEL.cs.data();
    s.cp = NSHEL.cp.data();
    s.cd = NSHEL.cd.data();
    s.cf = NSHEL.cf.data();
    s.cg = NSHEL.cg.data();
    s.kstart = NSHEL.kstart.data();
    s.katom = NSHEL.katom.data();
    s.ktype = NSHEL.ktype.data();
    s.kng = NSHEL.kng.data();
    s.kloc = NSHEL.kloc.data();
    s.kmin = NSHEL.kmin.data();
    s.kmax = NSHEL.kmax.data();
    s.xyz = INFOA.c[1].data();
    return s;
}

// Expands the coefficients of primitive i to 35 slots, one per component in the numbering coef
// uses, less one: s at 0, p at 1 to 3, d at 4 to 9, f at 10 to 19, g at 20 to 34. table must have
// room for all 35.
void setcon(double* table, int i, const double* cs, const double* cp, const double* cd, const double* cf,
            const double* cg) {
    table[0] = cs[i];
    std::fill(table + 1, table + 4, cp[i]);
    std::fill(table + 4, table + 10, cd[i]);
    std::fill(table + 10, table + 20, cf[i]);
    std::fill(table + 20, table + 35, cg[i]);
}

// The whole ncol by ld area is cleared because the shells may cover less of it. For a fragment
// with fewer functions than the common dimension the remaining rows and columns stay zero, and
// tfsqp can then run over the full dimension without picking up old values.
void stint(double* s, double* t, int ncol, int ld, const EfpShells& col, const EfpShells& row) {
    std::fill(s, s + int64_t(ncol) * ld, 0.0);
    std::fill(t, t + int64_t(ncol) * ld, 0.0);
    overlap_kinetic(s, t, ld, col, row);
}

void sandt(int sel, double* s, double* t, int nbasmax, int nbf, const EfpShells& frag) {
    (void)sel;  // the QM basis is always the first set
    std::fill(s, s + int64_t(nbasmax) * nbf, 0.0);
    // Rows are the nbf QM functions and columns the fragment functions, padded with zeros to
    // nbasmax. The leading dimension is therefore nbf, not nbasmax.
    std::fill(t, t + int64_t(nbasmax) * nbf, 0.0);
    overlap_kinetic(s, t, nbf, frag, efp_qm_shells());
}

// Overwrites the blocks of v, so it comes first when the three orders are gathered in one matrix.
// flags is work space that gets rewritten on each call.
void efcef(double* v, int sel, int ncol, int ld, const EfpShells& col, const EfpShells& row, int32_t* flags) {
    (void)ncol;
    multipole_potential(0, v, sel, ld, col, row, flags, nullptr);
}
void efdef(double* v, int sel, int ncol, int ld, const EfpShells& col, const EfpShells& row, int32_t* flags) {
    (void)ncol;
    multipole_potential(1, v, sel, ld, col, row, flags, nullptr);
}
// Adds to v. quad is work space of six doubles per multipole point, rebuilt on each call.
void efqef(double* v, int sel, int ncol, int ld, const EfpShells& col, const EfpShells& row, int32_t* flags,
           double* quad) {
    (void)ncol;
    multipole_potential(2, v, sel, ld, col, row, flags, quad);
}

void tfsqp(double* out, const double* m, const double* ca, const double* cb, double* work, int nr, int nc, int na,
           int nb, int ldo, int ldo2, int par) {
    // Forms out = CA^T M CB. The rows of out are split among processes only when par is set, the
    // run is parallel and nc exceeds 150. The split form ends in a global sum, so all processes
    // must then call it together with the same matrices.
    const bool split = par != 0 && PAR.goparr() && nc > 150;
    // The sum at the end adds the arrays of all processes, so rows made elsewhere must be zero
    // here. The unsplit path does not clear out, and elements beyond na rows and nb columns keep
    // what the caller left in them.
    if (split) std::fill(out, out + int64_t(ldo) * ldo2, 0.0);
    const int one = 1;
    const double d1 = 1.0, d0 = 0.0;
    auto rows = [&](int k0, int k1) {
        for (int k = k0; k < k1; ++k) {
            // work = M^T CA(:, k), then out(k, l) = work . CB(:, l)
            dgemv_("T", &nr, &nc, &d1, m, &nr, ca + int64_t(k) * nr, &one, &d0, work, &one);
            // The stride ldo lays the result along row k of out. work receives nc values here, so
            // it must be at least that long.
            dgemv_("T", &nc, &nb, &d1, cb, &nc, work, &one, &d0, out + k, &ldo);
        }
    };
    if (!split) {
        rows(0, na);
        return;
    }
    // Rows go out in blocks of five, rounded up: na = 12 gives three blocks, rows 0 to 4, 5 to 9,
    // and 10 and 11.
    const int nblk = (na + 4) / 5;
    if (PAR.ibtyp == 1) {
        // Each process asks the shared counter for its next block and passes over the blocks
        // before it. The counter is reset once the loop ends so that its next user starts from 0.
        int64_t next = 0;
        pxj_dlbnext(next);
        for (int n = 0; n < nblk; ++n) {
            if (n != next) continue;
            rows(5 * n, std::min(na, 5 * n + 5));
            pxj_dlbnext(next);
        }
        pxj_dlbreset();
    } else {
        // The fixed split deals the blocks out in turn, so each one is made by exactly one process
        // and the global sum does not count a row twice.
        for (int n = 0; n < nblk; ++n)
            if ((PAR.me + n) % PAR.nproc == 0) rows(5 * n, std::min(na, 5 * n + 5));
    }
    pxj_gsumf(515, out, int64_t(ldo) * ldo2);
}

// Sets the orbital ranges a to b of fragment i and e to f of fragment j for one of four cases: 1
// pairs the closed shells, 2 closed i with open j, 3 open i with closed j, 4 the open shells.
// Open-shell orbitals are taken as the last ones. With 5 orbitals and multiplicity 3, nsi = 2, so
// cases 1 and 2 use orbitals 1 to 3 and cases 3 and 4 use 4 and 5.
void mulcal(int i, int j, int icase, int& nsj, int& nsi, int& w, int& nocc, int& a, int& b, int& e, int& f) {
    // An unset multiplicity is the default singlet.
    auto mult = [](int k) { return EFPIO.frag_mult[k] == 0 ? 1 : EFPIO.frag_mult[k]; };
    for (int k : {i, j}) {
        if (mult(k) >= 1) continue;
        // The message comes from the master process, but all processes reach abrt.
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'*** ERROR *** FRAGMENT',I5,' (',A,') HAS SPIN MULTIPLICITY',I5,': IT MUST BE 1 OR MORE.')",
                   k, FRAGMT.potential_name[k].trimmed(), mult(k));
        abrt();
    }
    nsi = mult(i) - 1;
    nsj = mult(j) - 1;
    const int ni = PAULMO.n_lmo[i], nj = PAULMO.n_lmo[j];
    const bool ido = icase == 1 || icase == 2, jdo = icase == 1 || icase == 3;
    a = ido ? 1 : ni - nsi + 1;
    b = ido ? ni - nsi : ni;
    e = jdo ? 1 : nj - nsj + 1;
    f = jdo ? nj - nsj : nj;
    // w weights the energy of the case and nocc the electron repulsion sums in exrep. For singlets
    // cases 2 to 4 have an empty range and exrep skips them.
    w = icase == 1 ? 2 : 1;
    nocc = icase == 4 ? 1 : 2;
}

// Sums the repulsion of fragment pairs i < j from overlaps, kinetic integrals and Fock matrices of
// localized orbitals. c holds nbasmax rows per orbital, fragment after fragment; fock holds one
// packed triangle of order nmomax per fragment. Coordinates of fragment j are shifted during a
// pair and put back afterwards.
void exrep(double& energy, const double* c, const double* fock, int nbasmax, int nmomax) {
    energy = 0;
    if (PAULMO.total_lmo == 0) return;
    const int nfrg = FRGINF.nfrag;
    const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
    std::vector<double> sao(size_t(nbasmax) * nbasmax), tao(sao.size()), work(nbasmax + 1);
    std::vector<double> slmo(size_t(nmomax) * nmomax), tlmo(slmo.size()), fa(slmo.size()), fb(slmo.size());
    const bool par = PAR.goparr();
    // Starting at me - 1 deals the tasks out in turn. With 4 processes, process 0 takes the first
    // task and process 1 the fourth, when its counter reaches 4.
    int64_t counter = PAR.me - 1;
    auto S = [&](int k, int l) { return slmo[(k - 1) + size_t(nmomax) * (l - 1)]; };
    auto T = [&](int k, int l) { return tlmo[(k - 1) + size_t(nmomax) * (l - 1)]; };
    auto FA = [&](int k, int l) { return fa[(k - 1) + size_t(nmomax) * (l - 1)]; };
    auto FB = [&](int k, int l) { return fb[(k - 1) + size_t(nmomax) * (l - 1)]; };
    for (int i = 1; i <= nfrg; ++i) {
        if (PAULMO.n_lmo[i] == 0) continue;
        const int li0 = lmo_offset(i), ci0 = centre_offset(i), ti = FRGTYP.frag_type[i];
        cpytsq(fock + (i - 1) * np, fa.data(), nmomax, 1);
        for (int j = i + 1; j <= nfrg; ++j) {
            if (PAULMO.n_lmo[j] == 0) continue;
            const int lj0 = lmo_offset(j), cj0 = centre_offset(j), tj = FRGTYP.frag_type[j];
            for (int icase = 1; icase <= 4; ++icase) {
                int nsj, nsi, w, nocc, a, b, e, f;
                mulcal(i, j, icase, nsj, nsi, w, nocc, a, b, e, f);
                // Empty open-shell cases are dropped before the task counter moves. This test
                // depends on the multiplicities alone, so all processes count the same tasks; a
                // test that differed between them would lose or repeat pairs.
                if ((icase == 2 && nsj == 0) || (icase == 3 && nsi == 0) || (icase == 4 && (nsi == 0 || nsj == 0)))
                    continue;
                if (par) {
                    ++counter;
                    if (counter % PAR.nproc != 0) continue;
                }
                EfpPair pr;
                if (!efp_pair(i, j, pr)) continue;
                const double* s3 = pr.shift;
                // Moves fragment j to the image nearest i, by its centre, basis centres and the
                // centroids of this case. Each exit after move(1.0) has to call move(-1.0) with
                // the same range e to f, or the shift would remain in the shared coordinates.
                auto move = [&](double sign) {
                    for (int x = 0; x < 3; ++x) FGRAD.efcent[j][x] += sign * s3[x];
                    for (int k = 1; k <= EFPBAS.n_ao_centers[tj]; ++k)
                        for (int x = 0; x < 3; ++x) EFPBAS.ao_center_xyz[cj0 + k][x] += sign * s3[x];
                    for (int l = e; l <= f; ++l)
                        for (int x = 0; x < 3; ++x) PAULMO.lmo_centroid[lj0 + l][x] += sign * s3[x];
                };
                move(1.0);
                cpytsq(fock + (j - 1) * np, fb.data(), nmomax, 1);
                // This has to follow the shift, since the integrals read the basis centres in
                // place. Fragment i supplies the rows and j the columns.
                stint(sao.data(), tao.data(), nbasmax, nbasmax, efp_fragment_shells(j), efp_fragment_shells(i));
                const double* cia = c + int64_t(li0) * nbasmax;
                const double* cjb = c + int64_t(lj0) * nbasmax;
                std::fill(slmo.begin(), slmo.end(), 0.0);
                // par is 0 because the processes work on different pairs here; a global sum inside
                // tfsqp would mix unrelated matrices or wait for a call that does not come.
                tfsqp(slmo.data(), sao.data(), cia, cjb, work.data(), nbasmax, nbasmax, PAULMO.n_lmo[i],
                      PAULMO.n_lmo[j], nmomax, nmomax, 0);
                // The pair is dropped for this case when no overlap in its orbital ranges exceeds
                // 1e-6, before the second transformation and the distance sums are done. The
                // coordinates are restored on this path too.
                bool any = false;
                for (int k = a; k <= b && !any; ++k)
                    for (int l = e; l <= f && !any; ++l) any = std::fabs(S(k, l)) > 1.0e-6;
                if (!any) {
                    move(-1.0);
                    continue;
                }
                std::fill(tlmo.begin(), tlmo.end(), 0.0);
                tfsqp(tlmo.data(), tao.data(), cia, cjb, work.data(), nbasmax, nbasmax, PAULMO.n_lmo[i],
                      PAULMO.n_lmo[j], nmomax, nmomax, 0);
                auto dist = [](const double* p, const double* q) {
                    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                     (p[2] - q[2]) * (p[2] - q[2]));
                };
                auto cen_i = [&](int k) { return PAULMO.lmo_centroid[li0 + k].data(); };
                auto cen_j = [&](int l) { return PAULMO.lmo_centroid[lj0 + l].data(); };
                // vk is the potential that fragment j puts on centroid k, and wl that of fragment
                // i on centroid l. Nuclei enter vk in cases 1 and 3 and wl in cases 1 and 2, so
                // over the four cases each orbital meets the other fragment's nuclei once.
                std::vector<double> vk(b - a + 1, 0.0), wl(f - e + 1, 0.0);
                for (int k = a; k <= b; ++k) {
                    double v = 0;
                    if (icase == 1 || icase == 3)
                        for (int jc = 1; jc <= EFPBAS.n_ao_centers[tj]; ++jc)
                            v -= EFPBAS.ao_center_znuc[cj0 + jc] / dist(cen_i(k), EFPBAS.ao_center_xyz[cj0 + jc].data());
                    double r = 0;
                    for (int l = e; l <= f; ++l) r += 1 / dist(cen_i(k), cen_j(l));
                    vk[k - a] = v + nocc * r;
                }
                for (int l = e; l <= f; ++l) {
                    double v = 0;
                    if (icase == 1 || icase == 2)
                        for (int ic = 1; ic <= EFPBAS.n_ao_centers[ti]; ++ic)
                            v -= EFPBAS.ao_center_znuc[ci0 + ic] / dist(cen_j(l), EFPBAS.ao_center_xyz[ci0 + ic].data());
                    double r = 0;
                    for (int k = a; k <= b; ++k) r += 1 / dist(cen_j(l), cen_i(k));
                    wl[l - e] = v + nocc * r;
                }
                double e0 = 0, e1 = 0, e2 = 0;
                for (int k = a; k <= b; ++k)
                    for (int l = e; l <= f; ++l) {
                        const double s = S(k, l);
                        double sf = 0;
                        // The Fock sums run over this case's ranges and not over all orbitals of
                        // the fragment: sf is the element (k, l) of FA S + S FB within the case.
                        for (int kk = a; kk <= b; ++kk) sf += FA(k, kk) * S(kk, l);
                        for (int ll = e; ll <= f; ++ll) sf += S(k, ll) * FB(l, ll);
                        e1 -= s * (sf - 2 * T(k, l));
                        const double rkl = dist(cen_i(k), cen_j(l));
                        // vk and wl both contain the repulsion between k and l, and 1 / rkl is
                        // taken off once.
                        e2 += s * s * (wl[l - e] + vk[k - a] - 1 / rkl);
                        // The logarithm has no value at zero overlap, so tiny overlaps are left
                        // out; their contribution goes to zero with s squared.
                        if (std::fabs(s) > 1.0e-7)
                            e0 -= 1.5957691216057308 * s * s * std::sqrt(-std::log(std::fabs(s))) / rkl;
                    }
                // The switching value fades the pair out with distance. For closed shells w = 2,
                // which gives e1 and e2 the same factor 2 that vsone and vstwo carry.
                energy += w * pr.s * ((e1 + e0) + e2);
                move(-1.0);
            }
        }
    }
    if (par) pxj_gsumf(1510, &energy, 1);
}

double efp_exrep_energy() {
    if (PAULMO.total_lmo == 0) return 0.0;
    int nbasmax = PAULMO.orbital_ld, nmomax = 0;
    for (int i = 1; i <= FRGINF.nfrag; ++i) nmomax = std::max(nmomax, PAULMO.n_lmo[i]);
    // The packed Fock blocks are spaced by the largest orbital count of any fragment, so record
    // 268 must have been written with that same spacing. Record 267 holds orbital_ld rows for each
    // localized orbital.
    const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
    std::vector<double> c(size_t(nbasmax) * PAULMO.total_lmo), fock(size_t(FRGINF.nfrag) * np);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), 267, 0);
    daread(IOFILE.idaf, IOFILE.dir(), fock.data(), int64_t(fock.size()), 268, 0);
    double e = 0;
    exrep(e, c.data(), fock.data(), nbasmax, nmomax);
    return e;
}

// Second-order energies for moving charge from occupied orbitals of A into virtual ones of B (eab)
// and back (eba). Matrices have leading dimension k, with occupied orbitals first and virtual ones
// after them. On a denominator that is not positive both results are zero and the details go to
// fault when it is given.
void echtr(const double* sab, const double* tab, const double* ta, const double* tb, const double* c, const double* e,
           const double* f, const double* g, const double* epsa, const double* epsb, double& eab, double& eba,
           int nocca, int nvira, int noccb, int nvirb, int k, EchtrFault* fault) {
    auto at = [k](const double* m, int r, int col) { return m[r + size_t(k) * col]; };
    const int na = nocca + nvira, nb = noccb + nvirb;
    eab = eba = 0;
    double sum = 0;
    for (int i = 0; i < nocca; ++i)
        for (int n = noccb; n < nb; ++n) {
            // d starts as the coupling c(i, n) and loses the part that runs through A's own
            // orbitals. s2 sums the squared overlaps of n with all orbitals of A, so 1 - s2 is
            // what remains of n outside them.
            double s2 = 0, d = at(c, i, n);
            for (int m = 0; m < na; ++m) {
                s2 += at(sab, m, n) * at(sab, m, n);
                d -= at(f, i, m) * at(sab, m, n);
            }
            double s = 0;
            for (int j = 0; j < noccb; ++j) {
                double tt = at(tb, n, j);
                for (int m = 0; m < na; ++m) tt -= at(sab, m, n) * at(tab, m, j);
                s += tt * at(sab, i, j);
            }
            // For d = 0.02, s = 0.01, o = 0.9 and gap = 0.5 the term is 2 * 0.02 * 0.03 / (0.9 *
            // -0.5) = -0.00267.
            const double o = 1 - s2, gap = at(tb, n, n) - epsa[i];
            // Written as a negated test so that a NaN also counts as a fault. Orbital numbers are
            // reported from 1, and the virtual one is counted from the start of the whole set,
            // occupied orbitals included.
            if (!(o > 0) || !(gap > 0)) {
                if (fault) *fault = {true, 1, i + 1, n + 1, o, gap};
                eab = eba = 0;
                return;
            }
            sum += 2 * d * (d + s) / (o * -gap);
        }
    eab = sum;
    sum = 0;
    // The same sum with the roles exchanged: j is occupied in B and n virtual in A. The overlaps
    // are now read along row n, and the energies come from ta and epsb.
    for (int j = 0; j < noccb; ++j)
        for (int n = nocca; n < na; ++n) {
            double s2 = 0, d = at(e, n, j);
            for (int kk = 0; kk < nb; ++kk) {
                s2 += at(sab, n, kk) * at(sab, n, kk);
                d -= at(sab, n, kk) * at(g, kk, j);
            }
            double s = 0;
            for (int m = 0; m < nocca; ++m) {
                double tt = at(ta, m, n);
                for (int kk = 0; kk < nb; ++kk) tt -= at(tab, m, kk) * at(sab, n, kk);
                s += tt * at(sab, m, j);
            }
            const double o = 1 - s2, gap = at(ta, n, n) - epsb[j];
            if (!(o > 0) || !(gap > 0)) {
                if (fault) *fault = {true, 2, j + 1, n + 1, o, gap};
                eab = eba = 0;
                return;
            }
            sum += 2 * d * (d + s) / (o * -gap);
        }
    eba = sum;
}

void chgtrn(double& energy, const double* c, int n, int k, std::vector<EfpCtTerm>* terms) {
    energy = 0;
    if (EFPCMO.total_ao == 0) return;
    const Frginf& fr = FRGINF;
    const int nfrg = fr.nfrag, np = std::max(1, fr.total_mult_pts);
    std::vector<double> sao(size_t(n) * n), tao(sao.size()), vao(sao.size()), work(n + 1);
    // tt holds five k by k blocks of kinetic integrals, one per fragment type at position t - 1,
    // so type numbers must lie between 1 and 5.
    std::vector<double> tt(5 * size_t(k) * k, 0.0), sab(size_t(k) * k), tab(sab.size()), ce(sab.size()), ee(sab.size()),
        fe(sab.size()), ge(sab.size()), quad(6 * size_t(np));
    std::vector<int32_t> flags(np);
    auto column = [&](int f) { return c + int64_t(canon_offset(f)) * n; };
    for (int f = 1; f <= nfrg; ++f) {
        const int t = FRGTYP.frag_type[f];
        const EfpShells sh = efp_fragment_shells(f);
        stint(sao.data(), tao.data(), n, n, sh, sh);
        double* blk = tt.data() + size_t(t - 1) * k * k;
        std::fill(blk, blk + size_t(k) * k, 0.0);
        const int no = EFPCMO.n_ao[t];
        // par is 1 here because all processes go through the same fragments at this stage. The
        // blocks have to be ready before the pair loop, where such joint work is no longer
        // possible.
        tfsqp(blk, tao.data(), column(f), column(f), work.data(), n, n, no, no, k, k, 1);
    }
    const bool par = PAR.goparr();
    int64_t counter = PAR.me - 1;
    for (int i = 1; i <= nfrg; ++i) {
        const int ta = FRGTYP.frag_type[i];
        for (int j = i + 1; j <= nfrg; ++j) {
            if (par) {
                ++counter;
                if (counter % PAR.nproc != 0) continue;
            }
            EfpPair pr;
            if (!efp_pair(i, j, pr)) continue;
            const int tb = FRGTYP.frag_type[j], cj0 = centre_offset(j);
            // Besides the centre and the basis centres, the multipole points of fragment j are
            // shifted, because their potential enters the pair's integrals. The shift must be
            // undone before the next pair.
            auto move = [&](double sign) {
                for (int x = 0; x < 3; ++x) FGRAD.efcent[j][x] += sign * pr.shift[x];
                for (int q = 1; q <= EFPBAS.n_ao_centers[tb]; ++q)
                    for (int x = 0; x < 3; ++x) EFPBAS.ao_center_xyz[cj0 + q][x] += sign * pr.shift[x];
                for (int q = 0; q < fr.n_mult_pts[j]; ++q)
                    for (int x = 0; x < 3; ++x) EFMULT.mult_xyz[fr.first_mult_pt[j] + q][x] += sign * pr.shift[x];
            };
            move(1.0);
            const EfpShells sa = efp_fragment_shells(i), sb = efp_fragment_shells(j);
            const int noa = EFPCMO.n_ao[ta], nob = EFPCMO.n_ao[tb];
            const double *ca = column(i), *cb = column(j);
            stint(sao.data(), tao.data(), n, n, sb, sa);
            std::fill(sab.begin(), sab.end(), 0.0);
            tfsqp(sab.data(), sao.data(), ca, cb, work.data(), n, n, noa, nob, k, k, 0);
            // The overlap test covers the occupied and virtual canonical orbitals in use, which
            // are the ones echtr reads. A pair with no overlap above 0.1 is skipped and leaves no
            // entry in terms.
            const int ma = EFPCMO.n_occ_canon[ta] + EFPCMO.n_vir_canon[ta];
            const int mb = EFPCMO.n_occ_canon[tb] + EFPCMO.n_vir_canon[tb];
            bool any = false;
            for (int a = 0; a < ma && !any; ++a)
                for (int b = 0; b < mb && !any; ++b) any = std::fabs(sab[a + size_t(k) * b]) > 0.1;
            if (!any) {
                move(-1.0);
                continue;
            }
            std::fill(tab.begin(), tab.end(), 0.0);
            tfsqp(tab.data(), tao.data(), ca, cb, work.data(), n, n, noa, nob, k, k, 0);
            // Builds the full multipole potential of one fragment and transforms it to orbitals.
            // efcef must come first, as it overwrites vao while the other two add to it. points is
            // positive here and so selects a single fragment.
            auto potential = [&](int points, const EfpShells& rows, const EfpShells& cols, const double* cl,
                                 const double* cr, int nl, int nr, std::vector<double>& out) {
                std::fill(vao.begin(), vao.end(), 0.0);
                efcef(vao.data(), points, n, n, cols, rows, flags.data());
                efdef(vao.data(), points, n, n, cols, rows, flags.data());
                efqef(vao.data(), points, n, n, cols, rows, flags.data(), quad.data());
                std::fill(out.begin(), out.end(), 0.0);
                tfsqp(out.data(), vao.data(), cl, cr, work.data(), n, n, nl, nr, k, k, 0);
            };
            // fe and ge hold the partner's potential within the orbitals of i and of j. ee and ce
            // hold the potentials of i and of j between the two sets; echtr takes ce with fe for
            // the direction i to j, and ee with ge for the way back.
            potential(j, sa, sa, ca, ca, noa, noa, fe);
            potential(i, sb, sb, cb, cb, nob, nob, ge);
            potential(i, sa, sb, ca, cb, noa, nob, ee);
            potential(j, sa, sb, ca, cb, noa, nob, ce);
            double eab = 0, eba = 0;
            EchtrFault fault;
            // The orbital energies are stored from 1, so the address of element 1 gives echtr
            // arrays that start at 0.
            echtr(sab.data(), tab.data(), tt.data() + size_t(ta - 1) * k * k, tt.data() + size_t(tb - 1) * k * k,
                  ce.data(), ee.data(), fe.data(), ge.data(), &EFPCMO.canon_energy[ta][1], &EFPCMO.canon_energy[tb][1],
                  eab, eba, EFPCMO.n_occ_canon[ta], EFPCMO.n_vir_canon[ta], EFPCMO.n_occ_canon[tb],
                  EFPCMO.n_vir_canon[tb], k, &fault);
            // Restored before the fault is looked at, so the coordinates are back in place on both
            // paths.
            move(-1.0);
            if (fault.bad) {
                // Direction 1 runs from i to j and direction 2 from j to i; the donor and the
                // acceptor in the message follow from that.
                const int donor = fault.direction == 1 ? i : j, acceptor = fault.direction == 1 ? j : i;
                fwrite(6,
                       "(/,1X,'*** ERROR *** CHARGE TRANSFER BETWEEN FRAGMENTS',I5,' AND',I5,': FROM OCCUPIED ORBITAL',"
                       "I5,' OF FRAGMENT',I5,' TO VIRTUAL ORBITAL',I5,' OF FRAGMENT',I5,/,1X,'THE DENOMINATOR IS "
                       "NOT POSITIVE: 1 - SUM S**2 =',1P,E14.6,', T(N,N) - E(I) =',E14.6)",
                       i, j, fault.occ, donor, fault.vir, acceptor, fault.overlap_term, fault.energy_gap);
                abrt();
            }
            // Stored without the switching value, and just for the pairs this process took: the
            // global sum below covers the energy but not this list.
            if (terms) terms->push_back({i, j, eab, eba});
            energy += pr.s * (eab + eba);
        }
    }
    if (par) pxj_gsumf(1512, &energy, 1);
}

double efp_chgtrn_energy(std::vector<EfpCtTerm>* terms) {
    if (EFPCMO.total_ao == 0) return 0.0;
    const int n = PAULMO.orbital_ld;
    int k = 0;
    // k is the largest n_ao of any type, so one set of square work matrices fits all pairs.
    for (int t = 1; t <= FRGTYP.n_types; ++t) k = std::max(k, EFPCMO.n_ao[t]);
    std::vector<double> c(size_t(n) * std::max(1, EFPCMO.total_ao));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * EFPCMO.total_ao, 269, 0);
    double e = 0;
    chgtrn(e, c.data(), n, k, terms);
    return e;
}

// Adds to e, with s held as na rows by nmo columns. The cut at 1e-6 also keeps zero out of the
// logarithm, and the square root needs |sij| of at most 1. For sij = 0.1 and r = 5 the term is -4
// * 1.211 * 0.01 / 5 = -0.0097.
void vszero(double& e, const double* s, const double* cqm, const double* cfr, int na, int nmo) {
    for (int j = 0; j < nmo; ++j)
        for (int i = 0; i < na; ++i) {
            const double sij = s[i + size_t(na) * j];
            if (std::fabs(sij) <= 1.0e-6) continue;
            const double* a = cqm + 3 * i;
            const double* b = cfr + 3 * j;
            const double r = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
            e -= 4 * std::sqrt(-2 * std::log(std::fabs(sij)) / M_PI) * sij * sij / r;
        }
}

void vsone(double& e, const double* s, const double* t, const double* fqm, const double* ffr, int na, int nmo) {
    for (int j = 0; j < nmo; ++j)
        for (int i = 0; i < na; ++i) {
            const double sij = s[i + size_t(na) * j];
            double a = 0;
            // a gathers element (i, j) of Fqm S + S Ffr, where the fragment's Fock matrix must be
            // packed with leading dimension nmo and not nmomax.
            for (int k = 0; k < na; ++k) a += fqm[i + size_t(na) * k] * s[k + size_t(na) * j];
            for (int l = 0; l < nmo; ++l) a += ffr[j + size_t(nmo) * l] * s[i + size_t(na) * l];
            e -= 2 * sij * (a - 2 * t[i + size_t(na) * j]);
        }
}

void vstwo(double& e, const double* s, const double* cqm, const double* cfr, const double* fxyz, const double* fzan,
           int nfc, const double* qxyz, const double* qzan, int nat, int na, int nmo) {
    auto dist = [](const double* p, const double* q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    };
    // The potentials depend on one orbital each, so they are summed once beforehand instead of for
    // each pair. The 2 is the two electrons of a closed-shell orbital.
    std::vector<double> vi(na), vj(nmo);
    for (int i = 0; i < na; ++i) {
        double v = 0;
        for (int c = 0; c < nfc; ++c) v -= fzan[c] / dist(cqm + 3 * i, fxyz + 3 * c);
        for (int l = 0; l < nmo; ++l) v += 2 / dist(cqm + 3 * i, cfr + 3 * l);
        vi[i] = v;
    }
    for (int j = 0; j < nmo; ++j) {
        double v = 0;
        for (int a = 0; a < nat; ++a) v -= qzan[a] / dist(cfr + 3 * j, qxyz + 3 * a);
        for (int k = 0; k < na; ++k) v += 2 / dist(cfr + 3 * j, cqm + 3 * k);
        vj[j] = v;
    }
    for (int j = 0; j < nmo; ++j)
        for (int i = 0; i < na; ++i) {
            const double sij = s[i + size_t(na) * j];
            // With one orbital on each side, no nuclei, distance 4 and sij = 0.1, vi = vj = 0.5
            // and the term is 2 * 0.01 * (0.5 + 0.5 - 0.25) = 0.015.
            e += 2 * sij * sij * (vi[i] + vj[j] - 1 / dist(cqm + 3 * i, cfr + 3 * j));
        }
}

// Starts from record 14 and takes off record 89, where the fragment multipole integrals are
// gathered. With polarisable points it also takes off record 80 and adds record 87. The result
// stays packed in the basis functions; repaul turns it to localized orbitals.
void efp_qm_lmo_fock_ao(double* f, int64_t l2) {
    std::vector<double> w(l2);
    daread(IOFILE.idaf, IOFILE.dir(), f, l2, 14, 0);
    if (FRGINF.has_polarizability == 1 && FRGINF.total_pol_pts > 0) {
        daread(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 80, 0);
        for (int64_t k = 0; k < l2; ++k) f[k] -= w[k];
        daread(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 87, 0);
        for (int64_t k = 0; k < l2; ++k) f[k] += w[k];
    }
    daread(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 89, 0);
    for (int64_t k = 0; k < l2; ++k) f[k] -= w[k];
}

void repaul(double& energy, const double* cfrag, const double* fock, int nbasmax, int nmomax) {
    const int nbf = INFOA.num, na = INFOA.na, nat = INFOA.nat;
    const int64_t l2 = int64_t(nbf) * (nbf + 1) / 2;
    std::vector<double> c(size_t(nbf) * nbf), d(l2), cen(3 * size_t(na));
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(nbf) * nbf, locrec::LMOA, 0);
    for (int x = 0; x < 3; ++x) {
        daread(IOFILE.idaf, IOFILE.dir(), d.data(), l2, 95 + x, 0);
        // The centroid is the dipole expectation value of the orbital plus the origin in XYZPRP,
        // since the integrals are taken relative to that origin. Records 95 to 97 hold x, y and z.
        for (int i = 0; i < na; ++i) cen[3 * i + x] = packed_expectation(d.data(), c.data() + size_t(nbf) * i, nbf) + XYZPRP.c[x];
    }
    // Centroids go to record 83 and, further down, the packed Fock matrix of the localized
    // orbitals to record 82, so both stay available after this routine.
    dawrit(IOFILE.idaf, IOFILE.dir(), cen.data(), 3 * int64_t(na), 83, 0);
    efp_qm_lmo_fock_ao(d.data(), l2);
    const int64_t la = int64_t(na) * (na + 1) / 2;
    std::vector<double> flmo(std::max<int64_t>(la, 1)), wrk(size_t(nbf) * std::max(na, 1));
    tftri(flmo.data(), d.data(), c.data(), wrk.data(), na, nbf, nbf);
    dawrit(IOFILE.idaf, IOFILE.dir(), flmo.data(), la, 82, 0);
    std::vector<double> fqm(size_t(na) * na), ffr(size_t(nmomax) * nmomax);
    cpytsq(flmo.data(), fqm.data(), na, 1);
    std::vector<double> s(size_t(nbf) * nbasmax), t(s.size()), work(std::max(nbf, nbasmax) + 1);
    std::vector<double> sl(size_t(na) * nmomax), tl(sl.size());
    std::vector<double> qxyz(3 * size_t(nat)), qzan(nat);
    // The QM atoms are stored from 1; the copies start at 0, as vstwo expects.
    for (int a = 0; a < nat; ++a) {
        for (int x = 0; x < 3; ++x) qxyz[3 * a + x] = INFOA.c[a + 1][x];
        qzan[a] = INFOA.zan[a + 1];
    }
    const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
    energy = 0;
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int nmo = PAULMO.n_lmo[f];
        if (nmo == 0) continue;
        const int t0 = FRGTYP.frag_type[f], c0 = centre_offset(f), l0 = lmo_offset(f);
        sandt(1, s.data(), t.data(), nbasmax, nbf, efp_fragment_shells(f));
        std::fill(sl.begin(), sl.end(), 0.0);
        std::fill(tl.begin(), tl.end(), 0.0);
        const double* cf = cfrag + int64_t(l0) * nbasmax;
        // par is 1 because all processes go through all fragments here. Each one therefore ends
        // with the complete energy, and no global sum follows.
        tfsqp(sl.data(), s.data(), c.data(), cf, work.data(), nbf, nbasmax, na, nmo, na, nmomax, 1);
        tfsqp(tl.data(), t.data(), c.data(), cf, work.data(), nbf, nbasmax, na, nmo, na, nmomax, 1);
        std::vector<double> cfr(3 * size_t(nmo)), fxyz(3 * size_t(EFPBAS.n_ao_centers[t0])), fzan(EFPBAS.n_ao_centers[t0]);
        for (int l = 0; l < nmo; ++l)
            for (int x = 0; x < 3; ++x) cfr[3 * l + x] = PAULMO.lmo_centroid[l0 + l + 1][x];
        for (int q = 0; q < EFPBAS.n_ao_centers[t0]; ++q) {
            for (int x = 0; x < 3; ++x) fxyz[3 * q + x] = EFPBAS.ao_center_xyz[c0 + q + 1][x];
            fzan[q] = EFPBAS.ao_center_znuc[c0 + q + 1];
        }
        // The fragment's LMO Fock matrix, of order nmo (a prefix of the packed block).
        std::vector<double> sq(size_t(nmomax) * nmomax);
        cpytsq(fock + (f - 1) * np, sq.data(), nmomax, 1);
        // Drops the padding, as vsone steps through the matrix by nmo. With nmomax = 5 and nmo =
        // 3, element (0, 1) moves from position 5 to position 3.
        for (int a = 0; a < nmo; ++a)
            for (int b = 0; b < nmo; ++b) ffr[a + size_t(nmo) * b] = sq[a + size_t(nmomax) * b];
        // The three terms add to energy, which was set to zero before the loop over fragments.
        vszero(energy, sl.data(), cen.data(), cfr.data(), na, nmo);
        vsone(energy, sl.data(), tl.data(), fqm.data(), ffr.data(), na, nmo);
        vstwo(energy, sl.data(), cen.data(), cfr.data(), fxyz.data(), fzan.data(), EFPBAS.n_ao_centers[t0], qxyz.data(),
              qzan.data(), nat, na, nmo);
    }
}

void paulia(double& energy) {
    energy = 0;
    if (PAULMO.total_lmo == 0) return;
    // The print level and the localization setting are shared with the rest of the run. Both are
    // saved, changed for the steps below and put back at the end, so a new early return in between
    // would have to restore them.
    const int32_t nprint = OUTPUT.nprint;
    OUTPUT.nprint = -23;
    // The order matters: dipole integrals and localization come before repaul, which reads the
    // dipole records and the localized orbitals from the file.
    dipint(0.0, 0.0, 0.0, 0);
    const int32_t loccod = CTLOPT.loccod;
    CTLOPT.loccod = 1;
    lmoinp();
    lmox();
    if (FRGINF.nfrag > 0) {
        const int nbasmax = PAULMO.orbital_ld;
        int nmomax = 0;
        for (int i = 1; i <= FRGINF.nfrag; ++i) nmomax = std::max(nmomax, PAULMO.n_lmo[i]);
        const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
        std::vector<double> c(size_t(nbasmax) * PAULMO.total_lmo), fock(size_t(FRGINF.nfrag) * np);
        daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), 267, 0);
        daread(IOFILE.idaf, IOFILE.dir(), fock.data(), int64_t(fock.size()), 268, 0);
        repaul(energy, c.data(), fock.data(), nbasmax, nmomax);
    }
    OUTPUT.nprint = nprint;
    CTLOPT.loccod = loccod;
    if (PAR.maswrk) fwrite(6, "(/,1X,'EXCHANGE REPULSION ENERGY (',F20.10,') IS ADDED TO',' THE TOTAL ENERGY')", energy);
}

}  // namespace korvid
