// GIAO two-electron moment integrals by McMurchie-Davidson: for every ordered shell quartet the
// ordinary integrals and the six moment sets (first or third function times its coordinate about
// its own centre) from one Hermite expansion per primitive quartet.
#include <algorithm>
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
    // Only the written entries are read below, so a table in use keeps its old tail.
    const bool fresh = pr.e.size() != size_t(MD_EDIM);
    pr.e.resize(MD_EDIM);
    recurs(pr.k, a, b, ab[0], ab[1], ab[2], A.l + 1, B.l, pr.e.data(), fresh);
}

// A primitive quartet adds at most about the product of its two pair sizes times the square root
// of its reduced exponent (exactly so, with 2/sqrt(pi) F0 <= 1.2, for s functions); below this it
// is left out. The moments and higher components scale that by the small powers of the pair
// distances and exponents the E tables carry.
constexpr double PRIM_CUT = 1e-15;
// The size of a primitive pair: its largest coefficient product times its overlap factor.
double pair_size(const Pair& pr, double coef) {
    const double f = PI / pr.p;
    return coef * std::fabs(pr.k[0] * pr.k[1] * pr.k[2]) * f * std::sqrt(f);
}

}  // namespace

void giao_quartet(int ii, int jj, int kk, int ll, std::vector<double>& block, int pass) {
    const Sh I = sh(ii), J = sh(jj), K = sh(kk), L = sh(ll);
    const int64_t nq = int64_t(I.nc) * J.nc * K.nc * L.nc;
    block.assign(size_t(7 * nq), 0.0);
    const bool norm = md_normalised();
    // No set raises both electrons' functions, so one more than the four angular momenta is the
    // highest Hermite order.
    const int lb = I.l + J.l + 1, ltot = I.l + J.l + K.l + L.l + 1;
    const int db = lb + 1;          // bra Hermite index range per coordinate
    const int nbox = db * db * db;  // bra Hermite triples (t, u, v) at t + db (u + db v)
    const int nkl = K.nc * L.nc;
    // Ket variants of this pass: 0 the plain ket (set 0, with the bra raised sets 1-3), 1..3 the
    // third function raised (sets 4-6).
    const int m0 = pass == 2 ? 1 : 0, m1 = pass == 1 ? 0 : 3;
    const int nmax = pass == 2 || pass == 3 ? 0 : 3;  // bra variants: 0 plain, 1..3 first function raised
    static thread_local std::vector<double> r(static_cast<size_t>(MD_RSIZE)), f(32), v, t1, t2, cb, ck;
    v.resize(size_t(4) * nkl * nbox);
    const int dk = ltot + 1;
    t1.resize(size_t(dk) * dk * dk);
    t2.resize(size_t(dk) * dk * dk);
    int cexp[4][15][3];
    const Sh* S[4] = {&I, &J, &K, &L};
    for (int x = 0; x < 4; ++x)
        for (int c = S[x]->kmin; c <= S[x]->kmax; ++c)
            getklm(c, cexp[x][c - S[x]->kmin][0], cexp[x][c - S[x]->kmin][1], cexp[x][c - S[x]->kmin][2]);
    // The ket primitive pairs, once per quartet, with the products of their component coefficients.
    static thread_local std::vector<Pair> kets;
    static thread_local std::vector<double> kbound;
    kets.resize(size_t(K.ng) * L.ng);
    kbound.resize(kets.size());
    ck.resize(size_t(K.ng) * L.ng * nkl);
    for (int pc = 0; pc < K.ng; ++pc)
        for (int pd = 0; pd < L.ng; ++pd) {
            const size_t kp = size_t(pc) * L.ng + pd;
            make_pair(K, L, NSHEL.ex[K.start + pc], NSHEL.ex[L.start + pd], kets[kp]);
            double big = 0.0;
            for (int c3 = 0; c3 < K.nc; ++c3)
                for (int c4 = 0; c4 < L.nc; ++c4) {
                    const double co = md_coef(K.kmin + c3, K.start + pc, norm) * md_coef(L.kmin + c4, L.start + pd, norm);
                    ck[kp * nkl + c3 * L.nc + c4] = co;
                    big = std::max(big, std::fabs(co));
                }
            kbound[kp] = pair_size(kets[kp], big);
        }
    cb.resize(size_t(I.nc) * J.nc);
    Pair bra;
    for (int pa = I.start; pa < I.start + I.ng; ++pa)
        for (int pb = J.start; pb < J.start + J.ng; ++pb) {
            make_pair(I, J, NSHEL.ex[pa], NSHEL.ex[pb], bra);
            const double* eb = bra.e.data();
            double big = 0.0;
            for (int c1 = 0; c1 < I.nc; ++c1)
                for (int c2 = 0; c2 < J.nc; ++c2)
                    big = std::max(big, std::fabs(md_coef(I.kmin + c1, pa, norm) * md_coef(J.kmin + c2, pb, norm)));
            const double bbound = pair_size(bra, big);
            bool none = true;  // no ket primitive pair has reached the sums yet
            for (size_t kp = 0; kp < kets.size(); ++kp) {
                const Pair& ket = kets[kp];
                const double* ek = ket.e.data();
                const double p = bra.p, q = ket.p, alpha = p * q / (p + q);
                if (bbound * kbound[kp] * std::sqrt(alpha) < PRIM_CUT) continue;
                const bool set_it = none;
                none = false;
                const double pq[3] = {bra.pc[0] - ket.pc[0], bra.pc[1] - ket.pc[1], bra.pc[2] - ket.pc[2]};
                foftj(ltot, alpha * (pq[0] * pq[0] + pq[1] * pq[1] + pq[2] * pq[2]), f.data());
                rnlm(ltot, pq[0], pq[1], pq[2], alpha, f.data(), r.data());
                const double lambda = 2.0 * std::pow(PI, 2.5) / (p * q * std::sqrt(p + q));
                for (int c3 = 0; c3 < K.nc; ++c3)
                    for (int c4 = 0; c4 < L.nc; ++c4) {
                        const int* ke = cexp[2][c3];
                        const int* le = cexp[3][c4];
                        const int kl = c3 * L.nc + c4;
                        const double dkl = lambda * ck[kp * nkl + kl];
                        for (int m = m0; m <= m1; ++m) {
                            int kx[3] = {ke[0], ke[1], ke[2]};
                            if (m > 0) ++kx[m - 1];
                            // The bra orders this variant meets: the raised bra only meets the plain ket.
                            const int top = m == 0 && nmax > 0 ? lb : lb - 1;
                            const int nx = kx[0] + le[0], ny = kx[1] + le[1], nz = kx[2] + le[2];
                            // Signed ket coefficients along each coordinate.
                            double ex[16], ey[16], ez[16];
                            for (int a = 0; a <= nx; ++a) ex[a] = (a & 1 ? -1.0 : 1.0) * ek[md_e(0, a, kx[0], le[0])];
                            for (int a = 0; a <= ny; ++a) ey[a] = (a & 1 ? -1.0 : 1.0) * ek[md_e(1, a, kx[1], le[1])];
                            for (int a = 0; a <= nz; ++a) ez[a] = (a & 1 ? -1.0 : 1.0) * ek[md_e(2, a, kx[2], le[2])];
                            // W(t, u, v) = sum of ex ey ez R(t + tau, u + nu, v + phi), one coordinate at a time.
                            auto at = [dk](int x, int y, int z) { return size_t(x) + size_t(dk) * (size_t(y) + size_t(dk) * z); };
                            for (int z = 0; z <= top; ++z)
                                for (int y = 0; y + z <= top + ny; ++y)
                                    for (int x = 0; x + y + z <= top + ny + nx; ++x) {
                                        double sum = 0.0;
                                        for (int c = 0; c <= nz; ++c) sum += ez[c] * r[size_t(md_r(x, y, z + c, 0))];
                                        t1[at(x, y, z)] = sum;
                                    }
                            for (int z = 0; z <= top; ++z)
                                for (int y = 0; y + z <= top; ++y)
                                    for (int x = 0; x + y + z <= top + nx; ++x) {
                                        double sum = 0.0;
                                        for (int c = 0; c <= ny; ++c) sum += ey[c] * t1[at(x, y + c, z)];
                                        t2[at(x, y, z)] = sum;
                                    }
                            // The first ket primitive pair sets the sums, the others add to them.
                            double* vm = v.data() + (size_t(m) * nkl + kl) * nbox;
                            for (int z = 0; z <= top; ++z)
                                for (int y = 0; y + z <= top; ++y)
                                    for (int x = 0; x + y + z <= top; ++x) {
                                        double sum = 0.0;
                                        for (int c = 0; c <= nx; ++c) sum += ex[c] * t2[at(x + c, y, z)];
                                        double& out = vm[x + db * (y + db * z)];
                                        out = set_it ? dkl * sum : out + dkl * sum;
                                    }
                        }
                    }
            }
            if (none) continue;
            // Second half: the bra expansion of every bra component pair.
            for (int c1 = 0; c1 < I.nc; ++c1)
                for (int c2 = 0; c2 < J.nc; ++c2) {
                    const int* ie = cexp[0][c1];
                    const int* je = cexp[1][c2];
                    const double dij = md_coef(I.kmin + c1, pa, norm) * md_coef(J.kmin + c2, pb, norm);
                    for (int n = 0; n <= nmax; ++n) {
                        int ix[3] = {ie[0], ie[1], ie[2]};
                        if (n > 0) ++ix[n - 1];
                        // The bra coefficients along each coordinate, the component coefficients in z.
                        const int nx = ix[0] + je[0], ny = ix[1] + je[1], nz = ix[2] + je[2];
                        double bx[16], by[16], bz[16];
                        for (int a = 0; a <= nx; ++a) bx[a] = eb[md_e(0, a, ix[0], je[0])];
                        for (int a = 0; a <= ny; ++a) by[a] = eb[md_e(1, a, ix[1], je[1])];
                        for (int a = 0; a <= nz; ++a) bz[a] = dij * eb[md_e(2, a, ix[2], je[2])];
                        // Set 0 and the first-electron moments meet the plain ket; the plain bra
                        // also meets the raised kets (sets 4-6).
                        const int lo = n == 0 ? m0 : 0, hi = n == 0 ? m1 : 0;
                        for (int m = lo; m <= hi; ++m) {
                            const int set = n > 0 ? n : (m > 0 ? 3 + m : 0);
                            double* out = block.data() + size_t(set * nq) + size_t(c1 * J.nc + c2) * nkl;
                            for (int kl = 0; kl < nkl; ++kl) {
                                const double* vm = v.data() + (size_t(m) * nkl + kl) * nbox;
                                double s = 0.0;
                                for (int z = 0; z <= nz; ++z) {
                                    if (bz[z] == 0.0) continue;
                                    for (int y = 0; y <= ny; ++y) {
                                        if (by[y] == 0.0) continue;
                                        const double* row = vm + db * (y + db * z);
                                        double st = 0.0;
                                        for (int x = 0; x <= nx; ++x) st += bx[x] * row[x];
                                        s += bz[z] * by[y] * st;
                                    }
                                }
                                out[kl] += s;
                            }
                        }
                    }
                }
        }
}

}  // namespace korvid
