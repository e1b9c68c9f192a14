// Ewald sums of the fragment multipoles in a periodic box: input, reciprocal lattice, self and
// exclusion energies, reciprocal-space energy and gradient, surface-dipole term.
#include "efp/ewald.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/daf.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "input/nameio.h"
#include "input/off_forms.h"
#include "pxj/pxj.h"
#include "pxj/window.h"

namespace korvid {

namespace {

constexpr double kSqrtPi = 1.7724538509055160273;

double ewald_scale() { return EWALD.elcnst / EWALD.epsln; }
double cell_volume() { return EFPPBC.box_x * EFPPBC.box_y * EFPPBC.box_z; }

// The item counter shared by every distributed loop here: true when this process takes the
// next item.
struct Turns {
    int64_t counter = PAR.me - 1;
    bool parallel = PAR.goparr() && PAR.nproc > 1;
    bool mine() {
        ++counter;
        return !parallel || counter % PAR.nproc == 0;
    }
};

void traceless(const std::array<double, 6>& q, double* t) {
    const double tr = q[0] + q[1] + q[2];
    for (int a = 0; a < 3; ++a) t[a] = (3 * q[a] - tr) / 2;
    for (int a = 3; a < 6; ++a) t[a] = 1.5 * q[a];
}

// Theta k for a traceless quadrupole stored XX YY ZZ XY XZ YZ.
void theta_k(const double* t, const double* k, double* v) {
    v[0] = t[0] * k[0] + t[3] * k[1] + t[4] * k[2];
    v[1] = t[3] * k[0] + t[1] * k[1] + t[5] * k[2];
    v[2] = t[4] * k[0] + t[5] * k[1] + t[2] * k[2];
}

void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Global sums of several arrays of n words in one: a collective each cost its latency (a tree
// sum's round trips) where the words are few; element by element the same sums as one apiece.
void sum_parts(int tag, const std::vector<double*>& parts, int n) {
    std::vector<double> all(parts.size() * size_t(n));
    for (size_t c = 0; c < parts.size(); ++c) std::copy(parts[c], parts[c] + n, all.begin() + int64_t(c * n));
    pxj_gsumf(tag, all.data(), int64_t(all.size()));
    for (size_t c = 0; c < parts.size(); ++c)
        std::copy(all.begin() + int64_t(c * n), all.begin() + int64_t((c + 1) * n), parts[c]);
}

// The first multipole point of every fragment, 1..nfrag+1.
std::vector<int> first_points() {
    const Frginf& f = FRGINF;
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_mult_pts[i];
    return first;
}

// The static multipoles of the lattice sums: the first polarisation pass of FRAGTYP=MP2 fragments
// polarises the points in the field of the potentials' other copies (POL2).
bool other_copies() { return POLTMP.fragtyp_mp2 == 1 && POLTMP.pol_first_pass == 1; }
double charge_of(int j) {
    const auto& c = other_copies() ? POL2.mult2_charge[j] : EFMULT.mult_charge[j];
    return c[0] + c[1];
}
const std::array<double, 3>& dipole_of(int j) { return other_copies() ? POL2.mult2_dipole[j] : EFMULT.mult_dipole[j]; }
const std::array<double, 6>& quad_of(int j) { return other_copies() ? POL2.mult2_quad[j] : EFMULT.mult_quad[j]; }

// Adds g at point x of fragment f to its translation and its rotation about the centre of mass,
// with t the torque of the point's moments turning in place.
void add_point_gradient(int f, const double* x, const double* g, const double* t) {
    double l[3], lg[3];
    for (int a = 0; a < 3; ++a) l[a] = x[a] - FGRAD.efcent[f][a];
    cross(l, g, lg);
    for (int a = 0; a < 3; ++a) {
        EFPGES.ffgrad[f][a] += g[a];
        EFPGES.ffgrad[f][3 + a] += lg[a] + t[a];
    }
}

// exp(i k.r) of every kept vector at one point, from the powers of exp(i 2 pi x/L) along each
// axis: two complex products a vector instead of a cosine and a sine.
struct Phases {
    int kmax = 0;
    std::vector<double> c[3], s[3];  // cos, sin of n 2 pi x_a/L_a, n = -kmax..kmax
    explicit Phases(int k) : kmax(k) {
        for (int a = 0; a < 3; ++a) c[a].resize(2 * k + 1), s[a].resize(2 * k + 1);
    }
    // The angles 2 pi x_a/L_a of a point and their cosines and sines, nine words.
    static void first_powers(const double* x, double* tcs) {
        const double box[3] = {EFPPBC.box_x, EFPPBC.box_y, EFPPBC.box_z};
        for (int a = 0; a < 3; ++a) {
            const double t = 2 * M_PI * x[a] / box[a];
            tcs[a] = t, tcs[3 + a] = std::cos(t), tcs[6 + a] = std::sin(t);
        }
    }
    void at(const double* x) {
        double tcs[9];
        first_powers(x, tcs);
        from(tcs);
    }
    // The same from first_powers' nine words.
    void from(const double* tcs) {
        const double *t = tcs, *c1 = tcs + 3, *s1 = tcs + 6;
        double *ca[3], *sa[3];
        for (int a = 0; a < 3; ++a) {
            ca[a] = c[a].data() + kmax, sa[a] = s[a].data() + kmax;
            ca[a][0] = 1, sa[a][0] = 0;
        }
        // Powers by repeated products, refreshed from the library every 16 steps so that
        // rounding cannot build up; the three axes step by step side by side, each product
        // waiting on the one before it along its own axis only.
        double pc[3] = {1, 1, 1}, ps[3] = {0, 0, 0};
        for (int n = 1; n <= kmax; ++n)
            for (int a = 0; a < 3; ++a) {
                double cn, sn;
                if (n % 16 == 0) {
                    cn = std::cos(n * t[a]), sn = std::sin(n * t[a]);
                } else {
                    cn = pc[a] * c1[a] - ps[a] * s1[a];
                    sn = ps[a] * c1[a] + pc[a] * s1[a];
                }
                pc[a] = cn, ps[a] = sn;
                ca[a][n] = cn, sa[a][n] = sn, ca[a][-n] = cn, sa[a][-n] = -sn;
            }
    }
    void of(int m, double& cs, double& sn) const {
        const auto& n = EWALD1.kint[m];
        const double cx = c[0][n[0] + kmax], sx = s[0][n[0] + kmax], cy = c[1][n[1] + kmax], sy = s[1][n[1] + kmax];
        const double cxy = cx * cy - sx * sy, sxy = sx * cy + cx * sy;
        const double cz = c[2][n[2] + kmax], sz = s[2][n[2] + kmax];
        cs = cxy * cz - sxy * sz;
        sn = sxy * cz + cxy * sz;
    }
};

// The kept vectors as runs of consecutive nx at fixed (ny, nz), in storage order: a run's phases
// are one product exp(i(ky y + kz z)) times the powers along x, in a loop the compiler can
// vectorise.
struct KRun {
    int m0, nx0, n, ny, nz;
};
std::vector<KRun> k_runs() {
    std::vector<KRun> runs;
    for (int m = 0; m < EWALD.nkvec; ++m) {
        const auto& t = EWALD1.kint[m];
        if (!runs.empty()) {
            KRun& r = runs.back();
            if (r.ny == t[1] && r.nz == t[2] && r.nx0 + r.n == t[0]) {
                ++r.n;
                continue;
            }
        }
        runs.push_back({m, t[0], 1, t[1], t[2]});
    }
    return runs;
}

// The phases of up to L (four or eight) points side by side: lane l of index n (-kmax..kmax) of
// axis a at [L (n + kmax) + l], so that one load gives the points' values. Missing lanes repeat
// lane 0 and are dropped by the caller.
template <int L>
struct LanePhasesOf {
    int kmax;
    std::vector<double> c[3], s[3];
    explicit LanePhasesOf(int k) : kmax(k) {
        for (int a = 0; a < 3; ++a) c[a].assign(L * size_t(2 * k + 1), 0.0), s[a].assign(L * size_t(2 * k + 1), 0.0);
    }
    void fill(const Phases* ph, int n) {
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i <= 2 * kmax; ++i)
                for (int l = 0; l < L; ++l) {
                    const Phases& p = ph[l < n ? l : 0];
                    c[a][L * i + l] = p.c[a][i];
                    s[a][L * i + l] = p.s[a][i];
                }
    }
};
using LanePhases = LanePhasesOf<4>;

// The AVX2 and AVX-512 loops below do the plain loops' multiplications and additions in the same
// order (lanes are vectors of a run or points of a block, never partial sums), so all give the
// same bits and 1, 2 or 4 processes print the same digits whichever runs.
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
const bool kHaveAvx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
int g_width = 8;  // the widest lanes the loops may take
bool lanes() { return kHaveAvx2 && g_width >= 4; }
// The induced-dipole sweep's sums and fields eight lanes wide (this file is built without
// contracting products and sums into FMA, so that the lanes stay the plain loops' bits).
bool lanes8() { return kHaveAvx512 && g_width >= 8; }

using V4 = __m256d;
#define KV_ATTR [[gnu::target("avx2")]] inline
KV_ATTR V4 vb(double x) { return _mm256_set1_pd(x); }
KV_ATTR V4 vmul(V4 a, V4 b) { return _mm256_mul_pd(a, b); }
KV_ATTR V4 vadd(V4 a, V4 b) { return _mm256_add_pd(a, b); }
KV_ATTR V4 vsub(V4 a, V4 b) { return _mm256_sub_pd(a, b); }
KV_ATTR V4 vld(const double* p) { return _mm256_loadu_pd(p); }
KV_ATTR void vst(double* p, V4 a) { _mm256_storeu_pd(p, a); }
#undef KV_ATTR

// The static multipoles' reciprocal field at four points (lanes): sum over the vectors of
// w ((cs c - cc s) + (dc c + ds s)) k, into e[a] (lanes).
[[gnu::target("avx2")]] void recipr_field_avx2(const std::vector<KRun>& runs, const LanePhases& lp, const double* kx,
                                               const double* w, const double* cc, const double* cs, const double* dc,
                                               const double* ds, double* e) {
    const int K = lp.kmax;
    V4 e0 = _mm256_setzero_pd(), e1 = e0, e2 = e0;
    for (const KRun& r : runs) {
        const V4 k1 = vb(EWALD1.kvec[r.m0][1]), k2 = vb(EWALD1.kvec[r.m0][2]);
        const V4 cy = vld(&lp.c[1][4 * (r.ny + K)]), sy = vld(&lp.s[1][4 * (r.ny + K)]);
        const V4 cz = vld(&lp.c[2][4 * (r.nz + K)]), sz = vld(&lp.s[2][4 * (r.nz + K)]);
        for (int t = 0; t < r.n; ++t) {
            const int m = r.m0 + t, i = 4 * (r.nx0 + t + K);
            const V4 x = vld(&lp.c[0][i]), y = vld(&lp.s[0][i]);
            const V4 cxy = vsub(vmul(x, cy), vmul(y, sy)), sxy = vadd(vmul(y, cy), vmul(x, sy));
            const V4 c = vsub(vmul(cxy, cz), vmul(sxy, sz)), sn = vadd(vmul(sxy, cz), vmul(cxy, sz));
            const V4 h = vmul(vb(w[m]), vadd(vsub(vmul(vb(cs[m]), c), vmul(vb(cc[m]), sn)),
                                             vadd(vmul(vb(dc[m]), c), vmul(vb(ds[m]), sn))));
            e0 = vadd(e0, vmul(h, vb(kx[m])));
            e1 = vadd(e1, vmul(h, k1));
            e2 = vadd(e2, vmul(h, k2));
        }
    }
    vst(e, e0), vst(e + 4, e1), vst(e + 8, e2);
}

// Four vectors of a run from t on, or the rest of the run (rem < 4, masked: loads and stores
// leave the lanes past the run alone).
template <bool Tail>
[[gnu::target("avx2")]] inline V4 vload(const double* p, __m256i mask) {
    if constexpr (Tail) return _mm256_maskload_pd(p, mask);
    return _mm256_loadu_pd(p);
}
template <bool Tail>
[[gnu::target("avx2")]] inline void vstore(double* p, __m256i mask, V4 a) {
    if constexpr (Tail) _mm256_maskstore_pd(p, mask, a);
    else _mm256_storeu_pd(p, a);
}
[[gnu::target("avx2")]] inline __m256i tail_mask(int rem) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(rem), _mm256_set_epi64x(3, 2, 1, 0));
}

