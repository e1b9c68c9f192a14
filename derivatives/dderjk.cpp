// Two-electron part of the analytic Hessian: first and second derivatives of the electron
// repulsion integrals by Rys quadrature over shell quartets, contracted with the two-particle
// density of the SCF wave function into the gradient and Hessian, and with the density into the
// two-electron part of the derivative Fock matrices.
//
// The derivatives are taken with respect to the atoms of a quartet, not its centres: the quartet
// is ordered so that its fourth centre sits on the atom that holds the most centres, the centres
// on that atom are never differentiated (the atom follows by translational invariance), and the
// centres on each other atom are differentiated together through raised and lowered Cartesian
// powers of one-dimensional Rys tables. A quartet on a single atom contributes nothing and is
// skipped.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/daf.h"
#include "core/energy.h"
#include "core/files.h"
#include "core/format.h"
#include "core/frames.h"
#include "core/pool.h"
#include "core/printers.h"
#include "core/records/detwfn.h"
#include "core/records/gugwfn.h"
#include "core/records/mcscf.h"
#include "core/run.h"
#include "derivatives/anahess.h"
#include "derivatives/derivatives.h"
#include "derivatives/grad2e.h"
#include "derivatives/mcgrad.h"
#include "derivatives/skeleton.h"
#include "input/contrl.h"
#include "input/molecule.h"
#include "input/symmetry.h"
#include "integrals/integrals.h"
#include "pxj/pxj.h"
#include "scf/scf.h"

