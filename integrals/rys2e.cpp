// General two-electron integrals by Rys quadrature: per primitive quartet and root, the
// two-dimensional integrals by recurrence and transfer, then one product per component quartet.
#include "integrals/rys2e.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/genr70.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"
#include "integrals/rys_fit.h"

namespace korvid {

namespace {

constexpr int kMaxPrim = MXGSH;
constexpr int kMaxPairs = 900;
constexpr int kMaxComp = 784;
constexpr double kTwoPi52 = 34.986836655249725;

// Class of each component within its shell (components sharing a multiset of exponents), the
// class count of each shell type and the class factor.
struct ClassTables {
    int cls[85];
    int ncls[8];
    ClassTables() {
        for (int t = 1; t <= 7; ++t) {
            const int lo = (t - 1) * t * (t + 1) / 6 + 1, hi = t * (t + 1) * (t + 2) / 6;
            int keys[28], nk = 0;
            for (int c = lo; c <= hi; ++c) {
                const CartPow& p = cart_powers(c);
                int e[3] = {p.lx, p.ly, p.lz};
                std::sort(e, e + 3);
                const int key = e[0] * 49 + e[1] * 7 + e[2];
                int k = 0;
                while (k < nk && keys[k] != key) ++k;
                if (k == nk) keys[nk++] = key;
                cls[c] = k;
            }
            ncls[t] = nk;
        }
        cls[0] = 0;
    }
};
const ClassTables& classes() {
    static const ClassTables t;
    return t;
}

struct ShellData {
    int sh, type, mini, maxi, loc, ng, atom;
    double ex[kMaxPrim];
    double c[3];
    int stride;
    int nclass;          // class count (L shell: s and p)
    int class_of[85];    // class of each component of this shell
    // Contraction coefficient of each primitive for the component's angular type: cc[0] for an
    // ordinary shell and the s part of an L shell, cc[1] the p part of an L shell.
    double cc[2][kMaxPrim];
    bool lshell;
};

inline double coef_for(int comp, int p) {
    if (comp == 1) return NSHEL.cs[p];
    if (comp <= 4) return NSHEL.cp[p];
    if (comp <= 10) return NSHEL.cd[p];
    if (comp <= 20) return NSHEL.cf[p];
    if (comp <= 35) return NSHEL.cg[p];
    if (comp <= 56) return NSHEL.ch[p];
    return NSHEL.ci[p];
}

// Largest scratch of the two-dimensional integrals of one direction: G(n, m) for n, m <= 12
// and up to 13 roots, then the bra transfer T[j][i][m] (j <= 6) and the ket transfer
// U[i,j][l][k] ((li+1)(lj+1) <= 49, l <= 6).
constexpr int kGrid = 13 * 13 * MXRYS;
constexpr int kTScratch = 7 * kGrid;
constexpr int kUScratch = 49 * 7 * 13 * MXRYS;
// Cartesian functions of momenta 6..12 together, the most the transfer after contraction sums.
constexpr int kMaxHrr = 399;

// Component-pair table of one side of a quartet: buffer positions, exponents of each direction
// ([direction][first, second shell][pair]), the two components, their class factors, and the bra's
// class slots or which coefficient of an L shell (0 s, 1 p) each ket component takes. It depends
// only on the two shells' kinds, the same-shell flag and the buffer strides, so the tables are kept
// by those (a direct-mapped set per side) instead of being made for every quartet.
struct PairTab {
    uint64_t key = ~uint64_t(0);
    int count = 0;
    int pos[kMaxComp], slot[kMaxComp];
    int ca[kMaxComp], cb[kMaxComp];
    int8_t ex[3][2][kMaxComp];
    double norm[kMaxComp];
    int8_t kind[2][kMaxComp];
};
constexpr int kPairTabs = 64;

struct Engine {
    ShellData s[4];
    double ab2 = 0, cd2 = 0;
    // The pair tables of the quartet in work (pointing into the kept tables).
    const int *brapos = nullptr, *braslot = nullptr, *bra_a = nullptr, *bra_b = nullptr;
    const int *ketpos = nullptr, *ket_c = nullptr, *ket_d = nullptr;
    const int8_t (*braexp)[2][kMaxComp] = nullptr;
    const int8_t (*ketexp)[2][kMaxComp] = nullptr;
    const double *branorm = nullptr, *ketnorm = nullptr;
    const int8_t (*ketkind)[kMaxComp] = nullptr;
    int ketlim[kMaxComp];
    PairTab bratabs[kPairTabs], kettabs[kPairTabs];
    int nroots = 1;
    int nslot = 1;  // class pairs of the bra
    // Surviving bra primitive pairs; ekap = exp(-kappa).
    double zeta[kMaxPairs], kappa[kMaxPairs], ekap[kMaxPairs], px[kMaxPairs], py[kMaxPairs], pz[kMaxPairs];
    // Per primitive quartet.
    double ketcoef[kMaxComp], bracoef[kMaxComp];
    // Offsets of each component pair's block in the two-dimensional integrals (already times
    // the root count), rebuilt for each quartet.
    int boff[3][kMaxComp], koff[3][kMaxComp];
    // Without L shells every primitive coefficient is one number times the class factors, so
    // the primitive sums gather here unscaled and the factors are applied once per quartet.
    alignas(64) double acc[kMaxComp * kMaxComp];
    // Rows, columns and row lengths of acc: component pairs, or with the transfer after
    // contraction the Cartesian functions of the summed momenta, (e0|f0).
    int nrow = 0, ncol = 0;
    const int* rowlim = nullptr;
    int fulllim[kMaxComp];
    // Transfer after contraction: exponents of each e and f, the e/f index of a Cartesian
    // triple, and one row of the half-transformed (ab|f0).
    int8_t eexp[3][kMaxHrr], fexp[3][kMaxHrr];
    int16_t eidx[13 * 13 * 13], fidx[13 * 13 * 13];
    alignas(64) double half[kMaxHrr];
    // Terms of the transfers of every bra and ket pair (first term of each pair, the row or
    // column of (e0| or |f0) it reads, its coefficient), in the order transfer_terms gives them.
    int tbra[kMaxComp + 1], tket[kMaxComp + 1];
    int16_t trow[kMaxComp * 27], tcol[kMaxComp * 27];
    double tbc[kMaxComp * 27], tkc[kMaxComp * 27];
    // The half-transformed (ab|f0) with the bra pair fastest, and one ket column of the result.
    alignas(64) double halft[kMaxComp * kMaxHrr];
    alignas(64) double col[kMaxComp];
    alignas(64) double t[3][kTScratch];
    alignas(64) double u[3][kUScratch];
};
// Class factors of all 84 components, recomputed only when NORMF or NORMP change.
const double* norms() {
    static thread_local double tab[85];
    static thread_local int key = -1;
    const int k = (OUTPUT.normf == 1 && OUTPUT.normp == 1) ? 1 : 0;
    if (k != key) {
        for (int c = 1; c <= 84; ++c) tab[c] = component_norm(c);
        key = k;
    }
    return tab;
}

// On the heap and default-initialised: the scratch is several megabytes, and a thread-local
// object of that size would be cleared at every process start whether integrals are needed or not.
Engine& eng() {
    static thread_local std::unique_ptr<Engine> e;
    if (!e) e.reset(new Engine);
    return *e;
}

void load_shell(ShellData& d, int sh, int stride) {
    const ClassTables& ct = classes();
    d.sh = sh;
    d.type = NSHEL.ktype[sh];
    d.mini = NSHEL.kmin[sh];
    d.maxi = NSHEL.kmax[sh];
    d.loc = NSHEL.kloc[sh] - d.mini;
    d.ng = NSHEL.kng[sh];
    d.atom = NSHEL.katom[sh];
    d.stride = stride;
    for (int k = 0; k < 3; ++k) d.c[k] = INFOA.c[d.atom][k];
    const int k1 = NSHEL.kstart[sh];
    for (int p = 0; p < d.ng; ++p) d.ex[p] = NSHEL.ex[k1 + p];
    d.lshell = d.mini == 1 && d.type == 2;
    if (d.lshell) {  // L shell: s is class 0, p class 1
        d.nclass = 2;
        d.class_of[1] = 0;
        for (int c = 2; c <= 4; ++c) d.class_of[c] = 1;
        for (int p = 0; p < d.ng; ++p) d.cc[0][p] = NSHEL.cs[k1 + p], d.cc[1][p] = NSHEL.cp[k1 + p];
    } else {
        d.nclass = ct.ncls[d.type];
        for (int c = d.mini; c <= d.maxi; ++c) d.class_of[c] = ct.cls[c];
        for (int p = 0; p < d.ng; ++p) d.cc[0][p] = coef_for(d.mini, k1 + p);
    }
}

// Pair (first, second) of components: buffer positions and the Cartesian exponents.
void pair_tables(const ShellData& a, const ShellData& b, bool same, int* pos, int8_t (*ex)[2][kMaxComp], int* ca,
                 int* cb, int base, int& count) {
    count = 0;
    for (int i = a.mini; i <= a.maxi; ++i) {
        const CartPow& pi = cart_powers(i);
        const int jmax = same ? i : b.maxi;
        for (int j = b.mini; j <= jmax; ++j) {
            const CartPow& pj = cart_powers(j);
            pos[count] = base + (i - a.mini) * a.stride + (j - b.mini) * b.stride;
            ex[0][0][count] = pi.lx, ex[0][1][count] = pj.lx;
            ex[1][0][count] = pi.ly, ex[1][1][count] = pj.ly;
            ex[2][0][count] = pi.lz, ex[2][1][count] = pj.lz;
            ca[count] = i;
            cb[count] = j;
            ++count;
        }
    }
}

// The pair table of shells a, b (positions from base), made on first use of its key.
const PairTab& pair_tab(PairTab* tabs, const ShellData& a, const ShellData& b, bool same, int base) {
    const bool unit_norms = OUTPUT.normf == 1 && OUTPUT.normp == 1;
    const uint64_t key = uint64_t(a.mini) | uint64_t(a.maxi) << 7 | uint64_t(b.mini) << 14 | uint64_t(b.maxi) << 21 |
                         uint64_t(same) << 28 | uint64_t(unit_norms) << 29 | uint64_t(a.stride) << 30 |
                         uint64_t(b.stride) << 47;
    PairTab& t = tabs[(key * 0x9E3779B97F4A7C15ull) >> 58];
    if (t.key == key) return t;
    pair_tables(a, b, same, t.pos, t.ex, t.ca, t.cb, base, t.count);
    const double* nrm = norms();
    for (int p = 0; p < t.count; ++p) {
        const int ca = t.ca[p], cb = t.cb[p];
        t.norm[p] = nrm[ca] * nrm[cb];
        t.slot[p] = a.class_of[ca] * b.nclass + b.class_of[cb];
        t.kind[0][p] = a.lshell && ca > 1;
        t.kind[1][p] = b.lshell && cb > 1;
    }
    t.key = key;
    return t;
}

// Recurrence coefficients of one direction for all roots of a primitive quartet.
struct Coefs {
    double c00[MXRYS], cp00[MXRYS];
};

// Two-dimensional integrals of one direction for all NR roots at once (root index fastest):
// G(n, m) by recurrence into T[0], the bra transfer into T[1..lj], then, when the ket has a
// second shell, the ket transfer into U. Returns the array the assembly offsets refer to.
template <int NR>
const double* xyz_direction(int li, int lj, int lk, int ll, const Coefs& cf, const double* b00, const double* b10,
                            const double* b01, const double* start, double abd, double cdd, double* t, double* u) {
    const int nn = li + lj, mm = lk + ll;
    const int mstride = NR, nstride = (mm + 1) * NR, jstride = (nn + 1) * nstride;
    double* g = t;
    // Column m = 0.
    for (int r = 0; r < NR; ++r) g[r] = start[r];
    if (nn > 0)
        for (int r = 0; r < NR; ++r) g[nstride + r] = cf.c00[r] * start[r];
    for (int n = 1; n < nn; ++n) {
        double* gn = g + n * nstride;
        #pragma GCC unroll 13
        for (int r = 0; r < NR; ++r) gn[nstride + r] = cf.c00[r] * gn[r] + n * b10[r] * gn[r - nstride];
    }
    // Columns m >= 1, all n at each step.
    for (int m = 0; m < mm; ++m) {
        for (int n = 0; n <= nn; ++n) {
            double* gnm = g + n * nstride + m * mstride;
            #pragma GCC unroll 13
            for (int r = 0; r < NR; ++r) {
                double v = cf.cp00[r] * gnm[r];
                if (m > 0) v += m * b01[r] * gnm[r - mstride];
                if (n > 0) v += n * b00[r] * gnm[r - nstride];
                gnm[mstride + r] = v;
            }
        }
    }
    // Bra transfer: T[j+1][i] = T[j][i+1] + (A - B) T[j][i], whole columns of m at once.
    for (int j = 0; j < lj; ++j) {
        const double* tj = t + j * jstride;
        double* tn = t + (j + 1) * jstride;
        const int len = (nn - j) * nstride;
        for (int x = 0; x < len; ++x) tn[x] = tj[x + nstride] + abd * tj[x];
    }
    if (ll == 0) return t;
    // Ket transfer for every (i, j) that the quartet needs: U[l+1][k] = U[l][k+1] + (C - D) U[l][k].
    const int lstride = nstride, ijstride = (ll + 1) * lstride;
    for (int i = 0; i <= li; ++i)
        for (int j = 0; j <= lj; ++j) {
            const double* src = t + j * jstride + i * nstride;
            double* dst = u + (i * (lj + 1) + j) * ijstride;
            for (int x = 0; x < nstride; ++x) dst[x] = src[x];
            for (int l = 0; l < ll; ++l) {
                double* ul = dst + l * lstride;
                double* un = ul + lstride;
                const int len = (mm - l) * NR;
                for (int x = 0; x < len; ++x) un[x] = ul[x + NR] + cdd * ul[x];
            }
        }
    (void)lk;
    return u;
}

struct QuartetGeom {
    int li, lj, lk, ll;
    double abd[3], cdd[3];
};

// Offsets into the array xyz_direction returns, for the bra pair (i, j) and ket pair (k, l).
inline int bra_offset(const QuartetGeom& q, int nr, int i, int j) {
    const int nn = q.li + q.lj, mm = q.lk + q.ll;
    const int nstride = (mm + 1) * nr;
    if (q.ll == 0) return (j * (nn + 1) + i) * nstride;
    return (i * (q.lj + 1) + j) * (q.ll + 1) * nstride;
}
inline int ket_offset(const QuartetGeom& q, int nr, int k, int l) {
    const int mm = q.lk + q.ll;
    return (l * (mm + 1) + k) * nr;
}

// The primitive loops of genral for a fixed root count.
template <int NR>
void genral_roots(Engine& e, double* buffer, const double* work, const QuartetGeom& geo) {
    const bool plain = !e.s[0].lshell && !e.s[1].lshell && !e.s[2].lshell && !e.s[3].lshell;
    const ShellData& si = e.s[0];
    const ShellData& sk = e.s[2];
    const ShellData& sl = e.s[3];
    const double tol = SHLT.tol;
    int attenuated = 0;
    double mu2 = 0;
    nlrc_state(attenuated, mu2);
    const bool kandl = MISC.kandl;
    const bool lket = kandl && sk.lshell;
    const int nbra = SHLNOS.ij, nket = SHLNOS.kl;
    const double qq4 = SHLNOS.qq4;
    for (int ka = 0; ka < sk.ng; ++ka) {
        const int lbmax = kandl ? ka + 1 : sl.ng;
        for (int lb = 0; lb < lbmax; ++lb) {
            const double ak = sk.ex[ka], al = sl.ex[lb];
            const double eta = ak + al;
            const double kapq = ak * al * e.cd2 / eta;
            if (kapq > tol) continue;
            const double qx = (ak * sk.c[0] + al * sl.c[0]) / eta;
            const double qy = (ak * sk.c[1] + al * sl.c[1]) / eta;
            const double qz = (ak * sk.c[2] + al * sl.c[2]) / eta;
            const double pre = kTwoPi52 * qq4 / eta;
            const bool twice = kandl && ka != lb;
            for (int q = 0; q < (plain ? 0 : nket); ++q) {
                const double ck = sk.cc[e.ketkind[0][q]][ka], cl = sl.cc[e.ketkind[1][q]][lb];
                double v = pre * ck * cl * e.ketnorm[q];
                if (twice) {
                    // L shell: the (p, s) entry takes the mirror product instead of doubling.
                    if (lket && e.ketkind[0][q] == 1 && e.ketkind[1][q] == 0)
                        v += pre * sk.cc[0][ka] * sl.cc[1][lb];
                    else
                        v *= 2;
                }
                e.ketcoef[q] = v;
            }
            const double ekapq = std::exp(-kapq);
            // Plain quartets: the primitive part of the ket coefficient (first class factor is 1).
            const double ketscale = pre * sk.cc[0][ka] * sl.cc[0][lb] * (twice ? 2.0 : 1.0);
            for (int s = 0; s < SHLNOS.nij; ++s) {
                if (e.kappa[s] + kapq > tol) continue;
                const double zeta = e.zeta[s];
                const double* slots = work + 49 * s;
                if (!plain)
                    for (int p = 0; p < nbra; ++p) e.bracoef[p] = slots[e.braslot[p]];
                double rho = zeta * eta / (zeta + eta);
                const double rho0 = rho;
                if (attenuated) rho = rho0 * mu2 / (rho0 + mu2);
                const double ee = e.ekap[s] * ekapq / std::sqrt(zeta + eta);
                const double dpq[3] = {e.px[s] - qx, e.py[s] - qy, e.pz[s] - qz};
                ROOT.xx = rho * (dpq[0] * dpq[0] + dpq[1] * dpq[1] + dpq[2] * dpq[2]);
                ROOT.nroots = NR;
                rys_roots();
                const double pa[3] = {e.px[s] - si.c[0], e.py[s] - si.c[1], e.pz[s] - si.c[2]};
                const double qa[3] = {qx - si.c[0], qy - si.c[1], qz - si.c[2]};
                const double pc[3] = {e.px[s] - sk.c[0], e.py[s] - sk.c[1], e.pz[s] - sk.c[2]};
                const double qc[3] = {qx - sk.c[0], qy - sk.c[1], qz - sk.c[2]};
                double b00[NR], b10[NR], b01[NR], one[NR], wf[NR];
                Coefs cf[3];
                double watt = attenuated ? std::sqrt(mu2 / (mu2 + rho0)) : 1.0;
                if (plain) watt *= slots[0] * ketscale;
                for (int r = 0; r < NR; ++r) {
                    wf[r] = ee * ROOT.w[r + 1] * watt;
                    one[r] = 1.0;
                    const double u = rho * ROOT.u[r + 1];
                    if (!attenuated) {
                        const double zz = 1.0 / (u * (zeta + eta) + zeta * eta);
                        b00[r] = 0.5 * u * zz;
                        b10[r] = 0.5 * (u + eta) * zz;
                        b01[r] = 0.5 * (u + zeta) * zz;
                        for (int x = 0; x < 3; ++x) {
                            cf[x].c00[r] = zz * (u * (zeta * pa[x] + eta * qa[x]) + zeta * eta * pa[x]);
                            cf[x].cp00[r] = zz * (u * (zeta * pc[x] + eta * qc[x]) + zeta * eta * qc[x]);
                        }
                    } else {
                        const double rt2 = rho * (u / (u + rho));
                        b00[r] = rt2 / (2 * zeta * eta);
                        b10[r] = (1 - rt2 / zeta) / (2 * zeta);
                        b01[r] = (1 - rt2 / eta) / (2 * eta);
                        for (int x = 0; x < 3; ++x) {
                            cf[x].c00[r] = pa[x] - (rt2 / zeta) * dpq[x];
                            cf[x].cp00[r] = qc[x] + (rt2 / eta) * dpq[x];
                        }
                    }
                }
                const double* ix = xyz_direction<NR>(geo.li, geo.lj, geo.lk, geo.ll, cf[0], b00, b10, b01, one,
                                                     geo.abd[0], geo.cdd[0], e.t[0], e.u[0]);
                const double* iy = xyz_direction<NR>(geo.li, geo.lj, geo.lk, geo.ll, cf[1], b00, b10, b01, one,
                                                     geo.abd[1], geo.cdd[1], e.t[1], e.u[1]);
                const double* iz = xyz_direction<NR>(geo.li, geo.lj, geo.lk, geo.ll, cf[2], b00, b10, b01, wf,
                                                     geo.abd[2], geo.cdd[2], e.t[2], e.u[2]);
                // Assembly: one product of three two-dimensional integrals per root and component quartet.
                if (plain) {
                    const int ncol = e.ncol;
                    for (int p = 0; p < e.nrow; ++p) {
                        const double* bx = ix + e.boff[0][p];
                        const double* by = iy + e.boff[1][p];
                        const double* bz = iz + e.boff[2][p];
                        double* out = e.acc + p * ncol;
                        const int lim = e.rowlim[p];
                        for (int q = 0; q < lim; ++q) {
                            const double* x = bx + e.koff[0][q];
                            const double* y = by + e.koff[1][q];
                            const double* z = bz + e.koff[2][q];
                            double sum = 0;
                            #pragma GCC unroll 13
                            for (int r = 0; r < NR; ++r) sum += x[r] * y[r] * z[r];
                            out[q] += sum;
                        }
                    }
                    continue;
                }
                for (int p = 0; p < nbra; ++p) {
                    const double cb = e.bracoef[p];
                    const double* bx = ix + e.boff[0][p];
                    const double* by = iy + e.boff[1][p];
                    const double* bz = iz + e.boff[2][p];
                    double* out = buffer + (e.brapos[p] - 1);
                    const int lim = e.ketlim[p];
                    for (int q = 0; q < lim; ++q) {
                        const double* x = bx + e.koff[0][q];
                        const double* y = by + e.koff[1][q];
                        const double* z = bz + e.koff[2][q];
                        double sum = 0;
                        #pragma GCC unroll 13
                        for (int r = 0; r < NR; ++r) sum += x[r] * y[r] * z[r];
                        out[e.ketpos[q]] += cb * e.ketcoef[q] * sum;
                    }
                }
            }
        }
    }
}

using GenralFn = void (*)(Engine&, double*, const double*, const QuartetGeom&);
constexpr GenralFn kGenral[MXRYS + 1] = {nullptr,
                                         genral_roots<1>,
                                         genral_roots<2>,
                                         genral_roots<3>,
                                         genral_roots<4>,
                                         genral_roots<5>,
                                         genral_roots<6>,
                                         genral_roots<7>,
                                         genral_roots<8>,
                                         genral_roots<9>,
                                         genral_roots<10>,
                                         genral_roots<11>,
                                         genral_roots<12>,
                                         genral_roots<13>};

}  // namespace

void set_quartet_layout() {
    int lmax = 0;
    baschk(lmax);
    static const int ncomp[7] = {4, 4, 6, 10, 15, 21, 28};
    const int n = ncomp[std::min(lmax, 6)];
    SHLEXC.nangm = n;
    SHLEXC.ngth[0] = n * n * n;
    SHLEXC.ngth[1] = n * n;
    SHLEXC.ngth[2] = n;
    SHLEXC.ngth[3] = 1;
}

void shells(int which, int i, int j, int k, int l, bool swap) {
    Engine& e = eng();
    if (which == 1) {
        int a = i, b = j, sa = SHLEXC.ngth[0], sb = SHLEXC.ngth[1];
        if (swap && NSHEL.ktype[a] < NSHEL.ktype[b]) {
            std::swap(a, b);
            std::swap(sa, sb);
        }
        MISC.iandj = a == b;
        ERIOUT.ish = a, ERIOUT.jsh = b, ERIOUT.ist = sa, ERIOUT.jst = sb;
        load_shell(e.s[0], a, sa);
        load_shell(e.s[1], b, sb);
        SHLNOS.lit = e.s[0].type, SHLNOS.ljt = e.s[1].type;
        SHLNOS.loci = e.s[0].loc, SHLNOS.locj = e.s[1].loc;
        SHLNOS.mini = e.s[0].mini, SHLNOS.minj = e.s[1].mini;
        SHLNOS.maxi = e.s[0].maxi, SHLNOS.maxj = e.s[1].maxi;
        e.ab2 = 0;
        for (int d = 0; d < 3; ++d) e.ab2 += (e.s[0].c[d] - e.s[1].c[d]) * (e.s[0].c[d] - e.s[1].c[d]);
        const PairTab& t = pair_tab(e.bratabs, e.s[0], e.s[1], MISC.iandj, 1);
        e.brapos = t.pos, e.braexp = t.ex, e.bra_a = t.ca, e.bra_b = t.cb, e.branorm = t.norm, e.braslot = t.slot;
        SHLNOS.ij = t.count;
        e.nslot = e.s[0].nclass * e.s[1].nclass;
    } else {
        int c = k, d = l, sc = SHLEXC.ngth[2], sd = SHLEXC.ngth[3];
        if (swap && NSHEL.ktype[c] < NSHEL.ktype[d]) {
            std::swap(c, d);
            std::swap(sc, sd);
        }
        MISC.kandl = c == d;
        ERIOUT.ksh = c, ERIOUT.lsh = d, ERIOUT.kst = sc, ERIOUT.lst = sd;
        load_shell(e.s[2], c, sc);
        load_shell(e.s[3], d, sd);
        SHLNOS.lkt = e.s[2].type, SHLNOS.llt = e.s[3].type;
        SHLNOS.lock = e.s[2].loc, SHLNOS.locl = e.s[3].loc;
        SHLNOS.mink = e.s[2].mini, SHLNOS.minl = e.s[3].mini;
        SHLNOS.maxk = e.s[2].maxi, SHLNOS.maxl = e.s[3].maxi;
        e.cd2 = 0;
        for (int x = 0; x < 3; ++x) e.cd2 += (e.s[2].c[x] - e.s[3].c[x]) * (e.s[2].c[x] - e.s[3].c[x]);
        const PairTab& t = pair_tab(e.kettabs, e.s[2], e.s[3], MISC.kandl, 0);
        e.ketpos = t.pos, e.ketexp = t.ex, e.ket_c = t.ca, e.ket_d = t.cb, e.ketnorm = t.norm, e.ketkind = t.kind;
        const int count = t.count;
        SHLNOS.kl = count;
        // The caller's order decides: (ab|ba) swapped into (ab|ab) is still a full quartet.
        MISC.same = i == k && j == l;
        e.nroots = (SHLNOS.lit + SHLNOS.ljt + SHLNOS.lkt + SHLNOS.llt - 2) / 2;
        ROOT.nroots = e.nroots;
        const int np = SHLNOS.ij;
        for (int p = 0; p < np; ++p) e.ketlim[p] = MISC.same ? p + 1 : count;
        SHLNOS.ijkl = MISC.same ? np * (np + 1) / 2 : np * count;
    }
}

void ijprim(double* work) {
    Engine& e = eng();
    const ShellData& a = e.s[0];
    const ShellData& b = e.s[1];
    const bool same = MISC.iandj;
    const bool lshell = same && a.type == 2 && a.mini == 1;
    const double tol = SHLT.tol;
    const double* nrm = norms();
    const int na = a.nclass, nb = b.nclass;
    // Class representatives and their factors.
    int rep_a[7], rep_b[7];
    for (int c = a.maxi; c >= a.mini; --c) rep_a[a.class_of[c]] = c;
    for (int c = b.maxi; c >= b.mini; --c) rep_b[b.class_of[c]] = c;
    int n = 0;
    const int ka = NSHEL.kstart[a.sh], kb = NSHEL.kstart[b.sh];
    for (int ia = 0; ia < a.ng; ++ia) {
        const int jbmax = same ? ia + 1 : b.ng;
        for (int jb = 0; jb < jbmax; ++jb) {
            const double ai = a.ex[ia], aj = b.ex[jb];
            const double z = ai + aj;
            const double kap = ai * aj * e.ab2 / z;
            if (kap > tol) continue;
            e.zeta[n] = z;
            e.kappa[n] = kap;
            e.ekap[n] = std::exp(-kap);
            e.px[n] = (ai * a.c[0] + aj * b.c[0]) / z;
            e.py[n] = (ai * a.c[1] + aj * b.c[1]) / z;
            e.pz[n] = (ai * a.c[2] + aj * b.c[2]) / z;
            double* slot = work + 49 * n;
            const bool twice = same && ia != jb;
            for (int ca = 0; ca < na; ++ca)
                for (int cb = 0; cb < nb; ++cb) {
                    const int xa = rep_a[ca], xb = rep_b[cb];
                    double v = coef_for(xa, ka + ia) * nrm[xa] / z * coef_for(xb, kb + jb) * nrm[xb];
                    if (twice) {
                        if (lshell && ca == 1 && cb == 0)
                            v += coef_for(1, ka + ia) * coef_for(2, kb + jb) / z;
                        else
                            v *= 2;
                    }
                    slot[ca * nb + cb] = v;
                }
            ++n;
        }
    }
    SHLNOS.nij = n;
}

// Cartesian triples of momenta lo..hi in a list, with their index by exponents.
int cartesian_list(int lo, int hi, int8_t (*ex)[kMaxHrr], int16_t* idx) {
    int n = 0;
    for (int l = lo; l <= hi; ++l)
        for (int x = l; x >= 0; --x)
            for (int y = l - x; y >= 0; --y) {
                const int z = l - x - y;
                ex[0][n] = int8_t(x), ex[1][n] = int8_t(y), ex[2][n] = int8_t(z);
                idx[(x * 13 + y) * 13 + z] = int16_t(n);
                ++n;
            }
    return n;
}

// (a b| = sum over k <= b of C(b, k) (A - B)^(b - k) (a + k, 0|, per direction; calls
// term(index of a + k, coefficient) for every term.
template <typename Term>
inline void transfer_terms(const int* a, const int* b, const double* d, const int16_t* idx, Term term) {
    static constexpr double binom[7][7] = {{1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1},
                                           {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1}};
    double pw[3][7];
    for (int x = 0; x < 3; ++x) {
        pw[x][0] = 1;
        for (int k = 1; k <= b[x]; ++k) pw[x][k] = pw[x][k - 1] * d[x];
    }
    for (int kx = 0; kx <= b[0]; ++kx) {
        const double cx = binom[b[0]][kx] * pw[0][b[0] - kx];
        for (int ky = 0; ky <= b[1]; ++ky) {
            const double cy = cx * binom[b[1]][ky] * pw[1][b[1] - ky];
            for (int kz = 0; kz <= b[2]; ++kz)
                term(idx[((a[0] + kx) * 13 + a[1] + ky) * 13 + a[2] + kz], cy * binom[b[2]][kz] * pw[2][b[2] - kz]);
        }
    }
}

// Transfer terms of pairs 0..n-1 (first exponents a, second b of each direction) into a flat list.
inline void transfer_plan(int n, const int8_t (*ex)[2][kMaxComp], const double* d, const int16_t* idx, int* first,
                          int16_t* at, double* coef) {
    int m = 0;
    for (int p = 0; p < n; ++p) {
        first[p] = m;
        const int a[3] = {ex[0][0][p], ex[1][0][p], ex[2][0][p]};
        const int b[3] = {ex[0][1][p], ex[1][1][p], ex[2][1][p]};
        transfer_terms(a, b, d, idx, [&](int row, double c) {
            at[m] = int16_t(row);
            coef[m] = c;
            ++m;
        });
    }
    first[n] = m;
}

// Ket transfer of every bra pair at once for ket pair q: col[p] = sum over the terms of q of
// coefficient x (p b|f0), each bra pair adding the terms in the plan's order.
inline void ket_column(const Engine& e, int q, int nbra, double* __restrict col) {
    const double* __restrict ht = e.halft;
    for (int p = 0; p < nbra; ++p) col[p] = 0;
    for (int t = e.tket[q]; t < e.tket[q + 1]; ++t) {
        const double c = e.tkc[t];
        const double* __restrict h = ht + size_t(e.tcol[t]) * nbra;
        for (int p = 0; p < nbra; ++p) col[p] += c * h[p];
    }
}

void genral(double* buffer, const double* work) {
    Engine& e = eng();
    const ShellData& si = e.s[0];
    const ShellData& sj = e.s[1];
    const ShellData& sk = e.s[2];
    const ShellData& sl = e.s[3];
    QuartetGeom geo;
    geo.li = si.type - 1, geo.lj = sj.type - 1, geo.lk = sk.type - 1, geo.ll = sl.type - 1;
    for (int x = 0; x < 3; ++x) {
        geo.abd[x] = si.c[x] - sj.c[x];
        geo.cdd[x] = sk.c[x] - sl.c[x];
    }
    const int nr = e.nroots;
    const bool plain = !si.lshell && !sj.lshell && !sk.lshell && !sl.lshell;
    const int nbra = SHLNOS.ij, nket = SHLNOS.kl;
    // Without L shells every primitive coefficient is one number times the class factors, so the
    // primitive sums gather unscaled and the factors are applied once per quartet. The transfers
    // are linear in the contracted (e0|f0): with several primitive quartets they run once per
    // quartet instead of once per primitive quartet and root; with a single primitive quartet the
    // two-dimensional transfers per root cost less than the transfers of (e0|f0).
    const bool onep = si.ng == 1 && sj.ng == 1 && sk.ng == 1 && sl.ng == 1;
    const bool late = plain && !onep && (geo.lj > 0 || geo.ll > 0);
    if (!late) {
        for (int d = 0; d < 3; ++d) {
            for (int p = 0; p < nbra; ++p) e.boff[d][p] = bra_offset(geo, nr, e.braexp[d][0][p], e.braexp[d][1][p]);
            for (int q = 0; q < nket; ++q) e.koff[d][q] = ket_offset(geo, nr, e.ketexp[d][0][q], e.ketexp[d][1][q]);
        }
        e.nrow = nbra, e.ncol = nket, e.rowlim = e.ketlim;
        if (plain) std::fill(e.acc, e.acc + nbra * nket, 0.0);
        kGenral[nr](e, buffer, work, geo);
        if (!plain) return;
        for (int p = 0; p < nbra; ++p) {
            const double nb = e.branorm[p];
            const double* a = e.acc + p * nket;
            double* out = buffer + (e.brapos[p] - 1);
            const int lim = e.ketlim[p];
            for (int q = 0; q < lim; ++q) out[e.ketpos[q]] += a[q] * nb * e.ketnorm[q];
        }
        return;
    }
    const int nn = geo.li + geo.lj, mm = geo.lk + geo.ll;
    const int ne = cartesian_list(geo.li, nn, e.eexp, e.eidx);
    const int nf = cartesian_list(geo.lk, mm, e.fexp, e.fidx);
    QuartetGeom vrr = geo;
    vrr.li = nn, vrr.lj = 0, vrr.lk = mm, vrr.ll = 0;
    for (int d = 0; d < 3; ++d) {
        for (int x = 0; x < ne; ++x) e.boff[d][x] = bra_offset(vrr, nr, e.eexp[d][x], 0);
        for (int x = 0; x < nf; ++x) e.koff[d][x] = ket_offset(vrr, nr, e.fexp[d][x], 0);
    }
    for (int x = 0; x < ne; ++x) e.fulllim[x] = nf;
    e.nrow = ne, e.ncol = nf, e.rowlim = e.fulllim;
    std::fill(e.acc, e.acc + ne * nf, 0.0);
    kGenral[nr](e, buffer, work, vrr);
    transfer_plan(nbra, e.braexp, geo.abd, e.eidx, e.tbra, e.trow, e.tbc);
    transfer_plan(nket, e.ketexp, geo.cdd, e.fidx, e.tket, e.tcol, e.tkc);
    // Bra transfer: (ab|f0) rows from the (e0|f0) rows, each row kept with the bra pair fastest.
    for (int p = 0; p < nbra; ++p) {
        double* h = e.half;
        std::fill(h, h + nf, 0.0);
        for (int t = e.tbra[p]; t < e.tbra[p + 1]; ++t) {
            const double c = e.tbc[t];
            const double* v = e.acc + e.trow[t] * nf;
            for (int f = 0; f < nf; ++f) h[f] += c * v[f];
        }
        for (int f = 0; f < nf; ++f) e.halft[size_t(f) * nbra + p] = h[f];
    }
    // Ket transfer of all bra pairs at once, into the buffer with the class factors.
    for (int q = 0; q < nket; ++q) {
        ket_column(e, q, nbra, e.col);
        const double kf = e.ketnorm[q];
        const int kp = e.ketpos[q] - 1;
        for (int p = 0; p < nbra; ++p)
            if (q < e.ketlim[p]) buffer[e.brapos[p] + kp] += e.col[p] * e.branorm[p] * kf;
    }
}

void s0000(double* buffer, const double* work) {
    Engine& e = eng();
    const ShellData& sk = e.s[2];
    const ShellData& sl = e.s[3];
    const double tol = SHLT.tol;
    int attenuated = 0;
    double mu2 = 0;
    nlrc_state(attenuated, mu2);
    const bool kandl = MISC.kandl;
    const int k1 = NSHEL.kstart[sk.sh], l1 = NSHEL.kstart[sl.sh];
    double total = 0;
    for (int ka = 0; ka < sk.ng; ++ka) {
        const int lbmax = kandl ? ka + 1 : sl.ng;
        for (int lb = 0; lb < lbmax; ++lb) {
            const double ak = sk.ex[ka], al = sl.ex[lb];
            const double eta = ak + al;
            const double kapq = ak * al * e.cd2 / eta;
            if (kapq > tol) continue;
            const double qx = (ak * sk.c[0] + al * sl.c[0]) / eta;
            const double qy = (ak * sk.c[1] + al * sl.c[1]) / eta;
            const double qz = (ak * sk.c[2] + al * sl.c[2]) / eta;
            double ket = NSHEL.cs[k1 + ka] * NSHEL.cs[l1 + lb] / eta;
            if (kandl && ka != lb) ket *= 2;
            const double ekapq = std::exp(-kapq);
            double sum = 0;
            for (int s = 0; s < SHLNOS.nij; ++s) {
                if (e.kappa[s] + kapq > tol) continue;
                const double zeta = e.zeta[s];
                double rho = zeta * eta / (zeta + eta);
                const double rho0 = rho;
                if (attenuated) rho = rho0 * mu2 / (rho0 + mu2);
                const double dx = e.px[s] - qx, dy = e.py[s] - qy, dz = e.pz[s] - qz;
                const double f0 = rysfit::weight1(rho * (dx * dx + dy * dy + dz * dz));
                double v = work[49 * s] * e.ekap[s] * ekapq * f0 / std::sqrt(zeta + eta);
                if (attenuated) v *= std::sqrt(mu2 / (mu2 + rho0));
                sum += v;
            }
            total += ket * sum;
        }
    }
    buffer[0] = total * SHLNOS.qq4 * kTwoPi52;
}

}  // namespace korvid
