// One-electron part of the analytic Hessian: overlap, kinetic and nuclear-attraction second
// derivatives contracted with the densities, the nuclear repulsion, the half-derivative overlap
// matrices and the one-electron derivative Hamiltonians.
//
// Every integral of a shell pair is differentiated through raised and lowered Cartesian powers of
// its two functions, one direction at a time; derivatives with respect to an attracting nucleus
// follow from translational invariance of its integral (d/dC = -(d/dA + d/dB)).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/files.h"
#include "core/format.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/vep.h"
#include "core/run.h"
#include "core/tables.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/ecp_grad.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "integrals/integrals.h"
#include "properties/properties.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr int kI = 8;   // bra powers kept: d + 2, with room
constexpr int kJ = 10;  // ket powers kept: d + 2 + 2 for the kinetic operator, with room
using Tab = double[kI][kJ];

// out[m][k] = scale * sum_h W_h (x_h - a)^m (x_h - b)^k, x_h = q + t H_h, m < mi, k < nk.
void hermite(int mi, int nk, double t, double q, double a, double b, double scale, Tab& out) {
    const int npts = (mi + nk - 2) / 2 + 1;
    const int base = npts * (npts - 1) / 2 + 1;
    for (int m = 0; m < mi; ++m)
        for (int k = 0; k < nk; ++k) out[m][k] = 0;
    for (int h = 0; h < npts; ++h) {
        const double x = q + t * HERMIT.h[base + h];
        const double w = WERMIT.w[base + h];
        const double da = x - a, db = x - b;
        double pm = w * scale;
        for (int m = 0; m < mi; ++m) {
            double v = pm;
            for (int k = 0; k < nk; ++k) {
                out[m][k] += v;
                v *= db;
            }
            pm *= da;
        }
    }
}

// Derivative orders (p on the bra centre, q on the ket centre) of one direction: 6 kinds.
constexpr int kKinds = 6;
constexpr int kP[kKinds] = {0, 1, 0, 2, 1, 0};
constexpr int kQ[kKinds] = {0, 0, 1, 0, 1, 2};
inline int kind_of(int p, int q) {
    for (int k = 0; k < kKinds; ++k)
        if (kP[k] == p && kQ[k] == q) return k;
    return -1;
}

// d^p/dA^p d^q/dB^q of a one-dimensional table over powers (i, j), i < ni, j < nj; the input
// holds i < ni + p, j < nj + q.
void derive(const Tab& in, Tab& out, int p, int q, double ea, double eb, int ni, int nj) {
    Tab mid;
    const int njq = nj + q;
    for (int j = 0; j < njq; ++j)
        for (int i = 0; i < ni; ++i) {
            double v;
            if (p == 0) v = in[i][j];
            else if (p == 1) v = 2 * ea * in[i + 1][j] - (i > 0 ? i * in[i - 1][j] : 0.0);
            else v = 4 * ea * ea * in[i + 2][j] - 2 * ea * (2 * i + 1) * in[i][j] + (i > 1 ? i * (i - 1) * in[i - 2][j] : 0.0);
            mid[i][j] = v;
        }
    for (int i = 0; i < ni; ++i)
        for (int j = 0; j < nj; ++j) {
            double v;
            if (q == 0) v = mid[i][j];
            else if (q == 1) v = 2 * eb * mid[i][j + 1] - (j > 0 ? j * mid[i][j - 1] : 0.0);
            else v = 4 * eb * eb * mid[i][j + 2] - 2 * eb * (2 * j + 1) * mid[i][j] + (j > 1 ? j * (j - 1) * mid[i][j - 2] : 0.0);
            out[i][j] = v;
        }
}

// The 6 coordinates of a pair: 0-2 the bra centre x, y, z, 3-5 the ket centre. Derivative
// requests: 6 first, then the 21 pairs k1 <= k2.
struct Request {
    int ord[3];  // kind per direction
};
std::vector<Request> make_requests() {
    std::vector<Request> r;
    auto add = [&](int k1, int k2) {
        int p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        for (int k : {k1, k2}) {
            if (k < 0) continue;
            if (k < 3) ++p[k];
            else ++q[k - 3];
        }
        Request x;
        for (int d = 0; d < 3; ++d) x.ord[d] = kind_of(p[d], q[d]);
        r.push_back(x);
    };
    for (int k = 0; k < 6; ++k) add(k, -1);
    for (int k1 = 0; k1 < 6; ++k1)
        for (int k2 = k1; k2 < 6; ++k2) add(k1, k2);
    return r;
}
const std::vector<Request>& requests() {
    static const std::vector<Request> r = make_requests();
    return r;
}
inline int second_index(int k1, int k2) {
    if (k1 > k2) std::swap(k1, k2);
    return 6 + k1 * 6 - k1 * (k1 - 1) / 2 + (k2 - k1);
}

