// The model-core-potential part of the nuclear gradient: derivatives of the model-potential and
// core-projector integrals contracted with the total density.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/format.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tables.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "mcp/mcp.h"
#include "pxj/pxj.h"

namespace korvid {

namespace {

constexpr int kMaxL = 6;          // largest basis shell (i)
// Also the row stride of the one-dimensional tables: the entry for bra power i and ket power j
// sits at i * 8 + j.
constexpr int kP = kMaxL + 2;     // powers 0..kMaxL+1 along one axis: the bra raised by one
constexpr double kTwoOverRootPi = 1.1283791670955;

// sum_k w_k (x_k - a)^i (x_k - b)^j, x_k = c + t h_k, for i <= li, j <= lj, into out[i * kP + j].
void line_integrals(double c, double t, double a, double b, int li, int lj, double* out) {
    // An n-point Gauss-Hermite rule is exact up to degree 2n - 1, and the integrand has degree li
    // + lj at most. With li = 3 and lj = 2 this gives 3 points, exact to degree 5.
    const int npts = (li + lj) / 2 + 1;
    // The rules are stored one after another from index 1, so the n-point rule starts at n(n-1)/2
    // + 1; the 3-point rule takes entries 4 to 6.
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    for (int i = 0; i <= li; ++i)
        for (int j = 0; j <= lj; ++j) out[i * kP + j] = 0.0;
    for (int k = 0; k < npts; ++k) {
        // Substituting x = c + t h, with t = 1/sqrt(exponent), turns the Gaussian into the Hermite
        // weight. The factor t from dx is not applied here, so callers must supply it for each
        // axis.
        const double x = c + t * h[k];
        const double pa = x - a, pb = x - b;
        double fi = w[k];
        for (int i = 0; i <= li; ++i) {
            double f = fi;
            for (int j = 0; j <= lj; ++j) {
                out[i * kP + j] += f;
                f *= pb;
            }
            fi *= pa;
        }
    }
}

// d/dA of the one-dimensional factor of a bra power l with exponent alpha: 2 alpha I(l+1) - l I(l-1).
inline double dline(const double* in, int l, int j, double alpha) {
    // The first term comes from differentiating the exponential, the second from the power (x -
    // A)^l. For l = 2 this is 2 alpha I(3) - 2 I(1), so the table must have been filled one bra
    // power higher than the shell itself; for l = 0 there is no lower power to read.
    double v = 2.0 * alpha * in[(l + 1) * kP + j];
    if (l > 0) v -= l * in[(l - 1) * kP + j];
    return v;
}

// A copy of one shell's table entries. first, loc and atom are 1-based, lmin..lmax is the
// inclusive range of Cartesian components, and l is the angular momentum that sizes the integral
// tables.
struct Shell {
    int first, nprim, lmin, lmax, l, loc, atom;
    double c[3];
};

Shell basis_shell(int i) {
    Shell s;
    s.first = NSHEL.kstart[size_t(i)];
    s.nprim = NSHEL.kng[size_t(i)];
    s.lmin = NSHEL.kmin[size_t(i)];
    s.lmax = NSHEL.kmax[size_t(i)];
    s.l = NSHEL.ktype[size_t(i)] - 1;
    s.loc = NSHEL.kloc[size_t(i)];
    s.atom = NSHEL.katom[size_t(i)];
    for (int k = 0; k < 3; ++k) s.c[k] = INFOA.c[size_t(s.atom)][size_t(k)];
    return s;
}

// Components are numbered through the shells: 1 is S, 2..4 P, 5..10 D and 11 upwards F, so
// component 7 reads ccd. The index p is that of the primitive, not of the component.
double core_coef(int comp, int p) {
    const Mmp2& m = MMP2;
    if (comp == 1) return m.ccs[size_t(p)];
    if (comp <= 4) return m.ccp[size_t(p)];
    if (comp <= 10) return m.ccd[size_t(p)];
    return m.ccf[size_t(p)];
}

// Projector weights of a core shell over its Cartesian components (as for the energy).
void shell_weights(int type, double* m) {
    // m is a packed n x n block with stride n, so the caller's buffer must hold 100 values for an
    // F shell.
    const int n = type == 1 ? 1 : type == 2 ? 3 : type == 3 ? 6 : 10;
    std::fill(m, m + n * n, 0.0);
    for (int k = 0; k < n; ++k) m[k * n + k] = 1.0;
    if (type == 3) {
        // The -0.5 entries remove the S-like combination hidden in six Cartesian D components:
        // equal overlaps with the three squares give 1 - 0.5 - 0.5 = 0 in each of the first three
        // rows. The mixed components keep weight 1.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                if (a != b) m[a * n + b] = -0.5;
    } else if (type == 4) {
        // The same for F, where the P-like combinations must drop out. With g = 0.3 sqrt(5),
        // entries 0, 5, 7 in the ratio 1 : 0.7454 : 0.7454 give 1 - 2(0.6708)(0.7454) = 0 in row 0
        // and (1.2 - 0.3)(0.7454) - 0.6708 = 0 in row 5. Component 9 is outside the loop and keeps
        // weight 1.
        for (int k = 3; k <= 8; ++k) m[k * n + k] = 1.2;
        const double g = 0.6708203932499369;
        const int pairs[6][2] = {{0, 5}, {0, 7}, {1, 3}, {1, 8}, {2, 4}, {2, 6}};
        for (const auto& p : pairs) m[p[0] * n + p[1]] = m[p[1] * n + p[0]] = -g;
        const int thirds[3][2] = {{3, 8}, {4, 6}, {5, 7}};
        for (const auto& p : thirds) m[p[0] * n + p[1]] = m[p[1] * n + p[0]] = -0.3;
    }
}

// Takes 1-based indices in either order: (3,2) and (2,3) both read d[3*2/2 + 2 - 1] = d[4].
inline double packed_at(const double* d, int64_t p, int64_t q) {
    const int64_t hi = std::max(p, q), lo = std::min(p, q);
    return d[hi * (hi - 1) / 2 + lo - 1];
}

// A centre that carries a model potential. f0 and n0 give the first index and the number of its
// N=0 terms in MMP1, f1 and n1 the same for N=1.
struct Site {
    int atom;
    double c[3], z;
    int f0, n0, f1, n1;
};

std::vector<Site> potential_sites() {
    std::vector<Site> sites;
    const Mmp1& m1 = MMP1;
    int p0 = 0, p1 = 0;
    for (int a = 1; a <= INFOA.nat; ++a) {
        // A skipped atom does not advance p0 or p1, so the term lists must be packed over the
        // remaining atoms. If two such atoms have 3 and 2 terms of N=0, their f0 values are 1 and
        // 4.
        if (m1.mpnone[size_t(a)] == 1) continue;
        Site s;
        s.atom = a;
        for (int k = 0; k < 3; ++k) s.c[k] = INFOA.c[size_t(a)][size_t(k)];
        s.z = INFOA.zan[size_t(a)];
        s.f0 = p0 + 1, s.n0 = m1.nmp0[size_t(a)], s.f1 = p1 + 1, s.n1 = m1.nmp1[size_t(a)];
        p0 += s.n0, p1 += s.n1;
        sites.push_back(s);
    }
    return sites;
}

// Work sharing of the divided passes: by bra shell, through the shared counter (NXTVAL) or in
// turn (LOOP); a serial run does every shell.
struct Sharing {
    // The initialisers depend on declaration order: dynamic reads parallel, which has to be set
    // before it.
    bool parallel = PAR.goparr() && PAR.nproc > 1;
    bool dynamic = parallel && PAR.ibtyp == 1;
    int64_t task = -1, next = -1, counter = PAR.me - 1;
    // Call it exactly once per bra shell, in the same order on every process, because the number
    // of calls made so far identifies the shell.
    bool mine() {
        if (!parallel) return true;
        if (dynamic) {
            ++task;
            // A new number is drawn only after the last one has been passed. A process that drew 0
            // and then 3 accepts its first and fourth calls and refuses the two between.
            if (task > next) pxj_dlbnext(next);
            return task == next;
        }
        // The counter starts at the process number, so the processes accept different calls. With
        // 4 processes, process 0 takes calls 1, 5, 9 and process 1 takes calls 4, 8, 12.
        ++counter;
        return counter % PAR.nproc == 0;
    }
};

// Model-potential derivatives: every ordered shell pair with the bra differentiated. The basis-
// function term goes to the bra's atom (wf), the potential-centre term to the site (hf): the
// integral is invariant under a common shift, so d/dC = -(d/dA + d/dB), and the ket part comes
// from the pair's mirror.
void potential_pass(const double* da, double* wf, double* hf) {
    const std::vector<Site> sites = potential_sites();
    if (sites.empty()) return;
    const Mmp1& m1 = MMP1;
    // 2.30258 is ln 10, so a primitive pair is dropped when its factor exp(-d) falls below
    // 10^-itol; for itol = 20 that is d above about 46.05.
    const double cutoff = 2.30258 * OUTPUT.itol;
    std::vector<double> dfull;
    std::vector<double> ix(size_t(kP * kP * 8)), iy(size_t(kP * kP * 8)), iz(size_t(kP * kP * 8));
    Sharing share;
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        // The test must stay ahead of any other skip in this loop, or the processes would number
        // the shells differently.
        if (!share.mine()) continue;
        const Shell si = basis_shell(i);
        const int na = si.lmax - si.lmin + 1;
        for (int j = 1; j <= NSHEL.nshell; ++j) {
            const Shell sj = basis_shell(j);
            const int nb = sj.lmax - sj.lmin + 1;
            // Twice the density of each component pair: E = sum D V over both triangles.
            dfull.assign(size_t(na * nb), 0.0);
            // The factor 2 stands for the ket derivative: differentiating the ket of pair (i, j)
            // gives the same value as differentiating the bra of (j, i), and the loops visit both
            // orders. Diagonal pairs need the factor too, as both of their functions move.
            for (int a = 0; a < na; ++a)
                for (int b = 0; b < nb; ++b) dfull[size_t(a * nb + b)] = 2.0 * packed_at(da, si.loc + a, sj.loc + b);
            const double ab2 = (si.c[0] - sj.c[0]) * (si.c[0] - sj.c[0]) + (si.c[1] - sj.c[1]) * (si.c[1] - sj.c[1]) +
                               (si.c[2] - sj.c[2]) * (si.c[2] - sj.c[2]);
            // The derivative raises the bra by one power, so the tables and the number of roots
            // are sized for l + 1. A D bra with a P ket has li = 3 and lj = 1 and needs 3 roots.
            const int li = si.l + 1, lj = sj.l;
            const int nroots = (li + lj) / 2 + 1;
            for (int g = si.first; g < si.first + si.nprim; ++g) {
                const double ag = NSHEL.ex[size_t(g)];
                for (int hh = sj.first; hh < sj.first + sj.nprim; ++hh) {
                    const double ah = NSHEL.ex[size_t(hh)];
                    const double sig = ag + ah;
                    // The product of two Gaussians is one Gaussian of exponent sig at p, scaled by
                    // exp(-d). As d depends only on the two shell centres, the pair can be
                    // rejected before any site is looked at.
                    const double d = ag * ah * ab2 / sig;
                    if (d > cutoff) continue;
                    const double e = std::exp(-d);
                    double p[3];
                    for (int k = 0; k < 3; ++k) p[k] = (ag * si.c[k] + ah * sj.c[k]) / sig;
                    double w[3 * 28 * 28];  // density-weighted factors per component pair (up to i x i)
                    for (int a = 0; a < na; ++a) {
                        const int ca = si.lmin + a;
                        const double fa = component_coef(ca, g) * component_norm(ca);
                        for (int b = 0; b < nb; ++b) {
                            const int cb = sj.lmin + b;
                            // Density, contraction and normalisation are folded in here, once per
                            // primitive pair, because they are the same for all sites and terms.
                            w[a * nb + b] = fa * component_coef(cb, hh) * component_norm(cb) * dfull[size_t(a * nb + b)];
                        }
                    }
                    for (const Site& s : sites) {
                        const double pc2 = (p[0] - s.c[0]) * (p[0] - s.c[0]) + (p[1] - s.c[1]) * (p[1] - s.c[1]) +
                                           (p[2] - s.c[2]) * (p[2] - s.c[2]);
                        double gsum[3] = {0, 0, 0};
                        // Plain Gaussian terms (N=1).
                        for (int k = 0; k < s.n1; ++k) {
                            const double al = m1.mpz1[size_t(s.f1 + k)], am = m1.mpa1[size_t(s.f1 + k)];
                            // The term's own Gaussian, centred on the site, is merged with the
                            // pair by the same product rule: exponent sig + al, centre q between p
                            // and the site, and a factor that decays with the distance pc2.
                            const double pp = sig + al;
                            const double t = std::sqrt(1.0 / pp);
                            // The three factors t are the ones line_integrals leaves out, one per
                            // axis. The potential is scaled by minus the charge of the site.
                            const double f = e * am * std::exp(-sig * al / pp * pc2) * (-s.z) * t * t * t;
                            double q[3];
                            for (int x = 0; x < 3; ++x) q[x] = (sig * p[x] + al * s.c[x]) / pp;
                            line_integrals(q[0], t, si.c[0], sj.c[0], li, lj, ix.data());
                            line_integrals(q[1], t, si.c[1], sj.c[1], li, lj, iy.data());
                            line_integrals(q[2], t, si.c[2], sj.c[2], li, lj, iz.data());
                            for (int a = 0; a < na; ++a) {
                                const CartPow& pa = cart_powers(si.lmin + a);
                                for (int b = 0; b < nb; ++b) {
                                    const CartPow& pb = cart_powers(sj.lmin + b);
                                    const double wf_ab = f * w[a * nb + b];
                                    if (wf_ab == 0.0) continue;
                                    const double x0 = ix[size_t(pa.lx * kP + pb.lx)], y0 = iy[size_t(pa.ly * kP + pb.ly)],
                                                 z0 = iz[size_t(pa.lz * kP + pb.lz)];
                                    // Each component differentiates the factor of its own axis and
                                    // leaves the other two undisturbed, so one set of tables
                                    // serves all three directions.
                                    gsum[0] += wf_ab * dline(ix.data(), pa.lx, pb.lx, ag) * y0 * z0;
                                    gsum[1] += wf_ab * x0 * dline(iy.data(), pa.ly, pb.ly, ag) * z0;
                                    gsum[2] += wf_ab * x0 * y0 * dline(iz.data(), pa.lz, pb.lz, ag);
                                }
                            }
                        }
                        // Coulomb-screened terms (N=0), by Rys quadrature.
                        for (int k = 0; k < s.n0; ++k) {
                            const double al = m1.mpz0[size_t(s.f0 + k)], am = m1.mpa0[size_t(s.f0 + k)];
                            const double pp = sig + al;
                            // No t cubed here: the three Hermite sums bring pi^(3/2), which with
                            // 2/sqrt(pi)/pp makes 2 pi/pp, the usual prefactor of a 1/r integral.
                            // The Rys weights carry the rest.
                            const double f = e * am * std::exp(-sig * al / pp * pc2) * kTwoOverRootPi / pp * (-s.z);
                            double q[3];
                            for (int x = 0; x < 3; ++x) q[x] = (sig * p[x] + al * s.c[x]) / pp;
                            const double qc2 = (q[0] - s.c[0]) * (q[0] - s.c[0]) + (q[1] - s.c[1]) * (q[1] - s.c[1]) +
                                               (q[2] - s.c[2]) * (q[2] - s.c[2]);
                            // rys_roots works through the shared ROOT record: the argument and the
                            // number of roots go in first, and the roots and weights must be used
                            // before the next term overwrites them.
                            ROOT.xx = pp * qc2;
                            ROOT.nroots = nroots;
                            rys_roots();
                            for (int r = 0; r < nroots; ++r) {
                                // Each root adds a Gaussian of exponent u on the site. The centre
                                // cr therefore slides from q towards the site as u grows, and the
                                // width shrinks with pp + u.
                                const double u = pp * ROOT.u[size_t(r + 1)];
                                const double tt = 1.0 / (pp + u);
                                const double t = std::sqrt(tt);
                                double cr[3];
                                for (int x = 0; x < 3; ++x) cr[x] = (pp * q[x] + u * s.c[x]) * tt;
                                const size_t o = size_t(r * kP * kP);
                                line_integrals(cr[0], t, si.c[0], sj.c[0], li, lj, ix.data() + o);
                                line_integrals(cr[1], t, si.c[1], sj.c[1], li, lj, iy.data() + o);
                                line_integrals(cr[2], t, si.c[2], sj.c[2], li, lj, iz.data() + o);
                                const double wr = ROOT.w[size_t(r + 1)];
                                // The weight goes into the z table alone. Each product below takes
                                // exactly one factor from z, plain or differentiated, so the
                                // weight is counted once.
                                for (int m = 0; m < kP * kP; ++m) iz[o + size_t(m)] *= wr;
                            }
                            for (int a = 0; a < na; ++a) {
                                const CartPow& pa = cart_powers(si.lmin + a);
                                for (int b = 0; b < nb; ++b) {
                                    const CartPow& pb = cart_powers(sj.lmin + b);
                                    const double wf_ab = f * w[a * nb + b];
                                    if (wf_ab == 0.0) continue;
                                    for (int r = 0; r < nroots; ++r) {
                                        const size_t o = size_t(r * kP * kP);
                                        const double* xr = ix.data() + o;
                                        const double* yr = iy.data() + o;
                                        const double* zr = iz.data() + o;
                                        const double x0 = xr[pa.lx * kP + pb.lx], y0 = yr[pa.ly * kP + pb.ly],
                                                     z0 = zr[pa.lz * kP + pb.lz];
                                        gsum[0] += wf_ab * dline(xr, pa.lx, pb.lx, ag) * y0 * z0;
                                        gsum[1] += wf_ab * x0 * dline(yr, pa.ly, pb.ly, ag) * z0;
                                        gsum[2] += wf_ab * x0 * y0 * dline(zr, pa.lz, pb.lz, ag);
                                    }
                                }
                            }
                        }
                        for (int x = 0; x < 3; ++x) {
                            // Whatever is added to the bra's atom is taken from the site, so the
                            // contributions sum to zero over the atoms. When both are the same
                            // atom they cancel, as they must when nothing moves relative to the
                            // other.
                            wf[3 * (si.atom - 1) + x] += gsum[x];
                            hf[3 * (s.atom - 1) + x] -= gsum[x];
                        }
                    }
                }
            }
        }
    }
}

// Projector derivatives: E = tr(S^T W S D) over the core rows, so dE = 2 sum dS (W S D). The
// basis-function term goes to the basis shell's atom (wf), the core-centre term, its negative,
// to the core atom (hf). Every process does the whole pass.
void projector_pass(const double* da, double* wf, double* hf) {
    const Mmp2& m2 = MMP2;
    int ncore = 0;
    // Counts shells over the atoms not marked in cnone. The loop further down, which numbers core
    // shells with c, has to skip the same atoms in the same order.
    for (int at = 1; at <= INFOA.nat; ++at)
        if (m2.cnone[size_t(at)] != 1) ncore += m2.ncsh[size_t(at)];
    const int n = INFOA.num;
    if (ncore == 0 || n == 0) return;
    // csloc needs an entry one past the last core shell. For shells S, S, P it reads 1, 2, 3, 6,
    // which gives 5 rows.
    const int nrow = m2.csloc[size_t(ncore + 1)] - 1;
    std::vector<double> s(size_t(nrow) * size_t(n), 0.0);
    mcp_core_overlaps(s.data(), nrow, n);
    std::vector<double> w(size_t(nrow) * size_t(nrow), 0.0);
    for (int k = 1; k <= ncore; ++k) {
        const int r0 = m2.csloc[size_t(k)] - 1;
        const int m = m2.csmax[size_t(k)] - m2.csmin[size_t(k)] + 1;
        double wm[100];
        shell_weights(m2.cstyp[size_t(k)], wm);
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) w[size_t(r0 + a) + size_t(nrow) * size_t(r0 + b)] = m2.bcore[size_t(k)] * wm[a * m + b];
    }
    std::vector<double> dful(size_t(n) * size_t(n));
    // The packed density is expanded to a full square because dgemm needs both triangles.
    for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q) dful[size_t(p - 1) + size_t(n) * size_t(q - 1)] = packed_at(da, p, q);
    std::vector<double> ws(size_t(nrow) * size_t(n)), g(size_t(nrow) * size_t(n));
    const double one = 1.0, zero = 0.0;
    // Forms W S first and then (W S) D. The result g has a row for each core component and a
    // column for each basis function, stored by columns, and is the weight of the matching overlap
    // derivative.
    dgemm_("N", "N", &nrow, &n, &nrow, &one, w.data(), &nrow, s.data(), &nrow, &zero, ws.data(), &nrow);
    dgemm_("N", "N", &nrow, &n, &n, &one, ws.data(), &nrow, dful.data(), &n, &zero, g.data(), &nrow);
    const double cutoff = 2.30258 * OUTPUT.itol;
    double ix[kP * kP], iy[kP * kP], iz[kP * kP];
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        const Shell si = basis_shell(i);
        const int na = si.lmax - si.lmin + 1;
        // Restarted for every basis shell and advanced once per core shell, so c is the 1-based
        // index into the MMP2 shell arrays.
        int c = 0;
        for (int at = 1; at <= INFOA.nat; ++at) {
            if (m2.cnone[size_t(at)] == 1) continue;
            const double* b = INFOA.c[size_t(at)].data();
            const double ab2 = (si.c[0] - b[0]) * (si.c[0] - b[0]) + (si.c[1] - b[1]) * (si.c[1] - b[1]) +
                               (si.c[2] - b[2]) * (si.c[2] - b[2]);
            for (int k = 0; k < m2.ncsh[size_t(at)]; ++k) {
                ++c;
                const int cmin = m2.csmin[size_t(c)], cmax = m2.csmax[size_t(c)], lc = m2.cstyp[size_t(c)] - 1;
                const int nb = cmax - cmin + 1;
                const int row0 = m2.csloc[size_t(c)] - 1;
                double gsum[3] = {0, 0, 0};
                for (int gg = si.first; gg < si.first + si.nprim; ++gg) {
                    const double ag = NSHEL.ex[size_t(gg)];
                    for (int hh = m2.csfst[size_t(c)]; hh < m2.csfst[size_t(c)] + m2.csnpr[size_t(c)]; ++hh) {
                        const double ah = m2.cex[size_t(hh)];
                        const double sig = ag + ah;
                        const double d = ag * ah * ab2 / sig;
                        if (d > cutoff) continue;
                        const double t = std::sqrt(1.0 / sig);
                        double p[3];
                        for (int x = 0; x < 3; ++x) p[x] = (ag * si.c[x] + ah * b[x]) / sig;
                        // Only the basis function is raised; the core function stays at lc, since
                        // its derivative follows from the other one.
                        line_integrals(p[0], t, si.c[0], b[0], si.l + 1, lc, ix);
                        line_integrals(p[1], t, si.c[1], b[1], si.l + 1, lc, iy);
                        line_integrals(p[2], t, si.c[2], b[2], si.l + 1, lc, iz);
                        const double f = std::exp(-d) * t * t * t;
                        for (int a = 0; a < na; ++a) {
                            const int ca = si.lmin + a;
                            const CartPow& pa = cart_powers(ca);
                            // The factor 2 arises because the overlap enters the energy twice,
                            // once on each side of W.
                            const double fa = 2.0 * f * component_coef(ca, gg) * component_norm(ca);
                            for (int bb = 0; bb < nb; ++bb) {
                                const int cb = cmin + bb;
                                const CartPow& pb = cart_powers(cb);
                                // The coefficients and norms must match those used by
                                // mcp_core_overlaps, because g was formed from its overlaps. The
                                // column is loc + a - 1 as loc is 1-based.
                                const double wgt = fa * core_coef(cb, hh) * component_norm(cb) *
                                                   g[size_t(row0 + bb) + size_t(nrow) * size_t(si.loc + a - 1)];
                                if (wgt == 0.0) continue;
                                const double x0 = ix[pa.lx * kP + pb.lx], y0 = iy[pa.ly * kP + pb.ly],
                                             z0 = iz[pa.lz * kP + pb.lz];
                                gsum[0] += wgt * dline(ix, pa.lx, pb.lx, ag) * y0 * z0;
                                gsum[1] += wgt * x0 * dline(iy, pa.ly, pb.ly, ag) * z0;
                                gsum[2] += wgt * x0 * y0 * dline(iz, pa.lz, pb.lz, ag);
                            }
                        }
                    }
                }
                for (int x = 0; x < 3; ++x) {
                    // An overlap depends only on the difference of its two centres, so the core
                    // atom receives exactly the opposite of the basis atom.
                    wf[3 * (si.atom - 1) + x] += gsum[x];
                    hf[3 * (at - 1) + x] -= gsum[x];
                }
            }
        }
    }
}