// The per-point values of a run for the induced-dipole structure sums.
struct DipRun {
    double cyz, syz, mx, pm, tx, pt;
    const double *cx, *sx;
};

// The values of run r for each of the nb points of a block (either vector width).
inline void dip_run_values(const KRun& r, int nb, const Phases* ph, const double* const* mu,
                           const double* const* mt, DipRun* d) {
    const int K = ph[0].kmax;
    const double* k = EWALD1.kvec[r.m0].data();
    for (int b = 0; b < nb; ++b) {
        const double cy = ph[b].c[1][r.ny + K], sy = ph[b].s[1][r.ny + K];
        const double cz = ph[b].c[2][r.nz + K], sz = ph[b].s[2][r.nz + K];
        d[b].cyz = cy * cz - sy * sz, d[b].syz = sy * cz + cy * sz;
        d[b].mx = mu[b][0], d[b].tx = mt[b][0];
        d[b].pm = k[1] * mu[b][1] + k[2] * mu[b][2], d[b].pt = k[1] * mt[b][1] + k[2] * mt[b][2];
        d[b].cx = ph[b].c[0].data() + K + r.nx0, d[b].sx = ph[b].s[0].data() + K + r.nx0;
    }
}

// One step of four vectors for NB points (NB 0: nb points, known at run time).
template <int NB, bool Tail>
[[gnu::target("avx2")]] inline void dipole_step(int nb, const DipRun* d, int t, int m, __m256i mask, const double* kx,
                                                double* cm, double* sm, double* ct, double* st) {
    const V4 kxv = vload<Tail>(kx + m, mask);
    V4 acm = vload<Tail>(cm + m, mask), asn = vload<Tail>(sm + m, mask), act = vload<Tail>(ct + m, mask),
       ast = vload<Tail>(st + m, mask);
    const int n = NB > 0 ? NB : nb;
#pragma GCC unroll 4
    for (int b = 0; b < n; ++b) {
        const V4 x = vload<Tail>(d[b].cx + t, mask), y = vload<Tail>(d[b].sx + t, mask), a = vb(d[b].cyz),
                 s = vb(d[b].syz);
        const V4 c = vsub(vmul(a, x), vmul(s, y)), sn = vadd(vmul(s, x), vmul(a, y));
        const V4 km = vadd(vmul(kxv, vb(d[b].mx)), vb(d[b].pm)), kt = vadd(vmul(kxv, vb(d[b].tx)), vb(d[b].pt));
        acm = vadd(acm, vmul(km, c));
        asn = vadd(asn, vmul(km, sn));
        act = vadd(act, vmul(kt, c));
        ast = vadd(ast, vmul(kt, sn));
    }
    vstore<Tail>(cm + m, mask, acm), vstore<Tail>(sm + m, mask, asn);
    vstore<Tail>(ct + m, mask, act), vstore<Tail>(st + m, mask, ast);
}

template <int NB>
[[gnu::target("avx2")]] void dipole_runs(const std::vector<KRun>& runs, int nb, const Phases* ph,
                                         const double* const* mu, const double* const* mt, const double* kx,
                                         double* cm, double* sm, double* ct, double* st) {
    DipRun d[4];
    for (const KRun& r : runs) {
        dip_run_values(r, nb, ph, mu, mt, d);
        const __m256i all = _mm256_set1_epi64x(-1);
        int t = 0;
        for (; t + 4 <= r.n; t += 4) dipole_step<NB, false>(nb, d, t, r.m0 + t, all, kx, cm, sm, ct, st);
        if (t < r.n) dipole_step<NB, true>(nb, d, t, r.m0 + t, tail_mask(r.n - t), kx, cm, sm, ct, st);
    }
}

// Structure sums of the two induced-dipole sets of a block of nb (1..4) points: (k.mu) exp(ikr)
// into cm + i sm, (k.mu~) exp(ikr) into ct + i st; the phases are exp(i(ky y + kz z)) times the
// powers along x, as in the plain loop; vectors of a run side by side, the points added in order.
void dipole_sums_avx2(const std::vector<KRun>& runs, int nb, const Phases* ph, const double* const* mu,
                      const double* const* mt, const double* kx, double* cm, double* sm, double* ct, double* st) {
    if (nb == 4)
        dipole_runs<4>(runs, nb, ph, mu, mt, kx, cm, sm, ct, st);
    else
        dipole_runs<0>(runs, nb, ph, mu, mt, kx, cm, sm, ct, st);
}

// The per-point values of a run for the multipole structure sums: the phase exp(i(ky y + kz z)),
// the charge, k.mu = kx mux + pm and k Theta k = (A kx + B) kx + C.
struct MultRun {
    double cyz, syz, q, mx, pm, a, b, c;
    const double *cx, *sx;
};

[[gnu::always_inline]] inline void mult_run(const Phases& ph, const KRun& r, double q, const double* mu, const double* th, MultRun& d) {
    const int K = ph.kmax;
    const double k1 = EWALD1.kvec[r.m0][1], k2 = EWALD1.kvec[r.m0][2];
    const double cy = ph.c[1][r.ny + K], sy = ph.s[1][r.ny + K], cz = ph.c[2][r.nz + K], sz = ph.s[2][r.nz + K];
    d.cyz = cy * cz - sy * sz, d.syz = sy * cz + cy * sz;
    d.q = q, d.mx = mu[0], d.pm = k1 * mu[1] + k2 * mu[2];
    d.a = th[0], d.b = 2 * (th[3] * k1 + th[4] * k2), d.c = th[1] * k1 * k1 + 2 * th[5] * k1 * k2 + th[2] * k2 * k2;
    d.cx = ph.c[0].data() + K + r.nx0, d.sx = ph.s[0].data() + K + r.nx0;
}

// Structure sums of a block of nb (1..4) multipole points into the per-vector sums: q exp(ikr)
// into cc, cs; (k.mu) exp(ikr) into dc, ds (LEVEL 2); (k Theta k) exp(ikr) into tc, ts (LEVEL
// 3). The plain loop; the AVX2 one below does the same operations four vectors at a time.
void recipr_sums_plain(const std::vector<KRun>& runs, int level, int nb, const Phases* ph, const double* q,
                       const double* const* mu, const double* const* th, const double* kx, double* cc, double* cs,
                       double* dc, double* ds, double* tc, double* ts) {
    MultRun d[4];
    for (const KRun& r : runs) {
        for (int b = 0; b < nb; ++b) mult_run(ph[b], r, q[b], mu[b], th[b], d[b]);
        for (int t = 0; t < r.n; ++t) {
            const int m = r.m0 + t;
            for (int b = 0; b < nb; ++b) {
                const double x = d[b].cx[t], y = d[b].sx[t];
                const double c = d[b].cyz * x - d[b].syz * y, sn = d[b].syz * x + d[b].cyz * y;
                cc[m] += d[b].q * c;
                cs[m] += d[b].q * sn;
                if (level >= 2) {
                    const double kd = kx[m] * d[b].mx + d[b].pm;
                    dc[m] += kd * c;
                    ds[m] += kd * sn;
                }
                if (level >= 3) {
                    const double kq = (d[b].a * kx[m] + d[b].b) * kx[m] + d[b].c;
                    tc[m] += kq * c;
                    ts[m] += kq * sn;
                }
            }
        }
    }
}

template <int NB, int Level, bool Tail>
[[gnu::target("avx2")]] inline void mult_step(int nb, const MultRun* d, int t, int m, __m256i mask, const double* kx,
                                              double* cc, double* cs, double* dc, double* ds, double* tc,
                                              double* ts) {
    const V4 kxv = vload<Tail>(kx + m, mask);
    V4 acc = vload<Tail>(cc + m, mask), acs = vload<Tail>(cs + m, mask), adc = acc, ads = acc, atc = acc, ats = acc;
    if (Level >= 2) adc = vload<Tail>(dc + m, mask), ads = vload<Tail>(ds + m, mask);
    if (Level >= 3) atc = vload<Tail>(tc + m, mask), ats = vload<Tail>(ts + m, mask);
    const int n = NB > 0 ? NB : nb;
#pragma GCC unroll 4
    for (int b = 0; b < n; ++b) {
        const V4 x = vload<Tail>(d[b].cx + t, mask), y = vload<Tail>(d[b].sx + t, mask), a = vb(d[b].cyz),
                 s = vb(d[b].syz);
        const V4 c = vsub(vmul(a, x), vmul(s, y)), sn = vadd(vmul(s, x), vmul(a, y));
        acc = vadd(acc, vmul(vb(d[b].q), c));
        acs = vadd(acs, vmul(vb(d[b].q), sn));
        if (Level >= 2) {
            const V4 kd = vadd(vmul(kxv, vb(d[b].mx)), vb(d[b].pm));
            adc = vadd(adc, vmul(kd, c));
            ads = vadd(ads, vmul(kd, sn));
        }
        if (Level >= 3) {
            const V4 kq = vadd(vmul(vadd(vmul(vb(d[b].a), kxv), vb(d[b].b)), kxv), vb(d[b].c));
            atc = vadd(atc, vmul(kq, c));
            ats = vadd(ats, vmul(kq, sn));
        }
    }
    vstore<Tail>(cc + m, mask, acc), vstore<Tail>(cs + m, mask, acs);
    if (Level >= 2) vstore<Tail>(dc + m, mask, adc), vstore<Tail>(ds + m, mask, ads);
    if (Level >= 3) vstore<Tail>(tc + m, mask, atc), vstore<Tail>(ts + m, mask, ats);
}

template <int NB, int Level>
[[gnu::target("avx2")]] void mult_runs(const std::vector<KRun>& runs, int nb, const Phases* ph, const double* q,
                                       const double* const* mu, const double* const* th, const double* kx,
                                       double* cc, double* cs, double* dc, double* ds, double* tc, double* ts) {
    MultRun d[4];
    const __m256i all = _mm256_set1_epi64x(-1);
    for (const KRun& r : runs) {
        for (int b = 0; b < nb; ++b) mult_run(ph[b], r, q[b], mu[b], th[b], d[b]);
        int t = 0;
        for (; t + 4 <= r.n; t += 4) mult_step<NB, Level, false>(nb, d, t, r.m0 + t, all, kx, cc, cs, dc, ds, tc, ts);
        if (t < r.n)
            mult_step<NB, Level, true>(nb, d, t, r.m0 + t, tail_mask(r.n - t), kx, cc, cs, dc, ds, tc, ts);
    }
}

void recipr_sums_avx2(const std::vector<KRun>& runs, int level, int nb, const Phases* ph, const double* q,
                      const double* const* mu, const double* const* th, const double* kx, double* cc, double* cs,
                      double* dc, double* ds, double* tc, double* ts) {
#define KV_CASE(L)                                                                \
    if (nb == 4)                                                                  \
        mult_runs<4, L>(runs, nb, ph, q, mu, th, kx, cc, cs, dc, ds, tc, ts);     \
    else                                                                          \
        mult_runs<0, L>(runs, nb, ph, q, mu, th, kx, cc, cs, dc, ds, tc, ts);
    if (level >= 3) {
        KV_CASE(3)
    } else if (level == 2) {
        KV_CASE(2)
    } else {
        KV_CASE(1)
    }
#undef KV_CASE
}