struct ShellData {
    int atom, lt, mini, maxi, loc, p1, p2;
    double x[3];
};
ShellData shell_data(int s) {
    ShellData r;
    r.atom = NSHEL.katom[s];
    r.lt = NSHEL.ktype[s];
    r.mini = NSHEL.kmin[s];
    r.maxi = NSHEL.kmax[s];
    r.loc = NSHEL.kloc[s] - r.mini;
    r.p1 = NSHEL.kstart[s];
    r.p2 = r.p1 + NSHEL.kng[s] - 1;
    for (int k = 0; k < 3; ++k) r.x[k] = INFOA.c[r.atom][k];
    return r;
}

inline int64_t packed0(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

bool exetyp_is(const char* w) { return RUNOPT.exetyp == w; }

}  // namespace

void hess_unpack(const double* packed, int nat, double* full) {
    const int n = 3 * nat;
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= i; ++j) {
            const double* b = packed + hess_block(i, j);
            for (int a = 0; a < 3; ++a)
                for (int c = 0; c < 3; ++c) {
                    const int r = 3 * (i - 1) + a, s = 3 * (j - 1) + c;
                    full[r + size_t(s) * n] = b[3 * a + c];
                    full[s + size_t(r) * n] = b[3 * a + c];
                }
        }
}

void hess_pack(const double* full, int nat, double* packed) {
    const int n = 3 * nat;
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= i; ++j) {
            double* b = packed + hess_block(i, j);
            for (int a = 0; a < 3; ++a)
                for (int c = 0; c < 3; ++c) {
                    const int r = 3 * (i - 1) + a, s = 3 * (j - 1) + c;
                    // the two triangles hold the same value up to rounding; keep the mean
                    b[3 * a + c] = 0.5 * (full[r + size_t(s) * n] + full[s + size_t(r) * n]);
                }
        }
}

// One-electron terms of the gradient g (3 nat) and the full Hessian h (3nat x 3nat), the
// half-derivative overlap matrices sx (3 square num x num) and the derivative Hamiltonians fd
// (3 nat square num x num), this process's share of the shell pairs. d: total density, w:
// energy-weighted density (both packed); either may be null to skip its terms.
// The second derivatives of one shell pair's integrals, per function pair, added into the
// atom-pair blocks of the work arrays of the extended response package: sdd (overlap) and hdd
// (kinetic and attraction), nao(nao+1)/2 packed function pairs, each with 9 nat(nat+1)/2 atom-pair
// components (block (X, Y), X >= Y, element 3p + q = d2/dX_p dY_q). sv and hv: the 27 requests of
// the pair's centres (6 first, then the 21 second derivatives) of each component pair, with the
// nuclei held; vall: the attraction of each nucleus, the same requests. The nucleus follows by
// translational invariance, d/dC = -(d/dA + d/dB).
struct SecondOrderPair {
    double* sdd = nullptr;
    double* hdd = nullptr;
};

void stvdd_pairs(const double* d, const double* w, double* g, double* h, double* sx, double* fd,
                 const SecondOrderPair* so = nullptr);