void limit_stop(const char* what, int count, const char* limit, int cap) {
    // The master alone writes the message, but every process goes on to abrt.
    if (PAR.maswrk) {
        lwrite(6, "ERROR IN SUB.MCPGRD");
        lwrite(6, what, count, limit, cap);
    }
    abrt();
}

// Sum over the processes (a divided pass) or take one share (a replicated pass), symmetrise,
// add 1/P of the total into eg and the total into the print table.
void finish(double* loc, double* eg, double* table, bool shared) {
    const int n3 = 3 * INFOA.nat;
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    symeg(loc);
    // Only a divided pass is summed. A replicated pass already holds the total on each process,
    // and a sum would multiply it by the process count.
    if (parallel && shared) pxj_gsumf(900, loc, n3);
    const double p = parallel ? double(PAR.nproc) : 1.0;
    for (int k = 0; k < n3; ++k) {
        table[k] += loc[k];
        // With 4 processes and a total of 0.8, each adds 0.2 to eg, so a later sum of eg over the
        // processes restores 0.8. The print table takes the undivided 0.8.
        eg[k] += loc[k] / p;
        loc[k] = 0.0;
    }
}

}  // namespace

// Adds to eg without clearing it. The two passes each yield a basis-function part and a centre
// part, and these four arrays go through finish one by one. As finish may sum over the processes,
// all processes must make the same calls in the same order.
void mcpgrd(double* eg, const double* da, void (*print)(const double*, int32_t)) {
    double t0 = 0;
    tsecnd(t0);
    const int nat = INFOA.nat;
    int ncore = 0;
    for (int at = 1; at <= nat; ++at)
        if (MMP2.cnone[size_t(at)] != 1)
            ncore += MMP2.ncsh[size_t(at)];
    // Without core shells the end marker in csloc is not consulted and the number of core orbitals
    // is taken as 0.
    const int ncorb = ncore == 0 ? 0 : MMP2.csloc[size_t(ncore + 1)] - 1;
    constexpr int kMxco = 900, kMxvo = 900, kMxcs = 1000, kMxatm = 2000;
    // The limits are inclusive: 900 core orbitals pass and 901 stop the run.
    if (ncorb > kMxco) limit_stop("# OF CORE ORBITALS ", ncorb, " IS OVER MXCO=", kMxco);
    if (INFOA.num > kMxvo) limit_stop("# OF BASIS FUNCTIONS ", INFOA.num, " IS OVER MXVO=", kMxvo);
    if (NSHEL.nshell > kMxcs) limit_stop("# OF VALENCE SHELLS ", NSHEL.nshell, " IS OVER MXCS=", kMxcs);
    if (nat > kMxatm) limit_stop("# OF ATOMS ", nat, " IS OVER MXATM=", kMxatm);
    // Both passes read the Hermite tables, so they must be filled first. The weight of the
    // one-point rule is nonzero once that is done, which makes it the test.
    if (WERMIT.w[1] == 0) sethermite();
    for (int i = 1; i <= NSHEL.nshell; ++i)
        if (NSHEL.ktype[size_t(i)] - 1 > kMaxL) {
            if (PAR.maswrk) lwrite(6, "MODEL-CORE-POTENTIAL INTEGRALS TAKE SHELLS UP TO I ONLY");
            abrt();
        }

    // print is called only under this flag, hence on the master alone.
    const bool debug = PAR.maswrk && (RUNOPT.exetyp == "DEBUG" || RUNOPT.exetyp == "GRD1");
    const size_t n3 = 3 * size_t(nat);
    std::vector<double> loc(n3, 0.0), hfloc(n3, 0.0), wfcd(n3, 0.0), wfe(n3, 0.0), hfcd(n3, 0.0), hfe(n3, 0.0);
    if (debug) fwrite(6, "(/,1X,'BEGINNING MCP GRADIENT...')");
    const bool dynamic = PAR.goparr() && PAR.nproc > 1 && PAR.ibtyp == 1;
    // Sharing starts counting afresh in each pass, so the shared counter has to start afresh as
    // well; numbers left from earlier work would make the processes skip shells.
    pxj_dlbreset();
    // Model potential: basis functions (WF C&D) and potential centres (HF C&D), divided.
    potential_pass(da, loc.data(), hfloc.data());
    if (dynamic) pxj_dlbreset();
    finish(loc.data(), eg, wfcd.data(), true);
    if (debug) {
        fwrite(6, "(/,5X,'=== WF-CONTRIBUTION OF MCP-C&D TERMS ===')");
        print(wfcd.data(), nat);
    }
    // Core projector: basis functions (WF E) and core centres (HF E), on every process.
    std::vector<double> ploc(n3, 0.0), phf(n3, 0.0);
    // Every process runs the full pass, so its two results go to finish with shared set to false.
    projector_pass(da, ploc.data(), phf.data());
    finish(ploc.data(), eg, wfe.data(), false);
    if (debug) {
        fwrite(6, "(/,5X,'=== WF-CONTRIBUTION OF MCP- E  TERM  ===')");
        print(wfe.data(), nat);
    }
    // hfloc was filled by potential_pass along with loc and is a divided result too, so it also
    // needs the sum.
    finish(hfloc.data(), eg, hfcd.data(), true);
    if (debug) {
        fwrite(6, "(/,5X,'=== HF-CONTRIBUTION OF MCP-C&D TERMS ===')");
        print(hfcd.data(), nat);
    }
    finish(phf.data(), eg, hfe.data(), false);
    if (debug) {
        fwrite(6, "(/,5X,'=== HF-CONTRIBUTION OF MCP- E  TERM  ===')");
        print(hfe.data(), nat);
        fwrite(6, "(/,5X,40(1H=),/,5X,'=== THE TOTAL MCP CONTRIBUTION TO EG ===',/,5X,40(1H=))");
        std::vector<double> tot(n3);
        // Adds the undivided tables, not eg, which holds just this process's share and whatever
        // the caller had put there.
        for (size_t k = 0; k < n3; ++k) tot[k] = wfcd[k] + wfe[k] + hfcd[k] + hfe[k];
        print(tot.data(), nat);
        fwrite(6, "(/,' ...... END OF -MCP- GRADIENT ..... ')");
    }
    double t1 = 0;
    tsecnd(t1);
    if (PAR.maswrk) fwrite(6, "(' TIME TO DO      MCP GRADIENT INTEGRALS=',F10.2)", t1 - t0);
}

}  // namespace korvid