// The field of the two induced-dipole sets at four points (lanes): per run h = sum w (cm c +
// sm s) and hx = sum w kx (cm c + sm s), then f += (hx, h ky, h kz); the same for the conjugate
// set into ft. s holds cm, sm, ct, st; f and ft three lane vectors each.
[[gnu::target("avx2")]] void dipole_field_avx2(const std::vector<KRun>& runs, const LanePhases& lp, const double* w,
                                               const double* wkx, const double* const* s, double* f, double* ft) {
    const int K = lp.kmax;
    const double *cm = s[0], *sm = s[1], *ct = s[2], *st = s[3];
    const V4 zero = _mm256_setzero_pd();
    V4 f0 = zero, f1 = zero, f2 = zero, g0 = zero, g1 = zero, g2 = zero;
    for (const KRun& r : runs) {
        const double* k = EWALD1.kvec[r.m0].data();
        const V4 cy = vld(&lp.c[1][4 * (r.ny + K)]), sy = vld(&lp.s[1][4 * (r.ny + K)]);
        const V4 cz = vld(&lp.c[2][4 * (r.nz + K)]), sz = vld(&lp.s[2][4 * (r.nz + K)]);
        const V4 cyz = vsub(vmul(cy, cz), vmul(sy, sz)), syz = vadd(vmul(sy, cz), vmul(cy, sz));
        V4 h = zero, hx = zero, ht = zero, htx = zero;
        for (int t = 0; t < r.n; ++t) {
            const int m = r.m0 + t, i = 4 * (r.nx0 + t + K);
            const V4 x = vld(&lp.c[0][i]), y = vld(&lp.s[0][i]);
            const V4 c = vsub(vmul(cyz, x), vmul(syz, y)), sn = vadd(vmul(syz, x), vmul(cyz, y));
            const V4 a = vadd(vmul(vb(cm[m]), c), vmul(vb(sm[m]), sn));
            const V4 b = vadd(vmul(vb(ct[m]), c), vmul(vb(st[m]), sn));
            const V4 wm = vb(w[m]), wkxm = vb(wkx[m]);
            h = vadd(h, vmul(wm, a));
            hx = vadd(hx, vmul(a, wkxm));
            ht = vadd(ht, vmul(wm, b));
            htx = vadd(htx, vmul(b, wkxm));
        }
        f0 = vadd(f0, hx), f1 = vadd(f1, vmul(h, vb(k[1]))), f2 = vadd(f2, vmul(h, vb(k[2])));
        g0 = vadd(g0, htx), g1 = vadd(g1, vmul(ht, vb(k[1]))), g2 = vadd(g2, vmul(ht, vb(k[2])));
    }
    vst(f, f0), vst(f + 4, f1), vst(f + 8, f2);
    vst(ft, g0), vst(ft + 4, g1), vst(ft + 8, g2);
}

using V8 = __m512d;
#define KW_ATTR [[gnu::target("avx512f")]] inline
KW_ATTR V8 wb(double x) { return _mm512_set1_pd(x); }
KW_ATTR V8 wmul(V8 a, V8 b) { return _mm512_mul_pd(a, b); }
KW_ATTR V8 wadd(V8 a, V8 b) { return _mm512_add_pd(a, b); }
KW_ATTR V8 wsub(V8 a, V8 b) { return _mm512_sub_pd(a, b); }
KW_ATTR V8 wld(const double* p) { return _mm512_loadu_pd(p); }
// Eight vectors of a run, or the rest of it under the mask (lanes past the run read as zero,
// written not at all).
template <bool Tail>
KW_ATTR V8 wload(const double* p, __mmask8 k) {
    if constexpr (Tail) return _mm512_maskz_loadu_pd(k, p);
    return _mm512_loadu_pd(p);
}
template <bool Tail>
KW_ATTR void wstore(double* p, __mmask8 k, V8 a) {
    if constexpr (Tail) _mm512_mask_storeu_pd(p, k, a);
    else _mm512_storeu_pd(p, a);
}
#undef KW_ATTR

// dipole_step eight vectors at a time.
template <int NB, bool Tail>
[[gnu::target("avx512f")]] inline void dipole_step8(int nb, const DipRun* d, int t, int m, __mmask8 k,
                                                    const double* kx, double* cm, double* sm, double* ct, double* st) {
    const V8 kxv = wload<Tail>(kx + m, k);
    V8 acm = wload<Tail>(cm + m, k), asn = wload<Tail>(sm + m, k), act = wload<Tail>(ct + m, k),
       ast = wload<Tail>(st + m, k);
    const int n = NB > 0 ? NB : nb;
#pragma GCC unroll 8
    for (int b = 0; b < n; ++b) {
        const V8 x = wload<Tail>(d[b].cx + t, k), y = wload<Tail>(d[b].sx + t, k), a = wb(d[b].cyz), s = wb(d[b].syz);
        const V8 c = wsub(wmul(a, x), wmul(s, y)), sn = wadd(wmul(s, x), wmul(a, y));
        const V8 km = wadd(wmul(kxv, wb(d[b].mx)), wb(d[b].pm)), kt = wadd(wmul(kxv, wb(d[b].tx)), wb(d[b].pt));
        acm = wadd(acm, wmul(km, c));
        asn = wadd(asn, wmul(km, sn));
        act = wadd(act, wmul(kt, c));
        ast = wadd(ast, wmul(kt, sn));
    }
    wstore<Tail>(cm + m, k, acm), wstore<Tail>(sm + m, k, asn);
    wstore<Tail>(ct + m, k, act), wstore<Tail>(st + m, k, ast);
}

// dipole_runs for blocks of up to eight points, eight vectors of a run at a time.
template <int NB>
[[gnu::target("avx512f")]] void dipole_runs8(const std::vector<KRun>& runs, int nb, const Phases* ph,
                                             const double* const* mu, const double* const* mt, const double* kx,
                                             double* cm, double* sm, double* ct, double* st) {
    DipRun d[8];
    for (const KRun& r : runs) {
        dip_run_values(r, nb, ph, mu, mt, d);
        int t = 0;
        for (; t + 8 <= r.n; t += 8) dipole_step8<NB, false>(nb, d, t, r.m0 + t, 0xff, kx, cm, sm, ct, st);
        if (t < r.n)
            dipole_step8<NB, true>(nb, d, t, r.m0 + t, __mmask8((1u << (r.n - t)) - 1), kx, cm, sm, ct, st);
    }
}

void dipole_sums_avx512(const std::vector<KRun>& runs, int nb, const Phases* ph, const double* const* mu,
                        const double* const* mt, const double* kx, double* cm, double* sm, double* ct, double* st) {
    if (nb == 8)
        dipole_runs8<8>(runs, nb, ph, mu, mt, kx, cm, sm, ct, st);
    else
        dipole_runs8<0>(runs, nb, ph, mu, mt, kx, cm, sm, ct, st);
}

// dipole_field_avx2's loop for eight points (lanes).
[[gnu::target("avx512f")]] void dipole_field_avx512(const std::vector<KRun>& runs, const LanePhasesOf<8>& lp,
                                                    const double* w, const double* wkx, const double* const* s,
                                                    double* f, double* ft) {
    const int K = lp.kmax;
    const double *cm = s[0], *sm = s[1], *ct = s[2], *st = s[3];
    const V8 zero = _mm512_setzero_pd();
    V8 f0 = zero, f1 = zero, f2 = zero, g0 = zero, g1 = zero, g2 = zero;
    for (const KRun& r : runs) {
        const double* k = EWALD1.kvec[r.m0].data();
        const V8 cy = wld(&lp.c[1][8 * (r.ny + K)]), sy = wld(&lp.s[1][8 * (r.ny + K)]);
        const V8 cz = wld(&lp.c[2][8 * (r.nz + K)]), sz = wld(&lp.s[2][8 * (r.nz + K)]);
        const V8 cyz = wsub(wmul(cy, cz), wmul(sy, sz)), syz = wadd(wmul(sy, cz), wmul(cy, sz));
        V8 h = zero, hx = zero, ht = zero, htx = zero;
        for (int t = 0; t < r.n; ++t) {
            const int m = r.m0 + t, i = 8 * (r.nx0 + t + K);
            const V8 x = wld(&lp.c[0][i]), y = wld(&lp.s[0][i]);
            const V8 c = wsub(wmul(cyz, x), wmul(syz, y)), sn = wadd(wmul(syz, x), wmul(cyz, y));
            const V8 a = wadd(wmul(wb(cm[m]), c), wmul(wb(sm[m]), sn));
            const V8 b = wadd(wmul(wb(ct[m]), c), wmul(wb(st[m]), sn));
            const V8 wm = wb(w[m]), wkxm = wb(wkx[m]);
            h = wadd(h, wmul(wm, a));
            hx = wadd(hx, wmul(a, wkxm));
            ht = wadd(ht, wmul(wm, b));
            htx = wadd(htx, wmul(b, wkxm));
        }
        f0 = wadd(f0, hx), f1 = wadd(f1, wmul(h, wb(k[1]))), f2 = wadd(f2, wmul(h, wb(k[2])));
        g0 = wadd(g0, htx), g1 = wadd(g1, wmul(ht, wb(k[1]))), g2 = wadd(g2, wmul(ht, wb(k[2])));
    }
    _mm512_storeu_pd(f, f0), _mm512_storeu_pd(f + 8, f1), _mm512_storeu_pd(f + 16, f2);
    _mm512_storeu_pd(ft, g0), _mm512_storeu_pd(ft + 8, g1), _mm512_storeu_pd(ft + 16, g2);
}

// The largest KMAX whose cube of vectors, one of each +-pair, fits the table.
constexpr int kmax_limit() {
    int k = 0;
    for (int64_t n = 3; (n * n * n - 1) / 2 <= MAXVEC; n += 2) ++k;
    return k;
}
constexpr int kKmaxLimit = kmax_limit();
static_assert(kKmaxLimit == 16);

[[noreturn]] void ewald_stop(const std::string& text) {
    if (PAR.maswrk) lwrite(6, text);
    abrt();
}

}  // namespace

void ewaldx() {
    Ewald& e = EWALD;
    e = Ewald{};
    static const Word8 names[10] = {"IFEWLD", "TNFOIL", "BETA", "ELCNST", "EPSLN",
                                    "CUTOFF", "CUTLST", "KMAX", "LEVEL",  "EWLDPL"};
    static const int32_t types[10] = {NAMEIO_LOGICAL, NAMEIO_LOGICAL, NAMEIO_REAL8,   NAMEIO_REAL8,   NAMEIO_REAL8,
                                      NAMEIO_REAL8,   NAMEIO_REAL8,   NAMEIO_INTEGER, NAMEIO_INTEGER, NAMEIO_LOGICAL};
    void* const vars[10] = {&e.ifewld, &e.tnfoil, &e.beta,   &e.elcnst, &e.epsln,
                            &e.cutoff, &e.cutlst, &e.kmax,   &e.level,  &e.ewldpl};
    if (nameio(IOFILE.ir, Word8("EWALD"), 10, names, types, vars) == 2) ewald_stop("ERROR READING $EWALD GROUP");
    if (PAR.maswrk) {
        fwrite(6, "(/,5X,'$EWALD OPTIONS',/,5X,11('-'),/)");
        fwrite(6, "(5X,'IFEWLD   = ',L8,9X,'TINFOIL        = ',L8)", e.ifewld != 0, e.tnfoil != 0);
        fwrite(6, "(5X,'BETA    = ',F8.3,9X,'ELECTRIC CONST = ',F8.2)", e.beta, e.elcnst);
        fwrite(6, "(5X,'EPSILON = ',F8.2,9X,'CUT_OFF        = ',E8.2)", e.epsln, e.cutoff);
        fwrite(6, "(5X,'CUTLIST = ',F8.2,9X,'LEVEL          = ',I4)", e.cutlst, e.level);
        fwrite(6, "(5X,'KMAX    = ',I8,9X,'EWLDPL         = ',L8)", e.kmax, e.ewldpl != 0);
    }
    if (e.ifewld == 0) return;
    // The real-space sum drops or doubles families above 3, the reciprocal sum stops at 3.
    if (e.level < 1 || e.level > 3)
        ewald_stop(fformat("(A,I0,A)", {"ERROR: $EWALD LEVEL=", e.level,
                                        " IS NOT 1 (CHARGES), 2 (AND DIPOLES) OR 3 (AND CHARGE-QUADRUPOLE)"}));
    if (e.kmax < 0) ewald_stop(fformat("(A,I0,A)", {"ERROR: $EWALD KMAX=", e.kmax, " IS NEGATIVE"}));
    // The vector table holds MAXVEC: refused here, before the self terms, with the limit named.
    if (e.kmax > kKmaxLimit) {
        if (PAR.maswrk)
            fwrite(6, "(1X,'$EWALD KMAX=',I0,' ASKS FOR MORE THAN THE ',I0,' RECIPROCAL VECTORS THAT ARE HELD:',/,1X,"
                      "'KMAX MAY BE AT MOST ',I0)",
                   e.kmax, MAXVEC, kKmaxLimit);
        lwrite(6, "ERROR: NKVEC EXCEEDS MAXVEC. ABORT");
        abrt();
    }
    // The weights divide by beta squared and the energies by the dielectric constant.
    if (!(e.beta > 0)) ewald_stop("ERROR: $EWALD BETA MUST BE POSITIVE");
    if (!(e.epsln != 0)) ewald_stop("ERROR: $EWALD EPSLN MUST NOT BE ZERO");
    if (!(EFPPBC.box_x > 0 && EFPPBC.box_y > 0 && EFPPBC.box_z > 0))
        ewald_stop("ERROR: $EWALD SUMS NEED THE PERIODIC BOX OF $EFRAG (XBOX, YBOX AND ZBOX)");
    if (PAR.maswrk)
        fwrite(6, "(5X,'THE REAL-SPACE EWALD SUM TAKES THE $EFRAG CUT-OFFS AND SWITCHING;',/,5X,"
                  "'CUT_OFF AND CUTLIST ARE NOT USED')");
    selfcc();
    kvectors();
    if (e.ewldpl != 0) excl_field();
}