void addfoe_pair(const SecondOrderPair& so, int ia, int ib, int lo_a, int lo_b, int nci, int ncj, bool same_shell,
                 const std::vector<double>& sacc, const std::vector<double>& hacc, const std::vector<double>& vall,
                 int nreq) {
    const int nat = INFOA.nat;
    const int64_t npair9 = 9 * (int64_t(nat) * (nat + 1) / 2);
    auto block = [&](int x, int y) { return 9 * (int64_t(x) * (x - 1) / 2 + y - 1); };  // atoms 1-based, x >= y
    // one ordered pair of centre coordinates: centre c (0 bra, 1 ket, 2 nucleus) direction r
    auto coef = [](int c, int r, int k) {
        // the weight of base coordinate k (0-2 bra, 3-5 ket) in d/d(centre c, direction r)
        if (k % 3 != r) return 0.0;
        if (c == 2) return -1.0;
        return (k / 3 == c) ? 1.0 : 0.0;
    };
    for (int i = 0; i < nci; ++i)
        for (int j = 0; j < ncj; ++j) {
            if (same_shell && j > i) continue;
            const int ij = i * ncj + j;
            const int64_t mu = lo_a + i, nu = lo_b + j;
            const int64_t pp = mu >= nu ? mu * (mu + 1) / 2 + nu : nu * (nu + 1) / 2 + mu;
            double* so_s = so.sdd + pp * npair9;
            double* so_h = so.hdd + pp * npair9;
            const double* sv = &sacc[size_t(ij) * nreq];
            const double* hv = &hacc[size_t(ij) * nreq];
            auto m2 = [&](const double* v, int k1, int k2) { return v[second_index(k1, k2)]; };
            const int atoms[2] = {ia, ib};
            // the pair's own centres
            for (int c1 = 0; c1 < 2; ++c1)
                for (int c2 = 0; c2 < 2; ++c2) {
                    const int x = atoms[c1], y = atoms[c2];
                    if (x < y) continue;
                    for (int r = 0; r < 3; ++r)
                        for (int q = 0; q < 3; ++q) {
                            const int k1 = 3 * c1 + r, k2 = 3 * c2 + q;
                            so_s[block(x, y) + 3 * r + q] += m2(sv, k1, k2);
                            so_h[block(x, y) + 3 * r + q] += m2(hv, k1, k2);
                        }
                }
            // each attracting nucleus with the centres and with itself
            for (int ic = 1; ic <= nat; ++ic) {
                if (INFOA.zan[ic] == 0) continue;
                const double* vv = &vall[(size_t(ic - 1) * (nci * ncj) + ij) * nreq];
                const int cen[3] = {ia, ib, ic};
                for (int c1 = 0; c1 < 3; ++c1)
                    for (int c2 = 0; c2 < 3; ++c2) {
                        if (c1 != 2 && c2 != 2) continue;
                        const int x = cen[c1], y = cen[c2];
                        if (x < y) continue;
                        for (int r = 0; r < 3; ++r)
                            for (int q = 0; q < 3; ++q) {
                                double v = 0;
                                for (int k1 = 0; k1 < 6; ++k1) {
                                    const double a1 = coef(c1, r, k1);
                                    if (a1 == 0) continue;
                                    for (int k2 = 0; k2 < 6; ++k2) {
                                        const double a2 = coef(c2, q, k2);
                                        if (a2 != 0) v += a1 * a2 * m2(vv, k1, k2);
                                    }
                                }
                                so_h[block(x, y) + 3 * r + q] += v;
                            }
                    }
            }
        }
}

