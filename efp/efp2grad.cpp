// Second-model fragment gradients: the turning of fragment orbitals with their fragment, and the
// derivative overlap and kinetic integrals between fragment basis sets.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/daf.h"
#include "core/format.h"
#include "core/matrix.h"
#include "core/pool.h"
#include "core/records/contrl.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "core/tables.h"
#include "efp/efp.h"
#include "efp/efp2.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

// (2n - 1)!! for n >= 0.
double odd_factorial(int n) {
    double v = 1;
    // Walks down the odd numbers: n = 3 multiplies 5 and 3 into 15. For n = 0 and n = 1 the loop
    // is not entered and the result is 1, so such a power leaves a norm unchanged.
    for (int k = 2 * n - 1; k > 1; k -= 2) v *= k;
    return v;
}

// The Cartesian power triples of a shell of n components in its component order, or empty
// for a count the rule does not cover.
const std::vector<CartPow>& shell_powers(int n) {
    // Static because the function returns a reference; a caller recognises the uncovered case by
    // empty().
    static const std::vector<CartPow> empty;
    static const auto make = [](int first, int last) {
        std::vector<CartPow> v;
        for (int c = first; c <= last; ++c) v.push_back(cart_powers(c));
        return v;
    };
    // The component numbering is 1 for s, 2 to 4 for p, 5 to 10 for d, 11 to 20 for f and 21 to 35
    // for g. An L shell is the run 1 to 4 with its s component first, so positions in these lists
    // match the order of the coefficients in a shell.
    static const std::vector<CartPow> p = make(2, 4), l = make(1, 4), d = make(5, 10), f = make(11, 20),
                                      g = make(21, 35);
    // The five counts differ, so the count alone tells the shell. A pure s shell has count 1 and
    // falls to the default; r x grad gives zero on it, so skipping it loses nothing.
    switch (n) {
        case 3: return p;
        case 4: return l;
        case 6: return d;
        case 10: return f;
        case 15: return g;
        default: return empty;
    }
}

// The coefficients over the same components of (r x grad)_k applied to the shell part c of an
// orbital (k = 0, 1, 2 for x, y, z), added into out.
void angular_momentum_shell(const std::vector<CartPow>& pw, const double* c, double* out, int k) {
    // The operator gives zero on the radial exponential, so it acts on the polynomial part alone
    // and one set of coefficients serves all primitives of the shell. It also keeps the total
    // power, so the result stays among the same components.
    const int n = int(pw.size());
    // Normalisation of a component without the factors common to the whole shell; these would
    // cancel, since the norms enter below only as a ratio of two components of equal total power.
    auto norm = [](int a, int b, int z) { return 1 / std::sqrt(odd_factorial(a) * odd_factorial(b) * odd_factorial(z)); };
    auto find = [&](int a, int b, int z) {
        for (int m = 0; m < n; ++m)
            if (pw[m].lx == a && pw[m].ly == b && pw[m].lz == z) return m;
        return -1;
    };
    // (r x grad)_k = u d/dv - v d/du with (u, v) = (y, z), (z, x), (x, y).
    const int iu = (k + 1) % 3, iv = (k + 2) % 3;
    for (int m = 0; m < n; ++m) {
        // A zero coefficient adds nothing to out, so the search for its target components is
        // saved.
        if (c[m] == 0) continue;
        const int e[3] = {pw[m].lx, pw[m].ly, pw[m].lz};
        const double nm = norm(e[0], e[1], e[2]);
        // u d/dv: power of v down one, of u up one, factor e[v]; - v d/du the other way round.
        for (int term = 0; term < 2; ++term) {
            const int up = term == 0 ? iu : iv, down = term == 0 ? iv : iu;
            // The derivative of a power 0 vanishes. This also disposes of the s component of an L
            // shell, and it keeps the decrement below from reaching a negative power.
            if (e[down] == 0) continue;
            int q[3] = {e[0], e[1], e[2]};
            ++q[up];
            --q[down];
            const int mp = find(q[0], q[1], q[2]);
            if (mp < 0) continue;
            const double v = term == 0 ? e[down] : -e[down];
            // The ratio of norms turns a coefficient of one normalised component into that of
            // another. For k = 2 and the component xy, the first term gives x^2 with factor 1 and
            // the second y^2 with factor -1; the norms are 1 for xy and 1/sqrt(3) for xx and yy,
            // so xy contributes sqrt(3) to xx and -sqrt(3) to yy.
            out[mp] += v * nm / norm(q[0], q[1], q[2]) * c[m];
        }
    }
}


// One-dimensional Gauss-Hermite sums for all powers a <= la, b <= lb at nodes x0 + t h:
// i0(a, b) = sum w (x - A)^a (x - B)^b, i1 and i2 with one and two more factors (x - C).
struct OneD3 {
    // Indexed by axis, power of (x - A) and power of (x - B). The powers may reach 6 and 5; a g
    // shell raised once for the derivative needs 5 on the first centre, and a plain g shell 4 on
    // the second.
    double v[3][7][6];
};
// The caller supplies la already raised by one for the derivative. i1 and i2 are filled whatever
// the order, but the quadrature is exact only for up to `order` factors of (x - C), so a caller
// must not use higher moments than it asked for.
void one_d_moments(OneD3& i0, OneD3& i1, OneD3& i2, int la, int lb, int order, double t, const double* x0,
                   const double* a, const double* b, const double* c) {
    // The node and weight tables are filled on first use; a zero first weight marks them as not
    // yet set.
    if (WERMIT.w[1] == 0) sethermite();
    // An n-point Gauss-Hermite rule is exact up to degree 2n - 1. For la = 3, lb = 1 and order 1
    // the degree is 5, which gives 3 points, just enough.
    const int npts = (la + lb + order) / 2 + 1;
    // The rules are stored one after another by size, from index 1, so the n-point rule follows 1
    // + 2 + ... + (n - 1) earlier entries. For n = 3 the base is 4 and the nodes are entries 4, 5
    // and 6.
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    for (int d = 0; d < 3; ++d) {
        for (int p = 0; p <= la; ++p)
            for (int q = 0; q <= lb; ++q) i0.v[d][p][q] = i1.v[d][p][q] = i2.v[d][p][q] = 0;
        for (int k = 0; k < npts; ++k) {
            const double x = x0[d] + t * h[k];
            const double pa = x - a[d], pb = x - b[d], pc = x - c[d];
            // Running products replace calls to pow: fa holds w (x - A)^p and f holds w (x - A)^p
            // (x - B)^q. Each is multiplied up after its use, so power 0 sees the bare weight.
            double fa = w[k];
            for (int p = 0; p <= la; ++p) {
                double f = fa;
                for (int q = 0; q <= lb; ++q) {
                    i0.v[d][p][q] += f;
                    i1.v[d][p][q] += f * pc;
                    i2.v[d][p][q] += f * pc * pc;
                    f *= pb;
                }
                fa *= pa;
            }
        }
    }
}

// Picks the coefficient column from the component number and not from the shell type, so an L
// shell takes cs for its first component and cp for the other three without a special case.
double shell_coef(const EfpShells& b, int c, int p) {
    if (c == 1) return b.cs[p];
    if (c <= 4) return b.cp[p];
    if (c <= 10) return b.cd[p];
    if (c <= 20) return b.cf[p];
    return b.cg[p];
}

constexpr double kTwoOverRootPi = 1.1283791670955126;