namespace korvid {

namespace {

constexpr double kTwoPi25 = 34.98683665524972;  // 2 pi^2.5
constexpr int kL = 5;                            // powers kept per centre: d + 2
constexpr int kN = 2 * kL;                       // powers of a pair before the transfer

// Derivative kinds of one direction when the first three centres fall into ng atom groups (the
// centres on the fourth centre's atom form no group: that atom follows by translational
// invariance): 0 none, 1..ng first on group g, ng+1..2ng second on group g, then the mixed
// kinds of the groups (g, h), g < h, in the order (0,1), (0,2), (1,2).
constexpr int nkinds(int ng) { return 1 + 2 * ng + ng * (ng - 1) / 2; }
constexpr int mixed_kind(int ng, int g, int h) {
    if (g > h) std::swap(g, h);
    int k = 1 + 2 * ng;
    for (int a = 0; a < g; ++a) k += ng - 1 - a;
    return k + (h - g - 1);
}
constexpr int kMaxReq = 9 + 45;

// The requests of ng groups: the 3 ng first derivatives (group g, direction r -> 3 g + r), then
// the second derivatives of the pairs k1 <= k2; per request the kind of each direction, and the
// distinct (y, z) kind pairs so that each Y Z product is formed once.
template <int NG>
struct Requests {
    static constexpr int nf = 3 * NG, nreq = nf + nf * (nf + 1) / 2, nk = nkinds(NG);
    int x[nreq] = {}, y[nreq] = {}, z[nreq] = {};
    int nyz = 0;
    int yy[nreq] = {}, zz[nreq] = {}, of[nreq] = {};
};
template <int NG>
constexpr Requests<NG> make_requests() {
    Requests<NG> t{};
    constexpr int nf = Requests<NG>::nf;
    int r = 0;
    auto put = [&](int k1, int k2) {
        int o[3] = {0, 0, 0};
        if (k2 < 0) {
            o[k1 % 3] = 1 + k1 / 3;
        } else {
            const int g1 = k1 / 3, r1 = k1 % 3, g2 = k2 / 3, r2 = k2 % 3;
            if (r1 == r2) {
                o[r1] = g1 == g2 ? NG + 1 + g1 : mixed_kind(NG, g1, g2);
            } else {
                o[r1] = 1 + g1;
                o[r2] = 1 + g2;
            }
        }
        t.x[r] = o[0], t.y[r] = o[1], t.z[r] = o[2];
        ++r;
    };
    for (int k = 0; k < nf; ++k) put(k, -1);
    for (int k1 = 0; k1 < nf; ++k1)
        for (int k2 = k1; k2 < nf; ++k2) put(k1, k2);
    for (int q = 0; q < t.nreq; ++q) {
        int k = 0;
        while (k < t.nyz && !(t.yy[k] == t.y[q] && t.zz[k] == t.z[q])) ++k;
        if (k == t.nyz) t.yy[t.nyz] = t.y[q], t.zz[t.nyz] = t.z[q], ++t.nyz;
        t.of[q] = k;
    }
    return t;
}
template <int NG>
inline constexpr Requests<NG> kRequests = make_requests<NG>();

struct Sh {
    int atom, lt, mini, maxi, loc, p1, p2, l;
    double x[3];
};
Sh sh_data(int s) {
    Sh r;
    r.atom = NSHEL.katom[s];
    r.lt = NSHEL.ktype[s];
    r.l = r.lt - 1;
    r.mini = NSHEL.kmin[s];
    r.maxi = NSHEL.kmax[s];
    r.loc = NSHEL.kloc[s] - r.mini;
    r.p1 = NSHEL.kstart[s];
    r.p2 = r.p1 + NSHEL.kng[s] - 1;
    for (int k = 0; k < 3; ++k) r.x[k] = INFOA.c[r.atom][k];
    return r;
}

inline int64_t pk(int64_t a, int64_t b) { return a >= b ? a * (a - 1) / 2 + b - 1 : b * (b - 1) / 2 + a - 1; }

// One-dimensional table of one root and direction: g[i][j][k][l], i..l <= l_c + 2. The third
// index keeps room for the ket transfer, which runs in place. T: double, or two roots side by side.
template <class T>
using G4T = T[kL][kL][kN + 1][kL];
using G4 = G4T<double>;

// Two doubles handled as one (two Rys roots side by side).
typedef double V2 __attribute__((vector_size(16)));

// Fills g for one direction from the recursion coefficients.
template <class T>
void rys_table(G4T<T>& g, const int lim[4], T c00, T cp00, T b00, T b10, T b01, double ab, double cd, T z0) {
    const int nmax = lim[0] + lim[1], mmax = lim[2] + lim[3];
    // br[n][j][m]: (n, 0 | m, 0) in column j = 0, then the bra transfer in place.
    T br[kN + 1][kL][kN + 1];
    br[0][0][0] = z0;
    if (nmax > 0) br[1][0][0] = c00 * z0;
    for (int n = 1; n < nmax; ++n) br[n + 1][0][0] = c00 * br[n][0][0] + double(n) * b10 * br[n - 1][0][0];
    for (int n = 0; n <= nmax; ++n) {
        if (mmax > 0) {
            br[n][0][1] = cp00 * br[n][0][0];
            if (n > 0) br[n][0][1] += double(n) * b00 * br[n - 1][0][0];
        }
        for (int m = 1; m < mmax; ++m) {
            br[n][0][m + 1] = cp00 * br[n][0][m] + double(m) * b01 * br[n][0][m - 1];
            if (n > 0) br[n][0][m + 1] += double(n) * b00 * br[n - 1][0][m];
        }
    }
    for (int j = 1; j <= lim[1]; ++j)
        for (int i = 0; i <= nmax - j; ++i)
            for (int m = 0; m <= mmax; ++m) br[i][j][m] = br[i + 1][j - 1][m] + ab * br[i][j - 1][m];
    for (int i = 0; i <= lim[0]; ++i)
        for (int j = 0; j <= lim[1]; ++j) {
            T(&t)[kN + 1][kL] = g[i][j];
            for (int k = 0; k <= mmax; ++k) t[k][0] = br[i][j][k];
            for (int l = 1; l <= lim[3]; ++l)
                for (int k = 0; k <= mmax - l; ++k) t[k][l] = t[k + 1][l - 1] + cd * t[k][l - 1];
        }
}

// Centre kinds of one power (i, j, k, l) of one direction, for the centres of MASK (bit c:
// centre c + 1 is differentiated, its table raised by two): 0 none, 1-3 first on centres 1-3,
// 4-6 second on 1-3, 7-9 mixed (1,2), (1,3), (2,3). a2, b2, c2: twice the exponents.
template <int MASK, class T>
inline void centre_kinds(const G4T<T>& G, int i, int j, int k, int l, double a2, double b2, double c2, T* o) {
    constexpr bool kA = MASK & 1, kB = MASK & 2, kC = MASK & 4;
    const int im = i > 0 ? i - 1 : 0, imm = i > 1 ? i - 2 : 0;
    const int jm = j > 0 ? j - 1 : 0, jmm = j > 1 ? j - 2 : 0;
    const int km = k > 0 ? k - 1 : 0, kmm = k > 1 ? k - 2 : 0;
    const double fi = i, fj = j, fk = k;
    const T g0 = G[i][j][k][l];
    o[0] = g0;
    if constexpr (kA) {
        o[1] = a2 * G[i + 1][j][k][l] - fi * G[im][j][k][l];
        o[4] = a2 * a2 * G[i + 2][j][k][l] - a2 * (2 * i + 1) * g0 + fi * (i - 1) * G[imm][j][k][l];
    }
    if constexpr (kB) {
        o[2] = b2 * G[i][j + 1][k][l] - fj * G[i][jm][k][l];
        o[5] = b2 * b2 * G[i][j + 2][k][l] - b2 * (2 * j + 1) * g0 + fj * (j - 1) * G[i][jmm][k][l];
    }
    if constexpr (kC) {
        o[3] = c2 * G[i][j][k + 1][l] - fk * G[i][j][km][l];
        o[6] = c2 * c2 * G[i][j][k + 2][l] - c2 * (2 * k + 1) * g0 + fk * (k - 1) * G[i][j][kmm][l];
    }
    if constexpr (kA && kB)
        o[7] = a2 * (b2 * G[i + 1][j + 1][k][l] - fj * G[i + 1][jm][k][l]) -
               fi * (b2 * G[im][j + 1][k][l] - fj * G[im][jm][k][l]);
    if constexpr (kA && kC)
        o[8] = a2 * (c2 * G[i + 1][j][k + 1][l] - fk * G[i + 1][j][km][l]) -
               fi * (c2 * G[im][j][k + 1][l] - fk * G[im][j][km][l]);
    if constexpr (kB && kC)
        o[9] = b2 * (c2 * G[i][j + 1][k + 1][l] - fk * G[i][j + 1][km][l]) -
               fj * (c2 * G[i][jm][k + 1][l] - fk * G[i][jm][km][l]);
}

// One term of a group kind: out[dst] += w * centre kind src.
struct KindTerm {
    int dst, src;
    double w;
};

// Group-kind tables of one direction from g: for every power (i, j, k, l) within the shells the
// nk kinds at out[(((i sz1 + j) sz2 + k) sz3 + l) nk + kind].
// nterms 0: every differentiated centre is a group of its own (in centre order), and the group
// kinds are the centre kinds of those centres.
template <int MASK, class T>
void derived_tables(const G4T<T>& G, const int sz[4], const double x2[3], const KindTerm* terms, int nterms, int nk,
                    int st, T* out) {
    constexpr int nact = (MASK & 1) + (MASK >> 1 & 1) + (MASK >> 2 & 1);
    constexpr int nsimple = 1 + 2 * nact + nact * (nact - 1) / 2;
    // Centre kinds of the group kinds when every centre is its own group.
    constexpr auto simple = [] {
        std::array<int, 10> m{};
        int n = 1, c[3], na = 0;
        for (int q = 0; q < 3; ++q)
            if (MASK >> q & 1) c[na++] = q;
        for (int g = 0; g < na; ++g) m[n++] = 1 + c[g];
        for (int g = 0; g < na; ++g) m[n++] = 4 + c[g];
        for (int g = 0; g < na; ++g)
            for (int h = g + 1; h < na; ++h) m[n++] = c[g] + c[h] == 1 ? 7 : c[g] + c[h] == 2 ? 8 : 9;
        return m;
    }();
    T ck[10];
    for (int i = 0; i < sz[0]; ++i)
        for (int j = 0; j < sz[1]; ++j)
            for (int k = 0; k < sz[2]; ++k)
                for (int l = 0; l < sz[3]; ++l, out += nk * st) {
                    centre_kinds<MASK, T>(G, i, j, k, l, x2[0], x2[1], x2[2], ck);
                    out[0] = ck[0];
                    if (nterms == 0) {
                        for (int q = 1; q < nsimple; ++q) out[q * st] = ck[simple[q]];
                        continue;
                    }
                    T o[16] = {};
                    for (int t = 0; t < nterms; ++t) o[terms[t].dst] += terms[t].w * ck[terms[t].src];
                    for (int q = 1; q < nk; ++q) out[q * st] = o[q];
                }
}
using DerivedFn = void (*)(const G4T<V2>&, const int*, const double*, const KindTerm*, int, int, int, V2*);
constexpr DerivedFn kDerived[8] = {nullptr,
                                   derived_tables<1, V2>,
                                   derived_tables<2, V2>,
                                   derived_tables<3, V2>,
                                   derived_tables<4, V2>,
                                   derived_tables<5, V2>,
                                   derived_tables<6, V2>,
                                   derived_tables<7, V2>};

// The centre-kind terms of each group kind: a group's first derivative is the sum of its centres'
// first derivatives, its second the sum of their second derivatives plus twice their mixed ones;
// the mixed kind of two groups sums the mixed kinds of their centres.
int kind_terms(const int grp[3], int ng, KindTerm* t) {
    auto mixed_centres = [](int c1, int c2) { return c1 + c2 == 1 ? 7 : c1 + c2 == 2 ? 8 : 9; };
    int n = 0;
    for (int c = 0; c < 3; ++c) {
        if (grp[c] < 0) continue;
        t[n++] = {1 + grp[c], 1 + c, 1.0};
        t[n++] = {ng + 1 + grp[c], 4 + c, 1.0};
        for (int c2 = c + 1; c2 < 3; ++c2) {
            if (grp[c2] < 0) continue;
            if (grp[c2] == grp[c])
                t[n++] = {ng + 1 + grp[c], mixed_centres(c, c2), 2.0};
            else
                t[n++] = {mixed_kind(ng, grp[c], grp[c2]), mixed_centres(c, c2), 1.0};
        }
    }
    return n;
}

// GAM null: out holds every request of every component quartet. GAM given (one weight per
// component quartet): sums[r] += sum over components of GAM times request r, and out holds only
// the 3 NG first derivatives of each component (left empty when FIRSTS is false), so that the
// component-by-request table is never stored.
// Normalisation factors of the Cartesian components up to g, recomputed when the normalisation
// switches change.
const double* component_norms() {
    thread_local struct {
        int f = -1, p = -1;
        double v[36];
    } t;
    if (t.f != OUTPUT.normf || t.p != OUTPUT.normp) {
        t.f = OUTPUT.normf, t.p = OUTPUT.normp;
        t.v[0] = 0;
        for (int c = 1; c <= 35; ++c) t.v[c] = component_norm(c);
    }
    return t.v;
}

// Primitive quartets whose contribution is bounded below this (after the weight) are skipped.
constexpr double kPrimitiveCut = 1e-15;

// Size of a primitive pair for the bound of a primitive quartet: exp(-mu R^2) times the largest
// coefficients times a factor for the Cartesian powers, (1 + R + 1/sqrt(p))^(la + lb); deriv
// bounds the factor that differentiating a centre brings to a second derivative, 4 e + 4 mu^2 R^2
// for each differentiated centre of exponent e.
struct PairSize {
    double size = 0, deriv = 0;
};
PairSize pair_size(const Sh& A, const Sh& B, int ia, int ib, const double* norm, double r2, bool da, bool db) {
    const double ea = NSHEL.ex[ia], eb = NSHEL.ex[ib], p = ea + eb, mu = ea * eb / p;
    double ma = 0, mb = 0;
    for (int i = A.mini; i <= A.maxi; ++i) ma = std::max(ma, std::abs(component_coef(i, ia) * norm[i]));
    for (int j = B.mini; j <= B.maxi; ++j) mb = std::max(mb, std::abs(component_coef(j, ib) * norm[j]));
    const double f = 1 + std::sqrt(r2) + 1 / std::sqrt(p);
    double pw = 1;
    for (int k = 0; k < A.l + B.l; ++k) pw *= f;
    PairSize s;
    s.size = std::exp(-mu * r2) * ma * mb * pw;
    if (da) s.deriv += 4 * ea + 4 * mu * mu * r2;
    if (db) s.deriv += 4 * eb + 4 * mu * mu * r2;
    return s;
}

template <int NG>
void eri_deriv2_groups(const int shs[4], const int grp[3], std::vector<double>& out, const double* gam,
                       bool firsts, double* sums, double wmax) {
    constexpr Requests<NG> R = kRequests<NG>;
    constexpr int NK = R.nk, NREQ = R.nreq;
    Sh s4[4];
    int ncomp[4], mask = 0;
    for (int c = 0; c < 4; ++c) {
        s4[c] = sh_data(shs[c]);
        ncomp[c] = s4[c].maxi - s4[c].mini + 1;
    }
    for (int c = 0; c < 3; ++c)
        if (grp[c] >= 0) mask |= 1 << c;
    KindTerm terms[16];
    int nterms = kind_terms(grp, NG, terms);
    // Every differentiated centre its own group: the group kinds are centre kinds.
    int nact = 0;
    bool own = true;
    for (int c = 0; c < 3; ++c)
        if (grp[c] >= 0) own = own && grp[c] == nact++;
    if (own && nact == NG) nterms = 0;
    const DerivedFn derived = kDerived[mask];
    const int ncq = ncomp[0] * ncomp[1] * ncomp[2] * ncomp[3];
    constexpr int NF = R.nf;
    if (!gam)
        out.assign(size_t(ncq) * NREQ, 0.0);
    else if (firsts)
        out.assign(size_t(ncq) * NF, 0.0);
    else
        out.clear();
    V2 accv[NREQ] = {};
    const Sh &A = s4[0], &B = s4[1], &C = s4[2], &D = s4[3];
    const double tol = OUTPUT.itol * 2.30258;
    const int lim[4] = {A.l + (mask & 1 ? 2 : 0), B.l + (mask & 2 ? 2 : 0), C.l + (mask & 4 ? 2 : 0), D.l};
    const int nroots = (A.l + B.l + C.l + D.l + 2) / 2 + 1;
    double rab2 = 0, rcd2 = 0, ab[3], cd[3];
    for (int x = 0; x < 3; ++x) {
        ab[x] = A.x[x] - B.x[x];
        cd[x] = C.x[x] - D.x[x];
        rab2 += ab[x] * ab[x];
        rcd2 += cd[x] * cd[x];
    }
    const double* norm = component_norms();
    const int sz[4] = {A.l + 1, B.l + 1, C.l + 1, D.l + 1};
    const int vol = sz[0] * sz[1] * sz[2] * sz[3];
    // The tables of all roots side by side: element (direction, power, kind) of root rt at
    // [(direction, power, kind) NRP + rt], the roots padded to an even count with zero tables so
    // that two roots are contracted at once.
    const int npair = (nroots + 1) / 2, NRP = 2 * npair;
    const size_t nel = size_t(3) * vol * NK;
    thread_local std::vector<double> dt, coef;
    thread_local std::vector<int> cqidx, cqc;
    dt.resize(nel * NRP + 2);
    // The tables are read in pairs of 16-byte aligned roots.
    double* const dtb = dt.data() + ((reinterpret_cast<uintptr_t>(dt.data()) & 15) ? 1 : 0);
    coef.resize(ncq);
    cqidx.resize(size_t(3) * ncq);
    cqc.resize(size_t(4) * ncq);
    {
        int n = 0;
        for (int i = A.mini; i <= A.maxi; ++i)
            for (int j = B.mini; j <= B.maxi; ++j)
                for (int k = C.mini; k <= C.maxi; ++k)
                    for (int l = D.mini; l <= D.maxi; ++l, ++n) {
                        const CartPow &pi = cart_powers(i), &pj = cart_powers(j), &pk_ = cart_powers(k),
                                      &pl = cart_powers(l);
                        const int px[3][4] = {{pi.lx, pj.lx, pk_.lx, pl.lx},
                                              {pi.ly, pj.ly, pk_.ly, pl.ly},
                                              {pi.lz, pj.lz, pk_.lz, pl.lz}};
                        for (int x = 0; x < 3; ++x)
                            cqidx[3 * n + x] =
                                (((px[x][0] * sz[1] + px[x][1]) * sz[2] + px[x][2]) * sz[3] + px[x][3]) * NK +
                                x * vol * NK;
                        cqc[4 * n] = i, cqc[4 * n + 1] = j, cqc[4 * n + 2] = k, cqc[4 * n + 3] = l;
                    }
    }
    G4T<V2> g[3];
    double cpa[36], cpb[36], cpc[36], cpd[36];
    thread_local std::vector<PairSize> kets;
    if (wmax > 0) {
        kets.clear();
        for (int ic = C.p1; ic <= C.p2; ++ic)
            for (int id = D.p1; id <= D.p2; ++id) kets.push_back(pair_size(C, D, ic, id, norm, rcd2, mask & 4, false));
    }
    for (int ia = A.p1; ia <= A.p2; ++ia)
        for (int ib = B.p1; ib <= B.p2; ++ib) {
            const double ea = NSHEL.ex[ia], eb = NSHEL.ex[ib], p = ea + eb;
            const double vab = ea * eb * rab2 / p;
            if (vab > tol) continue;
            double P[3];
            for (int x = 0; x < 3; ++x) P[x] = (ea * A.x[x] + eb * B.x[x]) / p;
            for (int i = A.mini; i <= A.maxi; ++i) cpa[i] = component_coef(i, ia) * norm[i];
            for (int j = B.mini; j <= B.maxi; ++j) cpb[j] = component_coef(j, ib) * norm[j];
            const PairSize ebra = wmax > 0 ? pair_size(A, B, ia, ib, norm, rab2, mask & 1, mask & 2) : PairSize{};
            for (int ic = C.p1; ic <= C.p2; ++ic)
                for (int id = D.p1; id <= D.p2; ++id) {
                    const double ec = NSHEL.ex[ic], ed = NSHEL.ex[id], qq = ec + ed;
                    const double vcd = ec * ed * rcd2 / qq;
                    if (vcd > tol) continue;
                    double Q[3], pq2 = 0;
                    for (int x = 0; x < 3; ++x) {
                        Q[x] = (ec * C.x[x] + ed * D.x[x]) / qq;
                        pq2 += (P[x] - Q[x]) * (P[x] - Q[x]);
                    }
                    const double pqs = p + qq, rho = p * qq / pqs;
                    const double pre = kTwoPi25 * std::exp(-vab - vcd) / (p * qq * std::sqrt(pqs));
                    for (int k = C.mini; k <= C.maxi; ++k) cpc[k] = component_coef(k, ic) * norm[k];
                    for (int l = D.mini; l <= D.maxi; ++l) cpd[l] = component_coef(l, id) * norm[l];
                    if (wmax > 0) {
                        const PairSize& ket = kets[size_t(ic - C.p1) * (D.p2 - D.p1 + 1) + (id - D.p1)];
                        const double bound = kTwoPi25 / (p * qq * std::sqrt(pqs)) * ebra.size * ket.size *
                                             (1 + ebra.deriv + ket.deriv) * wmax;
                        if (bound < kPrimitiveCut) continue;
                    }
                    for (int n = 0; n < ncq; ++n) {
                        const int* c = &cqc[4 * n];
                        coef[n] = pre * cpa[c[0]] * cpb[c[1]] * cpc[c[2]] * cpd[c[3]];
                    }
                    ROOT.xx = rho * pq2;
                    ROOT.nroots = nroots;
                    rys_roots();
                    const double x2[3] = {2 * ea, 2 * eb, 2 * ec};
                    // Two roots at a time; an odd last root is paired with a copy of itself of
                    // weight zero, whose tables then hold zeros in the third direction.
                    for (int rp = 0; rp < npair; ++rp) {
                        const int r1 = 2 * rp + 1, r2 = std::min(r1 + 1, nroots);
                        const double u1 = ROOT.u[r1], u2 = ROOT.u[r2];
                        const V2 t2 = {u1 / (1 + u1), u2 / (1 + u2)};
                        const V2 b00 = t2 / (2 * pqs);
                        const V2 b10 = 1 / (2 * p) - qq * t2 / (2 * p * pqs);
                        const V2 b01 = 1 / (2 * qq) - p * t2 / (2 * qq * pqs);
                        const V2 one = {1.0, 1.0}, wz = {ROOT.w[r1], r2 > r1 ? ROOT.w[r2] : 0.0};
                        for (int x = 0; x < 3; ++x) {
                            const V2 c00 = (P[x] - A.x[x]) - qq * t2 / pqs * (P[x] - Q[x]);
                            const V2 cp00 = (Q[x] - C.x[x]) + p * t2 / pqs * (P[x] - Q[x]);
                            rys_table<V2>(g[x], lim, c00, cp00, b00, b10, b01, ab[x], cd[x], x == 2 ? wz : one);
                            derived(g[x], sz, x2, terms, nterms, NK, npair,
                                    reinterpret_cast<V2*>(dtb) + size_t(x) * vol * NK * npair + rp);
                        }
                    }
                    if (gam) {
                        // Weighted sums kept in acc; the first derivatives per component only
                        // when asked for.
                        // Two roots per lane pair; the lanes are added at the end.
                        for (int n = 0; n < ncq; ++n) {
                            const double cf = coef[n], cg = cf * gam[n];
                            const V2 cgv = {cg, cg};
                            V2 f1[NF] = {};
                            for (int rp = 0; rp < NRP; rp += 2) {
                                const double* X = dtb + size_t(cqidx[3 * n + 0]) * NRP + rp;
                                const double* Y = dtb + size_t(cqidx[3 * n + 1]) * NRP + rp;
                                const double* Z = dtb + size_t(cqidx[3 * n + 2]) * NRP + rp;
                                V2 cx[NK], yz[NREQ];
                                for (int u = 0; u < NK; ++u) cx[u] = *reinterpret_cast<const V2*>(X + u * NRP);
#pragma GCC unroll 54
                                for (int k = 0; k < R.nyz; ++k)
                                    yz[k] = *reinterpret_cast<const V2*>(Y + R.yy[k] * NRP) *
                                            *reinterpret_cast<const V2*>(Z + R.zz[k] * NRP);
                                if (firsts) {
#pragma GCC unroll 9
                                    for (int r = 0; r < NF; ++r) f1[r] += cx[R.x[r]] * yz[R.of[r]];
                                }
                                if (!sums) continue;
                                for (int u = 0; u < NK; ++u) cx[u] *= cgv;
#pragma GCC unroll 54
                                for (int r = 0; r < NREQ; ++r) accv[r] += cx[R.x[r]] * yz[R.of[r]];
                            }
                            if (firsts) {
                                double* o = &out[size_t(n) * NF];
                                for (int r = 0; r < NF; ++r) o[r] += cf * (f1[r][0] + f1[r][1]);
                            }
                        }
                        continue;
                    }
                    for (int n = 0; n < ncq; ++n) {
                        double* o = &out[size_t(n) * NREQ];
                        const double cf = coef[n];
                        for (int rt = 0; rt < nroots; ++rt) {
                            const double* X = dtb + size_t(cqidx[3 * n + 0]) * NRP + rt;
                            const double* Y = dtb + size_t(cqidx[3 * n + 1]) * NRP + rt;
                            const double* Z = dtb + size_t(cqidx[3 * n + 2]) * NRP + rt;
                            double cx[NK], yz[NREQ];
                            for (int u = 0; u < NK; ++u) cx[u] = cf * X[u * NRP];
#pragma GCC unroll 54
                            for (int k = 0; k < R.nyz; ++k) yz[k] = Y[R.yy[k] * NRP] * Z[R.zz[k] * NRP];
#pragma GCC unroll 54
                            for (int r = 0; r < NREQ; ++r) o[r] += cx[R.x[r]] * yz[R.of[r]];
                        }
                    }
                }
        }
    if (gam)
        if (sums)
            for (int r = 0; r < NREQ; ++r) sums[r] += accv[r][0] + accv[r][1];
}


// Index of the second derivative (k1, k2) among the pairs k1 <= k2 of nf coordinates.
inline int pair_of(int k1, int k2, int nf) {
    if (k1 > k2) std::swap(k1, k2);
    return k1 * nf - k1 * (k1 - 1) / 2 + (k2 - k1);
}

// A quartet put in the order of (ab|cd), (ba|cd), (ab|dc), ... whose fourth centre's atom holds
// the most centres (the largest angular momenta among equal counts): only the centres on other
// atoms are differentiated, grouped by atom, and that atom follows by translational invariance.
struct QuartetOrder {
    int sh[4];
    int grp[3];
    int ng;
    int atom[4];  // atoms of the groups, then the fourth centre's atom
};
QuartetOrder quartet_order(const int sh[4]) {
    static constexpr int kPerm[8][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 1, 3, 2}, {1, 0, 3, 2},
                                        {2, 3, 0, 1}, {3, 2, 0, 1}, {2, 3, 1, 0}, {3, 2, 1, 0}};
    int at[4], lt[4];
    for (int c = 0; c < 4; ++c) at[c] = NSHEL.katom[sh[c]], lt[c] = NSHEL.ktype[sh[c]];
    int best = 0, score = -1;
    for (int p = 0; p < 8; ++p) {
        const int drop = at[kPerm[p][3]];
        int cnt = 0, lsum = 0;
        for (int c = 0; c < 4; ++c)
            if (at[c] == drop) ++cnt, lsum += lt[c];
        const int sc = cnt * 64 + lsum;
        if (sc > score) score = sc, best = p;
    }
    QuartetOrder q;
    for (int c = 0; c < 4; ++c) q.sh[c] = sh[kPerm[best][c]];
    const int drop = NSHEL.katom[q.sh[3]];
    q.ng = 0;
    for (int c = 0; c < 3; ++c) {
        const int a = NSHEL.katom[q.sh[c]];
        q.grp[c] = -1;
        if (a == drop) continue;
        for (int g = 0; g < q.ng; ++g)
            if (q.atom[g] == a) q.grp[c] = g;
        if (q.grp[c] < 0) q.grp[c] = q.ng, q.atom[q.ng++] = a;
    }
    q.atom[q.ng] = drop;
    return q;
}

}  // namespace