void stvdd_pairs(const double* d, const double* w, double* g, double* h, double* sx, double* fd,
                 const SecondOrderPair* so) {
    if (WERMIT.w[1] == 0) sethermite();
    const int nat = INFOA.nat, num = INFOA.num, n3 = 3 * nat, nsh = NSHEL.nshell;
    const double tol = OUTPUT.itol * 2.30258;
    const auto& req = requests();
    const int nreq = int(req.size());  // 27
    double norm[36];
    for (int c = 1; c <= 35; ++c) norm[c] = component_norm(c);
    std::vector<double> vd(size_t(nat) * nreq);         // attraction of each nucleus, contracted
    std::vector<double> vfirst(size_t(nat) * 6 * 36);  // its first derivatives per component pair
    int64_t k = -1;
    for (int ii = 1; ii <= nsh; ++ii) {
        const ShellData a = shell_data(ii);
        for (int jj = 1; jj <= ii; ++jj) {
            ++k;
            if (PAR.goparr() && (PAR.me + k) % PAR.nproc != 0) continue;
            const ShellData b = shell_data(jj);
            const int la = a.lt - 1, lb = b.lt - 1;
            const int nci = a.maxi - a.mini + 1, ncj = b.maxi - b.mini + 1, ncp = nci * ncj;
            const double rr = (a.x[0] - b.x[0]) * (a.x[0] - b.x[0]) + (a.x[1] - b.x[1]) * (a.x[1] - b.x[1]) +
                              (a.x[2] - b.x[2]) * (a.x[2] - b.x[2]);
            const double pairw = ii == jj ? 1.0 : 2.0;
            // Per component pair: overlap and kinetic (+ attraction) values of every request.
            std::vector<double> sacc(size_t(ncp) * nreq, 0.0), hacc(size_t(ncp) * nreq, 0.0);
            std::fill(vd.begin(), vd.end(), 0.0);
            std::fill(vfirst.begin(), vfirst.end(), 0.0);
            std::vector<double> vall(so ? size_t(nat) * ncp * nreq : 0, 0.0);
            double dw[36], ww[36];
            for (int i = a.mini; i <= a.maxi; ++i)
                for (int j = b.mini; j <= b.maxi; ++j) {
                    const int ij = (i - a.mini) * ncj + (j - b.mini);
                    dw[ij] = d ? pairw * d[packed0(a.loc + i, b.loc + j)] : 0.0;
                    ww[ij] = w ? pairw * w[packed0(a.loc + i, b.loc + j)] : 0.0;
                }
            const int nroots = (la + lb + 2) / 2 + 1;
            for (int ig = a.p1; ig <= a.p2; ++ig) {
                const double ea = NSHEL.ex[ig];
                for (int jg = b.p1; jg <= b.p2; ++jg) {
                    const double eb = NSHEL.ex[jg];
                    const double p = ea + eb;
                    const double v = ea * eb * rr / p;
                    if (v > tol) continue;
                    const double kf = std::exp(-v);
                    const double t = 1.0 / std::sqrt(p);
                    double q[3];
                    for (int x = 0; x < 3; ++x) q[x] = (ea * a.x[x] + eb * b.x[x]) / p;
                    double cc[36];
                    for (int i = a.mini; i <= a.maxi; ++i)
                        for (int j = b.mini; j <= b.maxi; ++j)
                            cc[(i - a.mini) * ncj + (j - b.mini)] =
                                kf * component_coef(i, ig) * norm[i] * component_coef(j, jg) * norm[j];
                    // Overlap and kinetic tables of every kind, per direction.
                    Tab S[3][kKinds], T[3][kKinds];
                    for (int x = 0; x < 3; ++x) {
                        Tab s0, t0;
                        hermite(la + 3, lb + 5, t, q[x], a.x[x], b.x[x], t, s0);
                        for (int i = 0; i < la + 3; ++i)
                            for (int j = 0; j < lb + 3; ++j)
                                t0[i][j] = -0.5 * ((j > 1 ? j * (j - 1) * s0[i][j - 2] : 0.0) -
                                                   2 * eb * (2 * j + 1) * s0[i][j] + 4 * eb * eb * s0[i][j + 2]);
                        for (int kd = 0; kd < kKinds; ++kd) {
                            derive(s0, S[x][kd], kP[kd], kQ[kd], ea, eb, la + 1, lb + 1);
                            derive(t0, T[x][kd], kP[kd], kQ[kd], ea, eb, la + 1, lb + 1);
                        }
                    }
                    for (int i = a.mini; i <= a.maxi; ++i) {
                        const CartPow& pi = cart_powers(i);
                        for (int j = b.mini; j <= b.maxi; ++j) {
                            const CartPow& pj = cart_powers(j);
                            const int ij = (i - a.mini) * ncj + (j - b.mini);
                            for (int r = 0; r < nreq; ++r) {
                                const int ox = req[r].ord[0], oy = req[r].ord[1], oz = req[r].ord[2];
                                const double sx_ = S[0][ox][pi.lx][pj.lx], sy = S[1][oy][pi.ly][pj.ly],
                                             sz = S[2][oz][pi.lz][pj.lz];
                                sacc[size_t(ij) * nreq + r] += cc[ij] * sx_ * sy * sz;
                                hacc[size_t(ij) * nreq + r] +=
                                    cc[ij] * (T[0][ox][pi.lx][pj.lx] * sy * sz + sx_ * T[1][oy][pi.ly][pj.ly] * sz +
                                              sx_ * sy * T[2][oz][pi.lz][pj.lz]);
                            }
                        }
                    }
                    // Attraction of each nucleus.
                    const double vfac = kTwoOverSqrtPi / p;
                    for (int ic = 1; ic <= nat; ++ic) {
                        const double zc = INFOA.zan[ic];
                        if (zc == 0) continue;
                        const double* cn = INFOA.c[ic].data();
                        const double pc2 = (q[0] - cn[0]) * (q[0] - cn[0]) + (q[1] - cn[1]) * (q[1] - cn[1]) +
                                           (q[2] - cn[2]) * (q[2] - cn[2]);
                        ROOT.xx = p * pc2;
                        ROOT.nroots = nroots;
                        rys_roots();
                        std::vector<double> vv(size_t(ncp) * nreq, 0.0);
                        for (int rt = 1; rt <= nroots; ++rt) {
                            const double u = p * ROOT.u[rt];
                            const double tt = 1.0 / std::sqrt(p + u);
                            Tab V[3][kKinds];
                            for (int x = 0; x < 3; ++x) {
                                const double qq = (p * q[x] + u * cn[x]) / (p + u);
                                Tab v0;
                                hermite(la + 3, lb + 3, tt, qq, a.x[x], b.x[x], x == 2 ? -zc * ROOT.w[rt] * vfac : 1.0,
                                        v0);
                                for (int kd = 0; kd < kKinds; ++kd)
                                    derive(v0, V[x][kd], kP[kd], kQ[kd], ea, eb, la + 1, lb + 1);
                            }
                            for (int i = a.mini; i <= a.maxi; ++i) {
                                const CartPow& pi = cart_powers(i);
                                for (int j = b.mini; j <= b.maxi; ++j) {
                                    const CartPow& pj = cart_powers(j);
                                    const int ij = (i - a.mini) * ncj + (j - b.mini);
                                    for (int r = 0; r < nreq; ++r)
                                        vv[size_t(ij) * nreq + r] += cc[ij] * V[0][req[r].ord[0]][pi.lx][pj.lx] *
                                                                     V[1][req[r].ord[1]][pi.ly][pj.ly] *
                                                                     V[2][req[r].ord[2]][pi.lz][pj.lz];
                                }
                            }
                        }
                        for (int ij = 0; ij < ncp; ++ij) {
                            for (int r = 0; r < nreq; ++r) {
                                hacc[size_t(ij) * nreq + r] += vv[size_t(ij) * nreq + r];
                                vd[size_t(ic - 1) * nreq + r] += dw[ij] * vv[size_t(ij) * nreq + r];
                            }
                            for (int r = 0; r < 6; ++r)
                                vfirst[(size_t(ic - 1) * 36 + ij) * 6 + r] += vv[size_t(ij) * nreq + r];
                            if (so)
                                for (int r = 0; r < nreq; ++r)
                                    vall[(size_t(ic - 1) * ncp + ij) * nreq + r] += vv[size_t(ij) * nreq + r];
                        }
                    }
                }
            }
            if (so)
                addfoe_pair(*so, a.atom, b.atom, a.loc + a.mini - 1, b.loc + b.mini - 1, nci, ncj, ii == jj, sacc,
                            hacc, vall, nreq);
            // Contract: coordinates of the pair, and of each nucleus.
            int coord[6];
            for (int x = 0; x < 3; ++x) {
                coord[x] = 3 * (a.atom - 1) + x;
                coord[3 + x] = 3 * (b.atom - 1) + x;
            }
            auto hadd = [&](int r, int s, double val) {
                h[r + size_t(s) * n3] += val;
                if (r != s) h[s + size_t(r) * n3] += val;
            };
            for (int ij = 0; ij < ncp; ++ij) {
                const double* hv = &hacc[size_t(ij) * nreq];
                const double* sv = &sacc[size_t(ij) * nreq];
                for (int k1 = 0; k1 < 6; ++k1) {
                    g[coord[k1]] += dw[ij] * hv[k1] - ww[ij] * sv[k1];
                    for (int k2 = k1; k2 < 6; ++k2) {
                        const int r = second_index(k1, k2);
                        double val = dw[ij] * hv[r] - ww[ij] * sv[r];
                        // the same atom twice off the diagonal of the pair: both orders
                        if (k1 != k2 && coord[k1] == coord[k2]) val *= 2;
                        hadd(coord[k1], coord[k2], val);
                    }
                }
            }
            // Operator terms of each nucleus: d/dC = -(d/dA + d/dB).
            for (int ic = 1; ic <= nat; ++ic) {
                const double* m = &vd[size_t(ic - 1) * nreq];
                if (INFOA.zan[ic] == 0) continue;
                auto m2 = [&](int k1, int k2) { return m[second_index(k1, k2)]; };
                for (int x = 0; x < 3; ++x) g[3 * (ic - 1) + x] -= m[x] + m[3 + x];
                for (int r = 0; r < 3; ++r)
                    for (int s = 0; s < 3; ++s) {
                        const int cr = 3 * (ic - 1) + r, cs = 3 * (ic - 1) + s;
                        // (A or B, s) with (C, r): -(d/dA_r + d/dB_r) d/dK_s
                        for (int kk = 0; kk < 6; ++kk) {
                            const double val = -(m2(r, kk) + m2(3 + r, kk));
                            // both orders of the mixed pair
                            h[cr + size_t(coord[kk]) * n3] += (kk % 3 == s) ? val : 0.0;
                            h[coord[kk] + size_t(cr) * n3] += (kk % 3 == s) ? val : 0.0;
                        }
                        h[cr + size_t(cs) * n3] += m2(r, s) + m2(r, 3 + s) + m2(3 + r, s) + m2(3 + r, 3 + s);
                    }
            }
            // Half-derivative overlap matrices and derivative Hamiltonians.
            for (int i = a.mini; i <= a.maxi; ++i)
                for (int j = b.mini; j <= b.maxi; ++j) {
                    const int ij = (i - a.mini) * ncj + (j - b.mini);
                    const int mu = a.loc + i - 1, nu = b.loc + j - 1;
                    const size_t mn = mu + size_t(nu) * num, nm = nu + size_t(mu) * num;
                    for (int x = 0; x < 3; ++x) {
                        if (sx) {
                            sx[size_t(x) * num * num + mn] = sacc[size_t(ij) * nreq + x];
                            sx[size_t(x) * num * num + nm] = sacc[size_t(ij) * nreq + 3 + x];
                        }
                        if (!fd) continue;
                        for (int c = 0; c < 2; ++c) {
                            double* f = fd + size_t(coord[3 * c + x]) * num * num;
                            const double val = hacc[size_t(ij) * nreq + 3 * c + x];
                            f[mn] += val;
                            if (ii != jj) f[nm] += val;
                        }
                        for (int ic = 1; ic <= nat; ++ic) {
                            if (INFOA.zan[ic] == 0) continue;
                            const double* vf = &vfirst[(size_t(ic - 1) * 36 + ij) * 6];
                            double* f = fd + size_t(3 * (ic - 1) + x) * num * num;
                            const double val = -(vf[x] + vf[3 + x]);
                            f[mn] += val;
                            if (ii != jj) f[nm] += val;
                        }
                    }
                }
        }
    }
}

