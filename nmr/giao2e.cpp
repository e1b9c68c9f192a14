// GIAO two-electron moment integrals by McMurchie-Davidson: for every ordered shell quartet the
// ordinary integrals and the six moment sets (first or third function times its coordinate about
// its own centre) from one Hermite expansion per primitive quartet.
#include <cmath>
#include <vector>

#include "input/molecule.h"
#include "nmr/mcmd.h"
#include "nmr/nmr_internal.h"

namespace korvid {

namespace {

constexpr double PI = 3.141592653589793;

struct Sh {
    int type, l, kmin, kmax, start, ng, nc;
    double c[3];
};
Sh sh(int s) {
    Sh r{};
    r.type = NSHEL.ktype[s];
    r.l = r.type - 1;
    r.kmin = NSHEL.kmin[s];
    r.kmax = NSHEL.kmax[s];
    r.start = NSHEL.kstart[s];
    r.ng = NSHEL.kng[s];
    r.nc = r.kmax - r.kmin + 1;
    const auto& a = INFOA.c[size_t(NSHEL.katom[s])];
    for (int c = 0; c < 3; ++c) r.c[c] = a[size_t(c)];
    return r;
}

struct Pair {
    double k[3], p, pc[3];
    std::vector<double> e;
};
void make_pair(const Sh& A, const Sh& B, double a, double b, Pair& pr) {
    const double ab[3] = {A.c[0] - B.c[0], A.c[1] - B.c[1], A.c[2] - B.c[2]};
    pr.p = a + b;
    for (int c = 0; c < 3; ++c) pr.pc[c] = (a * A.c[c] + b * B.c[c]) / pr.p;
    eab(pr.k, a, b, ab[0] * ab[0], ab[1] * ab[1], ab[2] * ab[2]);
    pr.e.resize(MD_EDIM);
    recurs(pr.k, a, b, ab[0], ab[1], ab[2], A.l + 1, B.l, pr.e.data());
}

}  // namespace

void giao_quartet(int ii, int jj, int kk, int ll, std::vector<double>& block, int pass) {
    const Sh I = sh(ii), J = sh(jj), K = sh(kk), L = sh(ll);
    const int64_t nq = int64_t(I.nc) * J.nc * K.nc * L.nc;
    block.assign(size_t(7 * nq), 0.0);
    const bool norm = md_normalised();
    const int lb = I.l + J.l + 1, lk = K.l + L.l + 1, ltot = lb + lk;
    const int db = lb + 1;  // bra Hermite index range per coordinate
    std::vector<double> r(static_cast<size_t>(MD_RSIZE)), f(32);
    std::vector<double> w(static_cast<size_t>(4 * db * db * db));
    int cexp[4][15][3];
    const Sh* S[4] = {&I, &J, &K, &L};
    for (int x = 0; x < 4; ++x)
        for (int c = S[x]->kmin; c <= S[x]->kmax; ++c)
            getklm(c, cexp[x][c - S[x]->kmin][0], cexp[x][c - S[x]->kmin][1], cexp[x][c - S[x]->kmin][2]);
    Pair bra, ket;
    for (int pa = I.start; pa < I.start + I.ng; ++pa)
        for (int pb = J.start; pb < J.start + J.ng; ++pb) {
            make_pair(I, J, NSHEL.ex[pa], NSHEL.ex[pb], bra);
            const double* eb = bra.e.data();
            for (int pc = K.start; pc < K.start + K.ng; ++pc)
                for (int pd = L.start; pd < L.start + L.ng; ++pd) {
                    make_pair(K, L, NSHEL.ex[pc], NSHEL.ex[pd], ket);
                    const double* ek = ket.e.data();
                    const double p = bra.p, q = ket.p, alpha = p * q / (p + q);
                    const double pq[3] = {bra.pc[0] - ket.pc[0], bra.pc[1] - ket.pc[1], bra.pc[2] - ket.pc[2]};
                    foftj(ltot, alpha * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]), f.data());
                    rnlm(ltot, pq[0], pq[1], pq[2], alpha, f.data(), r.data());
                    const double pref = 2.0 * std::pow(PI, 2.5) / (p * q * std::sqrt(p + q));
                    for (int c3 = 0; c3 < K.nc; ++c3)
                        for (int c4 = 0; c4 < L.nc; ++c4) {
                            const int* ke = cexp[2][c3];
                            const int* le = cexp[3][c4];
                            const double ckl = md_coef(K.kmin + c3, pc, norm) * md_coef(L.kmin + c4, pd, norm);
                            // W_m(t, u, v) = sum over the ket Hermite terms of the ket pair (m = 0
                            // plain, 1..3 the third function raised in x, y, z) times R.
                            const int m0 = pass == 2 ? 1 : 0, m1 = pass == 1 ? 0 : 3;
                            for (int m = m0; m <= m1; ++m) {
                                int kx[3] = {ke[0], ke[1], ke[2]};
                                if (m > 0) ++kx[m - 1];
                                const int top = m == 0 ? lb : lb - 1;
                                double* wm = w.data() + size_t(m) * db * db * db;
                                for (int v = 0; v <= top; ++v)
                                    for (int u = 0; u + v <= top; ++u)
                                        for (int t = 0; t + u + v <= top; ++t) {
                                            double s = 0.0;
                                            for (int ph = 0; ph <= kx[2] + le[2]; ++ph) {
                                                const double ez = ek[md_e(2, ph, kx[2], le[2])];
                                                if (ez == 0.0) continue;
                                                for (int nu = 0; nu <= kx[1] + le[1]; ++nu) {
                                                    const double ey = ek[md_e(1, nu, kx[1], le[1])];
                                                    if (ey == 0.0) continue;
                                                    double st = 0.0;
                                                    for (int ta = 0; ta <= kx[0] + le[0]; ++ta) {
                                                        const double ex = ek[md_e(0, ta, kx[0], le[0])];
                                                        st += (ta & 1 ? -ex : ex) * r[md_r(t + ta, u + nu, v + ph, 0)];
                                                    }
                                                    s += ((nu + ph) & 1 ? -ez : ez) * ey * st;
                                                }
                                            }
                                            wm[t + db * (u + db * v)] = s;
                                        }
                            }
                            for (int c1 = 0; c1 < I.nc; ++c1)
                                for (int c2 = 0; c2 < J.nc; ++c2) {
                                    const int* ie = cexp[0][c1];
                                    const int* je = cexp[1][c2];
                                    const double co = pref * ckl * md_coef(I.kmin + c1, pa, norm) *
                                                      md_coef(J.kmin + c2, pb, norm);
                                    const int64_t at = ((int64_t(c1) * J.nc + c2) * K.nc + c3) * L.nc + c4;
                                    const int nmax = pass == 2 ? 0 : 3;
                                    for (int n = 0; n <= nmax; ++n) {
                                        int ix[3] = {ie[0], ie[1], ie[2]};
                                        if (n > 0) ++ix[n - 1];
                                        // Set 0 and the first-electron moments use W_0; the plain
                                        // bra also meets W_1..W_3 (sets 4-6).
                                        const int mmax = n == 0 ? m1 : 0;
                                        for (int m = n == 0 ? m0 : 0; m <= mmax; ++m) {
                                            const double* wm = w.data() + size_t(m) * db * db * db;
                                            double s = 0.0;
                                            for (int v = 0; v <= ix[2] + je[2]; ++v) {
                                                const double ez = eb[md_e(2, v, ix[2], je[2])];
                                                if (ez == 0.0) continue;
                                                for (int u = 0; u <= ix[1] + je[1]; ++u) {
                                                    const double ey = eb[md_e(1, u, ix[1], je[1])];
                                                    if (ey == 0.0) continue;
                                                    double st = 0.0;
                                                    for (int t = 0; t <= ix[0] + je[0]; ++t)
                                                        st += eb[md_e(0, t, ix[0], je[0])] * wm[t + db * (u + db * v)];
                                                    s += ez * ey * st;
                                                }
                                            }
                                            const int set = n > 0 ? n : (m > 0 ? 3 + m : 0);
                                            block[size_t(set * nq + at)] += co * s;
                                        }
                                    }
                                }
                        }
                }
        }
}

}  // namespace korvid
