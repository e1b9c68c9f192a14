// Terms between fragments: the multipole electrostatics in seven families (with the screening
// models of the fragment-fragment SCREEN sections), the first model's fitted repulsion and C6/C8
// dispersion, and the fragment centres of mass they are decided on.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/energy.h"
#include "core/format.h"
#include "core/records/efp.h"
#include "core/run.h"
#include "efp/dual.h"
#include "efp/efp.h"
#include "efp/efprec.h"
#include "efp/epen_t.h"
#include "efp/ewald.h"
#include "integrals/ecp_special.h"
#include "pxj/pxj.h"

namespace korvid {

void efcm() {
    const Frginf& f = FRGINF;
    Fgrad& g = FGRAD;
    int p = 0;
    for (int i = 1; i <= f.nfrag; ++i) {
        const int first = p + 1, last = p + f.n_mult_pts[i];
        p = last;
        double m = 0, c[3] = {0, 0, 0};
        for (int k = first; k <= last; ++k) {
            const double w = FRGMSS.mult_mass[k];
            m += w;
            for (int a = 0; a < 3; ++a) c[a] += w * EFMULT.mult_xyz[k][a];
        }
        // Points that are not atoms carry no mass; a fragment of such points alone has no centre.
        if (m == 0)
            efp_stop(fformat("(1X,'*** ERROR *** FRAGMENT',I5,' (',A,') HAS NO MASS: EVERY POINT OF ITS POTENTIAL HAS "
                             "MASS ZERO,',/,1X,'SO IT HAS NO CENTRE OF MASS TO MOVE OR TURN ABOUT.')",
                             {i, FRAGMT.potential_name[i].trimmed()}));
        g.efmass[i] = m;
        const double s = 1.0 / m;
        for (int a = 0; a < 3; ++a) g.efcent[i][a] = c[a] * s;
        double t[6] = {0, 0, 0, 0, 0, 0};
        for (int k = first; k <= last; ++k) {
            const double w = FRGMSS.mult_mass[k];
            const double dx = EFMULT.mult_xyz[k][0] - g.efcent[i][0], dy = EFMULT.mult_xyz[k][1] - g.efcent[i][1],
                         dz = EFMULT.mult_xyz[k][2] - g.efcent[i][2];
            t[0] += w * (dy * dy + dz * dz);
            t[1] -= w * dx * dy;
            t[2] += w * (dx * dx + dz * dz);
            t[3] -= w * dx * dz;
            t[4] -= w * dy * dz;
            t[5] += w * (dx * dx + dy * dy);
        }
        for (int a = 0; a < 6; ++a) g.efiner[i][a] = t[a];
    }
}

bool efp_pair(int i, int j, EfpPair& out) {
    const Efppbc& b = EFPPBC;
    const double box[3] = {b.box_x, b.box_y, b.box_z};
    const double cut[3] = {b.cut_x, b.cut_y, b.cut_z};
    double d2 = 0;
    for (int a = 0; a < 3; ++a) {
        const double d = FGRAD.efcent[i][a] - FGRAD.efcent[j][a];
        double s = 0;
        if (box[a] != 0) {
            const double t = d / box[a];
            s = t >= 0 ? box[a] * std::floor(t + 0.5) : -box[a] * std::floor(0.5 - t);
        }
        out.shift[a] = s;
        out.d[a] = d - s;
        if (std::fabs(out.d[a]) > cut[a]) return false;
        d2 += out.d[a] * out.d[a];
    }
    if (d2 > b.rcut_sq) return false;
    out.s = 1;
    out.ds = 0;
    const bool on = b.swr1 <= 1.0e12 && b.swr2 <= 1.0e12;
    if (!on) return true;
    if (d2 > b.swr2 * b.swr2) return false;
    if (d2 <= b.swr1 * b.swr1) return true;
    const double r = std::sqrt(d2);
    if (b.iswf == 1) {
        const double w = b.swr2 * b.swr2 - b.swr1 * b.swr1, u = (d2 - b.swr1 * b.swr1) / w;
        out.s = 1 - 10 * u * u * u + 15 * u * u * u * u - 6 * u * u * u * u * u;
        out.ds = 2 * r * (-30 * u * u + 60 * u * u * u - 30 * u * u * u * u) / w;
    } else if (b.iswf == 2) {
        const double k = M_PI / (b.swr2 - b.swr1), w = k * (r - b.swr1);
        out.s = (1 + std::cos(w)) / 2;
        out.ds = -std::sin(w) / 2 * k;
    }
    return true;
}

bool efp_takes(int i, int j) { return i != j && (((i + j) % 2 == 1) == (j < i)); }

EfpFragmentRuns::EfpFragmentRuns() {
    const int nfrag = FRGINF.nfrag, nproc = PAR.nproc;
    // Some sixteen runs a process: the run that ends last is short, and the requests (one a
    // run, a round trip to the master's data server) cost little against a run's pairs, whose
    // work grows with the number of fragments. Fewer fragments keep the fixed blocks.
    shared_ = PAR.goparr() && nproc > 1 && nfrag >= 16 * nproc;
    if (!shared_) {
        at_ = EFPAR.first, last_ = EFPAR.last;
        return;
    }
    length_ = std::max(1, nfrag / (16 * nproc));
    count_ = (nfrag + length_ - 1) / length_;
    pxj_dlbreset();
    pxj_dlbnext(task_);
}

EfpFragmentRuns::~EfpFragmentRuns() {
    if (shared_) pxj_dlbreset();
}

bool EfpFragmentRuns::next(int& fragment) {
    if (at_ > last_) {
        if (!shared_ || task_ >= count_) return false;
        at_ = 1 + int(task_) * length_;
        last_ = std::min(FRGINF.nfrag, at_ + length_ - 1);
        pxj_dlbnext(task_);
    }
    fragment = at_++;
    return true;
}

namespace {

// Traceless quadrupole (XX YY ZZ XY XZ YZ) and octupole (XXX YYY ZZZ XXY XXZ XYY YYZ XZZ YZZ XYZ)
// of the plain moments.
void traceless_quad(const std::array<double, 6>& q, double* t) {
    const double tr = q[0] + q[1] + q[2];
    for (int a = 0; a < 3; ++a) t[a] = (3 * q[a] - tr) / 2;
    for (int a = 3; a < 6; ++a) t[a] = 1.5 * q[a];
}

void traceless_oct(const std::array<double, 10>& o, double* w) {
    const double tx = (o[0] + o[5] + o[7]) / 2, ty = (o[3] + o[1] + o[8]) / 2, tz = (o[4] + o[6] + o[2]) / 2;
    w[0] = 2.5 * o[0] - 3 * tx;
    w[1] = 2.5 * o[1] - 3 * ty;
    w[2] = 2.5 * o[2] - 3 * tz;
    w[3] = 2.5 * o[3] - ty;  // XXY
    w[4] = 2.5 * o[4] - tz;  // XXZ
    w[5] = 2.5 * o[5] - tx;  // XYY
    w[6] = 2.5 * o[6] - tz;  // YYZ
    w[7] = 2.5 * o[7] - tx;  // XZZ
    w[8] = 2.5 * o[8] - ty;  // YZZ
    w[9] = 2.5 * o[9];
}

// The quadrupole component pairs (a, b) of the six stored components and their weight in a full
// double sum.
constexpr int QA[6] = {0, 1, 2, 0, 0, 1}, QB[6] = {0, 1, 2, 1, 2, 2};
constexpr double QC[6] = {1, 1, 1, 2, 2, 2};

struct Point {
    double x[3];
    double e, n, q;  // electronic, nuclear, total charge
    double a, c;     // screening exponent and coefficient
    double mu[3];
    double th[6];
    double om[10];
    bool dip, quad, oct;
};

Point point(int k) {
    const Efmult& m = EFMULT;
    const Domult& d = DOMULT;
    Point p{};
    for (int a = 0; a < 3; ++a) p.x[a] = m.mult_xyz[k][a];
    p.e = m.mult_charge[k][0];
    p.n = m.mult_charge[k][1];
    p.q = p.e + p.n;
    p.a = m.screen2_bmult[k];
    p.c = m.screen2_amult[k];
    p.dip = d.mult_has_dipole[k] != 0;
    p.quad = d.mult_has_quad[k] != 0;
    p.oct = d.mult_has_oct[k] != 0;
    for (int a = 0; a < 3; ++a) p.mu[a] = p.dip ? m.mult_dipole[k][a] : 0.0;
    if (p.quad) traceless_quad(m.mult_quad[k], p.th);
    if (p.oct) traceless_oct(m.mult_oct[k], p.om);
    return p;
}

// The moments of a point in the number type of the pair term.
template <class T>
struct Moments {
    T mu[3], th[6], om[10];
};

template <class T>
Moments<T> moments_of(const Point& p) {
    Moments<T> m;
    for (int a = 0; a < 3; ++a) m.mu[a] = p.mu[a];
    for (int a = 0; a < 6; ++a) m.th[a] = p.th[a];
    for (int a = 0; a < 10; ++a) m.om[a] = p.om[a];
    return m;
}

template <class T>
T dot3(const T* a, const T* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Theta r of a traceless quadrupole.
template <class T>
void theta_r(const T* t, const T* r, T* v) {
    v[0] = t[0] * r[0] + t[3] * r[1] + t[4] * r[2];
    v[1] = t[3] * r[0] + t[1] * r[1] + t[5] * r[2];
    v[2] = t[4] * r[0] + t[5] * r[1] + t[2] * r[2];
}

// Sum over the octupole components of Omega U (the charge-octupole term).
template <class T>
T oct_sum(const T* w, const T* r, const T& r2, const T& i7) {
    const T &x = r[0], &y = r[1], &z = r[2];
    auto uaaa = [&](const T& a) { return 3.0 * (3.0 * r2 * a - 5.0 * a * a * a) * i7; };
    auto uaab = [&](const T& a, const T& b) { return 3.0 * (r2 * b - 5.0 * a * a * b) * i7; };
    T s = w[0] * uaaa(x) + w[1] * uaaa(y) + w[2] * uaaa(z);
    s += 3.0 * (w[3] * uaab(x, y) + w[4] * uaab(x, z) + w[5] * uaab(y, x) + w[6] * uaab(y, z) + w[7] * uaab(z, x) +
                w[8] * uaab(z, y));
    s += 6.0 * w[9] * (-15.0 * x * y * z * i7);
    return s;
}

enum Sum { CC, CCS, CD, CDS, DD, CQ, CQS, CO, DQ, QQ, NSUM };

constexpr double kFar = 60.0;

inline double erf_of(double x) { return errf(x); }
template <int N>
Dual<N> erf_of(const Dual<N>& x) {
    return chain(x, errf(x.v), 2.0 / std::sqrt(M_PI) * std::exp(-x.v * x.v));
}
inline double erfc_of(double x) { return std::erfc(x); }
template <int N>
Dual<N> erfc_of(const Dual<N>& x) {
    return chain(x, std::erfc(x.v), -2.0 / std::sqrt(M_PI) * std::exp(-x.v * x.v));
}

// The real-space Ewald sum: the order of the families it covers (0: none) and beta.
struct EwaldReal {
    int level = 0;
    double beta = 0;
};

// Whether pair sum s is covered by the Ewald sum (added unswitched) at that level. The
// charge-penetration parts are short-range pair corrections that no lattice sum replaces: they
// keep the switching, or the energy would jump where a pair leaves the switching range.
bool ewald_covered(int s, int level) {
    if (level >= 1 && s == CC) return true;
    if (level >= 2 && (s == CD || s == DD)) return true;
    return level >= 3 && s == CQ;
}

// The ten pair sums of one point pair, r = R_k - R_l - shift.
template <class T>
void pair_terms(const T* r, const Point& pk, const Moments<T>& mk_, const Point& pl, const Moments<T>& ml_, int model,
                double scroff, const EwaldReal& ew, T* ps) {
    using std::exp;
    using std::sqrt;
    const T r2 = dot3(r, r), rr = sqrt(r2);
    const T r3 = r2 * rr, r5 = r3 * r2, r7 = r5 * r2;
    // Reciprocal powers: one division for the pair.
    const T i1 = 1.0 / rr, i2 = i1 * i1, i3 = i2 * i1, i5 = i3 * i2, i7 = i5 * i2, i9 = i7 * i2;
    const double r2v = value(r2), rrv = value(rr);
    // Damping factors of this pair (all zero where the model leaves it bare).
    bool gauss = false, expo = false, higher = false;
    T gk = 0.0, gl = 0.0;
    T fcc = 0.0, gccl = 0.0, gcck = 0.0, fcd = 0.0, gcdl = 0.0, gcdk = 0.0;
    T h = 0.0, hl = 0.0, hk = 0.0, fq = 0.0, fo = 0.0;
    // Gaussians below e^-60 of their coefficient are left out (far pairs).
    bool cross = false;
    if (model == 1 && rrv <= scroff) {
        const bool nk = pk.a != 0 && pk.c != 0 && pk.a * r2v < kFar;
        const bool nl = pl.a != 0 && pl.c != 0 && pl.a * r2v < kFar;
        cross = pk.c * pl.c != 0 && pk.a * pl.a / (pk.a + pl.a) * r2v < kFar;
        gauss = nk || nl || cross;
        if (nk) gk = -pk.c * exp(-pk.a * r2);
        if (nl) gl = -pl.c * exp(-pl.a * r2);
    } else if (model >= 2 && rrv <= scroff && !(pk.c == 0 && pl.c == 0)) {
        expo = true;
        const double ak = pk.c == 0 ? 1.0e20 : pk.a, al = pl.c == 0 ? 1.0e20 : pl.a;
        const T p = ak * rr, q = al * rr;
        const double a2 = ak * ak, b2 = al * al, d = std::fabs(ak - al);
        epen_forms::chch(p, q, a2, b2, d, fcc, gccl, gcck);
        if (model == 3 || model == 5) {
            higher = true;
            epen_forms::chdip(p, q, a2, b2, d, fcd, gcdl, gcdk);
            T f3, g3l, g3k, o1, o2;
            epen_forms::chqu(p, q, a2, b2, d, r2, f3, g3l, g3k);
            epen_forms::choct(p, q, a2, b2, d, r7, fo, o1, o2);
            fq = f3;
            h = -f3 * i3;
            hl = -g3l * i3;
            hk = -g3k * i3;
        }
    }
    // Ewald screening of the families the lattice sum covers: erfc for the charges, its
    // derivatives for the dipoles and the charge-quadrupole term.
    T b0 = 1.0, w1 = 1.0, v1 = 0.0, w2 = 1.0, v2 = 0.0;
    if (ew.level > 0) {
        const T br = ew.beta * rr, x = exp(-(br * br));
        b0 = erfc_of(br);
        if (ew.level > 1) {
            w1 = b0 + (2.0 / std::sqrt(M_PI)) * br * x;
            v1 = (4.0 * ew.beta * ew.beta * ew.beta / std::sqrt(M_PI)) * x * i2;
        }
        if (ew.level > 2) w2 = w1, v2 = v1;
    }
    // Charge-charge.
    ps[CC] += pk.q * pl.q * b0 * i1;
    if (expo) ps[CCS] += (pk.e * pl.e * fcc + pk.n * pl.e * gccl + pk.e * pl.n * gcck) * i1;
    if (gauss) {
        ps[CCS] += ((gk + gl) * pk.e * pl.e + pk.n * pl.e * gl + pk.e * pl.n * gk) * i1;
        if (cross) {
            const double s = pk.a + pl.a;
            ps[CCS] += pk.e * pl.e * pk.c * pl.c *
                       (exp(-pk.a * pl.a * r2 / s) * std::sqrt(M_PI / (s * s * s)) * pk.a * pl.a *
                            (1.0 - erf_of(rr * (pk.a / std::sqrt(s))) - erf_of(rr * (pl.a / std::sqrt(s)))) +
                        (pk.a * exp(-pk.a * r2) + pl.a * exp(-pl.a * r2)) / (s * rr));
        }
    }
    // Charge-dipole and dipole-dipole.
    const T mk = dot3(mk_.mu, r), ml = dot3(ml_.mu, r);
    ps[CD] += w1 * (pk.q * ml * (pl.dip ? 1.0 : 0.0) - pl.q * mk * (pk.dip ? 1.0 : 0.0)) * i3;
    if (higher) ps[CDS] += ((pk.e * fcd + pk.n * gcdl) * ml - (pl.e * fcd + pl.n * gcdk) * mk) * i3;
    if (gauss)
        ps[CDS] += ((1.0 + 2.0 * pk.a * r2) * pk.q * gk * ml * (pl.dip ? 1.0 : 0.0) -
                    (1.0 + 2.0 * pl.a * r2) * pl.q * gl * mk * (pk.dip ? 1.0 : 0.0)) /
                   r3;
    if (pk.dip && pl.dip) ps[DD] += (w1 + fcd) * (dot3(mk_.mu, ml_.mu) * i3 - 3.0 * mk * ml * i5) - (v1 + h) * mk * ml;
    // Charge-quadrupole.
    if (pk.quad || pl.quad) {
        T sq = 0.0, ss = 0.0;
        for (int c = 0; c < 6; ++c) {
            const T &ra = r[QA[c]], &rb = r[QB[c]];
            const T rab = ra * rb;
            const T t = (3.0 * rab - (QA[c] == QB[c] ? r2 : T(0.0))) * i5;
            const T tk = pk.quad ? mk_.th[c] : T(0.0), tl = pl.quad ? ml_.th[c] : T(0.0);
            sq += QC[c] * (pl.q * tk + pk.q * tl) * (w2 * t + v2 * rab);
            if (higher)
                ss += QC[c] * ((pl.e * tk + pk.e * tl) * (fcd * t + h * rab) + pl.n * tk * (gcdk * t + hk * rab) +
                               pk.n * tl * (gcdl * t + hl * rab));
        }
        ps[CQ] += sq / 3.0;
        ps[CQS] += ss / 3.0;
    }
    // Charge-octupole.
    if (pk.oct || pl.oct) {
        T so = 0.0;
        if (pk.oct) so += pl.q * oct_sum(mk_.om, r, r2, i7);
        if (pl.oct) so -= pk.q * oct_sum(ml_.om, r, r2, i7);
        ps[CO] += so / 15.0;
    }
    // Dipole-quadrupole.
    if ((pk.dip && pl.quad) || (pl.dip && pk.quad)) {
        auto kab = [&](const T* mu, const T& m, int c) {
            const T &ra = r[QA[c]], &rb = r[QB[c]];
            const T t = (3.0 * ra * rb - (QA[c] == QB[c] ? r2 : T(0.0))) * i5;
            const T sym = ra * mu[QB[c]] + rb * mu[QA[c]];
            return (1.0 + fcd) * (3.0 * sym * i5 - 15.0 * ra * rb * m * i7) + h * sym + fq * m * t + fo * m * ra * rb;
        };
        T sd = 0.0;
        for (int c = 0; c < 6; ++c) {
            if (pl.quad && pk.dip) sd += QC[c] * ml_.th[c] * kab(mk_.mu, mk, c);
            if (pk.quad && pl.dip) sd -= QC[c] * mk_.th[c] * kab(ml_.mu, ml, c);
        }
        ps[DQ] += sd / 3.0;
    }
    // Quadrupole-quadrupole.
    if (pk.quad && pl.quad) {
        T tt = 0.0;
        for (int c = 0; c < 6; ++c) tt += QC[c] * mk_.th[c] * ml_.th[c];
        T vk[3], vl[3];
        theta_r(mk_.th, r, vk);
        theta_r(ml_.th, r, vl);
        ps[QQ] += (6.0 * tt * i5 - 60.0 * dot3(vk, vl) * i7 + 105.0 * dot3(r, vk) * dot3(r, vl) * i9) / 9.0;
    }
}

using D9 = Dual<9>;

// The moments of a point turned by the small rotation whose three components are the dual
// directions first .. first + 2: mu + w x mu, and every index of Theta and Omega likewise.
Moments<D9> turned(const Point& p, int first) {
    D9 w[3];
    for (int a = 0; a < 3; ++a) w[a] = D9::var(0.0, first + a);
    // W v = w x v: W(a, b) = -eps(a, b, c) w_c.
    D9 W[3][3];
    W[0][1] = -w[2];
    W[0][2] = w[1];
    W[1][0] = w[2];
    W[1][2] = -w[0];
    W[2][0] = -w[1];
    W[2][1] = w[0];
    Moments<D9> m;
    for (int a = 0; a < 3; ++a) {
        m.mu[a] = p.mu[a];
        for (int b = 0; b < 3; ++b) m.mu[a] += W[a][b] * p.mu[b];
    }
    double t2[3][3];
    for (int c = 0; c < 6; ++c) t2[QA[c]][QB[c]] = t2[QB[c]][QA[c]] = p.th[c];
    for (int c = 0; c < 6; ++c) {
        const int i = QA[c], j = QB[c];
        m.th[c] = p.th[c];
        for (int b = 0; b < 3; ++b) m.th[c] += W[i][b] * t2[b][j] + W[j][b] * t2[i][b];
    }
    static const int OI[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 0, 2},
                                  {0, 1, 1}, {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {0, 1, 2}};
    double t3[3][3][3];
    for (int c = 0; c < 10; ++c) {
        const int i = OI[c][0], j = OI[c][1], k = OI[c][2];
        t3[i][j][k] = t3[i][k][j] = t3[j][i][k] = t3[j][k][i] = t3[k][i][j] = t3[k][j][i] = p.om[c];
    }
    for (int c = 0; c < 10; ++c) {
        const int i = OI[c][0], j = OI[c][1], k = OI[c][2];
        m.om[c] = p.om[c];
        for (int b = 0; b < 3; ++b) m.om[c] += W[i][b] * t3[b][j][k] + W[j][b] * t3[i][b][k] + W[k][b] * t3[i][j][b];
    }
    return m;
}

void cross_add(const double* a, const double* b, double s, double* out) {
    out[0] += s * (a[1] * b[2] - a[2] * b[1]);
    out[1] += s * (a[2] * b[0] - a[0] * b[2]);
    out[2] += s * (a[0] * b[1] - a[1] * b[0]);
}

}  // namespace

// The switching part of a pair term's derivatives: e times the gradient of S on the centres.
void efp_switch_gradient(int fi, int fj, const EfpPair& pr, double e) {
    const double d = std::sqrt(pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2]);
    if (pr.ds == 0 || d == 0) return;
    for (int a = 0; a < 3; ++a) {
        EFPGES.ffgrad[fi][a] += e * pr.ds * pr.d[a] / d;
        EFPGES.ffgrad[fj][a] -= e * pr.ds * pr.d[a] / d;
    }
}

// g = dE/dP_j of a point pair, on the translations and rotations of both fragments.
void efp_point_gradient(int fi, int fj, const double* pj, const double* pl, const double* g, double s) {
    double lj[3], ll[3], mg[3];
    for (int a = 0; a < 3; ++a) {
        lj[a] = pj[a] - FGRAD.efcent[fi][a];
        ll[a] = pl[a] - FGRAD.efcent[fj][a];
        mg[a] = -g[a];
        EFPGES.ffgrad[fi][a] += s * g[a];
        EFPGES.ffgrad[fj][a] -= s * g[a];
    }
    cross_add(lj, g, s, EFPGES.ffgrad[fi].data() + 3);
    cross_add(ll, mg, s, EFPGES.ffgrad[fj].data() + 3);
}

void ffelec(double& total, double& ecc, double& ecd, double& ecq, double& eco, double& edd, double& edq, double& eqq,
            bool grad) {
    const Frginf& f = FRGINF;
    const int model = f.screen_code / 2;
    const double scroff = SCRPAR.scroff;
    EwaldReal ew;
    if (EWALD.ifewld != 0) ew.level = EWALD.level, ew.beta = EWALD.beta;
    double sum[NSUM] = {};
    for (int i = 1; i <= MXFRG; ++i) EFPGES.ffgrad[i] = {};
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_mult_pts[i];
    std::vector<Point> pts(f.total_mult_pts + 1);
    std::vector<Moments<double>> mom(f.total_mult_pts + 1);
    for (int k = 1; k <= f.total_mult_pts; ++k) {
        pts[k] = point(k);
        mom[k] = moments_of<double>(pts[k]);
    }
    std::vector<Moments<D9>> mk9, ml9;
    if (grad) {
        mk9.resize(f.total_mult_pts + 1);
        ml9.resize(f.total_mult_pts + 1);
        for (int k = 1; k <= f.total_mult_pts; ++k) {
            mk9[k] = turned(pts[k], 3);
            ml9[k] = turned(pts[k], 6);
        }
    }
    EfpFragmentRuns runs;
    for (int fi; runs.next(fi);) {
        for (int fj = 1; fj <= f.nfrag; ++fj) {
            if (!efp_takes(fi, fj)) continue;
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            double ps[NSUM] = {};
            // Derivatives of the unswitched pair energy: translation and rotation of fi and fj.
            double gi[6] = {}, gj[6] = {};
            for (int k = first[fi]; k < first[fi + 1]; ++k) {
                const Point& pk = pts[k];
                for (int l = first[fj]; l < first[fj + 1]; ++l) {
                    const Point& pl = pts[l];
                    if (!grad) {
                        double r[3];
                        for (int a = 0; a < 3; ++a) r[a] = pk.x[a] - pl.x[a] - pr.shift[a];
                        pair_terms(r, pk, mom[k], pl, mom[l], model, scroff, ew, ps);
                        continue;
                    }
                    D9 r[3];
                    for (int a = 0; a < 3; ++a) r[a] = D9::var(pk.x[a] - pl.x[a] - pr.shift[a], a);
                    D9 p9[NSUM];
                    pair_terms(r, pk, mk9[k], pl, ml9[l], model, scroff, ew, p9);
                    // The switched families carry S here, those of the Ewald sum do not.
                    D9 e = 0.0;
                    for (int s2 = 0; s2 < NSUM; ++s2) {
                        ps[s2] += p9[s2].v;
                        e += p9[s2] * (ewald_covered(s2, ew.level) ? 1.0 : pr.s);
                    }
                    // dE/dR_k = dE/dr, dE/dR_l = -dE/dr; the rotations of the points' moments.
                    double lk[3], ll[3];
                    for (int a = 0; a < 3; ++a) {
                        lk[a] = pk.x[a] - FGRAD.efcent[fi][a];
                        ll[a] = pl.x[a] - FGRAD.efcent[fj][a];
                    }
                    const double gr[3] = {e.d[0], e.d[1], e.d[2]}, mg[3] = {-e.d[0], -e.d[1], -e.d[2]};
                    for (int a = 0; a < 3; ++a) {
                        gi[a] += gr[a];
                        gj[a] -= gr[a];
                        gi[3 + a] += e.d[3 + a];
                        gj[3 + a] += e.d[6 + a];
                    }
                    cross_add(lk, gr, 1.0, gi + 3);
                    cross_add(ll, mg, 1.0, gj + 3);
                }
            }
            for (int s2 = 0; s2 < NSUM; ++s2) sum[s2] += (ewald_covered(s2, ew.level) ? 1.0 : pr.s) * ps[s2];
            if (grad) {
                double epair = 0;
                for (int s2 = 0; s2 < NSUM; ++s2)
                    if (!ewald_covered(s2, ew.level)) epair += ps[s2];
                const double d = std::sqrt(pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2]);
                for (int a = 0; a < 6; ++a) {
                    EFPGES.ffgrad[fi][a] += gi[a];
                    EFPGES.ffgrad[fj][a] += gj[a];
                }
                if (pr.ds != 0 && d > 0)
                    for (int a = 0; a < 3; ++a) {
                        EFPGES.ffgrad[fi][a] += epair * pr.ds * pr.d[a] / d;
                        EFPGES.ffgrad[fj][a] -= epair * pr.ds * pr.d[a] / d;
                    }
            }
        }
    }
    if (PAR.goparr()) pxj_gsumf(666, sum, NSUM);
    ecc = sum[CC] + sum[CCS];
    ecd = sum[CD] + sum[CDS];
    ecq = sum[CQ] + sum[CQS];
    eco = sum[CO];
    edd = sum[DD];
    edq = sum[DQ];
    eqq = sum[QQ];
    total = sum[CC] + sum[CCS] + sum[CD] + sum[CDS] + sum[DD] + sum[CQ] + sum[CQS] + sum[CO] + sum[DQ] + sum[QQ];
}

