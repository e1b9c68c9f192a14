// General two-electron integrals by Rys quadrature: per primitive quartet and root, the
// two-dimensional integrals by recurrence and transfer, then one product per component quartet.
#include "integrals/rys2e.h"

#include <algorithm>
#include <cmath>

#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "integrals/off_forms.h"

namespace korvid {

namespace {

constexpr int kMaxPrim = MXGSH;
constexpr int kMaxPairs = 900;
constexpr int kMaxComp = 784;
constexpr int kBlock = 2401;  // 7^4 per root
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

struct Engine {
    ShellData s[4];
    double ab2 = 0, cd2 = 0;
    // Component-pair tables.
    int brapos[kMaxComp], brax[kMaxComp], bray[kMaxComp], braz[kMaxComp], braslot[kMaxComp];
    int bra_a[kMaxComp], bra_b[kMaxComp];
    int ketlim[kMaxComp], ketpos[kMaxComp], ketx[kMaxComp], kety[kMaxComp], ketz[kMaxComp];
    int ket_c[kMaxComp], ket_d[kMaxComp];
    int nroots = 1;
    int nslot = 1;  // class pairs of the bra
    // Surviving bra primitive pairs.
    double zeta[kMaxPairs], kappa[kMaxPairs], px[kMaxPairs], py[kMaxPairs], pz[kMaxPairs];
    // Per primitive quartet.
    double ketcoef[kMaxComp], bracoef[kMaxComp];
    double ix[MXRYS * kBlock], iy[MXRYS * kBlock], iz[MXRYS * kBlock];
};
Engine& eng() {
    static thread_local Engine e;
    return e;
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
    if (d.mini == 1 && d.type == 2) {  // L shell: s is class 0, p class 1
        d.nclass = 2;
        d.class_of[1] = 0;
        for (int c = 2; c <= 4; ++c) d.class_of[c] = 1;
    } else {
        d.nclass = ct.ncls[d.type];
        for (int c = d.mini; c <= d.maxi; ++c) d.class_of[c] = ct.cls[c];
    }
}

// Pair (first, second) of components: 7^4-block offsets of the exponents.
void pair_tables(const ShellData& a, const ShellData& b, bool same, int mul_a, int mul_b, int* pos, int* tx, int* ty,
                 int* tz, int* ca, int* cb, int base, int& count) {
    count = 0;
    for (int i = a.mini; i <= a.maxi; ++i) {
        const CartPow& pi = cart_powers(i);
        const int jmax = same ? i : b.maxi;
        for (int j = b.mini; j <= jmax; ++j) {
            const CartPow& pj = cart_powers(j);
            pos[count] = base + (i - a.mini) * a.stride + (j - b.mini) * b.stride;
            tx[count] = mul_a * pi.lx + mul_b * pj.lx;
            ty[count] = mul_a * pi.ly + mul_b * pj.ly;
            tz[count] = mul_a * pi.lz + mul_b * pj.lz;
            ca[count] = i;
            cb[count] = j;
            ++count;
        }
    }
}

// Two-dimensional integrals of one root for one direction: G(n, m) by recurrence, then the
// transfers to the second shell of bra and ket. out[343 i + 49 j + 7 k + l].
inline void xyz_direction(int li, int lj, int lk, int ll, double c00, double cp00, double b00, double b10,
                          double b01, double start, double abd, double cdd, double* out) {
    const int nn = li + lj, mm = lk + ll;
    double g[13][13];
    g[0][0] = start;
    if (nn > 0) g[1][0] = c00 * start;
    if (mm > 0) g[0][1] = cp00 * start;
    if (nn > 0 && mm > 0) g[1][1] = cp00 * g[1][0] + b00 * g[0][0];
    for (int n = 1; n < nn; ++n) {
        g[n + 1][0] = c00 * g[n][0] + n * b10 * g[n - 1][0];
        if (mm > 0) g[n + 1][1] = cp00 * g[n + 1][0] + (n + 1) * b00 * g[n][0];
    }
    for (int m = 1; m < mm; ++m) {
        g[0][m + 1] = cp00 * g[0][m] + m * b01 * g[0][m - 1];
        if (nn > 0) g[1][m + 1] = c00 * g[0][m + 1] + (m + 1) * b00 * g[0][m];
    }
    for (int m = 1; m < mm; ++m)
        for (int n = 1; n < nn; ++n) g[n + 1][m + 1] = c00 * g[n][m + 1] + n * b10 * g[n - 1][m + 1] + (m + 1) * b00 * g[n][m];
    // Bra transfer for every m: h[m][i][j].
    double h[13][7][7];
    for (int m = 0; m <= mm; ++m) {
        double t[13][7];
        for (int n = 0; n <= nn; ++n) t[n][0] = g[n][m];
        for (int j = 0; j < lj; ++j)
            for (int i = 0; i < nn - j; ++i) t[i][j + 1] = t[i + 1][j] + abd * t[i][j];
        for (int i = 0; i <= li; ++i)
            for (int j = 0; j <= lj; ++j) h[m][i][j] = t[i][j];
    }
    // Ket transfer.
    for (int i = 0; i <= li; ++i)
        for (int j = 0; j <= lj; ++j) {
            double u[13][7];
            for (int m = 0; m <= mm; ++m) u[m][0] = h[m][i][j];
            for (int l = 0; l < ll; ++l)
                for (int k = 0; k < mm - l; ++k) u[k][l + 1] = u[k + 1][l] + cdd * u[k][l];
            double* o = out + 343 * i + 49 * j;
            for (int k = 0; k <= lk; ++k)
                for (int l = 0; l <= ll; ++l) o[7 * k + l] = u[k][l];
        }
}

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
        int count = 0;
        pair_tables(e.s[0], e.s[1], MISC.iandj, 343, 49, e.brapos, e.brax, e.bray, e.braz, e.bra_a, e.bra_b, 1, count);
        SHLNOS.ij = count;
        e.nslot = e.s[0].nclass * e.s[1].nclass;
        for (int p = 0; p < count; ++p)
            e.braslot[p] = e.s[0].class_of[e.bra_a[p]] * e.s[1].nclass + e.s[1].class_of[e.bra_b[p]];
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
        int count = 0;
        pair_tables(e.s[2], e.s[3], MISC.kandl, 7, 1, e.ketpos, e.ketx, e.kety, e.ketz, e.ket_c, e.ket_d, 0, count);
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
            e.px[n] = (ai * a.c[0] + aj * b.c[0]) / z;
            e.py[n] = (ai * a.c[1] + aj * b.c[1]) / z;
            e.pz[n] = (ai * a.c[2] + aj * b.c[2]) / z;
            double* slot = work + 49 * n;
            const bool twice = same && ia != jb;
            for (int ca = 0; ca < na; ++ca)
                for (int cb = 0; cb < nb; ++cb) {
                    const int xa = rep_a[ca], xb = rep_b[cb];
                    double v = coef_for(xa, ka + ia) * component_norm(xa) / z * coef_for(xb, kb + jb) * component_norm(xb);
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

void genral(double* buffer, const double* work) {
    Engine& e = eng();
    const ShellData& si = e.s[0];
    const ShellData& sj = e.s[1];
    const ShellData& sk = e.s[2];
    const ShellData& sl = e.s[3];
    const int li = si.type - 1, lj = sj.type - 1, lk = sk.type - 1, ll = sl.type - 1;
    const double tol = SHLT.tol;
    int attenuated = 0;
    double mu2 = 0;
    nlrc_off(attenuated, mu2);
    const bool kandl = MISC.kandl;
    const bool lket = kandl && sk.type == 2 && sk.mini == 1;
    const int nroots = e.nroots;
    const int nbra = SHLNOS.ij, nket = SHLNOS.kl;
    const double abd[3] = {si.c[0] - sj.c[0], si.c[1] - sj.c[1], si.c[2] - sj.c[2]};
    const double cdd[3] = {sk.c[0] - sl.c[0], sk.c[1] - sl.c[1], sk.c[2] - sl.c[2]};
    const int k1 = NSHEL.kstart[sk.sh], l1 = NSHEL.kstart[sl.sh];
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
            const double pre = kTwoPi52 * SHLNOS.qq4 / eta;
            const bool twice = kandl && ka != lb;
            for (int q = 0; q < nket; ++q) {
                const int c = e.ket_c[q], d = e.ket_d[q];
                double v = pre * coef_for(c, k1 + ka) * component_norm(c) * coef_for(d, l1 + lb) * component_norm(d);
                if (twice) {
                    if (lket && c > 1 && d == 1)
                        v += pre * coef_for(1, k1 + ka) * coef_for(c, l1 + lb);
                    else
                        v *= 2;
                }
                e.ketcoef[q] = v;
            }
            for (int s = 0; s < SHLNOS.nij; ++s) {
                if (e.kappa[s] + kapq > tol) continue;
                const double zeta = e.zeta[s];
                const double* slots = work + 49 * s;
                for (int p = 0; p < nbra; ++p) e.bracoef[p] = slots[e.braslot[p]];
                double rho = zeta * eta / (zeta + eta);
                const double rho0 = rho;
                if (attenuated) rho = rho0 * mu2 / (rho0 + mu2);
                const double ee = std::exp(-(e.kappa[s] + kapq)) / std::sqrt(zeta + eta);
                const double dpq[3] = {e.px[s] - qx, e.py[s] - qy, e.pz[s] - qz};
                ROOT.xx = rho * (dpq[0] * dpq[0] + dpq[1] * dpq[1] + dpq[2] * dpq[2]);
                ROOT.nroots = nroots;
                rys_roots();
                const double pa[3] = {e.px[s] - si.c[0], e.py[s] - si.c[1], e.pz[s] - si.c[2]};
                const double qa[3] = {qx - si.c[0], qy - si.c[1], qz - si.c[2]};
                const double pc[3] = {e.px[s] - sk.c[0], e.py[s] - sk.c[1], e.pz[s] - sk.c[2]};
                const double qc[3] = {qx - sk.c[0], qy - sk.c[1], qz - sk.c[2]};
                for (int r = 0; r < nroots; ++r) {
                    double wf = ee * ROOT.w[r + 1];
                    if (attenuated) wf *= std::sqrt(mu2 / (mu2 + rho0));
                    const double u = rho * ROOT.u[r + 1];
                    double b00, b10, b01, c00[3], cp00[3];
                    if (!attenuated) {
                        const double zz = 1.0 / (u * (zeta + eta) + zeta * eta);
                        b00 = 0.5 * u * zz;
                        b10 = 0.5 * (u + eta) * zz;
                        b01 = 0.5 * (u + zeta) * zz;
                        for (int x = 0; x < 3; ++x) {
                            c00[x] = zz * (u * (zeta * pa[x] + eta * qa[x]) + zeta * eta * pa[x]);
                            cp00[x] = zz * (u * (zeta * pc[x] + eta * qc[x]) + zeta * eta * qc[x]);
                        }
                    } else {
                        const double rt2 = rho * (u / (u + rho));
                        b00 = rt2 / (2 * zeta * eta);
                        b10 = (1 - rt2 / zeta) / (2 * zeta);
                        b01 = (1 - rt2 / eta) / (2 * eta);
                        for (int x = 0; x < 3; ++x) {
                            c00[x] = pa[x] - (rt2 / zeta) * dpq[x];
                            cp00[x] = qc[x] + (rt2 / eta) * dpq[x];
                        }
                    }
                    double* bx = e.ix + r * kBlock;
                    double* by = e.iy + r * kBlock;
                    double* bz = e.iz + r * kBlock;
                    xyz_direction(li, lj, lk, ll, c00[0], cp00[0], b00, b10, b01, 1.0, abd[0], cdd[0], bx);
                    xyz_direction(li, lj, lk, ll, c00[1], cp00[1], b00, b10, b01, 1.0, abd[1], cdd[1], by);
                    xyz_direction(li, lj, lk, ll, c00[2], cp00[2], b00, b10, b01, wf, abd[2], cdd[2], bz);
                }
                // Assembly.
                for (int p = 0; p < nbra; ++p) {
                    const double cb = e.bracoef[p];
                    const int bx = e.brax[p], by = e.bray[p], bz = e.braz[p];
                    double* out = buffer + (e.brapos[p] - 1);
                    const int lim = e.ketlim[p];
                    for (int q = 0; q < lim; ++q) {
                        const int ox = bx + e.ketx[q], oy = by + e.kety[q], oz = bz + e.ketz[q];
                        double sum = 0;
                        for (int r = 0; r < nroots; ++r)
                            sum += e.ix[r * kBlock + ox] * e.iy[r * kBlock + oy] * e.iz[r * kBlock + oz];
                        out[e.ketpos[q]] += cb * e.ketcoef[q] * sum;
                    }
                }
            }
        }
    }
}

void s0000(double* buffer, const double* work) {
    Engine& e = eng();
    const ShellData& sk = e.s[2];
    const ShellData& sl = e.s[3];
    const double tol = SHLT.tol;
    int attenuated = 0;
    double mu2 = 0;
    nlrc_off(attenuated, mu2);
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
            double sum = 0;
            for (int s = 0; s < SHLNOS.nij; ++s) {
                if (e.kappa[s] + kapq > tol) continue;
                const double zeta = e.zeta[s];
                double rho = zeta * eta / (zeta + eta);
                const double rho0 = rho;
                if (attenuated) rho = rho0 * mu2 / (rho0 + mu2);
                const double dx = e.px[s] - qx, dy = e.py[s] - qy, dz = e.pz[s] - qz;
                ROOT.xx = rho * (dx * dx + dy * dy + dz * dz);
                ROOT.nroots = 1;
                rt123();
                double v = work[49 * s] * std::exp(-(e.kappa[s] + kapq)) * ROOT.w[1] / std::sqrt(zeta + eta);
                if (attenuated) v *= std::sqrt(mu2 / (mu2 + rho0));
                sum += v;
            }
            total += ket * sum;
        }
    }
    buffer[0] = total * SHLNOS.qq4 * kTwoPi52;
}

}  // namespace korvid
