// The model-potential and core-projector one-electron integrals, added to the bare-nucleus
// Hamiltonian (record 11).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/blas.h"
#include "core/daf.h"
#include "core/format.h"
#include "core/linalg.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/contrl.h"
#include "core/records/mmp2.h"
#include "core/records/molecule.h"
#include "core/run.h"
#include "core/tables.h"
#include "integrals/integrals.h"
#include "mcp/mcp.h"

namespace korvid {

namespace {

// The atoms whose model potentials and core projectors act (a decomposition stage's own, set by
// mcp_oneei; every atom otherwise).
int stage_atom1 = 1, stage_atom2 = 0;
// With the defaults 1 and 0 the upper end is open and every atom passes. A stage that sets 4 and 6
// lets atoms 4, 5 and 6 through and shuts out the rest.
bool stage_atom(int a) { return a >= stage_atom1 && (stage_atom2 == 0 || a <= stage_atom2); }

constexpr int kMaxL = 6;              // angular momentum of the largest basis shell (i)
// Also the row stride of the one-dimensional tables: the entry for powers i = 2, j = 1 sits at 2 *
// 7 + 1 = 15.
constexpr int kPow = kMaxL + 1;       // powers 0..kMaxL along one axis
constexpr double kTwoOverRootPi = 1.1283791670955;

// One-dimensional integrals sum_k w_k (x_k - a)^i (x_k - b)^j, x_k = c + t h_k, for i <= li,
// j <= lj, in out[i * kPow + j]: the Gauss-Hermite rule of (li + lj) / 2 + 1 points is exact.
void line_integrals(double c, double t, double a, double b, int li, int lj, double* out) {
    // An n-point rule is exact up to degree 2n - 1. For li = 2 and lj = 1 the degree is 3 and two
    // points do; for li = lj = 6 it is 12 and seven points reach 13.
    const int npts = (li + lj) / 2 + 1;
    // The rules lie one after another from index 1, so the n-point rule starts after 1 + 2 + ... +
    // (n - 1) entries: the three-point rule starts at 4.
    const int base = npts * (npts - 1) / 2 + 1;
    const double* h = HERMIT.h.data() + base;
    const double* w = WERMIT.w.data() + base;
    // Just the corner up to li and lj is cleared and filled. Entries beyond it keep values of
    // earlier calls, so a caller must not read powers above those it asked for.
    for (int i = 0; i <= li; ++i)
        for (int j = 0; j <= lj; ++j) out[i * kPow + j] = 0.0;
    for (int k = 0; k < npts; ++k) {
        const double x = c + t * h[k];
        const double pa = x - a, pb = x - b;
        // The weight enters once; rows then gain a factor x - a and columns a factor x - b, which
        // builds the powers by multiplication.
        double fi = w[k];
        for (int i = 0; i <= li; ++i) {
            double f = fi;
            for (int j = 0; j <= lj; ++j) {
                out[i * kPow + j] += f;
                f *= pb;
            }
            fi *= pa;
        }
    }
}

// Components lmin..lmax of a shell map to consecutive basis functions from loc, which counts from
// 1; l is the highest power passed to the line integrals.
struct Shell {
    int first, nprim, lmin, lmax, l, loc;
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
    for (int k = 0; k < 3; ++k) s.c[k] = INFOA.c[size_t(NSHEL.katom[size_t(i)])][size_t(k)];
    return s;
}

// Picks the coefficient table by the Cartesian component number: 1 is s, 2 to 4 p, 5 to 10 d, and
// above that f. The tables share the primitive index, so component 7 of primitive 12 reads
// ccd[12].
double core_coef(int comp, int p) {
    const Mmp2& m = MMP2;
    if (comp == 1) return m.ccs[size_t(p)];
    if (comp <= 4) return m.ccp[size_t(p)];
    if (comp <= 10) return m.ccd[size_t(p)];
    return m.ccf[size_t(p)];
}

// line_integrals reads the Hermite tables without a check, so both integral drivers call this
// first. The one-point weight is nonzero in a filled table, so a zero there means the tables have
// yet to be built.
bool ready_tables() {
    if (WERMIT.w[1] == 0) sethermite();
    return true;
}

// Guards the fixed stride of the integral tables: with l = 7 the entry for j = 7 would fall on the
// first entry of the next row, and the last row would run past the buffer.
void check_shells() {
    for (int i = 1; i <= NSHEL.nshell; ++i)
        if (NSHEL.ktype[size_t(i)] - 1 > kMaxL) {
            if (PAR.maswrk) lwrite(6, "MODEL-CORE-POTENTIAL INTEGRALS TAKE SHELLS UP TO I ONLY");
            abrt();
        }
}

// The projector weights of one core shell over its Cartesian components (row-major n x n):
// the projector onto its real spherical functions.
void shell_weights(int type, double* m) {
    const int n = type == 1 ? 1 : type == 2 ? 3 : type == 3 ? 6 : 10;
    std::fill(m, m + n * n, 0.0);
    // The unit matrix is already the full answer for s and p, where Cartesian and spherical
    // functions agree.
    for (int k = 0; k < n; ++k) m[k * n + k] = 1.0;
    if (type == 3) {
        // The squares xx, yy and zz get 1 on the diagonal and -1/2 between them. An s function on
        // the same centre overlaps all three equally, so it gets 1 - 0.5 - 0.5 = 0 and is not
        // projected.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                if (a != b) m[a * n + b] = -0.5;
    } else if (type == 4) {
        // xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz
        for (int k = 3; k <= 8; ++k) m[k * n + k] = 1.2;
        // This is 3 / (2 sqrt(5)). A p function along x on the same centre overlaps xxx, xyy and
        // xzz in the ratio 3 : sqrt(5) : sqrt(5), and row xxx then gives 3 - 2 * 0.67082 * 2.23607
        // = 0, so the p part drops out.
        const double g = 0.6708203932499369;
        // Each pair joins a cube to a mixed component with the same odd axis, such as xxx with xyy
        // and xzz. The next list joins the two mixed ones; xyz stands alone and keeps weight 1.
        const int pairs[6][2] = {{0, 5}, {0, 7}, {1, 3}, {1, 8}, {2, 4}, {2, 6}};
        for (const auto& p : pairs) m[p[0] * n + p[1]] = m[p[1] * n + p[0]] = -g;
        const int thirds[3][2] = {{3, 8}, {4, 6}, {5, 7}};
        for (const auto& p : thirds) m[p[0] * n + p[1]] = m[p[1] * n + p[0]] = -0.3;
    }
}

}  // namespace

// Each shell pair's block is gathered in acc and then added to h, the packed lower triangle. A
// primitive pair merges into one Gaussian at p, and each potential term is a further Gaussian at
// its atom that merges with it in turn. h is cleared first, so it ends up holding the potential
// alone.
void mcp_potential_matrix(double* h) {
    ready_tables();
    check_shells();
    const int nat = INFOA.nat;
    const int64_t n = INFOA.num;
    std::fill(h, h + n * (n + 1) / 2, 0.0);
    // 2.30258 is ln 10, so primitive pairs whose exp(-d) is below 10 to the minus itol are
    // dropped; itol = 20 gives a cutoff of 46.05.
    const double cutoff = 2.30258 * OUTPUT.itol;
    const Mmp1& m1 = MMP1;
    // The model-potential atoms with their first term in each list.
    struct Site {
        double c[3], z;
        int f0, n0, f1, n1;
    };
    std::vector<Site> sites;
    int p0 = 0, p1 = 0;
    for (int a = 1; a <= nat; ++a) {
        if (m1.mpnone[size_t(a)] == 1) continue;
        Site s;
        for (int k = 0; k < 3; ++k) s.c[k] = INFOA.c[size_t(a)][size_t(k)];
        // mmpcor has to run first: it lowers zan by the core electrons, and both kinds of term
        // scale with the charge that is left.
        s.z = INFOA.zan[size_t(a)];
        s.f0 = p0 + 1, s.n0 = m1.nmp0[size_t(a)], s.f1 = p1 + 1, s.n1 = m1.nmp1[size_t(a)];
        // The offsets move on for atoms outside the stage too, since the lists cover all
        // model-potential atoms. If the first has three N=0 terms, the second starts at f0 = 4
        // whether or not the first takes part.
        p0 += s.n0, p1 += s.n1;
        if (stage_atom(a)) sites.push_back(s);
    }
    if (sites.empty()) return;
    std::vector<double> acc, fac;
    // One 7 by 7 table per axis and Rys root. The N=1 terms use the first; the largest pair, li +
    // lj = 12, needs seven of the eight.
    double ix[kPow * kPow * 8] = {}, iy[kPow * kPow * 8] = {}, iz[kPow * kPow * 8] = {};
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        const Shell si = basis_shell(i);
        for (int j = 1; j <= i; ++j) {
            const Shell sj = basis_shell(j);
            // For a shell with itself the loops stop at b = a; otherwise two mirror entries would
            // both be added to the same packed element.
            const bool same = i == j;
            const int na = si.lmax - si.lmin + 1, nb = sj.lmax - sj.lmin + 1;
            acc.assign(size_t(na * nb), 0.0);
            fac.assign(size_t(na * nb), 0.0);
            const double ab2 = (si.c[0] - sj.c[0]) * (si.c[0] - sj.c[0]) + (si.c[1] - sj.c[1]) * (si.c[1] - sj.c[1]) +
                               (si.c[2] - sj.c[2]) * (si.c[2] - sj.c[2]);
            const int li = si.l, lj = sj.l;
            // The Rys integrand has degree li + lj in the squared variable, which this many points
            // integrate exactly: two d shells take three.
            const int nroots = (li + lj) / 2 + 1;
            for (int g = si.first; g < si.first + si.nprim; ++g) {
                const double ag = NSHEL.ex[size_t(g)];
                for (int hh = sj.first; hh < sj.first + sj.nprim; ++hh) {
                    const double ah = NSHEL.ex[size_t(hh)];
                    const double sig = ag + ah;
                    const double d = ag * ah * ab2 / sig;
                    if (d > cutoff) continue;
                    const double e = std::exp(-d);
                    double p[3];
                    for (int k = 0; k < 3; ++k) p[k] = (ag * si.c[k] + ah * sj.c[k]) / sig;
                    // Coefficients and component norms of the pair.
                    for (int a = 0; a < na; ++a) {
                        const int ca = si.lmin + a;
                        // Nothing here depends on the potential, so the products are formed once
                        // per primitive pair and reused for all atoms and terms.
                        const double fa = component_coef(ca, g) * component_norm(ca);
                        for (int b = 0; b < nb; ++b) {
                            const int cb = sj.lmin + b;
                            fac[size_t(a * nb + b)] = fa * component_coef(cb, hh) * component_norm(cb);
                        }
                    }
                    for (const Site& s : sites) {
                        const double pc2 = (p[0] - s.c[0]) * (p[0] - s.c[0]) + (p[1] - s.c[1]) * (p[1] - s.c[1]) +
                                           (p[2] - s.c[2]) * (p[2] - s.c[2]);
                        // Plain Gaussian terms (N=1): three-centre overlaps.
                        for (int k = 0; k < s.n1; ++k) {
                            const double al = m1.mpz1[size_t(s.f1 + k)], am = m1.mpa1[size_t(s.f1 + k)];
                            const double pp = sig + al;
                            // The term is am * exp(-al r^2) times minus the charge. Merging it
                            // with the pair at p leaves this exponential of the squared distance
                            // pc2 and a Gaussian of exponent pp at q.
                            const double f = e * am * std::exp(-sig * al / pp * pc2) * (-s.z);
                            double q[3];
                            for (int x = 0; x < 3; ++x) q[x] = (sig * p[x] + al * s.c[x]) / pp;
                            // Substituting x = q + t h turns exp(-pp (x - q)^2) into the Hermite
                            // weight exp(-h^2). line_integrals leaves out the factor t this brings
                            // per axis; f3 supplies it as t cubed.
                            const double t = std::sqrt(1.0 / pp);
                            line_integrals(q[0], t, si.c[0], sj.c[0], li, lj, ix);
                            line_integrals(q[1], t, si.c[1], sj.c[1], li, lj, iy);
                            line_integrals(q[2], t, si.c[2], sj.c[2], li, lj, iz);
                            const double f3 = f * t * t * t;
                            for (int a = 0; a < na; ++a) {
                                const CartPow& pa = cart_powers(si.lmin + a);
                                const int bmax = same ? a + 1 : nb;
                                for (int b = 0; b < bmax; ++b) {
                                    const CartPow& pb = cart_powers(sj.lmin + b);
                                    acc[size_t(a * nb + b)] += f3 * fac[size_t(a * nb + b)] * ix[pa.lx * kPow + pb.lx] *
                                                               iy[pa.ly * kPow + pb.ly] * iz[pa.lz * kPow + pb.lz];
                                }
                            }
                        }
                        // Coulomb-screened terms (N=0): Rys quadrature as for a nuclear attraction.
                        for (int k = 0; k < s.n0; ++k) {
                            const double al = m1.mpz0[size_t(s.f0 + k)], am = m1.mpa0[size_t(s.f0 + k)];
                            const double pp = sig + al;
                            // The term is am * exp(-al r^2) / r. For s functions the Hermite
                            // weights of the three axes give pi^1.5, and 2 / sqrt(pi) / pp turns
                            // that into the 2 pi / pp of a nuclear-attraction integral.
                            const double f = e * am * std::exp(-sig * al / pp * pc2) * kTwoOverRootPi / pp * (-s.z);
                            double q[3];
                            for (int x = 0; x < 3; ++x) q[x] = (sig * p[x] + al * s.c[x]) / pp;
                            const double qc2 = (q[0] - s.c[0]) * (q[0] - s.c[0]) + (q[1] - s.c[1]) * (q[1] - s.c[1]) +
                                               (q[2] - s.c[2]) * (q[2] - s.c[2]);
                            // rys_roots works through the shared ROOT record, so argument and root
                            // count must be set before the call, and the roots and weights used
                            // before the next term overwrites them.
                            ROOT.xx = pp * qc2;
                            ROOT.nroots = nroots;
                            rys_roots();
                            for (int r = 0; r < nroots; ++r) {
                                // u is the exponent of a further Gaussian at the nucleus, which
                                // stands in for 1 / r at this root. Merged with the one at q it
                                // gives centre cr and exponent pp + u. No t cubed follows as in
                                // the N=1 branch: the change to the Rys variable absorbs it and
                                // leaves the 1 / pp in f.
                                const double u = pp * ROOT.u[size_t(r + 1)];
                                const double tt = 1.0 / (pp + u);
                                const double t = std::sqrt(tt);
                                double cr[3];
                                for (int x = 0; x < 3; ++x) cr[x] = (pp * q[x] + u * s.c[x]) * tt;
                                const int o = r * kPow * kPow;
                                line_integrals(cr[0], t, si.c[0], sj.c[0], li, lj, ix + o);
                                line_integrals(cr[1], t, si.c[1], sj.c[1], li, lj, iy + o);
                                line_integrals(cr[2], t, si.c[2], sj.c[2], li, lj, iz + o);
                                const double wr = ROOT.w[size_t(r + 1)];
                                // The root's weight goes into the z table alone, so the product of
                                // the three axes carries it once.
                                for (int m = 0; m < kPow * kPow; ++m) iz[o + m] *= wr;
                            }
                            for (int a = 0; a < na; ++a) {
                                const CartPow& pa = cart_powers(si.lmin + a);
                                const int bmax = same ? a + 1 : nb;
                                for (int b = 0; b < bmax; ++b) {
                                    const CartPow& pb = cart_powers(sj.lmin + b);
                                    const int mx = pa.lx * kPow + pb.lx, my = pa.ly * kPow + pb.ly,
                                              mz = pa.lz * kPow + pb.lz;
                                    // The axes are multiplied root by root and then summed;
                                    // summing an axis by itself first would give a different,
                                    // wrong value.
                                    double sum = 0;
                                    for (int r = 0; r < nroots; ++r) {
                                        const int o = r * kPow * kPow;
                                        sum += ix[o + mx] * iy[o + my] * iz[o + mz];
                                    }
                                    acc[size_t(a * nb + b)] += f * fac[size_t(a * nb + b)] * sum;
                                }
                            }
                        }
                    }
                }
            }
            for (int a = 0; a < na; ++a) {
                const int64_t pi = si.loc + a;
                const int bmax = same ? a + 1 : nb;
                for (int b = 0; b < bmax; ++b) {
                    const int64_t qj = sj.loc + b;
                    // Ordering the indices keeps the address in the lower triangle: functions 3
                    // and 2 go to 3 * 2 / 2 + 2 - 1 = 4, the fifth element.
                    const int64_t hi = std::max(pi, qj), lo = std::min(pi, qj);
                    h[hi * (hi - 1) / 2 + lo - 1] += acc[size_t(a * nb + b)];
                }
            }
        }
    }
}