// The quartet's derivative integrals summed over primitives, per component quartet (component
// of shell 1 slowest): grp[c] is the atom group (0 .. ng-1) of centre c + 1, or -1 for a centre
// on the fourth centre's atom, which is never differentiated; out holds the 3 ng first
// derivatives of the groups (3 g + r) and the second derivatives of the pairs k1 <= k2.
void eri_deriv2(const int sh[4], const int grp[3], int ng, std::vector<double>& out) {
    switch (ng) {
        case 1: eri_deriv2_groups<1>(sh, grp, out, nullptr, false, nullptr, 0.0); break;
        case 2: eri_deriv2_groups<2>(sh, grp, out, nullptr, false, nullptr, 0.0); break;
        case 3: eri_deriv2_groups<3>(sh, grp, out, nullptr, false, nullptr, 0.0); break;
        default: abrt();
    }
}

// The same integrals contracted with one weight per component quartet: sums[r] += sum over
// components of gam times request r; firsts (when wanted) gets the per-component first
// derivatives.
void eri_deriv2_weighted(const int sh[4], const int grp[3], int ng, const double* gam, double* sums,
                         std::vector<double>* firsts, double wmax) {
    std::vector<double> none;
    std::vector<double>& f = firsts ? *firsts : none;
    switch (ng) {
        case 1: eri_deriv2_groups<1>(sh, grp, f, gam, firsts != nullptr, sums, wmax); break;
        case 2: eri_deriv2_groups<2>(sh, grp, f, gam, firsts != nullptr, sums, wmax); break;
        case 3: eri_deriv2_groups<3>(sh, grp, f, gam, firsts != nullptr, sums, wmax); break;
        default: abrt();
    }
}

// sqrt of the largest (ab|ab) over the functions a of shell sh1 and b of sh2.
double schwarz_bound(int sh1, int sh2) {
    const Sh A = sh_data(sh1), B = sh_data(sh2);
    const int lim[4] = {A.l, B.l, A.l, B.l};
    const int nroots = (2 * A.l + 2 * B.l) / 2 + 1;
    double ab[3], rab2 = 0;
    for (int x = 0; x < 3; ++x) ab[x] = A.x[x] - B.x[x], rab2 += ab[x] * ab[x];
    const int na = A.maxi - A.mini + 1, nb = B.maxi - B.mini + 1;
    std::vector<double> v(size_t(na) * nb, 0.0);
    G4 g[3];
    for (int ia = A.p1; ia <= A.p2; ++ia)
        for (int ib = B.p1; ib <= B.p2; ++ib) {
            const double ea = NSHEL.ex[ia], eb = NSHEL.ex[ib], p = ea + eb;
            double P[3];
            for (int x = 0; x < 3; ++x) P[x] = (ea * A.x[x] + eb * B.x[x]) / p;
            const double kab = std::exp(-ea * eb * rab2 / p);
            for (int ic = A.p1; ic <= A.p2; ++ic)
                for (int id = B.p1; id <= B.p2; ++id) {
                    const double ec = NSHEL.ex[ic], ed = NSHEL.ex[id], qq = ec + ed;
                    double Q[3], pq2 = 0;
                    for (int x = 0; x < 3; ++x) Q[x] = (ec * A.x[x] + ed * B.x[x]) / qq, pq2 += (P[x] - Q[x]) * (P[x] - Q[x]);
                    const double pqs = p + qq, rho = p * qq / pqs;
                    const double pre = kTwoPi25 * kab * std::exp(-ec * ed * rab2 / qq) / (p * qq * std::sqrt(pqs));
                    ROOT.xx = rho * pq2;
                    ROOT.nroots = nroots;
                    rys_roots();
                    for (int rt = 1; rt <= nroots; ++rt) {
                        const double t2 = ROOT.u[rt] / (1 + ROOT.u[rt]);
                        const double b00 = t2 / (2 * pqs), b10 = 1 / (2 * p) - qq * t2 / (2 * p * pqs),
                                     b01 = 1 / (2 * qq) - p * t2 / (2 * qq * pqs);
                        for (int x = 0; x < 3; ++x)
                            rys_table<double>(g[x], lim, (P[x] - A.x[x]) - qq * t2 / pqs * (P[x] - Q[x]),
                                      (Q[x] - A.x[x]) + p * t2 / pqs * (P[x] - Q[x]), b00, b10, b01, ab[x], ab[x],
                                      x == 2 ? ROOT.w[rt] : 1.0);
                        for (int i = A.mini; i <= A.maxi; ++i)
                            for (int j = B.mini; j <= B.maxi; ++j) {
                                const CartPow &pi = cart_powers(i), &pj = cart_powers(j);
                                const double c = pre * component_coef(i, ia) * component_coef(j, ib) * component_coef(i, ic) *
                                                 component_coef(j, id) * component_norm(i) * component_norm(i) *
                                                 component_norm(j) * component_norm(j);
                                v[size_t(i - A.mini) * nb + (j - B.mini)] +=
                                    c * g[0][pi.lx][pj.lx][pi.lx][pj.lx] * g[1][pi.ly][pj.ly][pi.ly][pj.ly] *
                                    g[2][pi.lz][pj.lz][pi.lz][pj.lz];
                            }
                    }
                }
        }
    double big = 0;
    for (double x : v) big = std::max(big, std::abs(x));
    return std::sqrt(big);
}