// Derivatives with respect to the set-2 (row) centres of the potential of the selected points of
// order `order` (0 charges, 1 dipoles, 2 quadrupoles), accumulated into der by mode.
void multipole_potential_derivative(int order, int mode, int ifrg, double* der, int jfrg, int l1, int l2,
                                    const EfpShells& set1, const EfpShells& set2, int32_t* flags, double* quad) {
    // Each primitive pair and multipole point is integrated by Rys quadrature, with the derivative
    // taken analytically on the set-2 primitive. Shell-pair sums are collected in acc, and only
    // then given their sign, turned into the six motion components and scattered by mode. der is
    // added to and not cleared here, so the caller clears it once before the charge, dipole and
    // quadrupole calls.
    const Frginf& fr = FRGINF;
    const int np = fr.total_mult_pts;
    // The selection is rebuilt on each call, so flags carries nothing over from the previous one
    // and serves purely as work space.
    for (int p = 1; p <= np; ++p) flags[p - 1] = 0;
    for (int f = 1; f <= fr.nfrag; ++f) {
        // The sign of jfrg carries the choice: with three fragments, 2 selects fragment 2, -2
        // selects 1 and 3, and 0 selects all three.
        const bool on = jfrg == 0 || (jfrg > 0 && f == jfrg) || (jfrg < 0 && f != -jfrg);
        if (!on) continue;
        for (int k = 0; k < fr.n_mult_pts[f]; ++k) flags[fr.first_mult_pt[f] + k - 1] = 1;
    }
    if (order == 2) {
        // Turns the stored second moments into traceless form in the caller's work array, for all
        // points and not only the selected ones. Diagonal moments (2, 0, 0) have trace 2 and
        // become (2, -1, -1). Elements 3, 4 and 5 are used below as xy, xz and yz.
        for (int p = 1; p <= np; ++p) {
            const auto& q = EFMULT.mult_quad[p];
            const double tr = q[0] + q[1] + q[2];
            double* th = quad + 6 * (p - 1);
            for (int a = 0; a < 3; ++a) th[a] = (3 * q[a] - tr) / 2;
            for (int a = 3; a < 6; ++a) th[a] = 1.5 * q[a];
        }
    }
    // An unset cutoff is given its default here, in the shared options, so code that reads it
    // later sees 20 as well.
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    // 2.30258 is ln 10, so the cutoff is a power of ten: with itol = 20 the limit is about 46.05,
    // and pairs whose prefactor exp(-kappa) lies below 1e-20 are dropped.
    const double tol = OUTPUT.itol * 2.30258;
    std::vector<int> chosen;
    for (int pt = 1; pt <= np; ++pt)
        if (flags[pt - 1] != 0) chosen.push_back(pt);
    const auto& rc = FGRAD.efcent[ifrg];
    const int64_t blk = int64_t(l1) * l2;
    // The integral depends on relative positions only, so moving the points equals moving the
    // functions the opposite way. That is why the modes from 20 on reuse the function derivatives
    // with a minus sign.
    const double sign = mode >= 20 ? -1.0 : 1.0;
    std::vector<double> acc;
    OneD3 x0, x1, x2;
    for (int ii = 1; ii <= set2.nshell; ++ii) {
        const double* a = set2.xyz + 3 * (set2.katom[ii] - 1);
        // Lever arm of the shell's centre about the centre of mass of fragment ifrg. In the modes
        // where the points move, set 2 need not belong to ifrg, and the arm is still measured from
        // ifrg's centre, about which the points turn.
        const double arm[3] = {a[0] - rc[0], a[1] - rc[1], a[2] - rc[2]};
        const int li = set2.ktype[ii] - 1, ni = set2.kmax[ii] - set2.kmin[ii] + 1;
        for (int jj = 1; jj <= set1.nshell; ++jj) {
            const double* b = set1.xyz + 3 * (set1.katom[jj] - 1);
            const int lj = set1.ktype[jj] - 1, nj = set1.kmax[jj] - set1.kmin[jj] + 1;
            const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            // Three axis blocks of ni x nj for this shell pair, cleared here because the sums run
            // over all primitives and points of one pair.
            acc.assign(size_t(3) * ni * nj, 0.0);
            // The extra 1 is the power gained by differentiating the set-2 function. For a d shell
            // with a p shell and point charges, (2 + 1 + 1 + 0) / 2 + 1 gives 3 roots; one root
            // too few would make the highest powers wrong without any error.
            const int nroots = (li + 1 + lj + order) / 2 + 1;
            for (int ip = set2.kstart[ii]; ip < set2.kstart[ii] + set2.kng[ii]; ++ip) {
                const double al = set2.ex[ip];
                for (int jp = set1.kstart[jj]; jp < set1.kstart[jj] + set1.kng[jj]; ++jp) {
                    const double be = set1.ex[jp];
                    const double p = al + be, kappa = al * be * r2 / p;
                    if (kappa > tol) continue;
                    const double pre = std::exp(-kappa);
                    // Centre of the Gaussian that the product of the two primitives forms; its
                    // exponent is p.
                    const double pc[3] = {(al * a[0] + be * b[0]) / p, (al * a[1] + be * b[1]) / p,
                                          (al * a[2] + be * b[2]) / p};
                    for (const int pt : chosen) {
                        const auto& c = EFMULT.mult_xyz[pt];
                        // The charge of a point is stored in two parts, and the potential takes
                        // their sum.
                        const double q = EFMULT.mult_charge[pt][0] + EFMULT.mult_charge[pt][1];
                        const auto& mu = EFMULT.mult_dipole[pt];
                        const double* th = order == 2 ? quad + 6 * (pt - 1) : nullptr;
                        // rys_roots takes its argument and root count from the shared ROOT and
                        // leaves the roots and weights there, so both must be set before each
                        // call.
                        ROOT.xx = p * ((pc[0] - c[0]) * (pc[0] - c[0]) + (pc[1] - c[1]) * (pc[1] - c[1]) +
                                       (pc[2] - c[2]) * (pc[2] - c[2]));
                        ROOT.nroots = nroots;
                        rys_roots();
                        const double cc[3] = {c[0], c[1], c[2]};
                        for (int k = 1; k <= nroots; ++k) {
                            const double u = p * ROOT.u[k], wk = ROOT.w[k];
                            // At a given root the interaction acts as a Gaussian of exponent u
                            // centred on the point. Its product with the pair Gaussian has
                            // exponent p + u and this weighted centre, which turns the integral
                            // into a product of three one-dimensional sums.
                            const double xc[3] = {(p * pc[0] + u * c[0]) / (p + u), (p * pc[1] + u * c[1]) / (p + u),
                                                  (p * pc[2] + u * c[2]) / (p + u)};
                            // li + 1 supplies the raised power for the derivative; the lowered
                            // power comes from the same table. The sum is over all powers at once,
                            // so the component loops below only look values up.
                            one_d_moments(x0, x1, x2, li + 1, lj, order, std::sqrt(1 / (p + u)), xc, a, b, cc);
                            // The operator applied to one-dimensional factors F[axis][moment].
                            auto value = [&](const double F[3][3]) {
                                // The minus sign is the electron's charge. The charge term needs
                                // no factor (x - C), so it reads moment 0 on every axis.
                                if (order == 0) return (kTwoOverRootPi / p) * wk * (-q) * F[0][0] * F[1][0] * F[2][0];
                                // Each dipole component puts one factor (x - C) on its own axis
                                // and brings one power of u, so the moment-1 table is read on one
                                // axis at a time.
                                if (order == 1)
                                    return -2 * (kTwoOverRootPi / p) * wk * u *
                                           (mu[0] * F[0][1] * F[1][0] * F[2][0] + mu[1] * F[0][0] * F[1][1] * F[2][0] +
                                            mu[2] * F[0][0] * F[1][0] * F[2][1]);
                                // The quadrupole is a second derivative of 1/r: w4 multiplies the
                                // terms with two factors (x - C), w2 the term without any that
                                // comes from differentiating the same axis twice.
                                const double w4 = 4 * wk * u * u, w2 = 2 * wk * u;
                                // The diagonal elements take moment 2 on one axis and the
                                // off-diagonal ones moment 1 on two axes. The latter are doubled
                                // because xy and yx are stored once.
                                return -(kTwoOverRootPi / (3 * p)) *
                                       (w4 * (th[0] * F[0][2] * F[1][0] * F[2][0] + th[1] * F[0][0] * F[1][2] * F[2][0] +
                                              th[2] * F[0][0] * F[1][0] * F[2][2] + 2 * th[3] * F[0][1] * F[1][1] * F[2][0] +
                                              2 * th[4] * F[0][1] * F[1][0] * F[2][1] +
                                              2 * th[5] * F[0][0] * F[1][1] * F[2][1]) -
                                        w2 * (th[0] + th[1] + th[2]) * F[0][0] * F[1][0] * F[2][0]);
                            };
                            const OneD3* mom[3] = {&x0, &x1, &x2};
                            for (int m = 0; m < ni; ++m) {
                                const int cm = set2.kmin[ii] + m;
                                const CartPow& g = cart_powers(cm);
                                const int ga[3] = {g.lx, g.ly, g.lz};
                                // Prefactor, contraction coefficient and component normalisation
                                // of the set-2 function are combined outside the inner loop, as
                                // they do not depend on the set-1 component.
                                const double dm = pre * shell_coef(set2, cm, ip) * component_norm(cm);
                                for (int n = 0; n < nj; ++n) {
                                    const int cn = set1.kmin[jj] + n;
                                    const CartPow& h = cart_powers(cn);
                                    const int hb[3] = {h.lx, h.ly, h.lz};
                                    const double d = dm * shell_coef(set1, cn, jp) * component_norm(cn);
                                    double F[3][3];
                                    // One-dimensional factors of the undifferentiated integral, by
                                    // axis and moment; the loop below replaces one axis at a time.
                                    for (int ax = 0; ax < 3; ++ax)
                                        for (int o = 0; o < 3; ++o) F[ax][o] = mom[o]->v[ax][ga[ax]][hb[ax]];
                                    for (int ax = 0; ax < 3; ++ax) {
                                        double G[3][3];
                                        // The copy restores the two axes that are not
                                        // differentiated; without it the change made for one axis
                                        // would leak into the next.
                                        std::copy(&F[0][0], &F[0][0] + 9, &G[0][0]);
                                        for (int o = 0; o < 3; ++o) {
                                            // The derivative of (x - A)^a exp(-al (x - A)^2) with
                                            // respect to A is 2 al (x - A)^(a+1) - a (x -
                                            // A)^(a-1). For a = 1 this is twice al times the
                                            // second power, less the zeroth. As it acts on the
                                            // primitive itself, the prefactor exp(-kappa) needs no
                                            // derivative of its own.
                                            G[ax][o] = 2 * al * mom[o]->v[ax][ga[ax] + 1][hb[ax]];
                                            // For power 0 the lowering term has factor zero, and
                                            // the guard keeps index -1 out of the table.
                                            if (ga[ax] > 0) G[ax][o] -= ga[ax] * mom[o]->v[ax][ga[ax] - 1][hb[ax]];
                                        }
                                        acc[(size_t(ax) * ni + m) * nj + n] += d * value(G);
                                    }
                                }
                            }
                        }
                    }
                }
            }
            // kloc and the component offset count from 1, the matrices from 0. The shell pair is
            // complete at this point, so signs and lever arms are applied once per pair and not
            // once per primitive.
            for (int m = 0; m < ni; ++m) {
                const int i = set2.kloc[ii] + m - 1;
                for (int n = 0; n < nj; ++n) {
                    const int j = set1.kloc[jj] + n - 1;
                    double D[6];
                    for (int ax = 0; ax < 3; ++ax) D[ax] = sign * acc[(size_t(ax) * ni + m) * nj + n];
                    // The cross product D x arm. Turning the fragment by w moves the centre by w x
                    // arm, and the energy changes by w . (arm x D), so these three are minus the
                    // rotation derivative. With arm (0, 0, 2) and D (0, 1, 0) the x component is
                    // 2. Callers flip the sign at the end.
                    D[3] = arm[2] * D[1] - arm[1] * D[2];
                    D[4] = arm[0] * D[2] - arm[2] * D[0];
                    D[5] = arm[1] * D[0] - arm[0] * D[1];
                    // When both indices belong to the same moving basis, element (i, j) changes
                    // through both functions, D(i, j) + D(j, i), so D is written to both places
                    // and a diagonal element gets it twice. With different bases for rows and
                    // columns only one place is meaningful: mode 2 has set 2 as rows, mode 22 has
                    // it as columns.
                    const bool direct = mode == 1 || mode == 2 || mode == 21;
                    const bool swapped = mode == 1 || mode == 21 || mode == 22;
                    for (int k = 0; k < 6; ++k) {
                        // l1 is the leading dimension for both placements, so in the swapped one
                        // the set-1 function is the row.
                        if (direct) der[i + int64_t(l1) * j + k * blk] += D[k];
                        if (swapped) der[j + int64_t(l1) * i + k * blk] += D[k];
                    }
                }
            }
        }
    }
}

}  // namespace