// Fills smp with the overlaps of core components (rows) and basis functions (columns), stored by
// columns with leading dimension mpsiz. It takes in the cores of all atoms that have one; the
// stage's choice of atoms is applied later, to the weights in mcp_projector_matrix.
void mcp_core_overlaps(double* smp, int32_t mpsiz, int32_t n) {
    ready_tables();
    check_shells();
    const Mmp2& m2 = MMP2;
    const double cutoff = 2.30258 * OUTPUT.itol;
    double ix[kPow * kPow] = {}, iy[kPow * kPow] = {}, iz[kPow * kPow] = {};
    for (int i = 1; i <= NSHEL.nshell; ++i) {
        const Shell si = basis_shell(i);
        const int na = si.lmax - si.lmin + 1;
        // Core shells are counted afresh for each basis shell, in the order mmpcor stored them.
        // Skipping the same coreless atoms keeps c on the right shell.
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
                const int row0 = m2.csloc[size_t(c)];
                // The block's last row and last column, tested before the block is written; one
                // that ends exactly on mpsiz or n still fits.
                if (row0 - cmin + cmax > mpsiz || si.loc - si.lmin + si.lmax > n) {
                    if (PAR.maswrk) {
                        lwrite(6, " THE DIMENSIONS MPSIZ,L1=", mpsiz, n);
                        lwrite(6, " OF ARRAY SMP HAVE BEEN EXCEEDED");
                        lwrite(6, " *** SEE ROUTINE MCPPRO IN MODULE MCPINT ***");
                        fwrite(6, "(1X,'LOCI=',I8,' MAXI=',I4,' LOCJ=',I8,' MAXJ=',I4)", si.loc - si.lmin, si.lmax,
                               row0 - cmin, cmax);
                    }
                    abrt();
                }
                std::vector<double> blk(size_t(na * nb), 0.0);
                for (int g = si.first; g < si.first + si.nprim; ++g) {
                    const double ag = NSHEL.ex[size_t(g)];
                    for (int hh = m2.csfst[size_t(c)]; hh < m2.csfst[size_t(c)] + m2.csnpr[size_t(c)]; ++hh) {
                        const double ah = m2.cex[size_t(hh)];
                        const double sig = ag + ah;
                        const double d = ag * ah * ab2 / sig;
                        if (d > cutoff) continue;
                        const double e = std::exp(-d);
                        const double t = std::sqrt(1.0 / sig);
                        double p[3];
                        for (int x = 0; x < 3; ++x) p[x] = (ag * si.c[x] + ah * b[x]) / sig;
                        line_integrals(p[0], t, si.c[0], b[0], si.l, lc, ix);
                        line_integrals(p[1], t, si.c[1], b[1], si.l, lc, iy);
                        line_integrals(p[2], t, si.c[2], b[2], si.l, lc, iz);
                        // A two-centre overlap needs the factor t per axis just as the N=1 terms
                        // do.
                        const double f = e * t * t * t;
                        for (int a = 0; a < na; ++a) {
                            const int ca = si.lmin + a;
                            const CartPow& pa = cart_powers(ca);
                            const double fa = f * component_coef(ca, g) * component_norm(ca);
                            for (int bb = 0; bb < nb; ++bb) {
                                const int cb = cmin + bb;
                                const CartPow& pb = cart_powers(cb);
                                blk[size_t(a * nb + bb)] += fa * core_coef(cb, hh) * component_norm(cb) *
                                                            ix[pa.lx * kPow + pb.lx] * iy[pa.ly * kPow + pb.ly] *
                                                            iz[pa.lz * kPow + pb.lz];
                            }
                        }
                    }
                }
                // Assignment is enough, because a core shell and a basis shell meet once and blk
                // already holds all their primitive pairs. If all pairs were screened out, zeros
                // replace whatever smp held.
                for (int a = 0; a < na; ++a)
                    for (int bb = 0; bb < nb; ++bb)
                        smp[int64_t(row0 + bb - 1) + int64_t(mpsiz) * (si.loc + a - 1)] = blk[size_t(a * nb + bb)];
            }
        }
    }
}