// Operation t's 3 x 3 matrix, element (r, c), 1-based.
inline double symop(int t, int r, int c) { return SYMSPD.ptr[size_t((r - 1) + 3 * (c - 1) + 9 * (t - 1))]; }

// Group average of a skeleton Hessian (3 NAT x 3 NAT, full): the block of atoms (I, J) becomes
// 1/NT sum over R of R^T H(R I, R J) R, the Hessian analogue of the gradient's symmetrisation.
void symeh_full(double* h) {
    const int nt = SYMTRY.nt, nat = INFOA.nat, n3 = 3 * nat;
    if (nt == 1) return;
    std::vector<double> out(size_t(n3) * n3, 0.0);
    for (int i = 1; i <= nat; ++i)
        for (int j = 1; j <= nat; ++j) {
            double s[3][3] = {};
            for (int t = 1; t <= nt; ++t) {
                const int ri = SYMTRY.mapctr[i][t], rj = SYMTRY.mapctr[j][t];
                for (int a = 1; a <= 3; ++a)
                    for (int b = 1; b <= 3; ++b) {
                        double x = 0;
                        for (int c = 1; c <= 3; ++c)
                            for (int d = 1; d <= 3; ++d)
                                x += symop(t, c, a) * h[size_t(3 * (ri - 1) + c - 1) + size_t(3 * (rj - 1) + d - 1) * n3] *
                                     symop(t, d, b);
                        s[a - 1][b - 1] += x;
                    }
            }
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) out[size_t(3 * (i - 1) + a) + size_t(3 * (j - 1) + b) * n3] = s[a][b] / nt;
        }
    std::copy(out.begin(), out.end(), h);
}

// Symmetrises skeleton derivative Fock matrices (full NUM x NUM, one per coordinate 3(A-1)+r,
// reached through mat(coordinate)). For each orbit of ordered shell pairs: the block (I, J) of
// atom A, direction a, is 1/NT sum over R and b of R(b, a) T_R[F(R A, b)(R I, R J)], T_R the shell
// transformation of the Fock skeleton; its images are written back through the inverse operations.
template <class Mat>
void symdf_full(Mat mat) {
    const int nt = SYMTRY.nt, nat = INFOA.nat, nsh = NSHEL.nshell, num = INFOA.num;
    if (nt == 1) return;
    const auto& map = SYMSHL.mapshl;
    std::vector<char> done(size_t(nsh + 1) * (nsh + 1), 0);
    Hsym& b = HSYM;
    std::vector<double> acc, tr(3 * 35 * 35);
    auto at = [&](double* m, int p, int q) -> double& { return m[size_t(p - 1) + size_t(q - 1) * num]; };
    for (int ii = 1; ii <= nsh; ++ii)
        for (int jj = 1; jj <= nsh; ++jj) {
            if (done[size_t(ii) * (nsh + 1) + jj]) continue;
            const int mini = NSHEL.kmin[ii], maxi = NSHEL.kmax[ii], minj = NSHEL.kmin[jj], maxj = NSHEL.kmax[jj];
            const int ni = maxi - mini + 1, nj = maxj - minj + 1;
            b.mini = mini, b.maxi = maxi, b.ityp = NSHEL.ktype[ii];
            b.minj = minj, b.maxj = maxj, b.jtyp = NSHEL.ktype[jj];
            const size_t blk = size_t(ni) * nj;
            acc.assign(size_t(nat) * 3 * blk, 0.0);
            for (int t = 1; t <= nt; ++t) {
                const int is = map[ii][t], js = map[jj][t];
                const int locis = NSHEL.kloc[is] - mini, locjs = NSHEL.kloc[js] - minj;
                for (int a = 1; a <= nat; ++a) {
                    const int ra = SYMTRY.mapctr[a][t];
                    for (int d = 0; d < 3; ++d) {
                        double* m = mat(3 * (ra - 1) + d);
                        b.nop = t;
                        for (int i = mini; i <= maxi; ++i)
                            for (int j = minj; j <= maxj; ++j) b.at(i, j) = at(m, locis + i, locjs + j);
                        rhr();
                        for (int r = 0; r < 3; ++r) {
                            const double w = symop(t, d + 1, r + 1);
                            if (w == 0) continue;
                            double* o = &acc[(size_t(a - 1) * 3 + r) * blk];
                            for (int i = mini; i <= maxi; ++i)
                                for (int j = minj; j <= maxj; ++j) o[size_t(i - mini) * nj + (j - minj)] += w * b.at(i, j);
                        }
                    }
                }
            }
            for (double& x : acc) x /= nt;
            for (int t = 1; t <= nt; ++t) {
                const int is = map[ii][t], js = map[jj][t];
                done[size_t(is) * (nsh + 1) + js] = 1;
                const int locis = NSHEL.kloc[is] - mini, locjs = NSHEL.kloc[js] - minj;
                const int tinv = SYMSHL.invt[t];
                for (int a = 1; a <= nat; ++a) {
                    const int ra = SYMTRY.mapctr[a][t];
                    for (int d = 0; d < 3; ++d) {
                        const double* src = &acc[(size_t(a - 1) * 3 + d) * blk];
                        b.nop = tinv;
                        for (int i = mini; i <= maxi; ++i)
                            for (int j = minj; j <= maxj; ++j) b.at(i, j) = src[size_t(i - mini) * nj + (j - minj)];
                        rhr();
                        for (int i = mini; i <= maxi; ++i)
                            for (int j = minj; j <= maxj; ++j) tr[(size_t(d) * 35 + (i - mini)) * 35 + (j - minj)] = b.at(i, j);
                    }
                    for (int r = 0; r < 3; ++r) {
                        double* m = mat(3 * (ra - 1) + r);
                        for (int i = mini; i <= maxi; ++i)
                            for (int j = minj; j <= maxj; ++j) {
                                double x = 0;
                                for (int d = 0; d < 3; ++d)
                                    x += symop(tinv, d + 1, r + 1) * tr[(size_t(d) * 35 + (i - mini)) * 35 + (j - minj)];
                                at(m, locis + i, locjs + j) = x;
                            }
                    }
                }
            }
        }
}

// The ROHF derivative Lagrangians: for every coordinate the MO matrix W(j, i) = f(s) h'(ij) +
// sum over shells t of [alpha(s, t) J'_t(ij) + beta(s, t) K'_t(ij)], s the shell of occupied j,
// NUM x NUM with j fastest, replacing the one-electron matrices on FOCKDER.
void rohf_fockder(const std::vector<double>& fj, const std::vector<double>& fk, const std::vector<double>& cmo,
                  int nfock, int n3, int num, int64_t l2, bool debug) {
    const size_t nn = size_t(num) * num;
    std::vector<std::vector<double>> h1(n3, std::vector<double>(l2));
    seqrew(FOCKDER_UNIT);
    for (int c = 0; c < n3; ++c) {
        int64_t len = l2;
        sqread(FOCKDER_UNIT, h1[c].data(), len);
    }
    seqrew(FOCKDER_UNIT);
    std::vector<double> sq(nn), t(nn);
    auto to_mo = [&](std::vector<double>& out) {  // out = C^T sq C
        for (int j = 0; j < num; ++j)
            for (int i = 0; i < num; ++i) {
                double s = 0;
                for (int k = 0; k < num; ++k) s += sq[i + size_t(k) * num] * cmo[k + size_t(j) * num];
                t[i + size_t(j) * num] = s;
            }
        out.assign(nn, 0.0);
        for (int j = 0; j < num; ++j)
            for (int i = 0; i < num; ++i) {
                double s = 0;
                for (int k = 0; k < num; ++k) s += cmo[k + size_t(i) * num] * t[k + size_t(j) * num];
                out[i + size_t(j) * num] = s;
            }
    };
    auto cpl = [](const std::array<double, 326>& v, int s, int t) {
        return s >= t ? v[size_t(s * (s - 1) / 2 + t)] : v[size_t(t * (t - 1) / 2 + s)];
    };
    const int norb = GVBWFN.norb;
    const int npair = WFNOPT.scftyp == "GVB" ? GVBWFN.npair : 0;
    std::vector<double> hpair(npair == 1 ? size_t(3) * n3 : 0, 0.0);
    std::vector<double> h, w(nn);
    std::vector<std::vector<double>> jm(nfock), km(nfock);
    for (int c = 0; c < n3; ++c) {
        for (int i = 0; i < num; ++i)
            for (int j = 0; j < num; ++j) sq[i + size_t(j) * num] = h1[c][pk(i + 1, j + 1)];
        to_mo(h);
        for (int s = 0; s < nfock; ++s) {
            const size_t off = (size_t(c) * nfock + s) * nn;
            for (size_t x = 0; x < nn; ++x) sq[x] = 0.5 * (fj[off + x] + fj[off + (x % num) * num + x / num]);
            to_mo(jm[s]);
            for (size_t x = 0; x < nn; ++x) sq[x] = 0.5 * (fk[off + x] + fk[off + (x % num) * num + x / num]);
            to_mo(km[s]);
        }
        std::fill(w.begin(), w.end(), 0.0);
        for (int i = 0; i < num; ++i)
            for (int j = 0; j < norb; ++j) {
                const int s = GVBWFN.nconf[size_t(j + 1)];
                const size_t ij = size_t(i) * num + j;
                double v = GVBWFN.f[size_t(s)] * h[ij];
                for (int q = 1; q <= nfock; ++q)
                    v += cpl(GVBWFN.alpha, s, q) * jm[size_t(q - 1)][ij] + cpl(GVBWFN.beta, s, q) * km[size_t(q - 1)][ij];
                w[size_t(j) + size_t(i) * num] = v;
            }
        if (debug) {
            fwrite(6, "(1X,'-W- DERIVATIVE LAGRANGIAN FOR COORDINATE',I5)", c + 1);
            prsq(w.data(), num, num, num);
        }
        sqwrit(FOCKDER_UNIT, w.data(), int64_t(nn));
        if (npair == 1) {
            // Derivatives of the pair's 2x2 CI Hamiltonian at fixed orbitals; the pair shells
            // are the last two.
            const int a = norb - 1, b = norb;
            auto sh = [&](int o) { return int(GVBWFN.nconf[size_t(o)]); };
            auto M = [&](const std::vector<double>& m, int p, int q) { return m[size_t(p - 1) * num + q - 1]; };
            auto fo = [&](int o) { return GVBWFN.f[size_t(sh(o))]; };
            double e = 0, ca = 0, cb = 0;
            for (int j = 1; j <= norb - 2; ++j) {
                e += 2 * fo(j) * M(h, j, j);
                for (int t = 1; t <= nfock - 2; ++t)
                    e += cpl(GVBWFN.alpha, sh(j), t) * M(jm[size_t(t - 1)], j, j) +
                         cpl(GVBWFN.beta, sh(j), t) * M(km[size_t(t - 1)], j, j);
                ca += fo(j) * (2 * M(jm[size_t(sh(a) - 1)], j, j) - M(km[size_t(sh(a) - 1)], j, j));
                cb += fo(j) * (2 * M(jm[size_t(sh(b) - 1)], j, j) - M(km[size_t(sh(b) - 1)], j, j));
            }
            hpair[size_t(3 * c)] = e + 2 * M(h, a, a) + 2 * ca + M(jm[size_t(sh(a) - 1)], a, a);
            hpair[size_t(3 * c + 1)] = M(km[size_t(sh(b) - 1)], a, a);
            hpair[size_t(3 * c + 2)] = e + 2 * M(h, b, b) + 2 * cb + M(jm[size_t(sh(b) - 1)], b, b);
        }
    }
    seqrew(FOCKDER_UNIT);
    if (npair == 1) {
        dawrit(IOFILE.idaf, IOFILE.dir(), hpair.data(), int64_t(3) * n3, 66, 0);
        if (debug) {
            fwrite(6, "(/,5X,'DERIVATIVE HAMILTONIAN MATRIX ELEMENTS',/,1X,' ATOM',' XYZ ',11X,'H11',12X,'H12',12X,'H22')");
            for (int c = 0; c < n3; ++c)
                fwrite(6, "(1X,I3,I5,3X,3F15.6)", c / 3 + 1, c % 3 + 1, hpair[size_t(3 * c)], hpair[size_t(3 * c + 1)],
                       hpair[size_t(3 * c + 2)]);
        }
    }
}