namespace {

// Nuclear repulsion into g and the full Hessian h.
void nuclear_terms(double* g, double* h) {
    const int nat = INFOA.nat, n3 = 3 * nat;
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j < i; ++j) {
            const double zz = INFOA.zan[i] * INFOA.zan[j];
            if (zz == 0) continue;
            double d[3], r2 = 0;
            for (int x = 0; x < 3; ++x) {
                d[x] = INFOA.c[i][x] - INFOA.c[j][x];
                r2 += d[x] * d[x];
            }
            const double r = std::sqrt(r2), r3 = r2 * r, r5 = r3 * r2;
            for (int x = 0; x < 3; ++x) {
                g[3 * (i - 1) + x] -= zz * d[x] / r3;
                g[3 * (j - 1) + x] += zz * d[x] / r3;
            }
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    const double v = zz * (3 * d[a] * d[b] - (a == b ? r2 : 0.0)) / r5;
                    const int ia = 3 * (i - 1) + a, ib = 3 * (i - 1) + b, ja = 3 * (j - 1) + a, jb = 3 * (j - 1) + b;
                    h[ia + size_t(ib) * n3] += v;
                    h[ja + size_t(jb) * n3] += v;
                    h[ia + size_t(jb) * n3] -= v;
                    h[ja + size_t(ib) * n3] -= v;
                }
        }
}