// Shell by shell, the orbital's coefficients are passed through angular_momentum_shell for the
// three axes. The columns of c must be grouped by fragment in fragment order, since the position
// of a fragment's block is found purely by counting columns.
void dervec(int mode, double* dc, const double* c, int n, int m) {
    std::fill(dc, dc + int64_t(3) * n * m, 0.0);
    const Efpbas& b = EFPBAS;
    int64_t col0 = 0;
    for (int f = 1; f <= FRGINF.nfrag; ++f) {
        const int t = FRGTYP.frag_type[f];
        // In mode 2 a fragment has as many canonical orbitals as its type has basis functions. The
        // count must match the layout of c, or all later fragments would read the wrong columns.
        const int count = mode == 1 ? PAULMO.n_lmo[f] : EFPCMO.n_ao[t];
        for (int s = 1; s <= b.n_shells[t]; ++s) {
            const int r0 = b.shell_first_bf[t][s] - 1;
            const int nc = b.shell_last_comp[t][s] - b.shell_first_comp[t][s] + 1;
            const std::vector<CartPow>& pw = shell_powers(nc);
            // The output was cleared at the start, so the rows of a skipped s shell remain zero,
            // which is their derivative.
            if (pw.empty()) continue;
            // Block k starts k * m columns into dc. The result is added at the same rows as the
            // input because the operator does not mix shells.
            for (int64_t j = col0; j < col0 + count; ++j)
                for (int k = 0; k < 3; ++k)
                    angular_momentum_shell(pw, c + j * n + r0, dc + (int64_t(k) * m + j) * n + r0, k);
        }
        // Advanced after all shells of the fragment, so each shell of it sees the same range of
        // columns.
        col0 += count;
    }
}

// Overlap and kinetic integrals share one set of one-dimensional overlap integrals: kinetic
// factors are built from them by raising and lowering the column power, centre derivatives by
// raising and lowering the row power. Only the motion of the row centres is covered here; the
// turning of the functions is added by the callers from the dervec coefficients.
void dstint(int frag, double* ds, double* dt, int ncol, int ld, const EfpShells& col, const EfpShells& row) {
    const int64_t blk = int64_t(ncol) * ld;
    std::fill(ds, ds + 6 * blk, 0.0);
    std::fill(dt, dt + 6 * blk, 0.0);
    if (OUTPUT.itol == 0) OUTPUT.itol = 20;
    const double tol = OUTPUT.itol * 2.30258;
    const auto& rc = FGRAD.efcent[frag];
    // Indexed by axis, row power and column power. For g shells the integrals need row power 5
    // (one derivative) and column power 6 (two derivatives in the kinetic operator); the
    // derivative tables dx and dk need row power 4 only.
    double x[3][7][9], kn[3][7][9], dx[3][6][9], dk[3][6][9];
    for (int ii = 1; ii <= row.nshell; ++ii) {
        const double* a = row.xyz + 3 * (row.katom[ii] - 1);
        const double arm[3] = {a[0] - rc[0], a[1] - rc[1], a[2] - rc[2]};
        const int li = row.ktype[ii] - 1;
        for (int jj = 1; jj <= col.nshell; ++jj) {
            const double* bc = col.xyz + 3 * (col.katom[jj] - 1);
            const int lj = col.ktype[jj] - 1;
            const double r2 = (a[0] - bc[0]) * (a[0] - bc[0]) + (a[1] - bc[1]) * (a[1] - bc[1]) +
                              (a[2] - bc[2]) * (a[2] - bc[2]);
            for (int ip = row.kstart[ii]; ip < row.kstart[ii] + row.kng[ii]; ++ip) {
                const double al = row.ex[ip];
                for (int jp = col.kstart[jj]; jp < col.kstart[jj] + col.kng[jj]; ++jp) {
                    const double be = col.ex[jp];
                    const double p = al + be, kappa = al * be * r2 / p;
                    if (kappa > tol) continue;
                    const double pre = std::exp(-kappa), tp = std::sqrt(1 / p);
                    // STV is the shared argument block of stvint. The product centre, the width
                    // and the two function centres stay fixed for the primitive pair, and ni and
                    // nj are set anew before each call.
                    STV.t = tp;
                    STV.x0 = (al * a[0] + be * bc[0]) / p;
                    STV.y0 = (al * a[1] + be * bc[1]) / p;
                    STV.z0 = (al * a[2] + be * bc[2]) / p;
                    STV.xi = a[0], STV.yi = a[1], STV.zi = a[2];
                    STV.xj = bc[0], STV.yj = bc[1], STV.zj = bc[2];
                    // The row power goes one beyond the shell for the centre derivative, the
                    // column power two beyond it for the kinetic operator.
                    for (int ia = 0; ia <= li + 1; ++ia)
                        for (int ib = 0; ib <= lj + 2; ++ib) {
                            // stvint counts powers from 1, so power 0 is passed as 1.
                            STV.ni = ia + 1;
                            STV.nj = ib + 1;
                            stvint();
                            // tp is the Jacobian of the change from x to the scaled quadrature
                            // variable; one factor per axis gives the p^(-3/2) of the
                            // three-dimensional integral.
                            x[0][ia][ib] = tp * STV.xint;
                            x[1][ia][ib] = tp * STV.yint;
                            x[2][ia][ib] = tp * STV.zint;
                        }
                    for (int d = 0; d < 3; ++d) {
                        for (int ia = 0; ia <= li + 1; ++ia)
                            for (int ib = 0; ib <= lj; ++ib) {
                                // Minus half the second derivative of (x - B)^b exp(-be (x -
                                // B)^2). For an s function (b = 0) it is be times the overlap less
                                // 2 be^2 times the overlap with power 2. It is formed for row
                                // powers up to li + 1 because the derivative below raises them
                                // too.
                                double k = be * (2 * ib + 1) * x[d][ia][ib] - 2 * be * be * x[d][ia][ib + 2];
                                // For b = 0 and 1 the factor b (b - 1) is zero, and the guard
                                // avoids a negative index.
                                if (ib >= 2) k -= 0.5 * ib * (ib - 1) * x[d][ia][ib - 2];
                                kn[d][ia][ib] = k;
                            }
                        for (int ia = 0; ia <= li; ++ia)
                            for (int ib = 0; ib <= lj; ++ib) {
                                // The rule 2 al (a + 1) - a (a - 1) on the row power, applied
                                // alike to the overlap and to the kinetic factor. This is allowed
                                // because the kinetic operator acts on the column function only
                                // and does not depend on A.
                                dx[d][ia][ib] = 2 * al * x[d][ia + 1][ib];
                                dk[d][ia][ib] = 2 * al * kn[d][ia + 1][ib];
                                if (ia > 0) {
                                    dx[d][ia][ib] -= ia * x[d][ia - 1][ib];
                                    dk[d][ia][ib] -= ia * kn[d][ia - 1][ib];
                                }
                            }
                    }
                    for (int cm = row.kmin[ii]; cm <= row.kmax[ii]; ++cm) {
                        const CartPow& u = cart_powers(cm);
                        const int mu = row.kloc[ii] + cm - row.kmin[ii];
                        double cr = 0;
                        if (cm == 1) cr = row.cs[ip];
                        else if (cm <= 4) cr = row.cp[ip];
                        else if (cm <= 10) cr = row.cd[ip];
                        else if (cm <= 20) cr = row.cf[ip];
                        else cr = row.cg[ip];
                        // Everything that depends on the row component alone; the column's
                        // coefficient and normalisation follow in the inner loop.
                        const double da = pre * cr * component_norm(cm);
                        for (int cn = col.kmin[jj]; cn <= col.kmax[jj]; ++cn) {
                            const CartPow& w = cart_powers(cn);
                            const int nu = col.kloc[jj] + cn - col.kmin[jj];
                            double cc = 0;
                            if (cn == 1) cc = col.cs[jp];
                            else if (cn <= 4) cc = col.cp[jp];
                            else if (cn <= 10) cc = col.cd[jp];
                            else if (cn <= 20) cc = col.cf[jp];
                            else cc = col.cg[jp];
                            const double dd = da * cc * component_norm(cn);
                            const double X = x[0][u.lx][w.lx], Y = x[1][u.ly][w.ly], Z = x[2][u.lz][w.lz];
                            const double KX = kn[0][u.lx][w.lx], KY = kn[1][u.ly][w.ly], KZ = kn[2][u.lz][w.lz];
                            const double DX = dx[0][u.lx][w.lx], DY = dx[1][u.ly][w.ly], DZ = dx[2][u.lz][w.lz];
                            const double EX = dk[0][u.lx][w.lx], EY = dk[1][u.ly][w.ly], EZ = dk[2][u.lz][w.lz];
                            // Overlap gradient with respect to the row centre: the differentiated
                            // factor on one axis times plain overlaps on the other two.
                            const double g[3] = {dd * DX * Y * Z, dd * X * DY * Z, dd * X * Y * DZ};
                            // The kinetic integral is a sum of three products with the operator on
                            // x, y or z, and the derivative acts on each. Where operator and
                            // derivative share an axis the factor is E; otherwise K and D stand on
                            // their own axes.
                            const double h[3] = {dd * (EX * Y * Z + DX * KY * Z + DX * Y * KZ),
                                                 dd * (KX * DY * Z + X * EY * Z + X * DY * KZ),
                                                 dd * (KX * Y * DZ + X * KY * DZ + X * Y * EZ)};
                            const int64_t at = (mu - 1) + int64_t(ld) * (nu - 1);
                            for (int q = 0; q < 3; ++q) {
                                ds[at + q * blk] += g[q];
                                dt[at + q * blk] += h[q];
                            }
                            // Minus the torque-like derivative, g x arm, in the same sign as the
                            // multipole derivatives, so that the callers can add the dervec terms
                            // to all of them alike.
                            ds[at + 3 * blk] += arm[2] * g[1] - arm[1] * g[2];
                            ds[at + 4 * blk] += arm[0] * g[2] - arm[2] * g[0];
                            ds[at + 5 * blk] += arm[1] * g[0] - arm[0] * g[1];
                            dt[at + 3 * blk] += arm[2] * h[1] - arm[1] * h[2];
                            dt[at + 4 * blk] += arm[0] * h[2] - arm[2] * h[0];
                            dt[at + 5 * blk] += arm[1] * h[0] - arm[0] * h[1];
                        }
                    }
                }
            }
        }
    }
}

}  // namespace korvid