namespace {

// The AO-basis two-particle density of a GUGA CI from its quartet file (WORK16): every element
// at both of its pair orders, without the factors of the file (2 for each pair of two different
// functions), halved to the weight of each integral in the energy; the symmetry weight of its
// quartet stays in.
std::vector<double> read_ao_dm2(int num, int64_t l2) {
    std::vector<double> g(size_t(l2 * l2), 0.0);
    const int unit = CIFILS.nft16;
    const int64_t nintmx = INTFIL.nintmx;
    std::vector<double> buf(static_cast<size_t>(nintmx));
    std::vector<int32_t> ix(static_cast<size_t>(2 * nintmx + 2));
    const int32_t dsk = PAR.dskwrk;
    PAR.dskwrk = 1;
    seqrew(unit);
    for (;;) {
        int32_t count = 0;
        pread(unit, buf.data(), ix.data(), count, nintmx);
        const int64_t n = std::abs(int64_t(count));
        if (n > nintmx) {
            if (PAR.maswrk) lwrite(6, "DDERJK: A RECORD OF THE AO TWO-PARTICLE DENSITY FILE HOLDS", n, "ELEMENTS");
            abrt();
        }
        for (int64_t e = 0; e < n; ++e) {
            int i, j, k, l;
            unpack_label(ix.data(), e, PCKLAB.labsiz, i, j, k, l);
            if (i == 0) continue;
            if (i > num || j > num || k > num || l > num || j < 1 || k < 1 || l < 1) {
                if (PAR.maswrk) lwrite(6, "DDERJK: AO TWO-PARTICLE DENSITY LABEL OUT OF RANGE", i, j, k, l);
                abrt();
            }
            // Half of the full-sum density element: the weight of (ab|cd) in the energy.
            double v = 0.5 * buf[size_t(e)];
            if (i != j) v *= 0.5;
            if (k != l) v *= 0.5;
            const int64_t ab = pk(i, j), cd = pk(k, l);
            g[size_t(ab * l2 + cd)] = v;
            g[size_t(cd * l2 + ab)] = v;
        }
        if (count <= 0) break;
    }
    seqrew(unit);
    PAR.dskwrk = dsk;
    return g;
}

}  // namespace