namespace {

// Element of a pair-fit array X(N, N, P) for point j of fragment I and point l of fragment J:
// the first index runs over the points of the fragment of higher type (of J when equal).
double fit(const double* x, int n, int i, int j, int pj, int pl) {
    const int ti = FRGTYP.frag_type[i], tj = FRGTYP.frag_type[j];
    const int hi = std::max(ti, tj), lo = std::min(ti, tj);
    const int p = hi * (hi - 1) / 2 + lo;
    const int a = tj < ti ? pj : pl, b = tj < ti ? pl : pj;
    return x[(a - 1) + int64_t(n) * (b - 1) + int64_t(n) * n * (p - 1)];
}

// The expansion points of a fitted term: the fragment's own points, then its centre of mass.
// term(fi, fj, j, l, r, R, pair) for every point pair, r = P_j - P_l - shift; switched(fi, fj,
// pair) after each fragment pair.
template <typename Fn>
void fitted_pairs(const int32_t* counts, const Pts<3, MXFGPT>& xyz, Fn term) {
    const Frginf& f = FRGINF;
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + counts[i];
    EfpFragmentRuns runs;
    for (int fi; runs.next(fi);) {
        for (int fj = 1; fj <= f.nfrag; ++fj) {
            if (!efp_takes(fi, fj)) continue;
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            if (pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2] > EFPPBC.swr2 * EFPPBC.swr2) continue;
            const int ni = counts[fi], nj = counts[fj];
            for (int j = 1; j <= ni + 1; ++j) {
                const double* pj = j <= ni ? xyz[first[fi] + j - 1].data() : FGRAD.efcent[fi].data();
                for (int l = 1; l <= nj + 1; ++l) {
                    const double* pl = l <= nj ? xyz[first[fj] + l - 1].data() : FGRAD.efcent[fj].data();
                    double r[3];
                    for (int a = 0; a < 3; ++a) r[a] = pj[a] - (pl[a] + pr.shift[a]);
                    term(fi, fj, j, l, pj, pl, r, std::sqrt(dot3(r, r)), pr);
                }
            }
        }
    }
}