namespace korvid {

// These three wrappers add into der, so calling them in turn after one clearing gives the
// derivative of the whole multipole potential.
void defcef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags) {
    multipole_potential_derivative(0, mode, ifrg, der, jfrg, l1, l2, set1, set2, flags, nullptr);
}
void defdef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags) {
    multipole_potential_derivative(1, mode, ifrg, der, jfrg, l1, l2, set1, set2, flags, nullptr);
}
void defqef(int mode, int ifrg, double* der, int jfrg, int l1, int l2, const EfpShells& set1, const EfpShells& set2,
            int32_t* flags, double* quad) {
    multipole_potential_derivative(2, mode, ifrg, der, jfrg, l1, l2, set1, set2, flags, quad);
}

}  // namespace korvid

namespace korvid {

namespace {

// An offset from 0: with 3 centres in each of two preceding fragments the result is 6, and centre
// k of this fragment, counted from 1, is entry 6 + k.
int first_centre(int f) {
    int n = 0;
    for (int g = 1; g < f; ++g) n += EFPBAS.n_ao_centers[FRGTYP.frag_type[g]];
    return n;
}
int first_lmo(int f) {
    int n = 0;
    for (int g = 1; g < f; ++g) n += PAULMO.n_lmo[g];
    return n;
}

}  // namespace

// For each pair i < j the energy is split into four occupation cases. Fragment j is moved to its
// image near i, and the six derivatives are formed for i alone; those of j follow from the fact
// that moving or turning the whole pair leaves the energy unchanged. Shares are kept per pair so
// that they can be summed over the processes at the end.
void gexrep(double& energy, const double* c, const double* fock, const double* dc, double* gpair, double* gcase,
            int nbasmax, int nmomax) {
    const int nfrg = FRGINF.nfrag;
    energy = 0;
    std::fill(gpair, gpair + 6 * int64_t(nfrg) * nfrg, 0.0);
    std::fill(gcase, gcase + 24 * int64_t(nfrg) * nfrg, 0.0);
    for (int f = 1; f <= nfrg; ++f) EFPGCX.xrgrad[f] = {0, 0, 0, 0, 0, 0};
    const int ntot = PAULMO.total_lmo;
    // Reached with the energy and all gradients already cleared, so a system without such orbitals
    // returns zeros.
    if (ntot == 0) return;
    // Length of one fragment's packed triangle in fock. It is set by the largest fragment, so each
    // fragment's matrix starts at a fixed stride.
    const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
    const size_t nb2 = size_t(nbasmax) * nbasmax, nm2 = size_t(nmomax) * nmomax;
    std::vector<double> sao(nb2), tao(nb2), dsao(6 * nb2), dtao(6 * nb2), work(nbasmax + 1);
    std::vector<double> slmo(nm2), tlmo(nm2), fa(nm2), fb(nm2), dslmo(6 * nm2), dtlmo(6 * nm2), wlmo(nm2);
    // Derivative comp (0 to 2 translation, 3 to 5 rotation) of the energy of pair (n, f) for the
    // motion of fragment f.
    auto GP = [&](int comp, int n, int f) -> double& { return gpair[comp + 6 * ((n - 1) + int64_t(nfrg) * (f - 1))]; };
    auto GC = [&](int icase, int comp, int n, int f) -> double& {
        return gcase[(icase - 1) + 4 * (comp + 6 * ((n - 1) + int64_t(nfrg) * (f - 1)))];
    };
    const bool par = PAR.goparr();
    // Round-robin sharing: a process takes a case when its counter is a multiple of nproc. With 4
    // processes, process 0 starts at -1 and takes the 1st and 5th case, process 1 starts at 0 and
    // takes the 4th.
    int64_t counter = PAR.me - 1;
    auto at = [nmomax](std::vector<double>& m, int k, int l) -> double& {
        return m[(k - 1) + size_t(nmomax) * (l - 1)];
    };
    auto dat = [nmomax, nm2](std::vector<double>& m, int comp, int k, int l) -> double& {
        return m[comp * nm2 + (k - 1) + size_t(nmomax) * (l - 1)];
    };
    for (int i = 1; i <= nfrg; ++i) {
        if (PAULMO.n_lmo[i] == 0) continue;
        const int li0 = first_lmo(i), ci0 = first_centre(i), ti = FRGTYP.frag_type[i], ni = PAULMO.n_lmo[i];
        // Expanded from the packed triangle to a square so that the loops below can read a whole
        // row of it.
        cpytsq(fock + (i - 1) * np, fa.data(), nmomax, 1);
        const double* cia = c + int64_t(li0) * nbasmax;
        for (int j = i + 1; j <= nfrg; ++j) {
            if (PAULMO.n_lmo[j] == 0) continue;
            const int lj0 = first_lmo(j), cj0 = first_centre(j), tj = FRGTYP.frag_type[j], nj = PAULMO.n_lmo[j];
            const double* cjb = c + int64_t(lj0) * nbasmax;
            bool touched = false;
            double rimg[3] = {0, 0, 0};
            for (int icase = 1; icase <= 4; ++icase) {
                int nsj, nsi, w, nocc, a, b, e, f;
                mulcal(i, j, icase, nsj, nsi, w, nocc, a, b, e, f);
                // Cases 2 to 4 need nsj or nsi to be nonzero. This test comes before the counter
                // and gives the same answer on each process.
                if ((icase == 2 && nsj == 0) || (icase == 3 && nsi == 0) || (icase == 4 && (nsi == 0 || nsj == 0)))
                    continue;
                if (par) {
                    // Counted before the pair and overlap screens, so all processes number the
                    // cases alike and each case goes to exactly one of them.
                    ++counter;
                    if (counter % PAR.nproc != 0) continue;
                }
                EfpPair pr;
                if (!efp_pair(i, j, pr)) continue;
                const double* s3 = pr.shift;
                // Shifts fragment j in the shared tables to its image, or back with sign -1. Only
                // the centroids e to f are shifted, as the case reads no others. Each way out of
                // the case after the shift must undo it, or later pairs would see j in the wrong
                // place.
                auto move = [&](double sign) {
                    for (int x = 0; x < 3; ++x) FGRAD.efcent[j][x] += sign * s3[x];
                    for (int k = 1; k <= EFPBAS.n_ao_centers[tj]; ++k)
                        for (int x = 0; x < 3; ++x) EFPBAS.ao_center_xyz[cj0 + k][x] += sign * s3[x];
                    for (int l = e; l <= f; ++l)
                        for (int x = 0; x < 3; ++x) PAULMO.lmo_centroid[lj0 + l][x] += sign * s3[x];
                };
                move(1.0);
                cpytsq(fock + (j - 1) * np, fb.data(), nmomax, 1);
                // Taken after the shift, so that j's shells stand at the image position.
                const EfpShells shi = efp_fragment_shells(i), shj = efp_fragment_shells(j);
                stint(sao.data(), tao.data(), nbasmax, nbasmax, shj, shi);
                std::fill(slmo.begin(), slmo.end(), 0.0);
                tfsqp(slmo.data(), sao.data(), cia, cjb, work.data(), nbasmax, nbasmax, ni, nj, nmomax, nmomax, 0);
                bool any = false;
                // Overlap screen: a case whose largest orbital overlap is at most 1e-6 is dropped
                // before the costly derivative integrals are formed.
                for (int k = a; k <= b && !any; ++k)
                    for (int l = e; l <= f && !any; ++l) any = std::fabs(at(slmo, k, l)) > 1.0e-6;
                if (!any) {
                    move(-1.0);
                    continue;
                }
                std::fill(tlmo.begin(), tlmo.end(), 0.0);
                tfsqp(tlmo.data(), tao.data(), cia, cjb, work.data(), nbasmax, nbasmax, ni, nj, nmomax, nmomax, 0);
                // Rows belong to i, so these are derivatives for the motion of i with j fixed at
                // its image.
                dstint(i, dsao.data(), dtao.data(), nbasmax, nbasmax, shj, shi);
                std::fill(dslmo.begin(), dslmo.end(), 0.0);
                std::fill(dtlmo.begin(), dtlmo.end(), 0.0);
                for (int q = 0; q < 6; ++q) {
                    tfsqp(dslmo.data() + q * nm2, dsao.data() + q * nb2, cia, cjb, work.data(), nbasmax, nbasmax, ni,
                          nj, nmomax, nmomax, 0);
                    tfsqp(dtlmo.data() + q * nm2, dtao.data() + q * nb2, cia, cjb, work.data(), nbasmax, nbasmax, ni,
                          nj, nmomax, nmomax, 0);
                }
                // dstint moves the centres but keeps the functions' orientation. Here the overlap
                // and kinetic matrices are transformed with the turned orbitals of i and added to
                // the three rotation blocks. The signs agree: a right-handed turn changes a
                // function by minus r x grad, and the blocks hold minus the rotation derivative.
                for (int r = 0; r < 3; ++r) {
                    // dc holds one block of ntot columns per axis, and within it fragment i starts
                    // at column li0.
                    const double* dci = dc + (int64_t(r) * ntot + li0) * nbasmax;
                    for (int pass = 0; pass < 2; ++pass) {
                        std::fill(wlmo.begin(), wlmo.end(), 0.0);
                        tfsqp(wlmo.data(), pass == 0 ? sao.data() : tao.data(), dci, cjb, work.data(), nbasmax,
                              nbasmax, ni, nj, nmomax, nmomax, 0);
                        double* to = (pass == 0 ? dslmo.data() : dtlmo.data()) + (3 + r) * nm2;
                        for (size_t q = 0; q < nm2; ++q) to[q] += wlmo[q];
                    }
                }
                const auto& ri = FGRAD.efcent[i];
                // A position gradient g of the energy at a point p of fragment i: translation
                // and torque-sign rotation g x (p - R_i).
                double gsum[6] = {0, 0, 0, 0, 0, 0};
                // Collects the explicit dependence on positions, while gs below collects the
                // dependence through the overlap and kinetic integrals. The rotation part has the
                // same reversed sign as the dstint blocks, so the two can be added.
                auto point = [&](const double* g, const double* p, double scale) {
                    const double arm[3] = {p[0] - ri[0], p[1] - ri[1], p[2] - ri[2]};
                    for (int x = 0; x < 3; ++x) gsum[x] += scale * g[x];
                    gsum[3] += scale * (g[1] * arm[2] - g[2] * arm[1]);
                    gsum[4] += scale * (g[2] * arm[0] - g[0] * arm[2]);
                    gsum[5] += scale * (g[0] * arm[1] - g[1] * arm[0]);
                };
                auto dist = [](const double* p, const double* q) {
                    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                     (p[2] - q[2]) * (p[2] - q[2]));
                };
                // (p - q) / |p - q|^3
                auto field = [&](const double* p, const double* q, double* out) {
                    // This is minus the gradient of 1/r with respect to p. An attraction -Z/r
                    // therefore enters the gradient with weight +Z, and a repulsion n/r with
                    // weight -n.
                    const double r = dist(p, q), r3 = r * r * r;
                    for (int x = 0; x < 3; ++x) out[x] = (p[x] - q[x]) / r3;
                };
                auto cen_i = [&](int k) { return PAULMO.lmo_centroid[li0 + k].data(); };
                auto cen_j = [&](int l) { return PAULMO.lmo_centroid[lj0 + l].data(); };
                // vk and wl are the potentials at the centroids of i and j; sk and sl gather S^2
                // by row and by column and become the weights of the position derivatives of these
                // potentials.
                std::vector<double> vk(b - a + 1, 0.0), wl(f - e + 1, 0.0), sk(b - a + 1, 0.0), sl(f - e + 1, 0.0);
                for (int k = a; k <= b; ++k) {
                    double v = 0;
                    // j's nuclei count in cases 1 and 3 and i's nuclei in cases 1 and 2, so case 4
                    // has electron terms only. The derivative loops further down must use the same
                    // conditions, or energy and gradient would disagree.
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
                    // The same centroid repulsions as in vk, now summed over the orbitals of i for
                    // one orbital of j.
                    wl[l - e] = v + nocc * r;
                }
                double e0 = 0, e1 = 0, e2 = 0;
                double gs[6] = {0, 0, 0, 0, 0, 0};  // the terms through dS and dT
                double g3[3];
                for (int k = a; k <= b; ++k)
                    for (int l = e; l <= f; ++l) {
                        // The energy of an orbital pair has three parts: e0, from S^2 and the
                        // logarithm of S over the distance; e1, from S times the Fock and kinetic
                        // terms; and e2, from S^2 times the potentials.
                        const double s = at(slmo, k, l);
                        double sf = 0;
                        // Both Fock sums run over the orbitals of the current case only, a to b
                        // and e to f.
                        for (int kk = a; kk <= b; ++kk) sf += at(fa, k, kk) * at(slmo, kk, l);
                        for (int ll = e; ll <= f; ++ll) sf += at(slmo, k, ll) * at(fb, l, ll);
                        const double pkl = sf - 2 * at(tlmo, k, l);
                        e1 -= s * pkl;
                        const double rkl = dist(cen_i(k), cen_j(l));
                        // The repulsion between k and l is contained in both sums; one 1/R_kl is
                        // taken off their total.
                        const double u = wl[l - e] + vk[k - a] - 1 / rkl;
                        e2 += s * s * u;
                        double de0 = 0;
                        // Keeps the logarithm away from zero overlap, where it diverges. The term
                        // vanishes as S^2 there, so energy and derivative are dropped together.
                        if (std::fabs(s) > 1.0e-7) {
                            const double sig = std::sqrt(-std::log(std::fabs(s)));
                            e0 -= 1.5957691216057308 * s * s * sig / rkl;
                            // Derivative of e0 with respect to s at fixed distance. With sig =
                            // sqrt(-ln|s|), d(s^2 sig)/ds = 2 s sig - s / (2 sig), so the two
                            // constants are twice and half the one in the energy. The three must
                            // be changed together.
                            de0 = -(s / rkl) * (3.191538243211461623 * sig - 0.7978845608028654057 / sig);
                            field(cen_i(k), cen_j(l), g3);
                            // The change of e0 through the distance: minus the constant times S^2
                            // sig / R gives a positive weight on (p - q) / R^3.
                            point(g3, cen_i(k), 1.5957691216057308 * s * s * sig);
                        }
                        for (int q = 0; q < 6; ++q) {
                            const double d = dat(dslmo, q, k, l);
                            double df = 0;
                            // The Fock matrices are over each fragment's own orbitals and are held
                            // constant under its rigid motion, so only the overlap in the product
                            // is differentiated.
                            for (int kk = a; kk <= b; ++kk) df += at(fa, k, kk) * dat(dslmo, q, kk, l);
                            for (int ll = e; ll <= f; ++ll) df += dat(dslmo, q, k, ll) * at(fb, l, ll);
                            // Product rule over the three energy parts: de0 for e0, the next two
                            // terms for -s * pkl, and 2 s u d for s^2 u. The change of u with
                            // position is left to the point terms.
                            gs[q] += de0 * d - d * pkl - s * (df - 2 * dat(dtlmo, q, k, l)) + 2 * s * u * d;
                        }
                        // -1/R_kl at c_k
                        field(cen_i(k), cen_j(l), g3);
                        point(g3, cen_i(k), s * s);
                        sk[k - a] += s * s;
                        sl[l - e] += s * s;
                    }
                // V_k at c_k and W_l at the centres and centroids of fragment i, weighted by S^2.
                for (int k = a; k <= b; ++k) {
                    // S^2 summed over the orbitals of j. V_k does not depend on l, so its position
                    // derivative is needed once per k with this weight.
                    const double wk = sk[k - a];
                    if (icase == 1 || icase == 3)
                        for (int jc = 1; jc <= EFPBAS.n_ao_centers[tj]; ++jc) {
                            field(cen_i(k), EFPBAS.ao_center_xyz[cj0 + jc].data(), g3);
                            point(g3, cen_i(k), wk * EFPBAS.ao_center_znuc[cj0 + jc]);
                        }
                    for (int l = e; l <= f; ++l) {
                        field(cen_i(k), cen_j(l), g3);
                        point(g3, cen_i(k), -nocc * wk);
                    }
                }
                for (int l = e; l <= f; ++l) {
                    const double wt = sl[l - e];
                    if (icase == 1 || icase == 2)
                        for (int ic = 1; ic <= EFPBAS.n_ao_centers[ti]; ++ic) {
                            // Here the nucleus belongs to i and is the point that moves, with j's
                            // centroid fixed; the lever arm is therefore that of the nucleus.
                            const double* p = EFPBAS.ao_center_xyz[ci0 + ic].data();
                            field(p, cen_j(l), g3);
                            point(g3, p, wt * EFPBAS.ao_center_znuc[ci0 + ic]);
                        }
                    // The repulsion in W_l changes when the centroids of i move, so the point is
                    // again c_k although the weight is that of l.
                    for (int k = a; k <= b; ++k) {
                        field(cen_i(k), cen_j(l), g3);
                        point(g3, cen_i(k), -nocc * wt);
                    }
                }
                const double epair = (e1 + e0) + e2;
                energy += w * pr.s * epair;
                double dfsw[3] = {0, 0, 0};
                // pr.s scales the pair energy and pr.ds is its slope with distance. Along the
                // separation vector pr.d the slope becomes a vector; where the slope is zero
                // nothing is added.
                if (pr.ds != 0) {
                    const double r = std::sqrt(pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2]);
                    for (int x = 0; x < 3; ++x) dfsw[x] = pr.ds * pr.d[x] / r;  // d fsw / d R_i
                }
                for (int q = 0; q < 6; ++q) {
                    GC(icase, q, j, i) = w * pr.s * (gs[q] + gsum[q]);
                    // The scaling factor depends on the distance between the centres of mass.
                    // Turning i about its own centre leaves that distance alone, so only the three
                    // translations take this term.
                    if (q < 3) GC(icase, q, j, i) += w * epair * dfsw[q];
                }
                touched = true;
                // The image position of j's centre is kept before the shift is undone, because the
                // torque balance below must use the distance at which the energy was evaluated.
                for (int x = 0; x < 3; ++x) rimg[x] = FGRAD.efcent[j][x];
                move(-1.0);
            }
            // In a parallel run another process may hold the cases of this pair; its share is then
            // added by the global sum.
            if (!touched) continue;
            double t[6];
            for (int q = 0; q < 6; ++q) {
                t[q] = 0;
                for (int icase = 1; icase <= 4; ++icase) t[q] += GC(icase, q, j, i);
                // Turns the collected minus-rotation components into derivatives for a
                // right-handed rotation.
                if (q >= 3) t[q] = -t[q];
                GP(q, j, i) = t[q];
            }
            const auto& ri = FGRAD.efcent[i];
            const double d[3] = {rimg[0] - ri[0], rimg[1] - ri[1], rimg[2] - ri[2]};
            // A common translation leaves the energy unchanged, so the translation derivatives of
            // j are the opposite of those of i.
            for (int q = 0; q < 3; ++q) GP(q, i, j) = -t[q];
            // A common turn about i's centre costs nothing either, so the rotation derivatives of
            // j are d x t minus those of i. With d = (5, 0, 0), t = (0, 1, 0) and no rotation part
            // on i, j receives 5 about z. The relation is linear, so it holds for one process's
            // partial share as well.
            GP(3, i, j) = d[1] * t[2] - d[2] * t[1] - t[3];
            GP(4, i, j) = d[2] * t[0] - d[0] * t[2] - t[4];
            GP(5, i, j) = d[0] * t[1] - d[1] * t[0] - t[5];
        }
    }
    // Summed before the totals are formed, so every process ends with the full gradient.
    if (par) {
        pxj_gsumf(1510, &energy, 1);
        pxj_gsumf(1511, gpair, 6 * int64_t(nfrg) * nfrg);
    }
    for (int fr = 1; fr <= nfrg; ++fr)
        for (int n = 1; n <= nfrg; ++n)
            for (int q = 0; q < 6; ++q) EFPGCX.xrgrad[fr][q] += GP(q, n, fr);
}