// Adds S^T W S to h, where W is each core shell's strength times its weights. An s core with
// strength 10 and overlap 0.1 with a function adds 10 * 0.1 * 0.1 = 0.1 to that function's
// diagonal element. The caller must prepare h, which is added to and, without core shells, left as
// it is.
void mcp_projector_matrix(double* h, const double* smp, int32_t mpsiz, int32_t n) {
    const Mmp2& m2 = MMP2;
    // Rows of all core components and the block-diagonal weights B_c M_c over them.
    int nrow = 0, c = 0;
    for (int at = 1; at <= INFOA.nat; ++at)
        if (m2.cnone[size_t(at)] != 1) c += m2.ncsh[size_t(at)];
    const int ncore = c;
    if (ncore == 0 || n == 0) return;
    // mmpcor writes csloc one entry past the last shell, so that entry less one is the total
    // number of rows.
    nrow = m2.csloc[size_t(ncore + 1)] - 1;
    std::vector<double> w(size_t(nrow) * size_t(nrow), 0.0);
    for (int k = 1; k <= ncore; ++k) {
        const int t = m2.cstyp[size_t(k)], r0 = m2.csloc[size_t(k)] - 1;
        const int m = m2.csmax[size_t(k)] - m2.csmin[size_t(k)] + 1;
        double wm[100];
        shell_weights(t, wm);
        // The weights are symmetric, so filling W by rows while dgemm reads it by columns makes no
        // difference.
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) w[size_t(r0 + a) * size_t(nrow) + size_t(r0 + b)] = m2.bcore[size_t(k)] * wm[a * m + b];
    }
    // The cores of atoms outside the stage project nothing.
    for (int at = 1, k = 0; at <= INFOA.nat; ++at) {
        if (m2.cnone[size_t(at)] == 1) continue;
        for (int sh = 0; sh < m2.ncsh[size_t(at)]; ++sh) {
            // Shells of stage atoms are counted as well, or later atoms would clear the wrong
            // rows.
            ++k;
            if (stage_atom(at)) continue;
            const int r0 = m2.csloc[size_t(k)] - 1, m = m2.csmax[size_t(k)] - m2.csmin[size_t(k)] + 1;
            // W has nothing outside its diagonal blocks, so clearing these rows removes the shell
            // altogether.
            for (int a = 0; a < m; ++a) std::fill_n(w.data() + size_t(r0 + a) * size_t(nrow), nrow, 0.0);
        }
    }
    // Y = W S, then S^T Y: the projector over all basis pairs.
    std::vector<double> y(size_t(nrow) * size_t(n)), full(size_t(n) * size_t(n));
    const double one = 1.0, zero = 0.0;
    const int ld = mpsiz;
    dgemm_("N", "N", &nrow, &n, &nrow, &one, w.data(), &nrow, smp, &ld, &zero, y.data(), &nrow);
    dgemm_("T", "N", &n, &n, &nrow, &one, smp, &ld, y.data(), &nrow, &zero, full.data(), &n);
    // The product is symmetric, so its lower triangle carries the whole result.
    for (int64_t p = 1; p <= n; ++p)
        for (int64_t q = 1; q <= p; ++q) h[p * (p - 1) / 2 + q - 1] += full[size_t((p - 1) * n + (q - 1))];
}