double dispersion_term(const double* b, const double* a, const double* c, int n, int i, int j, int pj, int pl, double r,
                       int m) {
    return fit(c, n, i, j, pj, pl) * (1 - fit(a, n, i, j, pj, pl) * std::exp(-fit(b, n, i, j, pj, pl) * r)) /
           std::pow(r, m);
}

}  // namespace

void erepul(double& e, const double* alpha, const double* beta, int n) {
    double s = 0;
    fitted_pairs(FRGINF.n_rep_pts.data(), REPPAR.rep_xyz,
                 [&](int i, int j, int pj, int pl, const double*, const double*, const double*, double r,
                     const EfpPair& pr) {
                     const double t = fit(beta, n, i, j, pj, pl) * std::exp(-fit(alpha, n, i, j, pj, pl) * r);
                     s += pr.s * t;
                     efp_switch_gradient(i, j, pr, t);
                 });
    if (PAR.goparr()) pxj_gsumf(2101, &s, 1);
    e = s;
}

void drepul(const double* alpha, const double* beta, int n) {
    fitted_pairs(FRGINF.n_rep_pts.data(), REPPAR.rep_xyz,
                 [&](int i, int j, int pj, int pl, const double* xj, const double* xl, const double* r, double rr,
                     const EfpPair& pr) {
                     const double al = fit(alpha, n, i, j, pj, pl);
                     const double k = -al * fit(beta, n, i, j, pj, pl) * std::exp(-al * rr) / rr;
                     const double g[3] = {k * r[0], k * r[1], k * r[2]};
                     efp_point_gradient(i, j, xj, xl, g, pr.s);
                 });
}