void kvectors() {
    Ewald& e = EWALD;
    if (e.nkvec > 0) return;
    const int64_t n = 2 * int64_t(e.kmax) + 1;
    e.nkvec = int32_t((n * n * n - 1) / 2);
    if (e.nkvec > MAXVEC) {
        lwrite(6, "ERROR: NKVEC EXCEEDS MAXVEC. ABORT");
        abrt();
    }
    Ewald1& k = EWALD1;
    k.kweight.fill(0.0);
    for (auto& v : k.kvec) v = {0, 0, 0};
    for (auto& v : k.kint) v = {0, 0, 0};
    const double tp = 2 * M_PI, b4 = 4 * e.beta * e.beta;
    const double bx = EFPPBC.box_x, by = EFPPBC.box_y, bz = EFPPBC.box_z;
    int m = 0;
    // Of each +-pair the loop (nz outer, nx inner, ascending) meets first the member whose
    // first nonzero index, taken from nz down to nx, is negative.
    for (int nz = -e.kmax; nz <= e.kmax; ++nz)
        for (int ny = -e.kmax; ny <= e.kmax; ++ny)
            for (int nx = -e.kmax; nx <= e.kmax; ++nx) {
                const bool first = nz < 0 || (nz == 0 && (ny < 0 || (ny == 0 && nx < 0)));
                if (!first) continue;
                k.kint[m] = {nx, ny, nz};
                auto& v = k.kvec[m];
                v = {tp * nx / bx, tp * ny / by, tp * nz / bz};
                const double k2 = dot(v.data(), v.data());
                k.kweight[m] = std::exp(-k2 / b4) / k2;
                ++m;
            }
    const double s = 4 * M_PI * e.elcnst / (e.epsln * cell_volume());
    for (double& w : k.kweight) w *= s;
    if (PAR.maswrk) fwrite(6, "(1X,'NUMBER OF RECIPROCAL SPACE K-VECTORS GENERATED = ',I5)", e.nkvec);
}

void selfcc() {
    const Frginf& f = FRGINF;
    const Ewald& e = EWALD;
    const double b = e.beta;
    const std::vector<int> fp = first_points();
    double cself = 0, dself = 0, cexcl = 0, cd = 0, dd = 0, cq = 0;
    for (int fr = 1; fr <= f.nfrag; ++fr) {
        const int first = fp[fr], last = fp[fr + 1] - 1;
        for (int i = first; i <= last; ++i) {
            const double qi = charge_of(i);
            const double* mi = EFMULT.mult_dipole[i].data();
            const bool di = DOMULT.mult_has_dipole[i] != 0;
            double ti[6] = {};
            if (DOMULT.mult_has_quad[i] != 0) traceless(EFMULT.mult_quad[i], ti);
            cself += qi * qi;
            if (e.level >= 2) dself += dot(mi, mi);
            for (int j = i + 1; j <= last; ++j) {
                const double qj = charge_of(j);
                const double* mj = EFMULT.mult_dipole[j].data();
                double d[3];
                for (int a = 0; a < 3; ++a) d[a] = EFMULT.mult_xyz[i][a] - EFMULT.mult_xyz[j][a];
                const double r2 = dot(d, d);
                // Points this close count as one charge.
                if (r2 < 1.0e-6) {
                    cself += 2 * qi * qj;
                    continue;
                }
                const double r = std::sqrt(r2), x = std::exp(-b * b * r2);
                cexcl -= qi * qj * std::erf(b * r) / r;
                if (e.level < 2) continue;
                const double b1 = (std::erf(b * r) - 2 * b * r / kSqrtPi * x) / (r2 * r);
                const double b2 = 3 * b1 / r2 - 4 * b * b * b * x / (kSqrtPi * r2);
                const bool dj = DOMULT.mult_has_dipole[j] != 0;
                cd -= ((dj ? qi * dot(mj, d) : 0.0) - (di ? dot(mi, d) * qj : 0.0)) * b1;
                dd += dot(mi, d) * dot(mj, d) * b2 - dot(mi, mj) * b1;
                if (e.level < 3) continue;
                const bool qfi = DOMULT.mult_has_quad[i] != 0, qfj = DOMULT.mult_has_quad[j] != 0;
                if (!qfi && !qfj) continue;
                double tj[6] = {};
                if (qfj) traceless(EFMULT.mult_quad[j], tj);
                double t[6];
                static const int A[6] = {0, 1, 2, 0, 0, 1}, B[6] = {0, 1, 2, 1, 2, 2};
                for (int c = 0; c < 6; ++c) t[c] = d[A[c]] * d[B[c]] * b2 - (A[c] == B[c] ? b1 : 0.0);
                auto contract = [&](const double* th) {
                    return th[0] * t[0] + th[1] * t[1] + th[2] * t[2] + 2 * (th[3] * t[3] + th[4] * t[4] + th[5] * t[5]);
                };
                cq -= ((qfi ? qj * contract(ti) : 0.0) + (qfj ? qi * contract(tj) : 0.0)) / 3;
            }
        }
    }
    const double a = ewald_scale();
    Selfe& s = SELFE;
    s.eselfcc = -a * b / kSqrtPi * cself;
    s.eselfdd = -a * 2 * b * b * b / (3 * kSqrtPi) * dself;
    s.eexclcc = a * cexcl;
    s.eexclcd = a * cd;
    s.eexcldd = a * dd;
    s.eexclcq = a * cq;
    // The master's alone: every process printing them interleaved its copy with the master's lines.
    if (PAR.maswrk)
        fwrite(6,
               "(/,1X,'ESELFCC = ',F18.14,/,1X,'ESELFDD = ',F18.14,/,1X,'EEXCLCC = ',F18.14,/,1X,'EEXCLCD = ',F18.14,/,"
               "1X,'EEXCLDD = ',F18.14,/,1X,'EEXCLCQ = ',F18.14)",
               s.eselfcc, s.eselfdd, s.eexclcc, s.eexclcd, s.eexcldd, s.eexclcq);
}

void recipr(double& e1, double& e2, double& e3, double& e4, double& e5, double& e6, double& e7, int igrad) {
    e1 = e2 = e3 = e4 = e5 = e6 = e7 = 0;
    const Frginf& f = FRGINF;
    const int level = EWALD.level, nk = EWALD.nkvec;
    Ewald2& s = EWALD2;
    std::fill(s.dip_cos.begin(), s.dip_cos.end(), 0.0);
    std::fill(s.dip_sin.begin(), s.dip_sin.end(), 0.0);
    std::fill(s.chg_cos.begin(), s.chg_cos.end(), 0.0);
    std::fill(s.chg_sin.begin(), s.chg_sin.end(), 0.0);
    const int npt = f.total_mult_pts;
    const std::vector<int> fp = first_points();
    // The per-point data once: charge, dipole (zero without its flag or below LEVEL 2) and the
    // traceless quadrupole (zero without its flag or below LEVEL 3).
    std::vector<double> q(npt + 1), mu(3 * (npt + 1), 0.0), th(6 * (npt + 1), 0.0);
    for (int j = 1; j <= npt; ++j) {
        q[j] = charge_of(j);
        if (level >= 2 && DOMULT.mult_has_dipole[j] != 0)
            for (int a = 0; a < 3; ++a) mu[3 * j + a] = dipole_of(j)[a];
        if (level >= 3 && DOMULT.mult_has_quad[j] != 0) traceless(quad_of(j), &th[6 * j]);
    }
    auto kqk = [&](int j, const double* k) {
        double v[3];
        theta_k(&th[6 * j], k, v);
        return dot(k, v);
    };
    std::vector<double> cth(nk, 0.0), sth(nk, 0.0);
    Phases ph(EWALD.kmax);
    Turns turns;
    {
        // Blocks of four of this process's points, each vector's sums taking the points in order.
        const std::vector<KRun> runs = k_runs();
        std::vector<double> kx(nk);
        for (int m = 0; m < nk; ++m) kx[m] = EWALD1.kvec[m][0];
        std::vector<Phases> bp(4, Phases(EWALD.kmax));
        double bq[4];
        const double *bmu[4], *bth[4];
        int nb = 0;
        auto flush = [&] {
            if (nb == 0) return;
            (lanes() ? recipr_sums_avx2 : recipr_sums_plain)(runs, level, nb, bp.data(), bq, bmu, bth, kx.data(),
                                                            s.chg_cos.data(), s.chg_sin.data(), s.dip_cos.data(),
                                                            s.dip_sin.data(), cth.data(), sth.data());
            nb = 0;
        };
        for (int fr = 1; fr <= f.nfrag; ++fr) {
            if (!turns.mine()) continue;
            for (int j = fp[fr]; j < fp[fr + 1]; ++j) {
                bp[nb].at(EFMULT.mult_xyz[j].data());
                bq[nb] = q[j], bmu[nb] = &mu[3 * j], bth[nb] = &th[6 * j];
                if (++nb == 4) flush();
            }
        }
        flush();
    }
    if (turns.parallel && nk > 0) {
        std::vector<double*> parts = {s.chg_cos.data(), s.chg_sin.data()};
        if (level >= 2) parts.insert(parts.end(), {s.dip_cos.data(), s.dip_sin.data()});
        if (level >= 3) parts.insert(parts.end(), {cth.data(), sth.data()});
        sum_parts(1921, parts, nk);
    }
    for (int m = 0; m < nk; ++m) {
        const double w = EWALD1.kweight[m];
        const double cq = s.chg_cos[m], sq = s.chg_sin[m], cd = s.dip_cos[m], sd = s.dip_sin[m];
        e1 += w * (cq * cq + sq * sq);
        if (level >= 2) {
            e2 += w * (sq * cd - cq * sd);
            e3 += w * (cd * cd + sd * sd);
        }
        if (level >= 3) e4 += w * (cq * cth[m] + sq * sth[m]);
    }
    e2 *= 2;
    e4 *= -2.0 / 3.0;
    if (igrad == 0) return;

    Turns frags;
    for (int fr = 1; fr <= f.nfrag; ++fr) {
        if (!frags.mine()) continue;
        const int first = fp[fr], last = fp[fr + 1] - 1;
        for (int j = first; j <= last; ++j) {
            const double* mj = &mu[3 * j];
            double g[3] = {0, 0, 0}, t[3] = {0, 0, 0};
            ph.at(EFMULT.mult_xyz[j].data());
            for (int m = 0; m < nk; ++m) {
                const double* k = EWALD1.kvec[m].data();
                const double w = EWALD1.kweight[m];
                double c, sn;
                ph.of(m, c, sn);
                const double cq = s.chg_cos[m], sq = s.chg_sin[m], cd = s.dip_cos[m], sd = s.dip_sin[m];
                const double qs = sq * c - cq * sn;  // charge sums seen by a charge at the point
                double h = q[j] * qs;                // d/d(k.r) of the point's share
                double rot = 0;                      // d/d(k.mu)
                if (level >= 2) {
                    const double kd = dot(k, mj);
                    h += q[j] * (cd * c + sd * sn) - kd * (cq * c + sq * sn) + kd * (sd * c - cd * sn);
                    rot = qs + (cd * c + sd * sn);
                }
                double rq = 0;  // d/d(k Theta k)
                if (level >= 3) {
                    h -= (q[j] * (sth[m] * c - cth[m] * sn) + kqk(j, k) * qs) / 3;
                    rq = -(2.0 / 3.0) * (cq * c + sq * sn);
                }
                for (int a = 0; a < 3; ++a) g[a] += 2 * w * h * k[a];
                if (level >= 2) {
                    double mk[3];
                    cross(mj, k, mk);
                    for (int a = 0; a < 3; ++a) t[a] += 2 * w * rot * mk[a];
                }
                if (level >= 3 && rq != 0) {
                    double v[3], vk[3];
                    theta_k(&th[6 * j], k, v);
                    cross(v, k, vk);
                    for (int a = 0; a < 3; ++a) t[a] += 2 * w * rq * vk[a];
                }
            }
            add_point_gradient(fr, EFMULT.mult_xyz[j].data(), g, t);
        }
    }
}