void hssprt_full(const double* g, const double* hp, int nat) {
    if (!PAR.maswrk) return;
    if (HSSPAR.sw[5]) egout(g, nat);
    if (!HSSPAR.sw[6]) return;
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= i; ++j) {
            const double* b = hp + hess_block(i, j);
            fwrite(6, "(1H ,5X,'ATOM(',2I3,')  EH  :     D2/DX2  =',E18.10,5X,'D2/DYDX =',E18.10,5X,'D2/DZDX =',E18.10)",
                   i, j, b[0], b[1], b[2]);
            fwrite(6, "(1H ,29X,'D2/DXDY =',E18.10,5X,'D2/DY2  =',E18.10,5X,'D2/DZDY =',E18.10)", b[3], b[4], b[5]);
            fwrite(6, "(1H ,29X,'D2/DXDZ =',E18.10,5X,'D2/DYDZ =',E18.10,5X,'D2/DZ2  =',E18.10)", b[6], b[7], b[8]);
        }
}

}  // namespace

void hssprt(int nat, const double* g, const double* hp) { hssprt_full(g, hp, nat); }

// GVB: the negative energy-weighted density, -sum over occupied i, j of eps(i,j) C(mu,i) C(nu,j),
// from the orbital Lagrangian the GVB SCF leaves (NORB x NORB, symmetrised here).
static void gvb_weighted_density(double* w, int num) {
    const int norb = GVBWFN.norb;
    std::vector<double> c(size_t(num) * num), eps(size_t(norb) * norb);
    daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
    daread(IOFILE.idaf, IOFILE.dir(), eps.data(), int64_t(norb) * norb, 402, 0);
    if (PAR.maswrk && exetyp_is("HSS1")) {
        fwrite(6, "(/,1X,'GVB ORBITAL LAGRANGIAN')");
        prsq(eps.data(), norb, norb, norb);
    }
    std::vector<double> ce(size_t(num) * norb, 0.0);  // C eps_sym
    for (int j = 0; j < norb; ++j)
        for (int i = 0; i < norb; ++i) {
            const double e = 0.5 * (eps[size_t(i) * norb + j] + eps[size_t(j) * norb + i]);
            if (e == 0) continue;
            for (int m = 0; m < num; ++m) ce[size_t(j) * num + m] += c[size_t(i) * num + m] * e;
        }
    for (int m = 0; m < num; ++m)
        for (int n = 0; n <= m; ++n) {
            double x = 0;
            for (int j = 0; j < norb; ++j) x += ce[size_t(j) * num + m] * c[size_t(j) * num + n];
            w[size_t(m) * (m + 1) / 2 + n] = -x;
        }
}