// Sizes and reads the orbital data, then runs dervec before gexrep, which needs the rotation
// derivatives for the turning of the orbitals.
double efp_exrep_gradient() {
    const int nfrg = FRGINF.nfrag;
    // Cleared here too, so that the early return below leaves a zero gradient and not that of an
    // earlier geometry.
    for (int f = 1; f <= nfrg; ++f) EFPGCX.xrgrad[f] = {0, 0, 0, 0, 0, 0};
    if (PAULMO.total_lmo == 0) return 0.0;
    // The pair tables come from the pool, so that a pool too small stops before anything is
    // computed or written.
    const int64_t words = 30 * int64_t(nfrg) * nfrg;
    const int64_t base = valfm();
    getfm(words);
    // One pool block serves both tables: 6 nfrg^2 words for the pairs followed by 24 nfrg^2 for
    // the cases, together the 30 nfrg^2 requested.
    double* gpair = FMCOM.x(base + 1);
    double* gcase = gpair + 6 * int64_t(nfrg) * nfrg;
    const int nbasmax = PAULMO.orbital_ld, ntot = PAULMO.total_lmo;
    int nmomax = 0;
    for (int i = 1; i <= nfrg; ++i) nmomax = std::max(nmomax, PAULMO.n_lmo[i]);
    const int64_t np = int64_t(nmomax) * (nmomax + 1) / 2;
    std::vector<double> c(size_t(nbasmax) * ntot), fock(size_t(nfrg) * np), dc(3 * c.size());
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(c.size()), 267, 0);
    daread(IOFILE.idaf, IOFILE.dir(), fock.data(), int64_t(fock.size()), 268, 0);
    dervec(1, dc.data(), c.data(), nbasmax, ntot);
    double e = 0;
    gexrep(e, c.data(), fock.data(), dc.data(), gpair, gcase, nbasmax, nmomax);
    // Returns the same number of words as was taken, so that the pool is left as it was found.
    retfm(words);
    return e;
}

}  // namespace korvid