namespace {

int stage_offset = 0, stage_order = 0;  // a monomer stage's functions (order 0: the whole basis)

// h (packed, the whole basis) added to the Hamiltonian of record 11; a monomer stage keeps its
// own functions' block, packed from the start as the stage's record holds it.
void add_to_hamiltonian(double* h, double* w, int64_t l2, int64_t lq) {
    int64_t lh = l2;
    if (stage_order > 0) {
        const int64_t o = stage_offset;
        // Moves the stage's rows to the front in place. With offset 2, h[5], h[8] and h[9] go to
        // h[0], h[1] and h[2]. The write position does not pass the read position, so no element
        // is lost, but h is no longer the whole-basis matrix afterwards.
        for (int64_t i = 0, e = 0; i < stage_order; ++i) {
            const int64_t row = (o + i) * (o + i + 1) / 2 + o;
            for (int64_t j = 0; j <= i; ++j) h[e++] = h[row + j];
        }
        lh = int64_t(stage_order) * (stage_order + 1) / 2;
    }
    // The record is read, added to and written back, so potential and projector pile up on what it
    // held. Elements past lh return unchanged. w needs room for the l2 words read and the lq words
    // written.
    daread(IOFILE.idaf, IOFILE.dir(), w, l2, 11, 0);
    for (int64_t k = 0; k < lh; ++k) w[k] += h[k];
    dawrit(IOFILE.idaf, IOFILE.dir(), w, lq, 11, 0);
}

}  // namespace