void edispr(double& e, const double* b, const double* a, const double* c, int n, double power) {
    const int m = power == 8.0 ? 8 : 6;
    double s = 0;
    fitted_pairs(POLTMP.n_disp_pts.data(), POL2.disp_xyz,
                 [&](int i, int j, int pj, int pl, const double*, const double*, const double*, double r,
                     const EfpPair& pr) {
                     const double t = dispersion_term(b, a, c, n, i, j, pj, pl, r, m);
                     s += pr.s * t;
                     efp_switch_gradient(i, j, pr, t);
                 });
    if (PAR.goparr()) pxj_gsumf(2102, &s, 1);
    e = s;
}

void ddispr(const double* b, const double* a, const double* c, int n, double power) {
    const int m = power == 8.0 ? 8 : 6;
    fitted_pairs(POLTMP.n_disp_pts.data(), POL2.disp_xyz,
                 [&](int i, int j, int pj, int pl, const double* xj, const double* xl, const double* r, double rr,
                     const EfpPair& pr) {
                     const double ea = fit(a, n, i, j, pj, pl) * std::exp(-fit(b, n, i, j, pj, pl) * rr);
                     const double k = (ea * (fit(b, n, i, j, pj, pl) + power / rr) - power / rr) *
                                      (fit(c, n, i, j, pj, pl) / std::pow(rr, m)) / rr;
                     const double g[3] = {k * r[0], k * r[1], k * r[2]};
                     efp_point_gradient(i, j, xj, xl, g, pr.s);
                 });
}