void tinfoil(double& t1, double& t2, double& t3, int igrad) {
    t1 = t2 = t3 = 0;
    Ewtinf& s = EWTINF;
    s.tf_mchg = {0, 0, 0};
    s.tf_mdip = {0, 0, 0};
    EWFLD.fld_tf_static = {0, 0, 0};
    if (EWALD.tnfoil != 0) return;
    const Frginf& f = FRGINF;
    const int level = EWALD.level;
    for (int j = 1; j <= f.total_mult_pts; ++j) {
        const double q = charge_of(j);
        for (int a = 0; a < 3; ++a) {
            s.tf_mchg[a] += q * EFMULT.mult_xyz[j][a];
            if (level >= 2) s.tf_mdip[a] += dipole_of(j)[a];
        }
    }
    const double g = 2 * M_PI * ewald_scale() / (3 * cell_volume());
    const std::vector<int> fp = first_points();
    double m[3];
    for (int a = 0; a < 3; ++a) m[a] = s.tf_mchg[a] + s.tf_mdip[a];
    t1 = g * dot(s.tf_mchg.data(), s.tf_mchg.data());
    if (level >= 2) {
        t2 = 2 * g * dot(s.tf_mchg.data(), s.tf_mdip.data());
        t3 = g * dot(s.tf_mdip.data(), s.tf_mdip.data());
    }
    for (int a = 0; a < 3; ++a) EWFLD.fld_tf_static[a] = -2 * g * m[a];
    if (igrad == 0) return;
    Turns frags;
    for (int fr = 1; fr <= f.nfrag; ++fr) {
        if (!frags.mine()) continue;
        const int first = fp[fr], last = fp[fr + 1] - 1;
        for (int j = first; j <= last; ++j) {
            const double q = charge_of(j);
            double gj[3], t[3] = {0, 0, 0};
            for (int a = 0; a < 3; ++a) gj[a] = 2 * g * q * m[a];
            if (level >= 2) {
                cross(dipole_of(j).data(), m, t);
                for (double& x : t) x *= 2 * g;
            }
            add_point_gradient(fr, EFMULT.mult_xyz[j].data(), gj, t);
        }
    }
}

namespace {

// First polarisable point of every fragment, 1..nfrag+1.
std::vector<int> pol_points() {
    const Frginf& f = FRGINF;
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_pol_pts[i];
    return first;
}

void clear_field(std::vector<std::array<double, 3>>& v) { v.assign(FRGINF.total_pol_pts + 1, {0, 0, 0}); }

// The long-range (erf) parts of 1/r: the field of a unit charge is b1 d, that of a dipole
// T(d) mu = d (d.mu) b2 - mu b1.
struct LongRange {
    double b1, b2;
};
LongRange long_range(double r2) {
    const double b = EWALD.beta, r = std::sqrt(r2), x = std::exp(-b * b * r2);
    const double b1 = (std::erf(b * r) - 2 * b * r / kSqrtPi * x) / (r2 * r);
    return {b1, 3 * b1 / r2 - 4 * b * b * b * x / (kSqrtPi * r2)};
}

// A polarisable point on a point of its own fragment leaves the excluded field undefined.
[[noreturn]] void own_point_stop(int fr, int i, const char* what, const Word8& other, int j) {
    if (PAR.maswrk)
        fwrite(6,
               "(/,1X,'*** ERROR *** POLARIZABLE POINT ',A8,' (',I5,') OF FRAGMENT',I5,' (',A,') LIES ON ',A,"
               "' POINT ',A8,' (',I5,') OF THE SAME FRAGMENT:',/,1X,'ITS EWALD EXCLUSION FIELD IS UNDEFINED.')",
               EFPPAR.pol_name[i], i, fr, FRAGMT.potential_name[fr].trimmed(), std::string(what), other, j);
    abrt();
}

void sum_field(int tag, std::vector<std::array<double, 3>>& v) {
    if (PAR.goparr() && PAR.nproc > 1 && FRGINF.total_pol_pts > 0)
        pxj_gsumf(tag, v[1].data(), 3 * int64_t(FRGINF.total_pol_pts));
}

}  // namespace

void ewald_loop_width(int lanes) { g_width = lanes; }

bool ewald_pol_on() { return EWALD.ifewld != 0 && EWALD.ewldpl != 0 && EWALD.level >= 2; }

void excl_field() {
    Ewfld& w = EWFLD;
    clear_field(w.fld_excl_static);
    if (EWALD.level < 2) return;
    const std::vector<int> fp = first_points(), pp = pol_points();
    // Each process makes its share of the fragments (the sum adds the others' zeros); all of
    // them look for a point on a point, so that the master names it.
    Turns turns;
    for (int fr = 1; fr <= FRGINF.nfrag; ++fr) {
        const bool mine = turns.mine();
        for (int i = pp[fr]; i < pp[fr + 1]; ++i)
            for (int j = fp[fr]; j < fp[fr + 1]; ++j) {
                const bool qj = DOMULT.mult_has_charge[j] != 0 && charge_of(j) != 0;
                const double* m = dipole_of(j).data();
                const bool mj = DOMULT.mult_has_dipole[j] != 0 && dot(m, m) != 0;
                // A point that carries nothing has nothing to exclude, wherever it lies.
                if (!qj && !mj) continue;
                double d[3];
                for (int a = 0; a < 3; ++a) d[a] = EFPPAR.pol_xyz[i][a] - EFMULT.mult_xyz[j][a];
                const double r2 = dot(d, d);
                if (r2 < 1.0e-12) own_point_stop(fr, i, "MULTIPOLE", EFMULT.mult_name[j], j);
                if (!mine) continue;
                const LongRange l = long_range(r2);
                auto& f = w.fld_excl_static[i];
                if (qj) {
                    const double q = charge_of(j);
                    for (int a = 0; a < 3; ++a) f[a] -= q * l.b1 * d[a];
                }
                if (mj) {
                    const double dm = dot(d, m);
                    for (int a = 0; a < 3; ++a) f[a] -= d[a] * dm * l.b2 - m[a] * l.b1;
                }
            }
    }
    sum_field(1933, w.fld_excl_static);
}

void recipr_field() {
    Ewfld& w = EWFLD;
    clear_field(w.fld_rec_static);
    if (EWALD.level < 2) return;
    const Ewald2& s = EWALD2;
    Phases ph(EWALD.kmax);
    Turns turns;
    if (lanes()) {
        const int nk = EWALD.nkvec;
        const std::vector<KRun> runs = k_runs();
        std::vector<double> kx(nk);
        for (int m = 0; m < nk; ++m) kx[m] = EWALD1.kvec[m][0];
        std::vector<Phases> bp(4, Phases(EWALD.kmax));
        LanePhases lp(EWALD.kmax);
        int pts[4], nb = 0;
        auto flush = [&] {
            if (nb == 0) return;
            lp.fill(bp.data(), nb);
            double e[12];
            recipr_field_avx2(runs, lp, kx.data(), EWALD1.kweight.data(), s.chg_cos.data(), s.chg_sin.data(),
                              s.dip_cos.data(), s.dip_sin.data(), e);
            for (int b = 0; b < nb; ++b)
                for (int a = 0; a < 3; ++a) w.fld_rec_static[pts[b]][a] = -2 * e[4 * a + b];
            nb = 0;
        };
        for (int p = 1; p <= FRGINF.total_pol_pts; ++p) {
            if (!turns.mine()) continue;
            bp[nb].at(EFPPAR.pol_xyz[p].data());
            pts[nb] = p;
            if (++nb == 4) flush();
        }
        flush();
        sum_field(1927, w.fld_rec_static);
        return;
    }
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p) {
        if (!turns.mine()) continue;
        ph.at(EFPPAR.pol_xyz[p].data());
        double e[3] = {0, 0, 0};
        for (int m = 0; m < EWALD.nkvec; ++m) {
            double c, sn;
            ph.of(m, c, sn);
            const double h = EWALD1.kweight[m] * ((s.chg_sin[m] * c - s.chg_cos[m] * sn) + (s.dip_cos[m] * c + s.dip_sin[m] * sn));
            for (int a = 0; a < 3; ++a) e[a] += h * EWALD1.kvec[m][a];
        }
        for (int a = 0; a < 3; ++a) w.fld_rec_static[p][a] = -2 * e[a];
    }
    sum_field(1927, w.fld_rec_static);
}

namespace {

// One run of vectors: the sums of (k.mu) exp(i k.r) of one point into cm + i sm (and the
// conjugate set into ct + i st), the phases being (cyz + i syz) times the powers along x.
[[gnu::target_clones("avx2", "default")]] void run_sums(int n, double cyz, double syz, const double* __restrict cx,
                                                         const double* __restrict sx, const double* __restrict kx,
                                                         double mx, double pm, double tx, double pt,
                                                         double* __restrict cm, double* __restrict sm,
                                                         double* __restrict ct, double* __restrict st) {
    for (int t = 0; t < n; ++t) {
        const double c = cyz * cx[t] - syz * sx[t], sn = syz * cx[t] + cyz * sx[t];
        const double km = kx[t] * mx + pm, kt = kx[t] * tx + pt;
        cm[t] += km * c;
        sm[t] += km * sn;
        ct[t] += kt * c;
        st[t] += kt * sn;
    }
}

// One run of vectors seen from one point: sum of w (cm c + sm s), its kx moment, and the same
// for the conjugate set, into out[0..3]; s holds cm, sm, ct, st.
[[gnu::target_clones("avx2", "default")]] void run_field(int n, double cyz, double syz, const double* __restrict cx,
                                                          const double* __restrict sx, const double* __restrict w,
                                                          const double* __restrict wkx, const double* const* s,
                                                          int m0, double* out) {
    const double *cm = s[0] + m0, *sm = s[1] + m0, *ct = s[2] + m0, *st = s[3] + m0;
    double h = 0, hx = 0, ht = 0, htx = 0;
    for (int t = 0; t < n; ++t) {
        const double c = cyz * cx[t] - syz * sx[t], sn = syz * cx[t] + cyz * sx[t];
        const double a = cm[t] * c + sm[t] * sn, b = ct[t] * c + st[t] * sn;
        h += w[t] * a;
        hx += a * wkx[t];
        ht += w[t] * b;
        htx += b * wkx[t];
    }
    out[0] = h, out[1] = hx, out[2] = ht, out[3] = htx;
}

}  // namespace