void mcpint(double* h, double* w, int64_t lq) {
    const Word8& exetyp = RUNOPT.exetyp;
    const bool print = exetyp == "DEBUG" || exetyp == "INT1" || (OUTPUT.nprint == -3 && PAR.maswrk);
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    if (print) fwrite(6, "(/,10X,20(1H*),/,10X,'MCP A-TERM INTEGRALS',/,10X,20(1H*))");
    mcp_potential_matrix(h);
    add_to_hamiltonian(h, w, l2, lq);
    if (print) {
        fwrite(6, "(1X,5(1H.),' END OF MCP A-TERM INTEGRALS ',5(1H.))");
        timit(1);
        fwrite(6, "(/,10X,A,/,10X,28(1H-))", "MCP N=0 A-TERM-CONTRIBUTIONS");
        fwrite(6, "(/,10X,A,/,10X,28(1H-))", "MCP N=1 A-TERM-CONTRIBUTIONS");
    }
}

void mcppro(double* h, double* w, double* smp, int64_t lq, int32_t mpsiz, int32_t& l1) {
    const Word8& exetyp = RUNOPT.exetyp;
    const bool print = PAR.maswrk && (OUTPUT.nprint == 3 || exetyp == "DEBUG" || exetyp == "INT1");
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    l1 = int32_t(n);
    // mcp_projector_matrix adds to h, and h still holds the potential when mcp_oneei calls this;
    // without the clearing it would be counted twice.
    std::fill(h, h + l2, 0.0);
    if (print)
        fwrite(6, "(/,10X,33(1H*),/,10X,'MCP PROJECTION-OPERATOR INTEGRALS',/,10X,33(1H*))");
    mcp_core_overlaps(smp, mpsiz, l1);
    mcp_projector_matrix(h, smp, mpsiz, l1);
    add_to_hamiltonian(h, w, l2, lq);
    if (print) {
        fwrite(6, "(/,10X,'MCP PROJECTION-OPERATOR CONTRIBUTION MATRIX',/,10X,43(1H-))");
        prtril(h, l1);
        timit(1);
    }
}