void spceg() {
    constexpr double sigma2 = 35.78475250758956, eps4 = 0.00099054640722857;
    const Frginf& f = FRGINF;
    auto& g = FGRAD.ptforc;
    for (int k = 1; k <= MXFGPT; ++k) g[k] = {0, 0, 0};
    std::vector<int> first(f.nfrag + 2, 1);
    for (int i = 1; i <= f.nfrag; ++i) first[i + 1] = first[i] + f.n_mult_pts[i];
    double ec = 0, elj = 0;
    // Every process takes every pair: the dynamics steps need the whole gradient everywhere.
    for (int fi = 1; fi <= f.nfrag; ++fi)
        for (int fj = fi + 1; fj <= f.nfrag; ++fj) {
            EfpPair pr;
            if (!efp_pair(fi, fj, pr)) continue;
            if (pr.d[0] * pr.d[0] + pr.d[1] * pr.d[1] + pr.d[2] * pr.d[2] > EFPPBC.swr2 * EFPPBC.swr2) continue;
            double sc = 0, slj = 0;
            for (int a = first[fi]; a < first[fi + 1]; ++a)
                for (int b = first[fj]; b < first[fj + 1]; ++b) {
                    double r[3];
                    for (int c = 0; c < 3; ++c) r[c] = EFMULT.mult_xyz[a][c] - EFMULT.mult_xyz[b][c] - pr.shift[c];
                    const double r2 = dot3(r, r);
                    double e_lj = 0, f_lj = 0;
                    if (a == first[fi] && b == first[fj]) {
                        const double t = std::pow(sigma2 / r2, 3);
                        e_lj = eps4 * (t * t - t);
                        f_lj = -6 * eps4 * (2 * t * t - t) / r2;
                    }
                    const double e_c = EFMULT.mult_charge[a][0] * EFMULT.mult_charge[b][0] / std::sqrt(r2);
                    const double fr = (f_lj - e_c / r2) * pr.s;
                    for (int c = 0; c < 3; ++c) {
                        g[a][c] += fr * r[c];
                        g[b][c] -= fr * r[c];
                    }
                    sc += e_c;
                    slj += e_lj;
                }
            ec += pr.s * sc;
            elj += pr.s * slj;
            // The switching gradient shared out over the sites by their masses.
            const double d = std::sqrt(dot3(pr.d, pr.d));
            if (pr.ds == 0 || d == 0) continue;
            for (int c = 0; c < 3; ++c) {
                const double ds = (sc + slj) * pr.ds * pr.d[c] / d;
                for (int a = first[fi]; a < first[fi + 1]; ++a) g[a][c] += ds * FRGMSS.mult_mass[a] / FGRAD.efmass[fi];
                for (int b = first[fj]; b < first[fj + 1]; ++b) g[b][c] -= ds * FRGMSS.mult_mass[b] / FGRAD.efmass[fj];
            }
        }
    FUNCT.e = elj + ec;
}

void spctgt() {
    const Frginf& f = FRGINF;
    int k = 0;
    for (int i = 1; i <= f.nfrag; ++i) {
        FGRAD.force[i] = {0, 0, 0};
        FGRAD.torq[i] = {0, 0, 0};
        for (int j = 0; j < f.n_mult_pts[i]; ++j) {
            ++k;
            const double* gk = FGRAD.ptforc[k].data();
            double l[3];
            for (int c = 0; c < 3; ++c) {
                FGRAD.force[i][c] += gk[c];
                l[c] = EFMULT.mult_xyz[k][c] - FGRAD.efcent[i][c];
            }
            cross_add(l, gk, 1.0, FGRAD.torq[i].data());
        }
    }
}

}  // namespace korvid