namespace korvid {

// Each direction is a sum over occupied-virtual pairs of 2 (x + y) x / (q d), differentiated term
// by term for the motion of i. The derivatives stay in a local array until both directions have
// passed their checks, which keeps jgrad untouched after a fault. J for j is then derived from
// that for i.
void gchtr(int i, int j, const double* s, const double* t, const double* ta, const double* tb, const double* c,
           const double* e, const double* f, const double* g, const double* epsa, const double* epsb, double& e1,
           double& e2, const double* ds, const double* dt, const double* dcm, const double* de, const double* df,
           const double* dg, double* jgrad, int nocca, int nvira, int noccb, int nvirb, int k, EchtrFault* fault) {
    const size_t kk = size_t(k) * k;
    // Column-major access with indices from 0 and leading dimension k, whatever the orbital counts
    // of the two fragments.
    auto at = [k](const double* m, int r, int col) { return m[r + size_t(k) * col]; };
    const int na = nocca + nvira, nb = noccb + nvirb;
    e1 = e2 = 0;
    double grad[6] = {0, 0, 0, 0, 0, 0};
    // A -> B: occupied a of A into virtual s of B.
    for (int a = 0; a < nocca; ++a)
        for (int sv = noccb; sv < nb; ++sv) {
            // x is the potential element between a and the virtual, less its projection on all
            // orbitals of A; q is what remains of the virtual's norm after the same projection; y
            // gathers the kinetic coupling through the occupied orbitals of B.
            double x = at(c, a, sv), q = 1, y = 0;
            for (int m = 0; m < na; ++m) {
                x -= at(f, a, m) * at(s, m, sv);
                q -= at(s, m, sv) * at(s, m, sv);
            }
            for (int b = 0; b < noccb; ++b) {
                // Kinetic element between the virtual and occupied b of B, less the part that
                // passes through A's orbitals.
                double u = at(tb, sv, b);
                for (int m = 0; m < na; ++m) u -= at(t, m, b) * at(s, m, sv);
                y += at(s, a, b) * u;
            }
            const double d = epsa[a] - at(tb, sv, sv);
            // Written with negations so that a NaN in either value also counts as a fault. Orbital
            // numbers are reported from 1, and the energy difference with its sign turned so that
            // a sound value is positive.
            if (!(q > 0) || !(d < 0)) {
                if (fault) *fault = {true, 1, a + 1, sv + 1, q, -d};
                e1 = e2 = 0;
                return;
            }
            // With q positive and d negative the product is negative and cannot be zero.
            const double qd = q * d;
            e1 += 2 * (x + y) * x / qd;
            for (int blk = 0; blk < 6; ++blk) {
                const size_t o = blk * kk;
                // dq holds the sum of S dS, so the true derivative of q is -2 dq; the factor is
                // put in where grad is formed.
                double dx = at(dcm + o, a, sv), dy = 0, dq = 0;
                for (int m = 0; m < na; ++m) {
                    dx -= at(df + o, a, m) * at(s, m, sv) + at(f, a, m) * at(ds + o, m, sv);
                    dq += at(s, m, sv) * at(ds + o, m, sv);
                }
                for (int b = 0; b < noccb; ++b) {
                    double u = at(tb, sv, b), du = 0;
                    // u is built again as in the energy, and du is the derivative of the part
                    // subtracted in it, hence the minus sign where dy uses it. tb belongs to B
                    // alone and does not change.
                    for (int m = 0; m < na; ++m) {
                        u -= at(t, m, b) * at(s, m, sv);
                        du += at(dt + o, m, b) * at(s, m, sv) + at(t, m, b) * at(ds + o, m, sv);
                    }
                    dy += at(ds + o, a, b) * u - at(s, a, b) * du;
                }
                // Quotient rule with d held constant, being an orbital energy and a kinetic
                // element of rigid fragments. As q changes by -2 dq, the last term comes out
                // positive.
                grad[blk] += 2 * ((dx + dy) * x / qd + (x + y) * dx / qd + (x + y) * x * 2 * dq / (q * qd));
            }
        }
    // B -> A: occupied b of B into virtual r of A.
    for (int b = 0; b < noccb; ++b)
        for (int r = nocca; r < na; ++r) {
            // The mirror image of the first direction: the virtual r is now in A, so the
            // projections run over the orbitals l of B and the overlap is read along a row.
            double x = at(e, r, b), q = 1, y = 0;
            for (int l = 0; l < nb; ++l) {
                x -= at(s, r, l) * at(g, l, b);
                q -= at(s, r, l) * at(s, r, l);
            }
            for (int a = 0; a < nocca; ++a) {
                double u = at(ta, a, r);
                for (int l = 0; l < nb; ++l) u -= at(t, a, l) * at(s, r, l);
                y += at(s, a, b) * u;
            }
            // Uses A's kinetic element for the virtual and B's occupied energy. As in the first
            // direction, both are constants of rigid fragments.
            const double d = epsb[b] - at(ta, r, r);
            if (!(q > 0) || !(d < 0)) {
                if (fault) *fault = {true, 2, b + 1, r + 1, q, -d};
                // Clears the first direction's energy as well, so a fault never leaves a partial
                // result.
                e1 = e2 = 0;
                return;
            }
            const double qd = q * d;
            e2 += 2 * (x + y) * x / qd;
            for (int blk = 0; blk < 6; ++blk) {
                const size_t o = blk * kk;
                double dx = at(de + o, r, b), dy = 0, dq = 0;
                for (int l = 0; l < nb; ++l) {
                    // The fragment that moves is still A, so all matrix derivatives keep the
                    // meaning they had in the first direction and both directions can be added
                    // into the same grad.
                    dx -= at(ds + o, r, l) * at(g, l, b) + at(s, r, l) * at(dg + o, l, b);
                    dq += at(s, r, l) * at(ds + o, r, l);
                }
                for (int a = 0; a < nocca; ++a) {
                    double u = at(ta, a, r), du = 0;
                    for (int l = 0; l < nb; ++l) {
                        u -= at(t, a, l) * at(s, r, l);
                        du += at(dt + o, a, l) * at(s, r, l) + at(t, a, l) * at(ds + o, r, l);
                    }
                    dy += at(ds + o, a, b) * u - at(s, a, b) * du;
                }
                grad[blk] += 2 * ((dx + dy) * x / qd + (x + y) * dx / qd + (x + y) * x * 2 * dq / (q * qd));
            }
        }
    const int nf = FRGINF.nfrag;
    auto J = [&](int q, int n, int m) -> double& { return jgrad[q + 6 * ((n - 1) + int64_t(nf) * (m - 1))]; };
    // The rotation blocks arrive with reversed sign and are turned here into right-handed rotation
    // derivatives.
    for (int q = 0; q < 6; ++q) J(q, j, i) = q < 3 ? grad[q] : -grad[q];
    const auto &ra = FGRAD.efcent[i], &rb = FGRAD.efcent[j];
    const double gx = J(0, j, i), gy = J(1, j, i), gz = J(2, j, i);
    for (int q = 0; q < 3; ++q) J(q, i, j) = -J(q, j, i);
    // The same balance as for exchange repulsion: d x g minus the rotation part of i, with d from
    // i to j. It reads j's centre of mass, so j must still stand at its image when this function
    // is called.
    J(3, i, j) = (rb[1] - ra[1]) * gz + (ra[2] - rb[2]) * gy - J(3, j, i);
    J(4, i, j) = (rb[2] - ra[2]) * gx + (ra[0] - rb[0]) * gz - J(4, j, i);
    J(5, i, j) = (rb[0] - ra[0]) * gy + (ra[1] - rb[1]) * gx - J(5, j, i);
}

}  // namespace korvid