void stvdd() {
    if (RESTAR.irest > 3) return;
    const int nat = INFOA.nat, num = INFOA.num, n3 = 3 * nat;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, npair = int64_t(nat) * (nat + 1) / 2;
    const bool debug = exetyp_is("HSS1");
    const bool check = exetyp_is("CHECK");
    if (PAR.maswrk && OUTPUT.nprint != -5) {
        if (WFNOPT.cityp == "GUGA")
            fwrite(6, "(/,5X,46(1H-),/,5X,'ONE ELECTRON INTEGRAL DERIVATIVE CONTRIBUTIONS',/,5X,46(1H-))");
        else
            fwrite(6, "(/,5X,45(1H-),/,5X,'1ST AND 2ND INTEGRAL DERIVATIVE CONTRIBUTIONS',/,5X,45(1H-))");
    }
    // Shells above d would overrun the fixed blocks of the second-derivative code.
    int lmax = 0;
    baschk(lmax);
    if (lmax > 2) {
        if (PAR.maswrk) lwrite(6, "2ND DERIVATIVE INTEGRALS CODED FOR SPD ONLY");
        abrt();
    }
    const int64_t need = n3 + 9 * npair + 2 * l2 + int64_t(n3) * l2;
    const int64_t ngot = gotfm();
    if (need > ngot) {
        if (PAR.maswrk) lwrite(6, "IN STVDD, NEED,NGOT=", need, ngot);
        abrt();
    }
    const int64_t base = valfm() + 1;
    getfm(need);
    double* gh = FMCOM.x(base);            // gradient then packed Hessian
    double* den = gh + n3 + 9 * npair;      // total density, then energy-weighted density
    double* den2 = den + l2;                // second-spin density (open shells)
    double* fdp = den2 + l2;                // packed derivative Hamiltonians
    std::fill(gh, gh + need, 0.0);

    std::vector<double> g(n3, 0.0), h(size_t(n3) * n3, 0.0), sx(size_t(3) * num * num, 0.0),
        fd(HSSPAR.sw[7] ? size_t(n3) * num * num : 0, 0.0);
    if (!check) {
        dendd1(den, den2, l2);
        if (WFNOPT.scftyp == "GVB") {
            // The GVB density from the final orbitals and occupations.
            std::vector<double> c(size_t(num) * num), dg(l2, 0.0);
            daread(IOFILE.idaf, IOFILE.dir(), c.data(), int64_t(num) * num, 15, 0);
            for (int k = 1; k <= GVBWFN.norb; ++k) {
                const double fk = 2.0 * GVBWFN.f[size_t(GVBWFN.nconf[size_t(k)])];
                const double* ck = &c[size_t(k - 1) * num];
                for (int m = 0; m < num; ++m)
                    for (int n = 0; n <= m; ++n) dg[size_t(m) * (m + 1) / 2 + n] += fk * ck[m] * ck[n];
            }
            if (debug && PAR.maswrk) {
                double big = 0;
                for (int64_t x = 0; x < l2; ++x) big = std::max(big, std::abs(dg[size_t(x)] - den[x]));
                fwrite(6, "(1X,'GVB DENSITY: LARGEST DIFFERENCE FROM THE DICTIONARY DENSITY',1P,E12.4)", big);
            }
            std::copy(dg.begin(), dg.end(), den);
        }
        std::vector<double> w(l2);
        if (WFNOPT.scftyp == "GVB")
            gvb_weighted_density(w.data(), num);
        else
            eijden(w.data(), num);
        // eijden gives the weight of the gradient's overlap term, the negative of the
        // energy-weighted density (only pairs on different atoms reach it, so its diagonal
        // convention does not matter).
        std::vector<double> wfull(l2);
        for (int64_t x = 0; x < l2; ++x) wfull[x] = -w[x];
        if (HSSPAR.sw[2] && CTLOPT.ecpcod > 0) {
            if (CTLOPT.ecpcod == 5) {
                // Reached only past the method check (TEST in $FORCE): the model potentials have
                // first derivatives alone.
                if (PAR.maswrk) {
                    lwrite(6, "THE ANALYTIC HESSIAN WITH MODEL CORE POTENTIALS (PP=MCP) IS NOT PART OF KORVID:");
                    lwrite(6, "USE METHOD=SEMINUM IN $FORCE, WHICH DIFFERENTIATES THE ANALYTIC MCP GRADIENTS.");
                }
                abrt();
            }
            std::vector<double> fe(size_t(n3) * l2, 0.0);
            ecphes(RUNOPT.exetyp, debug ? 1 : 0, g.data(), h.data(), den, fe.data());
            if (HSSPAR.sw[7])
                for (int c = 0; c < n3; ++c) {
                    double* f = fd.data() + size_t(c) * num * num;
                    const double* e = fe.data() + size_t(c) * l2;
                    for (int i = 0; i < num; ++i)
                        for (int j = 0; j <= i; ++j) {
                            const double v = e[size_t(i) * (i + 1) / 2 + j];
                            f[i + size_t(j) * num] += v;
                            if (i != j) f[j + size_t(i) * num] += v;
                        }
                }
        }
        // A FREQ2 Hessian of RUNTYP=TDHFX keeps the second derivatives of the overlap and
        // one-electron Hamiltonian integrals themselves and hands them over.
        const bool second = (VEP.flags & 2) != 0 && VEP_INTEGRAL_HANDOVER != nullptr;
        const int64_t npair9 = 9 * npair;
        std::vector<double> sdd(second ? size_t(l2 * npair9) : 0, 0.0), hdd(sdd.size(), 0.0);
        SecondOrderPair so{sdd.data(), hdd.data()};
        stvdd_pairs(den, wfull.data(), g.data(), h.data(), sx.data(), HSSPAR.sw[7] ? fd.data() : nullptr,
                    second ? &so : nullptr);
        if (second) {
            if (PAR.goparr()) {
                pxj_gsumf(3805, sdd.data(), l2 * npair9);
                pxj_gsumf(3806, hdd.data(), l2 * npair9);
            }
            VEP_INTEGRAL_HANDOVER(hdd.data(), sdd.data(), int(npair9), nat, int(l2));
        }
        if (PAR.goparr()) {
            pxj_gsumf(3801, g.data(), n3);
            pxj_gsumf(3802, h.data(), int64_t(n3) * n3);
            pxj_gsumf(3803, sx.data(), int64_t(3) * num * num);
            if (!fd.empty()) pxj_gsumf(3804, fd.data(), int64_t(n3) * num * num);
        }
        for (int64_t x = 0; x < l2; ++x) den[x] = wfull[x];
    }
    // The coupled-perturbed MCSCF step takes the nuclear-repulsion gradient on its own.
    if (WFNOPT.scftyp == "MCSCF") {
        std::vector<double> gn(size_t(n3), 0.0), hn(size_t(n3) * n3, 0.0);
        nuclear_terms(gn.data(), hn.data());
        dawrit(IOFILE.idaf, IOFILE.dir(), gn.data(), n3, 258, 0);
    }
    nuclear_terms(g.data(), h.data());
    if (!HSSPAR.sw[6]) std::fill(h.begin(), h.end(), 0.0);
    std::copy(g.begin(), g.end(), gh);
    hess_pack(h.data(), nat, gh + n3);
    for (int x = 0; x < 3; ++x) dawrit(IOFILE.idaf, IOFILE.dir(), sx.data() + size_t(x) * num * num, int64_t(num) * num, 63 + x, 0);
    dawrit(IOFILE.idaf, IOFILE.dir(), gh, n3 + 9 * npair, 67, 0);
    if (debug && PAR.maswrk) {
        fwrite(6, "(/,5X,33(1H-),/,5X,'ONE ELECTRON GRADIENT AND HESSIAN',/,5X,33(1H-),/)");
        hssprt_full(gh, gh + n3, nat);
    }
    if (!check && HSSPAR.sw[7]) {
        for (int c = 0; c < n3; ++c) {
            const double* f = fd.data() + size_t(c) * num * num;
            double* fp = fdp + size_t(c) * l2;
            for (int i = 0; i < num; ++i)
                for (int j = 0; j <= i; ++j) fp[size_t(i) * (i + 1) / 2 + j] = f[i + size_t(j) * num];
        }
        seqrew(FOCKDER_UNIT);
        for (int c = 0; c < n3; ++c) sqwrit(FOCKDER_UNIT, fdp + size_t(c) * l2, l2);
        seqrew(FOCKDER_UNIT);
        if (debug && PAR.maswrk) {
            fwrite(6, "(/,1X,'FOCK DERIVATIVES AFTER -TVDSPD-')");
            for (int at = 1; at <= nat; ++at) {
                fwrite(6, "(1X,'CONTRIBUTION TO FOCK DERIVATIVE MATRIX, ATOM= ',I5)", at);
                for (int x = 0; x < 3; ++x) prtri(fdp + size_t(3 * (at - 1) + x) * l2, num);
            }
        }
        RESTAR.irest = 4;
        RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
    }
    retfm(need);
    if (PAR.maswrk) {
        if (WFNOPT.cityp == "GUGA")
            fwrite(6, WFNOPT.scftyp == "MCSCF" ? "(1X,'...... END OF 1-ELECTRON GRAD+HESS+LAG.DER ......')"
                                                : "(1X,'...... END OF 1-ELECTRON GRAD+FOCKDER ......')");
        else
            fwrite(6, "(1X,'...... END OF 1-ELECTRON GRAD+HESS+FOCKDER ......')");
    }
    timit(1);
}

}  // namespace korvid