void dderjk() {
    const bool debug = PAR.maswrk && RUNOPT.exetyp == "HSS2";
    const bool print = PAR.maswrk && OUTPUT.nprint != -5;
    const int nat = INFOA.nat, num = INFOA.num, n3 = 3 * nat, nsh = NSHEL.nshell;
    const int64_t l2 = int64_t(num) * (num + 1) / 2, nhess = 9 * (int64_t(nat) * (nat + 1) / 2);
    const Word8& scf = WFNOPT.scftyp;
    if (print) fwrite(6, "(/,5X,46(1H-),/,5X,'TWO ELECTRON INTEGRAL DERIVATIVE CONTRIBUTIONS',/,5X,46(1H-))");
    // The fixed-size tables hold shells up to d, whatever the caller.
    int lmax = 0;
    baschk(lmax);
    if (lmax > 2) {
        if (PAR.maswrk) lwrite(6, "2ND DERIVATIVE INTEGRALS CODED FOR SPD ONLY");
        abrt();
    }
    if (scf == "MCSCF" && WFNOPT.cityp == "GUGA") {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'DDERJK: SCFTYP=MCSCF WITH CITYP=GUGA HAS NO TWO-ELECTRON SECOND-DERIVATIVE TERMS.')");
        abrt();
    }
    // A GUGA CI on RHF orbitals: the gradient takes the CI two-particle density of the AO-basis
    // file, the derivative Fock matrices (for the orbital response) the SCF density.
    const bool ci = scf == "RHF" && WFNOPT.cityp == "GUGA";
    const bool rhf = scf == "RHF" && !ci;
    const bool open = scf == "ROHF" || scf == "UHF";
    const bool gvb = scf == "GVB" && WFNOPT.cityp == "NONE";
    if (gvb && GVBWFN.npair > 1) {
        if (PAR.maswrk)
            lwrite(6, "DDERJK: THE GVB TWO-ELECTRON SECOND DERIVATIVES ARE FOR AT MOST ONE PAIR, NPAIR=" +
                          std::to_string(GVBWFN.npair));
        abrt();
    }
    // MCSCF over determinants: core and active AO densities and the active two-particle density,
    // carried to each quartet's components. Its derivative Fock matrices belong to the coupled-
    // perturbed MCSCF step and are not formed here.
    const bool mc = scf == "MCSCF" && WFNOPT.cityp == "NONE";
    if (mc && MCINP.cistep == "GUGA") {
        if (PAR.maswrk)
            lwrite(6, "DDERJK: THE MCSCF TWO-ELECTRON SECOND DERIVATIVES ARE FOR DETERMINANT CI STEPS, CISTEP=GUGA");
        abrt();
    }
    // Every caller brings one of these: the input phase refuses SCFTYP=NONE here, and the Hessian
    // driver refuses a CI on anything but RHF.
    if (!rhf && !open && !gvb && !ci && !mc) {
        if (PAR.maswrk)
            fwrite(6, "(/,1X,'DDERJK: NO TWO-PARTICLE DENSITY FOR SCFTYP=',A8,' CITYP=',A8)", scf, WFNOPT.cityp);
        abrt();
    }
    const bool fock = HSSPAR.sw[7] != 0 && (rhf || ci);
    // ROHF: Coulomb- and exchange-type derivative matrices of every shell's density.
    const bool ofock = HSSPAR.sw[7] != 0 && (scf == "ROHF" || gvb) && !(WFNOPT.cityp == "GUGA");
    // GVB: the two-particle density is built from the shell densities, wanted with or without
    // the derivative Fock matrices.
    const int nfock = ofock || gvb ? GVBWFN.nham : 0;
    const int64_t words = n3 + nhess + (fock ? int64_t(n3) * l2 : 0) + 5 * l2 + int64_t(num) * num;
    if (print) fwrite(6, "(/,1X,I10,' WORDS REQUIRED,',I10,' WORDS AVAILABLE')", words, gotfm());
    const int64_t base = valfm() + 1;
    getfm(words);
    if (!(RUNOPT.exetyp == "CHECK")) {
        double* gh = FMCOM.x(base);
        daread(IOFILE.idaf, IOFILE.dir(), gh, n3 + nhess, 67, 0);
        std::vector<double> da(l2), db(l2), dt(l2), ds(l2, 0.0), cmo(size_t(num) * num);
        daread(IOFILE.idaf, IOFILE.dir(), da.data(), l2, 16, 0);
        if (open || gvb) {
            daread(IOFILE.idaf, IOFILE.dir(), db.data(), l2, 20, 0);
            for (int64_t x = 0; x < l2; ++x) dt[x] = da[x] + db[x], ds[x] = da[x] - db[x];
        } else {
            dt = da;
        }
        daread(IOFILE.idaf, IOFILE.dir(), cmo.data(), int64_t(num) * num, 15, 0);
        std::vector<double> g2;
        const int mcore = mc ? DETWFN.ncore : 0, mact = mc ? DETWFN.nact : 0;
        std::vector<double> mda, mdb, mgam;
        McscfDensity mden;
        DerQuartet mq;
        if (mc) {
            const int64_t n4 = int64_t(mact) * mact * mact * mact;
            mda.assign(size_t(l2), 0.0), mdb.assign(size_t(l2), 0.0), mgam.assign(size_t(std::max<int64_t>(1, n4)), 0.0);
            std::vector<double> c(size_t(num) * num), g1(size_t(mact) * (mact + 1) / 2 + 1);
            std::vector<double> vbuf(static_cast<size_t>(INTFIL.nintmx));
            std::vector<int32_t> lbuf(static_cast<size_t>(2 * INTFIL.nintmx));
            jkdmc(mda.data(), mdb.data(), c.data(), mgam.data(), g1.data(), vbuf.data(), lbuf.data(), num, mcore, mact,
                  INTFIL.nintmx, CIFILS.nft15);
            // The screening below looks at the total density.
            for (int64_t x = 0; x < l2; ++x) dt[x] = mda[x] + mdb[x];
            mden.da = mda.data(), mden.db = mdb.data(), mden.c = cmo.data(), mden.gam = mgam.data();
            mden.nbf = num, mden.ncore = mcore, mden.nact = mact;
        }
        // MCSCF derivative Lagrangian pieces, per coordinate: the two-electron parts of the core
        // derivative Fock matrix G^x(Dc) and of twice the active one 2 G^x(Da) (NUM x NUM), the
        // derivative integrals over active orbitals (tu|vw)^x (canonical t>=u, v>=w, tu>=vw), and
        // W^x(mu,t) = sum (mu u|vw)^x Gamma(tu,vw) (NUM x NACT).
        const int nact2 = mact * (mact + 1) / 2;
        const int64_t nact4 = int64_t(nact2) * (nact2 + 1) / 2;
        const size_t nn2 = size_t(num) * num;
        std::vector<double> mF, mA, mQ, mW, mGh;
        if (mc) {
            mF.assign(size_t(n3) * nn2, 0.0), mA.assign(mF.size(), 0.0);
            mQ.assign(size_t(n3) * size_t(nact4), 0.0), mW.assign(size_t(n3) * num * mact, 0.0);
            // Gamma half carried back to the AOs: Gh(ab, u, t) = sum_vw C(a,v) C(b,w) Gamma(v,w,u,t).
            const size_t na2 = size_t(mact) * mact;
            std::vector<double> cg(size_t(num) * na2 * mact, 0.0);  // cg(b, v, ut) = sum_w C(b,w) Gamma(v,w,u,t)
            mGh.assign(nn2 * na2, 0.0);
            auto G = [&](int v, int w, int u, int t) {
                return mgam[size_t(v) + mact * (size_t(w) + mact * (size_t(u) + size_t(mact) * t))];
            };
            auto Ca = [&](int mu, int t) { return cmo[size_t(mu) + size_t(num) * (mcore + t)]; };
            for (int b = 0; b < num; ++b)
                for (int v = 0; v < mact; ++v)
                    for (int ut = 0; ut < int(na2); ++ut) {
                        double x = 0;
                        for (int w = 0; w < mact; ++w) x += Ca(b, w) * G(v, w, ut % mact, ut / mact);
                        cg[(size_t(b) * mact + v) * na2 + ut] = x;
                    }
            for (int a = 0; a < num; ++a)
                for (int b = 0; b < num; ++b)
                    for (size_t ut = 0; ut < na2; ++ut) {
                        double x = 0;
                        for (int v = 0; v < mact; ++v) x += Ca(a, v) * cg[(size_t(b) * mact + v) * na2 + ut];
                        mGh[(size_t(a) * num + b) * na2 + ut] = x;
                    }
        }
        if (ci) {
            // Record 16 holds the CI density: the Fock derivatives want the SCF one, from the
            // doubly occupied orbitals of the reference.
            const int nocc = GUGWFN.nfzc + GUGWFN.nmcc + GUGWFN.ndoc + GUGWFN.naos + GUGWFN.nbos + GUGWFN.nalp;
            std::fill(dt.begin(), dt.end(), 0.0);
            for (int k = 0; k < nocc; ++k) {
                const double* ck = &cmo[size_t(k) * num];
                for (int a = 1; a <= num; ++a)
                    for (int b = 1; b <= a; ++b) dt[pk(a, b)] += 2 * ck[a - 1] * ck[b - 1];
            }
            g2 = read_ao_dm2(num, l2);
        }
        std::vector<double> g(n3, 0.0), h(size_t(n3) * n3, 0.0);
        std::vector<double> fd(fock ? size_t(n3) * num * num : 0, 0.0);
        // The derivative Fock matrices while they are summed: lower triangle, coordinate fastest.
        std::vector<double> fdp(fock ? size_t(n3) * l2 : 0, 0.0);
        std::vector<double> fj(size_t(ofock ? nfock : 0) * n3 * num * num, 0.0), fk(fj.size(), 0.0);
        std::vector<double> dsh(size_t(nfock) * l2, 0.0);
        for (int s = 1; s <= nfock; ++s)
            for (int o = 1; o <= GVBWFN.norb; ++o) {
                if (GVBWFN.nconf[size_t(o)] != s) continue;
                const double* co = &cmo[size_t(o - 1) * num];
                for (int a = 1; a <= num; ++a)
                    for (int b = 1; b <= a; ++b) dsh[size_t(s - 1) * l2 + pk(a, b)] += co[a - 1] * co[b - 1];
            }
        if (gvb) std::fill(ds.begin(), ds.end(), 0.0);
        // GVB: Gamma(ab,cd) = sum over shells s of Ds(ab) Ja_s(cd) + (Ds(ac) Kb_s(bd) + Ds(ad) Kb_s(bc))/2,
        // with Ja_s = sum_t alpha(s,t) Dt and Kb_s = sum_t beta(s,t) Dt.
        std::vector<double> ja(gvb ? size_t(nfock) * l2 : 0, 0.0), kb(ja.size(), 0.0);
        if (gvb) {
            auto cpl = [](const std::array<double, 326>& v, int s, int t) {
                return s >= t ? v[size_t(s * (s - 1) / 2 + t)] : v[size_t(t * (t - 1) / 2 + s)];
            };
            for (int s = 1; s <= nfock; ++s)
                for (int t = 1; t <= nfock; ++t) {
                    const double al = cpl(GVBWFN.alpha, s, t), be = cpl(GVBWFN.beta, s, t);
                    for (int64_t x = 0; x < l2; ++x) {
                        ja[size_t(s - 1) * l2 + x] += al * dsh[size_t(t - 1) * l2 + x];
                        kb[size_t(s - 1) * l2 + x] += be * dsh[size_t(t - 1) * l2 + x];
                    }
                }
        }
        auto gvb_gamma = [&](int a, int b, int c, int d) {
            const int64_t ab = pk(a, b), cd = pk(c, d), ac = pk(a, c), bd = pk(b, d), ad = pk(a, d), bc = pk(b, c);
            double g = 0;
            for (int s = 0; s < nfock; ++s) {
                const double* Ds = &dsh[size_t(s) * l2];
                const double* J = &ja[size_t(s) * l2];
                const double* K = &kb[size_t(s) * l2];
                g += Ds[ab] * J[cd] + 0.5 * (Ds[ac] * K[bd] + Ds[ad] * K[bc]);
            }
            return g;
        };
        auto D = [&](int a, int b) { return dt[pk(a, b)]; };
        auto S = [&](int a, int b) { return ds[pk(a, b)]; };
        int64_t counter = -1, computed = 0, skipped = 0, fine = 0;
        // Schwarz bounds of the shell pairs, and the largest density element of each.
        std::vector<double> qb(size_t(nsh) * (nsh + 1) / 2 + 1), dmx(size_t(nsh) * (nsh + 1) / 2 + 1);
        for (int a = 1; a <= nsh; ++a)
            for (int b = 1; b <= a; ++b) {
                const size_t ab = size_t(a) * (a - 1) / 2 + b;
                qb[ab] = schwarz_bound(a, b);
                double m = 0;
                for (int i = NSHEL.kloc[a]; i < NSHEL.kloc[a] + NSHEL.kmax[a] - NSHEL.kmin[a] + 1; ++i)
                    for (int j = NSHEL.kloc[b]; j < NSHEL.kloc[b] + NSHEL.kmax[b] - NSHEL.kmin[b] + 1; ++j)
                    {
                        m = std::max({m, std::abs(dt[pk(i, j)]), std::abs(ds[pk(i, j)])});
                        // A weakly occupied pair orbital still enters with its full coupling.
                        if (gvb)
                            for (int s = 0; s < nfock; ++s) m = std::max(m, std::abs(dsh[size_t(s) * l2 + pk(i, j)]));
                    }
                dmx[ab] = m;
            }
        auto pr = [](int a, int b) { return a >= b ? size_t(a) * (a - 1) / 2 + b : size_t(b) * (b - 1) / 2 + a; };
        std::vector<double> ints, gamq;
        // Symmetry-unique quartets only, each with weight NT/n (n operations map it onto itself);
        // the gradient, Hessian and derivative Fock matrices are symmetrised after the loop.
        // MCSCF visits every quartet with weight 1: its derivative Lagrangian pieces are not
        // symmetrised afterwards.
        const int ng = mc ? 1 : SYMTRY.nt;
        double mcmax = 0;  // MCSCF: largest density factor so far, never lowered
        std::vector<int> pimg(ng + 1), qimg(ng + 1), kimg(ng + 1);
        const bool dynamic = PAR.goparr() && PAR.ibtyp == 1;
        int64_t paircount = -1, fetched = -1;
        for (int ii = 1; ii <= nsh; ++ii) {
            const bool skip_i = shell_not_unique(ii, ng);
            for (int jj = 1; jj <= ii && !skip_i; ++jj) {
                if (!pair_images(ii, jj, ng, pimg.data(), qimg.data())) continue;
                if (dynamic) {
                    ++paircount;
                    if (paircount > fetched) pxj_dlbnext(fetched);
                    if (paircount != fetched) continue;
                }
                for (int kk = 1; kk <= ii; ++kk) {
                    if (!third_shell_images(kk, ii, ng, kimg.data())) continue;
                    for (int ll = 1; ll <= (kk == ii ? jj : kk); ++ll) {
                        const int nself = quartet_stabiliser(ii, jj, kk, ll, ng, pimg.data(), qimg.data(), kimg.data());
                        if (nself == 0) continue;
                        ++counter;
                        if (PAR.goparr() && !dynamic && (PAR.me + counter) % PAR.nproc != 0) continue;
                        const double wsym = double(ng) / nself;
                        const int sh[4] = {ii, jj, kk, ll};
                        const int at0 = NSHEL.katom[ii];
                        if (NSHEL.katom[jj] == at0 && NSHEL.katom[kk] == at0 && NSHEL.katom[ll] == at0) {
                            ++skipped;
                            continue;
                        }
                        // Density-weighted Schwarz test, with a margin for the derivative factors.
                        const double dm = std::max({dmx[pr(ii, jj)], dmx[pr(kk, ll)], dmx[pr(ii, kk)], dmx[pr(ii, ll)],
                                                    dmx[pr(jj, kk)], dmx[pr(jj, ll)]});
                        if (!ci && !mc && qb[pr(ii, jj)] * qb[pr(kk, ll)] * dm * dm < 1e-14) {
                            ++fine;
                            continue;
                        }
                        ++computed;
                        const double wq =
                            wsym * 8.0 / ((ii == jj ? 2 : 1) * (kk == ll ? 2 : 1) * (ii == kk && jj == ll ? 2 : 1));
                        QuartetOrder qo = quartet_order(sh);
                        Sh s[4];
                        for (int c = 0; c < 4; ++c) s[c] = sh_data(qo.sh[c]);
                        // The two-particle density of every component quartet, then the
                        // integrals contracted with it; the first derivatives per component
                        // only for the derivative Fock matrices.
                        gamq.clear();
                        // MCSCF: the active two-particle density of the quartet's components,
                        // first index fastest.
                        const double* g4 = nullptr;
                        int mnc[4] = {};
                        if (mc && mact > 0) {
                            for (int c = 0; c < 4; ++c) {
                                mq.sh[c] = qo.sh[c];
                                mq.loc[c] = s[c].loc, mq.first[c] = s[c].mini, mq.last[c] = s[c].maxi;
                                mnc[c] = s[c].maxi - s[c].mini + 1;
                            }
                            mden.quarter(mq);
                            g4 = mden.g4.data();
                        }
                        for (int i = s[0].mini; i <= s[0].maxi; ++i)
                            for (int j = s[1].mini; j <= s[1].maxi; ++j)
                                for (int k = s[2].mini; k <= s[2].maxi; ++k)
                                    for (int l = s[3].mini; l <= s[3].maxi; ++l) {
                                        const int a = s[0].loc + i, b = s[1].loc + j, c = s[2].loc + k, d = s[3].loc + l;
                                        double gam;
                                        if (ci) {
                                            gam = g2[size_t(pk(a, b)) * l2 + pk(c, d)] / wsym;
                                        } else if (gvb) {
                                            gam = gvb_gamma(a, b, c, d);
                                        } else if (mc) {
                                            auto A = [&](int p, int q) { return mda[size_t(pk(p, q))]; };
                                            auto B = [&](int p, int q) { return mdb[size_t(pk(p, q))]; };
                                            double cou = A(a, b) * A(c, d) + A(a, b) * B(c, d) + B(a, b) * A(c, d);
                                            const double exc = A(a, c) * A(b, d) + A(a, d) * A(b, c) +
                                                               A(a, c) * B(b, d) + B(a, c) * A(b, d) +
                                                               A(a, d) * B(b, c) + B(a, d) * A(b, c);
                                            if (g4)
                                                cou += g4[size_t(i - s[0].mini) +
                                                          size_t(mnc[0]) *
                                                              ((j - s[1].mini) +
                                                               size_t(mnc[1]) * ((k - s[2].mini) +
                                                                                 size_t(mnc[2]) * (l - s[3].mini)))];
                                            gam = 0.5 * cou - 0.125 * exc;
                                        } else {
                                            gam = 0.5 * D(a, b) * D(c, d) - 0.125 * (D(a, c) * D(b, d) + D(a, d) * D(b, c));
                                            if (open) gam -= 0.125 * (S(a, c) * S(b, d) + S(a, d) * S(b, c));
                                        }
                                        gamq.push_back(gam);
                                    }
                        if (mc) {
                            for (double x : gamq) mcmax = std::max(mcmax, std::abs(x));
                            if (qb[pr(ii, jj)] * qb[pr(kk, ll)] * std::max(1.0, mcmax) < 1e-9) {
                                --computed;
                                ++fine;
                                continue;
                            }
                        }
                        // Atom coordinates of the groups, then of the fourth centre's atom.
                        const int ng = qo.ng, nf = 3 * ng, na = ng + 1, nc = 3 * na;
                        // Closed shells: primitive quartets are skipped by the size of what they
                        // add to the Hessian and the derivative Fock matrices.
                        double wmax = 0;
                        if (rhf || ci) {
                            for (double x : gamq) wmax = std::max(wmax, std::abs(x));
                            if (fock) wmax = std::max(wmax, 2 * dm);
                        }
                        double sums[54] = {};
                        eri_deriv2_weighted(qo.sh, qo.grp, ng, gamq.data(), sums, ofock || fock || mc ? &ints : nullptr, wmax);
                        int coord[12];
                        for (int k = 0; k < nc; ++k) coord[k] = 3 * (qo.atom[k / 3] - 1) + k % 3;
                        const double* gq = sums;
                        const double* hq = sums + nf;
                        int n = 0;
                        for (int i = s[0].mini; i <= s[0].maxi && (ofock || fock || mc); ++i)
                            for (int j = s[1].mini; j <= s[1].maxi; ++j)
                                for (int k = s[2].mini; k <= s[2].maxi; ++k)
                                    for (int l = s[3].mini; l <= s[3].maxi; ++l) {
                                        const int a = s[0].loc + i, b = s[1].loc + j, c = s[2].loc + k, d = s[3].loc + l;
                                        const double* v = &ints[size_t(n) * nf];
                                        // First derivatives of every atom of the quartet.
                                        double v12[12];
                                        for (int r = 0; r < nf; ++r) v12[r] = v[r];
                                        for (int r = 0; r < 3; ++r) {
                                            double t = 0;
                                            for (int q = 0; q < ng; ++q) t += v[3 * q + r];
                                            v12[nf + r] = -t;
                                        }
                                        if (mc) {
                                            // The eight orderings (pq|rs) of the component quartet,
                                            // each adding its single-ordering terms.
                                            const int o[8][4] = {{a, b, c, d}, {b, a, c, d}, {a, b, d, c}, {b, a, d, c},
                                                                 {c, d, a, b}, {d, c, a, b}, {c, d, b, a}, {d, c, b, a}};
                                            const size_t na2 = size_t(mact) * mact;
                                            // (pq|rs) -> C(p,t) C(q,u) C(r,v) C(s,w), canonical tuvw.
                                            std::vector<double> dq(size_t(nact4), 0.0), dw(size_t(8) * mact, 0.0);
                                            auto Ca = [&](int mu, int t) {
                                                return cmo[size_t(mu - 1) + size_t(num) * (mcore + t - 1)];
                                            };
                                            for (int e = 0; e < 8; ++e) {
                                                const int P0 = o[e][0], P1 = o[e][1], P2 = o[e][2], P3 = o[e][3];
                                                int64_t q = 0;
                                                for (int t = 1; t <= mact; ++t)
                                                    for (int u = 1; u <= t; ++u)
                                                        for (int v = 1; v <= t; ++v)
                                                            for (int w = 1; w <= (v == t ? u : v); ++w)
                                                                dq[size_t(q++)] += Ca(P0, t) * Ca(P1, u) * Ca(P2, v) * Ca(P3, w);
                                                const double* gh = &mGh[(size_t(P2 - 1) * num + (P3 - 1)) * na2];
                                                for (int t = 0; t < mact; ++t) {
                                                    double x = 0;
                                                    for (int u = 0; u < mact; ++u) x += Ca(P1, u + 1) * gh[size_t(u) + size_t(mact) * t];
                                                    dw[size_t(e) * mact + t] = x;
                                                }
                                            }
                                            const double f = wq / 8;
                                            for (int r = 0; r < nc; ++r) {
                                                const double x = f * v12[r];
                                                if (x == 0) continue;
                                                const int m = coord[r];
                                                double* F = &mF[size_t(m) * nn2];
                                                double* Aa = &mA[size_t(m) * nn2];
                                                for (int e = 0; e < 8; ++e) {
                                                    const int P0 = o[e][0] - 1, P1 = o[e][1] - 1, P2 = o[e][2] - 1, P3 = o[e][3] - 1;
                                                    const int64_t rs = pk(P2 + 1, P3 + 1), qs = pk(P1 + 1, P3 + 1);
                                                    F[P0 + size_t(P1) * num] += x * mda[size_t(rs)];
                                                    F[P0 + size_t(P2) * num] -= 0.5 * x * mda[size_t(qs)];
                                                    Aa[P0 + size_t(P1) * num] += 2 * x * mdb[size_t(rs)];
                                                    Aa[P0 + size_t(P2) * num] -= x * mdb[size_t(qs)];
                                                    double* W = &mW[size_t(m) * num * mact];
                                                    for (int t = 0; t < mact; ++t)
                                                        W[size_t(P0) + size_t(num) * t] += x * dw[size_t(e) * mact + t];
                                                }
                                                double* Q = &mQ[size_t(m) * size_t(nact4)];
                                                for (int64_t q = 0; q < nact4; ++q) Q[q] += x * dq[size_t(q)];
                                            }
                                        }
                                        if (ofock) {
                                            const double f = wq / 8;
                                            const int A = a - 1, B = b - 1, C = c - 1, Dd = d - 1;
                                            for (int s = 0; s < nfock; ++s) {
                                                const double* ds0 = &dsh[size_t(s) * l2];
                                                auto Q = [&](int p, int q) { return ds0[pk(p, q)]; };
                                                for (int r = 0; r < nc; ++r) {
                                                    const double x = f * v12[r];
                                                    if (x == 0) continue;
                                                    const size_t off = (size_t(coord[r]) * nfock + s) * num * num;
                                                    double* J = &fj[off];
                                                    double* K = &fk[off];
                                                    auto addj = [&](int p, int q, double val) { J[p + size_t(q) * num] += val; };
                                                    auto addk = [&](int p, int q, double val) { K[p + size_t(q) * num] += val; };
                                                    const double jab = 2 * Q(c, d) * x, jcd = 2 * Q(a, b) * x;
                                                    addj(A, B, jab);
                                                    addj(B, A, jab);
                                                    addj(C, Dd, jcd);
                                                    addj(Dd, C, jcd);
                                                    addk(A, C, x * Q(b, d));
                                                    addk(B, C, x * Q(a, d));
                                                    addk(A, Dd, x * Q(b, c));
                                                    addk(B, Dd, x * Q(a, c));
                                                    addk(C, A, x * Q(d, b));
                                                    addk(Dd, A, x * Q(c, b));
                                                    addk(C, B, x * Q(d, a));
                                                    addk(Dd, B, x * Q(c, a));
                                                }
                                            }
                                        }
                                        if (fock) {
                                            const double f = wq / 8;
                                            const double dcd2 = 2 * D(c, d), dab2 = 2 * D(a, b);
                                            const double hbd = -0.5 * D(b, d), had = -0.5 * D(a, d), hbc = -0.5 * D(b, c),
                                                         hac = -0.5 * D(a, c);
                                            // Every term comes with its transpose: one triangle,
                                            // the coordinates of a function pair side by side.
                                            double* fab = &fdp[size_t(pk(a, b)) * n3];
                                            double* fcd = &fdp[size_t(pk(c, d)) * n3];
                                            double* fac = &fdp[size_t(pk(a, c)) * n3];
                                            double* fbc = &fdp[size_t(pk(b, c)) * n3];
                                            double* fad = &fdp[size_t(pk(a, d)) * n3];
                                            double* fbd = &fdp[size_t(pk(b, d)) * n3];
                                            for (int r = 0; r < nc; ++r) {
                                                const double x = f * v12[r];
                                                if (x == 0) continue;
                                                const int col = coord[r];
                                                fab[col] += dcd2 * x;
                                                fcd[col] += dab2 * x;
                                                fac[col] += hbd * x;
                                                fbc[col] += had * x;
                                                fad[col] += hbc * x;
                                                fbd[col] += hac * x;
                                            }
                                        }
                                        ++n;
                                    }
                        // The fourth centre's atom by translational invariance.
                        double g12[12], m12[12][12];
                        for (int k = 0; k < nf; ++k) g12[k] = gq[k];
                        for (int r = 0; r < 3; ++r) {
                            double t = 0;
                            for (int q = 0; q < ng; ++q) t += gq[3 * q + r];
                            g12[nf + r] = -t;
                        }
                        for (int k1 = 0; k1 < nf; ++k1)
                            for (int k2 = 0; k2 < nf; ++k2) m12[k1][k2] = hq[pair_of(k1, k2, nf)];
                        for (int k1 = 0; k1 < nf; ++k1)
                            for (int r = 0; r < 3; ++r) {
                                double t = 0;
                                for (int q = 0; q < ng; ++q) t += m12[k1][3 * q + r];
                                m12[k1][nf + r] = m12[nf + r][k1] = -t;
                            }
                        for (int r = 0; r < 3; ++r)
                            for (int t = 0; t < 3; ++t) {
                                double x = 0;
                                for (int q = 0; q < ng; ++q) x += m12[3 * q + r][nf + t];
                                m12[nf + r][nf + t] = -x;
                            }
                        for (int k = 0; k < nc; ++k) g[coord[k]] += wq * g12[k];
                        for (int k1 = 0; k1 < nc; ++k1)
                            for (int k2 = k1; k2 < nc; ++k2) {
                                const double val = wq * m12[k1][k2];
                                const int r = coord[k1], c = coord[k2];
                                h[r + size_t(c) * n3] += val;
                                if (r != c) h[c + size_t(r) * n3] += val;
                            }
                    }
                }
            }
            // Time limit: the one-electron terms stay alone on record 67 and FOCKDER, so that a
            // restart recomputes this step from its first quartet.
            if (!PAR.goparr() && ii < nsh) {
                double cpu = 0;
                tsecnd(cpu);
                if (RESTAR.timlim > 0 && cpu >= RESTAR.timlim) {
                    if (PAR.maswrk) fwrite(6, "(' ... WARNING ... THIS JOB MUST BE RESTARTED ... ')");
                    RESTAR.irest = 4;
                    RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
                    texit(1, RESTAR.irest);  // stops the run; should it not, the step goes on
                }
            }
        }
        if (dynamic) pxj_dlbreset();
        if (PAR.goparr()) {
            pxj_gsumf(3811, g.data(), n3);
            pxj_gsumf(3812, h.data(), int64_t(n3) * n3);
            if (fock) pxj_gsumf(3813, fdp.data(), int64_t(n3) * l2);
            if (mc) {
                pxj_gsumf(3814, mF.data(), int64_t(mF.size()));
                pxj_gsumf(3815, mA.data(), int64_t(mA.size()));
                pxj_gsumf(3816, mQ.data(), int64_t(mQ.size()));
                pxj_gsumf(3817, mW.data(), int64_t(mW.size()));
            }
            if (ofock) {
                pxj_gsumf(3815, fj.data(), int64_t(fj.size()));
                pxj_gsumf(3816, fk.data(), int64_t(fk.size()));
            }
            double cnt[3] = {double(skipped), double(computed), double(fine)};
            pxj_gsumf(3814, cnt, 3);
            skipped = int64_t(cnt[0]);
            computed = int64_t(cnt[1]);
            fine = int64_t(cnt[2]);
        }
        // Full matrices; a diagonal element took each of its terms twice.
        if (fock) {
            for (int p = 0; p < num; ++p)
                for (int q = 0; q <= p; ++q) {
                    const double* src = &fdp[size_t(pk(p + 1, q + 1)) * n3];
                    for (int c = 0; c < n3; ++c) {
                        double* m = &fd[size_t(c) * num * num];
                        if (p == q) {
                            m[p + size_t(p) * num] = 2 * src[c];
                        } else {
                            m[p + size_t(q) * num] = src[c];
                            m[q + size_t(p) * num] = src[c];
                        }
                    }
                }
            std::vector<double>().swap(fdp);
        }
        // Spread the skeleton over the point group.
        if (ng > 1) {
            symeg(g.data());
            symeh_full(h.data());
            const size_t nn = size_t(num) * num;
            if (fock) symdf_full([&](int c) { return &fd[size_t(c) * nn]; });
            for (int s = 0; s < (ofock ? nfock : 0); ++s) {
                symdf_full([&](int c) { return &fj[(size_t(c) * nfock + s) * nn]; });
                symdf_full([&](int c) { return &fk[(size_t(c) * nfock + s) * nn]; });
            }
        }
        // Add to the one-electron terms.
        std::vector<double> h1(size_t(n3) * n3);
        hess_unpack(gh + n3, nat, h1.data());
        for (size_t x = 0; x < h1.size(); ++x) h1[x] += h[x];
        for (int k = 0; k < n3; ++k) gh[k] += g[k];
        hess_pack(h1.data(), nat, gh + n3);
        if (PAR.maswrk)
            fwrite(6,
                   "(1X,'THE COARSE/FINE SCHWARZ SCREENINGS SKIPPED ',I10,'/',I10,' BLOCKS.',/,1X,'THE NUMBER OF "
                   "DERIVATIVE INTEGRAL BLOCKS COMPUTED WAS',I10)",
                   fine, int64_t(0), computed);
        RESTAR.irest = 0;
        RESTAR.ist = RESTAR.jst = RESTAR.kst = RESTAR.lst = 1;
        for (int k = 0; k < n3; ++k) FUNCT.de[k + 1] = gh[k];
        dawrit(IOFILE.idaf, IOFILE.dir(), gh, n3, 3, 0);
        dawrit(IOFILE.idaf, IOFILE.dir(), gh, n3 + nhess, 67, 0);
        if (debug) {
            fwrite(6, "(/,5X,33(1H-),/,5X,'TWO ELECTRON GRADIENT AND HESSIAN',/,5X,33(1H-),/)");
            hssprt(nat, gh, gh + n3);
        }
        if (fock) {
            // AO one-electron matrices from the file, plus the two-electron part, to MO.
            std::vector<double> fp(l2), f(size_t(num) * num), t(size_t(num) * num), mo(l2);
            std::vector<std::vector<double>> all(n3, std::vector<double>(l2));
            seqrew(FOCKDER_UNIT);
            for (int c = 0; c < n3; ++c) {
                int64_t len = l2;
                sqread(FOCKDER_UNIT, all[c].data(), len);
            }
            seqrew(FOCKDER_UNIT);
            if (debug) lwrite(6, "--DERIVATIVE FOCK MATRICES--");
            for (int c = 0; c < n3; ++c) {
                const double* f2 = &fd[size_t(c) * num * num];
                for (int i = 0; i < num; ++i)
                    for (int j = 0; j <= i; ++j) fp[size_t(i) * (i + 1) / 2 + j] = all[c][size_t(i) * (i + 1) / 2 + j] + f2[i + size_t(j) * num];
                if (debug) {
                    fwrite(6, "(1X,'-DF- IN ',A2,' BASIS FOR ATOM',I4,'  COORD',I2)", std::string("AO"), c / 3 + 1, c % 3 + 1);
                    prtri(fp.data(), num);
                }
                for (int i = 0; i < num; ++i)
                    for (int j = 0; j < num; ++j) f[i + size_t(j) * num] = fp[pk(i + 1, j + 1)];
                // t = F C, mo = C^T t
                for (int j = 0; j < num; ++j)
                    for (int i = 0; i < num; ++i) {
                        double s = 0;
                        for (int k = 0; k < num; ++k) s += f[i + size_t(k) * num] * cmo[k + size_t(j) * num];
                        t[i + size_t(j) * num] = s;
                    }
                for (int i = 0; i < num; ++i)
                    for (int j = 0; j <= i; ++j) {
                        double s = 0;
                        for (int k = 0; k < num; ++k) s += cmo[k + size_t(i) * num] * t[k + size_t(j) * num];
                        mo[size_t(i) * (i + 1) / 2 + j] = s;
                    }
                sqwrit(FOCKDER_UNIT, mo.data(), l2);
            }
            seqrew(FOCKDER_UNIT);
        }
        if (ofock) rohf_fockder(fj, fk, cmo, nfock, n3, num, l2, debug);
        if (mc) {
            // The one-electron derivative Hamiltonians of the one-electron step start the core
            // derivative Fock matrices; half the trace of Dc h^x is the core-energy derivative.
            std::vector<std::vector<double>> hx(n3, std::vector<double>(l2));
            seqrew(FOCKDER_UNIT);
            for (int c = 0; c < n3; ++c) {
                int64_t len = l2;
                sqread(FOCKDER_UNIT, hx[size_t(c)].data(), len);
            }
            seqrew(FOCKDER_UNIT);
            std::vector<double> ecore(size_t(n3), 0.0);
            for (int c = 0; c < n3; ++c)
                for (int i = 1; i <= num; ++i)
                    for (int j = 1; j <= i; ++j)
                        ecore[size_t(c)] += (i == j ? 0.5 : 1.0) * mda[size_t(pk(i, j))] * hx[size_t(c)][size_t(pk(i, j))];
            std::vector<double> t(nn2), fmo(l2), amo(l2), lm(nn2), g1(std::max(nact2, 1));
            {
                // The packed active one-particle density (record 68).
                std::vector<double> d1(size_t(mcore + mact) * (mcore + mact + 1) / 2);
                daread(IOFILE.idaf, IOFILE.dir(), d1.data(), int64_t(d1.size()), 68, 0);
                for (int a = 1; a <= mact; ++a)
                    for (int b = 1; b <= a; ++b) g1[size_t(pk(a, b))] = d1[size_t(pk(mcore + a, mcore + b))];
            }
            // C^T M C over all orbitals, packed.
            auto to_mo = [&](const double* m, double* out) {
                for (int j = 0; j < num; ++j)
                    for (int i = 0; i < num; ++i) {
                        double x = 0;
                        for (int k = 0; k < num; ++k) x += m[size_t(i) + size_t(k) * num] * cmo[size_t(k) + size_t(j) * num];
                        t[size_t(i) + size_t(j) * num] = x;
                    }
                for (int i = 0; i < num; ++i)
                    for (int j = 0; j <= i; ++j) {
                        double x = 0;
                        for (int k = 0; k < num; ++k) x += cmo[size_t(k) + size_t(i) * num] * t[size_t(k) + size_t(j) * num];
                        out[size_t(i) * (i + 1) / 2 + j] = x;
                    }
            };
            auto M = [](const std::vector<double>& v, int i, int j) {  // 0-based, packed
                return i >= j ? v[size_t(i) * (i + 1) / 2 + j] : v[size_t(j) * (j + 1) / 2 + i];
            };
            seqrew(FOCKDER_UNIT);
            for (int m = 0; m < n3; ++m) {
                double* F = &mF[size_t(m) * nn2];
                for (int i = 1; i <= num; ++i)
                    for (int j = 1; j <= num; ++j) F[size_t(i - 1) + size_t(j - 1) * num] += hx[size_t(m)][size_t(pk(i, j))];
                to_mo(F, fmo.data());
                to_mo(&mA[size_t(m) * nn2], amo.data());
                std::fill(lm.begin(), lm.end(), 0.0);
                const double* W = &mW[size_t(m) * num * mact];
                for (int r = 0; r < num; ++r) {
                    for (int c = 0; c < mcore; ++c) lm[size_t(r) + size_t(num) * c] = 2 * M(fmo, r, c) + M(amo, r, c);
                    for (int tt = 0; tt < mact; ++tt) {
                        double x = 0;
                        for (int mu = 0; mu < num; ++mu) x += cmo[size_t(mu) + size_t(r) * num] * W[size_t(mu) + size_t(num) * tt];
                        for (int u = 0; u < mact; ++u) x += g1[size_t(pk(tt + 1, u + 1))] * M(fmo, r, mcore + u);
                        lm[size_t(r) + size_t(num) * (mcore + tt)] = x;
                    }
                }
                sqwrit(FOCKDER_UNIT, fmo.data(), l2);
                sqwrit(FOCKDER_UNIT, &mQ[size_t(m) * size_t(nact4)], std::max<int64_t>(nact4, 1));
                sqwrit(FOCKDER_UNIT, lm.data(), int64_t(nn2));
            }
            seqrew(FOCKDER_UNIT);
            dawrit(IOFILE.idaf, IOFILE.dir(), ecore.data(), n3, 259, 0);
        }
    }
    retfm(words);
    if (PAR.maswrk) {
        if (WFNOPT.cityp == "GUGA")
            fwrite(6, "(1X,'...... END OF 2-ELECTRON GRAD+FOCKDER ......')");
        else if (mc)
            fwrite(6, "(1X,'...... END OF 2-ELECTRON GRAD+HESS+LAGDER ......')");
        else
            fwrite(6, "(1X,'...... END OF 2-ELECTRON GRAD+HESS+FOCKDER ......')");
    }
    timit(1);
}

}  // namespace korvid