namespace korvid {

// Kinetic matrices within the fragments are prepared first. Then, for each pair i < j, the
// overlap, kinetic and four potential matrices and their derivatives for the motion of i are
// formed over the canonical orbitals and handed to gchtr.
void gctana(double& energy, const double* c, const double* dc, double* jgrad, int n, int k) {
    const Frginf& fr = FRGINF;
    const int nfrg = fr.nfrag, np = std::max(1, fr.total_mult_pts);
    energy = 0;
    for (int f = 1; f <= nfrg; ++f) EFPGCX.ctgrad[f] = {0, 0, 0, 0, 0, 0};
    std::fill(jgrad, jgrad + 6 * int64_t(nfrg) * nfrg, 0.0);
    if (EFPCMO.total_ao == 0) return;
    const int mtot = EFPCMO.total_ao;
    const size_t n2 = size_t(n) * n, kk = size_t(k) * k;
    std::vector<double> sao(n2), tao(n2), vao(n2), dsao(6 * n2), dtao(6 * n2), dv(6 * n2), work(n + 1);
    std::vector<double> tt(5 * kk, 0.0), sab(kk), tab(kk), cm(kk), em(kk), fm(kk), gm(kk), wk(kk);
    std::vector<double> dsab(6 * kk), dtab(6 * kk), dcm(6 * kk), dem(6 * kk), dfm(6 * kk), dgm(6 * kk);
    std::vector<double> quad(6 * size_t(np));
    std::vector<int32_t> flags(np);
    std::vector<int> first(nfrg + 2, 0);
    // first[f] is the number of orbital columns before fragment f, the same grouping that dervec
    // uses in mode 2.
    for (int f = 1; f <= nfrg; ++f) first[f + 1] = first[f] + EFPCMO.n_ao[FRGTYP.frag_type[f]];
    auto column = [&](int f) { return c + int64_t(first[f]) * n; };
    auto dcolumn = [&](int f, int axis) { return dc + (int64_t(axis) * mtot + first[f]) * n; };
    for (int f = 1; f <= nfrg; ++f) {
        const int t = FRGTYP.frag_type[f];
        const EfpShells sh = efp_fragment_shells(f);
        stint(sao.data(), tao.data(), n, n, sh, sh);
        // One block per fragment type. Kinetic elements within a fragment do not depend on its
        // placement, so fragments of the same type write the same values.
        double* blk = tt.data() + size_t(t - 1) * kk;
        std::fill(blk, blk + kk, 0.0);
        const int no = EFPCMO.n_ao[t];
        // The last argument allows the rows to be shared among processes, so all of them must run
        // this loop. Inside the pair loop it is 0, because there one process works on a pair
        // alone.
        tfsqp(blk, tao.data(), column(f), column(f), work.data(), n, n, no, no, k, k, 1);
    }
    // out = L^T M R (k x k), cleared first; add: out += L^T M R.
    auto transform = [&](double* out, const double* m, const double* l, const double* r, int nl, int nr, bool clear) {
        if (clear) {
            std::fill(out, out + kk, 0.0);
            tfsqp(out, m, l, r, work.data(), n, n, nl, nr, k, k, 0);
            return;
        }
        std::fill(wk.begin(), wk.end(), 0.0);
        tfsqp(wk.data(), m, l, r, work.data(), n, n, nl, nr, k, k, 0);
        for (size_t q = 0; q < kk; ++q) out[q] += wk[q];
    };
    auto potential = [&](int points, const EfpShells& rows, const EfpShells& cols) {
        // The order matters: efcef stores its blocks, and the dipole and quadrupole calls add to
        // them.
        std::fill(vao.begin(), vao.end(), 0.0);
        efcef(vao.data(), points, n, n, cols, rows, flags.data());
        efdef(vao.data(), points, n, n, cols, rows, flags.data());
        efqef(vao.data(), points, n, n, cols, rows, flags.data(), quad.data());
    };
    auto derivative = [&](int mode, int ifrg, int points, const EfpShells& set1, const EfpShells& set2) {
        // Unlike efcef, defcef adds, so the clearing here is needed.
        std::fill(dv.begin(), dv.end(), 0.0);
        defcef(mode, ifrg, dv.data(), points, n, n, set1, set2, flags.data());
        defdef(mode, ifrg, dv.data(), points, n, n, set1, set2, flags.data());
        defqef(mode, ifrg, dv.data(), points, n, n, set1, set2, flags.data(), quad.data());
    };
    const bool par = PAR.goparr();
    int64_t counter = PAR.me - 1;
    for (int i = 1; i <= nfrg; ++i) {
        const int ta = FRGTYP.frag_type[i];
        for (int j = i + 1; j <= nfrg; ++j) {
            if (par) {
                ++counter;
                // The same round robin as in gexrep, here with whole pairs as units and counted
                // before any screen.
                if (counter % PAR.nproc != 0) continue;
            }
            EfpPair pr;
            if (!efp_pair(i, j, pr)) continue;
            const int tb = FRGTYP.frag_type[j], cj0 = first_centre(j);
            // Besides the centre of mass and the basis centres, the multipole points of j must
            // follow to the image, since their potential acts on i's functions. Centroids are not
            // used for charge transfer and stay.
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
            transform(sab.data(), sao.data(), ca, cb, noa, nob, true);
            const int ma = EFPCMO.n_occ_canon[ta] + EFPCMO.n_vir_canon[ta];
            const int mb = EFPCMO.n_occ_canon[tb] + EFPCMO.n_vir_canon[tb];
            bool any = false;
            // A pair is kept only if some overlap among its occupied and virtual orbitals exceeds
            // 0.1; otherwise it adds neither energy nor gradient.
            for (int a = 0; a < ma && !any; ++a)
                for (int b = 0; b < mb && !any; ++b) any = std::fabs(sab[a + size_t(k) * b]) > 0.1;
            if (!any) {
                move(-1.0);
                continue;
            }
            transform(tab.data(), tao.data(), ca, cb, noa, nob, true);
            dstint(i, dsao.data(), dtao.data(), n, n, sb, sa);
            for (int q = 0; q < 6; ++q) {
                transform(dsab.data() + q * kk, dsao.data() + q * n2, ca, cb, noa, nob, true);
                transform(dtab.data() + q * kk, dtao.data() + q * n2, ca, cb, noa, nob, true);
            }
            // The same addition as in gexrep for the turning of i's functions. Only the left
            // orbitals belong to i, so one transform per matrix is enough.
            for (int r = 0; r < 3; ++r) {
                transform(dsab.data() + (3 + r) * kk, sao.data(), dcolumn(i, r), cb, noa, nob, false);
                transform(dtab.data() + (3 + r) * kk, tao.data(), dcolumn(i, r), cb, noa, nob, false);
            }
            // f: B's points over A's functions; A's functions move.
            potential(j, sa, sa);
            transform(fm.data(), vao.data(), ca, ca, noa, noa, true);
            // Mode 1, because rows and columns are both functions of the moving fragment i.
            derivative(1, i, j, sa, sa);
            for (int q = 0; q < 6; ++q) transform(dfm.data() + q * kk, dv.data() + q * n2, ca, ca, noa, noa, true);
            for (int r = 0; r < 3; ++r) {
                // i's orbitals stand on both sides of this matrix, so the turning enters once from
                // the left and once from the right.
                transform(dfm.data() + (3 + r) * kk, vao.data(), dcolumn(i, r), ca, noa, noa, false);
                transform(dfm.data() + (3 + r) * kk, vao.data(), ca, dcolumn(i, r), noa, noa, false);
            }
            // g: A's points over B's functions; the points move, as B's functions turned back.
            potential(i, sb, sb);
            transform(gm.data(), vao.data(), cb, cb, nob, nob, true);
            // Moving A's points with B's functions at rest equals moving B's functions back, hence
            // mode 21 with set 2 being B. The fragment argument is i because the points turn about
            // i's centre of mass.
            derivative(21, i, i, sb, sb);
            for (int q = 0; q < 6; ++q) transform(dgm.data() + q * kk, dv.data() + q * n2, cb, cb, nob, nob, true);
            for (int r = 0; r < 3; ++r) {
                std::fill(wk.begin(), wk.end(), 0.0);
                double* to = dgm.data() + (3 + r) * kk;
                std::vector<double> acc(kk, 0.0);
                transform(acc.data(), vao.data(), cb, dcolumn(j, r), nob, nob, false);
                transform(acc.data(), vao.data(), dcolumn(j, r), cb, nob, nob, false);
                // Turning the points forward is turning B's functions backward, so the dervec
                // terms of j are subtracted where those of i were added.
                for (size_t q = 0; q < kk; ++q) to[q] -= acc[q];
            }
            // e: A's points between A's and B's functions.
            potential(i, sa, sb);
            transform(em.data(), vao.data(), ca, cb, noa, nob, true);
            // A's points and A's functions move together, which equals moving B's functions back
            // alone. Mode 22 therefore writes the derivative for the columns only, with the sign
            // reversed.
            derivative(22, i, i, sa, sb);
            for (int q = 0; q < 6; ++q) transform(dem.data() + q * kk, dv.data() + q * n2, ca, cb, noa, nob, true);
            for (int r = 0; r < 3; ++r) {
                std::vector<double> acc(kk, 0.0);
                transform(acc.data(), vao.data(), ca, dcolumn(j, r), noa, nob, false);
                double* to = dem.data() + (3 + r) * kk;
                // Only the right side belongs to B, so there is a single term here, against two
                // for the matrix over B on both sides.
                for (size_t q = 0; q < kk; ++q) to[q] -= acc[q];
            }
            // c: B's points between A's and B's functions; A's functions move.
            potential(j, sa, sb);
            transform(cm.data(), vao.data(), ca, cb, noa, nob, true);
            // Mode 2, as only the rows belong to the moving fragment. Set 2 is the one
            // differentiated, so A's basis comes last in this call.
            derivative(2, i, j, sb, sa);
            for (int q = 0; q < 6; ++q) transform(dcm.data() + q * kk, dv.data() + q * n2, ca, cb, noa, nob, true);
            for (int r = 0; r < 3; ++r)
                transform(dcm.data() + (3 + r) * kk, vao.data(), dcolumn(i, r), cb, noa, nob, false);
            double e1 = 0, e2 = 0;
            EchtrFault fault;
            // The orbital energies are stored from index 1, while gchtr counts from 0, hence the
            // pointers to element 1.
            gchtr(i, j, sab.data(), tab.data(), tt.data() + size_t(ta - 1) * kk, tt.data() + size_t(tb - 1) * kk,
                  cm.data(), em.data(), fm.data(), gm.data(), &EFPCMO.canon_energy[ta][1], &EFPCMO.canon_energy[tb][1],
                  e1, e2, dsab.data(), dtab.data(), dcm.data(), dem.data(), dfm.data(), dgm.data(), jgrad,
                  EFPCMO.n_occ_canon[ta], EFPCMO.n_vir_canon[ta], EFPCMO.n_occ_canon[tb], EFPCMO.n_vir_canon[tb], k,
                  &fault);
            // Only now may j go back: gchtr has read its image position for the torque balance.
            // The fault is examined afterwards, with the tables restored.
            move(-1.0);
            if (fault.bad) {
                // Direction 1 is from i to j, so the donor is i; direction 2 swaps the roles.
                const int donor = fault.direction == 1 ? i : j, acceptor = fault.direction == 1 ? j : i;
                fwrite(6,
                       "(/,1X,'*** ERROR *** CHARGE TRANSFER BETWEEN FRAGMENTS',I5,' AND',I5,': FROM OCCUPIED ORBITAL',"
                       "I5,' OF FRAGMENT',I5,' TO VIRTUAL ORBITAL',I5,' OF FRAGMENT',I5,/,1X,'THE DENOMINATOR IS "
                       "NOT POSITIVE: 1 - SUM S**2 =',1P,E14.6,', T(N,N) - E(I) =',E14.6)",
                       i, j, fault.occ, donor, fault.vir, acceptor, fault.overlap_term, fault.energy_gap);
                abrt();
            }
            const double et = e1 + e2;
            energy += et * pr.s;
            double dsw[3] = {0, 0, 0};
            if (pr.ds != 0) {
                const double r = std::sqrt(pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2]);
                for (int x = 0; x < 3; ++x) dsw[x] = pr.ds * pr.d[x] / r;
            }
            auto J = [&](int q, int a, int b) -> double& { return jgrad[q + 6 * ((a - 1) + int64_t(nfrg) * (b - 1))]; };
            for (int q = 0; q < 6; ++q) {
                // gchtr wrote unscaled derivatives for both fragments, and both need the factor
                // that scales the energy.
                J(q, j, i) *= pr.s;
                J(q, i, j) *= pr.s;
            }
            // The slope of the scaling factor acts along the line between the centres of mass, so
            // it gives opposite translations and no rotation on either fragment.
            for (int x = 0; x < 3; ++x) {
                J(x, j, i) += et * dsw[x];
                J(x, i, j) -= et * dsw[x];
            }
        }
    }
    if (par) {
        pxj_gsumf(1512, &energy, 1);
        pxj_gsumf(1513, jgrad, 6 * int64_t(nfrg) * nfrg);
    }
    // Each fragment's gradient is the sum of its shares from all partners; its own entry stays
    // zero, as pairs have i < j.
    for (int f = 1; f <= nfrg; ++f)
        for (int m = 1; m <= nfrg; ++m)
            for (int q = 0; q < 6; ++q) EFPGCX.ctgrad[f][q] += jgrad[q + 6 * ((m - 1) + int64_t(nfrg) * (f - 1))];
}