namespace {

// The phases of polarisable point p, from its nine words of first_powers in tcs where that
// table is given.
void phases_at(Phases& ph, int p, const double* tcs) {
    if (tcs) ph.from(tcs + 9 * size_t(p));
    else ph.at(EFPPAR.pol_xyz[p].data());
}

// Adds (k.mu) exp(ikr) and (k.mu~) exp(ikr) of the n listed points, dipole sets mu and mt (three
// per listed point), into cm + i sm and ct + i st, point after point; tcs: as phases_at.
void dipole_sums(const std::vector<KRun>& runs, const std::vector<double>& kx, int n, const int* pts,
                 const double* mu, const double* mt, double* cm, double* sm, double* ct, double* st,
                 const double* tcs = nullptr) {
    const int K = EWALD.kmax;
    if (lanes8()) {
        std::vector<Phases> bp(8, Phases(K));
        const double *bmu[8], *bmt[8];
        for (int i0 = 0; i0 < n; i0 += 8) {
            const int nb = std::min(8, n - i0);
            for (int b = 0; b < nb; ++b) {
                phases_at(bp[b], pts[i0 + b], tcs);
                bmu[b] = mu + 3 * (i0 + b), bmt[b] = mt + 3 * (i0 + b);
            }
            // A last block of four or fewer (a group of four waters is 8 + 8 + 4 points) in the
            // four-point loop, unrolled for it.
            (nb <= 4 ? dipole_sums_avx2 : dipole_sums_avx512)(runs, nb, bp.data(), bmu, bmt, kx.data(), cm, sm, ct,
                                                              st);
        }
        return;
    }
    if (lanes()) {
        std::vector<Phases> bp(4, Phases(K));
        const double *bmu[4], *bmt[4];
        for (int i0 = 0; i0 < n; i0 += 4) {
            const int nb = std::min(4, n - i0);
            for (int b = 0; b < nb; ++b) {
                phases_at(bp[b], pts[i0 + b], tcs);
                bmu[b] = mu + 3 * (i0 + b), bmt[b] = mt + 3 * (i0 + b);
            }
            dipole_sums_avx2(runs, nb, bp.data(), bmu, bmt, kx.data(), cm, sm, ct, st);
        }
        return;
    }
    Phases ph(K);
    for (int i = 0; i < n; ++i) {
        phases_at(ph, pts[i], tcs);
        const double* u = mu + 3 * i;
        const double* v = mt + 3 * i;
        const double *cx = ph.c[0].data() + K, *sx = ph.s[0].data() + K;
        for (const KRun& r : runs) {
            const double cy = ph.c[1][r.ny + K], sy = ph.s[1][r.ny + K], cz = ph.c[2][r.nz + K], sz = ph.s[2][r.nz + K];
            const double cyz = cy * cz - sy * sz, syz = sy * cz + cy * sz;
            const double* k = EWALD1.kvec[r.m0].data();
            const double pm = k[1] * u[1] + k[2] * u[2], pt = k[1] * v[1] + k[2] * v[2];
            const int m0 = r.m0;
            run_sums(r.n, cyz, syz, cx + r.nx0, sx + r.nx0, kx.data() + m0, u[0], pm, v[0], pt, cm + m0, sm + m0,
                     ct + m0, st + m0);
        }
    }
}

// The field of the sums cm + i sm (and ct + i st), s holding cm, sm, ct, st, at the n listed
// points, three per point into f (and ft). wkx: weight times kx of each vector. By slices of the
// vectors: the field of slice c's runs alone into f[c] (and ft[c]), each point's phases made once
// (tcs: as phases_at).
void dipole_field(const std::vector<const std::vector<KRun>*>& slices, const std::vector<double>& wkx, int n,
                  const int* pts, const double* const* s, double* const* f, double* const* ft,
                  const double* tcs = nullptr) {
    const int K = EWALD.kmax;
    const double* w = EWALD1.kweight.data();
    const size_t ns = slices.size();
    if (lanes8()) {
        std::vector<Phases> bp(8, Phases(K));
        LanePhasesOf<8> lp(K);
        LanePhases lp4(K);
        for (int i0 = 0; i0 < n; i0 += 8) {
            const int nb = std::min(8, n - i0);
            for (int b = 0; b < nb; ++b) phases_at(bp[b], pts[i0 + b], tcs);
            // Four points or fewer fill the four lanes of AVX2, not half of eight.
            const int L = nb <= 4 ? 4 : 8;
            if (L == 4) lp4.fill(bp.data(), nb);
            else lp.fill(bp.data(), nb);
            for (size_t c = 0; c < ns; ++c) {
                double g[24], gt[24];
                if (L == 4) dipole_field_avx2(*slices[c], lp4, w, wkx.data(), s, g, gt);
                else dipole_field_avx512(*slices[c], lp, w, wkx.data(), s, g, gt);
                for (int b = 0; b < nb; ++b)
                    for (int a = 0; a < 3; ++a) {
                        f[c][3 * (i0 + b) + a] = -2 * g[L * a + b];
                        ft[c][3 * (i0 + b) + a] = -2 * gt[L * a + b];
                    }
            }
        }
        return;
    }
    if (lanes()) {
        std::vector<Phases> bp(4, Phases(K));
        LanePhases lp(K);
        for (int i0 = 0; i0 < n; i0 += 4) {
            const int nb = std::min(4, n - i0);
            for (int b = 0; b < nb; ++b) phases_at(bp[b], pts[i0 + b], tcs);
            lp.fill(bp.data(), nb);
            for (size_t c = 0; c < ns; ++c) {
                double g[12], gt[12];
                dipole_field_avx2(*slices[c], lp, w, wkx.data(), s, g, gt);
                for (int b = 0; b < nb; ++b)
                    for (int a = 0; a < 3; ++a) {
                        f[c][3 * (i0 + b) + a] = -2 * g[4 * a + b];
                        ft[c][3 * (i0 + b) + a] = -2 * gt[4 * a + b];
                    }
            }
        }
        return;
    }
    Phases ph(K);
    for (int i = 0; i < n; ++i) {
        phases_at(ph, pts[i], tcs);
        const double *cx = ph.c[0].data() + K, *sx = ph.s[0].data() + K;
        for (size_t c = 0; c < ns; ++c) {
            double e[3] = {0, 0, 0}, et[3] = {0, 0, 0};
            for (const KRun& r : *slices[c]) {
                const double cy = ph.c[1][r.ny + K], sy = ph.s[1][r.ny + K], cz = ph.c[2][r.nz + K],
                             sz = ph.s[2][r.nz + K];
                const double cyz = cy * cz - sy * sz, syz = sy * cz + cy * sz;
                double sums[4];
                run_field(r.n, cyz, syz, cx + r.nx0, sx + r.nx0, w + r.m0, wkx.data() + r.m0, s, r.m0, sums);
                const double h = sums[0], hx = sums[1], ht = sums[2], htx = sums[3];
                const double* k = EWALD1.kvec[r.m0].data();
                e[0] += hx, e[1] += h * k[1], e[2] += h * k[2];
                et[0] += htx, et[1] += ht * k[1], et[2] += ht * k[2];
            }
            for (int a = 0; a < 3; ++a) f[c][3 * i + a] = -2 * e[a], ft[c][3 * i + a] = -2 * et[a];
        }
    }
}

void dipole_field(const std::vector<KRun>& runs, const std::vector<double>& wkx, int n, const int* pts,
                  const double* const* s, double* f, double* ft) {
    dipole_field({&runs}, wkx, n, pts, s, &f, &ft);
}

// Weight times kx of each vector.
std::vector<double> weighted_kx() {
    std::vector<double> v(EWALD.nkvec);
    for (int m = 0; m < EWALD.nkvec; ++m) v[m] = EWALD1.kweight[m] * EWALD1.kvec[m][0];
    return v;
}

std::vector<double> kx_of_vectors() {
    std::vector<double> kx(EWALD.nkvec);
    for (int m = 0; m < EWALD.nkvec; ++m) kx[m] = EWALD1.kvec[m][0];
    return kx;
}

// This process's share of the polarisable points (all of them on one process).
std::vector<int> own_pol_points() {
    std::vector<int> pts;
    Turns turns;
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p)
        if (turns.mine()) pts.push_back(p);
    return pts;
}

// The dipoles of the listed points side by side (three per point, each set).
void gather_dipoles(const std::vector<int>& pts, std::vector<double>& mu, std::vector<double>& mt) {
    mu.resize(3 * pts.size()), mt.resize(3 * pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
        for (int a = 0; a < 3; ++a) {
            mu[3 * i + a] = EFPPAR.induced_dipole[pts[i]][a];
            mt[3 * i + a] = EFPPAR.induced_dipole_conj[pts[i]][a];
        }
}

}  // namespace

void recipr_iifld() {
    Ewfld& w = EWFLD;
    const int nk = EWALD.nkvec;
    const std::vector<KRun> runs = k_runs();
    const std::vector<double> kx = kx_of_vectors();
    // Per-vector sums of (k.mu) cos and sin, for each set.
    std::vector<double> cm(nk, 0.0), sm(nk, 0.0), ct(nk, 0.0), st(nk, 0.0);
    const bool parallel = PAR.goparr() && PAR.nproc > 1;
    const std::vector<int> pts = own_pol_points();
    std::vector<double> mu, mt;
    gather_dipoles(pts, mu, mt);
    const int n = int(pts.size());
    dipole_sums(runs, kx, n, pts.data(), mu.data(), mt.data(), cm.data(), sm.data(), ct.data(), st.data());
    if (parallel && nk > 0)
        sum_parts(1928, {cm.data(), sm.data(), ct.data(), st.data()}, nk);
    clear_field(w.fld_rec_mu);
    clear_field(w.fld_rec_mut);
    std::vector<double> f(3 * size_t(n)), ft(3 * size_t(n));
    const double* sums[4] = {cm.data(), sm.data(), ct.data(), st.data()};
    dipole_field(runs, weighted_kx(), n, pts.data(), sums, f.data(), ft.data());
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) w.fld_rec_mu[pts[i]][a] = f[3 * i + a], w.fld_rec_mut[pts[i]][a] = ft[3 * i + a];
    sum_field(1929, w.fld_rec_mu);
    sum_field(1930, w.fld_rec_mut);
}

void self_field() {
    Ewfld& w = EWFLD;
    for (auto* v : {&w.fld_self_mu, &w.fld_self_mut, &w.fld_excl_mu, &w.fld_excl_mut}) clear_field(*v);
    if (EWALD.level < 2) return;
    const double b = ewald_scale() * 4.0 / 3.0 * EWALD.beta * EWALD.beta * EWALD.beta / kSqrtPi;
    const std::vector<int> pp = pol_points();
    for (int fr = 1; fr <= FRGINF.nfrag; ++fr)
        for (int i = pp[fr]; i < pp[fr + 1]; ++i) {
            for (int a = 0; a < 3; ++a) {
                w.fld_self_mu[i][a] = b * EFPPAR.induced_dipole[i][a];
                w.fld_self_mut[i][a] = b * EFPPAR.induced_dipole_conj[i][a];
            }
            for (int j = pp[fr]; j < pp[fr + 1]; ++j) {
                if (j == i) continue;
                double d[3];
                for (int a = 0; a < 3; ++a) d[a] = EFPPAR.pol_xyz[i][a] - EFPPAR.pol_xyz[j][a];
                const double r2 = dot(d, d);
                if (r2 < 1.0e-12) own_point_stop(fr, i, "POLARIZABLE", EFPPAR.pol_name[j], j);
                const LongRange l = long_range(r2);
                const double* m = EFPPAR.induced_dipole[j].data();
                const double* mt = EFPPAR.induced_dipole_conj[j].data();
                const double dm = dot(d, m), dt = dot(d, mt);
                for (int a = 0; a < 3; ++a) {
                    w.fld_excl_mu[i][a] -= d[a] * dm * l.b2 - m[a] * l.b1;
                    w.fld_excl_mut[i][a] -= d[a] * dt * l.b2 - mt[a] * l.b1;
                }
            }
        }
}

void tinfoil_field() {
    Ewfld& w = EWFLD;
    w.fld_tf_mu = w.fld_tf_mut = {0, 0, 0};
    if (EWALD.tnfoil != 0) return;
    double m[3] = {0, 0, 0}, mt[3] = {0, 0, 0};
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p)
        for (int a = 0; a < 3; ++a) {
            m[a] += EFPPAR.induced_dipole[p][a];
            mt[a] += EFPPAR.induced_dipole_conj[p][a];
        }
    const double g = 2 * M_PI * ewald_scale() / (3 * cell_volume());
    for (int a = 0; a < 3; ++a) {
        w.fld_tf_mu[a] = -2 * g * m[a];
        w.fld_tf_mut[a] = -2 * g * mt[a];
    }
}

void ewald_static_field(double* efld) {
    recipr_field();
    // The excluded field turns with its fragment: made again at every geometry.
    excl_field();
    const Ewfld& w = EWFLD;
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p)
        for (int a = 0; a < 3; ++a)
            efld[3 * (p - 1) + a] += w.fld_rec_static[p][a] + w.fld_tf_static[a] + w.fld_excl_static[p][a];
}

// The field of the sweep's lattice sums at a point is summed over kSlices slices of the vectors
// (a power of two) in a fixed tree: each process makes the field of a run of slices, and whatever
// the process count, the same sums are added in the same order, so the dipoles come out bit for
// bit those of one process.
constexpr int kSlices = 32;
// A process's shared slot: its tree nodes at a group's points (for 1000 waters some 2300 words on
// eight processes, at most 9300 on three); a larger share goes by sockets.
constexpr size_t kWindowWords = size_t(1) << 14;