void mcp_oneei(int64_t lq) {
    const int64_t n = INFOA.num, l2 = n * (n + 1) / 2;
    // A decomposition stage: its own atoms' potentials and projectors, over its own functions.
    int save = 0;
    if (RUNOPT.runtyp == Word8("MOROKUMA")) {
        int ish1 = 0, ish2 = 0, jsh1 = 0, l1 = int(n);
        int64_t ls = l2;
        // The stage's offset and atom range go straight into the file-wide variables, where
        // stage_atom and add_to_hamiltonian read them.
        stint1(ish1, ish2, jsh1, stage_offset, stage_atom1, stage_atom2, save, l1, ls);
        stage_order = l1 < n ? l1 : 0;
    }
    // Row capacity of smp: mcp_core_overlaps stops the run when the core components of all atoms
    // need more.
    const int32_t mpsiz = 1275;
    std::vector<double> h(size_t(std::max(l2, lq))), w(size_t(std::max(l2, lq)), 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 76, 0);
    mcpint(h.data(), w.data(), lq);
    // mcpint left the Hamiltonian in w, so it is zeroed again before record 77 is written as zeros
    // like record 76.
    std::fill(w.begin(), w.end(), 0.0);
    dawrit(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 77, 0);
    const int64_t words = n * mpsiz;
    const int64_t base = valfm();
    getfm(words);
    double* smp = FMCOM.x(base + 1);
    int32_t l1 = 0;
    mcppro(h.data(), w.data(), smp, lq, mpsiz, l1);
    retfm(words);
    // The stage variables outlive the call. Put back to their defaults, they let a later call of
    // another run type take in all atoms and functions.
    stage_atom1 = 1, stage_atom2 = 0, stage_offset = 0, stage_order = 0;
    // The stages that restore the one-electron step's Hamiltonian later read it from record 311.
    if (save) {
        // Read back after both steps, so the copy contains the potential and the projector.
        daread(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 11, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), w.data(), l2, 311, 0);
    }
}

}  // namespace korvid