// Follows the pattern of efp_exrep_gradient: clear, return early if there are no canonical
// orbitals, take the table from the pool, read the record, form the rotation derivatives, then
// compute.
double efp_chgtrn_gradient() {
    const int nfrg = FRGINF.nfrag;
    for (int f = 1; f <= nfrg; ++f) EFPGCX.ctgrad[f] = {0, 0, 0, 0, 0, 0};
    if (EFPCMO.total_ao == 0) return 0.0;
    const int64_t words = 6 * int64_t(nfrg) * nfrg;
    const int64_t base = valfm();
    getfm(words);
    double* jgrad = FMCOM.x(base + 1);
    const int n = PAULMO.orbital_ld, m = EFPCMO.total_ao;
    int k = 0;
    // k is the leading dimension of all orbital matrices, so it must cover the type with the most
    // orbitals.
    for (int t = 1; t <= FRGTYP.n_types; ++t) k = std::max(k, EFPCMO.n_ao[t]);
    std::vector<double> c(size_t(n) * m), dc(3 * c.size());
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(n) * m, 269, 0);
    // Mode 2 matches the layout of this record, in which each fragment has as many columns as its
    // type has basis functions.
    dervec(2, dc.data(), c.data(), n, m);
    double e = 0;
    gctana(e, c.data(), dc.data(), jgrad, n, k);
    retfm(words);
    return e;
}

}  // namespace korvid