struct EwaldDipoleSweep::State {
    std::vector<std::vector<KRun>> slice_runs;  // the runs of each slice
    std::vector<KRun> runs;               // this process's slices' runs
    std::vector<double> kx, wkx;
    std::vector<int> first;               // first polarisable point of each fragment
    std::vector<double> sums;             // cm, sm, ct, st side by side, this process's vectors
    double m[6] = {};                     // sum of mu and mu~ over all points
    // erf parts of each fragment's own pairs, in field order, made when its group first meets it
    // (a process meets its own fragments alone).
    std::vector<std::vector<LongRange>> own;
    std::vector<char> own_made;
    bool parallel = false;
    int np = 1, me = 0;
    std::vector<int32_t> blocks;          // first and last fragment of every process; empty: not in rank order
    std::vector<std::vector<std::pair<int, int>>> cover;  // every process's tree nodes (first slice, count)
    const double* parts[4];
    std::vector<int> group, pts;          // the current group of fragments and their points
    std::vector<int> at;                  // first field word of each fragment of the group
    std::vector<double> fm, ft, old, oldt;  // its fields and its dipoles at its start
    std::vector<double> sf;               // this process's slices' fields of the group, 6 words a point each
    std::vector<double> tcs;              // every point's first_powers (the points stay put)
    std::unique_ptr<NodeWindow> window;   // the processes' shared slots, where they share a machine
    bool mine(int fr) const { return !parallel || (fr >= EFPAR.first && fr <= EFPAR.last); }
    int slice_lo(int r) const { return int(int64_t(kSlices) * r / np); }
    // The sum of this process's slices lo.. lo + len - 1 in the tree, at points pa..pb - 1: their
    // field words, then their conjugate words.
    std::vector<double> node_sum(int lo, int len, int pa, int pb) const;
    void sum_fields();
};

// The largest aligned nodes of the tree over slices 0..kSlices - 1 that cover a..b - 1.
void tree_cover(int lo, int len, int a, int b, std::vector<std::pair<int, int>>& out) {
    if (b <= lo || lo + len <= a) return;
    if (a <= lo && lo + len <= b) {
        out.push_back({lo, len});
        return;
    }
    tree_cover(lo, len / 2, a, b, out);
    tree_cover(lo + len / 2, len / 2, a, b, out);
}

std::vector<double> EwaldDipoleSweep::State::node_sum(int lo, int len, int pa, int pb) const {
    const size_t n = pts.size(), c = size_t(pb - pa);
    if (len == 1) {
        const double* v = sf.data() + size_t(lo - slice_lo(me)) * 6 * n;
        std::vector<double> out(6 * c);
        std::copy_n(v + 3 * size_t(pa), 3 * c, out.begin());
        std::copy_n(v + 3 * n + 3 * size_t(pa), 3 * c, out.begin() + int64_t(3 * c));
        return out;
    }
    std::vector<double> left = node_sum(lo, len / 2, pa, pb);
    const std::vector<double> right = node_sum(lo + len / 2, len / 2, pa, pb);
    for (size_t x = 0; x < left.size(); ++x) left[x] += right[x];
    return left;
}

// The group's field at the points of this process's fragments (at every point on one process,
// or where the sum is global): each process's tree nodes go to the owners of the points, where
// the tree is summed to its root. Straight to each owner (a few hundred words each), or by a
// global sum of every node in its own place where the blocks are not in rank order or a share is
// too long to send unread.
void EwaldDipoleSweep::State::sum_fields() {
    const int n = int(pts.size());
    std::vector<int> lo(size_t(np) + 1, n);  // the group's points of rank r: lo[r] to lo[r + 1]
    bool direct = parallel && !blocks.empty();
    if (direct) {
        size_t x = 0;
        for (int r = 0; r < np; ++r) {
            while (x < group.size() && group[x] < blocks[2 * size_t(r)]) ++x;
            lo[size_t(r)] = x < group.size() ? at[group[x]] / 3 : n;
        }
        for (int r = 0; r < np; ++r)
            for (int t = 0; t < np; ++t)
                direct = direct && 6 * cover[size_t(r)].size() * size_t(lo[size_t(t) + 1] - lo[size_t(t)]) <= 4096;
    }
    // Node values at points pa..pb - 1 by node, every process's nodes (or this one's alone).
    std::map<std::pair<int, int>, std::vector<double>> have;
    const int pa = direct ? lo[size_t(me)] : 0, pb = direct ? lo[size_t(me) + 1] : n;
    if (!direct && parallel) {
        size_t slots = 0;
        for (const auto& c : cover) slots += c.size();
        std::vector<double> all(slots * 6 * size_t(n), 0.0);
        size_t at0 = 0;
        for (int r = 0; r < np; ++r)
            for (const auto& [nlo, len] : cover[size_t(r)]) {
                if (r == me) {
                    const std::vector<double> v = node_sum(nlo, len, 0, n);
                    std::copy(v.begin(), v.end(), all.begin() + int64_t(at0));
                }
                at0 += 6 * size_t(n);
            }
        pxj_gsumf(1935, all.data(), int64_t(all.size()));
        at0 = 0;
        for (int r = 0; r < np; ++r)
            for (const auto& node : cover[size_t(r)]) {
                have[node].assign(all.begin() + int64_t(at0), all.begin() + int64_t(at0 + 6 * size_t(n)));
                at0 += 6 * size_t(n);
            }
    } else {
        for (const auto& [nlo, len] : cover[size_t(me)]) have[{nlo, len}] = node_sum(nlo, len, pa, pb);
        size_t most = 0;
        for (const auto& c : cover) most = std::max(most, c.size() * 6 * size_t(n));
        if (direct && window && most <= window->slot_words()) {
            // Every process's nodes at all the group's points in its slot; each owner reads its
            // points' part of them.
            double* out = window->next_slot();
            for (const auto& [nlo, len] : cover[size_t(me)]) {
                const std::vector<double> v = node_sum(nlo, len, 0, n);
                out = std::copy(v.begin(), v.end(), out);
            }
            window->share();
            const size_t c = size_t(pb - pa);
            for (int k = 1; k < np && c > 0; ++k) {
                const int from = (me - k + np) % np;
                const double* in = window->of(from);
                for (const auto& node : cover[size_t(from)]) {
                    std::vector<double>& v = have[node];
                    v.assign(in + 3 * size_t(pa), in + 3 * size_t(pb));
                    v.insert(v.end(), in + 3 * size_t(n) + 3 * size_t(pa), in + 3 * size_t(n) + 3 * size_t(pb));
                    in += 6 * size_t(n);
                }
            }
        } else if (direct) {
            for (int k = 1; k < np; ++k) {
                const int to = (me + k) % np, c = lo[size_t(to) + 1] - lo[size_t(to)];
                if (c == 0 || cover[size_t(me)].empty()) continue;
                std::vector<double> buf;
                for (const auto& [nlo, len] : cover[size_t(me)]) {
                    const std::vector<double> v = node_sum(nlo, len, lo[size_t(to)], lo[size_t(to) + 1]);
                    buf.insert(buf.end(), v.begin(), v.end());
                }
                pxj_send(buf.data(), 8 * int64_t(buf.size()), to);
            }
            const size_t c = size_t(pb - pa);
            for (int k = 1; k < np && c > 0; ++k) {
                const int from = (me - k + np) % np;
                const auto& nodes = cover[size_t(from)];
                if (nodes.empty()) continue;
                std::vector<double> buf(nodes.size() * 6 * c);
                pxj_recv(buf.data(), 8 * int64_t(buf.size()), from);
                for (size_t x = 0; x < nodes.size(); ++x)
                    have[nodes[x]].assign(buf.begin() + int64_t(x * 6 * c), buf.begin() + int64_t((x + 1) * 6 * c));
            }
        }
    }
    if (pb == pa) return;
    // The root from the nodes, the tree's order whoever made them.
    const std::function<std::vector<double>(int, int)> root = [&](int nlo, int len) {
        const auto it = have.find({nlo, len});
        if (it != have.end()) return it->second;
        std::vector<double> left = root(nlo, len / 2);
        const std::vector<double> right = root(nlo + len / 2, len / 2);
        for (size_t x = 0; x < left.size(); ++x) left[x] += right[x];
        return left;
    };
    const std::vector<double> v = root(0, kSlices);
    const size_t c = size_t(pb - pa);
    std::copy_n(v.begin(), 3 * c, fm.begin() + 3 * int64_t(pa));
    std::copy_n(v.begin() + int64_t(3 * c), 3 * c, ft.begin() + 3 * int64_t(pa));
}

EwaldDipoleSweep::EwaldDipoleSweep(bool shared_memory) : s_(std::make_unique<State>()) {
    State& z = *s_;
    const int nk = EWALD.nkvec, nf = FRGINF.nfrag;
    z.kx = kx_of_vectors();
    z.wkx = weighted_kx();
    z.first = pol_points();
    z.parallel = PAR.goparr() && PAR.nproc > 1;
    if (z.parallel) pxj_nproc(z.np, z.me);
    z.parallel = z.np > 1;
    // The slices: the runs that start in each kSlices-th of the vectors; this process's run of
    // slices and every process's nodes of the tree.
    z.slice_runs.assign(kSlices, {});
    for (const KRun& r : k_runs()) z.slice_runs[size_t(int64_t(r.m0) * kSlices / nk)].push_back(r);
    for (int c = z.slice_lo(z.me); c < z.slice_lo(z.me + 1); ++c)
        z.runs.insert(z.runs.end(), z.slice_runs[size_t(c)].begin(), z.slice_runs[size_t(c)].end());
    z.cover.assign(size_t(z.np), {});
    for (int r = 0; r < z.np; ++r) tree_cover(0, kSlices, z.slice_lo(r), z.slice_lo(r + 1), z.cover[size_t(r)]);
    if (z.parallel) {
        std::vector<int32_t> blocks(2 * size_t(z.np), 0);
        blocks[2 * size_t(z.me)] = EFPAR.first;
        blocks[2 * size_t(z.me) + 1] = EFPAR.last;
        pxj_gsumi(1934, blocks.data(), int64_t(blocks.size()));
        int next = 1;
        for (int r = 0; r < z.np && next > 0; ++r)
            next = blocks[2 * size_t(r)] == next && blocks[2 * size_t(r) + 1] >= next - 1 ? blocks[2 * size_t(r) + 1] + 1 : 0;
        if (next == nf + 1) z.blocks = blocks;
        if (shared_memory && !z.blocks.empty()) {
            z.window = std::make_unique<NodeWindow>(kWindowWords);
            if (!z.window->ok()) z.window.reset();
        }
    }
    z.sums.assign(4 * size_t(nk), 0.0);
    for (int c = 0; c < 4; ++c) z.parts[c] = z.sums.data() + size_t(c) * nk;
    z.tcs.assign(9 * (size_t(FRGINF.total_pol_pts) + 1), 0.0);
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p) Phases::first_powers(EFPPAR.pol_xyz[p].data(), z.tcs.data() + 9 * size_t(p));
    double* cm = z.sums.data();
    // Dipoles that start at zero (every process holds them all, so all decide alike) have no sums.
    bool any = false;
    for (int p = 1; p <= FRGINF.total_pol_pts && !any; ++p)
        for (int a = 0; a < 3; ++a) any = any || EFPPAR.induced_dipole[p][a] != 0 || EFPPAR.induced_dipole_conj[p][a] != 0;
    if (any) {
        std::vector<int> pts;
        for (int p = 1; p <= FRGINF.total_pol_pts; ++p) pts.push_back(p);
        std::vector<double> mu, mt;
        gather_dipoles(pts, mu, mt);
        dipole_sums(z.runs, z.kx, int(pts.size()), pts.data(), mu.data(), mt.data(), cm, cm + nk, cm + 2 * nk,
                    cm + 3 * nk, z.tcs.data());
    }
    for (int p = 1; p <= FRGINF.total_pol_pts; ++p)
        for (int a = 0; a < 3; ++a) {
            z.m[a] += EFPPAR.induced_dipole[p][a];
            z.m[3 + a] += EFPPAR.induced_dipole_conj[p][a];
        }
    z.own.assign(nf + 2, {});
    z.own_made.assign(nf + 2, 0);
    // Every process looks for a point on a point of its fragment, so that the master names it.
    for (int fr = 1; fr <= nf; ++fr)
        for (int i = z.first[fr]; i < z.first[fr + 1]; ++i)
            for (int j = z.first[fr]; j < z.first[fr + 1]; ++j) {
                if (j == i) continue;
                double d[3];
                for (int a = 0; a < 3; ++a) d[a] = EFPPAR.pol_xyz[i][a] - EFPPAR.pol_xyz[j][a];
                if (dot(d, d) < 1.0e-12) own_point_stop(fr, i, "POLARIZABLE", EFPPAR.pol_name[j], j);
            }
}

EwaldDipoleSweep::~EwaldDipoleSweep() = default;

int EwaldDipoleSweep::start_group(int f1, int flast) {
    int f2 = f1;
    while (f2 < flast && s_->first[f2 + 1] - s_->first[f1] < kGroupPoints) ++f2;
    std::vector<int> frags;
    for (int fr = f1; fr <= f2; ++fr) frags.push_back(fr);
    start_group(frags);
    return f2;
}

void EwaldDipoleSweep::start_group(const std::vector<int>& frags) {
    State& z = *s_;
    z.group = frags;
    z.pts.clear();
    if (z.at.empty()) z.at.assign(FRGINF.nfrag + 2, 0);
    for (int fr : frags) {
        z.at[fr] = 3 * int(z.pts.size());
        for (int i = z.first[fr]; i < z.first[fr + 1]; ++i) z.pts.push_back(i);
    }
    const int n = int(z.pts.size());
    z.fm.assign(3 * size_t(n), 0.0), z.ft.assign(3 * size_t(n), 0.0);
    z.old.resize(3 * size_t(n)), z.oldt.resize(3 * size_t(n));
    if (n == 0) return;
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            z.old[3 * i + a] = EFPPAR.induced_dipole[z.pts[i]][a];
            z.oldt[3 * i + a] = EFPPAR.induced_dipole_conj[z.pts[i]][a];
        }
    const int c0 = z.slice_lo(z.me), c1 = z.slice_lo(z.me + 1);
    z.sf.assign(size_t(c1 - c0) * 6 * size_t(n), 0.0);
    std::vector<const std::vector<KRun>*> slices;
    std::vector<double*> f, g;
    for (int c = c0; c < c1; ++c) {
        slices.push_back(&z.slice_runs[size_t(c)]);
        f.push_back(z.sf.data() + size_t(c - c0) * 6 * size_t(n));
        g.push_back(f.back() + 3 * size_t(n));
    }
    dipole_field(slices, z.wkx, n, z.pts.data(), z.parts, f.data(), g.data(), z.tcs.data());
    z.sum_fields();
    const double b = ewald_scale() * 4.0 / 3.0 * EWALD.beta * EWALD.beta * EWALD.beta / kSqrtPi;
    double tf[6] = {0, 0, 0, 0, 0, 0};
    if (EWALD.tnfoil == 0) {
        const double g = 2 * M_PI * ewald_scale() / (3 * cell_volume());
        for (int a = 0; a < 6; ++a) tf[a] = -2 * g * z.m[a];
    }
    for (int fr : frags) {
        if (!z.mine(fr)) continue;
        const int flo = z.first[fr], fhi = z.first[fr + 1];
        if (!z.own_made[fr]) {
            for (int i = flo; i < fhi; ++i)
                for (int j = flo; j < fhi; ++j) {
                    if (j == i) continue;
                    double d[3];
                    for (int a = 0; a < 3; ++a) d[a] = EFPPAR.pol_xyz[i][a] - EFPPAR.pol_xyz[j][a];
                    z.own[fr].push_back(long_range(dot(d, d)));
                }
            z.own_made[fr] = 1;
        }
        size_t at = 0;
        for (int i = flo; i < fhi; ++i) {
            double ex[3] = {0, 0, 0}, et[3] = {0, 0, 0};
            for (int j = flo; j < fhi; ++j) {
                if (j == i) continue;
                const LongRange& l = z.own[fr][at++];
                double d[3];
                for (int a = 0; a < 3; ++a) d[a] = EFPPAR.pol_xyz[i][a] - EFPPAR.pol_xyz[j][a];
                const double* m = EFPPAR.induced_dipole[j].data();
                const double* mt = EFPPAR.induced_dipole_conj[j].data();
                const double dm = dot(d, m), dt = dot(d, mt);
                for (int a = 0; a < 3; ++a) {
                    ex[a] -= d[a] * dm * l.b2 - m[a] * l.b1;
                    et[a] -= d[a] * dt * l.b2 - mt[a] * l.b1;
                }
            }
            double* f = z.fm.data() + z.at[fr] + 3 * (i - flo);
            double* g = z.ft.data() + z.at[fr] + 3 * (i - flo);
            for (int a = 0; a < 3; ++a) {
                f[a] = f[a] + b * EFPPAR.induced_dipole[i][a] + ex[a] + tf[a];
                g[a] = g[a] + b * EFPPAR.induced_dipole_conj[i][a] + et[a] + tf[3 + a];
            }
        }
    }
}

void EwaldDipoleSweep::add_field(int fi, double* fm, double* ft) const {
    const State& z = *s_;
    const int off = z.at[fi], n = 3 * (z.first[fi + 1] - z.first[fi]);
    for (int c = 0; c < n; ++c) {
        fm[c] += z.fm[off + c];
        ft[c] += z.ft[off + c];
    }
}

void EwaldDipoleSweep::moved() {
    State& z = *s_;
    const int nk = EWALD.nkvec, n = int(z.pts.size());
    if (n == 0) return;
    std::vector<double> du(3 * size_t(n)), dt(3 * size_t(n));
    for (int i = 0; i < n; ++i) {
        for (int a = 0; a < 3; ++a) {
            du[3 * i + a] = EFPPAR.induced_dipole[z.pts[i]][a] - z.old[3 * i + a];
            dt[3 * i + a] = EFPPAR.induced_dipole_conj[z.pts[i]][a] - z.oldt[3 * i + a];
            z.m[a] += du[3 * i + a], z.m[3 + a] += dt[3 * i + a];
        }
    }
    double* c = z.sums.data();
    dipole_sums(z.runs, z.kx, n, z.pts.data(), du.data(), dt.data(), c, c + nk, c + 2 * nk, c + 3 * nk, z.tcs.data());
}

void ewald_pol_gradient(bool second) {
    const Frginf& f = FRGINF;
    const int nk = EWALD.nkvec, npol = f.total_pol_pts, K = EWALD.kmax;
    const Ewald2& s = EWALD2;
    const std::vector<int> fp = first_points(), pp = pol_points();
    // The second pass of FRAGTYP=MP2 fragments: each fragment's last point carries the dipoles,
    // which meet the static multipoles' lattice sums but not each other's.
    std::vector<char> carries(npol + 1, 1);
    if (second)
        for (int fr = 1; fr <= f.nfrag; ++fr)
            for (int p = pp[fr]; p < pp[fr + 1] - 1; ++p) carries[p] = 0;
    const auto& dip = second ? POL2.induced_dipole2 : EFPPAR.induced_dipole;
    const auto& dipt = second ? POL2.induced_dipole2_conj : EFPPAR.induced_dipole_conj;
    auto mbar = [&](int p, double* m) {
        for (int a = 0; a < 3; ++a) m[a] = carries[p] ? 0.5 * (dip[p][a] + dipt[p][a]) : 0.0;
    };
    // Per-vector sums over the polarisable points: (k.mubar), (k.mu), (k.mu~) times cos and sin.
    std::vector<double> ac(nk, 0.0), as(nk, 0.0), cm(nk, 0.0), sm(nk, 0.0), ct(nk, 0.0), st(nk, 0.0);
    Phases ph(K);
    Turns turns;
    for (int p = 1; p <= npol; ++p) {
        if (!turns.mine()) continue;
        ph.at(EFPPAR.pol_xyz[p].data());
        double mb[3];
        mbar(p, mb);
        const double* mu = dip[p].data();
        const double* mt = dipt[p].data();
        for (int m = 0; m < nk; ++m) {
            double c, sn;
            ph.of(m, c, sn);
            const double* k = EWALD1.kvec[m].data();
            const double kb = dot(k, mb), km = dot(k, mu), kt = dot(k, mt);
            ac[m] += kb * c, as[m] += kb * sn;
            if (second) continue;
            cm[m] += km * c, sm[m] += km * sn;
            ct[m] += kt * c, st[m] += kt * sn;
        }
    }
    if (turns.parallel && nk > 0)
        sum_parts(1931, {ac.data(), as.data(), cm.data(), sm.data(), ct.data(), st.data()}, nk);
    const std::vector<int> pfrag = [&] {
        std::vector<int> of(npol + 1, 0);
        for (int fr = 1; fr <= f.nfrag; ++fr)
            for (int p = pp[fr]; p < pp[fr + 1]; ++p) of[p] = fr;
        return of;
    }();
    // The polarisable points moved with their dipoles held: the static multipoles' reciprocal
    // field and the induced dipoles' reciprocal coupling.
    const double none[3] = {0, 0, 0};
    Turns points;
    for (int p = 1; p <= npol; ++p) {
        if (!points.mine()) continue;
        ph.at(EFPPAR.pol_xyz[p].data());
        if (!carries[p]) continue;
        double mb[3];
        mbar(p, mb);
        const double* mu = dip[p].data();
        const double* mt = dipt[p].data();
        double g[3] = {0, 0, 0};
        for (int m = 0; m < nk; ++m) {
            double c, sn;
            ph.of(m, c, sn);
            const double* k = EWALD1.kvec[m].data();
            const double kb = dot(k, mb), km = dot(k, mu), kt = dot(k, mt);
            const double h = 2 * kb * ((s.dip_sin[m] - s.chg_cos[m]) * c - (s.chg_sin[m] + s.dip_cos[m]) * sn) +
                             kt * (sm[m] * c - cm[m] * sn) + km * (st[m] * c - ct[m] * sn);
            for (int a = 0; a < 3; ++a) g[a] += EWALD1.kweight[m] * h * k[a];
        }
        add_point_gradient(pfrag[p], EFPPAR.pol_xyz[p].data(), g, none);
    }
    // The static multipoles moved and turned in the field of the averaged induced dipoles:
    // reciprocal and surface parts.
    double mavg[3] = {0, 0, 0};
    for (int p = 1; p <= npol; ++p) {
        double mb[3];
        mbar(p, mb);
        for (int a = 0; a < 3; ++a) mavg[a] += mb[a];
    }
    const double gsurf = EWALD.tnfoil != 0 ? 0.0 : 2 * M_PI * ewald_scale() / (3 * cell_volume());
    Turns frags;
    for (int fr = 1; fr <= f.nfrag; ++fr) {
        if (!frags.mine()) continue;
        for (int j = fp[fr]; j < fp[fr + 1]; ++j) {
            const double q = DOMULT.mult_has_charge[j] != 0 ? charge_of(j) : 0.0;
            const bool dip = DOMULT.mult_has_dipole[j] != 0;
            const double* mj = dipole_of(j).data();
            ph.at(EFMULT.mult_xyz[j].data());
            double g[3] = {0, 0, 0}, t[3] = {0, 0, 0};
            for (int m = 0; m < nk; ++m) {
                double c, sn;
                ph.of(m, c, sn);
                const double* k = EWALD1.kvec[m].data();
                const double w = EWALD1.kweight[m];
                const double kd = dip ? dot(k, mj) : 0.0;
                const double h = q * (ac[m] * c + as[m] * sn) + kd * (as[m] * c - ac[m] * sn);
                for (int a = 0; a < 3; ++a) g[a] += 2 * w * h * k[a];
                if (dip) {
                    double mk[3];
                    cross(mj, k, mk);
                    const double r = 2 * w * (ac[m] * c + as[m] * sn);
                    for (int a = 0; a < 3; ++a) t[a] += r * mk[a];
                }
            }
            if (gsurf != 0) {
                for (int a = 0; a < 3; ++a) g[a] += 2 * gsurf * q * mavg[a];
                if (dip) {
                    double mt[3];
                    cross(mj, mavg, mt);
                    for (int a = 0; a < 3; ++a) t[a] += 2 * gsurf * mt[a];
                }
            }
            add_point_gradient(fr, EFMULT.mult_xyz[j].data(), g, t);
        }
    }
}

}  // namespace korvid
